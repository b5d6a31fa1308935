/*
 * Implements the hyperlink label. Each setter that feeds the link stores its value and then
 * rebuilds the hint through RefreshHint. BuildURL joins a prefix chosen by the link type with the
 * URL text and, for mail links, appends subject, body, Bcc and Cc as query fields. A left press
 * followed by a left release inside the label calls Click, which hands the built link to OpenURL.
 * OpenURL uses an opener installed with SetUrlOpener, kept in one function-local static, and falls
 * back to the desktop's URL handler when none is set. While mouse detection is on, enter and leave
 * events swap the caption colour and underline.
 */
#include "OrbUrlLabel.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPalette>

#include "Color.h"

namespace corvane {

namespace {

// Created on first use and shared by every label: SetUrlOpener replaces it and OpenURL reads it,
// so an opener installed once applies to all labels.
TUrlOpener& Opener() {
  static TUrlOpener Instance;
  return Instance;
}

// Only A to Z fold: the link text is compared byte for byte otherwise.
QString AsciiLower(const QString& Text) {
  // Each character keeps its position, so an index found in the lowered text is also valid in the
  // original text; ReplaceText relies on this.
  QString Result = Text;
  for (QChar& C : Result) {
    if (C >= QLatin1Char('A') && C <= QLatin1Char('Z')) C = QChar(C.unicode() + ('a' - 'A'));
  }
  return Result;
}

// The prefix BuildURL puts before URL_. For utCustom it is the caller's own text, so with an empty
// custom prefix URL_ stands alone as the link.
QString Scheme(TUrlType Type, const QString& Custom) {
  switch (Type) {
    case utCustom: return Custom;
    case utFile: return QStringLiteral("file://");
    case utFtp: return QStringLiteral("ftp://");
    case utGopher: return QStringLiteral("gopher://");
    case utHttp: return QStringLiteral("http://");
    case utHttps: return QStringLiteral("https://");
    case utMail: return QStringLiteral("mailto:");
    case utNews: return QStringLiteral("news:");
    case utTelnet: return QStringLiteral("telnet:");
    case utWais: return QStringLiteral("wais:");
  }
  // Reached only for a value outside the enumeration; the link is then URL_ alone.
  return {};
}

}  // namespace

void ReplaceText(const QString& Pattern, const QString& Replacement, const QString& Source,
                 QString& Dest) {
  // An empty pattern would match at every position, so it is treated as never found and Source is
  // copied unchanged.
  if (Pattern.isEmpty()) {
    Dest += Source;
    return;
  }
  const QString LowerPattern = AsciiLower(Pattern);
  const QString LowerSource = AsciiLower(Source);
  // Example: Pattern "\r\n" in Source "a\r\nb" is found at 1. The loop appends "a" and then the
  // replacement, sets From to 3, finds nothing more and appends the tail "b".
  qsizetype From = 0;
  for (;;) {
    const qsizetype At = LowerSource.indexOf(LowerPattern, From, Qt::CaseSensitive);
    if (At < 0) {
      Dest += Source.mid(From);
      return;
    }
    Dest += Source.mid(From, At - From);
    Dest += Replacement;
    // Continuing past the whole match keeps matches from overlapping. The lowered texts have the
    // same lengths as the originals, so the offsets carry over.
    From = At + Pattern.size();
  }
}

QUrl UrlFromLink(const QString& Link) { return QUrl(Link, QUrl::TolerantMode); }

// Moving in an empty function makes Opener() test false, so OpenURL returns to the desktop
// handler.
void SetUrlOpener(TUrlOpener NewOpener) { Opener() = std::move(NewOpener); }

// The font family falls back to a second family when the first is not installed.
// SetShowUrlHint(true) runs last, so the first hint is built from the default link type and an
// empty URL.
TOrbUrlLabel::TOrbUrlLabel(QWidget* Owner) : QLabel(Owner) {
  SetFontColor(0x800000);
  QFont F = font();
  F.setFamily(QFontDatabase::families().contains(QStringLiteral("Tahoma")) ? QStringLiteral("Tahoma")
                                                                           : QStringLiteral("Arial"));
  setFont(F);
  setCursor(Qt::PointingHandCursor);
  SetShowUrlHint(true);
}

TOrbUrlLabel::~TOrbUrlLabel() = default;

// Rewrites the hint only while it is shown, so a tooltip set by other code survives while
// ShowUrlHint_ is false.
void TOrbUrlLabel::RefreshHint() {
  if (ShowUrlHint_) setToolTip(BuildURL());
}

void TOrbUrlLabel::SetBcc(const QString& Value) {
  Bcc_ = Value;
  RefreshHint();
}

void TOrbUrlLabel::SetCc(const QString& Value) {
  Cc_ = Value;
  RefreshHint();
}

void TOrbUrlLabel::SetMailSubject(const QString& Value) {
  MailSubject_ = Value;
  RefreshHint();
}

void TOrbUrlLabel::SetURL(const QString& Value) {
  URL_ = Value;
  RefreshHint();
}

void TOrbUrlLabel::SetURLType(TUrlType Value) {
  URLType_ = Value;
  RefreshHint();
}

void TOrbUrlLabel::SetMailBody(const QStringList& Lines) {
  MailBody_ = Lines;
  RefreshHint();
}

// Turning the hint off clears the tooltip only when it still equals the current link, leaving a
// tooltip set by other code in place.
void TOrbUrlLabel::SetShowUrlHint(bool Value) {
  ShowUrlHint_ = Value;
  if (Value) {
    setToolTip(BuildURL());
  } else if (toolTip() == BuildURL()) {
    setToolTip(QString());
  }
}

// Underline is the opposite of detection. A label that reacts to the mouse stays plain until
// enterEvent underlines it; one that does not react is always underlined.
void TOrbUrlLabel::SetDetectMouse(bool Value) {
  DetectMouse_ = Value;
  QFont F = font();
  F.setUnderline(!Value);
  setFont(F);
}

void TOrbUrlLabel::SetFontColor(uint32_t Bgr) {
  FontColor_ = Bgr;
  QPalette P = palette();
  P.setColor(QPalette::WindowText, classlib::ColorFromBgr(Bgr));
  setPalette(P);
}

QString TOrbUrlLabel::BuildURL() const {
  QString Link = Scheme(URLType_, CustomURLType_) + URL_;
  if (URLType_ != utMail) return Link;

  // Each body line gets a CR LF ending, which ReplaceText turns into its percent form: the lines
  // "a" and "" become "a%0D%0A%0D%0A".
  QString Body;
  if (!MailBody_.isEmpty()) {
    QString Text;
    for (const QString& Line : MailBody_) Text += Line + QStringLiteral("\r\n");
    ReplaceText(QStringLiteral("\r\n"), QStringLiteral("%0D%0A"), Text, Body);
  }
  // The order of this array fixes the order of the fields in the link. Empty fields are skipped,
  // and the first field present opens the query with '?'. Example: with only subject "X" and Cc
  // "y" the result is "mailto:" + URL_ + "?Subject=X&Cc=y".
  const std::pair<const char*, const QString*> Fields[] = {
      {"Subject=", &MailSubject_}, {"Body=", &Body}, {"Bcc=", &Bcc_}, {"Cc=", &Cc_}};
  bool First = true;
  for (const auto& [Name, Value] : Fields) {
    if (Value->isEmpty()) continue;
    Link += QLatin1Char(First ? '?' : '&');
    Link += QLatin1String(Name);
    Link += *Value;
    First = false;
  }
  return Link;
}

void TOrbUrlLabel::OpenURL(const QString& Link) {
  // The opener is tested before use, so an empty function is never called.
  if (Opener()) {
    Opener()(Link);
    return;
  }
  QDesktopServices::openUrl(UrlFromLink(Link));
}

void TOrbUrlLabel::Click() { OpenURL(BuildURL()); }

// Underline on enter replaces bold, italic and strike-out with a plain underline. The base handler
// and OnMouseEnter run even when detection is off.
void TOrbUrlLabel::enterEvent(QEnterEvent* Event) {
  if (DetectMouse_) {
    SetFontColor(ActiveColor_);
    if (UnderlineOnEnter_) {
      QFont F = font();
      F.setBold(false);
      F.setItalic(false);
      F.setStrikeOut(false);
      F.setUnderline(true);
      setFont(F);
    }
  }
  QLabel::enterEvent(Event);
  if (OnMouseEnter) OnMouseEnter(this);
}

// While detection is on, leaving always clears the underline, whatever UnderlineOnEnter_ says.
void TOrbUrlLabel::leaveEvent(QEvent* Event) {
  if (DetectMouse_) {
    SetFontColor(InactiveColor_);
    QFont F = font();
    F.setBold(false);
    F.setItalic(false);
    F.setStrikeOut(false);
    F.setUnderline(false);
    setFont(F);
  }
  QLabel::leaveEvent(Event);
  if (OnMouseLeave) OnMouseLeave(this);
}

void TOrbUrlLabel::mousePressEvent(QMouseEvent* Event) {
  // Only the left button arms the click; other buttons leave Pressed_ as it was.
  if (Event->button() == Qt::LeftButton) Pressed_ = true;
  QLabel::mousePressEvent(Event);
}

// A click is a left press and release over the label, as with a button.
void TOrbUrlLabel::mouseReleaseEvent(QMouseEvent* Event) {
  // Pressed_ is read before it is cleared. A left release with no earlier left press opens
  // nothing, and a release outside the label's rect disarms the click without opening the link.
  const bool WasPressed = Pressed_;
  if (Event->button() == Qt::LeftButton) Pressed_ = false;
  QLabel::mouseReleaseEvent(Event);
  if (Event->button() == Qt::LeftButton && WasPressed && rect().contains(Event->position().toPoint()))
    Click();
}

}  // namespace corvane
