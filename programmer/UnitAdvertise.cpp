/*
 * Builds the advertisement dialog, filled with its own background colour. A picture, a fixed note
 * and an OK button sit on the left; a read-only rich text area, a heading and two link labels sit
 * on the right. The constructor creates and lays out the widgets, connects OK to accept, and loads
 * the rich text from a resource named by a string-table entry. ShowAdvertisement sets the second
 * link from the string table just before running the dialog modally. After layout the dialog is
 * pinned to the design size, and the text area gives up height when the fonts need more room.
 */
#include "UnitAdvertise.h"

#include "Color.h"
#include "Forms.h"
#include "OrbUrlLabel.h"
#include "Resources.h"
#include "RichText.h"
#include "StringTable.h"

#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

namespace corvane {

TFormAdvertise* FormAdvertise = nullptr;

namespace {

template <typename W>
W* Named(W* Widget, const char* Name) {
  Widget->setObjectName(QLatin1String(Name));
  return Widget;
}

constexpr uint32_t clInactiveCaptionText = 0x808080;

// Links made here show no hint, react to the mouse, and use URL_ as the whole link because the
// custom type's prefix is empty.
TOrbUrlLabel* MakeLink(QWidget* Parent, const char* Name) {
  auto* L = Named(new TOrbUrlLabel(Parent), Name);
  L->SetURLType(utCustom);
  L->SetShowUrlHint(false);
  L->SetDetectMouse(true);
  L->setTextFormat(Qt::PlainText);  // accelerator characters off
  L->setAttribute(Qt::WA_TranslucentBackground);
  return L;
}

}  // namespace

QString MakerWebAddress() { return QStringLiteral("https://www.quorvel.example/"); }

TFormAdvertise::TFormAdvertise(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("FormAdvertise"));
  setWindowTitle(QStringLiteral("Advertisement"));
  // The system menu only: a close button, no help or size buttons.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  CreateControls();
  ConnectHandlers();
  FormCreate();
}

TFormAdvertise::~TFormAdvertise() {
  if (FormAdvertise == this) FormAdvertise = nullptr;
}

void TFormAdvertise::CreateControls() {
  // Autofill is needed for the palette's Window colour to be painted behind the child widgets.
  QPalette Back = palette();
  Back.setColor(QPalette::Window, classlib::ColorFromBgr(BackgroundColor));
  setPalette(Back);
  setAutoFillBackground(true);

  Image1 = Named(new QLabel(this), "Image1");
  Image1->setPixmap(QPixmap(QStringLiteral(":/images/advert240x180.png")));
  Image1->setFixedSize(240, 180);

  QFont Arial(QStringLiteral("Arial"));
  Arial.setStyleHint(QFont::SansSerif);
  RichEdit1 = Named(new QTextEdit(this), "RichEdit1");
  RichEdit1->setReadOnly(true);
  RichEdit1->setFrameShape(QFrame::NoFrame);
  RichEdit1->setFont(Arial);
  RichEdit1->setFixedSize(353, 353);
  QPalette Rich = RichEdit1->palette();
  // Base is set explicitly from the application palette rather than inherited from the dialog's
  // changed palette.
  Rich.setColor(QPalette::Base, QGuiApplication::palette().color(QPalette::Base));
  RichEdit1->setPalette(Rich);

  Memo1 = Named(new QPlainTextEdit(this), "Memo1");
  Memo1->setReadOnly(true);
  Memo1->setFrameShape(QFrame::NoFrame);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // No focus and no scroll bars: the note is for display only and never scrolls.
  Memo1->setFocusPolicy(Qt::NoFocus);
  Memo1->setPlainText(QStringLiteral("This window will not be shown\nin the extended version."));
  QPalette MemoPalette = Memo1->palette();
  MemoPalette.setColor(QPalette::Text, classlib::ColorFromBgr(clInactiveCaptionText));
  Memo1->setPalette(MemoPalette);
  Memo1->document()->setDocumentMargin(1);
  {
    // Two lines in the design's 161 x 33, or what this font needs for them.
    const QFontMetrics M(Memo1->font());
    // Example: if the longer line measures 170 pixels, W is 178; with a line spacing of 15, H is
    // max(33, 36) = 36.
    const int W = std::max({161, M.horizontalAdvance(QStringLiteral("This window will not be shown")),
                            M.horizontalAdvance(QStringLiteral("in the extended version."))}) + 8;
    const int H = std::max(33, 2 * M.lineSpacing() + 6);
    Memo1->setFixedSize(W, H);
  }

  Label1 = Named(new QLabel(QStringLiteral("Homepages in the internet:"), this), "Label1");
  Label1->setFont(Arial);
  QPalette Black = Label1->palette();
  Black.setColor(QPalette::WindowText, Qt::black);
  Label1->setPalette(Black);

  Image2 = Named(new QLabel(this), "Image2");
  Image2->setPixmap(QPixmap(QStringLiteral(":/images/globe32.png")));
  Image2->setFixedSize(32, 32);
  Image2->setAttribute(Qt::WA_TranslucentBackground);

  OrbUrlLabel1 = MakeLink(this, "OrbUrlLabel1");
  OrbUrlLabel1->setText(MakerWebAddress());
  OrbUrlLabel1->SetURL(MakerWebAddress());
  // The second link's text and target stay empty here; ShowAdvertisement sets them on each
  // showing.
  OrbUrlLabel2 = MakeLink(this, "OrbUrlLabel2");

  BitBtnOk = Named(new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton),
                                   QStringLiteral("OK"), this),
                   "BitBtnOk");
  BitBtnOk->setDefault(true);

  auto* LinkColumn = new QVBoxLayout;
  LinkColumn->setSpacing(2);
  LinkColumn->addWidget(OrbUrlLabel1, 0, Qt::AlignLeft);
  LinkColumn->addWidget(OrbUrlLabel2, 0, Qt::AlignLeft);
  auto* LinkRow = new QHBoxLayout;
  LinkRow->addWidget(Image2, 0, Qt::AlignTop);
  LinkRow->addSpacing(6);
  LinkRow->addLayout(LinkColumn, 1);

  auto* Left = new QVBoxLayout;
  Left->addWidget(Image1);
  Left->addSpacing(6);
  Left->addWidget(Memo1);
  Left->addStretch(1);
  auto* OkRow = new QHBoxLayout;
  OkRow->setContentsMargins(8, 0, 0, 0);
  OkRow->addWidget(BitBtnOk);
  OkRow->addStretch(1);
  Left->addLayout(OkRow);

  auto* Right = new QVBoxLayout;
  Right->addWidget(RichEdit1);
  Right->addSpacing(6);
  Right->addWidget(Label1);
  Right->addLayout(LinkRow);
  Right->addStretch(1);

  auto* Top = new QHBoxLayout(this);
  Top->setContentsMargins(0, 0, 8, 8);
  Top->addLayout(Left);
  // The stretch between the columns takes up any width the fixed dialog size leaves over.
  Top->addStretch(1);
  Top->addLayout(Right);
  // The designed client area whatever the fonts: where a font needs more
  // room under the text than the design left, the text area gives it up and
  // scrolls.
  ensurePolished();
  // Polishing first lets the size hint use the final style and fonts. Example: a hint 20 pixels
  // taller than the design height shrinks the text area from 353 to 333 pixels; a hint that fits
  // leaves it at 353.
  const int Excess = Top->totalSizeHint().height() - DesignClientHeight;
  if (Excess > 0) RichEdit1->setFixedHeight(RichEdit1->height() - Excess);
  setFixedSize(DesignClientWidth, DesignClientHeight);
}

void TFormAdvertise::ConnectHandlers() {
  // OK accepts, so exec returns the accepted result; the window's close button rejects as any
  // dialog's does.
  connect(BitBtnOk, &QPushButton::clicked, this, &QDialog::accept);
}

void TFormAdvertise::FormCreate() {
  // Text 65290 names the rich-text resource that is loaded into the text area.
  const QString Name = LoadStr(65290);
  const std::optional<QByteArray> Text = classlib::FindResource(QStringLiteral("RTF"), Name);
  // A missing or empty resource leaves the text area empty, without a message.
  if (Text && !Text->isEmpty()) classlib::LoadRichText(*RichEdit1, *Text);
}

void TFormAdvertise::ShowAdvertisement() {
  // Target and caption come from the same entry, so the shown text is what a click opens; the
  // empty custom prefix leaves the entry text as the whole link.
  OrbUrlLabel2->SetURL(LoadStr(65291));
  OrbUrlLabel2->setText(LoadStr(65291));
  classlib::CentreOnMainFormScreen(this);
  exec();
}

}  // namespace corvane
