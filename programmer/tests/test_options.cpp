// The options dialog and the save-profile prompt: what each profile shows, how
// the waits are kept, saving and deleting user profiles, and what OK and Cancel
// write back.
#include <QAbstractItemView>
#include <QComboBox>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "MessageBox.h"
#include "SPI.h"
#include "UnitConfig.h"
#include "UnitNewProfile.h"
#include "WindowTexts.h"
#include "UnitOptions.h"
#include "WindowChecks.h"

using namespace corvane;

// Registers TProfile with Qt's meta-type system so that the data-driven tests below can add
// TProfile columns and read them back with QFETCH.
Q_DECLARE_METATYPE(corvane::TProfile)

namespace {

// Sets only the name, description, type and the three waits; every other field keeps what a
// default-constructed TProfile holds. The rows below pass -1 for a wait the profile has none of,
// as in User("u", 6, 4000, -1, -1).
TProfile User(const QString& Name, uint8_t Type, int32_t Flash, int32_t Eeprom, int32_t Erase,
              const QString& Info = QStringLiteral("info")) {
  TProfile P;
  P.Name = Name;
  P.Info = Info;
  P.Type = Type;
  P.WaitFlash = Flash;
  P.WaitEEPROM = Eeprom;
  P.WaitErase = Erase;
  return P;
}

// Config and ProfileList as LoadConfig leaves them with these user profiles.
void SetProfiles(const std::vector<TProfile>& Users, int Index = 0) {
  // Every slot is cleared first, so entries from an earlier test beyond the new count do not
  // linger. Slots 0 and 1 always hold the two built-in profiles, and user profiles start at 2: two
  // users give Profiles 2 and ProfileCount 4.
  ProfileList = TProfileList{};
  ProfileList[0] = DefaultProfile(0);
  ProfileList[1] = DefaultProfile(1);
  for (size_t I = 0; I < Users.size(); ++I) ProfileList[2 + I] = Users[I];
  Config.Profiles = static_cast<int32_t>(Users.size());
  Config.ProfileCount = 2 + Config.Profiles;
  // Index counts over the whole list: 0 and 1 choose a built-in, 2 the first user profile.
  Config.ProfileIndex = Index;
  Config.COMIndex = 0;
  Config.Autoconnect = false;
}

// Compares field by field everything the dialog can show or change, including the line flags and
// the description, so whole profiles can be checked before and after a run.
bool SameProfile(const TProfile& A, const TProfile& B) {
  return A.Name == B.Name && A.Info == B.Info && A.IsDefault == B.IsDefault && A.Type == B.Type &&
         A.SCK == B.SCK && A.MISO == B.MISO && A.MOSI == B.MOSI && A.WaitFlash == B.WaitFlash &&
         A.WaitEEPROM == B.WaitEEPROM && A.WaitErase == B.WaitErase;
}

// Opens the options dialog, runs Steps inside it, then closes it with OK or
// Cancel. The result is Execute's.
bool RunOptions(const std::function<void(TFormOptions&)>& Steps, bool Ok = true) {
  // The zero-delay timer is queued before Execute, so it fires from the event loop the dialog runs
  // while open; Steps then act on the visible dialog, and the final click ends it. Steps and Ok
  // are captured by reference, which holds because Execute returns before RunOptions does.
  QTimer::singleShot(0, FormOptions, [&] {
    Steps(*FormOptions);
    (Ok ? FormOptions->BitBtnOk : FormOptions->BitBtnCancel)->click();
  });
  // Returns true for OK and false for Cancel, which is why tests that close with Cancel assert
  // !RunOptions(..., false).
  return FormOptions->Execute();
}

// What the save-profile prompt held when it appeared, read before the answer overwrites its edits.
struct TPromptSeen {
  QString Name;  // what EditName showed on opening
  QString Info;
  // Set only if the prompt was visible when the queued answer ran, so a test can tell that the
  // prompt really opened.
  bool Opened = false;
};

// Answers the next save-profile prompt.
void AnswerPrompt(TPromptSeen& Seen, const QString& Name, const QString& Info, bool Ok = true) {
  // Must be called just before the click that opens the prompt, because the zero-delay timer fires
  // inside the prompt's own event loop. Name, Info and Ok are copied since the caller's
  // temporaries are gone by then; Seen is taken by reference and must outlive the prompt.
  QTimer::singleShot(0, FormNewProfile, [&Seen, Name, Info, Ok] {
    Seen.Opened = FormNewProfile->isVisible();
    Seen.Name = FormNewProfile->EditName->text();
    Seen.Info = FormNewProfile->EditInfo->text();
    FormNewProfile->EditName->setText(Name);
    FormNewProfile->EditInfo->setText(Info);
    (Ok ? FormNewProfile->BitBtnOk : FormNewProfile->BitBtnCancel)->click();
  });
}

// Chooses a profile as the user does, from the keyboard.
void Pick(QComboBox* Combo, int Index) {
  // Home goes to index 0 and each Down moves one step, so a pick passes through the entries above
  // the target. Picking the index already shown therefore still changes the selection on the way:
  // from 2, Pick(Combo, 2) goes 0, 1, 2.
  Combo->setFocus();
  QTest::keyClick(Combo, Qt::Key_Home);
  for (int I = 0; I < Index; ++I) QTest::keyClick(Combo, Qt::Key_Down);
}

// A positive count presses the up arrow that many times, a negative count the down arrow, and zero
// presses nothing.
void Click(classlib::TUpDown* UpDown, int Clicks) {
  for (int I = 0; I < std::abs(Clicks); ++I)
    (Clicks > 0 ? UpDown->UpButton() : UpDown->DownButton())->click();
}

QStringList Items(const QComboBox* Combo) {
  QStringList Result;
  for (int I = 0; I < Combo->count(); ++I) Result << Combo->itemText(I);
  return Result;
}

// Returns the 0-based position of the checked button in RadioButton1..7 order, or -1 when none is
// checked; 4 is RadioButton5, captioned AT89S8253.
int CheckedRadio(const TFormOptions& F) {
  const QRadioButton* Buttons[] = {F.RadioButton1, F.RadioButton2, F.RadioButton3, F.RadioButton4,
                                   F.RadioButton5, F.RadioButton6, F.RadioButton7};
  for (int I = 0; I < 7; ++I)
    if (Buttons[I]->isChecked()) return I;
  return -1;
}

// Records the message boxes shown while it lives and answers them.
struct TMessages {
  // Records are appended in the order the boxes appear, so Shown.size() counts the boxes shown
  // while the hook is installed.
  QList<classlib::TMessageRecord> Shown;
  // The reply every box gets; it is mrYes unless a test changes it before the dialog runs.
  classlib::TModalResult Answer = classlib::mrYes;
  TMessages() {
    // The hook is installed on construction and removed on destruction, so the lifetime of a
    // TMessages is the window in which boxes are recorded and answered.
    classlib::SetMessageHook([this](const classlib::TMessageRecord& R) {
      Shown << R;
      return Answer;
    });
  }
  // Leaves no hook that still refers to this object once it is destroyed.
  ~TMessages() { classlib::SetMessageHook({}); }
};

}  // namespace

class TestOptions : public QObject {
  Q_OBJECT
 private:
  // Serves as the configuration home, so LoadConfig finds no existing configuration file; the
  // directory is removed when the test object is destroyed.
  QTemporaryDir Home;

 private slots:
  void initTestCase() {
    // Must come before LoadConfig, which the following lines expect to find no configuration file.
    qputenv("XDG_CONFIG_HOME", Home.path().toLocal8Bit());
    // This happens only in the child process that NoSerialPort starts: the variable is emptied
    // before SPI::Initialize, and that child then expects an empty port list.
    if (qEnvironmentVariableIsSet("CORVANE_OPTIONS_CHILD")) qputenv("QUORVEL_SIM_PORTS", "");
    SPI::Initialize();
    LoadConfig();  // no file: the built-in profiles only
    QCOMPARE(DefaultProfileCount, 2);
    // One dialog and one prompt serve every test, so each test sets Config and ProfileList itself
    // through SetProfiles before opening them.
    FormOptions = new TFormOptions;
    FormNewProfile = new TFormNewProfile;
  }
  void cleanupTestCase() {
    delete FormOptions;
    delete FormNewProfile;
  }

  // Checks the designed ranges: the flash and EEPROM up-downs step by one, and the erase up-down
  // steps by 10 up to 1000. None of them wraps, which the Waits rows rely on when an arrow stops
  // at the end of its range.
  void Design() {
    TFormOptions& F = *FormOptions;
    QCOMPARE(F.windowTitle(), QStringLiteral("Options"));
    QCOMPARE(FormNewProfile->windowTitle(), QStringLiteral("Save Programming Profile"));
    QCOMPARE(F.ComboBox2->maxVisibleItems(), 12);
    QCOMPARE(F.UpDown1->Min(), 1);
    QCOMPARE(F.UpDown1->Max(), 100);
    QCOMPARE(F.UpDown1->Increment(), 1);
    QCOMPARE(F.UpDown2->Min(), 0);
    QCOMPARE(F.UpDown2->Max(), 100);
    QCOMPARE(F.UpDown3->Min(), 0);
    QCOMPARE(F.UpDown3->Max(), 1000);
    QCOMPARE(F.UpDown3->Increment(), 10);
    QVERIFY(!F.UpDown1->Wrap() && !F.UpDown2->Wrap() && !F.UpDown3->Wrap());
    QVERIFY(F.EditWait->isReadOnly() && F.EditWait2->isReadOnly() && F.EditWait3->isReadOnly());
    QCOMPARE(F.ButtonSave->toolTip(), QStringLiteral("save settings under new profile"));
    QCOMPARE(F.ButtonDelete->toolTip(), QStringLiteral("delete the selected profile"));
    QCOMPARE(F.ButtonFeature->toolTip(), QStringLiteral("read, modify and write fuse bits"));
    // Only the AT89S8252 and AT89S8253 can be chosen.
    QVERIFY(F.RadioButton1->isEnabled() && F.RadioButton5->isEnabled());
    for (QRadioButton* R : {F.RadioButton2, F.RadioButton3, F.RadioButton4, F.RadioButton6, F.RadioButton7})
      QVERIFY2(!R->isEnabled(), qPrintable(R->objectName()));
    // The port list of start-up, in its order.
    QStringList Ports;
    for (const std::string& P : SPI::PortList) Ports << QString::fromStdString(P);
    // The port box lists SPI::PortList in order; here that is COM1 and COM2, which OkWritesBack
    // indexes as 0 and 1.
    QCOMPARE(Items(F.ComboBox1), Ports);
    QCOMPARE(Ports, QStringList({QStringLiteral("COM1"), QStringLiteral("COM2")}));
  }

  void NewProfileTexts() {
    using testsupport::TShown;
    // An empty result means every listed control shows its expected text; otherwise the result
    // becomes the failure message.
    const QString Wrong = testsupport::TextMismatches(FormNewProfile, {
        {"FormNewProfile", TShown::Caption, "Save Programming Profile"},
        {"Label1", TShown::Caption, "Name:"},
        {"Label2", TShown::Caption, "Description:"},
        {"BitBtnOk", TShown::Caption, "OK"},
        {"BitBtnCancel", TShown::Caption, "Cancel"},
    });
    QVERIFY2(Wrong.isEmpty(), qPrintable(Wrong));
  }

  // The texts that the design gives each control, as the dialog is built.
  void Captions() {
    using testsupport::TShown;
    // A dialog that has never run Execute, so the texts checked are those it is built with and not
    // values filled in later.
    TFormOptions Fresh;  // as built, before any Execute
    const QString Wrong = testsupport::TextMismatches(&Fresh, {
        {"FormOptions", TShown::Caption, "Options"},
        {"Label1", TShown::Caption, "Serial &Port:"},
        {"CheckBox1", TShown::Caption, "try to &connect at program launch"},
        {"Label2", TShown::Caption, "Programming Profile:"},
        {"LabelInfo", TShown::Caption, "(no information available)"},
        {"Label5", TShown::Caption, "Profile changes of default profiles will be lost after program leave!"},
        {"Label3", TShown::Caption, "Microcontroller type:"},
        {"RadioButton1", TShown::Caption, "AT89S8252"},
        {"RadioButton2", TShown::Caption, "AT90xx"},
        {"RadioButton3", TShown::Caption, "ATtiny"},
        {"RadioButton4", TShown::Caption, "ATmega"},
        {"RadioButton5", TShown::Caption, "AT89S8253"},
        {"RadioButton6", TShown::Caption, "AT89S52"},
        {"RadioButton7", TShown::Caption, "AT89S53"},
        {"CheckBoxSCK", TShown::Caption, "SCK quiescent high"},
        {"CheckBoxMISO", TShown::Caption, "MISO inverted"},
        {"CheckBoxMOSI", TShown::Caption, "MOSI inverted"},
        {"Label4", TShown::Caption, "Programming wait time:"},
        {"Label6", TShown::Caption, "Flash"},
        {"EditWait", TShown::Caption, "1,0ms"},
        {"Label7", TShown::Caption, "E²PROM"},
        {"EditWait2", TShown::Caption, "1,0ms"},
        {"LabelCE", TShown::Caption, "Chip erase wait time:"},
        {"EditWait3", TShown::Caption, "0"},
        {"ButtonSave", TShown::Caption, "Save profile as..."},
        {"ButtonSave", TShown::Hint, "save settings under new profile"},
        {"ButtonDelete", TShown::Caption, "Delete profile..."},
        {"ButtonDelete", TShown::Hint, "delete the selected profile"},
        {"ButtonFeature", TShown::Caption, "Features..."},
        {"ButtonFeature", TShown::Hint, "read, modify and write fuse bits"},
        {"BitBtnOk", TShown::Caption, "OK"},
        {"BitBtnCancel", TShown::Caption, "Cancel"},
    });
    QVERIFY2(Wrong.isEmpty(), qPrintable(Wrong));
  }

  // Whatever the names and descriptions, the dialog keeps its designed size
  // with nothing outside it: the description is shortened and shows whole
  // in its hint, the chosen name is shortened in the list box, whose open
  // list may be wider; tags are shown as typed.
  void FixedSizeWhateverTheTexts_data() {
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("Info");
    // The name is 17 characters repeated 7 times, giving 119, and the description is 24 characters
    // repeated 10 times, giving 240, so only this row passes the 100-character threshold used
    // below.
    QTest::newRow("119 and 240 characters") << QString("Profile <u>x</u>_").repeated(7)
                                            << QString("Description <b>bold</b> ").repeated(10);
    // Short texts made only of markup, which must stay unshortened and show literally.
    QTest::newRow("tags only") << "<u>x</u>" << "<b>b</b>";
  }
  void FixedSizeWhateverTheTexts() {
    QFETCH(QString, Name);
    QFETCH(QString, Info);
    SetProfiles({}, 0);
    QSize Designed;
    // A cancelled run with no user profiles records the size the dialog opens at, and that size
    // must equal its minimum size.
    QVERIFY(!RunOptions([&](TFormOptions& F) { Designed = F.size(); }, false));
    QCOMPARE(Designed, FormOptions->minimumSize());
    // Index 2 selects the single user profile that carries the row's texts.
    SetProfiles({User(Name, 4, 4500, 4500, 500000, Info)}, 2);
    QVERIFY(RunOptions([&](TFormOptions& F) {
      QCOMPARE(F.size(), Designed);
      // A maximum equal to the designed size means the dialog cannot grow with its texts.
      QCOMPARE(F.maximumSize(), Designed);
      windowchecks::CheckNothingCut(F);
      auto* Combo = static_cast<classlib::TElidedComboBox*>(F.ComboBox2);
      QCOMPARE(Combo->currentText(), Name);
      QCOMPARE(F.LabelInfo->text(), Info);
      // Plain text, so the tags show as typed instead of being rendered.
      QCOMPARE(F.LabelInfo->textFormat(), Qt::PlainText);
      // Only the 119-character row counts as long; in the tag-only row nothing is shortened, so
      // both hints are empty there.
      const bool Long = Name.size() > 100;
      QCOMPARE(F.LabelInfo->IsElided(), Long);
      QCOMPARE(F.LabelInfo->HintText(), Long ? Info : QString());
      QCOMPARE(Combo->IsElided(), Long);
      QCOMPARE(Combo->HintText(), Long ? Name : QString());
      if (Long) {
        // The opened list must be wider than the closed box, so the full name can be read there.
        Combo->showPopup();
        QVERIFY(Combo->view()->width() > Combo->width());
        Combo->hidePopup();
      }
    }));
  }

  // What a profile shows when the dialog opens with it selected.
  void ShowsProfile_data() {
    QTest::addColumn<TProfile>("Profile");
    QTest::addColumn<int>("Radio");
    QTest::addColumn<QString>("Flash");
    QTest::addColumn<QString>("Eeprom");  // empty: hidden
    QTest::addColumn<QString>("Erase");   // empty: hidden
    QTest::addColumn<bool>("Deletable");
    QTest::addColumn<bool>("Features");   // visible (never enabled)
    QTest::newRow("89S8252 (default)") << DefaultProfile(0) << 0 << "4,0ms" << "4,0ms" << "" << false << false;
    QTest::newRow("89S8253 (default)") << DefaultProfile(1) << 4 << "4,5ms" << "4,5ms" << "500ms" << false << true;
    // Waits are stored in microseconds and shown in tenths of a millisecond, cut rather than
    // rounded: 4550 shows as 4,5ms.
    QTest::newRow("user 4550 shown as 4,5ms") << User("u", 0, 4550, 4000, -1) << 0 << "4,5ms" << "4,0ms" << "" << true << false;
    // A flash wait of 50 lies below the up-down's minimum of 1, which is 0,1ms, and shows as that
    // minimum; an EEPROM wait of 0 lies within its range.
    QTest::newRow("flash below the range") << User("u", 0, 50, 0, -1) << 0 << "0,1ms" << "0,0ms" << "" << true << false;
    // Values above the ranges show their maxima: 10,0ms, 10,0ms and 1000ms, the erase wait being
    // in whole milliseconds (500000 shows as 500ms).
    QTest::newRow("beyond the ranges") << User("u", 4, 123456, 99999, 2000000) << 4 << "10,0ms" << "10,0ms" << "1000ms" << true << true;
    QTest::newRow("AT90xx from the file") << User("u", 1, 4000, 4000, 10000) << 1 << "4,0ms" << "4,0ms" << "10ms" << true << false;
    QTest::newRow("ATtiny from the file") << User("u", 2, 4000, 4500, 10000) << 2 << "4,0ms" << "4,5ms" << "10ms" << true << true;
    QTest::newRow("ATmega from the file") << User("u", 3, 4000, 9000, 10000) << 3 << "4,0ms" << "9,0ms" << "10ms" << true << true;
    // A wait of -1 hides its edit, its up-down and its label, as the EEPROM wait does here.
    QTest::newRow("AT89S52 from the file") << User("u", 5, 4000, -1, 500000) << 5 << "4,0ms" << "" << "500ms" << true << true;
    QTest::newRow("AT89S53 from the file") << User("u", 6, 4000, -1, -1) << 6 << "4,0ms" << "" << "" << true << false;
  }
  void ShowsProfile() {
    QFETCH(TProfile, Profile);
    QFETCH(int, Radio);
    QFETCH(QString, Flash);
    QFETCH(QString, Eeprom);
    QFETCH(QString, Erase);
    QFETCH(bool, Deletable);
    QFETCH(bool, Features);
    // SCK and MOSI are set for user profiles and cleared for built-ins, so both states of the
    // boxes are checked; MISO stays cleared throughout.
    Profile.SCK = Profile.MOSI = !Profile.IsDefault;  // set from code: no change recorded
    // Built-ins come from SetProfiles itself, at slot 0 or 1 by type; a user profile is placed at
    // slot 2.
    if (Profile.IsDefault)
      SetProfiles({}, Profile.Type == dtAT89S8253 ? 1 : 0);
    else
      SetProfiles({Profile}, 2);
    const TConfig Before = Config;
    QVERIFY(!RunOptions([&](TFormOptions& F) {
      QCOMPARE(F.ComboBox2->currentText(), Profile.Name);
      QCOMPARE(F.LabelInfo->text(), Profile.Info);
      QCOMPARE(CheckedRadio(F), Radio);
      QCOMPARE(F.CheckBoxSCK->isChecked(), Profile.SCK);
      QCOMPARE(F.CheckBoxMISO->isChecked(), false);
      QCOMPARE(F.CheckBoxMOSI->isChecked(), Profile.MOSI);
      QCOMPARE(F.EditWait->text(), Flash);
      QCOMPARE(!F.EditWait2->isHidden(), !Eeprom.isEmpty());
      QCOMPARE(!F.UpDown2->isHidden(), !Eeprom.isEmpty());
      QCOMPARE(!F.Label7->isHidden(), !Eeprom.isEmpty());
      if (!Eeprom.isEmpty()) QCOMPARE(F.EditWait2->text(), Eeprom);
      QCOMPARE(!F.EditWait3->isHidden(), !Erase.isEmpty());
      QCOMPARE(!F.UpDown3->isHidden(), !Erase.isEmpty());
      QCOMPARE(!F.LabelCE->isHidden(), !Erase.isEmpty());
      if (!Erase.isEmpty()) QCOMPARE(F.EditWait3->text(), Erase);
      QCOMPARE(F.ButtonDelete->isEnabled(), Deletable);
      QCOMPARE(F.ButtonFeature->isVisible(), Features);
      QVERIFY(!F.ButtonFeature->isEnabled());
      QVERIFY(!F.ButtonSave->isEnabled());  // nothing changed yet
      QVERIFY(!F.Modified);
    }, false));
    // Shown, not changed: the profile keeps its waits.
    QVERIFY(SameProfile(ProfileList[Config.ProfileIndex], Profile));
    // Cancel also leaves the selection where it was.
    QCOMPARE(Config.ProfileIndex, Before.ProfileIndex);
  }

  void TypeAboveSixLeavesControls() {
    // Profile t9 has type 9, beyond the seven radio buttons.
    SetProfiles({User("t1", 4, 4500, 4500, 500000), User("t9", 9, 4000, 4000, -1)}, 2);
    RunOptions([](TFormOptions& F) {
      QCOMPARE(CheckedRadio(F), 4);
      QVERIFY(F.ButtonFeature->isVisible());
      // Index 3 is t9, which follows the two built-ins and t1.
      Pick(F.ComboBox2, 3);
      QCOMPARE(F.ComboBox2->currentText(), QStringLiteral("t9"));
      QCOMPARE(CheckedRadio(F), 4);           // left as it was
      QVERIFY(F.ButtonFeature->isVisible());  // unchanged for an unknown type
      QVERIFY(!F.ButtonFeature->isEnabled());
    }, false);
  }

  // A wait shown by its up-down and how clicks store it.
  void Waits_data() {
    QTest::addColumn<int>("Which");  // 1 flash, 2 EEPROM, 3 erase
    QTest::addColumn<int>("Stored");
    QTest::addColumn<int>("Clicks");  // up (+) or down (-)
    QTest::addColumn<QString>("Shown");
    QTest::addColumn<int>("After");
    QTest::addColumn<bool>("Changed");  // "Save profile as..." enabled
    QTest::newRow("4550 kept without a click") << 1 << 4550 << 0 << "4,5ms" << 4550 << false;
    // One click moves the flash wait by 0,1ms: 4550 shows as 4,5ms, one up shows 4,6ms and stores
    // 4600, so the extra 50 is lost once the wait is clicked.
    QTest::newRow("4550 one up") << 1 << 4550 << 1 << "4,6ms" << 4600 << true;
    QTest::newRow("4550 one down") << 1 << 4550 << -1 << "4,4ms" << 4400 << true;
    // An arrow at the end of its range moves nothing.
    QTest::newRow("flash stops at 10,0ms") << 1 << 10000 << 2 << "10,0ms" << 10000 << false;
    QTest::newRow("flash stops at 0,1ms") << 1 << 100 << -1 << "0,1ms" << 100 << false;
    // A stored value beyond the range is kept until a click moves the up-down; one down from the
    // shown 10,0ms gives 9,9ms and stores 9900.
    QTest::newRow("beyond range kept") << 1 << 123456 << 0 << "10,0ms" << 123456 << false;
    QTest::newRow("beyond range, up at the end") << 1 << 123456 << 1 << "10,0ms" << 123456 << false;
    QTest::newRow("beyond range, one down") << 1 << 123456 << -1 << "9,9ms" << 9900 << true;
    QTest::newRow("EEPROM 0 one down") << 2 << 0 << -1 << "0,0ms" << 0 << false;
    QTest::newRow("EEPROM 4000 three up") << 2 << 4000 << 3 << "4,3ms" << 4300 << true;
    QTest::newRow("500000 shown as 500ms") << 3 << 500000 << 0 << "500ms" << 500000 << false;
    QTest::newRow("500000 one up") << 3 << 500000 << 1 << "510ms" << 510000 << true;
    // The erase wait works in whole milliseconds and steps by 10: 1500 shows as 1ms, so one up
    // gives 11ms and stores 11000.
    QTest::newRow("erase 1500 rounds down when clicked") << 3 << 1500 << 1 << "11ms" << 11000 << true;
    // 995000 shows as 995ms; two clicks up reach the 1000ms maximum, the second stopping there,
    // and store 1000000.
    QTest::newRow("erase stops at 1000ms") << 3 << 995000 << 2 << "1000ms" << 1000000 << true;
    // 5000 shows as 5ms; one down would reach -5 but stops at 0 and stores 0.
    QTest::newRow("erase stops at 0ms") << 3 << 5000 << -1 << "0ms" << 0 << true;
  }
  void Waits() {
    QFETCH(int, Which);
    QFETCH(int, Stored);
    QFETCH(int, Clicks);
    QFETCH(QString, Shown);
    QFETCH(int, After);
    QFETCH(bool, Changed);
    TProfile P = User("w", 4, 4500, 4500, 500000);
    (Which == 1 ? P.WaitFlash : Which == 2 ? P.WaitEEPROM : P.WaitErase) = Stored;
    SetProfiles({P}, 2);
    QVERIFY(RunOptions([&](TFormOptions& F) {
      classlib::TUpDown* UpDown = Which == 1 ? F.UpDown1 : Which == 2 ? F.UpDown2 : F.UpDown3;
      QLineEdit* Edit = Which == 1 ? F.EditWait : Which == 2 ? F.EditWait2 : F.EditWait3;
      Click(UpDown, Clicks);
      QCOMPARE(Edit->text(), Shown);
      QCOMPARE(F.ButtonSave->isEnabled(), Changed);
    }));
    // The single user profile sits at slot 2, and OK has written the clicked value there.
    const TProfile& Now = ProfileList[2];
    QCOMPARE(Which == 1 ? Now.WaitFlash : Which == 2 ? Now.WaitEEPROM : Now.WaitErase, After);
    // The other waits are untouched.
    if (Which != 1) QCOMPARE(Now.WaitFlash, 4500);
    if (Which != 2) QCOMPARE(Now.WaitEEPROM, 4500);
    if (Which != 3) QCOMPARE(Now.WaitErase, 500000);
  }

  void PickEnablesSave() {
    SetProfiles({User("A", 0, 4000, 4000, -1)}, 0);
    const TProfileList Before = ProfileList;
    QVERIFY(RunOptions([](TFormOptions& F) {
      QVERIFY(!F.ButtonSave->isEnabled());
      // Moving to the built-in AT89S8253 counts as a change, enables saving and shows that
      // profile's built-in description.
      Pick(F.ComboBox2, 1);
      QVERIFY(F.ButtonSave->isEnabled());
      QCOMPARE(F.LabelInfo->text(), QStringLiteral("Atmel AT89S8253 (page mode)"));
    }));
    QCOMPARE(Config.ProfileIndex, 1);  // what the list showed on OK
    // Picking alone alters none of the profiles.
    for (int I = 0; I < 3; ++I) QVERIFY(SameProfile(ProfileList[I], Before[I]));
  }

  void LineFlagsAndTypeEditSelected() {
    SetProfiles({User("A", 0, 4000, 4000, -1)}, 2);
    QVERIFY(RunOptions([](TFormOptions& F) {
      F.CheckBoxMISO->click();
      QVERIFY(F.ButtonSave->isEnabled());
      // Switching the type to AT89S8253 selects radio position 4 and is stored as dtAT89S8253
      // after OK.
      F.RadioButton5->click();
      QCOMPARE(CheckedRadio(F), 4);
      // The waits stay as they were: the erase wait is still none.
      QVERIFY(F.EditWait3->isHidden());
      QVERIFY(F.ButtonFeature->isVisible());
      QVERIFY(!F.ButtonFeature->isEnabled());
    }));
    const TProfile& P = ProfileList[2];
    QCOMPARE(P.Type, uint8_t(dtAT89S8253));
    // Only MISO was clicked, so it alone changes among the three line flags.
    QVERIFY(P.MISO && !P.SCK && !P.MOSI);
    QCOMPARE(P.WaitErase, -1);
    QCOMPARE(P.WaitEEPROM, 4000);
  }

  void BuiltInChangesLastTheRun() {
    SetProfiles({}, 0);
    // Two clicks from 4000, shown as 4,0ms, store 4200 in the built-in entry itself. No user
    // profile is created, so the change lives only in ProfileList, as Label5 warns.
    QVERIFY(RunOptions([](TFormOptions& F) { Click(F.UpDown1, 2); }));
    QCOMPARE(ProfileList[0].WaitFlash, 4200);
    QVERIFY(ProfileList[0].IsDefault);
    QCOMPARE(Config.Profiles, 0);
  }

  // "Save profile as..." from the controls, then OK.
  void SaveProfile_data() {
    QTest::addColumn<TProfile>("From");
    QTest::addColumn<int>("FlashClicks");
    QTest::addColumn<bool>("ToAT89S8253");
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("Info");
    QTest::addColumn<TProfile>("Expected");
    // The saved waits are the ones shown, so 4550 is saved as 4500.
    QTest::newRow("4550 saved as 4500") << User("A", 0, 4550, 4000, -1, "from A") << 0 << false
                                        << "New" << "described" << User("New", 0, 4500, 4000, -1, "described");
    // One click raises the built-in 4500 to 4600; the erase wait of 500000 carries over.
    QTest::newRow("AT89S8253 with all waits") << DefaultProfile(1) << 1 << false << "B" << ""
                                              << User("B", 4, 4600, 4500, 500000, "");
    // Starts from the built-in AT89S8252, whose erase wait is none; switching to AT89S8253 keeps
    // it at -1.
    QTest::newRow("type change keeps erase none") << DefaultProfile(0) << 0 << true << "C" << "c"
                                                  << User("C", 4, 4000, 4000, -1, "c");
    // The prompt rejects neither an empty name nor a name already in the list.
    QTest::newRow("empty name accepted") << User("A", 0, 4000, 4000, -1) << 0 << false << "" << "x"
                                         << User("", 0, 4000, 4000, -1, "x");
    QTest::newRow("duplicate name accepted") << User("A", 0, 4000, 4000, -1) << 0 << false << "A" << "info"
                                             << User("A", 0, 4000, 4000, -1, "info");
    QTest::newRow("AT89S52: hidden EEPROM wait saved as none") << User("A", 5, 4000, -1, 500000) << 0 << false
                                                               << "D" << "d" << User("D", 5, 4000, -1, 500000, "d");
    QTest::newRow("AT89S53: both waits hidden, saved as none") << User("A", 6, 4000, -1, -1) << 0 << false
                                                               << "E" << "e" << User("E", 6, 4000, -1, -1, "e");
  }
  void SaveProfile() {
    QFETCH(TProfile, From);
    QFETCH(int, FlashClicks);
    QFETCH(bool, ToAT89S8253);
    QFETCH(QString, Name);
    QFETCH(QString, Info);
    QFETCH(TProfile, Expected);
    if (From.IsDefault)
      SetProfiles({}, From.Type == dtAT89S8253 ? 1 : 0);
    else
      SetProfiles({From}, 2);
    const int Source = Config.ProfileIndex;
    TPromptSeen Seen;
    QVERIFY(RunOptions([&](TFormOptions& F) {
      Click(F.UpDown1, FlashClicks);
      if (ToAT89S8253) F.RadioButton5->click();
      // When no click or type change has marked the dialog modified, a pick passes through the
      // entries above Source and returns to it, which enables saving as PickEnablesSave shows.
      if (!F.ButtonSave->isEnabled()) Pick(F.ComboBox2, Source);  // something changed
      QVERIFY(F.ButtonSave->isEnabled());
      AnswerPrompt(Seen, Name, Info);
      F.ButtonSave->click();
      // The saved profile is appended last and becomes the selection.
      QCOMPARE(F.ComboBox2->currentIndex(), F.ComboBox2->count() - 1);
      QCOMPARE(F.ComboBox2->currentText(), Name);
      QCOMPARE(F.LabelInfo->text(), Info);  // also when empty
      QVERIFY(F.ButtonSave->isEnabled());   // still modified
      QVERIFY(F.ButtonDelete->isEnabled());
    }));
    QVERIFY(Seen.Opened);
    QCOMPARE(Seen.Name, QString());       // a new name starts empty
    QCOMPARE(Seen.Info, From.Info);       // the description of the profile shown
    // The new profile follows the last one: slot 2 when starting from a built-in with no user
    // profiles, otherwise slot 3 after the single user profile. Slot 3 gives ProfileCount 4 and
    // Profiles 2.
    const int New = From.IsDefault ? 2 : 3;
    QCOMPARE(Config.ProfileCount, New + 1);
    QCOMPARE(Config.Profiles, New - 1);
    QCOMPARE(Config.ProfileIndex, New);
    // On failure, the message lists the stored name, the waits and the type.
    QVERIFY2(SameProfile(ProfileList[New], Expected),
             qPrintable(QStringLiteral("%1 %2 %3 %4 type %5").arg(ProfileList[New].Name)
                            .arg(ProfileList[New].WaitFlash).arg(ProfileList[New].WaitEEPROM)
                            .arg(ProfileList[New].WaitErase).arg(ProfileList[New].Type)));
  }

  void PromptCancelledAddsNothing() {
    SetProfiles({User("A", 0, 4000, 4000, -1)}, 2);
    TPromptSeen Seen;
    QVERIFY(RunOptions([&](TFormOptions& F) {
      Click(F.UpDown1, 1);
      AnswerPrompt(Seen, QStringLiteral("never"), QStringLiteral("never"), false);
      F.ButtonSave->click();
      // The list still holds the two built-ins plus A, and EditCount stays at 3 as well.
      QCOMPARE(F.ComboBox2->count(), 3);
      QCOMPARE(F.EditCount, 3);
    }));
    QVERIFY(Seen.Opened);
    QCOMPARE(Config.ProfileCount, 3);
    QCOMPARE(Config.Profiles, 1);
  }

  void SaveThenCancelLeavesEverything() {
    // Index 3 selects B.
    SetProfiles({User("A", 0, 4000, 4000, -1), User("B", 4, 4500, 4500, 500000)}, 3);
    Config.COMIndex = 1;
    Config.Autoconnect = true;
    const TProfileList Before = ProfileList;
    const TConfig Was = Config;
    TPromptSeen Seen;
    QVERIFY(!RunOptions([&](TFormOptions& F) {
      // Changes the erase wait, saves a new profile, toggles auto-connect and changes the port,
      // then the dialog is cancelled; none of this may reach Config or ProfileList.
      Click(F.UpDown3, 2);
      AnswerPrompt(Seen, QStringLiteral("N"), QStringLiteral("n"));
      F.ButtonSave->click();
      F.CheckBox1->click();
      Pick(F.ComboBox1, 0);
      // Two built-ins, two user profiles and the one just saved.
      QCOMPARE(F.EditCount, 5);
    }, false));
    QCOMPARE(Config.ProfileCount, Was.ProfileCount);
    QCOMPARE(Config.Profiles, Was.Profiles);
    QCOMPARE(Config.ProfileIndex, Was.ProfileIndex);
    QCOMPARE(Config.COMIndex, 1);
    QCOMPARE(Config.Autoconnect, true);
    // Checks every slot, including the one the cancelled save had filled inside the dialog.
    for (int I = 0; I < ProfileListSize; ++I) QVERIFY2(SameProfile(ProfileList[I], Before[I]), qPrintable(QString::number(I)));
  }

  void Delete_data() {
    QTest::addColumn<QStringList>("Users");
    QTest::addColumn<int>("Index");
    QTest::addColumn<bool>("Yes");
    QTest::addColumn<QStringList>("After");  // user profile names after OK
    QTest::addColumn<int>("Selected");
    // Deleting selects the entry just above: removing B at 3 leaves A selected at 2, and removing
    // C at 4 leaves B selected at 3.
    QTest::newRow("B of A, B, C") << QStringList{"A", "B", "C"} << 3 << true << QStringList{"A", "C"} << 2;
    QTest::newRow("C of A, B, C") << QStringList{"A", "B", "C"} << 4 << true << QStringList{"A", "B"} << 3;
    // Removing the only user profile selects the built-in AT89S8253 at 1; answering No keeps both
    // the list and the selection.
    QTest::newRow("the only user profile") << QStringList{"A"} << 2 << true << QStringList{} << 1;
    QTest::newRow("answered No") << QStringList{"A", "B"} << 3 << false << QStringList{"A", "B"} << 3;
  }
  void Delete() {
    QFETCH(QStringList, Users);
    QFETCH(int, Index);
    QFETCH(bool, Yes);
    QFETCH(QStringList, After);
    QFETCH(int, Selected);
    std::vector<TProfile> Profiles;
    for (int I = 0; I < Users.size(); ++I)  // each with values of its own
      Profiles.push_back(User(Users[I], 0, 1000 * (I + 1), 100 * (I + 1), -1, Users[I] + QStringLiteral(" info")));
    SetProfiles(Profiles, Index);
    TMessages Messages;
    Messages.Answer = Yes ? classlib::mrYes : classlib::mrNo;
    QVERIFY(RunOptions([&](TFormOptions& F) {
      QVERIFY(F.ButtonDelete->isEnabled());
      F.ButtonDelete->click();
      QCOMPARE(F.ComboBox2->currentIndex(), Selected);
      QCOMPARE(F.ComboBox2->count(), 2 + After.size());
    }));
    QCOMPARE(Messages.Shown.size(), 1);
    // The text is the question, a carriage return, then the name of the profile at Index, offset
    // by the two built-ins.
    QCOMPARE(Messages.Shown[0].Text, QStringLiteral("Are you sure to delete the profile") + QChar(13) +
                                         Users[Index - 2]);
    QCOMPARE(Messages.Shown[0].Type, classlib::TMsgDlgType::mtConfirmation);
    QCOMPARE(Messages.Shown[0].Buttons, unsigned(classlib::mbYes | classlib::mbNo));
    QCOMPARE(Config.Profiles, After.size());
    QCOMPARE(Config.ProfileCount, 2 + After.size());
    QCOMPARE(Config.ProfileIndex, Selected);
    // Selected 1 is the built-in AT89S8253; any other selection takes its name from After, offset
    // by 2.
    QCOMPARE(ProfileList[Selected].Name, Selected == 1 ? QStringLiteral("89S8253 (default)") : After.value(Selected - 2));
    for (int I = 0; I < After.size(); ++I) {
      // Each remaining profile must have moved down intact, so it is matched to its original by
      // name.
      const int Was = static_cast<int>(Users.indexOf(After[I]));
      QVERIFY(SameProfile(ProfileList[2 + I], Profiles[size_t(Was)]));
    }
    QVERIFY(SameProfile(ProfileList[0], DefaultProfile(0)));
    QVERIFY(SameProfile(ProfileList[1], DefaultProfile(1)));
  }

  void DeleteDisabledForBuiltIn() {
    SetProfiles({User("A", 0, 4000, 4000, -1)}, 0);
    TMessages Messages;
    RunOptions([](TFormOptions& F) {
      QVERIFY(!F.ButtonDelete->isEnabled());
      // Index 2 is A, the only user profile.
      Pick(F.ComboBox2, 2);
      QVERIFY(F.ButtonDelete->isEnabled());
      Pick(F.ComboBox2, 1);
      QVERIFY(!F.ButtonDelete->isEnabled());
    }, false);
    // No confirmation appears, since the delete button is never clicked.
    QVERIFY(Messages.Shown.isEmpty());
  }

  // 256 profiles fill the list: no place for another one.
  void SaveDisabledWhenFull_data() {
    QTest::addColumn<int>("Users");
    // Two built-ins plus 254 user profiles fill all 256 slots.
    QTest::newRow("254 user profiles") << MaxUserProfiles;
    QTest::newRow("253 user profiles, one saved") << MaxUserProfiles - 1;
  }
  void SaveDisabledWhenFull() {
    QFETCH(int, Users);
    std::vector<TProfile> Profiles;
    for (int I = 0; I < Users; ++I) Profiles.push_back(User(QStringLiteral("P%1").arg(I), 0, 4000, 4000, -1));
    SetProfiles(Profiles, 2);
    TPromptSeen Seen;
    QVERIFY(RunOptions([&](TFormOptions& F) {
      // Moving to another entry marks the dialog modified.
      Pick(F.ComboBox2, 3);
      // With one slot left, saving fills it and the list reaches ProfileListSize.
      if (Users < MaxUserProfiles) {
        QVERIFY(F.ButtonSave->isEnabled());
        AnswerPrompt(Seen, QStringLiteral("last"), QString());
        F.ButtonSave->click();
        QCOMPARE(F.EditCount, ProfileListSize);
        QCOMPARE(F.ComboBox2->currentText(), QStringLiteral("last"));
      }
      // The dialog is modified but the list is full, so saving stays disabled.
      QVERIFY(F.Modified);
      QVERIFY(!F.ButtonSave->isEnabled());
      Click(F.UpDown1, 1);  // any further change keeps it disabled
      QVERIFY(!F.ButtonSave->isEnabled());
      F.ButtonSaveClick();  // even called directly it has no place to write
      QCOMPARE(F.EditCount, ProfileListSize);
    }));
    QCOMPARE(Config.ProfileCount, ProfileListSize);
    QCOMPARE(Config.Profiles, MaxUserProfiles);
  }

  // OK writes port index, auto-connect, list, counts and index together.
  void OkWritesBack_data() {
    QTest::addColumn<int>("COMIndex");
    QTest::addColumn<int>("Shown");     // ComboBox1's selection on opening
    QTest::addColumn<int>("PickPort");  // -1: none
    QTest::addColumn<int>("Expected");
    QTest::newRow("port kept") << 1 << 1 << -1 << 1;
    QTest::newRow("port picked") << 0 << 0 << 1 << 1;
    // An index of 7 lies beyond the two ports, so no port is shown selected and OK stores -1.
    QTest::newRow("stored index names no port") << 7 << -1 << -1 << -1;
    QTest::newRow("negative index") << -1 << -1 << -1 << -1;
    // Picking a port replaces the out-of-range index.
    QTest::newRow("no port, then one picked") << 7 << -1 << 0 << 0;
  }
  void OkWritesBack() {
    QFETCH(int, COMIndex);
    QFETCH(int, Shown);
    QFETCH(int, PickPort);
    QFETCH(int, Expected);
    SetProfiles({User("A", 0, 4000, 4000, -1), User("B", 4, 4500, 4500, 500000)}, 2);
    Config.COMIndex = COMIndex;
    Config.Autoconnect = false;
    QVERIFY(RunOptions([&](TFormOptions& F) {
      QCOMPARE(F.ComboBox1->currentIndex(), Shown);
      if (PickPort >= 0) Pick(F.ComboBox1, PickPort);
      F.CheckBox1->click();
      // Scoped to this lambda, so it answers Yes to this delete confirmation only.
      TMessages Messages;
      F.ButtonDelete->click();  // A goes, the built-in AT89S8253 is selected
      Pick(F.ComboBox2, 2);     // B
    }));
    QCOMPARE(Config.COMIndex, Expected);
    QVERIFY(Config.Autoconnect);
    // After A is deleted only B remains: the count is 3, there is one user profile, and B sits at
    // slot 2.
    QCOMPARE(Config.ProfileCount, 3);
    QCOMPARE(Config.Profiles, 1);
    QCOMPARE(Config.ProfileIndex, 2);
    QCOMPARE(ProfileList[2].Name, QStringLiteral("B"));
  }

  // No serial port at all: checked in a child whose box lists none.
  void NoSerialPort() {
    // In the parent, this executable is rerun with only NoSerialPort and the marker variable set,
    // so initTestCase runs SPI::Initialize in a fresh process with no ports.
    if (!qEnvironmentVariableIsSet("CORVANE_OPTIONS_CHILD")) {
      QProcess Child;
      QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
      Env.insert(QStringLiteral("CORVANE_OPTIONS_CHILD"), QStringLiteral("1"));
      Child.setProcessEnvironment(Env);
      // The child's output goes to the parent's channels, so its failures appear in the same log.
      Child.setProcessChannelMode(QProcess::ForwardedChannels);
      Child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("NoSerialPort")});
      // No time limit of our own, as in windowchecks::RunWithTwoScreens.
      QVERIFY2(Child.waitForFinished(-1), qPrintable(Child.errorString()));
      QCOMPARE(Child.exitStatus(), QProcess::NormalExit);
      // A nonzero exit code means a check failed in the child.
      QCOMPARE(Child.exitCode(), 0);
      return;
    }
    QVERIFY(SPI::PortList.empty());
    // An empty port list leaves the box empty.
    QCOMPARE(FormOptions->ComboBox1->count(), 0);
    SetProfiles({}, 0);
    // Index 0 names no port here; OK stores -1 because nothing is selected.
    Config.COMIndex = 0;
    QVERIFY(RunOptions([](TFormOptions& F) { QCOMPARE(F.ComboBox1->currentIndex(), -1); }));
    QCOMPARE(Config.COMIndex, -1);
  }

  void FeatureButtonHandlerChangesNothing() {
    SetProfiles({User("A", 4, 4500, 4500, 500000)}, 2);
    const TProfileList Before = ProfileList;
    QVERIFY(RunOptions([](TFormOptions& F) {
      // The handler is called directly because the button itself is never enabled.
      F.ButtonFeatureClick();
      QVERIFY(!F.Modified);
      QVERIFY(!F.ButtonFeature->isEnabled());
    }));
    QVERIFY(SameProfile(ProfileList[2], Before[2]));
  }
};

QTEST_MAIN(TestOptions)
#include "test_options.moc"
