// The save-profile prompt: a name and a description for a new user profile.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

class TFormNewProfile : public QDialog {
  Q_OBJECT
 public:
  explicit TFormNewProfile(QWidget* Parent = nullptr);
  ~TFormNewProfile() override;

  QLabel* Label1 = nullptr;
  QLineEdit* EditName = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* EditInfo = nullptr;
  QPushButton* BitBtnOk = nullptr;
  QPushButton* BitBtnCancel = nullptr;

  // Starts with an empty name (the one passed in is not shown) and the given
  // description. True on OK, with both strings holding what was entered;
  // otherwise both stay as they were.
  bool Execute(QString& Name, QString& Info);
};

extern TFormNewProfile* FormNewProfile;

}  // namespace corvane
