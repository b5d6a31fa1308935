#include "UnitHelp.h"

#include "Forms.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <string_view>

namespace corvane {

TFormHelp* FormHelp = nullptr;

namespace {

// Every character of the help text as wide as any other: the columns of the
// option list depend on it.
bool EvenlySpaced(const QFont& Font) {
  const QFontMetrics M(Font);
  const int Width = M.horizontalAdvance(QLatin1Char('W'));
  if (Width <= 0) return false;
  for (char C : std::string_view(" !\"#%'()/.:=,0123456789ABHMPSTVacdfilmnoprstwxy"))
    if (M.horizontalAdvance(QLatin1Char(C)) != Width) return false;
  return true;
}

// Courier New where it is installed, else the first evenly spaced font found.
QFont FixedPitchFont(int PixelSize) {
  QStringList Candidates{QStringLiteral("Courier New"),
                         QFontDatabase::systemFont(QFontDatabase::FixedFont).family(),
                         QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                         QStringLiteral("Nimbus Mono PS")};
  for (const QString& Family : QFontDatabase::families())
    if (QFontDatabase::isFixedPitch(Family)) Candidates << Family;
  for (const QString& Family : Candidates) {
    QFont F(Family);
    F.setStyleHint(QFont::TypeWriter);
    F.setFixedPitch(true);
    F.setPixelSize(PixelSize);
    if (EvenlySpaced(F)) return F;
  }
  QFont F = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  F.setPixelSize(PixelSize);
  return F;
}

}  // namespace

QStringList TFormHelp::HelpLines() {
  return {
      QStringLiteral("/C=  select COM port. Example: /C=2 (COM2, invalid ports ignored)"),
      QStringLiteral("/P=  select stored profile. Example: /P=2 (89S8253)"),
      QStringLiteral("/M=  Flash or EEPROM. /M=E selects EEPROM, any other Flash"),
      QStringLiteral("/A=  start address (decimal). Example: /A=512"),
      QStringLiteral("/F=  file name. Example for a long name: /F=\"d:\\My File.bin\""),
      QStringLiteral("/V=  set verify. off: /V=0  on: /V=1"),
      QStringLiteral("/B=  set backup. off: /B=0  on: /B=1"),
      QStringLiteral("/T=  autoconnect on: /T=1 (required for programming)"),
      QStringLiteral("/S=  write file data to microcontroller"),
      QStringLiteral("     0 : invisible window (view on error), exit after writing"),
      QStringLiteral("     1 : exit after writing"),
      QStringLiteral("     2 : exit after writing, if no error occured"),
      QStringLiteral("     3 : don't exit"),
      QStringLiteral("/H=1 show this help (no more action)"),
      QString(),
      QStringLiteral("Only declared parameters overwrites stored settings."),
      QStringLiteral("The command line parameters are not case sensitive."),
      QStringLiteral("The order of the parameters don't care."),
  };
}

TFormHelp::TFormHelp(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FormHelp"));
  setWindowTitle(QStringLiteral("µC Programmer over Quorvel - command line parameters"));
  // A dialog border without any title-bar buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  CreateControls();
  ConnectHandlers();
}

TFormHelp::~TFormHelp() {
  if (FormHelp == this) FormHelp = nullptr;
}

void TFormHelp::CreateControls() {
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setFrameShape(QFrame::NoFrame);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  const QFont Mono = FixedPitchFont(13);
  Memo1->setFont(Mono);
  QPalette P = Memo1->palette();
  P.setColor(QPalette::Base, P.color(QPalette::Button));
  P.setColor(QPalette::Text, P.color(QPalette::Highlight));
  Memo1->setPalette(P);
  Memo1->viewport()->setPalette(P);
  Memo1->setPlainText(HelpLines().join(QLatin1Char('\n')));

  // Wide and high enough for the longest line and all eighteen lines.
  const QFontMetrics Metrics(Mono);
  int Widest = 0;
  for (const QString& Line : HelpLines()) Widest = std::max(Widest, Metrics.horizontalAdvance(Line));
  const int TextWidth = Widest + 2 * static_cast<int>(Memo1->document()->documentMargin()) + 12;
  const int TextHeight = Metrics.lineSpacing() * (static_cast<int>(HelpLines().size()) + 1) +
                         2 * static_cast<int>(Memo1->document()->documentMargin());
  Memo1->setMinimumSize(std::max(569, TextWidth), std::max(297, TextHeight));

  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"),
                            this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setDefault(true);

  auto* Buttons = new QHBoxLayout;
  Buttons->setContentsMargins(8, 0, 8, 4);
  Buttons->addStretch(1);
  Buttons->addWidget(BitBtn1);
  auto* Top = new QVBoxLayout(this);
  Top->setContentsMargins(0, 0, 0, 0);
  Top->setSpacing(2);
  Top->addWidget(Memo1);
  Top->addLayout(Buttons);
  // The designed client area, or what this platform's font needs for the text.
  ensurePolished();
  setFixedSize(sizeHint().expandedTo(QSize(DesignClientWidth, DesignClientHeight)));
}

void TFormHelp::ConnectHandlers() {
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

void TFormHelp::ShowHelp() {
  classlib::CentreOnMainFormScreen(this);
  exec();
}

}  // namespace corvane
