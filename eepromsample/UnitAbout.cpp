/*
 * Builds and shows the program's about dialog. The constructor runs CreateDesign to create the
 * widgets and layouts, then ConnectEvents to wire Ok to accept, then FormCreate to fill the two
 * web links from string resources. FormCreate must come after CreateDesign because it writes to
 * labels created there. ShowAbout centres the dialog on the primary screen and runs it modally.
 */
#include "UnitAbout.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "Color.h"
#include "OrbUrlLabel.h"
#include "UnitStrings.h"

namespace feldrin {

// Starts null; this file never assigns it.
TFormAbout* FormAbout = nullptr;

namespace {

// The window's icon: a small EEPROM package with its eight pins.
QPixmap ChipIcon() {
  QPixmap Icon(32, 32);
  Icon.fill(Qt::transparent);
  QPainter P(&Icon);
  P.setRenderHint(QPainter::Antialiasing);
  P.setPen(QPen(QColor(160, 160, 160), 2));
  // Four pins on each side, 6 pixels apart at y = 8, 14, 20 and 26.
  for (int i = 0; i < 4; ++i) {
    P.drawLine(4, 8 + i * 6, 9, 8 + i * 6);
    P.drawLine(23, 8 + i * 6, 28, 8 + i * 6);
  }
  P.setPen(Qt::NoPen);
  P.setBrush(QColor(40, 40, 48));
  // The body is drawn after the pins, so it covers their inner ends (pins span x 4..9 and 23..28,
  // the body 8..24).
  P.drawRoundedRect(QRectF(8, 3, 16, 26), 2, 2);
  P.setBrush(QColor(200, 200, 200));
  // The pin-1 marker dot.
  P.drawEllipse(QPointF(12, 7), 1.6, 1.6);
  return Icon;
}

// Each widget is parented to the dialog, so Qt deletes it with the dialog.
corvane::TOrbUrlLabel* LinkLabel(QWidget* Parent, const char* Name) {
  auto* Label = new corvane::TOrbUrlLabel(Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  Label->SetDetectMouse(true);
  return Label;
}

QLabel* TextLabel(QWidget* Parent, const char* Name, const QString& Text) {
  auto* Label = new QLabel(Text, Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  return Label;
}

}  // namespace

TFormAbout::TFormAbout(QWidget* Parent) : QDialog(Parent) {
  CreateDesign();
  ConnectEvents();
  FormCreate();
}

void TFormAbout::CreateDesign() {
  setObjectName(QStringLiteral("FormAbout"));
  setWindowTitle(QStringLiteral("About this programm"));
  resize(417, 277);

  Image1 = new QLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(ChipIcon());
  Image1->setFixedSize(32, 32);

  Label1 = TextLabel(this, "Label1", QStringLiteral("Quorvel application example"));
  Label2 = TextLabel(this, "Label2", QStringLiteral("EEPROM programming over Quorvel"));
  // Label2 gets a bold font 1.4 times the default size, in the palette's highlight colour.
  QFont Big = Label2->font();
  Big.setBold(true);
  Big.setPointSizeF(Big.pointSizeF() * 1.4);
  Label2->setFont(Big);
  QPalette Highlight = Label2->palette();
  Highlight.setColor(QPalette::WindowText, palette().color(QPalette::Highlight));
  Label2->setPalette(Highlight);
  Label3 = TextLabel(this, "Label3", QString::fromUtf8(CreditLine));

  // The inactive caption colour of the classic desktop scheme.
  QPalette Inactive = palette();
  // All three channels are equal, so the BGR byte order does not change this grey.
  Inactive.setColor(QPalette::WindowText, classlib::ColorFromBgr(0x808080));
  Label4 = TextLabel(this, "Label4", QStringLiteral("Hint:"));
  Label4->setPalette(Inactive);
  Label5 = TextLabel(this, "Label5",
                     QStringLiteral("This application can only be used with Microchip 25(L)C040 EEPROM."));
  Label5->setPalette(Inactive);
  Label5->setWordWrap(true);

  Label6 = TextLabel(this, "Label6", QStringLiteral("Internet:"));
  OrbUrlLabel1 = LinkLabel(this, "OrbUrlLabel1");
  // The text and URL of both web links stay empty until FormCreate fills them.
  OrbUrlLabel1->SetURLType(corvane::utCustom);
  OrbUrlLabel2 = LinkLabel(this, "OrbUrlLabel2");
  OrbUrlLabel2->SetURLType(corvane::utCustom);

  Label7 = TextLabel(this, "Label7", QStringLiteral("E-Mail to author:"));
  OrbUrlLabel3 = LinkLabel(this, "OrbUrlLabel3");
  // The mail label shows the same address it links to.
  OrbUrlLabel3->setText(QString::fromUtf8(AuthorMail));
  OrbUrlLabel3->SetURLType(corvane::utMail);
  OrbUrlLabel3->SetURL(QString::fromUtf8(AuthorMail));
  OrbUrlLabel3->SetMailSubject(QStringLiteral("Quorvel"));
  OrbUrlLabel3->SetMailBody({QStringLiteral("Feldrin"), QString()});

  Button1 = new QPushButton(QStringLiteral("&Ok"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  // Being the default button, Ok is triggered by Enter.
  Button1->setDefault(true);

  auto* Head = new QVBoxLayout;
  Head->setSpacing(2);
  Head->addWidget(Label1);
  Head->addWidget(Label2);
  Head->addWidget(Label3);
  auto* Top = new QHBoxLayout;
  Top->addWidget(Image1, 0, Qt::AlignTop);
  Top->addSpacing(8);
  Top->addLayout(Head, 1);

  auto* Grid = new QGridLayout;
  Grid->setHorizontalSpacing(10);
  // Top alignment keeps "Hint:" on the first line when Label5 wraps.
  Grid->addWidget(Label4, 0, 0, Qt::AlignTop);
  Grid->addWidget(Label5, 0, 1);
  Grid->addWidget(Label6, 1, 0);
  Grid->addWidget(OrbUrlLabel1, 1, 1);
  Grid->addWidget(OrbUrlLabel2, 2, 1);
  Grid->addWidget(Label7, 3, 0);
  Grid->addWidget(OrbUrlLabel3, 3, 1);
  // Column 1 takes all extra width, so the wrapped hint and the links get the room.
  Grid->setColumnStretch(1, 1);

  auto* Buttons = new QHBoxLayout;
  // Stretches on both sides centre the Ok button.
  Buttons->addStretch(1);
  Buttons->addWidget(Button1);
  Buttons->addStretch(1);

  // Giving the dialog as parent installs this as its layout. The stretch below pushes the button
  // row to the bottom edge.
  auto* Main = new QVBoxLayout(this);
  Main->addLayout(Top);
  Main->addSpacing(10);
  Main->addLayout(Grid);
  Main->addStretch(1);
  Main->addLayout(Buttons);
}

void TFormAbout::ConnectEvents() { connect(Button1, &QPushButton::clicked, this, &QDialog::accept); }

void TFormAbout::FormCreate() {
  OrbUrlLabel1->SetURL(LoadStr(sidPublisherSite));
  OrbUrlLabel1->setText(LoadStr(sidPublisherSite));
  OrbUrlLabel2->SetURL(LoadStr(sidProjectPage));
  OrbUrlLabel2->setText(LoadStr(sidProjectPage));
}

void TFormAbout::ShowAbout() {
  if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
    // Uses the client size, not the frame, so the window decoration is left out of the centring.
    // With no primary screen, the position is left as it is.
    QRect Frame(QPoint(0, 0), size());
    Frame.moveCenter(Screen->availableGeometry().center());
    move(Frame.topLeft());
  }
  // Blocks until Ok or another close ends the dialog.
  exec();
}

}  // namespace feldrin
