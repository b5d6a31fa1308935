/*
 * Builds the about dialog. The constructor creates the widgets and layouts, connects the close
 * button and then fills the texts, in that order because FormCreate writes into labels that
 * CreateControls makes. Three framed bands stack vertically: the title with icon and version, the
 * firmware line, and four link labels for web pages and mail. ShowAbout writes the firmware text
 * just before running the dialog modally, so each showing reflects the value passed at that time.
 * The destructor clears the global FormAbout pointer when it names this dialog.
 */
#include "UnitAbout.h"

#include "Color.h"
#include "Forms.h"
#include "OrbUrlLabel.h"
#include "StringTable.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace corvane {

// Assigned outside this file; the destructor resets it so that it does not go on pointing at this
// dialog once the dialog is destroyed.
TFormAbout* FormAbout = nullptr;

namespace {

// Sets the object name and returns the same pointer with its type as given, so a widget can be
// created, named and stored in one expression.
template <typename W>
W* Named(W* Widget, const char* Name) {
  Widget->setObjectName(QLatin1String(Name));
  return Widget;
}

// The system's "hot light" colour of the original design, 0x00BBGGRR.
constexpr uint32_t clHotLight = 0xCC6600;

}  // namespace

QString CreditText() {
  return QStringLiteral("(c) 2026 by the Corvane developers & Pellmark Press");
}
QString AuthorMailAddress() { return QStringLiteral("author@corvane.pellmark.example"); }
QString SupportMailAddress() { return QStringLiteral("support@pellmark.example"); }
QString SupportSubject() { return QStringLiteral("Corvane 1.0 ID: PMK4QV7"); }

TFormAbout::TFormAbout(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FormAbout"));
  setWindowTitle(QStringLiteral("About this program"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  CreateControls();
  ConnectHandlers();
  FormCreate();
}

TFormAbout::~TFormAbout() {
  if (FormAbout == this) FormAbout = nullptr;
}

void TFormAbout::CreateControls() {
  Panel1 = Named(new QFrame(this), "Panel1");
  Panel1->setFrameShape(QFrame::StyledPanel);
  // Minimum sizes keep each band at the design width; the fixed-size constraint set at the end
  // makes the dialog as tall as the bands together.
  Panel1->setMinimumSize(DesignClientWidth, 97);
  Image1 = Named(new QLabel(Panel1), "Image1");
  Image1->setPixmap(QPixmap(QStringLiteral(":/images/corvane32.png")));
  Image1->setFixedSize(32, 32);
  Image1->setAttribute(Qt::WA_TranslucentBackground);
  Label1 = Named(new QLabel(QStringLiteral("µC Programmer over Quorvel"), Panel1), "Label1");
  QFont TitleFont = Label1->font();
  TitleFont.setBold(true);
  TitleFont.setPixelSize(13);
  Label1->setFont(TitleFont);
  QPalette TitlePalette = Label1->palette();
  TitlePalette.setColor(QPalette::WindowText, classlib::ColorFromBgr(clHotLight));
  Label1->setPalette(TitlePalette);
  // The placeholder version text is replaced in FormCreate; LabelBeta stays hidden.
  LabelVersion = Named(new QLabel(QStringLiteral("LabelVersion"), Panel1), "LabelVersion");
  LabelBeta = Named(new QLabel(QStringLiteral("(beta)"), Panel1), "LabelBeta");
  LabelBeta->setVisible(false);
  LabelPellmark = Named(new QLabel(QStringLiteral("(Pellmark Edition)"), Panel1), "LabelPellmark");
  Label2 = Named(new QLabel(QStringLiteral("Label2"), Panel1), "Label2");
  Label2->setTextFormat(Qt::PlainText);  // an ampersand stays a character

  auto* VersionRow = new QHBoxLayout;
  VersionRow->addWidget(LabelVersion);
  VersionRow->addWidget(LabelBeta);
  VersionRow->addWidget(LabelPellmark);
  VersionRow->addStretch(1);
  auto* TitleColumn = new QVBoxLayout;
  TitleColumn->addWidget(Label1);
  TitleColumn->addLayout(VersionRow);
  TitleColumn->addWidget(Label2);
  auto* Band1 = new QHBoxLayout(Panel1);
  Band1->addWidget(Image1, 0, Qt::AlignTop);
  Band1->addSpacing(8);
  Band1->addLayout(TitleColumn, 1);

  Panel2 = Named(new QFrame(this), "Panel2");
  Panel2->setFrameShape(QFrame::StyledPanel);
  Panel2->setMinimumSize(DesignClientWidth, 32);
  Label3 = Named(new QLabel(QStringLiteral("Quorvel Firmware Version:"), Panel2), "Label3");
  LabelFirmware = Named(new QLabel(QStringLiteral("LabelFirmware"), Panel2), "LabelFirmware");
  LabelFirmware->setTextFormat(Qt::PlainText);
  auto* Band2 = new QHBoxLayout(Panel2);
  Band2->addWidget(Label3);
  Band2->addWidget(LabelFirmware, 1);

  PanelPellmark = Named(new QFrame(this), "PanelPellmark");
  PanelPellmark->setFrameShape(QFrame::StyledPanel);
  PanelPellmark->setMinimumSize(DesignClientWidth, 160);
  // Each link label reacts to the mouse. SetDetectMouse(true) also sets the caption without
  // underline until the pointer enters.
  auto MakeLink = [this](const char* Name) {
    auto* L = Named(new TOrbUrlLabel(PanelPellmark), Name);
    L->SetDetectMouse(true);
    return L;
  };
  Label4 = Named(new QLabel(QStringLiteral("Internet:"), PanelPellmark), "Label4");
  OrbUrlLabel1 = MakeLink("OrbUrlLabel1");
  // Custom type with an empty prefix, so the link is the URL text alone; FormCreate sets it from
  // the string table.
  OrbUrlLabel1->SetURLType(utCustom);
  Label5 = Named(new QLabel(QStringLiteral("Informations about support of more microcontrollers:"),
                            PanelPellmark),
                 "Label5");
  OrbUrlLabel2 = MakeLink("OrbUrlLabel2");
  OrbUrlLabel2->SetURLType(utCustom);
  Label6 = Named(new QLabel(QStringLiteral("E-Mail:"), PanelPellmark), "Label6");
  Label6->setToolTip(QStringLiteral("contact to author"));
  OrbUrlLabel3 = MakeLink("OrbUrlLabel3");
  OrbUrlLabel3->SetURLType(utMail);
  // The address goes both into the link, after the mailto prefix, and into the caption.
  OrbUrlLabel3->SetURL(AuthorMailAddress());
  OrbUrlLabel3->setText(AuthorMailAddress());
  OrbUrlLabel3->SetMailSubject(QStringLiteral("Corvane"));
  Label7 = Named(new QLabel(QStringLiteral("Support:"), PanelPellmark), "Label7");
  OrbUrlLabel4 = MakeLink("OrbUrlLabel4");
  OrbUrlLabel4->SetURLType(utMail);
  OrbUrlLabel4->SetURL(SupportMailAddress());
  OrbUrlLabel4->setText(SupportMailAddress());
  OrbUrlLabel4->SetMailSubject(SupportSubject());
  // Two body lines, the second empty, so the built body is the subject text followed by two
  // encoded line breaks.
  OrbUrlLabel4->SetMailBody({SupportSubject(), QString()});

  // All link rows sit in column 0. The alignment set on rows 1, 3, 5 and 7 keeps each link label
  // as wide as its text, so the hover and click area ends with the caption.
  auto* Links = new QGridLayout(PanelPellmark);
  Links->addWidget(Label4, 0, 0);
  Links->addWidget(OrbUrlLabel1, 1, 0);
  Links->addWidget(Label5, 2, 0);
  Links->addWidget(OrbUrlLabel2, 3, 0);
  Links->addWidget(Label6, 4, 0);
  Links->addWidget(OrbUrlLabel3, 5, 0);
  Links->addWidget(Label7, 6, 0);
  Links->addWidget(OrbUrlLabel4, 7, 0);
  Links->setColumnStretch(1, 1);
  for (int Row : {1, 3, 5, 7}) Links->itemAtPosition(Row, 0)->setAlignment(Qt::AlignLeft);
  Links->setContentsMargins(24, 6, 12, 6);
  Links->setVerticalSpacing(2);

  BitBtnClose = Named(new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton),
                                      QStringLiteral("&Close"), this),
                      "BitBtnClose");
  BitBtnClose->setDefault(true);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(BitBtnClose);

  auto* Top = new QVBoxLayout(this);
  Top->setContentsMargins(0, 0, 0, 8);
  Top->setSpacing(0);
  Top->addWidget(Panel1);
  Top->addWidget(Panel2);
  Top->addWidget(PanelPellmark);
  Top->addSpacing(8);
  Buttons->setContentsMargins(8, 0, 8, 0);
  Top->addLayout(Buttons);
  // SetFixedSize makes the dialog take the layout's size hint and keeps the user from resizing it.
  Top->setSizeConstraint(QLayout::SetFixedSize);
  setMinimumSize(DesignClientWidth, DesignClientHeight);
}

void TFormAbout::ConnectHandlers() {
  // Close rejects the dialog, so exec returns the rejected result.
  connect(BitBtnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormAbout::FormCreate() {
  LabelVersion->setText(QStringLiteral("Version 1.4"));
  Label2->setText(CreditText());
  // Caption and link come from the same string id, so the shown text is exactly what a click
  // opens.
  OrbUrlLabel1->setText(LoadStr(65287));
  OrbUrlLabel1->SetURL(LoadStr(65287));
  OrbUrlLabel2->setText(LoadStr(65288));
  OrbUrlLabel2->SetURL(LoadStr(65288));
  // Through the list itself: the hint keeps the link without body lines.
  OrbUrlLabel3->MailBody() << QStringLiteral("Corvane V1.4 (Pellmark)") << QStringLiteral(" ");
}

// Example: 0x13 gives "1" and "3", so "1.3"; 0xAB gives "A.B". The high part takes all bits above
// the low four, so 0x123 gives "12.3". Digits are upper-case hex.
QString TFormAbout::FirmwareText(uint32_t Firmware) {
  if (Firmware == 0) return LoadStr(65289);
  return QString::number(Firmware >> 4, 16).toUpper() + QLatin1Char('.') +
         QString::number(Firmware & 15, 16).toUpper();
}

// The firmware label is written first so the modal loop shows the current value; exec blocks until
// the dialog closes.
void TFormAbout::ShowAbout(uint32_t Firmware) {
  LabelFirmware->setText(FirmwareText(Firmware));
  classlib::CentreOnMainFormScreen(this);
  exec();
}

}  // namespace corvane
