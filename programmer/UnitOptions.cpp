/*
 * Runs the options dialog. Execute loads the port index, the auto-connect flag and a working copy
 * of the profile list from Config and ProfileList, and exec lets the user edit them; only on OK
 * are the copy and the choices written back. ShowProfile pushes the selected profile's fields into
 * the controls, and the handlers go the other way: they write control changes into
 * EditProfiles[Selected()] and then call ShowProfile again. The Updating flag breaks the loop
 * between the two, because each setChecked in ShowProfile emits toggled. Save appends a new
 * profile built from the controls, Delete removes a non-default profile and shifts the rest down,
 * and EditCount marks how many entries of the copy are in use.
 */
#include "UnitOptions.h"

#include "Forms.h"
#include "MessageBox.h"
#include "ProgRequest.h"
#include "SPI.h"
#include "StringTable.h"
#include "UnitNewProfile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace corvane {

TFormOptions* FormOptions = nullptr;

namespace {

// Sets the object name and hands back the same pointer, so a widget can be created, named and
// stored in one expression.
template <typename W>
W* Named(W* Widget, const char* Name) {
  Widget->setObjectName(QLatin1String(Name));
  return Widget;
}

// Hidden wait controls keep their place, so the dialog does not jump when a
// profile without that wait is shown.
void KeepPlaceWhenHidden(QWidget* W) {
  // With retainSizeWhenHidden set, the layout keeps reserving the widget's space while
  // setVisible(false) hides it.
  QSizePolicy P = W->sizePolicy();
  P.setRetainSizeWhenHidden(true);
  W->setSizePolicy(P);
}

}  // namespace

TFormOptions::TFormOptions(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FormOptions"));
  setWindowTitle(QStringLiteral("Options"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  // The order matters: ConnectHandlers needs the widgets that CreateControls makes, and FormCreate
  // fills ComboBox1, which must already exist.
  CreateControls();
  ConnectHandlers();
  FormCreate();
}

TFormOptions::~TFormOptions() {
  if (FormOptions == this) FormOptions = nullptr;
}

void TFormOptions::CreateControls() {
  // Port settings.
  Panel1 = Named(new QFrame(this), "Panel1");
  Panel1->setFrameShape(QFrame::StyledPanel);
  Label1 = Named(new QLabel(QStringLiteral("Serial &Port:"), Panel1), "Label1");
  ComboBox1 = Named(new classlib::TElidedComboBox(Panel1), "ComboBox1");
  ComboBox1->setMinimumWidth(160);
  Label1->setBuddy(ComboBox1);
  CheckBox1 = Named(new QCheckBox(QStringLiteral("try to &connect at program launch"), Panel1),
                    "CheckBox1");
  auto* PortGrid = new QGridLayout(Panel1);
  PortGrid->addWidget(Label1, 0, 0);
  PortGrid->addWidget(ComboBox1, 0, 1);
  PortGrid->addWidget(CheckBox1, 1, 0, 1, 3);
  PortGrid->setColumnStretch(2, 1);

  // Profile.
  Panel2 = Named(new QFrame(this), "Panel2");
  Panel2->setFrameShape(QFrame::StyledPanel);
  Label2 = Named(new QLabel(QStringLiteral("Programming Profile:"), Panel2), "Label2");
  ComboBox2 = Named(new classlib::TElidedComboBox(Panel2), "ComboBox2");
  ComboBox2->setMaxVisibleItems(12);
  Label2->setBuddy(ComboBox2);
  LabelInfo = Named(new classlib::TElidedLabel(Panel2), "LabelInfo");
  LabelInfo->setText(QStringLiteral("(no information available)"));
  Label5 = Named(new QLabel(QStringLiteral(
                     "Profile changes of default profiles will be lost after program leave!"),
                            Panel2),
                 "Label5");
  Label5->setWordWrap(true);
  Label5->setStyleSheet(QStringLiteral("color: gray;"));

  Label3 = Named(new QLabel(QStringLiteral("Microcontroller type:"), Panel2), "Label3");
  RadioButton1 = Named(new QRadioButton(QStringLiteral("AT89S8252"), Panel2), "RadioButton1");
  RadioButton2 = Named(new QRadioButton(QStringLiteral("AT90xx"), Panel2), "RadioButton2");
  RadioButton3 = Named(new QRadioButton(QStringLiteral("ATtiny"), Panel2), "RadioButton3");
  RadioButton4 = Named(new QRadioButton(QStringLiteral("ATmega"), Panel2), "RadioButton4");
  RadioButton5 = Named(new QRadioButton(QStringLiteral("AT89S8253"), Panel2), "RadioButton5");
  RadioButton6 = Named(new QRadioButton(QStringLiteral("AT89S52"), Panel2), "RadioButton6");
  RadioButton7 = Named(new QRadioButton(QStringLiteral("AT89S53"), Panel2), "RadioButton7");
  // A button checked by default lets CheckedType return a code even before any profile is shown.
  RadioButton1->setChecked(true);

  CheckBoxSCK = Named(new QCheckBox(QStringLiteral("SCK quiescent high"), Panel2), "CheckBoxSCK");
  CheckBoxMISO = Named(new QCheckBox(QStringLiteral("MISO inverted"), Panel2), "CheckBoxMISO");
  CheckBoxMOSI = Named(new QCheckBox(QStringLiteral("MOSI inverted"), Panel2), "CheckBoxMOSI");

  // Each wait is a read-only edit beside an up-down. The value changes only through the up-down,
  // whose Click handler stores it, and ShowProfile then rewrites the text. The up-down is made as
  // tall as the edit so that the pair lines up.
  auto MakeWait = [this](const char* EditName, const char* UpDownName, const QString& Text,
                         int Min, int Max, int Step, int Position) {
    auto* Edit = Named(new QLineEdit(Text, Panel2), EditName);
    Edit->setReadOnly(true);
    Edit->setFixedWidth(70);
    Edit->setAlignment(Qt::AlignRight);
    auto* UpDown = Named(new classlib::TUpDown(Panel2), UpDownName);
    UpDown->SetRange(Min, Max);
    UpDown->SetIncrement(Step);
    UpDown->SetWrap(false);
    UpDown->SetPosition(Position);
    UpDown->setFixedHeight(Edit->sizeHint().height());
    return std::pair{Edit, UpDown};
  };
  Label4 = Named(new QLabel(QStringLiteral("Programming wait time:"), Panel2), "Label4");
  Label6 = Named(new QLabel(QStringLiteral("Flash"), Panel2), "Label6");
  // The flash wait spans positions 1 to 100 in the tenths that TenthsText shows, so the shortest
  // flash wait is 0,1ms. The start position of 10 matches the text 1,0ms.
  std::tie(EditWait, UpDown1) = MakeWait("EditWait", "UpDown1", QStringLiteral("1,0ms"), 1, 100, 1, 10);
  Label7 = Named(new QLabel(QStringLiteral("E²PROM"), Panel2), "Label7");
  // Unlike the flash wait, the EEPROM wait may go down to 0.
  std::tie(EditWait2, UpDown2) = MakeWait("EditWait2", "UpDown2", QStringLiteral("1,0ms"), 0, 100, 1, 10);
  LabelCE = Named(new QLabel(QStringLiteral("Chip erase wait time:"), Panel2), "LabelCE");
  // The erase wait is whole milliseconds as shown by EraseText, from 0 to 1000 in steps of 10.
  std::tie(EditWait3, UpDown3) = MakeWait("EditWait3", "UpDown3", QStringLiteral("0"), 0, 1000, 10, 0);
  for (QWidget* W : {static_cast<QWidget*>(Label7), static_cast<QWidget*>(EditWait2),
                     static_cast<QWidget*>(UpDown2), static_cast<QWidget*>(LabelCE),
                     static_cast<QWidget*>(EditWait3), static_cast<QWidget*>(UpDown3)})
    KeepPlaceWhenHidden(W);

  ButtonSave = Named(new QPushButton(QStringLiteral("Save profile as..."), Panel2), "ButtonSave");
  ButtonSave->setToolTip(QStringLiteral("save settings under new profile"));
  ButtonDelete = Named(new QPushButton(QStringLiteral("Delete profile..."), Panel2), "ButtonDelete");
  ButtonDelete->setToolTip(QStringLiteral("delete the selected profile"));
  ButtonFeature = Named(new QPushButton(QStringLiteral("Features..."), Panel2), "ButtonFeature");
  ButtonFeature->setToolTip(QStringLiteral("read, modify and write fuse bits"));
  KeepPlaceWhenHidden(ButtonFeature);

  auto* Types = new QVBoxLayout;
  Types->addWidget(Label3);
  for (QRadioButton* R : {RadioButton1, RadioButton2, RadioButton3, RadioButton4, RadioButton5,
                          RadioButton6, RadioButton7})
    Types->addWidget(R);
  Types->addStretch(1);

  auto* Waits = new QGridLayout;
  Waits->setHorizontalSpacing(6);
  Waits->addWidget(Label6, 0, 0);
  Waits->addWidget(EditWait, 0, 1);
  Waits->addWidget(UpDown1, 0, 2);
  Waits->addWidget(Label7, 1, 0);
  Waits->addWidget(EditWait2, 1, 1);
  Waits->addWidget(UpDown2, 1, 2);
  Waits->setColumnStretch(3, 1);
  auto* Erase = new QHBoxLayout;
  Erase->addWidget(EditWait3);
  Erase->addWidget(UpDown3);
  Erase->addStretch(1);
  Erase->setSpacing(6);

  auto* Lines = new QVBoxLayout;
  Lines->addWidget(CheckBoxSCK);
  Lines->addWidget(CheckBoxMISO);
  Lines->addWidget(CheckBoxMOSI);
  Lines->addSpacing(6);
  Lines->addWidget(Label4);
  Lines->addLayout(Waits);
  Lines->addSpacing(6);
  Lines->addWidget(LabelCE);
  Lines->addLayout(Erase);
  Lines->addStretch(1);

  auto* Columns = new QHBoxLayout;
  Columns->addLayout(Types);
  Columns->addSpacing(24);
  Columns->addLayout(Lines, 1);

  auto* ProfileButtons = new QHBoxLayout;
  ProfileButtons->addWidget(ButtonSave);
  ProfileButtons->addWidget(ButtonDelete);
  ProfileButtons->addStretch(1);
  ProfileButtons->addWidget(ButtonFeature);

  auto* ProfileBox = new QVBoxLayout(Panel2);
  ProfileBox->addWidget(Label2);
  ProfileBox->addWidget(ComboBox2);
  ProfileBox->addWidget(LabelInfo);
  ProfileBox->addWidget(Label5);
  ProfileBox->addSpacing(6);
  ProfileBox->addLayout(Columns);
  ProfileBox->addSpacing(6);
  ProfileBox->addLayout(ProfileButtons);

  BitBtnOk = Named(new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                                   QStringLiteral("OK"), this),
                   "BitBtnOk");
  BitBtnOk->setDefault(true);
  BitBtnCancel = Named(new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                                       QStringLiteral("Cancel"), this),
                       "BitBtnCancel");
  auto* DialogButtons = new QHBoxLayout;
  DialogButtons->addStretch(1);
  DialogButtons->addWidget(BitBtnOk);
  DialogButtons->addWidget(BitBtnCancel);

  auto* Top = new QVBoxLayout(this);
  Top->addWidget(Panel1);
  Top->addWidget(Panel2);
  Top->addLayout(DialogButtons);
  Panel2->setMinimumWidth(420);
  // Sized once by the design's own texts; profile names and descriptions fit
  // into it (or are shortened), they never widen it.
  ensurePolished();
  // ensurePolished above applies the style first, so that sizeHint includes the style's fonts and
  // margins before the size is frozen.
  setFixedSize(sizeHint());
}

void TFormOptions::ConnectHandlers() {
  // activated: the user's choice only, not the index that Execute sets.
  connect(ComboBox2, &QComboBox::activated, this, [this] { ComboBox2Change(); });
  // toggled fires for the button being unchecked as well as for the one being checked, so the
  // Checked test makes a single type change call RadioButton1Click once.
  for (QRadioButton* R : {RadioButton1, RadioButton2, RadioButton3, RadioButton4, RadioButton5})
    connect(R, &QRadioButton::toggled, this, [this](bool Checked) {
      if (Checked) RadioButton1Click();
    });
  for (QCheckBox* C : {CheckBoxSCK, CheckBoxMISO, CheckBoxMOSI})
    connect(C, &QCheckBox::toggled, this, [this] { RadioButton1Click(); });
  connect(UpDown1, &classlib::TUpDown::Click, this, [this] { UpDown1Click(); });
  connect(UpDown2, &classlib::TUpDown::Click, this, [this] { UpDown2Click(); });
  connect(UpDown3, &classlib::TUpDown::Click, this, [this] { UpDown3Click(); });
  connect(ButtonSave, &QPushButton::clicked, this, &TFormOptions::ButtonSaveClick);
  connect(ButtonDelete, &QPushButton::clicked, this, &TFormOptions::ButtonDeleteClick);
  connect(ButtonFeature, &QPushButton::clicked, this, &TFormOptions::ButtonFeatureClick);
  connect(BitBtnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormOptions::FormCreate() {
  Updating = false;
  ComboBox1->clear();
  // The port list is read only here, at construction, so ComboBox1 shows the ports that
  // SPI::PortList held when the dialog was built.
  for (const std::string& Port : SPI::PortList) ComboBox1->addItem(QString::fromStdString(Port));
  ComboBox1->setCurrentIndex(ComboBox1->count() > 0 ? 0 : -1);
  // Only RadioButton1 and RadioButton5 stay selectable. ShowProfile can still check a disabled
  // button, so a profile of another type is displayed, but the user cannot pick that type.
  for (QRadioButton* R : {RadioButton2, RadioButton3, RadioButton4, RadioButton6, RadioButton7})
    R->setEnabled(false);
}

QString TFormOptions::TenthsText(int Position) {
  // Splits a count of tenths into whole and decimal digits with a comma: 7 gives 0,7ms and 100
  // gives 10,0ms.
  return QStringLiteral("%1,%2ms").arg(Position / 10).arg(Position % 10);
}

QString TFormOptions::EraseText(int Position) {
  return QString::number(Position) + QStringLiteral("ms");
}

int TFormOptions::Selected() const {
  const int I = ComboBox2->currentIndex();
  // Guards every lookup in EditProfiles: an empty combo gives -1, and so does any index at or past
  // EditCount.
  return I >= 0 && I < EditCount ? I : -1;
}

int TFormOptions::CheckedType() const {
  // The button order is the type code, from RadioButton1 as 0 to RadioButton7 as 6; ShowProfile
  // uses the same mapping with P.Type.
  const std::array<QRadioButton*, 7> Buttons{RadioButton1, RadioButton2, RadioButton3, RadioButton4,
                                             RadioButton5, RadioButton6, RadioButton7};
  for (int I = 0; I < 7; ++I)
    if (Buttons[I]->isChecked()) return I;
  return -1;
}

bool TFormOptions::Execute() {
  // A stored port index outside the list leaves no port selected, and that -1 is what OK then
  // writes back.
  ComboBox1->setCurrentIndex(Config.COMIndex >= 0 && Config.COMIndex < ComboBox1->count()
                                 ? Config.COMIndex
                                 : -1);
  CheckBox1->setChecked(Config.Autoconnect);
  EditProfiles = ProfileList;
  // The clamp keeps a stored count from going below zero or past the list's storage.
  EditCount = std::clamp(Config.ProfileCount, 0, ProfileListSize);
  ComboBox2->clear();
  for (int I = 0; I < EditCount; ++I) ComboBox2->addItem(EditProfiles[I].Name);
  // A stale profile index falls back to the first entry. setCurrentIndex does not emit activated,
  // so this does not set Modified.
  ComboBox2->setCurrentIndex(Config.ProfileIndex >= 0 && Config.ProfileIndex < EditCount
                                 ? Config.ProfileIndex
                                 : 0);
  // Modified is reset before ShowProfile, so Save starts disabled until the user changes
  // something.
  Modified = false;
  ShowProfile();

  classlib::CentreOnMainFormScreen(this);
  if (exec() != QDialog::Accepted) return false;

  // This is reached only on OK. On Cancel, Config and ProfileList keep their values, and the next
  // Execute copies the list afresh, which drops any edits left in EditProfiles.
  Config.COMIndex = ComboBox1->currentIndex();
  Config.Autoconnect = CheckBox1->isChecked();
  ProfileList = EditProfiles;
  Config.ProfileCount = EditCount;
  Config.Profiles = EditCount - 2;
  Config.ProfileIndex = ComboBox2->currentIndex();
  return true;
}

void TFormOptions::ShowProfile() {
  if (Updating) return;
  const int Sel = Selected();
  if (Sel < 0) return;
  // While Updating is set, RadioButton1Click returns at once when the setChecked calls below emit
  // toggled. Displaying a profile therefore never writes back into it or marks the dialog as
  // modified.
  Updating = true;
  const TProfile& P = EditProfiles[Sel];
  LabelInfo->setText(P.Info);

  const std::array<QRadioButton*, 7> Types{RadioButton1, RadioButton2, RadioButton3, RadioButton4,
                                           RadioButton5, RadioButton6, RadioButton7};
  // A type code beyond the seven buttons leaves the previous check in place.
  if (P.Type < Types.size()) Types[P.Type]->setChecked(true);
  CheckBoxSCK->setChecked(P.SCK);
  CheckBoxMISO->setChecked(P.MISO);
  CheckBoxMOSI->setChecked(P.MOSI);

  // Stored waits are 100 times the position: WaitFlash 2500 gives position 25 and the text 2,5ms.
  // A stored 2550 also shows 2,5ms, because the division truncates.
  UpDown1->SetPosition(P.WaitFlash / 100);
  EditWait->setText(TenthsText(UpDown1->Position()));

  // A negative wait marks a profile that has no such wait. Its controls are hidden, but
  // KeepPlaceWhenHidden keeps their room in the layout.
  const bool HasEeprom = P.WaitEEPROM >= 0;
  Label7->setVisible(HasEeprom);
  EditWait2->setVisible(HasEeprom);
  UpDown2->setVisible(HasEeprom);
  if (HasEeprom) {
    UpDown2->SetPosition(P.WaitEEPROM / 100);
    EditWait2->setText(TenthsText(UpDown2->Position()));
  }

  const bool HasErase = P.WaitErase >= 0;
  LabelCE->setVisible(HasErase);
  EditWait3->setVisible(HasErase);
  UpDown3->setVisible(HasErase);
  if (HasErase) {
    // The erase wait is 1000 times the position, so WaitErase 250000 shows as 250ms.
    UpDown3->SetPosition(P.WaitErase / 1000);
    EditWait3->setText(EraseText(UpDown3->Position()));
  }

  // A full list has no room for another profile.
  ButtonSave->setEnabled(Modified && EditCount < ProfileListSize);
  ButtonDelete->setEnabled(!P.IsDefault);
  // A type that is in neither group leaves the Features button's visibility as it was.
  switch (P.Type) {
    case dtATtiny: case dtATmega: case dtAT89S8253: case dtAT89S52:
      ButtonFeature->setVisible(true);
      break;
    case dtAT89S8252: case dtAT90xx: case dtAT89S53:
      ButtonFeature->setVisible(false);
      break;
    default:
      break;
  }
  // Whether it is visible or not, the Features button is always left disabled here.
  ButtonFeature->setEnabled(false);
  Updating = false;
}

void TFormOptions::ComboBox2Change() {
  // Picking another profile counts as a change, which enables Save so the user can store a copy of
  // it.
  Modified = true;
  ShowProfile();
}

void TFormOptions::RadioButton1Click() {
  if (Updating) return;
  const int Sel = Selected();
  if (Sel < 0) return;
  // Updating is held while the controls are read. It is cleared before ShowProfile, which would
  // otherwise return at once.
  Updating = true;
  TProfile& P = EditProfiles[Sel];
  const int Type = CheckedType();
  // With no button checked, the stored type stays as it was.
  if (Type >= 0) P.Type = static_cast<uint8_t>(Type);
  P.SCK = CheckBoxSCK->isChecked();
  P.MISO = CheckBoxMISO->isChecked();
  P.MOSI = CheckBoxMOSI->isChecked();
  Modified = true;
  Updating = false;
  ShowProfile();
}

void TFormOptions::UpDown1Click() {
  const int Sel = Selected();
  if (Sel < 0) return;
  // The value is written back at the stored scale, so position 25 becomes WaitFlash 2500; a stored
  // 2550 loses its remainder once the up-down is used.
  EditProfiles[Sel].WaitFlash = UpDown1->Position() * 100;
  Modified = true;
  ShowProfile();
}

void TFormOptions::UpDown2Click() {
  const int Sel = Selected();
  if (Sel < 0) return;
  EditProfiles[Sel].WaitEEPROM = UpDown2->Position() * 100;
  Modified = true;
  ShowProfile();
}

void TFormOptions::UpDown3Click() {
  const int Sel = Selected();
  if (Sel < 0) return;
  EditProfiles[Sel].WaitErase = UpDown3->Position() * 1000;
  Modified = true;
  ShowProfile();
}

void TFormOptions::ButtonSaveClick() {
  const int Sel = Selected();
  // A full list cannot take another profile, which matches the rule for the Save button's enabled
  // state.
  if (Sel < 0 || EditCount >= ProfileListSize) return;
  QString Name;
  QString Info = EditProfiles[Sel].Info;
  // Uses the shared FormNewProfile when one exists. Otherwise a private prompt is made here, and
  // the unique_ptr destroys it on every return path.
  std::unique_ptr<TFormNewProfile> OwnPrompt;
  TFormNewProfile* Prompt = FormNewProfile;
  if (!Prompt) {
    OwnPrompt = std::make_unique<TFormNewProfile>(this);
    Prompt = OwnPrompt.get();
  }
  // Name starts empty and Info starts as the selected profile's description; on Cancel nothing is
  // added.
  if (!Prompt->Execute(Name, Info)) return;

  // The new profile goes at EditCount, the first free slot. Its values come from the controls as
  // they stand, not from EditProfiles[Sel], and an empty or repeated name is stored exactly as
  // entered.
  TProfile& P = EditProfiles[EditCount];
  P.Name = Name;
  P.Info = Info;
  P.IsDefault = false;
  const int Type = CheckedType();
  P.Type = Type >= 0 ? static_cast<uint8_t>(Type) : EditProfiles[Sel].Type;
  P.SCK = CheckBoxSCK->isChecked();
  P.MISO = CheckBoxMISO->isChecked();
  P.MOSI = CheckBoxMOSI->isChecked();
  P.WaitFlash = UpDown1->Position() * 100;
  // A hidden wait control gives -1, the no-such-wait marker, rather than a stale up-down position.
  P.WaitEEPROM = UpDown2->isHidden() ? -1 : UpDown2->Position() * 100;
  P.WaitErase = UpDown3->isHidden() ? -1 : UpDown3->Position() * 1000;
  ++EditCount;

  ComboBox2->addItem(P.Name);
  // Selecting the new last entry from code does not emit activated, so Modified keeps its current
  // value.
  ComboBox2->setCurrentIndex(ComboBox2->count() - 1);
  ShowProfile();
}

void TFormOptions::ButtonDeleteClick() {
  const int I = Selected();
  // Default profiles are refused here as well, not only through the disabled button.
  if (I < 0 || EditProfiles[I].IsDefault) return;
  const QString Text = LoadStr(65286) + QChar(13) + EditProfiles[I].Name;
  if (classlib::MessageDlg(Text, classlib::TMsgDlgType::mtConfirmation,
                           classlib::mbYes | classlib::mbNo, this) != classlib::mrYes)
    return;
  std::copy(EditProfiles.begin() + I + 1, EditProfiles.begin() + EditCount,
            EditProfiles.begin() + I);
  --EditCount;
  // Removing the combo item keeps the combo's indices aligned with EditProfiles, and the previous
  // entry is then selected.
  ComboBox2->removeItem(I);
  ComboBox2->setCurrentIndex(I - 1);
  ShowProfile();
}

void TFormOptions::ButtonFeatureClick() {
  // The request a fuse-bit dialog would need; nothing opens that dialog here.
  [[maybe_unused]] devices::TProgRequest Request;
  // Fields that the dialog's controls do not supply are zeroed, while the line settings are taken
  // from the check boxes.
  Request.Data = nullptr;
  Request.Size = 0;
  Request.StartAddress = 0;
  Request.EEPROM = false;
  Request.SCK = CheckBoxSCK->isChecked();
  Request.MISO = CheckBoxMISO->isChecked();
  Request.MOSI = CheckBoxMOSI->isChecked();
  Request.WaitFlash = 0;
  Request.WaitEEPROM = 0;
  Request.WaitErase = 0;
  Request.Verify = false;
}

}  // namespace corvane
