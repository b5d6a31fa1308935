// The 25LC040 protocol against the simulated chip, read from the box's trace:
// one READ for the whole range, page writes of 10 + 8 bytes inside one
// chip-select period, status polls after 500 us waits, the read-back.
#include <QSignalSpy>
#include <QTest>
#include <fstream>
#include <optional>

#include "Gauge.h"
#include "SPI.h"
#include "TestSupport.h"
#include "UnitEEPROM.h"
#include "WindowTexts.h"

using namespace feldrin;
using testsupport::TStream;
using testsupport::TTrace;

namespace {

// Every simulated array starts filled with this value, so bytes a write must not touch can be told
// apart from written bytes and from the 0xFF page padding (see the expected values in Write).
constexpr uint8_t kPrefill = 0xA5;

// Fills each address with a value that depends on it, kept to 8 bits; for example i = 0 gives 3
// and i = 40 gives 283, which becomes 27, so a shifted or misplaced byte shows up in a compare.
uint8_t Pattern(int i) { return static_cast<uint8_t>(i * 7 + 3); }

// Calls Make for indices 0 to Count - 1 in order; a Count of 0 gives an empty vector.
std::vector<uint8_t> Bytes(int Count, uint8_t (*Make)(int)) {
  std::vector<uint8_t> Result(static_cast<size_t>(Count));
  for (int i = 0; i < Count; ++i) Result[static_cast<size_t>(i)] = Make(i);
  return Result;
}

// A connected 25LC040 whose array starts as Contents, set up as after a
// connect; Finish() disconnects (saving the array) and hands back the trace of
// the operation only.
class TChipSession {
 public:
  // The array is written to code.bin before the simulator setup exists, because the simulated chip
  // takes its contents from that state folder. An empty Fault leaves the simulation without an
  // injected fault. After Connect and SetupBox, the constructor records the trace length so that
  // Finish can drop the connect and setup lines.
  explicit TChipSession(const std::string& Fault = {}, std::vector<uint8_t> Contents = std::vector<uint8_t>(512, kPrefill))
      : State_("feldrin-state") {
    std::filesystem::create_directories(State_ / "25lc040");
    std::ofstream(State_ / "25lc040" / "code.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(Contents.data()), static_cast<std::streamsize>(Contents.size()));
    // Sim_ is an optional so the setup can be built in the body, after the state file is on disk,
    // and not in the initializer list.
    Sim_.emplace(std::initializer_list<testsupport::TSimVariable>{
        {"QUORVEL_SIM_CHIP", "25lc040"},
        {"QUORVEL_SIM_STATE", State_.Path().string()},
        {"QUORVEL_SIM_FAULT", Fault}});
    SPI::Connect(0, 1);
    FormProg->SetupBox();
    Start_ = Sim_->Trace().size();
  }

  // The trace is copied before Disconnect, so the slice it returns holds neither the connect lines
  // nor the disconnect lines. Read relies on this when it expects the last line to be the
  // deselect.
  TTrace Finish() {
    const TTrace All = Sim_->Trace();
    SPI::Disconnect();
    return TTrace(All.begin() + static_cast<std::ptrdiff_t>(Start_), All.end());
  }

  // The array reaches code.bin only on disconnect, so every caller reads it after Finish. A
  // missing file gives an empty vector.
  std::vector<uint8_t> Chip() const {
    std::ifstream In(State_ / "25lc040" / "code.bin", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {});
  }

  // Counts the whole trace, connect and setup lines included, unlike the slice that Finish
  // returns.
  size_t TraceSize() const { return Sim_->Trace().size(); }

 private:
  testsupport::TTempFolder State_;
  std::optional<testsupport::TSimSetup> Sim_;
  size_t Start_ = 0;
};

// The chip-select periods of a trace.
std::vector<TStream> Periods(const TTrace& Trace) {
  // Keeps only the streams whose CS is known and false. Streams with no CS value, or with CS true,
  // are left out.
  std::vector<TStream> Result;
  for (const TStream& S : testsupport::Streams(Trace))
    if (S.CS == std::optional<bool>(false)) Result.push_back(S);
  return Result;
}

struct TWireSummary {
  int Reads = 0;            // READ periods
  int ReadExchanges = 0;    // 16-byte exchanges inside them
  std::vector<std::vector<uint8_t>> Writes;  // each WRITE period's bytes
  // There is one entry per WRITE period, counting the status polls that follow it until the next
  // WRITE.
  std::vector<int> PollsPerPage;
  // Counts every Delay line in the trace, wherever it falls, not only the ones between polls.
  int Delays = 0;
  bool AllShort = true;     // no transfer above 16 bytes
  // Becomes false once any WRITE period is not preceded by a lone enable period after the previous
  // WRITE.
  bool EnableBeforeEachWrite = true;
};

// The first pass looks at single lines (delays and transfer lengths). The second pass walks the
// chip-select periods in order, because enables and polls count only relative to the WRITE before
// or after them.
TWireSummary Summarize(const TTrace& Trace) {
  TWireSummary W;
  bool EnableSeen = false;
  for (const auto& Line : Trace) {
    if (Line.Name == "Delay") ++W.Delays;
    // Both plain writes and write-reads count, and a single transfer of more than 16 out bytes
    // clears AllShort for the whole trace.
    if ((Line.Name == "SPIW" || Line.Name == "SPIWR") && testsupport::OutBytes(Line).size() > 16) W.AllShort = false;
  }
  for (const TStream& P : Periods(Trace)) {
    const uint8_t Op = P.Out[0];
    // An enable counts only as a one-byte period, so a period that merely begins with 0x06 and
    // carries more bytes does not arm the next write.
    if (Op == 0x06 && P.Out.size() == 1) {
      EnableSeen = true;
    } else if ((Op & 0xF7) == 0x02) {
      if (!EnableSeen) W.EnableBeforeEachWrite = false;
      // Resetting here makes each following WRITE need an enable of its own.
      EnableSeen = false;
      W.Writes.push_back(P.Out);
      W.PollsPerPage.push_back(0);
    } else if (Op == 0x05 && P.Out.size() == 2) {
      // Polls seen before the first WRITE have no page to belong to and are dropped.
      if (!W.PollsPerPage.empty()) ++W.PollsPerPage.back();
    } else if (Op == 0x03) {
      ++W.Reads;
      for (const auto& T : P.Transfers)
        if (T.Name == "SPIWR" && testsupport::OutBytes(T).size() == 16) ++W.ReadExchanges;
    }
  }
  return W;
}

// Records what the dialog showed at every gauge step.
struct TGaugeLog {
  struct TStep {
    int Value;
    int Maximum;
    uint32_t Color;
    bool Visible;
  };
  std::vector<TStep> Steps;
  QMetaObject::Connection Link;
  TGaugeLog() {
    // Each change of the gauge value logs the maximum, the colour and the dialog's visibility as
    // they stand at that moment. A setValue that leaves the value unchanged emits no signal and so
    // logs nothing.
    Link = QObject::connect(FormProg->Gauge1, &QProgressBar::valueChanged, [this](int Value) {
      Steps.push_back({Value, FormProg->Gauge1->MaxValue(), FormProg->Gauge1->ForeColor(), FormProg->isVisible()});
    });
  }
  // FormProg outlives every log, so the connection must go before the captured this becomes
  // invalid.
  ~TGaugeLog() { QObject::disconnect(Link); }
};

// Counts show and hide events of a widget.
class TShowCounter : public QObject {
 public:
  // The filter is removed in the destructor because the watched widget, FormProg, outlives the
  // counter.
  explicit TShowCounter(QWidget* W) : W_(W) { W->installEventFilter(this); }
  ~TShowCounter() override { W_->removeEventFilter(this); }
  int Shows = 0;
  int Hides = 0;
  bool eventFilter(QObject*, QEvent* E) override {
    if (E->type() == QEvent::Show) ++Shows;
    if (E->type() == QEvent::Hide) ++Hides;
    // Returning false lets every event go on to the widget, so counting changes nothing.
    return false;
  }

 private:
  QWidget* W_;
};

}  // namespace

class TestEEPROM : public QObject {
  Q_OBJECT
 private slots:
  // One FormProg serves every test function; init hides it before each one, so visibility checks
  // always start from hidden.
  void initTestCase() {
    SPI::Initialize();
    FormProg = new TFormProg;
  }
  void cleanupTestCase() {
    delete FormProg;
    FormProg = nullptr;
  }
  void init() { FormProg->hide(); }

  void DialogTexts();
  void SetupBoxLines();
  void Read_data();
  void Read();
  void Write_data();
  void Write();
  void Polling_data();
  void Polling();
  void PageWireSequence();
  void VerifyFindsAChipThatDoesNotKeepData();
  void VerifyingLeavesTheDialogAlone();
  void DialogAndGaugeDuringAVerifiedWrite();
  void RefusedArguments_data();
  void RefusedArguments();
};

void TestEEPROM::DialogTexts() {
  using testsupport::TShown;
  const QString Wrong = testsupport::TextMismatches(FormProg, {
      {"FormProg", TShown::Caption, "Programming EEPROM"},
      {"Label1", TShown::Caption, "Progress:"},
  });
  QVERIFY2(Wrong.isEmpty(), qPrintable(Wrong));
}

// Connect writes the first trace line, and the four lines right after it must be the chip setup.
void TestEEPROM::SetupBoxLines() {
  testsupport::TSimSetup Sim({{"QUORVEL_SIM_CHIP", "25lc040"}});
  SPI::Connect(0, 1);
  FormProg->SetupBox();
  SPI::Disconnect();
  QStringList Lines;
  for (const auto& L : Sim.Trace()) Lines << QString::fromStdString(L.Raw);
  QCOMPARE(Lines.mid(1, 4), (QStringList{"SetEnables 0 1", "SetLevels 0 0 0", "SetReadMode 1", "SetCycleTime 0"}));
}

// Exchanges is Count rounded up to whole 16-byte exchanges, and Maximum is that many times 16: 20
// bytes gives 2 exchanges and a maximum of 32, and 1 byte gives 1 and 16.
void TestEEPROM::Read_data() {
  QTest::addColumn<int>("Count");
  QTest::addColumn<int>("Exchanges");
  QTest::addColumn<int>("Maximum");
  QTest::newRow("1 byte") << 1 << 1 << 16;
  QTest::newRow("20 bytes") << 20 << 2 << 32;
  QTest::newRow("whole chip") << 512 << 32 << 512;
}

void TestEEPROM::Read() {
  QFETCH(int, Count);
  QFETCH(int, Exchanges);
  QFETCH(int, Maximum);
  TChipSession Session({}, Bytes(512, Pattern));
  TGaugeLog Gauge;
  // The 0x11 guard bytes show that ReadEEPROM copies only Count bytes, even though it reads whole
  // 16-byte exchanges from the chip.
  std::vector<uint8_t> Buf(static_cast<size_t>(Count) + 8, 0x11);  // 8 guard bytes

  QVERIFY(FormProg->ReadEEPROM(Buf.data(), Count));
  const TTrace Trace = Session.Finish();

  for (int i = 0; i < Count; ++i) QCOMPARE(Buf[static_cast<size_t>(i)], Pattern(i));
  for (size_t i = static_cast<size_t>(Count); i < Buf.size(); ++i) QCOMPARE(Buf[i], uint8_t{0x11});

  const std::vector<TStream> P = Periods(Trace);
  QCOMPARE(P.size(), size_t{1});  // one READ, never re-addressed
  // The read command is one transfer, followed by one 16-byte exchange per block: 20 bytes gives 3
  // transfers.
  QCOMPARE(P[0].Transfers.size(), size_t(1 + Exchanges));
  QCOMPARE(testsupport::OutBytes(P[0].Transfers[0]), (std::vector<uint8_t>{0x03, 0x00}));
  std::vector<uint8_t> First(16, 0x00);
  First[0] = 0x03;
  QCOMPARE(testsupport::OutBytes(P[0].Transfers[1]), First);
  QVERIFY(Summarize(Trace).AllShort);
  // Because Finish cuts before Disconnect, the last line is the deselect that ends the single READ
  // period.
  QCOMPARE(Trace.back().Raw, std::string("SetEnables 0 1"));

  // A read of its own shows the dialog while it runs and hides it after.
  QVERIFY(!Gauge.Steps.empty());
  // The gauge ends at the rounded-up count, not at Count, so a 1-byte read finishes at 16.
  QCOMPARE(Gauge.Steps.back().Value, Maximum);
  for (const auto& S : Gauge.Steps) {
    QCOMPARE(S.Maximum, Maximum);
    QCOMPARE(S.Color, 0x008000u);
    // A step at value 0 may be logged before the dialog shows, so only later steps must find it
    // visible.
    if (S.Value > 0) QVERIFY(S.Visible);
  }
  QVERIFY(!FormProg->isVisible());
}

void TestEEPROM::Write_data() {
  QTest::addColumn<int>("Count");
  QTest::addColumn<bool>("Verify");
  QTest::newRow("1 byte") << 1 << false;
  QTest::newRow("20 bytes, two pages") << 20 << false;
  QTest::newRow("20 bytes, verified") << 20 << true;
  QTest::newRow("whole chip, verified") << 512 << true;
}

void TestEEPROM::Write() {
  QFETCH(int, Count);
  QFETCH(bool, Verify);
  // The default session starts with 512 bytes of kPrefill and injects no fault.
  TChipSession Session;
  const std::vector<uint8_t> Data = Bytes(Count, Pattern);

  QVERIFY(FormProg->WriteEEPROM(Data.data(), Count, Verify));
  const TTrace Trace = Session.Finish();
  const TWireSummary W = Summarize(Trace);

  // Pages are rounded up: 1 byte gives 1 page, 20 bytes give 2 and 512 give 32.
  const int Pages = (Count + 15) / 16;
  QCOMPARE(int(W.Writes.size()), Pages);
  QVERIFY(W.EnableBeforeEachWrite);
  QVERIFY(W.AllShort);
  for (int p = 0; p < Pages; ++p) {
    const std::vector<uint8_t>& Bytes = W.Writes[static_cast<size_t>(p)];
    const int Address = p * 16;
    // Every page, even the last one of a partial write, sends the instruction byte, the low
    // address byte and a full 16 data bytes.
    QCOMPARE(Bytes.size(), size_t{18});
    // Addresses from 256 upward put the ninth address bit into the instruction: page 16 starts at
    // 256, so it expects 0x0A followed by 0x00.
    QCOMPARE(Bytes[0], uint8_t(Address >= 256 ? 0x0A : 0x02));
    QCOMPARE(Bytes[1], uint8_t(Address & 0xFF));
  }
  // Each page's 18 bytes go as 10 + 8 in one chip-select period.
  for (const TStream& P : Periods(Trace))
    if ((P.Out[0] & 0xF7) == 0x02) {
      // The first transfer carries the instruction, the address and 8 data bytes; the second
      // carries the remaining 8.
      QCOMPARE(P.Transfers.size(), size_t{2});
      QCOMPARE(testsupport::OutBytes(P.Transfers[0]).size(), size_t{10});
    }
  QCOMPARE(W.Reads, Verify ? 1 : 0);
  // The read-back covers only the written pages, one 16-byte exchange each, not the whole chip.
  QCOMPARE(W.ReadExchanges, Verify ? Pages : 0);

  const std::vector<uint8_t> Chip = Session.Chip();
  QCOMPARE(Chip.size(), size_t{512});
  for (int i = 0; i < 512; ++i) {
    // For Count = 20, addresses 0 to 19 hold the pattern, 20 to 31 hold the 0xFF padding of the
    // second page, and 32 to 511 keep kPrefill.
    const uint8_t Expected = i < Count ? Pattern(i) : i < Pages * 16 ? 0xFF : kPrefill;
    QCOMPARE(Chip[static_cast<size_t>(i)], Expected);
  }
  QVERIFY(!FormProg->isVisible());
}

// These rows show that a page may take up to 100 polls. Finishing at poll 101 fails the same way
// as never finishing, after exactly 100 polls.
void TestEEPROM::Polling_data() {
  QTest::addColumn<QString>("Fault");
  QTest::addColumn<bool>("Result");
  QTest::addColumn<int>("Pages");           // WRITE periods on the wire
  QTest::addColumn<int>("PollsFirstPage");
  QTest::newRow("done at the first poll") << "busy-polls=1" << true << 2 << 1;
  QTest::newRow("done at the 100th poll") << "busy-polls=100" << true << 2 << 100;
  QTest::newRow("done too late") << "busy-polls=101" << false << 1 << 100;
  QTest::newRow("stuck busy") << "stuck-busy" << false << 1 << 100;
}

void TestEEPROM::Polling() {
  QFETCH(QString, Fault);
  QFETCH(bool, Result);
  QFETCH(int, Pages);
  QFETCH(int, PollsFirstPage);
  TChipSession Session(Fault.toStdString());
  const std::vector<uint8_t> Data = Bytes(32, Pattern);

  QCOMPARE(FormProg->WriteEEPROM(Data.data(), 32, true), Result);
  const TTrace Trace = Session.Finish();
  const TWireSummary W = Summarize(Trace);

  // A failed page stops the write, so only one WRITE period appears.
  QCOMPARE(int(W.Writes.size()), Pages);
  QCOMPARE(W.PollsPerPage.front(), PollsFirstPage);
  // Each page takes the same number of polls under the fault, so a successful 100-poll run gives
  // 100 × 2 = 200 delays.
  QCOMPARE(W.Delays, PollsFirstPage * Pages);  // one 500 us wait before every poll
  for (const auto& L : testsupport::Filter(Trace, "Delay")) QCOMPARE(L.Arguments.at(0), std::string("500"));
  QCOMPARE(W.Reads, Result ? 1 : 0);  // a failed page skips the read-back
  const std::vector<uint8_t> Chip = Session.Chip();
  // Address 16 is the first byte of the second page.
  QCOMPARE(Chip[16], Result ? Pattern(16) : kPrefill);  // the second page only after a good first
  QVERIFY(!FormProg->isVisible());
}

// One page, line by line: the enable, the 10 + 8 bytes in one chip-select
// period, and a 500 us wait before each status poll.
void TestEEPROM::PageWireSequence() {
  // With busy-polls=2, the first status poll answers 03 and the second answers 00, which ends the
  // wait after two delays.
  TChipSession Session("busy-polls=2");
  const std::vector<uint8_t> Data = Bytes(16, Pattern);
  QVERIFY(FormProg->WriteEEPROM(Data.data(), 16, false));
  QStringList Lines;
  for (const auto& L : Session.Finish()) Lines << QString::fromStdString(L.Raw);
  QStringList Head, Tail;
  for (int k = 0; k < 8; ++k) {
    // Formats the bytes as the trace prints them, two uppercase hex digits each: Pattern(1) = 10
    // gives "0A".
    Head << QStringLiteral("%1").arg(Pattern(k), 2, 16, QLatin1Char('0')).toUpper();
    Tail << QStringLiteral("%1").arg(Pattern(8 + k), 2, 16, QLatin1Char('0')).toUpper();
  }
  const QStringList Poll = {"Delay 500", "SetEnables 0 0", "SPIWR 05 00 -> FF 03", "SetEnables 0 1"};
  // Enable in its own chip-select period, then the page in a second period split 10 + 8, then two
  // delay and poll rounds.
  const QStringList Expected = QStringList{"SetEnables 0 0", "SPIW 06", "SetEnables 0 1", "SetEnables 0 0",
                                           "SPIW 02 00 " + Head.join(' '), "SPIW " + Tail.join(' '),
                                           "SetEnables 0 1"} +
                               Poll +
                               QStringList{"Delay 500", "SetEnables 0 0", "SPIWR 05 00 -> FF 00", "SetEnables 0 1"};
  QCOMPARE(Lines, Expected);
}

void TestEEPROM::VerifyFindsAChipThatDoesNotKeepData() {
  const std::vector<uint8_t> Data = Bytes(512, Pattern);
  {
    // Under this fault, address 0x123 ends up with its lowest bit inverted, as the check on the
    // chip array below shows.
    TChipSession Session("flip=0x123");
    QVERIFY(!FormProg->WriteEEPROM(Data.data(), 512, true));
    const TWireSummary W = Summarize(Session.Finish());
    // The compare happens once, after all 32 pages, not page by page.
    QCOMPARE(int(W.Writes.size()), 32);  // every page written before the compare
    QCOMPARE(W.Reads, 1);
    QCOMPARE(int(Session.Chip()[0x123]), Pattern(0x123) ^ 1);
  }
  {
    TChipSession Session("flip=0x123");
    // Without verification, only the status polls decide the result, so the bad byte goes
    // unnoticed and the write succeeds.
    QVERIFY(FormProg->WriteEEPROM(Data.data(), 512, false));  // only the polls count
    QCOMPARE(Summarize(Session.Finish()).Reads, 0);
  }
}

// While Verifying is true, ReadEEPROM neither shows nor hides the dialog: it stays hidden if
// hidden and visible if shown. Once the flag is false, the read hides it again.
void TestEEPROM::VerifyingLeavesTheDialogAlone() {
  TChipSession Session;
  std::vector<uint8_t> Buf(64);
  FormProg->Verifying = true;
  {
    TShowCounter Counter(FormProg);
    QVERIFY(FormProg->ReadEEPROM(Buf.data(), 64));
    QCOMPARE(Counter.Shows, 0);
    QVERIFY(!FormProg->isVisible());
  }
  FormProg->show();
  QVERIFY(FormProg->ReadEEPROM(Buf.data(), 64));
  QVERIFY(FormProg->isVisible());
  // Clearing the flag here also keeps it from reaching later tests through the shared FormProg.
  FormProg->Verifying = false;
  QVERIFY(FormProg->ReadEEPROM(Buf.data(), 64));
  QVERIFY(!FormProg->isVisible());
  Session.Finish();
}

// 40 bytes make 3 pages, so both the write and the read-back run the gauge to 48.
void TestEEPROM::DialogAndGaugeDuringAVerifiedWrite() {
  TChipSession Session;
  const std::vector<uint8_t> Data = Bytes(40, Pattern);
  TGaugeLog Gauge;
  TShowCounter Counter(FormProg);
  QVERIFY(FormProg->WriteEEPROM(Data.data(), 40, true));
  Session.Finish();
  QCOMPARE(Counter.Shows, 1);
  QCOMPARE(Counter.Hides, 1);
  QVERIFY(!FormProg->Verifying);

  // Red while writing, then green from 0 for the read-back; visible throughout.
  // (The gauge is reset before the dialog shows.)
  std::vector<std::pair<int, uint32_t>> Seen;
  // Skips the reset steps logged before the dialog became visible.
  auto S0 = Gauge.Steps.begin();
  while (S0 != Gauge.Steps.end() && !S0->Visible) ++S0;
  for (const auto& S : std::vector<TGaugeLog::TStep>(S0, Gauge.Steps.end())) {
    QVERIFY2(S.Visible, qPrintable(QString("%1 %2").arg(S.Value).arg(S.Color, 0, 16)));
    QCOMPARE(S.Maximum, 48);
    Seen.emplace_back(S.Value, S.Color);
  }
  // The gauge rises 16 per page while writing, falls to 0, then rises 16 per exchange during the
  // read-back.
  const std::vector<std::pair<int, uint32_t>> Expected = {
      {16, 0x0000FF}, {32, 0x0000FF}, {48, 0x0000FF}, {0, 0}, {16, 0x008000}, {32, 0x008000}, {48, 0x008000}};
  QCOMPARE(Seen.size(), Expected.size());
  for (size_t i = 0; i < Seen.size(); ++i) {
    QCOMPARE(Seen[i].first, Expected[i].first);
    // The colour at the zero step is not checked.
    if (Expected[i].first > 0) QCOMPARE(Seen[i].second, Expected[i].second);
  }
}

void TestEEPROM::RefusedArguments_data() {
  QTest::addColumn<bool>("NullBuf");
  QTest::addColumn<int>("Count");
  QTest::newRow("no buffer") << true << 16;
  QTest::newRow("count 0") << false << 0;
  QTest::newRow("count negative") << false << -5;
}

// Each case must be refused before any wire traffic or dialog: the trace length stays the same,
// nothing is shown and the buffer keeps its 0x33 bytes.
void TestEEPROM::RefusedArguments() {
  QFETCH(bool, NullBuf);
  QFETCH(int, Count);
  TChipSession Session;
  std::vector<uint8_t> Buf(16, 0x33);
  uint8_t* P = NullBuf ? nullptr : Buf.data();
  const size_t Before = Session.TraceSize();
  TShowCounter Counter(FormProg);
  QVERIFY(!FormProg->ReadEEPROM(P, Count));
  QVERIFY(!FormProg->WriteEEPROM(P, Count, true));
  QCOMPARE(Session.TraceSize(), Before);
  QCOMPARE(Counter.Shows, 0);
  QCOMPARE(Buf, std::vector<uint8_t>(16, 0x33));
  Session.Finish();
}

QTEST_MAIN(TestEEPROM)
#include "test_eeprom.moc"
