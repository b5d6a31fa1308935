#include "UnitHelp.h"

#include "Forms.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>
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

// Courier New's metrics: an advance of 0.6 em and lines of 1.133 em, with
// which the eighteen lines fit the memo. Fonts that only share its advance
// (Nimbus Mono PS) have taller lines.
bool CourierNewMetrics(const QFont& Font) {
  const QFontMetricsF M(Font);
  const qreal Em = Font.pixelSize();
  return EvenlySpaced(Font) && std::abs(M.horizontalAdvance(QLatin1Char('W')) - 0.6 * Em) < 0.05 * Em &&
         std::abs(M.lineSpacing() - 1.1328 * Em) < 0.03 * Em;
}

QFont Typewriter(const QString& Family, int PixelSize) {
  QFont F(Family);
  F.setStyleHint(QFont::TypeWriter);
  F.setFixedPitch(true);
  F.setPixelSize(PixelSize);
  return F;
}

// Courier New, or a font with its metrics, where one is installed; else the
// evenly spaced font with the lowest lines, in which the memo may still have
// to scroll.
QFont FixedPitchFont(int PixelSize) {
  for (const char* Family : {"Courier New", "Liberation Mono", "Cousine"}) {
    const QFont F = Typewriter(QLatin1String(Family), PixelSize);
    if (CourierNewMetrics(F)) return F;
  }
  QStringList Candidates{QFontDatabase::systemFont(QFontDatabase::FixedFont).family(),
                         QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Nimbus Mono PS")};
  for (const QString& Family : QFontDatabase::families())
    if (QFontDatabase::isFixedPitch(Family)) Candidates << Family;
  QFont Best = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  Best.setPixelSize(PixelSize);
  qreal BestLine = 0;
  for (const QString& Family : Candidates) {
    const QFont F = Typewriter(Family, PixelSize);
    const qreal Line = QFontMetricsF(F).lineSpacing();
    if (EvenlySpaced(F) && (BestLine == 0 || Line < BestLine)) {
      Best = F;
      BestLine = Line;
    }
  }
  return Best;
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
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  const QFont Mono = FixedPitchFont(13);
  Memo1->setFont(Mono);
  QPalette P = Memo1->palette();
  P.setColor(QPalette::Base, P.color(QPalette::Button));
  P.setColor(QPalette::Text, P.color(QPalette::Highlight));
  Memo1->setPalette(P);
  Memo1->viewport()->setPalette(P);
  Memo1->setPlainText(HelpLines().join(QLatin1Char('\n')));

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
  // The designed client area whatever the fonts: the memo takes what the
  // button leaves, and scrolls where its font needs more.
  setFixedSize(DesignClientWidth, DesignClientHeight);
}

void TFormHelp::ConnectHandlers() {
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

void TFormHelp::ShowHelp() {
  classlib::CentreOnMainFormScreen(this);
  exec();
}

}  // namespace corvane
