/*
 * Builds a fixed-size modal prompt with a name field and a description field above OK and Cancel.
 * Execute runs the prompt and copies the fields back to the caller only when the dialog is
 * accepted. The global FormNewProfile may point at one instance; the options dialog reuses that
 * instance when it is set and otherwise makes its own.
 */
#include "UnitNewProfile.h"

#include "Forms.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace corvane {

// The destructor clears this pointer when it points at the dying instance, so a caller that tests
// it for null never gets a destroyed dialog.
TFormNewProfile* FormNewProfile = nullptr;

TFormNewProfile::TFormNewProfile(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FormNewProfile"));
  setWindowTitle(QStringLiteral("Save Programming Profile"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);

  Label1 = new QLabel(QStringLiteral("Name:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  EditName = new QLineEdit(this);
  EditName->setObjectName(QStringLiteral("EditName"));
  Label2 = new QLabel(QStringLiteral("Description:"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  EditInfo = new QLineEdit(this);
  EditInfo->setObjectName(QStringLiteral("EditInfo"));
  EditName->setMinimumWidth(260);
  Label1->setBuddy(EditName);
  Label2->setBuddy(EditInfo);

  BitBtnOk = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                             QStringLiteral("OK"), this);
  BitBtnOk->setObjectName(QStringLiteral("BitBtnOk"));
  BitBtnOk->setDefault(true);
  BitBtnCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                                 QStringLiteral("Cancel"), this);
  BitBtnCancel->setObjectName(QStringLiteral("BitBtnCancel"));

  auto* Fields = new QGridLayout;
  Fields->addWidget(Label1, 0, 0);
  Fields->addWidget(EditName, 0, 1);
  Fields->addWidget(Label2, 1, 0);
  Fields->addWidget(EditInfo, 1, 1);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(BitBtnOk);
  Buttons->addWidget(BitBtnCancel);
  auto* Top = new QVBoxLayout(this);
  Top->addLayout(Fields);
  Top->addSpacing(8);
  Top->addLayout(Buttons);
  // SetFixedSize makes the dialog take the layout's size hint and stops the user from resizing it.
  Top->setSizeConstraint(QLayout::SetFixedSize);

  // accept and reject end the exec loop that Execute runs, which then returns Accepted or
  // Rejected.
  connect(BitBtnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TFormNewProfile::~TFormNewProfile() {
  if (FormNewProfile == this) FormNewProfile = nullptr;
}

bool TFormNewProfile::Execute(QString& Name, QString& Info) {
  // The name is cleared on every call, so a reused instance never shows the name that was entered
  // last time.
  EditName->clear();
  EditInfo->setText(Info);
  EditName->setFocus();
  classlib::CentreOnMainFormScreen(this);
  // Cancel, Escape and the close button all give a result other than Accepted, and the caller's
  // strings are then left untouched.
  if (exec() != QDialog::Accepted) return false;
  Name = EditName->text();
  Info = EditInfo->text();
  return true;
}

}  // namespace corvane
