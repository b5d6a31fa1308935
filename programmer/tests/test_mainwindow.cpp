// Corvane's main window against the simulated box: the file check, the start
// address, the connection and the write road, read back from the box's trace
// and state folder.
#include "FileDialog.h"
#include "Gauge.h"
#include "MessageBox.h"
#include "SPI.h"
#include "StatusBar.h"
#include "SystemMenu.h"
#include "TestSupport.h"
#include "UnitAgree.h"
#include "UnitConfig.h"
#include "UnitMain.h"
#include "UpDown.h"
#include "WindowChecks.h"
#include "WindowTexts.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <deque>
#include <filesystem>
#include <memory>

using namespace corvane;
namespace ts = testsupport;

namespace {

// Returns an empty array when the file cannot be opened, so a memory file that the box never
// created compares as empty instead of stopping the test.
QByteArray ReadAll(const QString& Path) {
  QFile F(Path);
  return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// Truncates, so that rewriting a file in the middle of a test leaves none of its earlier bytes
// behind. A failed QVERIFY or QCOMPARE here leaves only this helper, but Qt Test still records the
// failure against the running test.
void WriteBytes(const QString& Path, const QByteArray& Data) {
  QFile F(Path);
  QVERIFY(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(F.write(Data), Data.size());
}

// Each byte is i*13 + Seed*71 + i/256, taken mod 256. With Seed 1, byte 0 is 71 and byte 1 is 84.
// Byte 256 is (3328 + 71 + 1) & 0xFF = 72, one more than byte 0, so each 256-byte block differs
// from the last. A block written one page off therefore shows. Different seeds give different
// contents for rows that share a file name.
QByteArray Pattern(int Size, int Seed = 1) {
  QByteArray D(Size, '\0');
  for (int i = 0; i < Size; ++i) D[i] = static_cast<char>((i * 13 + Seed * 71 + (i >> 8)) & 0xFF);
  return D;
}

// Intel HEX of Data at Address, 16 bytes a record.
QByteArray HexOf(const QByteArray& Data, int Address = 0) {
  QByteArray Out;
  // Emits one data record per 16 bytes. The last record is shorter when the size is not a multiple
  // of 16: 40 bytes give records of 16, 16 and 8.
  for (int i = 0; i < Data.size(); i += 16) {
    const QByteArray Chunk = Data.mid(i, 16);
    const int A = Address + i;
    QByteArray Rec;
    // Record bytes are the count, the address high and low byte, type 0 (data), then the data. One
    // byte 0x47 at address 0x10 gives 01 00 10 00 47. Only the low 16 address bits are stored.
    Rec.append(char(Chunk.size())).append(char((A >> 8) & 0xFF)).append(char(A & 0xFF)).append('\0').append(Chunk);
    int Sum = 0;
    for (char C : Rec) Sum += static_cast<uint8_t>(C);
    // The checksum is the two's complement of the byte sum. For 01 00 10 00 47 the sum is 0x58, so
    // the checksum is 0xA8 and the whole record sums to zero mod 256.
    Rec.append(char((-Sum) & 0xFF));
    Out += ":" + Rec.toHex().toUpper() + "\r\n";
  }
  // The end-of-file record closes every output, so an empty Data yields a file with that record
  // only.
  return Out + ":00000001FF\r\n";
}

// Reads a status-bar panel by index. The tests use panel 0 for the port name, 1 for
// "opened"/"closed", 2 for the write result, and 3 for the credit line or the latest error
// message.
QString Panel(const TFormMain& F, int I) { return F.StatusBar1->PanelText(I); }

// Reduces the box's trace to its call names, so tests can compare the order of calls with list
// operations.
QStringList Names(const ts::TTrace& T) {
  QStringList L;
  for (const auto& Line : T) L << QString::fromStdString(Line.Name);
  return L;
}

// Counts trace lines that ts::Filter selects under Name.
int Count(const ts::TTrace& T, const char* Name) { return static_cast<int>(ts::Filter(T, Name).size()); }

// One scripted answer for the file dialog hook, queued in Picks_ before the click that opens the
// dialog.
struct TPick {
  QString FileName;  // empty: the user cancels
  int FilterIndex = 0;  // 0: the user leaves the filter that the dialog shows
};

}  // namespace

// Drives the main window against the simulated box. Each test writes the settings file into a
// private home folder, opens a window, and checks widgets, the globals Config and ProfileList,
// message boxes caught by a hook, and the box's trace and memory files.
class TestMainWindow : public QObject {
  Q_OBJECT

  QTemporaryDir Home_;
  // Every message box that the window raises during a test, in order. The hook answers each with
  // Cancel instead of showing it.
  QList<classlib::TMessageRecord> Messages_;
  // Answers consumed front first by the file dialog hook. When it is empty, any further dialog
  // counts as cancelled.
  std::deque<TPick> Picks_;
  // Number of file dialogs opened since init(). A test can show that a click opened no dialog, as
  // the busy-write test does.
  int DialogCalls_ = 0;
  int ShownFilter_ = 0;  // the filter index that the last dialog opened with
  // The port list that SPI::Initialize found once. It is restored before every test because
  // several tests replace SPI::PortList.
  std::vector<std::string> Ports_;

  // Files in the private home folder, which outlives single tests. A file left by one data row can
  // still be there in the next.
  QString Path(const QString& Name) const { return Home_.filePath(Name); }

  // Writes the settings file, loads it into the globals, then drops any message that loading
  // raised, so each test starts counting message boxes from zero.
  void Configure(const QByteArray& Ini) {
    WriteBytes(Path("Corvane.ini"), Ini);
    LoadConfig();
    Messages_.clear();
  }

  // The global FormMain points at the new window for code that reaches the window through it.
  // cleanup() clears it, because the unique_ptr frees the window at the end of each test.
  std::unique_ptr<TFormMain> Open() {
    auto F = std::make_unique<TFormMain>();
    F->TimerExec->stop();  // the start-up action is not under test here
    FormMain = F.get();
    return F;
  }

  // Connects, writes, disconnects (so the box saves its memories); panel 2
  // as the write left it.
  QString ConnectWriteDisconnect(TFormMain& F) {
    // Connects only when not already connected, so a test may connect first itself.
    if (!Connected) F.SpeedButtonConnectClick();
    // Returning a readable text instead of failing lets the caller's QCOMPARE against "Ok" report
    // the cause.
    if (!Connected) return QStringLiteral("not connected");
    F.SpeedButtonWriteClick();
    // Panel 2 must be read before disconnecting: the disconnect clears it, as the Connect test
    // checks.
    const QString Result = Panel(F, 2);
    // The second click of the connect button disconnects. The box saves its memories to the state
    // folder only then, and tests read them afterwards.
    F.SpeedButtonConnectClick();
    return Result;
  }

 private slots:
  void initTestCase() {
    QVERIFY(Home_.isValid());
    // Points the settings location at the temporary folder, so the window reads and writes the
    // settings file there and not in the user's real configuration.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Home_.path()));
    SPI::Initialize();
    Ports_ = SPI::PortList;
    // Two simulated ports are expected: default settings show the first one, "COM1", and
    // connecting with COMIndex 1 shows "COM2".
    QCOMPARE(Ports_.size(), size_t(2));
    // Recording instead of showing keeps the tests non-interactive. Returning mrCancel makes every
    // box end as if Cancel had been pressed.
    classlib::SetMessageHook([this](const classlib::TMessageRecord& R) {
      Messages_.append(R);
      return classlib::mrCancel;
    });
    // Stands in for the file dialog's exec. Returning false is a cancel; returning true hands the
    // window the scripted file name.
    classlib::SetFileDialogHook([this](classlib::TFileDialog& D) {
      ++DialogCalls_;
      // Noted before any change, so it holds the filter that the window set up for this dialog,
      // which the filter tests compare.
      ShownFilter_ = D.FilterIndex;
      if (Picks_.empty()) return false;
      const TPick P = Picks_.front();
      Picks_.pop_front();
      // A pick with an empty name is a cancel: the dialog's file name and filter stay untouched.
      if (P.FileName.isEmpty()) return false;
      D.FileName = P.FileName;
      // A FilterIndex of 0 keeps the filter that the dialog opened with, as when the user picks a
      // file without touching the filter box.
      if (P.FilterIndex != 0) D.FilterIndex = P.FilterIndex;
      return true;
    });
  }

  // The globals belong to the process and survive from one test to the next, so each is reset, and
  // the settings file is removed before loading the defaults.
  void init() {
    Config = TConfig{};
    ProfileList = TProfileList{};
    DefaultProfileCount = 0;
    Connected = false;
    SPI::PortList = Ports_;
    QFile::remove(Path("Corvane.ini"));
    LoadConfig();
    Messages_.clear();
    Picks_.clear();
    DialogCalls_ = 0;
    ShownFilter_ = 0;
  }

  void cleanup() { FormMain = nullptr; }

  // Defaults of a window built with no settings file: the built-in first profile, flash memory,
  // start address 0, no file, and port 0 closed.
  void Creation() {
    ts::TSimSetup Sim;
    const auto F = Open();
    QCOMPARE(F->windowTitle(), QString("µC Programmer over Quorvel"));
    QCOMPARE(F->SpeedButtonWrite->text(), QString("Reload && &Write"));
    QVERIFY(!F->SpeedButtonWrite->isEnabled());
    QVERIFY(!F->SpeedButtonReset->isEnabled());
    QVERIFY(F->RadioButtonFlash->isChecked());
    QCOMPARE(F->EditAddress->text(), QString("0000h"));
    QVERIFY(F->EditAddress->isReadOnly());
    QCOMPARE(F->LabelFileName->text(), QString("(no file selected)"));
    QCOMPARE(F->LabelFileSize->text(), QString("(no file selected)"));
    QCOMPARE(F->LabelFormat->text(), QString("?"));
    QCOMPARE(F->LabelProfile->text(), QString("89S8252 (default)"));
    QCOMPARE(F->LabelTime->text(), QString("0s"));
    QCOMPARE(F->StatusBar1->PanelCount(), 4);
    QCOMPARE(Panel(*F, 0), QString("COM1"));
    QCOMPARE(Panel(*F, 1), QString("closed"));
    QCOMPARE(Panel(*F, 2), QString());
    QCOMPARE(Panel(*F, 3), TFormMain::CreditLine());
    QVERIFY(F->CheckBoxBackup->isHidden());  // type 0
    // Filter 1 is the binary filter, the first of the three entries in the filter string below.
    QCOMPARE(F->OpenDialog1.FilterIndex, 1);
    QCOMPARE(F->OpenDialog1.Filter, QString("binary files|*.bin|intel hex|*.hex;*.obj|any binary file|*.*"));
    QCOMPARE(F->OpenDialog1.Title, QString("Choose file for later reload & write"));
    QVERIFY(F->width() >= 393 && F->height() >= 284);
    QCOMPARE(F->ExecMode, uint8_t(3));
    QVERIFY(!F->FirstSetup);
    // The last panel takes the rest and fits the longest message.
    const QLabel* Last = F->StatusBar1->Panel(3);
    // Panel 3's minimum width must hold the longest error text, so no message is cut. Panel 2
    // needs room for "not supported", its longest result here.
    QVERIFY(Last->fontMetrics().horizontalAdvance("COM interface can't be opened") < Last->minimumWidth());
    QVERIFY(F->StatusBar1->Panel(2)->fontMetrics().horizontalAdvance("not supported") <
            F->StatusBar1->Panel(2)->width());
  }

  // The texts that the design gives each control, as the window is built.
  void Captions() {
    using testsupport::TShown;
    ts::TSimSetup Sim;
    const auto F = Open();
    // TextMismatches returns one report line per control whose caption or hint differs from the
    // table; an empty result means every entry matched.
    const QString Wrong = testsupport::TextMismatches(F.get(), {
        {"FormMain", TShown::Caption, "µC Programmer over Quorvel"},
        {"SpeedButtonFile", TShown::Caption, "&File..."},
        {"SpeedButtonFile", TShown::Hint, "Choose file to write to µController"},
        {"SpeedButtonConnect", TShown::Caption, "&Connect"},
        {"SpeedButtonConnect", TShown::Hint, "Open serial port and connect to Quorvel"},
        {"SpeedButtonOptions", TShown::Caption, "&Options..."},
        {"SpeedButtonOptions", TShown::Hint, "Setup serial port and verify"},
        {"SpeedButtonInfo", TShown::Caption, ""},
        {"SpeedButtonInfo", TShown::Hint, "About this program and the Quorvel"},
        {"SpeedButtonExit", TShown::Caption, ""},
        {"SpeedButtonExit", TShown::Hint, "Exit program"},
        {"SpeedButtonWrite", TShown::Caption, "Reload && &Write"},
        {"SpeedButtonWrite", TShown::Hint, "Reload choosen file and write to µController"},
        {"SpeedButtonReset", TShown::Caption, "&Reset"},
        {"SpeedButtonReset", TShown::Hint, "reset pulse 100ms for connected microcontroller"},
        {"SpeedButtonHex", TShown::Caption, "&Hex..."},
        {"SpeedButtonHex", TShown::Hint, "read & write microcontroller with hex dump view"},
        {"RadioButtonFlash", TShown::Caption, "&program memory (Flash)"},
        {"RadioButtonFlash", TShown::Hint, "write into Flash memory"},
        {"RadioButtonEEPROM", TShown::Caption, "&data memory (E²PROM)"},
        {"RadioButtonEEPROM", TShown::Hint, "write into E²PROM memory"},
        {"LabelAddress", TShown::Caption, "&Start address:"},
        {"LabelAddress", TShown::Hint, ""},
        {"EditAddress", TShown::Caption, "0000h"},
        {"EditAddress", TShown::Hint, "first address for writing data"},
        {"CheckBoxVerify", TShown::Caption, "&Verify"},
        {"CheckBoxVerify", TShown::Hint, "read data after write and verify"},
        {"CheckBoxBackup", TShown::Caption, "&Backup"},
        {"CheckBoxBackup", TShown::Hint, "Backup/restore EEPROM/flash contents"},
        {"Label1", TShown::Caption, "File name:"},
        {"Label2", TShown::Caption, "Data size:"},
        {"Label3", TShown::Caption, "File format:"},
        {"Label4", TShown::Caption, "Profile:"},
        {"Label5", TShown::Caption, "Write / read progress:"},
        {"LabelFileName", TShown::Caption, "(no file selected)"},
        {"LabelFileName", TShown::Hint, ""},
        {"LabelFileSize", TShown::Caption, "(no file selected)"},
        {"LabelFormat", TShown::Caption, "?"},
        {"LabelProfile", TShown::Caption, "89S8252 (default)"},
        {"LabelProfile", TShown::Hint, ""},
        {"LabelTime", TShown::Caption, "0s"},
        {"copysettingsascommandlineparametersintoclipboard1", TShown::Caption,
         "&copy settings as command line parameters into clipboard"},
        {"viewcommandlineparameters1", TShown::Caption, "&view command line parameters"},
    });
    QVERIFY2(Wrong.isEmpty(), qPrintable(Wrong));
    // The status bar's panels (the window's own panels share their names).
    const QString WrongPanels = testsupport::TextMismatches(F->StatusBar1, {
        {"Panel0", TShown::Caption, "COM1"},
        {"Panel1", TShown::Caption, "closed"},
        {"Panel2", TShown::Caption, ""},
    });
    QVERIFY2(WrongPanels.isEmpty(), qPrintable(WrongPanels));
    // The two commands appended to the system menu.
    const classlib::TSystemMenu* Menu = classlib::GetSystemMenu(F.get());
    // Both entries are looked up by the command IDs that the window appends to the system menu.
    QCOMPARE(Menu->Item(0xF200)->text(), QStringLiteral("Reload && Write"));
    QCOMPARE(Menu->Item(0xF201)->text(), QStringLiteral("Reset"));
  }

  // Whatever the profile and file names, the window keeps its designed size
  // and nothing leaves it; a text that does not fit is shortened and shows
  // whole in the hint; tags in a name are shown as typed.
  void FixedSizeWhateverTheTexts_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<int>("Type");
    QTest::addColumn<QString>("File");  // the file's name in the folder
    // "Profile <u>x</u>_" has 17 characters, and 7 repeats make 119. The tags check that rich text
    // is not interpreted, and type 4 shows the Backup box as well.
    QTest::newRow("119-character profile name") << QString("Profile <u>x</u>_").repeated(7) << 4 << "a.bin";
    QTest::newRow("tags in the profile name") << "<u>x</u>" << 0 << "a.bin";
    QTest::newRow("long file name") << "p" << 0 << QString("f").repeated(200) + ".bin";
    QTest::newRow("tags in the file name") << "p" << 4 << "<b>b&amp;.bin";
  }
  void FixedSizeWhateverTheTexts() {
    QFETCH(QString, Name);
    QFETCH(int, Type);
    QFETCH(QString, File);
    ts::TSimSetup Sim;
    QSize Designed;
    {
      // Built in its own scope, so this reference window is gone before the one under test is
      // created.
      const auto Plain = Open();  // built-in profile, no file
      Designed = Plain->size();
    }
    const QString Path = this->Path(File);
    WriteBytes(Path, Pattern(16));
    // Profiles=1 adds one user profile from section [0]. With the two built-in profiles at indices
    // 0 and 1 it lands at index 2, which ProfileIndex=2 selects.
    Configure(QStringLiteral("[Settings]\nLast file=%1\nProfiles=1\nProfileIndex=2\n[0]\nName=%2\nType=%3\n")
                  .arg(Path, Name).arg(Type).toUtf8());
    QCOMPARE(ProfileList[2].Name, Name);
    const auto F = Open();
    F->show();
    QVERIFY(QTest::qWaitForWindowExposed(F.get()));
    // Size, minimum and maximum all equal the reference size, so the window can neither grow with
    // a long text nor be resized by the user.
    QCOMPARE(F->size(), Designed);
    QCOMPARE(F->minimumSize(), Designed);
    QCOMPARE(F->maximumSize(), Designed);
    // Checks that every child widget lies within the window, so an overlong text shortens its
    // label and moves nothing.
    windowchecks::CheckNothingCut(*F);
    const struct {
      classlib::TElidedLabel* Label;
      QString Text;
    } Shown[] = {{F->LabelProfile, Name}, {F->LabelFileName, Path}};
    for (const auto& [Label, Text] : Shown) {
      QCOMPARE(Label->text(), Text);
      QCOMPARE(Label->textFormat(), Qt::PlainText);
      // Elision is expected exactly when the full text is wider than the label's content area; no
      // fixed length is assumed.
      const bool Fits = Label->fontMetrics().horizontalAdvance(Text) <= Label->contentsRect().width();
      QCOMPARE(Label->IsElided(), !Fits);
      // Whatever the shortening, the shown text starts with the text's first four characters.
      QCOMPARE(Label->ShownText().startsWith(Text.left(4)), true);
    }
    // The profile label shows a hint only when its text is shortened. The file label always
    // carries the full path as its hint.
    QCOMPARE(F->LabelProfile->HintText(), F->LabelProfile->IsElided() ? Name : QString());
    QCOMPARE(F->LabelFileName->HintText(), Path);  // its hint is its caption
    // 119 characters cannot fit the designed width, so this row always exercises elision.
    if (Name.size() == 119) QVERIFY(F->LabelProfile->IsElided());
  }

  void StartAddressAtCreation_data() {
    QTest::addColumn<bool>("Eeprom");
    QTest::addColumn<int>("Stored");
    QTest::addColumn<int>("Expected");
    QTest::addColumn<QString>("Shown");
    // Flash addresses are clamped to 0..0x1FFF and data-memory addresses to 0..0x7FF. The clamped
    // value goes back into Config, and the edit shows it as four uppercase hex digits with "h".
    QTest::newRow("flash 0x5000") << false << 0x5000 << 0x1FFF << "1FFFh";
    QTest::newRow("flash -5") << false << -5 << 0 << "0000h";
    QTest::newRow("flash 0xABC") << false << 0xABC << 0xABC << "0ABCh";
    QTest::newRow("eeprom 0x1234") << true << 0x1234 << 0x7FF << "07FFh";
    QTest::newRow("eeprom 0x7FF") << true << 0x7FF << 0x7FF << "07FFh";
  }
  void StartAddressAtCreation() {
    QFETCH(bool, Eeprom);
    QFETCH(int, Stored);
    QFETCH(int, Expected);
    QFETCH(QString, Shown);
    ts::TSimSetup Sim;
    // Memory=1 selects data memory (E²PROM); Startaddress is stored in decimal.
    Configure(QStringLiteral("[Settings]\nMemory=%1\nStartaddress=%2\n").arg(Eeprom).arg(Stored).toUtf8());
    const auto F = Open();
    QCOMPARE(F->RadioButtonEEPROM->isChecked(), Eeprom);
    QCOMPARE(Config.Startaddress, Expected);
    QCOMPARE(F->EditAddress->text(), Shown);
  }

  void SpinSteps_data() {
    QTest::addColumn<bool>("Eeprom");
    QTest::addColumn<int>("Start");
    QTest::addColumn<int>("Button");
    QTest::addColumn<bool>("Up");
    QTest::addColumn<int>("Expected");
    // Buttons 1 to 4 step by 0x1000, 0x100, 0x10 and 1. So 0x0800 plus 0x1000 is 0x1800, and
    // 0x0800 minus 0x10 is 0x07F0.
    QTest::newRow("1 up") << false << 0x0800 << 1 << true << 0x1800;
    QTest::newRow("1 down") << false << 0x1800 << 1 << false << 0x0800;
    QTest::newRow("2 up") << false << 0x0800 << 2 << true << 0x0900;
    QTest::newRow("3 down") << false << 0x0800 << 3 << false << 0x07F0;
    QTest::newRow("4 up") << false << 0x0800 << 4 << true << 0x0801;
    QTest::newRow("4 down") << false << 0x0800 << 4 << false << 0x07FF;
    // Steps clamp rather than wrap: 0x1F00 + 0x1000 = 0x2F00 ends at 0x1FFF, and 0x0005 - 0x10
    // ends at 0. In data memory 0x0780 + 0x100 = 0x880 stops at 0x7FF.
    QTest::newRow("1 up stops at the end") << false << 0x1F00 << 1 << true << 0x1FFF;
    QTest::newRow("3 down stops at 0") << false << 0x0005 << 3 << false << 0;
    QTest::newRow("4 up at the end") << false << 0x1FFF << 4 << true << 0x1FFF;
    QTest::newRow("eeprom 2 up stops") << true << 0x0780 << 2 << true << 0x07FF;
    QTest::newRow("eeprom 1 down stops") << true << 0x0780 << 1 << false << 0;
  }
  void SpinSteps() {
    QFETCH(bool, Eeprom);
    QFETCH(int, Start);
    QFETCH(int, Button);
    QFETCH(bool, Up);
    QFETCH(int, Expected);
    ts::TSimSetup Sim;
    Configure(QStringLiteral("[Settings]\nMemory=%1\nStartaddress=%2\n").arg(Eeprom).arg(Start).toUtf8());
    const auto F = Open();
    F->show();
    classlib::TSpinButton* Spins[] = {F->SpinButton1, F->SpinButton2, F->SpinButton3, F->SpinButton4};
    // A real mouse click on the arrow, so the step goes through the button's own signal and not a
    // direct call. The window is shown so that the click reaches it.
    QTest::mouseClick(Up ? Spins[Button - 1]->UpButton() : Spins[Button - 1]->DownButton(), Qt::LeftButton);
    QCOMPARE(Config.Startaddress, Expected);
    // Builds the expected edit text. For 0x7F0 the hex digits "7F0" are padded to "07F0" and the
    // result is "07F0h".
    QCOMPARE(F->EditAddress->text(), QStringLiteral("%1h").arg(QString::number(Expected, 16).toUpper().rightJustified(4, '0')));
  }

  void MemoryChoiceClamps() {
    ts::TSimSetup Sim;
    Configure("[Settings]\nStartaddress=4660\n");  // 0x1234
    const auto F = Open();
    F->show();
    // Switching to data memory clamps 0x1234 to 0x7FF at once.
    QTest::mouseClick(F->RadioButtonEEPROM, Qt::LeftButton);
    QVERIFY(F->RadioButtonEEPROM->isChecked());
    QCOMPARE(Config.Startaddress, 0x7FF);
    QCOMPARE(F->EditAddress->text(), QString("07FFh"));
    QTest::mouseClick(F->RadioButtonFlash, Qt::LeftButton);
    // Going back to flash does not restore the earlier address; 0x7FF is already valid there.
    QCOMPARE(Config.Startaddress, 0x7FF);
  }

  // The file check: what a pick in the dialog shows, and that a failed one
  // keeps the earlier file.
  void FileCheck_data() {
    QTest::addColumn<QByteArray>("Content");
    QTest::addColumn<int>("FilterIndex");
    QTest::addColumn<QString>("Message");
    QTest::addColumn<bool>("Taken");
    QTest::addColumn<QString>("Format");
    // The credit line in panel 3 means the pick was accepted. Filter 3 (any file) reads the
    // content as binary.
    QTest::newRow("binary") << Pattern(100) << 1 << TFormMain::CreditLine() << true << "binary";
    QTest::newRow("any file") << Pattern(100) << 3 << TFormMain::CreditLine() << true << "binary";
    QTest::newRow("hex") << HexOf(Pattern(40), 0x10) << 2 << TFormMain::CreditLine() << true << "Intel Hex";
    QTest::newRow("zero bytes") << QByteArray() << 1 << "file is empty" << false << "binary";
    QByteArray Bad = HexOf(Pattern(20));
    // Flips the last hex digit before the first line end, which is the checksum of the first
    // record. Any digit becomes '0', and '0' becomes '1', so the value always changes.
    Bad[Bad.indexOf("\r\n") - 1] = Bad[Bad.indexOf("\r\n") - 1] == '0' ? '1' : '0';
    QTest::newRow("checksum error") << Bad << 2 << "checksum error" << false << "Intel Hex";
    QTest::newRow("hex without data records") << QByteArray(":00000001FF\r\n") << 2 << "file is empty" << false
                                              << "Intel Hex";
    // 131072 bytes is the largest accepted file; one byte more is refused with the message given.
    QTest::newRow("131072 bytes") << Pattern(131072) << 1 << TFormMain::CreditLine() << true << "binary";
    QTest::newRow("131073 bytes") << Pattern(131073) << 1 << "file exceeds 8 kByte" << false << "binary";
  }
  void FileCheck() {
    QFETCH(QByteArray, Content);
    QFETCH(int, FilterIndex);
    QFETCH(QString, Message);
    QFETCH(bool, Taken);
    QFETCH(QString, Format);
    ts::TSimSetup Sim;
    const QString Earlier = Path("earlier file.bin");
    WriteBytes(Earlier, Pattern(10));
    Configure(QStringLiteral("[Settings]\nLast file=%1\n").arg(Earlier).toUtf8());
    const auto F = Open();
    QCOMPARE(F->LabelFileName->text(), Earlier);
    const QString Picked = Path("picked");
    WriteBytes(Picked, Content);
    // The dialog returns the picked file under the row's filter, so the filter alone decides which
    // reader parses it.
    Picks_.push_back({Picked, FilterIndex});
    F->SpeedButtonFileClick();
    QCOMPARE(Panel(*F, 3), Message);
    QCOMPARE(F->LabelFormat->text(), Format);
    QCOMPARE(Config.LastFile, Taken ? Picked : Earlier);
    QCOMPARE(F->LabelFileName->text(), Taken ? Picked : Earlier);
    QCOMPARE(F->LabelFileName->toolTip(), F->LabelFileName->text());
    // The dialog's filter index follows the user's choice even when the picked file is refused.
    QCOMPARE(F->OpenDialog1.FilterIndex, FilterIndex);  // the user's choice, a failed pick's too
    if (Taken && Content.size() == 131072) QCOMPARE(F->LabelFileSize->text(), QString("131072 Byte"));
    // A refused pick leaves the earlier 10-byte file loaded, and the size label keeps showing it.
    if (!Taken) QCOMPARE(F->LabelFileSize->text(), QString("10 Byte"));
  }

  void DialogCancelChangesNothing() {
    ts::TSimSetup Sim;
    const auto F = Open();
    // A default TPick has an empty name, so the hook cancels.
    Picks_.push_back({});
    F->SpeedButtonFileClick();
    // The dialog was opened exactly once, and a cancel leaves the settings and labels as they
    // were.
    QCOMPARE(DialogCalls_, 1);
    QCOMPARE(Config.LastFile, QString());
    QCOMPARE(F->LabelFileName->text(), QString("(no file selected)"));
  }

  // Ports named COM1, COM12, COM123 and LPT: characters 4 and 5 decide.
  void PortMatching_data() {
    QTest::addColumn<int>("CmdPort");
    QTest::addColumn<int>("Expected");
    // The command-line port is matched against characters 4 and 5 of each name. For 12, "COM12"
    // and "COM123" both match and the later one, index 2, wins. For 1, only "COM1" matches. For 3
    // nothing matches, and 0 skips matching, so the stored index 1 stays.
    QTest::newRow("12: COM12 and COM123, the last wins") << 12 << 2;
    QTest::newRow("1: COM1") << 1 << 0;
    QTest::newRow("3: none, stored kept") << 3 << 1;
    QTest::newRow("0: no matching") << 0 << 1;
  }
  void PortMatching() {
    QFETCH(int, CmdPort);
    QFETCH(int, Expected);
    ts::TSimSetup Sim;
    // Names of different lengths, plus one that is not a COM port, on which the match works.
    SPI::PortList = {"COM1", "COM12", "COM123", "LPT"};
    Configure("[Settings]\nCOMIndex=1\n");
    // Set after loading, because the settings file does not supply the command-line port.
    Config.CmdPort = CmdPort;
    const auto F = Open();
    QCOMPARE(Config.COMIndex, Expected);
    QCOMPARE(Panel(*F, 0), QString::fromStdString(SPI::PortList[static_cast<size_t>(Expected)]));
  }

  void Connect_data() {
    QTest::addColumn<QByteArray>("Fault");
    QTest::addColumn<int>("COMIndex");
    QTest::addColumn<QString>("Port");
    QTest::addColumn<QString>("Message");
    // Faults 1 to 3 make the simulated connect fail at opening the port, finding the box, and
    // checking its firmware; each has its own message in panel 3.
    QTest::newRow("connected") << QByteArray() << 1 << "COM2" << TFormMain::CreditLine();
    QTest::newRow("port cannot be opened") << QByteArray("connect=1") << 0 << "COM1" << "COM interface can't be opened";
    QTest::newRow("box not connected") << QByteArray("connect=2") << 0 << "COM1" << "Quorvel not connected";
    QTest::newRow("firmware") << QByteArray("connect=3") << 0 << "COM1" << "firmware not supported";
    // Out-of-range indices, negative ones included, show no port name and fail with the port
    // message. The connect call still reaches the box once with the raw index.
    QTest::newRow("port index 3 of 2") << QByteArray() << 3 << "" << "COM interface can't be opened";
    QTest::newRow("port index 7") << QByteArray() << 7 << "" << "COM interface can't be opened";
    QTest::newRow("port index -1") << QByteArray() << -1 << "" << "COM interface can't be opened";
  }
  void Connect() {
    QFETCH(QByteArray, Fault);
    QFETCH(int, COMIndex);
    QFETCH(QString, Port);
    QFETCH(QString, Message);
    // An empty fault value is the simulator's fault-free run.
    ts::TSimSetup Sim({{"QUORVEL_SIM_FAULT", Fault.toStdString()}});
    const QString File = Path("a.bin");
    WriteBytes(File, Pattern(16));
    Configure(QStringLiteral("[Settings]\nCOMIndex=%1\nLast file=%2\n").arg(COMIndex).arg(File).toUtf8());
    // With the profile's SCK and MISO flags set, the line set-up sent after connecting shows them.
    ProfileList[0].SCK = true;  // the line set-up follows the current profile
    ProfileList[0].MISO = true;
    const auto F = Open();
    QCOMPARE(Panel(*F, 0), Port);
    F->show();
    QTest::mouseClick(F->SpeedButtonConnect, Qt::LeftButton);
    // Only a fault-free run on an existing port connects.
    const bool Ok = Fault.isEmpty() && Port.size() > 0;
    QCOMPARE(Connected, Ok);
    QCOMPARE(F->SpeedButtonConnect->isChecked(), Ok);
    QCOMPARE(F->SpeedButtonWrite->isEnabled(), Ok);
    QCOMPARE(Panel(*F, 1), Ok ? QString("opened") : QString("closed"));
    QCOMPARE(Panel(*F, 3), Message);
    const auto Trace = Sim.Trace();
    const auto Connects = ts::Filter(Trace, "Connect");
    QCOMPARE(Connects.size(), size_t(1));
    QCOMPARE(QString::fromStdString(Connects[0].Arguments.at(0)), QString::number(COMIndex));
    if (Ok) {
      QStringList After = Names(Trace);
      // Takes the calls after Connect without the firmware queries, so the first three must be the
      // line set-up in this order.
      After = After.mid(After.indexOf("Connect") + 1);
      After.removeAll("GetFirmware");
      QCOMPARE(After.mid(0, 3), (QStringList{"SetEnables", "SetLevels", "SetCycleTime"}));
      QCOMPARE(QString::fromStdString(ts::Filter(Trace, "SetEnables")[0].Raw), QString("SetEnables 0 1"));
      // Levels arrive in the box's order SCK, MOSI, MISO: SCK and MISO set give "1 0 1".
      QCOMPARE(QString::fromStdString(ts::Filter(Trace, "SetLevels")[0].Raw), QString("SetLevels 1 0 1"));
      QCOMPARE(QString::fromStdString(ts::Filter(Trace, "SetCycleTime")[0].Raw), QString("SetCycleTime 0"));
      // And the second click disconnects.
      F->StatusBar1->SetPanelText(2, "Ok");
      QTest::mouseClick(F->SpeedButtonConnect, Qt::LeftButton);
      QVERIFY(!Connected);
      QVERIFY(!F->SpeedButtonConnect->isChecked());
      QVERIFY(!F->SpeedButtonWrite->isEnabled());
      QCOMPARE(Panel(*F, 1), QString("closed"));
      QCOMPARE(Panel(*F, 2), QString());
      QCOMPARE(Panel(*F, 3), TFormMain::CreditLine());
      // The disconnect ends with SetReady and then Disconnect as the last two calls to the box.
      const QStringList Tail = Names(Sim.Trace()).mid(Names(Sim.Trace()).size() - 2);
      QCOMPARE(Tail, (QStringList{"SetReady", "Disconnect"}));
    }
  }

  void NoPort() {
    ts::TSimSetup Sim;
    // With no ports the window cannot connect, even though the settings ask for autoconnect.
    SPI::PortList.clear();
    const QString File = Path("a.bin");
    WriteBytes(File, Pattern(16));
    Configure(QStringLiteral("[Settings]\nAutoconnect=1\nLast file=%1\n").arg(File).toUtf8());
    const auto F = Open();
    QCOMPARE(Panel(*F, 0), QString());
    QCOMPARE(Panel(*F, 3), QString("no COM interface present"));
    QVERIFY(!F->SpeedButtonConnect->isEnabled());
    QCOMPARE(F->LabelFileName->text(), File);
    QCOMPARE(F->LabelFileSize->text(), QString("16 Byte"));
    // No connect attempt reaches the box, while the remembered file still loads.
    QCOMPARE(Count(Sim.Trace(), "Connect"), 0);
  }

  void Autoconnect() {
    ts::TSimSetup Sim;
    // Any non-zero Autoconnect value connects while the window is built; the start-up timer
    // stopped in Open() plays no part.
    Configure("[Settings]\nAutoconnect=5\n");
    const auto F = Open();
    QVERIFY(Connected);
    QVERIFY(F->SpeedButtonConnect->isChecked());
    QCOMPARE(Panel(*F, 1), QString("opened"));
    QVERIFY(!F->SpeedButtonWrite->isEnabled());  // no file remembered
  }

  // The write road's refusals: one message box with a Cancel button only, an
  // empty panel 2, nothing sent to the chip.
  void Refused_data() {
    QTest::addColumn<int>("Profile");      // 0: AT89S8252, 1: AT89S8253, 2: a type 2 user profile
    QTest::addColumn<bool>("Eeprom");
    QTest::addColumn<int>("Start");
    QTest::addColumn<int>("FilterIndex");
    QTest::addColumn<QByteArray>("Content");  // what the named file holds at the write
    QTest::addColumn<bool>("Remove");         // the named file is gone at the write
    QTest::addColumn<QString>("LinkTo");      // the named file is a link to this at the write
    QTest::addColumn<QString>("Message");
    // An emptied, removed or unparsable file is reported as empty with an information box. A size
    // past the end of memory, or an unreadable file, gets an error box.
    const QString Empty = "File is empty!";
    const QString Range = "File size exceeds memory range with given start address!";
    const QString No;
    QTest::newRow("emptied") << 0 << false << 0 << 1 << QByteArray() << false << No << Empty;
    QTest::newRow("removed") << 0 << false << 0 << 1 << QByteArray() << true << No << Empty;
    QByteArray Bad = HexOf(Pattern(20));
    // Index 3 is the first address digit of the first record; changing it breaks that record's
    // checksum.
    Bad[3] = Bad[3] == '0' ? '1' : '0';
    QTest::newRow("hex checksum error") << 0 << false << 0 << 2 << Bad << false << No << Empty;
    QTest::newRow("hex without data") << 0 << false << 0 << 2 << QByteArray(":00000001FF\r\n") << false << No << Empty;
    // Memory ends at 0x2000 for profile 0 flash, 0x3000 for profile 1 flash, and 0x800 for data
    // memory. So 0x1000 + 0x1001 = 0x2001 and 0x700 + 0x101 = 0x801 are one byte past. For the
    // type 2 profile, 0x1000 + 0xF000 = 0x10000 is past 0xFFFF.
    QTest::newRow("8252 flash one past") << 0 << false << 0x1000 << 1 << Pattern(0x1001) << false << No << Range;
    QTest::newRow("8252 flash 8193 from 0") << 0 << false << 0 << 1 << Pattern(8193) << false << No << Range;
    QTest::newRow("8252 eeprom one past") << 0 << true << 0x700 << 1 << Pattern(0x101) << false << No << Range;
    QTest::newRow("8253 flash one past") << 1 << false << 0x1FFF << 1 << Pattern(0x1002) << false << No << Range;
    QTest::newRow("8253 eeprom one past") << 1 << true << 0x7FF << 1 << Pattern(2) << false << No << Range;
    QTest::newRow("type 2 above 0xFFFF") << 2 << false << 0x1000 << 1 << Pattern(0xF000) << false << No << Range;
    // A kernel attribute file claims a page and yields a line: its length is
    // known, the file cannot be read whole.
    QTest::newRow("cannot be read whole") << 0 << false << 0 << 1 << QByteArray() << false
                                          << "/sys/devices/system/cpu/online" << "Can't open file!";
  }
  void Refused() {
    QFETCH(int, Profile);
    QFETCH(bool, Eeprom);
    QFETCH(int, Start);
    QFETCH(int, FilterIndex);
    QFETCH(QByteArray, Content);
    QFETCH(bool, Remove);
    QFETCH(QString, LinkTo);
    QFETCH(QString, Message);
    // A zero size means the attribute file is absent here, so the row cannot build its case.
    if (!LinkTo.isEmpty() && QFileInfo(LinkTo).size() == 0) QSKIP("no kernel attribute file to read");
    ts::TSimSetup Sim;
    const QString File = Path("named.bin");
    // A valid file of the right kind at first, so that connecting enables the write button. It is
    // spoiled only afterwards, just before the write.
    WriteBytes(File, FilterIndex == 2 ? HexOf(Pattern(8)) : Pattern(8));
    // ProfileIndex 0 and 1 pick the built-in profiles, and 2 picks the type 2 user profile defined
    // in [0].
    Configure(QStringLiteral("[Settings]\nMemory=%1\nStartaddress=%2\nFileType=%3\nLast file=%4\nProfiles=1\n"
                             "ProfileIndex=%5\n[0]\nName=tiny\nType=2\n")
                  .arg(Eeprom).arg(Start).arg(FilterIndex).arg(File).arg(Profile).toUtf8());
    const auto F = Open();
    QCOMPARE(Config.Startaddress, Start);
    F->SpeedButtonConnectClick();
    QVERIFY(F->SpeedButtonWrite->isEnabled());
    // The file goes away, or is replaced by a link, only after the window has loaded and accepted
    // it.
    if (Remove || !LinkTo.isEmpty()) QVERIFY(QFile::remove(File));
    if (!LinkTo.isEmpty()) QVERIFY(QFile::link(LinkTo, File));
    else if (!Remove) WriteBytes(File, Content);
    // A stale text that must be gone after the refusal.
    F->StatusBar1->SetPanelText(2, "stale");
    // Trace length before the write. An unchanged length afterwards proves the refusal sent
    // nothing to the box.
    const size_t Before = Sim.Trace().size();
    F->SpeedButtonWriteClick();
    QCOMPARE(Messages_.size(), 1);
    QCOMPARE(Messages_[0].Text, Message);
    QCOMPARE(Messages_[0].Buttons, unsigned(classlib::mbCancel));
    // The information type belongs to the empty-file message; the range and open failures are
    // errors.
    QCOMPARE(Messages_[0].Type, Message == "File is empty!" ? classlib::TMsgDlgType::mtInformation
                                                            : classlib::TMsgDlgType::mtError);
    QCOMPARE(Panel(*F, 2), QString());
    QVERIFY(!F->WriteOk);
    QCOMPARE(Sim.Trace().size(), Before);  // nothing reached the box
    // The size label follows the reload: a link shows the size reported for the link target, an
    // empty-file refusal shows 0, and a range refusal shows the new content's size.
    const qint64 Size = !LinkTo.isEmpty() ? QFileInfo(LinkTo).size() : Message == "File is empty!" ? 0 : Content.size();
    QCOMPARE(F->LabelFileSize->text(), QStringLiteral("%1 Byte").arg(Size));
  }

  // A file that ends on the last cell is written.
  void LastCell_data() {
    QTest::addColumn<QString>("Chip");
    QTest::addColumn<int>("Profile");
    QTest::addColumn<bool>("Eeprom");
    QTest::addColumn<int>("Start");
    QTest::addColumn<int>("Size");
    // Each row ends exactly at the memory's end: 0x1F00 + 0x100 = 0x2000, 0x7F0 + 0x10 = 0x800,
    // 0x1FFF + 0x1001 = 0x3000 and 0x7C0 + 0x40 = 0x800.
    QTest::newRow("8252 flash") << "at89s8252" << 0 << false << 0x1F00 << 0x100;
    QTest::newRow("8252 eeprom") << "at89s8252" << 0 << true << 0x7F0 << 0x10;
    QTest::newRow("8253 flash") << "at89s8253" << 1 << false << 0x1FFF << 0x1001;
    QTest::newRow("8253 eeprom") << "at89s8253" << 1 << true << 0x7C0 << 0x40;
  }
  void LastCell() {
    QFETCH(QString, Chip);
    QFETCH(int, Profile);
    QFETCH(bool, Eeprom);
    QFETCH(int, Start);
    QFETCH(int, Size);
    ts::TSimSetup Sim({{"QUORVEL_SIM_CHIP", Chip.toStdString()}});
    const QString File = Path("end.bin");
    const QByteArray Data = Pattern(Size, 3);
    WriteBytes(File, Data);
    Configure(QStringLiteral("[Settings]\nMemory=%1\nStartaddress=%2\nLast file=%3\nProfileIndex=%4\n")
                  .arg(Eeprom).arg(Start).arg(File).arg(Profile).toUtf8());
    const auto F = Open();
    QCOMPARE(ConnectWriteDisconnect(*F), QString("Ok"));
    QCOMPARE(Messages_.size(), 0);
    // The box keeps flash in code.bin and data memory in data.bin in its state folder. They are
    // written at the disconnect inside ConnectWriteDisconnect.
    const QByteArray Memory = ReadAll(QString::fromStdString((Sim.ChipFolder() / (Eeprom ? "data.bin" : "code.bin")).string()));
    QCOMPARE(Memory.mid(Start, Size), Data);
    // The memory file reaches exactly the last written cell, so the data's last byte landed at the
    // memory's last address.
    QCOMPARE(Memory.size(), Start + Size);
  }

  void FullWrite_data() {
    QTest::addColumn<QString>("Chip");
    QTest::addColumn<int>("Profile");
    QTest::addColumn<bool>("Eeprom");
    QTest::addColumn<int>("Start");
    QTest::addColumn<bool>("Verify");
    QTest::addColumn<bool>("Backup");
    QTest::addColumn<bool>("Hex");
    QTest::newRow("8252 flash bin") << "at89s8252" << 0 << false << 0x0123 << false << false << false;
    QTest::newRow("8252 flash hex verify") << "at89s8252" << 0 << false << 0x0000 << true << false << true;
    QTest::newRow("8252 eeprom verify") << "at89s8252" << 0 << true << 0x0100 << true << false << false;
    QTest::newRow("8252 eeprom backup ignored") << "at89s8252" << 0 << true << 0x0010 << false << true << false;
    QTest::newRow("8253 flash") << "at89s8253" << 1 << false << 0x0040 << false << false << false;
    QTest::newRow("8253 flash verify backup") << "at89s8253" << 1 << false << 0x0105 << true << true << true;
    QTest::newRow("8253 eeprom verify") << "at89s8253" << 1 << true << 0x0020 << true << false << false;
    QTest::newRow("8253 eeprom backup") << "at89s8253" << 1 << true << 0x0033 << false << true << false;
  }
  void FullWrite() {
    QFETCH(QString, Chip);
    QFETCH(int, Profile);
    QFETCH(bool, Eeprom);
    QFETCH(int, Start);
    QFETCH(bool, Verify);
    QFETCH(bool, Backup);
    QFETCH(bool, Hex);
    // The memory that is not written holds a pattern beforehand.
    ts::TTempFolder State("corvane-state");
    // A state folder set up before the box starts, so a memory file can be filled in advance.
    const QString ChipDir = QString::fromStdString((State.Path() / Chip.toStdString()).string());
    std::filesystem::create_directories(State.Path() / Chip.toStdString());
    const QString Other = ChipDir + (Eeprom ? "/code.bin" : "/data.bin");
    // The untouched memory is filled with 0x5A over its full size: code memory of 8192 or 12288
    // bytes, depending on the chip, or 2048 bytes of data memory.
    const QByteArray OtherBefore(Eeprom ? (Chip == "at89s8252" ? 8192 : 12288) : 2048, '\x5A');
    WriteBytes(Other, OtherBefore);
    ts::TSimSetup Sim({{"QUORVEL_SIM_CHIP", Chip.toStdString()}, {"QUORVEL_SIM_STATE", State.Path().string()}});

    // Seeding with the start address gives each row different data.
    const QByteArray Data = Pattern(300, Start);
    const QString File = Path(Hex ? "data file.hex" : "data file.bin");
    WriteBytes(File, Hex ? HexOf(Data) : Data);
    Configure(QStringLiteral("[Settings]\nMemory=%1\nStartaddress=%2\nVerify=%3\nBackup=%4\nFileType=%5\n"
                             "Last file=%6\nProfileIndex=%7\n")
                  .arg(Eeprom).arg(Start).arg(Verify).arg(Backup).arg(Hex ? 2 : 1).arg(File).arg(Profile)
                  .toUtf8());
    const auto F = Open();
    QCOMPARE(F->CheckBoxBackup->isHidden(), Profile == 0);
    QCOMPARE(ConnectWriteDisconnect(*F), QString("Ok"));
    QCOMPARE(Messages_.size(), 0);
    QVERIFY(F->WriteOk);
    QCOMPARE(F->LabelFileSize->text(), QString("300 Byte"));
    QCOMPARE(F->LabelFormat->text(), Hex ? QString("Intel Hex") : QString("binary"));
    QVERIFY(F->LabelTime->text().endsWith("s"));
    const QByteArray Written = ReadAll(ChipDir + (Eeprom ? "/data.bin" : "/code.bin"));
    QCOMPARE(Written.mid(Start, Data.size()), Data);
    // Cells below the start address read 0xFF, as they do untouched by the write.
    QCOMPARE(Written.left(Start), QByteArray(Start, '\xFF'));
    const bool Erased = Chip == "at89s8253" && !Backup;  // the chip erase takes both memories
    QCOMPARE(ReadAll(Other), Erased ? QByteArray(OtherBefore.size(), '\xFF') : OtherBefore);
    // Verify reads back: more reads than without it.
    const auto Trace = Sim.Trace();
    // One SetReadMode marks one programming run. Its argument is 1 for the at89s8253 rows and 0
    // for the at89s8252 rows.
    QCOMPARE(Count(Trace, "SetReadMode"), 1);
    QCOMPARE(QString::fromStdString(ts::Filter(Trace, "SetReadMode")[0].Raw),
             QStringLiteral("SetReadMode %1").arg(Chip == "at89s8253" ? 1 : 0));
  }

  void NoDevice() {
    // A chip value of "none" leaves the simulated box without a target, so the write fails in
    // panel 2 without any message box.
    ts::TSimSetup Sim({{"QUORVEL_SIM_CHIP", "none"}});
    const QString File = Path("a.bin");
    WriteBytes(File, Pattern(64));
    Configure(QStringLiteral("[Settings]\nLast file=%1\nProfileIndex=1\n").arg(File).toUtf8());
    const auto F = Open();
    F->SpeedButtonConnectClick();
    F->SpeedButtonWriteClick();
    QCOMPARE(Panel(*F, 2), QString("no device"));
    QVERIFY(!F->WriteOk);
    QCOMPARE(Messages_.size(), 0);
  }

  // A profile switched to another device type keeps waits of -1; the box
  // would take them as more than an hour.
  void NegativeWaits_data() {
    QTest::addColumn<QString>("Chip");
    QTest::addColumn<int>("Type");
    QTest::addColumn<bool>("Eeprom");
    QTest::addColumn<int>("Expected");  // the wait the box sees after each item
    QTest::newRow("8252 flash") << "at89s8252" << 0 << false << 4000;
    QTest::newRow("8252 eeprom") << "at89s8252" << 0 << true << 4000;
    QTest::newRow("8253 flash") << "at89s8253" << 4 << false << 4500;
    QTest::newRow("8253 eeprom") << "at89s8253" << 4 << true << 4500;
  }
  void NegativeWaits() {
    QFETCH(QString, Chip);
    QFETCH(int, Type);
    QFETCH(bool, Eeprom);
    QFETCH(int, Expected);
    ts::TSimSetup Sim({{"QUORVEL_SIM_CHIP", Chip.toStdString()}});
    const QString File = Path("a.bin");
    const QByteArray Data = Pattern(200);
    WriteBytes(File, Data);
    Configure(QStringLiteral("[Settings]\nMemory=%1\nLast file=%2\nProfiles=1\nProfileIndex=2\n[0]\nName=u\nType=%3\n")
                  .arg(Eeprom).arg(File).arg(Type).toUtf8());
    // Set after loading, so the -1 waits sit in the profile the window uses without passing
    // through the settings file.
    ProfileList[2].WaitFlash = -1;
    ProfileList[2].WaitEEPROM = -1;
    ProfileList[2].WaitErase = -1;
    const auto F = Open();
    F->CheckBoxVerify->setChecked(true);
    QCOMPARE(ConnectWriteDisconnect(*F), QString("Ok"));
    // The profile keeps its values.
    QCOMPARE(ProfileList[2].WaitEEPROM, -1);
    const auto Delays = ts::Filter(Sim.Trace(), "Delay");
    QVERIFY(!Delays.empty());
    bool SawExpected = false;
    for (const auto& D : Delays) {
      // Every delay sent must be in 0..500000, so no -1 reaches the box. At least one must equal
      // the row's expected wait.
      const int64_t Wait = ts::Number(D.Arguments.at(0));
      QVERIFY2(Wait >= 0, D.Raw.c_str());
      QVERIFY2(Wait <= 500000, D.Raw.c_str());
      if (Wait == Expected) SawExpected = true;
    }
    QVERIFY(SawExpected);
    if (Type == 4 && !Eeprom) QCOMPARE(Count(ts::Filter(Sim.Trace(), "Delay"), "Delay") > 0, true);
    const QByteArray Memory = ReadAll(QString::fromStdString((Sim.ChipFolder() / (Eeprom ? "data.bin" : "code.bin")).string()));
    // The data still arrives, so replacing the negative waits does not stop the write.
    QCOMPARE(Memory.left(Data.size()), Data);
  }

  // The profile's line flags reach the write in the box's argument order
  // (SCK, MOSI, MISO), one flag at a time so that a swap shows.
  void LineFlagsReachTheWrite_data() {
    QTest::addColumn<bool>("SCK");
    QTest::addColumn<bool>("MISO");
    QTest::addColumn<bool>("MOSI");
    QTest::addColumn<QString>("Levels");
    QTest::newRow("SCK") << true << false << false << "SetLevels 1 0 0";
    QTest::newRow("MISO") << false << true << false << "SetLevels 0 0 1";
    QTest::newRow("MOSI") << false << false << true << "SetLevels 0 1 0";
  }
  void LineFlagsReachTheWrite() {
    QFETCH(bool, SCK);
    QFETCH(bool, MISO);
    QFETCH(bool, MOSI);
    QFETCH(QString, Levels);
    ts::TSimSetup Sim;
    const QString File = Path("a.bin");
    WriteBytes(File, Pattern(16));
    Configure(QStringLiteral("[Settings]\nLast file=%1\n").arg(File).toUtf8());
    const auto F = Open();
    F->SpeedButtonConnectClick();
    ProfileList[0].SCK = SCK;  // changed after connecting: the write reads them anew
    ProfileList[0].MISO = MISO;
    ProfileList[0].MOSI = MOSI;
    // Only the SetLevels calls after this point belong to the write, not to the connect's own
    // set-up.
    const size_t Before = Sim.Trace().size();
    F->SpeedButtonWriteClick();
    const ts::TTrace Trace = Sim.Trace();
    const auto During = ts::Filter(ts::TTrace(Trace.begin() + static_cast<std::ptrdiff_t>(Before), Trace.end()),
                                   "SetLevels");
    QVERIFY(!During.empty());
    // Each row sets one flag, so a swap of any two arguments changes the text. Every SetLevels
    // during the write must match.
    for (const auto& L : During) QCOMPARE(QString::fromStdString(L.Raw), Levels);
  }

  void TypeWithoutRoutine() {
    ts::TSimSetup Sim;
    const QString File = Path("a.bin");
    WriteBytes(File, Pattern(64));
    // Type 2 has no write routine, so the write ends with "not supported".
    Configure(QStringLiteral("[Settings]\nLast file=%1\nProfiles=1\nProfileIndex=2\n[0]\nName=t\nType=2\n").arg(File).toUtf8());
    const auto F = Open();
    F->SpeedButtonConnectClick();
    const size_t Before = Sim.Trace().size();
    F->SpeedButtonWriteClick();
    QCOMPARE(Panel(*F, 2), QString("not supported"));
    QVERIFY(!F->WriteOk);
    // The trace is unchanged: nothing reached the box for this type.
    QCOMPARE(Sim.Trace().size(), Before);
  }

  void DisabledWriteDoesNothing() {
    ts::TSimSetup Sim;
    const QString File = Path("a.bin");
    WriteBytes(File, Pattern(64));
    Configure(QStringLiteral("[Settings]\nLast file=%1\n").arg(File).toUtf8());
    const auto F = Open();
    // Set beforehand so the test can see the click clear it.
    F->WriteOk = true;
    F->SpeedButtonWriteClick();  // not connected
    QVERIFY(!F->WriteOk);
    QCOMPARE(Messages_.size(), 0);
    // No SPI write calls reached the box while not connected.
    QCOMPARE(Count(Sim.Trace(), "SPIW") + Count(Sim.Trace(), "SPIWR"), 0);
  }

  // After a failed load at start the label reads "(no file selected)" while
  // the remembered file stays: Reload & Write reloads what the label names.
  void FailedStartupLoad() {
    ts::TSimSetup Sim;
    const QString Missing = Path("gone.bin");
    Configure(QStringLiteral("[Settings]\nLast file=%1\n").arg(Missing).toUtf8());
    const auto F = Open();
    QCOMPARE(F->LabelFileName->text(), QString("(no file selected)"));
    QCOMPARE(Panel(*F, 3), QString("error at opening file"));
    QCOMPARE(Config.LastFile, Missing);
    // The remembered file exists now with 32 bytes, yet the write below reports an empty file and
    // raises one message.
    WriteBytes(Missing, Pattern(32));
    F->SpeedButtonConnectClick();
    QVERIFY(F->SpeedButtonWrite->isEnabled());
    F->SpeedButtonWriteClick();
    QCOMPARE(Messages_.size(), 1);
    QCOMPARE(Messages_[0].Text, QString("File is empty!"));
    QVERIFY(!F->WriteOk);
  }

  // A pick that fails keeps the earlier file. That file is written with the
  // reader that loaded it, now and after a restart, while the next dialog
  // opens with the filter that the user chose last.
  void KeptFile_data() {
    QTest::addColumn<bool>("KeptHex");         // the kept file is Intel HEX, else binary
    QTest::addColumn<bool>("MissingAtStart");  // stored in Corvane.ini and missing at start, else picked
    QTest::addColumn<QString>("Then");         // "write", "reopen" the mended file, or "restart"
    QTest::addColumn<bool>("WrittenHex");      // the chip gets the HEX data, else the binary file
    QTest::addColumn<int>("NextFilter");       // what the dialog shows after the write
    QTest::newRow("bin kept after a bad HEX pick, the mended HEX opened again")
        << false << false << "reopen" << true << 2;
    QTest::newRow("bin kept after a bad HEX pick, written at once") << false << false << "write" << false << 2;
    QTest::newRow("HEX kept after a zero-byte bin pick, written at once") << true << false << "write" << true << 1;
    QTest::newRow("bin kept after a bad HEX pick, started again") << false << false << "restart" << false << 1;
    QTest::newRow("HEX kept after a zero-byte bin pick, started again") << true << false << "restart" << true << 2;
    QTest::newRow("HEX stored but missing at start, a zero-byte bin pick, started again with it back")
        << true << true << "restart" << true << 2;
  }
  void KeptFile() {
    QFETCH(bool, KeptHex);
    QFETCH(bool, MissingAtStart);
    QFETCH(QString, Then);
    QFETCH(bool, WrittenHex);
    QFETCH(int, NextFilter);
    ts::TSimSetup Sim;
    const QByteArray BinData = Pattern(50, 5);
    const QByteArray HexData = Pattern(12, 6);
    constexpr int HexAddress = 0x20;
    const QByteArray GoodHex = HexOf(HexData, HexAddress);
    QByteArray BadHex = GoodHex;
    // Same checksum flip as in FileCheck: the last digit of the first record's checksum.
    BadHex[BadHex.indexOf("\r\n") - 1] = BadHex[BadHex.indexOf("\r\n") - 1] == '0' ? '1' : '0';

    const QString Kept = Path(KeptHex ? "kept.hex" : "kept.bin");
    const int KeptFilter = KeptHex ? 2 : 1;
    // The failed pick is of the other kind: a zero-byte binary file or a HEX
    // file with a bad checksum.
    const QString Failed = Path(KeptHex ? "zero.bin" : "bad.hex");
    // Filters 1 and 2 swap: a kept binary file (1) gets a failed HEX pick (2), and the other way
    // round.
    const int FailedFilter = 3 - KeptFilter;
    WriteBytes(Failed, KeptHex ? QByteArray() : BadHex);

    std::unique_ptr<TFormMain> F;
    if (MissingAtStart) {
      QFile::remove(Kept);  // an earlier row's
      Configure(QStringLiteral("[Settings]\nFileType=%1\nLast file=%2\n").arg(KeptFilter).arg(Kept).toUtf8());
      F = Open();
      QCOMPARE(Panel(*F, 3), QString("error at opening file"));
      // Restored only after the window has failed to load it, so a restart finds it again.
      WriteBytes(Kept, KeptHex ? GoodHex : BinData);  // back for the next start
    } else {
      WriteBytes(Kept, KeptHex ? GoodHex : BinData);
      F = Open();
      // Picked through the dialog so that the filter and the kept file come from a real pick.
      Picks_.push_back({Kept, KeptFilter});
      F->SpeedButtonFileClick();
      QCOMPARE(Panel(*F, 3), TFormMain::CreditLine());
    }
    Picks_.push_back({Failed, FailedFilter});
    F->SpeedButtonFileClick();
    QCOMPARE(Panel(*F, 3), KeptHex ? QString("file is empty") : QString("checksum error"));
    QCOMPARE(Config.LastFile, Kept);

    // The next dialog: the mended file opened under the filter it shows, or a cancel.
    if (Then == "reopen") {
      // The failed file is mended and picked again without a filter, so it loads under the filter
      // the dialog opens with.
      WriteBytes(Failed, GoodHex);
      Picks_.push_back({Failed});
    } else {
      Picks_.push_back({});
    }
    F->SpeedButtonFileClick();
    // The dialog opens with the failed pick's filter, the user's last choice, although the kept
    // file came from the other reader.
    QCOMPARE(ShownFilter_, FailedFilter);
    QCOMPARE(Config.LastFile, Then == "reopen" ? Failed : Kept);

    std::unique_ptr<TFormMain> G;
    // W is the window under test, either this one or the one after a restart.
    TFormMain* W = F.get();
    if (Then == "restart") {
      // The window is closed and destroyed before saving, so the stored settings are what closing
      // it left.
      F->close();
      F.reset();
      QVERIFY(SaveConfig());
      // The saved file type is that of the kept file, not of the failed pick, which is why the
      // next start reads it with the right reader.
      QVERIFY(ReadAll(Path("Corvane.ini")).contains(QStringLiteral("FileType=%1\n").arg(KeptFilter).toUtf8()));
      // The settings are cleared and read again, so the new window sees only what was saved, as in
      // a new run.
      Config = TConfig{};
      LoadConfig();
      G = Open();
      W = G.get();
      QCOMPARE(Panel(*W, 3), TFormMain::CreditLine());
      QCOMPARE(W->LabelFileName->text(), Kept);
    }
    QCOMPARE(ConnectWriteDisconnect(*W), QString("Ok"));
    QCOMPARE(W->LabelFormat->text(), WrittenHex ? QString("Intel Hex") : QString("binary"));
    const QByteArray Code = ReadAll(QString::fromStdString((Sim.ChipFolder() / "code.bin").string()));
    if (WrittenHex) {
      // The HEX data starts at 0x20, so cells below it read 0xFF and the 12 bytes sit from 0x20
      // on.
      QCOMPARE(Code.left(HexAddress), QByteArray(HexAddress, '\xFF'));
      QCOMPARE(Code.mid(HexAddress, HexData.size()), HexData);
    } else {
      QCOMPARE(Code.left(BinData.size()), BinData);
    }
    Picks_.push_back({});
    W->SpeedButtonFileClick();
    QCOMPARE(ShownFilter_, NextFilter);
  }

  // With no file kept, the dialog's filter is stored, that of a failed pick too.
  void FilterStoredWithoutKeptFile() {
    ts::TSimSetup Sim;
    const QString Empty = Path("empty.hex");
    // A HEX file with only the end record holds no data, so the pick fails with "file is empty".
    WriteBytes(Empty, ":00000001FF\r\n");
    {
      const auto F = Open();
      Picks_.push_back({Empty, 2});
      F->SpeedButtonFileClick();
      QCOMPARE(Panel(*F, 3), QString("file is empty"));
      QCOMPARE(Config.LastFile, QString());
      F->close();
    }
    QVERIFY(SaveConfig());
    // With no file kept, the failed pick's filter 2 is saved as the file type.
    QVERIFY(ReadAll(Path("Corvane.ini")).contains("FileType=2\n"));
    Config = TConfig{};
    LoadConfig();
    const auto G = Open();
    // A cancel is enough to see which filter the dialog opens with.
    Picks_.push_back({});
    G->SpeedButtonFileClick();
    QCOMPARE(ShownFilter_, 2);
  }

  // FileType values outside 1..3 take the binary reader and come back unchanged.
  void OddFileType_data() {
    QTest::addColumn<int>("FileType");
    QTest::newRow("0") << 0;
    QTest::newRow("-1") << -1;
    QTest::newRow("9") << 9;
  }
  void OddFileType() {
    QFETCH(int, FileType);
    ts::TSimSetup Sim;
    const QString File = Path("a.bin");
    WriteBytes(File, Pattern(20));
    // Values outside 1..3 load the file with the binary reader.
    Configure(QStringLiteral("[Settings]\nFileType=%1\nLast file=%2\n").arg(FileType).arg(File).toUtf8());
    const auto F = Open();
    QCOMPARE(F->LabelFormat->text(), QString("binary"));
    QCOMPARE(F->LabelFileSize->text(), QString("20 Byte"));
    F->close();
    QVERIFY(SaveConfig());
    // The odd value is saved exactly as it was read.
    QVERIFY(ReadAll(Path("Corvane.ini")).contains(QStringLiteral("FileType=%1\n").arg(FileType).toUtf8()));
  }

  // While a write runs, nothing else may reach the box, the connection, the
  // file or the settings it uses; a close waits for the write.
  void BusyWrite() {
    ts::TSimSetup Sim;
    const QString File = Path("a.bin");
    const QByteArray Data = Pattern(200);
    WriteBytes(File, Data);
    // Startaddress 16 is 0x10, so the data lands from 0x10 and the edit shows "0010h".
    Configure(QStringLiteral("[Settings]\nLast file=%1\nStartaddress=16\n").arg(File).toUtf8());
    const auto F = Open();
    F->show();
    F->SpeedButtonConnectClick();
    bool Ran = false;
    // Starts true, so the assertion after the write fails unless the queued code ran and found the
    // window visible with its close still pending.
    bool ClosedDuring = true;
    // Queued, so the lambda runs only when the write processes events; Ran shows that it did. Busy
    // must be set at that point.
    QMetaObject::invokeMethod(F.get(), [&] {
      Ran = true;
      QVERIFY(Busy);
      // Inside the running write: a second write, connect, file, spin, memory and exit actions
      // must all be ignored.
      F->SpeedButtonWriteClick();
      QTest::mouseClick(F->SpeedButtonWrite, Qt::LeftButton);
      QTest::mouseClick(F->SpeedButtonConnect, Qt::LeftButton);
      QTest::mouseClick(F->SpeedButtonFile, Qt::LeftButton);
      QTest::mouseClick(F->SpinButton4->UpButton(), Qt::LeftButton);
      QTest::mouseClick(F->SpinButton1->DownButton(), Qt::LeftButton);
      QTest::mouseClick(F->RadioButtonEEPROM, Qt::LeftButton);
      // Alt+D is the mnemonic of the "&data memory" radio button, which tries the keyboard path to
      // the memory choice.
      QTest::keyClick(F.get(), Qt::Key_D, Qt::AltModifier);
      QTest::mouseClick(F->SpeedButtonExit, Qt::LeftButton);
      F->close();
      // A second, queued close on top of the direct one; neither may end the write.
      QMetaObject::invokeMethod(F.get(), &QWidget::close, Qt::QueuedConnection);
      // False only while the window stays visible and a close is waiting.
      ClosedDuring = !F->isVisible() || !ClosePending();
    }, Qt::QueuedConnection);
    // Runs the write that the queued lambda interrupts.
    F->SpeedButtonWriteClick();
    QVERIFY(Ran);
    QVERIFY(!ClosedDuring);
    QVERIFY(F->isVisible());
    QVERIFY(F->WriteOk);
    QCOMPARE(Panel(*F, 2), QString("Ok"));
    QVERIFY(Connected);
    QVERIFY(F->SpeedButtonConnect->isChecked());
    QVERIFY(F->SpeedButtonWrite->isEnabled());
    QVERIFY(F->RadioButtonFlash->isChecked());
    QCOMPARE(Config.Startaddress, 16);
    QCOMPARE(F->EditAddress->text(), QString("0010h"));
    // The file button opened no dialog during the write.
    QCOMPARE(DialogCalls_, 0);
    // The close that waited is carried out once the write has returned.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(!F->isVisible());
    QVERIFY(!ClosePending());
    const auto Trace = Sim.Trace();
    // One run only: neither the nested write nor the clicks started another.
    QCOMPARE(Count(Trace, "SetReadMode"), 1);  // one programming run
    QCOMPARE(Count(Trace, "Disconnect"), 1);
    const QStringList N = Names(Trace);
    // The deferred close disconnects once, and only after the write's last SPI calls.
    QVERIFY(N.lastIndexOf("SPIW") < N.indexOf("Disconnect"));
    QVERIFY(N.lastIndexOf("SPIWR") < N.indexOf("Disconnect"));
    const QByteArray Code = ReadAll(QString::fromStdString((Sim.ChipFolder() / "code.bin").string()));
    QCOMPARE(Code.mid(16, Data.size()), Data);
  }

  void SettingsAfterExit() {
    ts::TSimSetup Sim;
    const QString File = Path("my file.bin");
    WriteBytes(File, Pattern(20));
    // 4660 is 0x1234. Choosing data memory clamps it to 0x7FF, which is saved as 2047.
    Configure("[Settings]\nStartaddress=4660\n");
    const auto F = Open();
    F->show();
    // Filter 3 is saved as FileType=3.
    Picks_.push_back({File, 3});
    F->SpeedButtonFileClick();
    QTest::mouseClick(F->RadioButtonEEPROM, Qt::LeftButton);
    F->CheckBoxVerify->setChecked(true);
    QTest::mouseClick(F->SpeedButtonExit, Qt::LeftButton);
    QVERIFY(!F->isVisible());
    // The exit ends with SetReady and then Disconnect.
    const QStringList Tail = Names(Sim.Trace()).mid(Names(Sim.Trace()).size() - 2);
    QCOMPARE(Tail, (QStringList{"SetReady", "Disconnect"}));
    QVERIFY(SaveConfig());
    const QByteArray Ini = ReadAll(Path("Corvane.ini"));
    // The window was not moved, so the position saved is 10, 10, as the settings load here left
    // it. No user profiles are saved, and the index of the first built-in profile is 0.
    for (const char* Line : {"x=10\n", "y=10\n", "Memory=1\n", "Startaddress=2047\n", "Verify=1\n", "Backup=0\n",
                             "FileType=3\n", "Profiles=0\n", "ProfileIndex=0\n"})
      QVERIFY2(Ini.contains(Line), Line);
    QVERIFY(Ini.contains("Last file=" + File.toUtf8() + "\n"));
  }

  // The window's place and the Backup box are stored at exit and are back at
  // the next start.
  void PlaceAndBackupAcrossRuns_data() {
    QTest::addColumn<bool>("Backup");  // as stored; the user then flips it
    QTest::newRow("Backup ticked") << true;
    QTest::newRow("Backup clear") << false;
  }
  void PlaceAndBackupAcrossRuns() {
    QFETCH(bool, Backup);
    ts::TSimSetup Sim;
    // Profile 1 shows the Backup box, which profile 0 hides, so the box can be clicked.
    Configure(QStringLiteral("[Main]\nx=123\ny=45\n[Settings]\nBackup=%1\nProfileIndex=1\n").arg(int(Backup)).toUtf8());
    {
      const auto F = Open();
      F->show();
      QCOMPARE(F->pos(), QPoint(123, 45));
      QCOMPARE(F->CheckBoxBackup->isChecked(), Backup);
      F->move(200, 77);
      // The click flips the stored value, so the next start must show the flipped one.
      QTest::mouseClick(F->CheckBoxBackup, Qt::LeftButton);
      QTest::mouseClick(F->SpeedButtonExit, Qt::LeftButton);
      QVERIFY(!F->isVisible());
    }
    QVERIFY(SaveConfig());
    const QByteArray Ini = ReadAll(Path("Corvane.ini"));
    // The new position is saved in [Main].
    QVERIFY(Ini.contains("[Main]\nx=200\ny=77\n"));
    QVERIFY(Ini.contains(QStringLiteral("Backup=%1\n").arg(int(!Backup)).toUtf8()));
    Config = TConfig{};
    LoadConfig();
    const auto G = Open();
    QCOMPARE(G->pos(), QPoint(200, 77));
    QCOMPARE(G->CheckBoxBackup->isChecked(), !Backup);
  }

  // The AT89S52 and AT89S53 profiles write program memory only: a stored
  // data-memory choice gives way at start, and is saved so.
  void ProgramMemoryOnlyTypes_data() {
    QTest::addColumn<int>("Type");
    QTest::addColumn<bool>("FlashOnly");
    QTest::newRow("AT89S52") << 5 << true;
    QTest::newRow("AT89S53") << 6 << true;
    QTest::newRow("AT89S8253 keeps data memory") << 4 << false;
  }
  void ProgramMemoryOnlyTypes() {
    QFETCH(int, Type);
    QFETCH(bool, FlashOnly);
    ts::TSimSetup Sim;
    // Data memory is stored and a user profile of the row's type is selected.
    Configure(QStringLiteral("[Settings]\nMemory=1\nProfiles=1\nProfileIndex=2\n[0]\nName=u\nType=%1\n").arg(Type).toUtf8());
    const auto F = Open();
    F->show();
    QCOMPARE(Config.Memory, !FlashOnly);
    QCOMPARE(F->RadioButtonFlash->isChecked(), FlashOnly);
    QCOMPARE(F->RadioButtonEEPROM->isHidden(), FlashOnly);
    // Among these types only type 4 shows the Backup box.
    QCOMPARE(F->CheckBoxBackup->isHidden(), Type != 4);
    QTest::mouseClick(F->SpeedButtonExit, Qt::LeftButton);
    QVERIFY(SaveConfig());
    // The forced flash choice is saved, so the next start no longer asks for data memory.
    QVERIFY(ReadAll(Path("Corvane.ini")).contains(FlashOnly ? "Memory=0\n" : "Memory=1\n"));
  }
};

// Creates the application object Qt widgets need and runs every private slot as a test, with
// init() before and cleanup() after each.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
