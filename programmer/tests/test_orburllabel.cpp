// The hyperlink label: the links it builds, the text replacement under the mail
// body, its hint, its mouse colours and styles, and what a click hands over.
#include <QApplication>
#include <QEnterEvent>
#include <QFontDatabase>
#include <QTest>

#include "OrbUrlLabel.h"

using namespace corvane;

// Registering the enum lets QTest::addColumn<TUrlType> and QFETCH carry the link type through the
// data rows.
Q_DECLARE_METATYPE(corvane::TUrlType)

namespace {

// Records every link handed to the opener while it lives.
struct TRecordingOpener {
  // Every link passed to the opener is appended here, in call order.
  QStringList Links;
  TRecordingOpener() {
    // The lambda captures this, so the opener stays in place only while this object lives.
    SetUrlOpener([this](const QString& Link) { Links << Link; });
  }
  // An empty function replaces the lambda, so no later test hands links to a destroyed list.
  ~TRecordingOpener() { SetUrlOpener({}); }
};

// The enter event is sent straight to the widget, with local, window and screen points all at (2,
// 2), so the hover code runs without a shown window or a real mouse.
void Enter(QWidget& W) {
  QEnterEvent Event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QCoreApplication::sendEvent(&W, &Event);
}

void Leave(QWidget& W) {
  QEvent Event(QEvent::Leave);
  QCoreApplication::sendEvent(&W, &Event);
}

// Copies Base and sets exactly these four flags; family and size stay as in Base.
QFont StyledFont(const QFont& Base, bool Bold, bool Italic, bool Strike, bool Underline) {
  QFont F = Base;
  F.setBold(Bold);
  F.setItalic(Italic);
  F.setStrikeOut(Strike);
  F.setUnderline(Underline);
  return F;
}

}  // namespace

// Each private slot runs as one test, and a slot ending in _data feeds rows to the slot of the
// same name.
class TestOrbUrlLabel : public QObject {
  Q_OBJECT
 private slots:
  void BuildURL_data();
  void BuildURL();
  void ReplaceText_data();
  void ReplaceText();
  void NewLabel();
  void HintFollowsWrites();
  void HintSwitch();
  void HintLagsBehindDirectFields();
  void DetectMouseStyle();
  void MouseEnterLeave_data();
  void MouseEnterLeave();
  void ClickOpensLink();
  void LinkSurvivesUrlConversion_data();
  void LinkSurvivesUrlConversion();
};

// Columns follow the order of the setters in BuildURL. Custom is only read for utCustom: the file
// and ftp rows pass "x" and it does not appear in their links.
void TestOrbUrlLabel::BuildURL_data() {
  QTest::addColumn<TUrlType>("Type");
  QTest::addColumn<QString>("Custom");
  QTest::addColumn<QString>("Url");
  QTest::addColumn<QString>("Subject");
  QTest::addColumn<QStringList>("Body");
  QTest::addColumn<QString>("Bcc");
  QTest::addColumn<QString>("Cc");
  QTest::addColumn<QString>("Link");

  // An empty list adds no Body field at all, unlike QStringList{""}, which adds one line break.
  const QStringList None;
  QTest::newRow("custom") << utCustom << "irc://" << "chat.pellmark.example" << "" << None << ""
                          << "" << "irc://chat.pellmark.example";
  // With an empty custom prefix, the URL text is the whole link, scheme included.
  QTest::newRow("custom without scheme") << utCustom << "" << "https://www.pellmark.example/"
                                         << "" << None << "" << "" << "https://www.pellmark.example/";
  QTest::newRow("file") << utFile << "x" << "/tmp/a b.txt" << "" << None << "" << ""
                        << "file:///tmp/a b.txt";
  QTest::newRow("ftp") << utFtp << "x" << "ftp.pellmark.example" << "" << None << "" << ""
                       << "ftp://ftp.pellmark.example";
  QTest::newRow("gopher") << utGopher << "" << "g.example" << "" << None << "" << ""
                          << "gopher://g.example";
  QTest::newRow("http") << utHttp << "" << "www.pellmark.example" << "" << None << "" << ""
                        << "http://www.pellmark.example";
  QTest::newRow("http, empty url") << utHttp << "" << "" << "" << None << "" << "" << "http://";
  QTest::newRow("https") << utHttps << "" << "www.pellmark.example" << "" << None << "" << ""
                         << "https://www.pellmark.example";
  // news, telnet and wais take a bare colon, without the two slashes.
  QTest::newRow("news") << utNews << "" << "comp.arch" << "" << None << "" << ""
                        << "news:comp.arch";
  QTest::newRow("telnet") << utTelnet << "" << "bbs.example" << "" << None << "" << ""
                          << "telnet:bbs.example";
  QTest::newRow("wais") << utWais << "" << "w.example" << "" << None << "" << ""
                        << "wais:w.example";
  // Mail fields belong to mail links only.
  QTest::newRow("http ignores mail fields") << utHttp << "" << "h.example" << "S" << QStringList{"b"}
                                            << "x@example" << "y@example" << "http://h.example";
  // Mail fields follow in the order Subject, Body, Bcc, Cc, and only non-empty ones appear: the
  // first after '?', each later one after '&'.
  QTest::newRow("mail, no fields") << utMail << "" << "a@pellmark.example" << "" << None << ""
                                   << "" << "mailto:a@pellmark.example";
  QTest::newRow("mail, only cc") << utMail << "" << "a@pellmark.example" << "" << None << ""
                                 << "c@pellmark.example"
                                 << "mailto:a@pellmark.example?Cc=c@pellmark.example";
  // Each body line ends in %0D%0A, so {"Line", ""} gives "Line%0D%0A" plus "%0D%0A" for the empty
  // line.
  QTest::newRow("mail, subject and body with empty line")
      << utMail << "" << "a@pellmark.example" << "Hello" << QStringList{"Line", ""} << "" << ""
      << "mailto:a@pellmark.example?Subject=Hello&Body=Line%0D%0A%0D%0A";
  QTest::newRow("mail, one empty body line after subject")
      << utMail << "" << "a@p.example" << "S" << QStringList{""} << "" << ""
      << "mailto:a@p.example?Subject=S&Body=%0D%0A";
  // One empty line still makes a Body field, so the field depends on the list having entries, not
  // on their text.
  QTest::newRow("mail, one empty body line alone")
      << utMail << "" << "a@p.example" << "" << QStringList{""} << "" << ""
      << "mailto:a@p.example?Body=%0D%0A";
  QTest::newRow("mail, all fields in order")
      << utMail << "" << "a@p.example" << "S" << QStringList{"x"} << "b@p.example" << "c@p.example"
      << "mailto:a@p.example?Subject=S&Body=x%0D%0A&Bcc=b@p.example&Cc=c@p.example";
  QTest::newRow("mail, bcc and cc") << utMail << "" << "a@p.example" << "" << None << "b@p.example"
                                    << "c@p.example"
                                    << "mailto:a@p.example?Bcc=b@p.example&Cc=c@p.example";
  // Blanks, '&' and '?' go into the link raw; only line breaks become %0D%0A.
  QTest::newRow("mail, nothing escaped")
      << utMail << "" << "a b@p.example" << "Q & A? yes" << QStringList{"1 & 2?"} << "" << ""
      << "mailto:a b@p.example?Subject=Q & A? yes&Body=1 & 2?%0D%0A";
}

void TestOrbUrlLabel::BuildURL() {
  QFETCH(TUrlType, Type);
  QFETCH(QString, Custom);
  QFETCH(QString, Url);
  QFETCH(QString, Subject);
  QFETCH(QStringList, Body);
  QFETCH(QString, Bcc);
  QFETCH(QString, Cc);
  QFETCH(QString, Link);

  TOrbUrlLabel Label;
  // SetCustomURLType comes first because it does not refresh the hint, while each later setter
  // does, so the tooltip can match the finished link.
  Label.SetCustomURLType(Custom);
  Label.SetURLType(Type);
  Label.SetURL(Url);
  Label.SetMailSubject(Subject);
  Label.SetMailBody(Body);
  Label.SetBcc(Bcc);
  Label.SetCc(Cc);
  QCOMPARE(Label.BuildURL(), Link);
  QCOMPARE(Label.toolTip(), Link);
}

// Before is what the destination holds already; ReplaceText appends its result to it.
void TestOrbUrlLabel::ReplaceText_data() {
  QTest::addColumn<QString>("Pattern");
  QTest::addColumn<QString>("Replacement");
  QTest::addColumn<QString>("Source");
  QTest::addColumn<QString>("Before");
  QTest::addColumn<QString>("After");

  QTest::newRow("crlf pairs") << "\r\n" << "%0D%0A" << "a\r\nb\r\n" << "" << "a%0D%0Ab%0D%0A";
  // Only a CR directly followed by LF matches, so lone CR or LF, and LF before CR, stay as they
  // are.
  QTest::newRow("lone cr and lf stay") << "\r\n" << "%0D%0A" << "a\rb\nc\n\r" << ""
                                       << "a\rb\nc\n\r";
  QTest::newRow("no match") << "xy" << "Z" << "abc" << "" << "abc";
  // An empty pattern copies the source unchanged instead of matching at every position.
  QTest::newRow("empty pattern") << "" << "Z" << "abc" << "" << "abc";
  QTest::newRow("empty source") << "a" << "Z" << "" << "" << "";
  // ASCII letters match regardless of case: "AB", "Ab" and "ab" each become "-", giving "x-x-x-".
  QTest::newRow("ascii case folded") << "ab" << "-" << "xABxAbxab" << "" << "x-x-x-";
  // "Ä" does not match the pattern "ä", so only the second character is replaced, giving "Ä-".
  QTest::newRow("non-ascii not folded") << QString::fromUtf8("ä") << "-"
                                        << QString::fromUtf8("Ää") << "" << QString::fromUtf8("Ä-");
  // Matching runs left to right without overlap: in "aaa" the first two letters become "b" and the
  // search resumes at the third letter, giving "ba".
  QTest::newRow("no overlaps") << "aa" << "b" << "aaa" << "" << "ba";
  // Inserted text is not searched again: each 'a' of "aXa" becomes "aa" once, giving "aaXaa".
  QTest::newRow("replacement not searched again") << "a" << "aa" << "aXa" << "" << "aaXaa";
  QTest::newRow("destination kept") << "x" << "y" << "axb" << "head:" << "head:ayb";
  QTest::newRow("whole text") << "abc" << "" << "abc" << "" << "";
}

void TestOrbUrlLabel::ReplaceText() {
  QFETCH(QString, Pattern);
  QFETCH(QString, Replacement);
  QFETCH(QString, Source);
  QFETCH(QString, Before);
  QFETCH(QString, After);
  // Starting from Before shows whether ReplaceText appends to the destination or overwrites it.
  QString Dest = Before;
  corvane::ReplaceText(Pattern, Replacement, Source, Dest);
  QCOMPARE(Dest, After);
}

void TestOrbUrlLabel::NewLabel() {
  TOrbUrlLabel Label;
  QCOMPARE(Label.BuildURL(), QStringLiteral("http://"));
  QCOMPARE(Label.toolTip(), QStringLiteral("http://"));
  // Colours are stored with red in the low byte: 0x800000 puts 128 in blue, which the palette
  // shows as QColor(0, 0, 128).
  QCOMPARE(Label.FontColor(), 0x800000u);
  QCOMPARE(Label.palette().color(QPalette::WindowText), QColor(0, 0, 128));
  QCOMPARE(Label.ActiveColor(), 0xFF0000u);
  QCOMPARE(Label.InactiveColor(), 0x800000u);
  QCOMPARE(Label.cursor().shape(), Qt::PointingHandCursor);
  QVERIFY(Label.DetectMouse());
  QVERIFY(Label.UnderlineOnEnter());
  QVERIFY(Label.ShowUrlHint());
  QVERIFY(!Label.font().underline());
  // The expected family depends on the fonts installed, so it is read from the font database:
  // Tahoma if present, else Arial.
  const QString Expected = QFontDatabase::families().contains(QStringLiteral("Tahoma"))
                               ? QStringLiteral("Tahoma")
                               : QStringLiteral("Arial");
  QCOMPARE(Label.font().family(), Expected);
}

void TestOrbUrlLabel::HintFollowsWrites() {
  TOrbUrlLabel Label;
  Label.SetURLType(utMail);
  // With an empty URL, a mail link is the bare scheme "mailto:".
  QCOMPARE(Label.toolTip(), QStringLiteral("mailto:"));
  Label.SetURL(QStringLiteral("a@p.example"));
  Label.SetMailSubject(QStringLiteral("S"));
  Label.SetBcc(QStringLiteral("b"));
  Label.SetCc(QStringLiteral("c"));
  // There is no Body field yet, since no body lines have been set.
  QCOMPARE(Label.toolTip(), QStringLiteral("mailto:a@p.example?Subject=S&Bcc=b&Cc=c"));
  Label.SetMailBody({QStringLiteral("x")});
  QCOMPARE(Label.toolTip(), QStringLiteral("mailto:a@p.example?Subject=S&Body=x%0D%0A&Bcc=b&Cc=c"));

  // SetMailBody copies: changing the source list later changes nothing.
  QStringList Source{QStringLiteral("one")};
  Label.SetMailBody(Source);
  Source << QStringLiteral("two");
  // MailBody still holds one line, so later appends to Source did not reach the label.
  QCOMPARE(Label.MailBody(), QStringList{QStringLiteral("one")});

  // With the hint switched off, writes leave the hint alone.
  Label.SetShowUrlHint(false);
  // With the hint off, text set by hand survives every later setter.
  Label.setToolTip(QStringLiteral("own text"));
  Label.SetURL(QStringLiteral("z@p.example"));
  Label.SetURLType(utHttp);
  QCOMPARE(Label.toolTip(), QStringLiteral("own text"));
}

void TestOrbUrlLabel::HintSwitch() {
  TOrbUrlLabel Label;
  Label.SetURL(QStringLiteral("h.example"));
  Label.SetShowUrlHint(false);
  // Switching the hint off clears the tooltip only when it equals the current link.
  QCOMPARE(Label.toolTip(), QString());  // equal to the link: cleared
  Label.SetShowUrlHint(true);
  QCOMPARE(Label.toolTip(), QStringLiteral("http://h.example"));
  Label.setToolTip(QStringLiteral("Visit us"));
  Label.SetShowUrlHint(false);
  QCOMPARE(Label.toolTip(), QStringLiteral("Visit us"));  // other text stays
  Label.SetShowUrlHint(true);
  // Switching the hint back on overwrites any other text with the link.
  QCOMPARE(Label.toolTip(), QStringLiteral("http://h.example"));
}

void TestOrbUrlLabel::HintLagsBehindDirectFields() {
  // The opener is declared before the label, so it is still in place whenever the label opens a
  // link.
  TRecordingOpener Opener;
  TOrbUrlLabel Label;
  Label.SetURLType(utCustom);
  Label.SetURL(QStringLiteral("h.example"));
  // An empty custom prefix leaves the hint as the URL alone.
  QCOMPARE(Label.toolTip(), QStringLiteral("h.example"));
  Label.SetCustomURLType(QStringLiteral("https://"));
  QCOMPARE(Label.toolTip(), QStringLiteral("h.example"));
  Label.Click();
  // Click builds the link again, so it picks up the prefix that the hint missed.
  QCOMPARE(Opener.Links, QStringList{QStringLiteral("https://h.example")});

  // Lines added through the list itself reach the next click, not the hint.
  Label.SetURLType(utMail);
  Label.SetURL(QStringLiteral("m@p.example"));
  // MailBody() gives the list itself, so these lines change the label without any setter
  // refreshing the hint.
  Label.MailBody() << QStringLiteral("a") << QStringLiteral("b");
  QCOMPARE(Label.toolTip(), QStringLiteral("mailto:m@p.example"));
  Label.Click();
  // Both added lines end in %0D%0A: "a%0D%0Ab%0D%0A".
  QCOMPARE(Opener.Links.last(), QStringLiteral("mailto:m@p.example?Body=a%0D%0Ab%0D%0A"));
}

void TestOrbUrlLabel::DetectMouseStyle() {
  TOrbUrlLabel Label;
  // Bold and italic stand for a style chosen at design time, so the test can check which flags the
  // switch touches.
  Label.setFont(StyledFont(Label.font(), true, true, false, false));
  // Turning detection off adds a permanent underline and keeps the other flags.
  Label.SetDetectMouse(false);
  QVERIFY(Label.font().underline());
  QVERIFY(Label.font().bold());
  QVERIFY(Label.font().italic());

  // Without mouse detection the underline and colour stay on enter and leave,
  // and the events still come.
  int Entered = 0, Left = 0;
  // Each handler counts only calls that name the label itself as sender.
  Label.OnMouseEnter = [&](QObject* Sender) { Entered += Sender == &Label; };
  Label.OnMouseLeave = [&](QObject* Sender) { Left += Sender == &Label; };
  Enter(Label);
  // Without detection the colour stays at its inactive default, 0x800000, while hovered.
  QCOMPARE(Label.FontColor(), 0x800000u);
  Leave(Label);
  QVERIFY(Label.font().underline());
  QVERIFY(Label.font().bold());
  QCOMPARE(Entered, 1);
  QCOMPARE(Left, 1);

  Label.SetDetectMouse(true);
  // Turning detection back on removes only the underline; bold and italic stay.
  QVERIFY(!Label.font().underline());
  QVERIFY(Label.font().bold());
  QVERIFY(Label.font().italic());
}

void TestOrbUrlLabel::MouseEnterLeave_data() {
  QTest::addColumn<bool>("UnderlineOnEnter");
  QTest::addColumn<bool>("Bold");
  QTest::addColumn<bool>("Italic");
  QTest::addColumn<bool>("Strike");
  QTest::newRow("underline, plain") << true << false << false << false;
  QTest::newRow("underline, bold italic strike") << true << true << true << true;
  QTest::newRow("no underline, plain") << false << false << false << false;
  QTest::newRow("no underline, bold italic") << false << true << true << false;
}

void TestOrbUrlLabel::MouseEnterLeave() {
  QFETCH(bool, UnderlineOnEnter);
  QFETCH(bool, Bold);
  QFETCH(bool, Italic);
  QFETCH(bool, Strike);

  TOrbUrlLabel Label;
  // 0x0000FF maps to QColor(255, 0, 0) below, because red sits in the low byte.
  Label.SetActiveColor(0x00FF00);
  Label.SetInactiveColor(0x0000FF);
  Label.SetUnderlineOnEnter(UnderlineOnEnter);
  const QFont Designed = StyledFont(Label.font(), Bold, Italic, Strike, false);
  Label.setFont(Designed);
  QStringList Calls;
  Label.OnMouseEnter = [&](QObject*) { Calls << QStringLiteral("enter"); };
  Label.OnMouseLeave = [&](QObject*) { Calls << QStringLiteral("leave"); };

  Enter(Label);
  QCOMPARE(Label.FontColor(), 0x00FF00u);
  QCOMPARE(Label.palette().color(QPalette::WindowText), QColor(0, 255, 0));
  const QFont Over = Label.font();
  // With underline on enter, the hovered font is underlined and plain, dropping the designed bold,
  // italic and strike; without it, the designed flags show and there is no underline.
  if (UnderlineOnEnter) {
    QVERIFY(Over.underline());
    QVERIFY(!Over.bold() && !Over.italic() && !Over.strikeOut());
  } else {
    QCOMPARE(Over.underline(), false);
    QCOMPARE(Over.bold(), Bold);
    QCOMPARE(Over.italic(), Italic);
    QCOMPARE(Over.strikeOut(), Strike);
  }

  Leave(Label);
  QCOMPARE(Label.FontColor(), 0x0000FFu);
  QCOMPARE(Label.palette().color(QPalette::WindowText), QColor(255, 0, 0));
  const QFont Out = Label.font();
  // After leaving, none of the four flags is set in any row, including the rows designed bold or
  // italic.
  QVERIFY(!Out.underline() && !Out.bold() && !Out.italic() && !Out.strikeOut());
  // Each handler fires once, enter before leave.
  QCOMPARE(Calls, (QStringList{QStringLiteral("enter"), QStringLiteral("leave")}));
}

void TestOrbUrlLabel::ClickOpensLink() {
  TRecordingOpener Opener;
  TOrbUrlLabel Label;
  Label.setText(QStringLiteral("mail us"));
  // A 100 by 20 size places (10, 10) inside the label and (500, 10) outside it.
  Label.resize(100, 20);
  int OnClickCalls = 0;
  Label.OnClick = [&](QObject*) { ++OnClickCalls; };
  Label.SetURLType(utMail);
  Label.SetURL(QStringLiteral("support@pellmark.example"));
  Label.SetMailSubject(QStringLiteral("Feldrin question"));
  // The empty QString adds a second %0D%0A after "Hello,".
  Label.MailBody() << QStringLiteral("Hello,") << QString();
  Label.show();
  // The label must be shown and exposed before QTest mouse events reach it.
  QVERIFY(QTest::qWaitForWindowExposed(&Label));

  QTest::mouseClick(&Label, Qt::LeftButton, {}, QPoint(10, 10));
  QCOMPARE(Opener.Links,
           QStringList{QStringLiteral(
               "mailto:support@pellmark.example?Subject=Feldrin question&Body=Hello,%0D%0A%0D%0A")});
  // The link opens, while OnClick is expected not to run on this click.
  QCOMPARE(OnClickCalls, 0);

  // The right button, or a release away from the label, opens nothing.
  QTest::mouseClick(&Label, Qt::RightButton, {}, QPoint(10, 10));
  QTest::mousePress(&Label, Qt::LeftButton, {}, QPoint(10, 10));
  // The press lands inside the label but the release lands at x = 500, beyond its width of 100.
  QTest::mouseRelease(&Label, Qt::LeftButton, {}, QPoint(500, 10));
  // Only the first left click counts, so the list still has exactly one link.
  QCOMPARE(Opener.Links.size(), 1);

  // An empty link still opens its scheme prefix.
  TOrbUrlLabel Empty;
  Empty.Click();
  QCOMPARE(Opener.Links.last(), QStringLiteral("http://"));
}

// These raw links, with blanks, '&' and '?', must pass through UrlFromLink as a valid QUrl whose
// text is unchanged.
void TestOrbUrlLabel::LinkSurvivesUrlConversion_data() {
  QTest::addColumn<QString>("Link");
  QTest::newRow("mail with body") << "mailto:a@p.example?Subject=Hi there&Body=x%0D%0Ay%0D%0A";
  QTest::newRow("blanks, & and ?") << "mailto:a@p.example?Subject=Q & A? yes&Cc=c@p.example";
  QTest::newRow("web") << "https://www.pellmark.example/feldrin/";
  QTest::newRow("http only") << "http://";
}

void TestOrbUrlLabel::LinkSurvivesUrlConversion() {
  QFETCH(QString, Link);
  const QUrl Url = UrlFromLink(Link);
  // On failure the message shows QUrl's own error text.
  QVERIFY2(Url.isValid(), qPrintable(Url.errorString()));
  QCOMPARE(Url.toString(), Link);
}

// QTEST_MAIN sets up the application object that the widget tests need before any test runs.
QTEST_MAIN(TestOrbUrlLabel)
#include "test_orburllabel.moc"
