// A label that works as a hyperlink: navy caption with a hand cursor, a colour
// change (and optional underline) while the mouse is over it, a hint that shows
// the link, and a click that opens the link with the desktop's handler.
// Corvane's and Feldrin's about windows share it.
#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <functional>

namespace corvane {

// The kind of link, stored in one byte.
enum TUrlType : uint8_t {
  utCustom,
  utFile,
  utFtp,
  utGopher,
  utHttp,
  utHttps,
  utMail,
  utNews,
  utTelnet,
  utWais,
};

// An event called with the label as sender.
using TNotifyEvent = std::function<void(QObject* Sender)>;

class TOrbUrlLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TOrbUrlLabel(QWidget* Owner = nullptr);
  ~TOrbUrlLabel() override;

  // Colours are 0x00BBGGRR values.
  uint32_t ActiveColor() const { return ActiveColor_; }
  void SetActiveColor(uint32_t Value) { ActiveColor_ = Value; }
  uint32_t InactiveColor() const { return InactiveColor_; }
  void SetInactiveColor(uint32_t Value) { InactiveColor_ = Value; }

  const QString& Bcc() const { return Bcc_; }
  void SetBcc(const QString& Value);
  const QString& Cc() const { return Cc_; }
  void SetCc(const QString& Value);
  // Stored as is: the hint keeps the previous link until the next write below.
  const QString& CustomURLType() const { return CustomURLType_; }
  void SetCustomURLType(const QString& Value) { CustomURLType_ = Value; }
  const QString& MailSubject() const { return MailSubject_; }
  void SetMailSubject(const QString& Value);
  const QString& URL() const { return URL_; }
  void SetURL(const QString& Value);
  TUrlType URLType() const { return URLType_; }
  void SetURLType(TUrlType Value);

  // The label's own list; lines added through it do not refresh the hint.
  QStringList& MailBody() { return MailBody_; }
  const QStringList& MailBody() const { return MailBody_; }
  void SetMailBody(const QStringList& Lines);

  bool ShowUrlHint() const { return ShowUrlHint_; }
  void SetShowUrlHint(bool Value);
  bool DetectMouse() const { return DetectMouse_; }
  void SetDetectMouse(bool Value);
  bool UnderlineOnEnter() const { return UnderlineOnEnter_; }
  void SetUnderlineOnEnter(bool Value) { UnderlineOnEnter_ = Value; }

  // The caption's colour as a 0x00BBGGRR value.
  uint32_t FontColor() const { return FontColor_; }
  void SetFontColor(uint32_t Bgr);

  // The label's own mouse events.
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  // The base label's click event: never fired, a click opens the link instead.
  TNotifyEvent OnClick;

  QString BuildURL() const;
  // Hands the link to the opener; the outcome is not reported.
  static void OpenURL(const QString& Link);
  // Builds the link from the current values and opens it.
  virtual void Click();

 protected:
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;

 private:
  void RefreshHint();

  bool DetectMouse_ = true;
  bool ShowUrlHint_ = false;
  bool UnderlineOnEnter_ = true;
  QString Bcc_;
  QString Cc_;
  QString CustomURLType_;
  QString MailSubject_;
  QString URL_;
  uint32_t ActiveColor_ = 0xFF0000;
  uint32_t InactiveColor_ = 0x800000;
  QStringList MailBody_;
  TUrlType URLType_ = utHttp;
  uint32_t FontColor_ = 0x800000;
  bool Pressed_ = false;
};

// Appends to Dest the Source text with every occurrence of Pattern replaced by
// Replacement, left to right, without overlaps; ASCII letters compare without
// regard to case. An empty pattern is never found.
void ReplaceText(const QString& Pattern, const QString& Replacement, const QString& Source,
                 QString& Dest);

// The link as a QUrl, its text kept as it stands (blanks, "&", "?", "%0D%0A").
QUrl UrlFromLink(const QString& Link);

// What OpenURL hands the link to. By default the desktop's URL handler; tests
// install their own to record the link. An empty opener restores the default.
using TUrlOpener = std::function<void(const QString& Link)>;
void SetUrlOpener(TUrlOpener Opener);

}  // namespace corvane
