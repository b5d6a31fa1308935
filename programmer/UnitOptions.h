// The options dialog: serial port, auto-connect and the programming profiles.
// It edits a working copy of the profile list and publishes it only on OK.
#pragma once

#include "Forms.h"
#include "UnitConfig.h"
#include "UpDown.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace corvane {

class TFormOptions : public QDialog {
  Q_OBJECT
 public:
  explicit TFormOptions(QWidget* Parent = nullptr);
  ~TFormOptions() override;

  // Controls, in design order.
  QFrame* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  classlib::TElidedComboBox* ComboBox1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QFrame* Panel2 = nullptr;
  QLabel* Label2 = nullptr;
  classlib::TElidedComboBox* ComboBox2 = nullptr;
  classlib::TElidedLabel* LabelInfo = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label3 = nullptr;
  QRadioButton* RadioButton1 = nullptr;
  QRadioButton* RadioButton2 = nullptr;
  QRadioButton* RadioButton3 = nullptr;
  QRadioButton* RadioButton4 = nullptr;
  QRadioButton* RadioButton5 = nullptr;
  QRadioButton* RadioButton6 = nullptr;
  QRadioButton* RadioButton7 = nullptr;
  QCheckBox* CheckBoxSCK = nullptr;
  QCheckBox* CheckBoxMISO = nullptr;
  QCheckBox* CheckBoxMOSI = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label6 = nullptr;
  QLineEdit* EditWait = nullptr;
  classlib::TUpDown* UpDown1 = nullptr;
  QLabel* Label7 = nullptr;
  QLineEdit* EditWait2 = nullptr;
  classlib::TUpDown* UpDown2 = nullptr;
  QLabel* LabelCE = nullptr;
  QLineEdit* EditWait3 = nullptr;
  classlib::TUpDown* UpDown3 = nullptr;
  QPushButton* ButtonSave = nullptr;
  QPushButton* ButtonDelete = nullptr;
  QPushButton* ButtonFeature = nullptr;
  QPushButton* BitBtnOk = nullptr;
  QPushButton* BitBtnCancel = nullptr;

  // Fields.
  bool Updating = false;  // ShowProfile or RadioButton1Click at work
  bool Modified = false;  // anything changed since the dialog opened
  int32_t EditCount = 0;  // profiles in EditProfiles
  TProfileList EditProfiles;

  // True when closed with OK; Config and ProfileList then hold the result.
  bool Execute();
  // Brings the profile controls up to date with the selected profile.
  void ShowProfile();

  void FormCreate();
  void ComboBox2Change();
  void RadioButton1Click();
  void UpDown1Click();
  void UpDown2Click();
  void UpDown3Click();
  void ButtonSaveClick();
  void ButtonDeleteClick();
  void ButtonFeatureClick();

  // The texts the wait edits show for an up-down position.
  static QString TenthsText(int Position);   // 45 -> "4,5ms"
  static QString EraseText(int Position);    // 500 -> "500ms"

 private:
  void CreateControls();
  void ConnectHandlers();
  // Index into EditProfiles of the profile ComboBox2 shows, -1 for none.
  int Selected() const;
  // Code of the first checked type button, -1 when none is checked.
  int CheckedType() const;
};

extern TFormOptions* FormOptions;

}  // namespace corvane
