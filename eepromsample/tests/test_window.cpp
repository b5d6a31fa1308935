// Feldrin's windows against the simulated 25LC040: start-up, the grid, loading
// and saving, read, write and erase, the port items, the about window's links,
// and the guard that keeps a running operation undisturbed.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QMenuBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <optional>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FileDialog.h"
#include "Gauge.h"
#include "GridCharacters.h"
#include "HexGridModel.h"
#include "MessageBox.h"
#include "OrbUrlLabel.h"
#include "SPI.h"
#include "StatusBar.h"
#include "TestSupport.h"
#include "UnitAbout.h"
#include "UnitEEPROM.h"
#include "UnitMain.h"
#include "UnitProgram.h"
#include "UnitStrings.h"
#include "WindowChecks.h"
#include "WindowTexts.h"

using namespace feldrin;
using classlib::TMessageRecord;
using classlib::TModalResult;
using classlib::TMsgDlgType;
using testsupport::TTrace;

// Registers the enum with Qt's meta-type system so it can be held in a QVariant.
Q_DECLARE_METATYPE(classlib::TMsgDlgType)

namespace {

constexpr uint8_t kPrefill = 0xA5;

// Computes i * 13 + 5 kept to 8 bits: i = 0 gives 05, 16 gives 213 (D5) and 32 gives 421 − 256 =
// 165 (A5), so column 1 of a 48-byte file reads 05, D5, A5.
uint8_t Pattern(int i) { return static_cast<uint8_t>(i * 13 + 5); }

std::vector<uint8_t> Bytes(int Count) {
  std::vector<uint8_t> Result(static_cast<size_t>(Count));
  for (int i = 0; i < Count; ++i) Result[static_cast<size_t>(i)] = Pattern(i);
  return Result;
}

// Creates or truncates the file; a failure to open is not reported, and a later compare will catch
// it.
void WriteFile(const std::filesystem::path& File, const std::vector<uint8_t>& Data) {
  std::ofstream(File, std::ios::binary)
      .write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& File) {
  std::ifstream In(File, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), {});
}

// An Intel HEX data record.
std::string HexRecord(uint16_t Address, const std::vector<uint8_t>& Data) {
  unsigned Sum = static_cast<unsigned>(Data.size()) + (Address >> 8) + (Address & 0xFF);
  char Head[16];
  // The header is at most 9 characters plus the terminator, so 16 bytes is enough.
  std::snprintf(Head, sizeof Head, ":%02X%04X00", static_cast<unsigned>(Data.size()), Address);
  std::string Line = Head;
  for (uint8_t B : Data) {
    char Hex[3];
    std::snprintf(Hex, sizeof Hex, "%02X", B);
    Line += Hex;
    Sum += B;
  }
  char Check[3];
  // When the sum's low byte is 0, 0x100 − 0 = 0x100, and the final mask turns it into 00.
  std::snprintf(Check, sizeof Check, "%02X", (0x100 - (Sum & 0xFF)) & 0xFF);
  return Line + Check + "\n";
}

// The windows of one run on a fresh simulated 25LC040 whose array starts as
// kPrefill; message boxes and file dialogs are answered and recorded.
class TFeldrin {
 public:
  // The state file exists before the simulator is set up, and the extra variables are applied
  // before the forms are created. Both hooks are installed first as well, so a message raised
  // during CreateForms, such as the missing-port error, is recorded.
  explicit TFeldrin(std::initializer_list<testsupport::TSimVariable> More = {}) : Files_("feldrin-files") {
    std::filesystem::create_directories(Files_ / "state" / "25lc040");
    WriteFile(Files_ / "state" / "25lc040" / "code.bin", std::vector<uint8_t>(512, kPrefill));
    Sim_.emplace(std::initializer_list<testsupport::TSimVariable>{
        {"QUORVEL_SIM_CHIP", "25lc040"}, {"QUORVEL_SIM_STATE", (Files_ / "state").string()}});
    if (More.size() != 0) Sim_->Reconfigure(More);
    // Every message is recorded and answered with the next queued Answer; once the queue is empty,
    // each further message gets mrOk.
    classlib::SetMessageHook([this](const TMessageRecord& R) {
      Messages.push_back(R);
      if (!Answers.empty()) {
        const TModalResult A = Answers.front();
        Answers.erase(Answers.begin());
        return A;
      }
      return classlib::mrOk;
    });
    // Records each dialog's title and the name it opened with. With no NextFile the dialog counts
    // as cancelled; otherwise the name and filter index are filled in and the dialog reports
    // success.
    classlib::SetFileDialogHook([this](classlib::TFileDialog& D) {
      Dialogs.push_back(D.Title);
      GivenNames.push_back(D.FileName);
      if (!NextFile) return false;
      D.FileName = QString::fromStdString(NextFile->string());
      D.FilterIndex = NextFilter;
      return true;
    });
    CreateForms();
  }
  // ConnectedPort is a global that outlives the forms, so it is reset here. Both hooks are cleared
  // so their lambdas, which capture this, are not called after the object is gone.
  ~TFeldrin() {
    DestroyForms();
    SPI::Disconnect();
    ConnectedPort = -1;
    classlib::SetMessageHook({});
    classlib::SetFileDialogHook({});
  }

  std::filesystem::path operator/(const std::string& Name) const { return Files_ / Name; }
  TTrace Trace() const { return Sim_->Trace(); }
  // Disconnects so the array is saved, which leaves the box unconnected; tests call this last,
  // after the operations they check.
  std::vector<uint8_t> Chip() {
    SPI::Disconnect();  // saves the array
    return ReadFile(Files_ / "state" / "25lc040" / "code.bin");
  }
  // NextFile is set only for this one trigger and reset afterwards, so a later dialog with nothing
  // queued is cancelled.
  void Load(const std::filesystem::path& File, int Filter = 1) {
    NextFile = File;
    NextFilter = Filter;
    Form1->Load1->trigger();
    NextFile.reset();
  }
  // at() throws if the port has no item.
  void Connect(int Port = 0) { Form1->PortItems.at(static_cast<size_t>(Port))->trigger(); }
  QString Status() const { return Form1->StatusBar1->SimpleText(); }
  QString Cell(int Row, int Column) const {
    return Form1->GridModel->index(Row, Column).data().toString();
  }

  std::vector<TMessageRecord> Messages;
  std::vector<TModalResult> Answers;
  QStringList Dialogs;
  QStringList GivenNames;  // the file name each dialog opened with
  std::optional<std::filesystem::path> NextFile;
  int NextFilter = 1;

 private:
  testsupport::TTempFolder Files_;
  std::optional<testsupport::TSimSetup> Sim_;
};

// The menu table: what is enabled for a connection and data.
void CheckMenuStates(bool Connected, bool HasData) {
  QVERIFY(Form1->Load1->isEnabled());
  QVERIFY(Form1->Exit1->isEnabled());
  QVERIFY(Form1->Verify1->isEnabled());
  QVERIFY(Form1->Options1->isEnabled());
  QVERIFY(Form1->MainMenu1->isEnabled());
  for (QAction* Item : Form1->PortItems) QVERIFY(Item->isEnabled());
  QCOMPARE(Form1->Saveas1->isEnabled(), HasData);
  QCOMPARE(Form1->Read1->isEnabled(), Connected);
  QCOMPARE(Form1->Erase1->isEnabled(), Connected);
  QCOMPARE(Form1->Write1->isEnabled(), Connected && HasData);
}

// Counts SPIW lines with exactly 10 out bytes, the first transfer of each page, so each page is
// counted once.
int CountWrites(const TTrace& Trace) {
  int Pages = 0;
  for (const auto& L : testsupport::Filter(Trace, "SPIW"))
    if (testsupport::OutBytes(L).size() == 10) ++Pages;
  return Pages;
}

// Counts the two-byte read commands, one per read-back or read.
int CountReads(const TTrace& Trace) {
  int Reads = 0;
  for (const auto& L : testsupport::Filter(Trace, "SPIW"))
    if (testsupport::OutBytes(L) == std::vector<uint8_t>{0x03, 0x00}) ++Reads;
  return Reads;
}

}  // namespace

class TestWindow : public QObject {
  Q_OBJECT
 private slots:
  // Only the SPI layer is set up once; each TFeldrin creates and destroys its own forms.
  void initTestCase() { SPI::Initialize(); }

  void StartUp();
  void MainWindowTexts();
  void AboutTexts();
  void NoSerialPort();
  void EveryPortGetsAnItem();
  void GridModel();
  void GridCharacters_data();
  void GridCharacters();
  void RowLabelsAreAFixedColumn();
  void TypingMovesNoCursor();
  void LoadBinaryLargerThanTheChip();
  void LongFileNameKeepsTheWindowsSize();
  void LoadHexAboveTheChip();
  void CancelledOpenKeepsEverything();
  void FailedLoadAfterAGoodOne_data();
  void FailedLoadAfterAGoodOne();
  void ReadTheChip();
  void EraseVerifiesAlways();
  void WriteFailsOnAChipThatDoesNotKeepData();
  void SecondPortWhileConnected();
  void ConnectFailures_data();
  void ConnectFailures();
  void FirmwareText_data();
  void FirmwareText();
  void SaveAs();
  void SaveAsFailureKeepsTheEarlierFile();
  void ResizeSetsColumnWidths();
  void VerifyItemToggles();
  void BusyGuard();
  void CloseWaitsForReadAndErase_data();
  void CloseWaitsForReadAndErase();
  void ExitDisconnects();
  void AboutLinks();
};

void TestWindow::StartUp() {
  TFeldrin F;
  // Created in order, the dialogs hidden.
  QVERIFY(Form1 && FormProg && FormAbout);
  QVERIFY(!FormProg->isVisible() && !FormAbout->isVisible());
  QCOMPARE(Form1->size(), QSize(616, 466));
  Form1->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form1));
  windowchecks::CheckNothingCut(*Form1);
  QCOMPARE(F.Status(), QString::fromUtf8(CreditLine));
  QVERIFY(F.Messages.empty());
  CheckMenuStates(false, false);
  QVERIFY(!Form1->Verify1->isChecked());
  QCOMPARE(Form1->PortItems.size(), size_t{2});
  QCOMPARE(Form1->PortItems[1]->text(), QStringLiteral("COM2"));
  QCOMPARE(Form1->PortItems[1]->objectName(), QStringLiteral("COM2"));
  QCOMPARE(ConnectedPort, -1);
  // One empty data row under the position digits.
  QCOMPARE(Form1->GridModel->rowCount(), 1);
  // The columns are the row label, 16 hex cells, an empty separator at column 17, and 16 character
  // cells at columns 18 to 33.
  QCOMPARE(Form1->GridModel->columnCount(), 34);
  QCOMPARE(F.Cell(0, 0), QString());
  QCOMPARE(Form1->GridModel->headerData(1, Qt::Horizontal).toString(), QStringLiteral("0"));
  QCOMPARE(Form1->GridModel->headerData(16, Qt::Horizontal).toString(), QStringLiteral("F"));
  QCOMPARE(Form1->GridModel->headerData(17, Qt::Horizontal).toString(), QString());
  QCOMPARE(Form1->GridModel->headerData(33, Qt::Horizontal).toString(), QStringLiteral("F"));
  QVERIFY(!(Form1->GridModel->flags(Form1->GridModel->index(0, 1)) & Qt::ItemIsEditable));
}

// The window title, the menus in their order, and the file dialogs.
void TestWindow::MainWindowTexts() {
  using testsupport::TShown;
  TFeldrin F;
  const QString Wrong = testsupport::TextMismatches(Form1, {
      {"Form1", TShown::Caption, "EEPROM programming over Quorvel (25LC040)"},
      {"MainMenu1", TShown::Items, "&File|&EEPROM|&Quorvel|&About"},
      {"File1", TShown::Items, "&Load...|&Save as...|-|&Exit"},
      {"EEPROM1", TShown::Items, "&Read|&Write|&Erase|-|&Verify"},
  });
  QVERIFY2(Wrong.isEmpty(), qPrintable(Wrong));
  QCOMPARE(Form1->OpenDialog1->Title, QStringLiteral("Open a file"));
  QCOMPARE(Form1->OpenDialog1->Filter, QStringLiteral("Binary file|*.*|Intel Hex file|*.*"));
  QCOMPARE(Form1->SaveDialog1->Title, QStringLiteral("Save file as"));
  QCOMPARE(Form1->SaveDialog1->Filter, QStringLiteral("Binary file|*.*"));
}

void TestWindow::AboutTexts() {
  using testsupport::TShown;
  TFeldrin F;
  const QString Wrong = testsupport::TextMismatches(FormAbout, {
      {"FormAbout", TShown::Caption, "About this programm"},
      {"Label1", TShown::Caption, "Quorvel application example"},
      {"Label2", TShown::Caption, "EEPROM programming over Quorvel"},
      {"Label4", TShown::Caption, "Hint:"},
      {"Label5", TShown::Caption, "This application can only be used with Microchip 25(L)C040 EEPROM."},
      {"Label6", TShown::Caption, "Internet:"},
      {"Label7", TShown::Caption, "E-Mail to author:"},
      {"Button1", TShown::Caption, "&Ok"},
  });
  QVERIFY2(Wrong.isEmpty(), qPrintable(Wrong));
}

void TestWindow::NoSerialPort() {
  TFeldrin F({{"QUORVEL_SIM_PORTS", ""}});
  QCOMPARE(F.Messages.size(), size_t{1});
  QCOMPARE(F.Messages[0].Text, QStringLiteral("No serial port available!"));
  QCOMPARE(F.Messages[0].Type, TMsgDlgType::mtError);
  QCOMPARE(F.Messages[0].Buttons, unsigned{classlib::mbOK});
  QVERIFY(Form1->PortItems.empty());
  // Without ports the Quorvel menu is left with no actions.
  QVERIFY(Form1->Quorvel1->actions().isEmpty());
  // Files still work without a box.
  WriteFile(F / "a.bin", Bytes(10));
  F.Load(F / "a.bin");
  CheckMenuStates(false, true);
}

void TestWindow::EveryPortGetsAnItem() {
  QStringList Names;
  for (int i = 1; i <= 20; ++i) Names << QStringLiteral("COM%1").arg(i);
  TFeldrin F({{"QUORVEL_SIM_PORTS", Names.join(',').toStdString()}});
  QCOMPARE(Form1->PortItems.size(), size_t{20});
  F.Connect(19);
  QCOMPARE(ConnectedPort, 19);
  QVERIFY(Form1->PortItems[19]->isChecked());
  // Switching to item 3 must uncheck item 19, the last of twenty, so no fixed item count limits
  // the search.
  F.Connect(3);  // the 20th item is found by its tag and unchecked
  QCOMPARE(ConnectedPort, 3);
  QVERIFY(!Form1->PortItems[19]->isChecked());
  QVERIFY(Form1->PortItems[3]->isChecked());
}

void TestWindow::GridModel() {
  THexGridModel Model;
  QAbstractItemModelTester Tester(&Model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  std::vector<uint8_t> Data(40, 0x7A);
  // These head bytes cover the cases checked below: a printable letter, bytes with Windows-1252
  // characters, bytes with none, and 0xFF.
  const uint8_t Head[] = {0x41, 0x80, 0xE4, 0x81, 0x00, 0x9F, 0xFF};
  std::copy(std::begin(Head), std::end(Head), Data.begin());
  Model.SetData(&Data, 40);
  // 40 bytes round up to 3 rows of 16, and row 2 is labelled "002x".
  QCOMPARE(Model.rowCount(), 3);
  QCOMPARE(Model.index(2, 0).data().toString(), QStringLiteral("002x"));
  QCOMPARE(Model.index(0, 1).data().toString(), QStringLiteral("41"));
  QCOMPARE(Model.index(0, 7).data().toString(), QStringLiteral("FF"));
  // Characters through Windows-1252, one per byte whatever its value.
  QCOMPARE(Model.index(0, 18).data().toString(), QStringLiteral("A"));
  QCOMPARE(Model.index(0, 19).data().toString(), QString(QChar(0x20AC)));
  QCOMPARE(Model.index(0, 20).data().toString(), QString(QChar(0x00E4)));
  QCOMPARE(Model.index(0, 21).data().toString(), QString(QChar(testsupport::NoPrintableCharacter)));
  QCOMPARE(Model.index(0, 22).data().toString(), QString(QChar(testsupport::NoPrintableCharacter)));
  QCOMPARE(Model.index(0, 23).data().toString(), QString(QChar(0x0178)));
  // Column 17 is the separator and shows nothing even when there is data.
  QCOMPARE(Model.index(0, 17).data().toString(), QString());
  // The last row ends with the data; nothing of an earlier display remains.
  QCOMPARE(Model.index(2, 8).data().toString(), QStringLiteral("7A"));
  // Row 2 holds bytes 32 to 39 in hex columns 1 to 8 and character columns 18 to 25, so column 9
  // and column 26 are empty.
  QCOMPARE(Model.index(2, 9).data().toString(), QString());
  QCOMPARE(Model.index(2, 26).data().toString(), QString());
  // The model never reads past the vector it was given, even when it shrinks.
  Data.resize(4);
  QCOMPARE(Model.index(2, 1).data().toString(), QString());
  // No data leaves the single empty row seen at start-up.
  Model.SetData(nullptr, 0);
  QCOMPARE(Model.rowCount(), 1);
  // The largest size a loaded file may have still counts its rows.
  THexGridModel Huge;
  // INT32_MAX / 16 is 134217727 with remainder 15, so the expected count is 134217728. The test
  // checks that rounding up does not overflow, although Huge holds only 4 bytes.
  Huge.SetData(&Data, INT32_MAX);
  QCOMPARE(Huge.rowCount(), INT32_MAX / 16 + 1);
  QCOMPARE(Model.index(0, 0).data().toString(), QString());
  QCOMPARE(Model.index(0, 1).data().toString(), QString());
}

void TestWindow::GridCharacters_data() {
  QTest::addColumn<int>("Byte");
  QTest::addColumn<QString>("Shown");
  for (const testsupport::TGridCharacter& C : testsupport::GridCharacters)
    QTest::newRow(C.Name) << int(C.Byte) << QString(QChar(C.Shown));
}

// Every byte stands as one character, the one Corvane's hex view shows.
void TestWindow::GridCharacters() {
  // With 20 equal bytes, row 0's character columns 18 and 33 (bytes 0 and 15) and row 1's column
  // 21 (byte 19, which is 18 + 3) must all show the same character. Hex cells use two uppercase
  // digits.
  QFETCH(int, Byte);
  QFETCH(QString, Shown);
  TFeldrin F;
  WriteFile(F / "a.bin", std::vector<uint8_t>(20, static_cast<uint8_t>(Byte)));
  F.Load(F / "a.bin");
  for (int Column : {18, 33}) QCOMPARE(F.Cell(0, Column), Shown);
  QCOMPARE(F.Cell(1, 21), Shown);
  QCOMPARE(F.Cell(0, 1), QString::number(Byte, 16).toUpper().rightJustified(2, QLatin1Char('0')));
}

namespace {

void ClickCell(int Row, int Column) {
  QTableView* Grid = Form1->StringGrid1;
  const QRect Cell = Grid->visualRect(Grid->model()->index(Row, Column));
  QTest::mouseClick(Grid->viewport(), Qt::LeftButton, Qt::NoModifier, Cell.center());
}

// Returns the column as x and the row as y.
QPoint Cursor() { return {Form1->StringGrid1->currentIndex().column(), Form1->StringGrid1->currentIndex().row()}; }

}  // namespace

void TestWindow::RowLabelsAreAFixedColumn() {
  TFeldrin F;
  WriteFile(F / "a.bin", Bytes(48));
  F.Load(F / "a.bin");
  Form1->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form1));
  ClickCell(1, 5);
  QCOMPARE(Cursor(), QPoint(5, 1));
  // Column 0 holds labels, so a click there changes neither the current cell nor the selection.
  ClickCell(2, 0);  // a label: the cursor and the selection stay
  QCOMPARE(Cursor(), QPoint(5, 1));
  const QModelIndexList Selected = Form1->StringGrid1->selectionModel()->selectedIndexes();
  QCOMPARE(Selected.size(), 1);
  QCOMPARE(Selected[0].column(), 5);
  // Nor do the keys take the cursor there.
  QTest::keyClick(Form1->StringGrid1, Qt::Key_Home);
  QCOMPARE(Cursor(), QPoint(1, 1));
  QTest::keyClick(Form1->StringGrid1, Qt::Key_Left);
  QCOMPARE(Cursor(), QPoint(1, 1));
  // The labels still read as labels, not as greyed cells.
  const QPalette Palette = QApplication::palette();
  QCOMPARE(F.Cell(2, 0), QStringLiteral("002x"));
  // The label's foreground is the palette's button text, the same as a header, and not a disabled
  // colour.
  QCOMPARE(Form1->GridModel->index(2, 0).data(Qt::ForegroundRole).value<QBrush>(), Palette.buttonText());
}

void TestWindow::TypingMovesNoCursor() {
  TFeldrin F;
  WriteFile(F / "a.bin", Bytes(48));  // column 1: 05, D5, A5
  F.Load(F / "a.bin");
  Form1->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form1));
  ClickCell(0, 1);
  // Typing a value must neither edit the data nor move the cursor; DataSize stays 48.
  QTest::keyClicks(Form1->StringGrid1, QStringLiteral("D5"));
  QCOMPARE(Cursor(), QPoint(1, 0));
  QCOMPARE(Form1->DataSize, 48);
}

void TestWindow::LoadBinaryLargerThanTheChip() {
  TFeldrin F;
  const std::vector<uint8_t> Data = Bytes(600);
  WriteFile(F / "big.bin", Data);
  F.Load(F / "big.bin");
  QCOMPARE(F.Dialogs, QStringList{QStringLiteral("Open a file")});
  QCOMPARE(Form1->DataSize, 600);
  // 600 bytes make 37.5 rows, rounded up to 38. The last row, 0x25, holds bytes 592 to 599 in
  // columns 1 to 8.
  QCOMPARE(Form1->GridModel->rowCount(), 38);
  QCOMPARE(F.Cell(0, 0), QStringLiteral("000x"));
  QCOMPARE(F.Cell(37, 0), QStringLiteral("025x"));
  QCOMPARE(F.Cell(37, 8), QString::number(Pattern(599), 16).toUpper().rightJustified(2, '0'));
  QCOMPARE(F.Cell(37, 9), QString());
  QCOMPARE(F.Status(), QStringLiteral("File: %1 (600 Byte)").arg(QString::fromStdString((F / "big.bin").string())));
  CheckMenuStates(false, true);

  F.Connect();
  CheckMenuStates(true, true);
  Form1->Write1->trigger();
  QCOMPARE(F.Status(), QStringLiteral("data programmed"));
  // Only 512 bytes fit the chip, so the write stops after 32 pages while DataSize stays 600.
  QCOMPARE(CountWrites(F.Trace()), 32);
  QCOMPARE(Form1->DataSize, 600);  // the data stay whole
  QCOMPARE(F.Chip(), std::vector<uint8_t>(Data.begin(), Data.begin() + 512));
}

// The status text names the whole path; a long one is shortened in the bar
// and does not widen the window.
void TestWindow::LongFileNameKeepsTheWindowsSize() {
  TFeldrin F;
  Form1->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form1));
  // A folder name of 200 characters makes the status text far wider than the bar.
  const std::filesystem::path Folder = F / std::string(200, 'd');
  std::filesystem::create_directories(Folder);
  WriteFile(Folder / "big.bin", Bytes(60));
  F.Load(Folder / "big.bin");
  // Lets the status bar and layout react before the size is checked.
  QCoreApplication::processEvents();
  QCOMPARE(F.Status(), QStringLiteral("File: %1 (60 Byte)").arg(QString::fromStdString((Folder / "big.bin").string())));
  QCOMPARE(Form1->size(), QSize(616, 466));
  QVERIFY(Form1->minimumSizeHint().width() <= 616);
}

void TestWindow::LoadHexAboveTheChip() {
  TFeldrin F;
  // Two 16-byte records, one at 0x1F0 inside the chip and one at 0x200 just above it, followed by
  // the end record.
  std::ofstream Hex(F / "high.hex");
  Hex << HexRecord(0x1F0, std::vector<uint8_t>(16, 0x11)) << HexRecord(0x200, std::vector<uint8_t>(16, 0x22))
      << ":00000001FF\n";
  Hex.close();
  F.Load(F / "high.hex", 2);
  // The size runs to the end of the highest record, 0x200 + 16 = 0x210, which gives 33 rows, and
  // the gaps read FF.
  QCOMPARE(Form1->DataSize, 0x210);
  QCOMPARE(Form1->GridModel->rowCount(), 33);
  // Checks one cell per row below 0x1F0, moving one column to the right each row.
  for (int Row = 0; Row <= 0x1E; ++Row) QCOMPARE(F.Cell(Row, 1 + Row % 16), QStringLiteral("FF"));
  QCOMPARE(F.Cell(31, 1), QStringLiteral("11"));
  QCOMPARE(F.Cell(32, 16), QStringLiteral("22"));

  F.Connect();
  Form1->Write1->trigger();
  // The record at 0x200 lies beyond the chip and is not written.
  QCOMPARE(CountWrites(F.Trace()), 32);  // addresses 0 to 0x1FF only
  std::vector<uint8_t> Expected(512, 0xFF);
  std::fill(Expected.begin() + 0x1F0, Expected.end(), 0x11);
  QCOMPARE(F.Chip(), Expected);
}

void TestWindow::CancelledOpenKeepsEverything() {
  TFeldrin F;
  WriteFile(F / "a.bin", Bytes(20));
  F.Load(F / "a.bin");
  const QString Status = F.Status();
  Form1->Load1->trigger();  // no file: the dialog is cancelled
  QCOMPARE(F.Dialogs.size(), 2);
  QCOMPARE(Form1->DataSize, 20);
  QCOMPARE(F.Status(), Status);
  QCOMPARE(Form1->GridModel->rowCount(), 2);
  // Row 1 column 4 is byte 19, and Pattern(19) = 252 is "FC", already two digits.
  QCOMPARE(F.Cell(1, 4), QString::number(Pattern(19), 16).toUpper());
}

void TestWindow::FailedLoadAfterAGoodOne_data() {
  // The value "missing" means no file is written, so the name "bad" does not exist in the fresh
  // folder.
  QTest::addColumn<QString>("Content");  // "missing" for no file
  QTest::addColumn<int>("Filter");
  QTest::addColumn<QString>("Message");
  QTest::newRow("missing file") << "missing" << 1 << "Error reading file contents!";
  QTest::newRow("empty binary") << "" << 1 << "File is empty!";
  // A hex file whose single data record fails the checksum check, followed by the end record.
  QTest::newRow("hex checksum") << ":0100000041BF\n:00000001FF\n" << 2 << "Checksum error";
}

void TestWindow::FailedLoadAfterAGoodOne() {
  QFETCH(QString, Content);
  QFETCH(int, Filter);
  QFETCH(QString, Message);
  TFeldrin F;
  WriteFile(F / "good.bin", Bytes(40));
  F.Load(F / "good.bin");
  F.Connect();
  const QString Status = QStringLiteral("File: %1 (40 Byte)").arg(QString::fromStdString((F / "good.bin").string()));
  // Read changes the status, and loading good.bin again sets the file status, so the failed load
  // is shown to keep that status and not fall back to an older one.
  Form1->Read1->trigger();  // status now "data read"
  F.Load(F / "good.bin");
  QCOMPARE(F.Status(), Status);

  if (Content != QLatin1String("missing")) std::ofstream(F / "bad") << Content.toStdString();
  F.Load(F / "bad", Filter);
  QCOMPARE(F.Messages.size(), size_t{1});
  QCOMPARE(F.Messages[0].Text, Message);
  QCOMPARE(F.Messages[0].Type, TMsgDlgType::mtError);
  QCOMPARE(F.Messages[0].Buttons, unsigned{classlib::mbCancel});
  // A failed load drops the earlier data completely: size 0, an empty buffer, the start-up grid,
  // and Save as and Write disabled.
  QCOMPARE(Form1->DataSize, 0);
  QVERIFY(Form1->Data.empty());
  QCOMPARE(F.Status(), Status);
  QCOMPARE(Form1->GridModel->rowCount(), 1);
  QCOMPARE(F.Cell(0, 0), QString());
  QCOMPARE(F.Cell(0, 1), QString());
  CheckMenuStates(true, false);
}

void TestWindow::ReadTheChip() {
  TFeldrin F;
  F.Connect();
  Form1->Read1->trigger();
  QCOMPARE(F.Status(), QStringLiteral("data read"));
  QCOMPARE(Form1->DataSize, 512);
  QCOMPARE(Form1->GridModel->rowCount(), 32);
  QCOMPARE(F.Cell(31, 0), QStringLiteral("01Fx"));
  QCOMPARE(F.Cell(31, 16), QStringLiteral("A5"));
  QCOMPARE(Form1->Data, std::vector<uint8_t>(512, kPrefill));
  QVERIFY(F.Messages.empty());
  CheckMenuStates(true, true);
  QVERIFY(!FormProg->isVisible());
}

// With verification off, Erase still writes 32 pages and reads them back, and it leaves the loaded
// data and grid untouched.
void TestWindow::EraseVerifiesAlways() {
  {
    TFeldrin F;
    WriteFile(F / "a.bin", Bytes(20));
    F.Load(F / "a.bin");
    F.Connect();
    QVERIFY(!Form1->Verify1->isChecked());
    Form1->Erase1->trigger();
    QCOMPARE(F.Status(), QStringLiteral("EEPROM erased"));
    QCOMPARE(CountWrites(F.Trace()), 32);
    QCOMPARE(CountReads(F.Trace()), 1);  // the read-back ran
    QCOMPARE(Form1->DataSize, 20);
    QCOMPARE(F.Cell(0, 1), QString::number(Pattern(0), 16).toUpper().rightJustified(2, '0'));
    QCOMPARE(F.Chip(), std::vector<uint8_t>(512, 0xFF));
  }
  {
    // A byte that does not keep its value makes the erase's read-back fail, which gives a warning
    // and a status line.
    TFeldrin F({{"QUORVEL_SIM_FAULT", "flip=300"}});
    F.Connect();
    Form1->Erase1->trigger();
    QCOMPARE(F.Status(), QStringLiteral("EEPROM erasing failed!"));
    QCOMPARE(F.Messages.size(), size_t{1});
    QCOMPARE(F.Messages[0].Text, QStringLiteral("EEPROM erasing failed!"));
    QCOMPARE(F.Messages[0].Type, TMsgDlgType::mtWarning);
    QCOMPARE(F.Messages[0].Buttons, unsigned{classlib::mbOK});
  }
}

void TestWindow::WriteFailsOnAChipThatDoesNotKeepData() {
  // With verification off the damaged byte goes unnoticed. After Verify is toggled on, the same
  // write fails and the loaded data stay as they are.
  TFeldrin F({{"QUORVEL_SIM_FAULT", "flip=0x10"}});
  WriteFile(F / "a.bin", Bytes(64));
  F.Load(F / "a.bin");
  F.Connect();
  Form1->Write1->trigger();  // verify off: only the polls count
  QCOMPARE(F.Status(), QStringLiteral("data programmed"));
  Form1->Verify1->trigger();
  Form1->Write1->trigger();
  QCOMPARE(F.Status(), QStringLiteral("data programming failed!"));
  QCOMPARE(F.Messages.size(), size_t{1});
  QCOMPARE(F.Messages[0].Text, QStringLiteral("data programming failed!"));
  QCOMPARE(F.Messages[0].Type, TMsgDlgType::mtWarning);
  QCOMPARE(F.Messages[0].Buttons, unsigned{classlib::mbOK});
  QCOMPARE(Form1->DataSize, 64);
  CheckMenuStates(true, true);
}

void TestWindow::SecondPortWhileConnected() {
  // Under this fault the connect to port 1 answers 2, as the trace line below shows.
  TFeldrin F({{"QUORVEL_SIM_FAULT", "connect=1:2"}});
  F.Connect(0);
  QVERIFY(Form1->PortItems[0]->isChecked());
  const size_t Before = F.Trace().size();
  const QString Status = F.Status();
  F.Connect(1);
  const TTrace All = F.Trace();
  const TTrace After(All.begin() + static_cast<std::ptrdiff_t>(Before), All.end());
  // Changing ports disconnects the old port first, and the failed new connect leaves no port
  // connected.
  QCOMPARE(After.at(0).Raw, std::string("Disconnect"));
  QCOMPARE(After.at(1).Raw, std::string("Connect 1 1 -> 2"));
  QCOMPARE(F.Messages.back().Text, QStringLiteral("Quorvel not connected!"));
  QCOMPARE(ConnectedPort, -1);
  QVERIFY(!Form1->PortItems[0]->isChecked());
  QVERIFY(!Form1->PortItems[1]->isChecked());
  QCOMPARE(F.Status(), Status);
  CheckMenuStates(false, false);

  // Clicking the connected port's own item connects it anew.
  F.Connect(0);
  // Clicking the connected port again also disconnects first, then connects once more.
  const size_t Again = F.Trace().size();
  F.Connect(0);
  QCOMPARE(F.Trace().at(Again).Raw, std::string("Disconnect"));
  QCOMPARE(ConnectedPort, 0);
  QVERIFY(Form1->PortItems[0]->isChecked());
}

void TestWindow::ConnectFailures_data() {
  QTest::addColumn<QString>("Fault");
  QTest::addColumn<QString>("Message");
  // Each connect failure code has its own error message with a Cancel button, and it leaves the
  // status and loaded data alone.
  QTest::newRow("1") << "connect=1" << "Serial port can't be opened!";
  QTest::newRow("2") << "connect=2" << "Quorvel not connected!";
  QTest::newRow("3") << "connect=3" << "Unsupported firmware!";
}

void TestWindow::ConnectFailures() {
  QFETCH(QString, Fault);
  QFETCH(QString, Message);
  TFeldrin F({{"QUORVEL_SIM_FAULT", Fault.toStdString()}});
  WriteFile(F / "a.bin", Bytes(5));
  F.Load(F / "a.bin");
  const QString Status = F.Status();
  F.Connect(1);
  QCOMPARE(F.Messages.size(), size_t{1});
  QCOMPARE(F.Messages[0].Text, Message);
  QCOMPARE(F.Messages[0].Type, TMsgDlgType::mtError);
  QCOMPARE(F.Messages[0].Buttons, unsigned{classlib::mbCancel});
  QCOMPARE(ConnectedPort, -1);
  QVERIFY(!Form1->PortItems[1]->isChecked());
  QCOMPARE(F.Status(), Status);
  CheckMenuStates(false, true);
}

void TestWindow::FirmwareText_data() {
  QTest::addColumn<QString>("Firmware");
  QTest::addColumn<QString>("Text");
  // Each hex digit of the firmware byte is shown as one digit, with a point between them: 0x12
  // gives 1.2 and 0xAF gives A.F.
  QTest::newRow("0x12") << "0x12" << "Connected to Quorvel (Firmware: 1.2)";
  QTest::newRow("0xAF") << "0xAF" << "Connected to Quorvel (Firmware: A.F)";
}

void TestWindow::FirmwareText() {
  QFETCH(QString, Firmware);
  QFETCH(QString, Text);
  TFeldrin F({{"QUORVEL_SIM_FIRMWARE", Firmware.toStdString()}});
  F.Connect(1);
  QCOMPARE(F.Status(), Text);
  QCOMPARE(ConnectedPort, 1);
  QVERIFY(Form1->PortItems[1]->isChecked());
  // The box is set up for the chip right after the connect.
  const TTrace Trace = F.Trace();
  QStringList Tail;
  // The setup must be the last four lines of the trace, right after the connect.
  for (size_t i = Trace.size() - 4; i < Trace.size(); ++i) Tail << QString::fromStdString(Trace[i].Raw);
  QCOMPARE(Tail, (QStringList{"SetEnables 0 1", "SetLevels 0 0 0", "SetReadMode 1", "SetCycleTime 0"}));
}

void TestWindow::SaveAs() {
  TFeldrin F;
  std::ofstream Hex(F / "a.hex");
  // A hex record of 3 bytes at address 0 loads as 3 bytes of data.
  Hex << HexRecord(0, {1, 2, 3}) << ":00000001FF\n";
  Hex.close();
  F.Load(F / "a.hex", 2);

  // A new file: no question, the bytes as they are.
  F.NextFile = F / "out.bin";
  Form1->Saveas1->trigger();
  QCOMPARE(F.Dialogs.last(), QStringLiteral("Save file as"));
  QVERIFY(F.Messages.empty());
  QCOMPARE(ReadFile(F / "out.bin"), (std::vector<uint8_t>{1, 2, 3}));

  // An existing file: No leaves it, Yes replaces it.
  WriteFile(F / "old.bin", {9, 9, 9, 9, 9});
  F.NextFile = F / "old.bin";
  F.Answers = {classlib::mrNo};
  Form1->Saveas1->trigger();
  QCOMPARE(F.Messages.size(), size_t{1});
  QCOMPARE(F.Messages[0].Text, QStringLiteral("File exists! Overwrite?"));
  QCOMPARE(F.Messages[0].Type, TMsgDlgType::mtConfirmation);
  QCOMPARE(F.Messages[0].Buttons, unsigned{classlib::mbYes | classlib::mbNo});
  QCOMPARE(ReadFile(F / "old.bin"), (std::vector<uint8_t>{9, 9, 9, 9, 9}));
  F.Answers = {classlib::mrYes};
  Form1->Saveas1->trigger();
  QCOMPARE(ReadFile(F / "old.bin"), (std::vector<uint8_t>{1, 2, 3}));
  QCOMPARE(Form1->DataSize, 3);

  // Each save dialog opens with no name, not the one chosen the time before.
  QCOMPARE(F.Dialogs.mid(1), QStringList(3, QStringLiteral("Save file as")));
  QCOMPARE(F.GivenNames.mid(1), QStringList(3, QString()));
}

void TestWindow::SaveAsFailureKeepsTheEarlierFile() {
  TFeldrin F;
  // 4096 bytes is more than the 1024-byte file-size limit set in the child below.
  WriteFile(F / "a.bin", Bytes(4096));
  F.Load(F / "a.bin");

  // A folder that is a regular file.
  WriteFile(F / "plain", {1});
  F.NextFile = F / "plain" / "out.bin";
  Form1->Saveas1->trigger();
  QCOMPARE(F.Messages.size(), size_t{1});
  QCOMPARE(F.Messages[0].Type, TMsgDlgType::mtError);
  QVERIFY(F.Messages[0].Text.contains(QString::fromStdString((F / "plain" / "out.bin").string())));

  // A full disk, in a child under a file-size limit: the earlier file stays.
  WriteFile(F / "old.bin", {7, 7, 7});
  // The child works on its own copy of the process. With SIGXFSZ ignored, writing past the limit
  // fails with an error instead of killing the child. The exit code reports whether the second
  // message, after the overwrite question, was an error naming old.bin; _exit skips the child's
  // static destructors.
  const pid_t Child = fork();
  if (Child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit Limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &Limit);
    F.Messages.clear();
    F.NextFile = F / "old.bin";
    F.Answers = {classlib::mrYes};
    Form1->Saveas1->trigger();
    const bool Named = F.Messages.size() == 2 && F.Messages[1].Type == TMsgDlgType::mtError &&
                       F.Messages[1].Text.contains(QStringLiteral("old.bin"));
    _exit(Named ? 0 : 1);
  }
  int Status = -1;
  QCOMPARE(waitpid(Child, &Status, 0), Child);
  QVERIFY(WIFEXITED(Status));
  QCOMPARE(WEXITSTATUS(Status), 0);
  // After the failed replace, old.bin must still hold its three earlier bytes.
  QCOMPARE(ReadFile(F / "old.bin"), (std::vector<uint8_t>{7, 7, 7}));
}

void TestWindow::ResizeSetsColumnWidths() {
  TFeldrin F;
  Form1->show();
  QVERIFY(QTest::qWaitForWindowExposed(Form1));
  // Extra is the width around the grid, so the resize gives the grid exactly 586 pixels.
  const int Extra = Form1->width() - Form1->StringGrid1->width();
  Form1->resize(586 + Extra, 466);
  // The resize is handled through events, so the check retries until the width matches.
  QTRY_COMPARE(Form1->StringGrid1->width(), 586);
  QCOMPARE(Form1->StringGrid1->columnWidth(0), 40);
  for (int c = 1; c <= 16; ++c) QCOMPARE(Form1->StringGrid1->columnWidth(c), 20);
  for (int c = 17; c <= 33; ++c) QCOMPARE(Form1->StringGrid1->columnWidth(c), 10);
}

void TestWindow::VerifyItemToggles() {
  TFeldrin F;
  Form1->Verify1->trigger();
  QVERIFY(Form1->Verify1->isChecked());
  Form1->Verify1->trigger();
  QVERIFY(!Form1->Verify1->isChecked());
}

// While a write runs, the message loop turns after every page: nothing the
// user does then may start, free, disconnect or close anything.
void TestWindow::BusyGuard() {
  // 512 bytes make 32 pages, and gauge value 32 comes after the second page. The queued lambda
  // then runs from the message loop that the write turns, while the write is still in progress.
  TFeldrin F;
  WriteFile(F / "a.bin", Bytes(512));
  F.Load(F / "a.bin");
  F.Connect();
  Form1->show();
  const int DialogsBefore = static_cast<int>(F.Dialogs.size());

  bool Tried = false;
  bool MenuHeld = true;
  bool StillOpen = true;
  const uint8_t* Buffer = Form1->Data.data();
  auto Conn = QObject::connect(FormProg->Gauge1, &QProgressBar::valueChanged, [&](int Value) {
    if (Tried || Value != 32) return;
    Tried = true;
    QTimer::singleShot(0, [&] {
      MenuHeld = !Form1->MainMenu1->isEnabled() && !Form1->Read1->isEnabled() && !Form1->Write1->isEnabled() &&
                 !Form1->Load1->isEnabled() && !Form1->Exit1->isEnabled() && !Form1->PortItems[1]->isEnabled();
      F.NextFile = F / "a.bin";
      // Each of these handlers, called directly, must do nothing while the write runs, apart from
      // the close, which is held until the write ends.
      Form1->Load1Click();
      Form1->Read1Click();
      Form1->Write1Click();
      Form1->Erase1Click();
      Form1->PortItemClick(Form1->PortItems[1]);
      Form1->Options1Click();
      Form1->Exit1Click();
      Form1->close();
      FormProg->close();  // only hides it; the write goes on
      StillOpen = Form1->isVisible();
    });
  });
  Form1->Write1->trigger();
  QObject::disconnect(Conn);

  QVERIFY(Tried);
  QVERIFY(MenuHeld);
  QVERIFY(StillOpen);
  QCOMPARE(int(F.Dialogs.size()), DialogsBefore);  // no file dialog
  QVERIFY(!FormAbout->isVisible());
  // An unchanged buffer pointer shows that nothing reloaded or freed the data during the write.
  QCOMPARE(Form1->Data.data(), Buffer);
  QCOMPARE(F.Status(), QStringLiteral("data programmed"));
  // One write of 32 pages, no second connection; the waiting close ran after
  // the operation, with its disconnect.
  const TTrace Trace = F.Trace();
  QCOMPARE(CountWrites(Trace), 32);
  QCOMPARE(CountReads(Trace), 0);
  QCOMPARE(testsupport::Filter(Trace, "Connect").size(), size_t{1});
  // The held close ran after the write: its disconnect is the last line and the only one.
  QCOMPARE(Trace.back().Raw, std::string("Disconnect"));
  QCOMPARE(testsupport::Filter(Trace, "Disconnect").size(), size_t{1});
  QVERIFY(!Form1->isVisible());
}

void TestWindow::CloseWaitsForReadAndErase_data() {
  QTest::addColumn<QString>("Item");
  QTest::addColumn<QString>("Status");
  QTest::newRow("read") << "Read1" << "data read";
  QTest::newRow("erase") << "Erase1" << "EEPROM erased";
}

void TestWindow::CloseWaitsForReadAndErase() {
  QFETCH(QString, Item);
  QFETCH(QString, Status);
  TFeldrin F;
  F.Connect();
  Form1->show();
  bool Tried = false;
  bool StillOpen = false;
  auto Conn = QObject::connect(FormProg->Gauge1, &QProgressBar::valueChanged, [&](int Value) {
    // Value 16 is the first gauge step, so the close is tried while the read or erase is still
    // running.
    if (Tried || Value != 16) return;
    Tried = true;
    QTimer::singleShot(0, [&] {
      Form1->close();
      StillOpen = Form1->isVisible() && !Form1->MainMenu1->isEnabled();
    });
  });
  // Finds the action by its object name, Read1 or Erase1.
  Form1->findChild<QAction*>(Item)->trigger();
  QObject::disconnect(Conn);
  QVERIFY(Tried);
  QVERIFY(StillOpen);
  QCOMPARE(F.Status(), Status);
  QVERIFY(!Form1->isVisible());
  QCOMPARE(F.Trace().back().Raw, std::string("Disconnect"));
}

void TestWindow::ExitDisconnects() {
  TFeldrin F;
  F.Connect();
  Form1->show();
  Form1->Exit1->trigger();
  QVERIFY(!Form1->isVisible());
  QCOMPARE(F.Trace().back().Raw, std::string("Disconnect"));
}

void TestWindow::AboutLinks() {
  TFeldrin F;
  // The first label shows its URL as its text, and LoadStr supplies both link addresses.
  QCOMPARE(FormAbout->OrbUrlLabel1->text(), LoadStr(65323));
  QCOMPARE(FormAbout->OrbUrlLabel1->BuildURL(), LoadStr(65323));
  QCOMPARE(FormAbout->OrbUrlLabel2->BuildURL(), LoadStr(65324));
  QVERIFY(LoadStr(65323).startsWith(QStringLiteral("https://")));
  QVERIFY(LoadStr(65323).contains(QStringLiteral(".example/")));
  // The mail link carries a subject and a body whose %0D%0A pairs are URL-encoded line breaks.
  QCOMPARE(FormAbout->OrbUrlLabel3->BuildURL(),
           QStringLiteral("mailto:") + QString::fromUtf8(AuthorMail) +
               QStringLiteral("?Subject=Quorvel&Body=Feldrin%0D%0A%0D%0A"));
  for (auto* L : {FormAbout->OrbUrlLabel1, FormAbout->OrbUrlLabel2, FormAbout->OrbUrlLabel3}) {
    QVERIFY(L->DetectMouse());
    QCOMPARE(L->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(L->FontColor(), 0x800000u);
    QVERIFY(!L->font().underline());
  }
  // Opened from the menu, modal, closed by its button.
  QTimer::singleShot(0, [] {
    QTRY_VERIFY(FormAbout->isVisible());
    windowchecks::CheckNothingCut(*FormAbout);
    QTest::mouseClick(FormAbout->Button1, Qt::LeftButton);
  });
  Form1->Options1->trigger();
  QVERIFY(!FormAbout->isVisible());
  QCOMPARE(FormAbout->result(), int(QDialog::Accepted));
}

QTEST_MAIN(TestWindow)
#include "test_window.moc"
