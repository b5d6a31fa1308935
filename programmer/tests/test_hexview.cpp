// The hex view window, driven as a user would, against the simulated box: the
// size edit and spin buttons, the grid and its cell editing, files, and the
// AT89S8252 write and read with the window's guard around them.
#include "Cp1252.h"
#include "FileDialog.h"
#include "Gauge.h"
#include "HexGridModel.h"
#include "HexGridView.h"
#include "IntelHex.h"
#include "MessageBox.h"
#include "SPI.h"
#include "StatusBar.h"
#include "TestSupport.h"
#include "UnitAgree.h"
#include "UnitConfig.h"
#include "UnitFeatures.h"
#include "UnitRead.h"
#include "UpDown.h"
#include "WindowTexts.h"

#include <QScopeGuard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

using namespace corvane;
using Bytes = std::vector<uint8_t>;

namespace {

// Drives TFormRead, the hex view window, through QTest as a user would. Helpers type into the size
// edit and the grid, click spin and speed buttons, and answer file dialogs through a hook, while
// another hook records every message box. init resets the global Config, the first two profiles,
// Connected and Busy, then shows a fresh form with a fresh temporary folder, so no test sees
// another's state. Tests that talk to the chip open a TSimSetup and connect through SPI. They
// compare the simulator's trace before and after a click to tell whether anything was sent.
Bytes ReadFile(const std::filesystem::path& P) {
  std::ifstream F(P, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(F), {});
}

// Binary mode keeps the \r\n line ends of the Intel HEX test content byte for byte.
void WriteFile(const std::filesystem::path& P, const std::string& Content) {
  std::ofstream F(P, std::ios::binary);
  F << Content;
}

Bytes Pattern(size_t Size, uint8_t Seed = 0x31) {
  Bytes B(Size);
  for (size_t I = 0; I < Size; ++I) B[I] = uint8_t(Seed + I * 13 + (I >> 8));
  return B;
}

}  // namespace

class TestHexView : public QObject {
  Q_OBJECT
  std::vector<classlib::TMessageRecord> Messages;
  std::function<bool(classlib::TFileDialog&)> User;  // answers the file dialogs
  // Counts every file dialog the form opened, whether answered or cancelled.
  int DialogCalls = 0;
  // Created and shown by init, destroyed by cleanup.
  std::unique_ptr<TFormRead> Form;
  // A new temporary folder for each test, holding the files loaded and saved.
  std::unique_ptr<testsupport::TTempFolder> Files;

  // Helpers that act as the user.
  void TypeSize(const QString& Text, Qt::Key Final = Qt::Key_Return);
  void Spin(classlib::TSpinButton* Button, bool Up);
  void Load(const std::filesystem::path& File, int FilterIndex = 1);
  void LoadBytes(const Bytes& Data);
  void TypeInGrid(const QString& Text);
  bool Save(const std::filesystem::path& File, int FilterIndex);
  THexGrid* Grid() const { return Form->StringGrid1; }
  QString Panel(int I) const { return Form->StatusBar1->PanelText(I); }
  // The opener's part: the current profile's waits and line flags, then a refresh.
  void PrepareAsOpener(bool Eeprom = false);
  // A mouse click on a grid cell, and keys typed as the keyboard sends them:
  // each to the widget that has the focus at that moment.
  void ClickCell(int ACol, int ARow);
  void TypeKeys(const QString& Text);

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void created();
  void texts();
  void sizes_data();
  void sizes();
  void sizeEntry_data();
  void sizeEntry();
  void spinSteps_data();
  void spinSteps();
  void pastedSize_data();
  void pastedSize();
  void layout_data();
  void layout();
  void load_data();
  void load();
  void hexTyping_data();
  void hexTyping();
  void charTyping_data();
  void charTyping();
  void keyFilter_data();
  void keyFilter();
  void enterInHexCellOpensNothing();
  void deleteKeyTypesNothing();
  void editPastSizeStaysUntilRefresh();
  void refreshWithOpenEditor();
  void save_data();
  void save();
  void saveError();
  void connectedOnlyAtRefresh();
  void otherDeviceSendsNothing();
  void writeSizeLimit_data();
  void writeSizeLimit();
  void writeThenRead();
  void guardDuringRead();
  void refusedWhileAnotherWindowRuns();
  void closeStoresBounds();
  void typingAfterRefresh_data();
  void typingAfterRefresh();
  void loadKeepsBytesBeyondItsSize();
  void typingIntoFullSizeEdit();
  void gaugeLooksLikeTheStatusBar();
  void paintedTextStaysInItsCell();
};

// The message hook answers OK when the box offers it and Cancel otherwise. The dialog hook counts
// each call and cancels unless a test has set User.
void TestHexView::initTestCase() {
  SPI::Initialize();
  classlib::SetMessageHook([this](const classlib::TMessageRecord& R) {
    Messages.push_back(R);
    return (R.Buttons & classlib::mbOK) ? classlib::mrOk : classlib::mrCancel;
  });
  classlib::SetFileDialogHook([this](classlib::TFileDialog& D) {
    ++DialogCalls;
    return User ? User(D) : false;
  });
}

// Window bounds for the form's constructor; the created test expects the 800 × 600 size. The
// profile index, Connected and Busy are globals the form reads, reset here so each test starts on
// profile 0 with no programming run.
void TestHexView::init() {
  Config.ExtDlgX = 10;
  Config.ExtDlgY = 10;
  Config.ExtDlgW = 800;
  Config.ExtDlgH = 600;
  ProfileList[0] = DefaultProfile(0);
  ProfileList[1] = DefaultProfile(1);
  Config.ProfileCount = 2;
  Config.ProfileIndex = 0;
  Connected = false;
  Busy = false;
  Messages.clear();
  DialogCalls = 0;
  User = nullptr;
  Files = std::make_unique<testsupport::TTempFolder>("hexview");
  Form = std::make_unique<TFormRead>();
  Form->show();
  // Waits until the form is shown, so focus, geometry and grabs work.
  QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
}

void TestHexView::cleanup() {
  // The globals are cleared again because tests set them.
  Form.reset();
  Files.reset();
  Connected = false;
  Busy = false;
}

void TestHexView::TypeSize(const QString& Text, Qt::Key Final) {
  // Focus plus select-all makes the typed text replace the edit's whole content.
  Form->EditSize->setFocus();
  Form->EditSize->selectAll();
  QTest::keyClicks(Form->EditSize, Text);
  // Qt::Key_unknown sends no final key, so the typed size is not taken until the focus leaves the
  // edit or a spin button is clicked.
  if (Final != Qt::Key_unknown) QTest::keyClick(Form->EditSize, Final);
}

void TestHexView::Spin(classlib::TSpinButton* Button, bool Up) {
  QTest::mouseClick(Up ? Button->UpButton() : Button->DownButton(), Qt::LeftButton);
}

void TestHexView::Load(const std::filesystem::path& File, int FilterIndex) {
  // The dialog returns this file and filter as if the user had chosen them. FilterIndex 1 is
  // binary, 2 Intel HEX and 3 any file, in the order of the dialog's filter.
  User = [File, FilterIndex](classlib::TFileDialog& D) {
    D.FileName = QString::fromStdString(File.string());
    D.FilterIndex = FilterIndex;
    return true;
  };
  QTest::mouseClick(Form->SpeedButtonLoad, Qt::LeftButton);
  // Cleared so that any later dialog is cancelled by the hook.
  User = nullptr;
}

void TestHexView::LoadBytes(const Bytes& Data) {
  // Always the same name, so a second call loads the same path again.
  const auto File = *Files / "data.bin";
  WriteFile(File, std::string(Data.begin(), Data.end()));
  Load(File);
}

void TestHexView::TypeInGrid(const QString& Text) {
  for (QChar C : Text) {
    // The target is picked per character. Keys go to the cell editor once the first key has opened
    // one, and to the grid before that.
    QWidget* Target = Grid()->Editor() ? static_cast<QWidget*>(Grid()->Editor()) : Grid();
    // Characters outside Latin-1 convert to 0 and are sent as 'x' instead.
    QTest::keyClick(Target, C.toLatin1() ? C.toLatin1() : 'x', Qt::NoModifier);
  }
}

bool TestHexView::Save(const std::filesystem::path& File, int FilterIndex) {
  // Asked is captured by reference. User is cleared before returning, so the lambda never outlives
  // it.
  bool Asked = false;
  User = [&](classlib::TFileDialog& D) {
    Asked = true;
    D.FileName = QString::fromStdString(File.string());
    D.FilterIndex = FilterIndex;
    return true;
  };
  QTest::mouseClick(Form->SpeedButtonSave, Qt::LeftButton);
  User = nullptr;
  return Asked;
}

void TestHexView::PrepareAsOpener(bool Eeprom) {
  // Copies into Request what the opening window would take from the current profile: the line
  // flags and both waits. Then it refreshes.
  const TProfile& P = ProfileList[size_t(Config.ProfileIndex)];
  Form->Request.SCK = P.SCK;
  Form->Request.MISO = P.MISO;
  Form->Request.MOSI = P.MOSI;
  Form->Request.WaitFlash = P.WaitFlash;
  Form->Request.WaitEEPROM = P.WaitEEPROM;
  Form->Request.EEPROM = Eeprom;
  Form->RefreshView();
}

void TestHexView::ClickCell(int ACol, int ARow) {
  // Grid cell (ACol, ARow) is model index (ARow − 1, ACol − 1), since row 0 and column 0 are
  // headers. An invalid rect would mean the cell cannot be clicked.
  const QRect Cell = Grid()->visualRect(Grid()->model()->index(ARow - 1, ACol - 1));
  QVERIFY(Cell.isValid());
  QTest::mouseClick(Grid()->viewport(), Qt::LeftButton, Qt::NoModifier, Cell.center());
}

void TestHexView::TypeKeys(const QString& Text) {
  for (QChar C : Text) {
    // The focus is read for each character, because a keystroke can move it, for example into a
    // newly opened cell editor.
    QWidget* Focus = QApplication::focusWidget();
    QVERIFY(Focus);
    // Upper-case letters carry Shift as a keyboard sends them; typingAfterRefresh relies on this
    // to check that Shift selects nothing.
    QTest::keyClick(Focus, C.toLatin1(), C.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
  }
}

void TestHexView::created() {
  QCOMPARE(Form->windowTitle(), QStringLiteral("Read/Write µC"));
  QCOMPARE(Form->size(), QSize(800, 600));
  QCOMPARE(Form->minimumSize(), QSize(600, 200));
  // No refresh yet: the design rows, all buttons enabled, the size edit's design text.
  QCOMPARE(Grid()->RowCount(), 3);
  QCOMPARE(Grid()->ColCount(), 34);
  for (QToolButton* B : {Form->SpeedButtonClear, Form->SpeedButtonLoad, Form->SpeedButtonWrite,
                         Form->SpeedButtonRead, Form->SpeedButtonSave, Form->SpeedButtonExit})
    QVERIFY(B->isEnabled());
  QCOMPARE(Form->EditSize->text(), QStringLiteral("0"));
  QCOMPARE(Grid()->Cells(1, 0), QStringLiteral("0"));
  QCOMPARE(Grid()->Cells(33, 0), QStringLiteral("F"));
  QCOMPARE(Grid()->Cells(0, 1), QString());
  // Request.Data points into the form's own buffer from construction on.
  QCOMPARE(Form->Request.Data, Form->Buffer.data());
  QCOMPARE(Form->Request.Size, 0);
  QCOMPARE(Form->Request.WaitFlash, 0);
  // Unwritten bytes hold 0xFF.
  QVERIFY(std::all_of(Form->Buffer.begin(), Form->Buffer.end(), [](uint8_t B) { return B == 0xFF; }));
  QCOMPARE(Form->StatusBar1->PanelCount(), 5);
  QCOMPARE(Form->StatusBar1->Panel(0)->width(), 300);
  // The last panel reaches the bar's right edge; its designed width is its least.
  QVERIFY(Form->StatusBar1->Panel(4)->width() >= 100);
  QCOMPARE(Form->LabelTime->text(), QStringLiteral("--"));
  QCOMPARE(Form->Gauge->parentWidget(), static_cast<QWidget*>(Form->StatusBar1));
  // The gauge and the time label sit over panels 2 and 3.
  QVERIFY(Form->StatusBar1->Panel(2)->geometry().contains(Form->Gauge->geometry()));
  QVERIFY(Form->StatusBar1->Panel(3)->geometry().contains(Form->LabelTime->geometry()));
  // Tag is the spin button's step index. SpinButtonSize4, with tag 3, sits left of
  // SpinButtonSize1, so the steps grow leftwards.
  QCOMPARE(Form->SpinButtonSize4->Tag, 3);
  QVERIFY(Form->SpinButtonSize4->x() < Form->SpinButtonSize1->x());
}

// The window's fixed texts as designed, and the titles and filters of its file
// dialogs.
void TestHexView::texts() {
  using testsupport::TShown;
  // TextMismatches describes every expected text that differs and returns an empty string when all
  // match.
  const QString Wrong = testsupport::TextMismatches(Form.get(), {
      {"FormRead", TShown::Caption, "Read/Write µC"},
      {"Label1", TShown::Caption, "Data size:"},
      {"EditSize", TShown::Caption, "0"},
      {"SpeedButtonClear", TShown::Caption, "&Clear"},
      {"SpeedButtonLoad", TShown::Caption, "&Load File"},
      {"SpeedButtonWrite", TShown::Caption, "&Write µC"},
      {"SpeedButtonRead", TShown::Caption, "&Read µC"},
      {"SpeedButtonSave", TShown::Caption, "&Save File"},
      {"SpeedButtonExit", TShown::Caption, "&Exit"},
      {"LabelTime", TShown::Caption, "--"},
  });
  QVERIFY2(Wrong.isEmpty(), qPrintable(Wrong));
  QCOMPARE(Panel(3), QStringLiteral("0"));
  // Both dialogs share one filter; its three pairs are FilterIndex 1, 2 and 3 in the tests.
  const QString Filter = QStringLiteral("binary files|*.bin|intel hex|*.hex;*.obj|any binary file|*.*");
  QCOMPARE(Form->OpenDialog1.Title, QStringLiteral("Choose file with data for programming"));
  QCOMPARE(Form->OpenDialog1.Filter, Filter);
  QCOMPARE(Form->SaveDialog1.Title, QStringLiteral("Save data into file"));
  QCOMPARE(Form->SaveDialog1.Filter, Filter);
}

// typed is hex; the edit shows it in upper case with at least four digits. For example, "ff" is
// 255 bytes: (255 + 15) / 16 = 16 data rows plus the header row gives 17, and the last row starts
// at 0xF0, labelled "00Fx".
void TestHexView::sizes_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<int>("rows");
  QTest::addColumn<QString>("firstLabel");
  QTest::addColumn<QString>("lastLabel");
  QTest::addColumn<QString>("edit");
  QTest::addColumn<int>("shownInFirstRow");
  QTest::newRow("0") << "0" << 2 << QString() << QString() << "0000" << 0;
  QTest::newRow("1") << "1" << 2 << "000x" << "000x" << "0001" << 1;
  QTest::newRow("FF") << "ff" << 17 << "000x" << "00Fx" << "00FF" << 16;
  QTest::newRow("10000") << "10000" << 4097 << "000x" << "FFFx" << "10000" << 16;
}

void TestHexView::sizes() {
  QFETCH(QString, typed);
  QFETCH(int, rows);
  QFETCH(QString, firstLabel);
  QFETCH(QString, lastLabel);
  QFETCH(QString, edit);
  QFETCH(int, shownInFirstRow);
  // With Connected set, Write and Read depend on the size alone.
  Connected = true;
  // A full buffer of pattern bytes, so any typed size shows loaded data.
  LoadBytes(Pattern(0x10000));
  TypeSize(typed);
  QCOMPARE(Grid()->RowCount(), rows);
  QCOMPARE(Grid()->Cells(0, 1), firstLabel);
  QCOMPARE(Grid()->Cells(0, rows - 1), lastLabel);
  QCOMPARE(Form->EditSize->text(), edit);
  for (int C = 0; C < 16; ++C) {
    const bool Shown = C < shownInFirstRow;
    QCOMPARE(Grid()->Cells(1 + C, 1), Shown ? ByteHexText(Form->Buffer[size_t(C)]) : QString());
    QCOMPARE(Grid()->Cells(18 + C, 1).isEmpty(), !Shown);
  }
  // True when the grid shows at least one byte.
  const bool Some = rows > 2 || shownInFirstRow > 0;
  QCOMPARE(Form->SpeedButtonClear->isEnabled(), Some);
  QCOMPARE(Form->SpeedButtonWrite->isEnabled(), Some);
  QCOMPARE(Form->SpeedButtonRead->isEnabled(), Some);
  QCOMPARE(Form->SpeedButtonSave->isEnabled(), Some);  // Enter set Modified
  QVERIFY(Form->SpeedButtonLoad->isEnabled());
  QVERIFY(Form->SpeedButtonExit->isEnabled());
}

// FFFFF is clamped to 0x10000. Enter and a spin click take the size, set Modified and refresh.
// Leaving the edit takes the size and reformats it, but neither sets Modified nor refreshes, so
// the 3 design rows stay. Spin down from the clamped 0x10000 gives 0xFFFF, while spin up is
// refused at the top.
void TestHexView::sizeEntry_data() {
  QTest::addColumn<QString>("action");
  QTest::addColumn<int>("size");
  QTest::addColumn<bool>("modified");
  QTest::addColumn<bool>("refreshed");
  QTest::newRow("Enter") << "enter" << 0x10000 << true << true;
  QTest::newRow("focus out") << "exit" << 0x10000 << false << false;
  QTest::newRow("spin 1 up") << "up" << 0x10000 << true << true;
  QTest::newRow("spin 1 down") << "down" << 0xFFFF << true << true;
}

void TestHexView::sizeEntry() {
  QFETCH(QString, action);
  QFETCH(int, size);
  QFETCH(bool, modified);
  QFETCH(bool, refreshed);
  // No final key is sent, so each action decides how the size is taken.
  TypeSize(QStringLiteral("FFFFF"), Qt::Key_unknown);
  QCOMPARE(Form->EditSize->text(), QStringLiteral("FFFFF"));
  if (action == "enter") QTest::keyClick(Form->EditSize, Qt::Key_Return);
  if (action == "exit") Grid()->setFocus(Qt::TabFocusReason);
  if (action == "up") Spin(Form->SpinButtonSize1, true);
  if (action == "down") Spin(Form->SpinButtonSize1, false);
  QCOMPARE(Form->Request.Size, size);
  // At least four upper-case hex digits, which is five for 0x10000.
  QCOMPARE(Form->EditSize->text(), QStringLiteral("%1").arg(size, 4, 16, QLatin1Char('0')).toUpper());
  QCOMPARE(Form->Modified, modified);
  // (size + 15) / 16 data rows plus the header row; 0x10000 gives 4097.
  QCOMPARE(Grid()->RowCount(), refreshed ? (size + 15) / 16 + 1 : 3);
}

// Tags 0 to 3 step by 1, 0x10, 0x100 and 0x1000. A step that would go below 0 or above 0x10000 is
// not taken at all rather than clamped. So 0xFFFF + 0x1000 stays 0xFFFF, while 0xF000 + 0x1000
// lands exactly on 0x10000.
void TestHexView::spinSteps_data() {
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("tag");
  QTest::addColumn<bool>("up");
  QTest::addColumn<int>("size");
  QTest::newRow("FFFF + 1000 stays") << 0xFFFF << 3 << true << 0xFFFF;
  QTest::newRow("5 - 10 stays") << 5 << 1 << false << 5;
  QTest::newRow("0 - 1 stays") << 0 << 0 << false << 0;
  QTest::newRow("10000 + 1 stays") << 0x10000 << 0 << true << 0x10000;
  QTest::newRow("F000 + 1000 reaches the top") << 0xF000 << 3 << true << 0x10000;
  QTest::newRow("10 - 10 reaches 0") << 0x10 << 1 << false << 0;
  QTest::newRow("5 + 100") << 5 << 2 << true << 0x105;
  QTest::newRow("1234 - 1000") << 0x1234 << 3 << false << 0x234;
}

void TestHexView::spinSteps() {
  QFETCH(int, start);
  QFETCH(int, tag);
  QFETCH(bool, up);
  QFETCH(int, size);
  TypeSize(QString::number(start, 16));
  // Cleared so the check below shows that the spin click itself sets it.
  Form->Modified = false;
  classlib::TSpinButton* Buttons[] = {Form->SpinButtonSize1, Form->SpinButtonSize2, Form->SpinButtonSize3,
                                      Form->SpinButtonSize4};
  QCOMPARE(Buttons[tag]->Tag, tag);
  Spin(Buttons[tag], up);
  QCOMPARE(Form->Request.Size, size);
  QVERIFY(Form->Modified);  // set even when the step is not taken
  // Size 0 still keeps one empty data row.
  QCOMPARE(Grid()->RowCount(), size == 0 ? 2 : (size + 15) / 16 + 1);
}

// The edit keeps only the hex digits of inserted text, at most five, so "x1y2z" becomes "12".
// Enter then clamps 0x12345 to 0x10000, and an empty edit gives size 0.
void TestHexView::pastedSize_data() {
  QTest::addColumn<QString>("pasted");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<int>("size");
  QTest::newRow("letters between digits") << "x1y2z" << "12" << 0x12;
  QTest::newRow("minus sign") << "-1" << "1" << 1;
  QTest::newRow("too many digits") << "123456789" << "12345" << 0x10000;
  QTest::newRow("digits after junk") << "!!!!!!ab" << "ab" << 0xAB;
  QTest::newRow("nothing usable") << "ghij" << "" << 0;
}

void TestHexView::pastedSize() {
  QFETCH(QString, pasted);
  QFETCH(QString, shown);
  QFETCH(int, size);
  Form->EditSize->setFocus();
  Form->EditSize->clear();
  Form->EditSize->insert(pasted);  // what a paste or a drop does
  QCOMPARE(Form->EditSize->text(), shown);
  QTest::keyClick(Form->EditSize, Qt::Key_Return);
  QCOMPARE(Form->Request.Size, size);
}

void TestHexView::layout_data() {
  QTest::addColumn<int>("width");
  QTest::addColumn<QString>("typed");
  // The height is fixed at 640; only the 0x1000 bytes need the scroll bar.
  QTest::newRow("designed, few rows") << 870 << "20";
  QTest::newRow("designed, scroll bar") << 870 << "1000";
  QTest::newRow("minimum width") << 600 << "1000";
  QTest::newRow("wide") << 1250 << "12C";
}

void TestHexView::layout() {
  QFETCH(int, width);
  QFETCH(QString, typed);
  Form->resize(width, 640);
  TypeSize(typed);
  const int Client = Grid()->ClientWidth();
  // A is a character column's width. The label column takes 4A, each hex column 2A and each
  // character column A, which adds up to 52A; the separator takes what is left. For example, a
  // client width of 864 gives A = (864 − 54) / 54 = 15, and the separator gets 864 − 780 − 34 =
  // 50.
  const int A = (Client - 54) / 54;
  QCOMPARE(Grid()->ColWidths(0), 4 * A);
  QCOMPARE(Grid()->ColWidths(1), 2 * A);
  QCOMPARE(Grid()->ColWidths(16), 2 * A);
  QCOMPARE(Grid()->ColWidths(17), Client - 52 * A - 34);
  QCOMPARE(Grid()->ColWidths(18), A);
  int Sum = 0;
  for (int C = 0; C < 34; ++C) Sum += Grid()->ColWidths(C);
  // The 34 columns sum to Client − 34, one pixel per column going to its grid line.
  QCOMPARE(Sum, Client - 34);
  QCOMPARE(Grid()->verticalScrollBar()->isVisible(), typed == "1000");
  // The columns with their lines fill the grid exactly.
  QCOMPARE(Grid()->verticalHeader()->width() + Grid()->horizontalHeader()->length(), Client);
  // Panel1's first 120 pixels hold the size label and edit; the six buttons share the rest
  // equally.
  const int W = (Form->Panel1->width() - 120) / 6;
  QCOMPARE(Form->SpeedButtonClear->geometry(), QRect(120, 0, W, 49));
  QCOMPARE(Form->SpeedButtonSave->x(), 120 + 4 * W);
  // Exit ends at the panel's right edge, whatever the rounding of W.
  QCOMPARE(Form->SpeedButtonExit->x() + Form->SpeedButtonExit->width(), Form->Panel1->width());
}

void TestHexView::load_data() {
  QTest::addColumn<QString>("content");  // "@N" for N pattern bytes
  QTest::addColumn<int>("filter");
  QTest::addColumn<QString>("message");
  QTest::addColumn<int>("type");
  QTest::addColumn<unsigned>("buttons");
  QTest::addColumn<int>("size");  // -1: unchanged
  using classlib::TMsgDlgType;
  // Filter 1 is binary, 2 Intel HEX and 3 any file. A binary file larger than the buffer loads cut
  // to 0x10000, after a warning with OK only.
  QTest::newRow("70,000 bytes") << "@70000" << 1 << "Data exceeds maximum size and will be cut!"
                                << int(TMsgDlgType::mtWarning) << unsigned(classlib::mbOK) << 0x10000;
  QTest::newRow("300 bytes, any file") << "@300" << 3 << QString() << 0 << 0u << 300;
  // A data record of three bytes 41 42 43 at address 0, followed by an end record.
  QTest::newRow("intel hex") << ":0300000041424337\r\n:00000001FF\r\n" << 2 << QString() << 0 << 0u << 3;
  QTest::newRow("empty binary") << "" << 1 << "File doesn't contain any data and will be ignored!"
                                << int(TMsgDlgType::mtInformation) << unsigned(classlib::mbCancel) << -1;
  QTest::newRow("hex without data records") << ":00000001FF\r\n" << 2
                                            << "File doesn't contain any data and will be ignored!"
                                            << int(TMsgDlgType::mtInformation) << unsigned(classlib::mbCancel) << -1;
  QTest::newRow("hex without lines") << "" << 2 << "Error reading file!" << int(TMsgDlgType::mtError)
                                     << unsigned(classlib::mbCancel) << -1;
  // The same record with a wrong checksum byte, so reading fails.
  QTest::newRow("hex checksum error") << ":0300000041424300\r\n:00000001FF\r\n" << 2 << "Error reading file!"
                                      << int(TMsgDlgType::mtError) << unsigned(classlib::mbCancel) << -1;
  // No file is written for this row.
  QTest::newRow("missing file") << "<missing>" << 1 << "Error reading file!" << int(TMsgDlgType::mtError)
                                << unsigned(classlib::mbCancel) << -1;
}

void TestHexView::load() {
  QFETCH(QString, content);
  QFETCH(int, filter);
  QFETCH(QString, message);
  QFETCH(int, type);
  QFETCH(unsigned, buttons);
  QFETCH(int, size);
  // Something loaded before, which a failed load must leave alone.
  const Bytes Before = Pattern(0x20, 0x77);
  LoadBytes(Before);
  // Kept to check that a failed load leaves the last file name.
  const QString BeforeName = Form->SaveDialog1.FileName;
  TypeSize(QStringLiteral("20"));  // modified
  // Set so that a successful load is seen to reset it to 0 and a failed one to keep it.
  Form->Request.StartAddress = 0x55;

  Bytes Expected;
  const auto File = *Files / "input";
  if (content.startsWith('@')) {
    Expected = Pattern(size_t(content.mid(1).toInt()));
    WriteFile(File, std::string(Expected.begin(), Expected.end()));
  } else if (content != "<missing>") {
    WriteFile(File, content.toStdString());
    // Only the good hex row reaches here with size > 0; its bytes are the record's three.
    if (size > 0) Expected = {0x41, 0x42, 0x43};
  }
  // Drops the messages from the setup load.
  Messages.clear();
  Load(File, filter);

  QCOMPARE(Messages.size(), size_t(message.isEmpty() ? 0 : 1));
  if (!message.isEmpty()) {
    QCOMPARE(Messages[0].Text, message);
    QCOMPARE(int(Messages[0].Type), type);
    QCOMPARE(Messages[0].Buttons, buttons);
  }
  // size < 0 marks a failed load: the size, buffer, file name, Modified and start address all stay
  // as they were.
  if (size < 0) {
    QCOMPARE(Form->Request.Size, 0x20);
    QVERIFY(std::equal(Before.begin(), Before.end(), Form->Buffer.begin()));
    QCOMPARE(Form->SaveDialog1.FileName, BeforeName);
    QVERIFY(Form->Modified);
    QCOMPARE(Form->Request.StartAddress, 0x55);
    return;
  }
  QCOMPARE(Form->Request.Size, size);
  QCOMPARE(Form->Request.StartAddress, 0);
  // Only the first size bytes are compared, so the cut load checks 0x10000 bytes of its 70,000.
  QVERIFY(std::equal(Expected.begin(), Expected.begin() + size, Form->Buffer.begin()));
  QCOMPARE(Form->SaveDialog1.FileName, QString::fromStdString(File.string()));
  QCOMPARE(Form->SaveDialog1.FilterIndex, filter);
  // Panel 0 shows the loaded file's path.
  QCOMPARE(Panel(0), QString::fromStdString(File.string()));
  QVERIFY(!Form->Modified);
  QVERIFY(!Form->SpeedButtonSave->isEnabled());  // nothing changed since the load
  QCOMPARE(Grid()->Cells(1, 1), ByteHexText(Expected[0]));
}

// 0x30 bytes fill rows 1 to 3, so row 3 is the last. After a commit the cursor goes to the next
// hex column. It wraps from column 16 to column 1 of the next row, and stays put on column 16 of
// the last row.
void TestHexView::hexTyping_data() {
  QTest::addColumn<int>("col");
  QTest::addColumn<int>("row");
  QTest::addColumn<int>("nextCol");
  QTest::addColumn<int>("nextRow");
  QTest::newRow("column 1") << 1 << 1 << 2 << 1;
  QTest::newRow("column 16 goes to the next row") << 16 << 1 << 1 << 2;
  QTest::newRow("column 16 in the last row stays") << 16 << 3 << 16 << 3;
  QTest::newRow("column 15 in the last row") << 15 << 3 << 16 << 3;
}

void TestHexView::hexTyping() {
  QFETCH(int, col);
  QFETCH(int, row);
  QFETCH(int, nextCol);
  QFETCH(int, nextRow);
  LoadBytes(Pattern(0x30));
  Grid()->setFocus();
  Grid()->SetCursor(col, row);
  // Byte position of hex cell (col, row); for example, (16, 1) is byte 15 and (15, 3) is byte 46.
  const size_t P = size_t(16 * (row - 1) + col - 1);
  TypeInGrid(QStringLiteral("1"));
  QVERIFY(Grid()->EditorMode());
  QCOMPARE(Form->Buffer[P], Pattern(0x30)[P]);  // one digit commits nothing
  QVERIFY(!Form->Modified);
  TypeInGrid(QStringLiteral("2"));
  QCOMPARE(Form->Buffer[P], uint8_t(0x12));
  QCOMPARE(Grid()->Cells(col, row), QStringLiteral("12"));
  // The character cell of hex column col is column col + 17.
  QCOMPARE(Grid()->Cells(col + 17, row), classlib::ByteCharText(0x12));
  QVERIFY(!Grid()->EditorMode());
  QCOMPARE(Grid()->Col(), nextCol);
  QCOMPARE(Grid()->Row(), nextRow);
  QVERIFY(Form->Modified);
  QVERIFY(Form->SpeedButtonSave->isEnabled());
  // The form's re-entry flag is down again after the commit.
  QVERIFY(!Form->InSetEditText);
  // A run of digit pairs fills consecutive bytes.
  if (nextCol != col || nextRow != row) {
    TypeInGrid(QStringLiteral("ab"));
    QCOMPARE(Form->Buffer[size_t(16 * (nextRow - 1) + nextCol - 1)], uint8_t(0xAB));
  }
}

// A typed character maps to its Cp1252 byte: the euro sign U+20AC to 0x80 and é to 0xE9. Omega has
// no Cp1252 byte, and the non-printable glyph is not taken either; neither writes anything.
void TestHexView::charTyping_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<int>("byte");  // -1: ignored
  QTest::newRow("A") << "A" << 0x41;
  QTest::newRow("euro sign") << QString(QChar(0x20AC)) << 0x80;
  QTest::newRow("e acute") << QString(QChar(0xE9)) << 0xE9;
  QTest::newRow("omega: no byte") << QString(QChar(0x3A9)) << -1;
  QTest::newRow("the non-printable glyph") << QString(QChar(classlib::NonPrintableGlyph)) << -1;
}

void TestHexView::charTyping() {
  QFETCH(QString, typed);
  QFETCH(int, byte);
  LoadBytes(Pattern(0x20));
  Grid()->setFocus();
  // Column 20 is the character cell of byte 2 (20 − 18).
  Grid()->SetCursor(20, 1);
  // Sent to the grid and, if that opened a cell editor, to the editor as well, so either path of
  // the character is covered.
  QTest::sendKeyEvent(QTest::Click, Grid(), Qt::Key_unknown, typed, Qt::NoModifier);
  if (Grid()->Editor()) QTest::sendKeyEvent(QTest::Click, Grid()->Editor(), Qt::Key_unknown, typed, Qt::NoModifier);
  if (byte < 0) {
    QCOMPARE(Form->Buffer[2], Pattern(0x20)[2]);
    QVERIFY(!Form->Modified);
    QCOMPARE(Grid()->Col(), 20);
    // The hex cell keeps the byte's old text and the cursor does not move.
    QCOMPARE(Grid()->Cells(3, 1), ByteHexText(Pattern(0x20)[2]));
    return;
  }
  QCOMPARE(Form->Buffer[2], uint8_t(byte));
  QCOMPARE(Grid()->Cells(3, 1), ByteHexText(uint8_t(byte)));
  QCOMPARE(Grid()->Cells(20, 1), typed);
  // The cursor moves on to the next character cell.
  QCOMPARE(Grid()->Col(), 21);
  QVERIFY(Form->Modified);
}

// Key codes as the form's key-press handler gets them: 8 is Backspace, 13 Enter and 1 a control
// character. Hex columns pass hex digits in either case and Backspace. Separator column 17 passes
// Enter and Backspace but not a digit. Character columns pass letters, control characters and
// Enter, but not omega.
void TestHexView::keyFilter_data() {
  QTest::addColumn<int>("col");
  QTest::addColumn<int>("key");
  QTest::addColumn<bool>("passes");
  QTest::newRow("hex: digit") << 1 << int('7') << true;
  QTest::newRow("hex: lower-case f") << 16 << int('f') << true;
  QTest::newRow("hex: G") << 2 << int('G') << false;
  QTest::newRow("hex: Enter") << 3 << 13 << false;
  QTest::newRow("hex: Backspace") << 3 << 8 << true;
  QTest::newRow("hex: space") << 3 << int(' ') << false;
  QTest::newRow("separator: Enter") << 17 << 13 << true;
  QTest::newRow("separator: Backspace") << 17 << 8 << true;
  QTest::newRow("separator: digit") << 17 << int('1') << false;
  QTest::newRow("chars: letter") << 18 << int('z') << true;
  QTest::newRow("chars: control character") << 33 << 1 << true;
  QTest::newRow("chars: Enter") << 25 << 13 << true;
  QTest::newRow("chars: omega") << 25 << 0x3A9 << false;
}

void TestHexView::keyFilter() {
  QFETCH(int, col);
  QFETCH(int, key);
  QFETCH(bool, passes);
  LoadBytes(Pattern(0x40));
  Grid()->SetCursor(col, 2);
  QChar Key(key);
  // Calls the handler directly; it rejects a key by setting it to the null character.
  Form->StringGrid1KeyPress(Key);
  QCOMPARE(!Key.isNull(), passes);
  if (passes) QCOMPARE(Key, QChar(key));  // passed unchanged
}

void TestHexView::enterInHexCellOpensNothing() {
  LoadBytes(Pattern(0x40));
  Grid()->setFocus();
  // Cell (4, 2) is byte 16 + 3 = 0x13.
  Grid()->SetCursor(4, 2);
  QTest::keyClick(Grid(), Qt::Key_Return);
  QVERIFY(!Grid()->EditorMode());
  // In an open hex editor, Enter neither commits nor closes.
  TypeInGrid(QStringLiteral("9"));
  QVERIFY(Grid()->EditorMode());
  QTest::keyClick(Grid()->Editor(), Qt::Key_Return);
  QVERIFY(Grid()->EditorMode());
  QCOMPARE(Grid()->EditorText(), QStringLiteral("9"));
  // Leaving the cell with one digit commits nothing.
  Grid()->SetCursor(5, 2);
  QVERIFY(!Grid()->EditorMode());
  QCOMPARE(Form->Buffer[0x13], Pattern(0x40)[0x13]);
  QCOMPARE(Grid()->Cells(4, 2), ByteHexText(Pattern(0x40)[0x13]));
  QVERIFY(!Form->Modified);
}

void TestHexView::deleteKeyTypesNothing() {
  // The X11 platform gives the Delete key the text DEL (0x7F); it deletes
  // instead of typing, in the size edit and in a cell editor alike.
  auto Delete = [](QWidget* W) {
    // A raw key press whose text is DEL, as the X11 platform sends it.
    QKeyEvent Press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7F)));
    QApplication::sendEvent(W, &Press);
  };
  Form->EditSize->setFocus();
  Form->EditSize->setText(QStringLiteral("12C"));
  Form->EditSize->setCursorPosition(0);
  Delete(Form->EditSize);
  // With the cursor at 0, Delete removed the "1" after it.
  QCOMPARE(Form->EditSize->text(), QStringLiteral("2C"));
  LoadBytes(Pattern(0x20));
  Grid()->setFocus();
  Grid()->SetCursor(3, 1);
  TypeInGrid(QStringLiteral("1"));
  QVERIFY(Grid()->EditorMode());
  // The cursor is put before the single digit, so Delete leaves the editor empty.
  Grid()->Editor()->setCursorPosition(0);
  Delete(Grid()->Editor());
  QCOMPARE(Grid()->EditorText(), QString());
  // A full pair typed afterwards still commits.
  TypeInGrid(QStringLiteral("4d"));
  QCOMPARE(Form->Buffer[2], uint8_t(0x4D));
}

void TestHexView::editPastSizeStaysUntilRefresh() {
  LoadBytes(Pattern(3));
  QCOMPARE(Grid()->Cells(10, 1), QString());
  Grid()->setFocus();
  // Column 10 is byte 9, past the 3 loaded bytes.
  Grid()->SetCursor(10, 1);
  TypeInGrid(QStringLiteral("5a"));
  QCOMPARE(Form->Buffer[9], uint8_t(0x5A));
  QCOMPARE(Grid()->Cells(10, 1), QStringLiteral("5A"));
  // Character cell 27 is 10 + 17.
  QCOMPARE(Grid()->Cells(27, 1), QStringLiteral("Z"));
  // Typing past the size writes the buffer and shows the cells, but does not grow the size.
  QCOMPARE(Form->Request.Size, 3);
  // A size change on leaving the edit does not redraw either.
  TypeSize(QStringLiteral("1"), Qt::Key_unknown);
  Grid()->setFocus(Qt::TabFocusReason);
  QCOMPARE(Form->Request.Size, 1);
  // The old text stays until a refresh.
  QCOMPARE(Grid()->Cells(2, 1), ByteHexText(Pattern(3)[1]));
  Form->RefreshView();
  QCOMPARE(Grid()->Cells(10, 1), QString());
  QCOMPARE(Grid()->Cells(2, 1), QString());
  // Emptying a character cell past the size erases its byte.
  Form->CommitCell(27, 1);
  // 0xFF is the value of an unwritten byte.
  QCOMPARE(Form->Buffer[9], uint8_t(0xFF));
}

void TestHexView::refreshWithOpenEditor() {
  // A speed button takes no focus, so a refresh can come while a cell editor is
  // open; the refresh takes the editor away.
  Connected = true;
  Config.ProfileIndex = 1;  // nothing is sent
  LoadBytes(Pattern(0x20));
  Grid()->setFocus();
  Grid()->SetCursor(3, 1);
  TypeInGrid(QStringLiteral("1"));
  QVERIFY(Grid()->EditorMode());
  // Clear refreshes while the editor still holds its one digit.
  QTest::mouseClick(Form->SpeedButtonClear, Qt::LeftButton);
  // The editor is deleted later, so pending deletions are run before the check.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(!Grid()->EditorMode());
  QCOMPARE(Grid()->EditorText(), QString());
  QTest::mouseClick(Form->SpeedButtonWrite, Qt::LeftButton);
  // Panel 4 shows the outcome; under profile 1 nothing is sent.
  QCOMPARE(Panel(4), QStringLiteral("file is empty"));
  // Editing goes on in a new editor.
  Grid()->setFocus();
  Grid()->SetCursor(3, 1);
  TypeInGrid(QStringLiteral("12"));
  QCOMPARE(Form->Buffer[2], uint8_t(0x12));
  // The new editor commits and moves on just as the first one would.
  QCOMPARE(Grid()->Col(), 4);
}

// When the name has no extension, the filter adds one: .hex for filter 2 and .bin for binary and
// any file. An existing extension is kept even if it does not match the filter. The dot in the
// folder "v1.2" does not count as an extension.
void TestHexView::save_data() {
  QTest::addColumn<int>("filter");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("written");
  QTest::addColumn<bool>("hex");
  QTest::newRow("intel hex, no extension") << 2 << "out" << "out.hex" << true;
  QTest::newRow("intel hex, text extension") << 2 << "out.txt" << "out.txt" << true;
  QTest::newRow("binary, no extension") << 1 << "out" << "out.bin" << false;
  QTest::newRow("any file, no extension") << 3 << "out" << "out.bin" << false;
  QTest::newRow("binary, hex extension") << 1 << "out.hex" << "out.hex" << false;
  QTest::newRow("dotted folder, no extension") << 2 << "v1.2/out" << "v1.2/out.hex" << true;
}

void TestHexView::save() {
  QFETCH(int, filter);
  QFETCH(QString, name);
  QFETCH(QString, written);
  QFETCH(bool, hex);
  // The folder used by the last row.
  std::filesystem::create_directories(*Files / "v1.2");
  const Bytes Data = Pattern(300);
  LoadBytes(Data);
  const QString Loaded = Panel(0);
  // 300 is 0x12C.
  TypeSize(QStringLiteral("12C"));  // modified, same size
  QVERIFY(Form->SpeedButtonSave->isEnabled());
  QVERIFY(Save(*Files / name.toStdString(), filter));
  QVERIFY(Messages.empty());
  const auto File = *Files / written.toStdString();
  QCOMPARE(Form->SaveDialog1.FileName, QString::fromStdString(File.string()));
  Bytes Back;
  if (hex) {
    // Hex output is read back through the hex loader.
    QCOMPARE(IntelHex::LoadHexFile(File.string(), Back), IntelHex::lrLoaded);
  } else {
    Back = ReadFile(File);
  }
  QCOMPARE(Back, Data);
  QVERIFY(!Form->Modified);
  QVERIFY(!Form->SpeedButtonSave->isEnabled());
  QCOMPARE(Panel(0), Loaded);  // shown at the next refresh only
  Form->RefreshView();
  QCOMPARE(Panel(0), QString::fromStdString(File.string()));
}

void TestHexView::saveError() {
  LoadBytes(Pattern(40));
  TypeSize(QStringLiteral("28"));
  const auto Blocker = *Files / "plain";
  WriteFile(Blocker, "x");
  QVERIFY(Save(Blocker / "out.bin", 1));  // a path through a regular file
  QCOMPARE(Messages.size(), size_t(1));
  QCOMPARE(Messages[0].Text, QStringLiteral("Error saving data into file!"));
  QCOMPARE(Messages[0].Type, classlib::TMsgDlgType::mtError);
  QCOMPARE(Messages[0].Buttons, unsigned(classlib::mbOK));
  // A failed save leaves Modified set, so Save stays available.
  QVERIFY(Form->Modified);
  QVERIFY(Form->SpeedButtonSave->isEnabled());
  // The blocking file is left untouched.
  QCOMPARE(ReadFile(Blocker), Bytes{'x'});
}

void TestHexView::connectedOnlyAtRefresh() {
  // Loaded while disconnected, so Write and Read stay off.
  LoadBytes(Pattern(16));
  QVERIFY(!Form->SpeedButtonWrite->isEnabled());
  QVERIFY(!Form->SpeedButtonRead->isEnabled());
  Connected = true;
  // Connected is read only by a refresh.
  QVERIFY(!Form->SpeedButtonWrite->isEnabled());
  Form->RefreshView();
  QVERIFY(Form->SpeedButtonWrite->isEnabled());
  QVERIFY(Form->SpeedButtonRead->isEnabled());
  Connected = false;
  // A dropped connection also shows only at the next refresh, which the spin click causes.
  QVERIFY(Form->SpeedButtonRead->isEnabled());
  Spin(Form->SpinButtonSize1, true);
  QVERIFY(!Form->SpeedButtonWrite->isEnabled());
  QVERIFY(!Form->SpeedButtonRead->isEnabled());
}

void TestHexView::otherDeviceSendsNothing() {
  // The simulator is set to another chip; panel 1 then shows the current profile's device.
  testsupport::TSimSetup Sim({{"QUORVEL_SIM_CHIP", "at89s8253"}});
  // Connect returns 0 on success.
  QCOMPARE(SPI::Connect(0, 1), 0);
  Connected = true;
  Config.ProfileIndex = 1;
  LoadBytes(Pattern(64));
  QCOMPARE(Panel(1), QStringLiteral("89S8253 (default)"));
  const size_t Before = Sim.Trace().size();
  QTest::mouseClick(Form->SpeedButtonWrite, Qt::LeftButton);
  QCOMPARE(Panel(4), QStringLiteral("file is empty"));
  QTest::mouseClick(Form->SpeedButtonRead, Qt::LeftButton);
  QCOMPARE(Panel(4), QStringLiteral("failed"));
  // An unchanged trace length means nothing went over SPI.
  QCOMPARE(Sim.Trace().size(), Before);
  // A failed read leaves Modified unset.
  QVERIFY(!Form->Modified);
  SPI::Disconnect();
}

// Program memory refuses 0x2001 and more. Data memory refuses 0x801 and takes 0x800. A refused
// size sends nothing and reports "out of range".
void TestHexView::writeSizeLimit_data() {
  QTest::addColumn<bool>("eeprom");
  QTest::addColumn<QString>("size");
  QTest::addColumn<QString>("result");
  QTest::newRow("program memory 0x2001") << false << "2001" << "out of range";
  QTest::newRow("program memory 0x10000") << false << "10000" << "out of range";
  QTest::newRow("data memory 0x801") << true << "801" << "out of range";
  QTest::newRow("data memory 0x800") << true << "800" << "Ok";
}

void TestHexView::writeSizeLimit() {
  QFETCH(bool, eeprom);
  QFETCH(QString, size);
  QFETCH(QString, result);
  testsupport::TSimSetup Sim;
  QCOMPARE(SPI::Connect(0, 1), 0);
  Connected = true;
  // A full buffer, so any typed size has data.
  LoadBytes(Pattern(0x10000));
  TypeSize(size);
  // Sets Request.EEPROM and refreshes, as the opening window would.
  PrepareAsOpener(eeprom);
  const size_t Before = Sim.Trace().size();
  QTest::mouseClick(Form->SpeedButtonWrite, Qt::LeftButton);
  QCOMPARE(Panel(4), result);
  if (result != "Ok") {
    QCOMPARE(Sim.Trace().size(), Before);  // nothing sent
    return;
  }
  SPI::Disconnect();
  // The simulator's data memory is kept in data.bin in its chip folder, read here after
  // disconnecting.
  const Bytes Stored = ReadFile(Sim.ChipFolder() / "data.bin");
  QCOMPARE(Stored, Pattern(0x800));
}

void TestHexView::writeThenRead() {
  testsupport::TSimSetup Sim;
  QCOMPARE(SPI::Connect(0, 1), 0);
  Connected = true;
  const Bytes Data = Pattern(300, 0x05);
  LoadBytes(Data);
  PrepareAsOpener();
  QVERIFY(Form->SpeedButtonWrite->isEnabled());
  QTest::mouseClick(Form->SpeedButtonWrite, Qt::LeftButton);
  QCOMPARE(Panel(4), QStringLiteral("Ok"));
  QVERIFY(!Form->Modified);
  // One write instruction per byte, each followed by the profile's wait.
  const auto Trace = Sim.Trace();
  const auto Writes = testsupport::Filter(Trace, "SPIW");
  // 300 byte writes plus one more.
  QCOMPARE(Writes.size(), size_t(1 + 300));
  QCOMPARE(testsupport::OutBytes(Writes[1]), (Bytes{0x02, 0x00, Data[0]}));
  // Byte 299 is at address 0x12B. Its low byte 0x2B goes second, and the first byte, 0x0A where
  // address 0 had 0x02, carries the high part.
  QCOMPARE(testsupport::OutBytes(Writes[300]), (Bytes{0x0A, 0x2B, Data[299]}));
  QCOMPARE(testsupport::Filter(Trace, "Delay").size(), size_t(1 + 300 + 1));

  // Clear fills the buffer with 0xFF and leaves nothing to save.
  QTest::mouseClick(Form->SpeedButtonClear, Qt::LeftButton);
  QCOMPARE(Grid()->Cells(1, 1), QStringLiteral("FF"));
  QVERIFY(!Form->SpeedButtonSave->isEnabled());
  QTest::mouseClick(Form->SpeedButtonRead, Qt::LeftButton);
  QCOMPARE(Panel(4), QStringLiteral("Ok"));
  QVERIFY(std::equal(Data.begin(), Data.end(), Form->Buffer.begin()));
  // The read fills only Size bytes, so byte 300 keeps Clear's 0xFF.
  QCOMPARE(Form->Buffer[300], uint8_t(0xFF));
  QCOMPARE(Form->Request.Data, Form->Buffer.data());
  QCOMPARE(Form->Request.Size, 300);
  QVERIFY(Form->Modified);
  QVERIFY(Form->SpeedButtonSave->isEnabled());  // a read can be saved at once
  // Byte 299 is in row 299 / 16 + 1 = 19, column 299 % 16 + 1 = 12.
  QCOMPARE(Grid()->Cells(12, 19), ByteHexText(Data[299]));
  // The elapsed time is shown in seconds.
  QCOMPARE(Form->LabelTime->text().right(1), QStringLiteral("s"));
  SPI::Disconnect();
  // Program memory is kept in code.bin.
  const Bytes Code = ReadFile(Sim.ChipFolder() / "code.bin");
  QVERIFY(std::equal(Data.begin(), Data.end(), Code.begin()));
}

void TestHexView::guardDuringRead() {
  testsupport::TSimSetup Sim;
  QCOMPARE(SPI::Connect(0, 1), 0);
  Connected = true;
  const Bytes Data = Pattern(200);
  LoadBytes(Data);
  PrepareAsOpener();
  // A second window, whose own write must be refused during this read.
  TFormFeatures Features;
  Features.show();
  Messages.clear();

  bool Ran = false;
  bool MainWindowClosed = false;
  size_t Enables = 0;
  // Runs inside the read, at its first turn of the message loop.
  QMetaObject::invokeMethod(
      this,
      [&] {
        Ran = true;
        QVERIFY(Form->Running());
        QVERIFY(Busy);
        // The count of enable changes at this point; none of the clicks below may add one.
        Enables = testsupport::Filter(Sim.Trace(), "SetEnables").size();
        QTest::mouseClick(Form->SpeedButtonClear, Qt::LeftButton);
        QTest::mouseClick(Form->SpeedButtonLoad, Qt::LeftButton);
        QTest::mouseClick(Form->SpeedButtonWrite, Qt::LeftButton);
        QTest::mouseClick(Form->SpeedButtonRead, Qt::LeftButton);
        Spin(Form->SpinButtonSize3, true);
        TypeSize(QStringLiteral("10"));
        Grid()->setFocus();
        Grid()->SetCursor(1, 1);
        TypeInGrid(QStringLiteral("00"));
        // The close is asked for but held back while the read runs.
        Form->close();
        QVERIFY(Form->isVisible());
        DeferClose([&] { MainWindowClosed = true; });  // the main window's close waits too
        QTest::mouseClick(Features.BitBtnWrite, Qt::LeftButton);
        Features.close();
        QVERIFY(Features.isVisible());
        // None of the clicks, the size typing or the grid typing touched the buffer or the size.
        QVERIFY(std::equal(Data.begin(), Data.end(), Form->Buffer.begin()));
        QCOMPARE(Form->Request.Size, 200);
        QCOMPARE(testsupport::Filter(Sim.Trace(), "SetEnables").size(), Enables);
      },
      Qt::QueuedConnection);
  // Starts the read, which runs the queued lambda from its message loop.
  QTest::mouseClick(Form->SpeedButtonRead, Qt::LeftButton);
  QVERIFY(Ran);
  QVERIFY(!MainWindowClosed);
  // The main window's held-back close runs at the next event pass after the read.
  QCoreApplication::processEvents();
  QVERIFY(MainWindowClosed);
  QCOMPARE(DialogCalls, 1);  // the load before, none during the read
  QVERIFY(Messages.empty());
  QCOMPARE(Panel(4), QStringLiteral("Ok"));
  QVERIFY(!Busy);
  // One programming run: one enable, reset raised once and released once.
  const auto Trace = Sim.Trace();
  QCOMPARE(testsupport::Filter(Trace, "SPIW").size(), size_t(1));
  QCOMPARE(testsupport::Filter(Trace, "SPIWR").size(), size_t(40));
  QCOMPARE(Form->Request.Size, 200);
  // The close asked for meanwhile has happened once the read returned.
  QVERIFY(!Form->isVisible());
  // The held-back close stored the window's bounds.
  QCOMPARE(Config.ExtDlgW, Form->width());
  Features.hide();
  SPI::Disconnect();
}

void TestHexView::refusedWhileAnotherWindowRuns() {
  testsupport::TSimSetup Sim;
  QCOMPARE(SPI::Connect(0, 1), 0);
  Connected = true;
  LoadBytes(Pattern(16));
  PrepareAsOpener();
  const size_t Before = Sim.Trace().size();
  Busy = true;  // the main window's write runs
  QTest::mouseClick(Form->SpeedButtonWrite, Qt::LeftButton);
  QTest::mouseClick(Form->SpeedButtonRead, Qt::LeftButton);
  // Neither click sent anything.
  QCOMPARE(Sim.Trace().size(), Before);
  // Panel 4 keeps the text it had before.
  QCOMPARE(Panel(4), QStringLiteral("© Pellmark"));
  // Its own buffer is no one else's: editing and closing go on.
  QTest::mouseClick(Form->SpeedButtonClear, Qt::LeftButton);
  QCOMPARE(Form->Buffer[0], uint8_t(0xFF));
  Form->close();
  QVERIFY(!Form->isVisible());
  // Closing leaves the other window's Busy alone.
  QVERIFY(Busy);
  Busy = false;
  SPI::Disconnect();
}

void TestHexView::closeStoresBounds() {
  Form->move(40, 50);
  Form->resize(700, 300);
  // Exit closes the window and stores its position and size in Config.
  QTest::mouseClick(Form->SpeedButtonExit, Qt::LeftButton);
  QVERIFY(!Form->isVisible());
  QCOMPARE(Config.ExtDlgX, Form->x());
  QCOMPARE(Config.ExtDlgY, Form->y());
  QCOMPARE(Config.ExtDlgW, 700);
  QCOMPARE(Config.ExtDlgH, 300);
  // A new window opens at the stored size.
  TFormRead Again;
  QCOMPARE(Again.size(), QSize(700, 300));
}

void TestHexView::typingAfterRefresh_data() {
  QTest::addColumn<int>("clicked");  // byte position of the clicked hex cell
  QTest::addColumn<QString>("between");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<int>("changed");  // byte position that takes the typed value
  QTest::addColumn<int>("value");
  // 64 bytes 00..3F loaded; the cursor keeps its place through every refresh.
  QTest::newRow("click") << 4 << "" << "3A" << 4 << 0x3A;
  QTest::newRow("click, then a spin click") << 4 << "spin" << "3A" << 4 << 0x3A;
  QTest::newRow("click, then the same file again") << 4 << "reload" << "3A" << 4 << 0x3A;
  QTest::newRow("click, then Clear") << 4 << "clear" << "12" << 4 << 0x12;
  // The third digit starts the next byte's edit but commits nothing alone, so byte 5 keeps its
  // value.
  QTest::newRow("third digit starts the next byte") << 4 << "spin" << "3AB" << 4 << 0x3A;
  // Size 0x40 to 0x30 removes the fourth row: the same column of the last row.
  QTest::newRow("row removed by a smaller size") << 0x34 << "shrink" << "3A" << 0x24 << 0x3A;
}

void TestHexView::typingAfterRefresh() {
  QFETCH(int, clicked);
  QFETCH(QString, between);
  QFETCH(QString, typed);
  QFETCH(int, changed);
  QFETCH(int, value);
  Bytes Data(64);
  for (size_t I = 0; I < Data.size(); ++I) Data[I] = uint8_t(I);
  LoadBytes(Data);
  // Real mouse clicks need an active window.
  Form->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(Form.get()));
  // Byte 4, for example, is column 5 of row 1.
  ClickCell(clicked % 16 + 1, clicked / 16 + 1);
  // The click gave the grid the focus, which the refresh in between must keep.
  QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Grid()));
  if (between == "spin") Spin(Form->SpinButtonSize1, true);
  if (between == "shrink") Spin(Form->SpinButtonSize2, false);
  if (between == "reload") LoadBytes(Data);
  if (between == "clear") QTest::mouseClick(Form->SpeedButtonClear, Qt::LeftButton);
  // The whole buffer as it should end up, compared byte for byte.
  std::array<uint8_t, TFormRead::BufferSize> Expected;
  Expected.fill(0xFF);
  // After Clear every byte is 0xFF.
  if (between != "clear") std::copy(Data.begin(), Data.end(), Expected.begin());
  TypeKeys(typed);
  Expected[size_t(changed)] = uint8_t(value);
  QCOMPARE(Form->Buffer[size_t(changed)], uint8_t(value));
  QVERIFY(Form->Buffer == Expected);  // and no other byte
  QCOMPARE(Grid()->Cells(changed % 16 + 1, changed / 16 + 1), ByteHexText(uint8_t(value)));
  // The cursor moved on alone, whatever keys were held: no range is selected.
  QCOMPARE(Grid()->selectionModel()->selectedIndexes(), QModelIndexList{Grid()->currentIndex()});
}

void TestHexView::loadKeepsBytesBeyondItsSize() {
  LoadBytes(Bytes(64, 0xAA));
  // The shorter second load overwrites only its own 16 bytes.
  LoadBytes(Bytes(16, 0x55));
  QCOMPARE(Form->Request.Size, 16);
  QVERIFY(std::all_of(Form->Buffer.begin(), Form->Buffer.begin() + 16, [](uint8_t B) { return B == 0x55; }));
  QVERIFY(std::all_of(Form->Buffer.begin() + 16, Form->Buffer.begin() + 64, [](uint8_t B) { return B == 0xAA; }));
  QCOMPARE(Form->Buffer[64], uint8_t(0xFF));
  // Shown again once the size takes them in.
  TypeSize(QStringLiteral("40"));
  // Row 4 starts at byte 48, kept from the first load.
  QCOMPARE(Grid()->Cells(1, 4), QStringLiteral("AA"));
}

void TestHexView::typingIntoFullSizeEdit() {
  Form->EditSize->setFocus();
  Form->EditSize->setText(QStringLiteral("12345"));
  Form->EditSize->setCursorPosition(2);
  // At five digits the edit refuses more, and the cursor does not move.
  QTest::keyClicks(Form->EditSize, QStringLiteral("9"));
  QCOMPARE(Form->EditSize->text(), QStringLiteral("12345"));
  QCOMPARE(Form->EditSize->cursorPosition(), 2);
  // Room made first, the digit goes in; a selection is replaced.
  QTest::keyClick(Form->EditSize, Qt::Key_Backspace);
  // Backspace at position 2 removed the "2", and the "9" goes in its place.
  QTest::keyClicks(Form->EditSize, QStringLiteral("9"));
  QCOMPARE(Form->EditSize->text(), QStringLiteral("19345"));
  Form->EditSize->selectAll();
  QTest::keyClicks(Form->EditSize, QStringLiteral("7"));
  QCOMPARE(Form->EditSize->text(), QStringLiteral("7"));
  QTest::keyClicks(Form->EditSize, QStringLiteral("ABCDEF"));
  // Five digits at most, so "7ABCDEF" stops at "7ABCD".
  QCOMPARE(Form->EditSize->text(), QStringLiteral("7ABCD"));
  QTest::keyClick(Form->EditSize, Qt::Key_Return);  // Enter still takes the size
  // 0x7ABCD is clamped to 0x10000.
  QCOMPARE(Form->Request.Size, 0x10000);
}

void TestHexView::gaugeLooksLikeTheStatusBar() {
  // The status bar's colour and no border: before any operation nothing shows.
  const QColor Bar = Form->StatusBar1->palette().color(Form->StatusBar1->backgroundRole());
  QCOMPARE(Form->Gauge->BorderStyle(), classlib::TGauge::TBorderStyle::bsNone);
  QCOMPARE(Form->Gauge->BackColor(), Bar);
  // A grab of the idle gauge, every pixel of which must be the bar's colour.
  const QImage Image = Form->Gauge->grab().toImage();
  QVERIFY(!Image.isNull());
  for (int Y = 0; Y < Image.height(); ++Y)
    for (int X = 0; X < Image.width(); ++X) QCOMPARE(Image.pixelColor(X, Y), Bar);
}

void TestHexView::paintedTextStaysInItsCell() {
  // At the least width, in a font of twice a character column's width, "‰"
  // and "W" are wider than their column, whatever the family.
  Form->resize(600, 400);
  const QFont Before = Grid()->font();
  QFont Big = Before;
  Big.setPixelSize(2 * Grid()->ColWidths(18));
  Grid()->setFont(Big);
  // Restores the grid's font even when a check below returns early.
  const auto Restore = qScopeGuard([&] { Grid()->setFont(Before); });
  // Byte 0x89 shows as ‰ in Cp1252, then comes "W".
  LoadBytes(Bytes{0x89, 'W'});
  // No selected cell, so only text differs from the base colour.
  Grid()->selectionModel()->clear();
  const QImage Image = Grid()->viewport()->grab().toImage();
  const QColor Base = Grid()->viewport()->palette().color(QPalette::Base);
  // Counts the pixels in a cell's rectangle that differ from the base colour.
  auto Ink = [&](int ACol) {
    const QRect Cell = Grid()->visualRect(Grid()->model()->index(0, ACol - 1));
    int Count = 0;
    for (int Y = Cell.top(); Y <= Cell.bottom(); ++Y)
      for (int X = Cell.left(); X <= Cell.right(); ++X) Count += Image.pixelColor(X, Y) != Base;
    return Count;
  };
  for (QChar C : {QChar(0x2030), QChar('W')}) QVERIFY(Grid()->ColWidths(18) < Grid()->fontMetrics().horizontalAdvance(C));
  // Cells 1 and 2 are the two bytes' hex cells and 18 and 19 their characters; each must have ink.
  for (int Col : {1, 2, 18, 19}) QVERIFY2(Ink(Col) > 0, qPrintable(QString::number(Col)));
  // Their neighbours, hex cell 3, separator 17 and character cell 20, get none, so wide glyphs are
  // clipped to their own cells.
  for (int Col : {3, 17, 20}) QCOMPARE(Ink(Col), 0);
}

QTEST_MAIN(TestHexView)
#include "test_hexview.moc"
