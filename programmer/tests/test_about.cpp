// The about, help and advertisement windows: their texts, the firmware line,
// the links they hand to the opener, and the advertisement resource.
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>

#include "OrbUrlLabel.h"
#include "Resources.h"
#include "SPI.h"
#include "StringTable.h"
#include "UnitAbout.h"
#include "UnitAdvertise.h"
#include "UnitHelp.h"
#include "WindowChecks.h"
#include "WindowTexts.h"

using namespace corvane;

// Outside any namespace, as the resource macros need.
static void RemoveProgramResources() { Q_CLEANUP_RESOURCE(corvane_resources); }
// Q_INIT_RESOURCE registers the compiled-in resource data again, undoing RemoveProgramResources.
// AdvertisementWithoutResource calls the two in that order, so any test run after it still finds
// the resources.
static void RestoreProgramResources() { Q_INIT_RESOURCE(corvane_resources); }

namespace {

// Records every link handed to the opener while it lives.
struct TRecordingOpener {
  // Links are kept in the order the clicks handed them over, duplicates included, so two clicks on
  // one label give two equal entries.
  QStringList Links;
  // The hook captures this, so the recorder has to stay where it was built for as long as it
  // lives. Each test keeps one on its stack for the whole test function.
  TRecordingOpener() { SetUrlOpener([this](const QString& Link) { Links << Link; }); }
  // When the recorder leaves scope, the opener gets an empty function in place of the lambda that
  // holds this. Clicks in a later test are then never appended to a list that is gone.
  ~TRecordingOpener() { SetUrlOpener({}); }
};

// Runs Steps once the modal window is open, then closes it with Close.
void WhileOpen(QDialog* Window, QPushButton* Close, std::function<void()> Steps) {
  // A zero delay queues the lambda until the event loop next runs. Here that is inside the Show
  // call made right after WhileOpen, while the window is visible, as the first check expects. So
  // WhileOpen must come before the Show call. Passing Window as the context drops the call if the
  // window is destroyed first.
  QTimer::singleShot(0, Window, [Window, Close, Steps = std::move(Steps)] {
    QVERIFY(Window->isVisible());
    // Either check passes: a window with its modal flag set, or one that the application reports
    // as the active modal widget.
    QVERIFY(Window->isModal() || QApplication::activeModalWidget() == Window);
    Steps();
    // Clicking the window's own button ends the modal run, so the Show call returns and the test
    // continues. Steps run first, so they read the window while it is shown.
    Close->click();
  });
}

// The click lands at widget-local point 3,3 with no modifiers, which lies inside any label at
// least four pixels wide and high.
void ClickLink(TOrbUrlLabel* Label) { QTest::mouseClick(Label, Qt::LeftButton, {}, QPoint(3, 3)); }

// findChildren searches recursively, so link labels nested inside panels are counted too.
QList<TOrbUrlLabel*> Links(QWidget* Window) { return Window->findChildren<TOrbUrlLabel*>(); }

}  // namespace

// One instance of each of the three windows is shared by every test function. They are built in
// initTestCase and deleted in cleanupTestCase. Whatever one test leaves in a window, such as the
// firmware line or a mail body, is what the next test finds.
class TestAbout : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    SPI::Initialize();
    FormAbout = new TFormAbout;
    FormHelp = new TFormHelp;
    FormAdvertise = new TFormAdvertise;
  }
  void cleanupTestCase() {
    delete FormAbout;
    delete FormHelp;
    delete FormAdvertise;
  }

  // Entry 65291 must equal 65288. Each of the three link entries must parse as a URL whose host
  // ends in the reserved test domain, and the entry itself is printed when it does not.
  void StringTable() {
    QCOMPARE(LoadStr(65286), QStringLiteral("Are you sure to delete the profile"));
    QCOMPARE(LoadStr(65289), QStringLiteral("not available (no connection to Quorvel)"));
    QCOMPARE(LoadStr(65290), QStringLiteral("ADV_EN"));
    QCOMPARE(LoadStr(65291), LoadStr(65288));
    for (int Id : {65287, 65288, 65291}) {
      const QUrl Url(LoadStr(Id));
      QVERIFY2(Url.isValid() && Url.host().endsWith(QStringLiteral(".example")), qPrintable(LoadStr(Id)));
    }
  }

  // The fixed texts of the about window, top to bottom.
  void AboutTexts() {
    using testsupport::TShown;
    // A single control may have several rows, one per shown property, as Label6 has for its
    // caption and its hint. The mismatches come back as one text, so a failure lists every wrong
    // entry at once.
    const QString Wrong = testsupport::TextMismatches(FormAbout, {
        {"FormAbout", TShown::Caption, "About this program"},
        {"Label1", TShown::Caption, "µC Programmer over Quorvel"},
        {"LabelVersion", TShown::Caption, "Version 1.4"},
        {"LabelBeta", TShown::Caption, "(beta)"},
        {"LabelPellmark", TShown::Caption, "(Pellmark Edition)"},
        {"Label3", TShown::Caption, "Quorvel Firmware Version:"},
        {"Label4", TShown::Caption, "Internet:"},
        {"Label5", TShown::Caption, "Informations about support of more microcontrollers:"},
        {"Label6", TShown::Caption, "E-Mail:"},
        {"Label6", TShown::Hint, "contact to author"},
        {"Label7", TShown::Caption, "Support:"},
        {"BitBtnClose", TShown::Caption, "&Close"},
    });
    QVERIFY2(Wrong.isEmpty(), qPrintable(Wrong));
  }

  void AboutDesign() {
    TFormAbout& F = *FormAbout;
    QVERIFY(F.Label1->font().bold());
    QVERIFY(F.LabelBeta->isHidden());
    // Plain text keeps the firmware string from being read as rich text.
    QCOMPARE(F.LabelFirmware->textFormat(), Qt::PlainText);
    QVERIFY(!F.Image1->pixmap().isNull());
    QCOMPARE(F.Image1->pixmap().size(), QSize(32, 32));
    // The credit line shows its ampersand as a character.
    QCOMPARE(F.Label2->text(), CreditText());
    // This check makes sure the credit test really covers an ampersand. With plain text and no
    // buddy, the ampersand is shown rather than taken as a mnemonic.
    QVERIFY(CreditText().contains(QLatin1Char('&')));
    QCOMPARE(F.Label2->textFormat(), Qt::PlainText);
    QVERIFY(F.Label2->buddy() == nullptr);

    QCOMPARE(F.OrbUrlLabel1->text(), LoadStr(65287));
    // For both web labels, the link built for a click equals the caption, so the user opens
    // exactly what is shown.
    QCOMPARE(F.OrbUrlLabel1->BuildURL(), LoadStr(65287));
    QCOMPARE(F.OrbUrlLabel2->text(), LoadStr(65288));
    QCOMPARE(F.OrbUrlLabel2->BuildURL(), LoadStr(65288));
    QCOMPARE(F.OrbUrlLabel3->text(), AuthorMailAddress());
    QCOMPARE(F.OrbUrlLabel4->text(), SupportMailAddress());
    QVERIFY(AuthorMailAddress().endsWith(QStringLiteral(".example")));
    QVERIFY(SupportMailAddress().endsWith(QStringLiteral(".example")));
    QVERIFY(SupportSubject().startsWith(QStringLiteral("Corvane 1.0 ID: ")));
    // The prefix is 16 characters long, so the whole subject must be 23 characters: the prefix
    // followed by a seven-character ID.
    QCOMPARE(SupportSubject().size() - QStringLiteral("Corvane 1.0 ID: ").size(), 7);
    // The support mail body has two lines: the subject again, then an empty line.
    QCOMPARE(F.OrbUrlLabel4->MailBody(), QStringList({SupportSubject(), QString()}));
  }

  // The byte is shown as its high hex digit, a dot, then its low hex digit in upper case. For
  // example, 0x2A gives "2.A", and 0x10 keeps its zero as "1.0". Only 0 gives the not-connected
  // text instead; 0x0A still shows "0.A".
  void FirmwareLine_data() {
    QTest::addColumn<uint>("Firmware");
    QTest::addColumn<QString>("Shown");
    QTest::newRow("not connected") << 0u << "not available (no connection to Quorvel)";
    QTest::newRow("0x13") << 0x13u << "1.3";
    QTest::newRow("0x2A") << 0x2Au << "2.A";
    QTest::newRow("0x10") << 0x10u << "1.0";
    QTest::newRow("0x0A") << 0x0Au << "0.A";
    QTest::newRow("0x0F") << 0x0Fu << "0.F";
    QTest::newRow("0xFF") << 0xFFu << "F.F";
  }
  void FirmwareLine() {
    QFETCH(uint, Firmware);
    QFETCH(QString, Shown);
    QString Seen;
    // The line is read while the window is open. ShowAbout does not return until the close button
    // has been clicked.
    WhileOpen(FormAbout, FormAbout->BitBtnClose, [&] { Seen = FormAbout->LabelFirmware->text(); });
    FormAbout->ShowAbout(Firmware);
    QCOMPARE(Seen, Shown);
    // The window is hidden again after closing, so the next data row opens it afresh.
    QVERIFY(!FormAbout->isVisible());
  }

  // Each opening rewrites the firmware line; the author mail keeps exactly
  // its two body lines however often the window opens.
  void TwoOpenings() {
    TRecordingOpener Opener;
    QStringList Firmware;
    // Byte 0x14 must show "1.4". Byte 0 must then replace it with the not-connected entry, 65289.
    for (uint Byte : {0x14u, 0u}) {
      WhileOpen(FormAbout, FormAbout->BitBtnClose, [&] {
        Firmware << FormAbout->LabelFirmware->text();
        ClickLink(FormAbout->OrbUrlLabel3);
      });
      FormAbout->ShowAbout(Byte);
    }
    // The second body line is a single space. Each body line is followed by an encoded CR LF
    // (%0D%0A). Both clicks yield the same link, so the body does not grow with each opening.
    QCOMPARE(Firmware, QStringList({QStringLiteral("1.4"), LoadStr(65289)}));
    QCOMPARE(FormAbout->OrbUrlLabel3->MailBody(),
             QStringList({QStringLiteral("Corvane V1.4 (Pellmark)"), QStringLiteral(" ")}));
    const QString Mail = QStringLiteral("mailto:") + AuthorMailAddress() +
                         QStringLiteral("?Subject=Corvane&Body=Corvane V1.4 (Pellmark)%0D%0A %0D%0A");
    QCOMPARE(Opener.Links, QStringList({Mail, Mail}));
    // The lines went in through the list, so the hint is the link without them.
    QCOMPARE(FormAbout->OrbUrlLabel3->toolTip(),
             QStringLiteral("mailto:") + AuthorMailAddress() + QStringLiteral("?Subject=Corvane"));
  }

  // The three clicks must arrive in order. The support mail uses the subject both as its Subject
  // and as its first body line. Its second body line is empty, so the link ends in two
  // back-to-back CR LF pairs.
  void AboutLinks() {
    TRecordingOpener Opener;
    WhileOpen(FormAbout, FormAbout->BitBtnClose, [&] {
      ClickLink(FormAbout->OrbUrlLabel1);
      ClickLink(FormAbout->OrbUrlLabel2);
      ClickLink(FormAbout->OrbUrlLabel4);
    });
    FormAbout->ShowAbout(0x13);
    QCOMPARE(Opener.Links,
             QStringList({LoadStr(65287), LoadStr(65288),
                          QStringLiteral("mailto:") + SupportMailAddress() + QStringLiteral("?Subject=") +
                              SupportSubject() + QStringLiteral("&Body=") + SupportSubject() +
                              QStringLiteral("%0D%0A%0D%0A")}));
  }

  // Every link label of both windows: navy, hand cursor.
  void LinkLook() {
    // Four link labels on the about window plus two on the advertisement window: any other count
    // fails here.
    QList<TOrbUrlLabel*> All = Links(FormAbout) + Links(FormAdvertise);
    QCOMPARE(All.size(), 6);
    for (TOrbUrlLabel* L : All) {
      // Navy is RGB 0,0,128 in the WindowText role, and the labels are not underlined.
      QCOMPARE(L->palette().color(QPalette::WindowText), QColor(0, 0, 128));
      QCOMPARE(L->cursor().shape(), Qt::PointingHandCursor);
      QVERIFY2(!L->font().underline(), qPrintable(L->objectName()));
      QVERIFY(L->DetectMouse());
    }
  }

  void HelpText() {
    // Eighteen lines, the fifteenth of them empty; each line is compared separately so a failure
    // names it.
    const QStringList Expected{
        "/C=  select COM port. Example: /C=2 (COM2, invalid ports ignored)",
        "/P=  select stored profile. Example: /P=2 (89S8253)",
        "/M=  Flash or EEPROM. /M=E selects EEPROM, any other Flash",
        "/A=  start address (decimal). Example: /A=512",
        "/F=  file name. Example for a long name: /F=\"d:\\My File.bin\"",
        "/V=  set verify. off: /V=0  on: /V=1",
        "/B=  set backup. off: /B=0  on: /B=1",
        "/T=  autoconnect on: /T=1 (required for programming)",
        "/S=  write file data to microcontroller",
        "     0 : invisible window (view on error), exit after writing",
        "     1 : exit after writing",
        "     2 : exit after writing, if no error occured",
        "     3 : don't exit",
        "/H=1 show this help (no more action)",
        "",
        "Only declared parameters overwrites stored settings.",
        "The command line parameters are not case sensitive.",
        "The order of the parameters don't care.",
    };
    TFormHelp& F = *FormHelp;
    QCOMPARE(F.windowTitle(), QStringLiteral("µC Programmer over Quorvel - command line parameters"));
    QStringList Shown;
    WhileOpen(FormHelp, F.BitBtn1, [&] { Shown = F.Memo1->toPlainText().split(QLatin1Char('\n')); });
    F.ShowHelp();
    QCOMPARE(Shown.size(), 18);
    for (int I = 0; I < 18; ++I) QCOMPARE(Shown[I], Expected[I]);
    QVERIFY(F.Memo1->isReadOnly());
    // After showing, the text still equals the joined lines, so showing neither adds to it nor
    // reflows it.
    QCOMPARE(F.Memo1->toPlainText(), Expected.join(QLatin1Char('\n')));  // unchanged by showing
    // Fixed pitch, so the columns of the text line up.
    QCOMPARE(F.Memo1->font().pixelSize(), 13);
    // Every character of every line, blanks included, must advance exactly as far as 'W'. This
    // tests for fixed pitch without naming a font family.
    const QFontMetricsF M(F.Memo1->font());
    const qreal Cell = M.horizontalAdvance(QLatin1Char('W'));
    for (const QString& Line : Expected)
      for (QChar C : Line) QCOMPARE(M.horizontalAdvance(C), Cell);
    // The memo must fit the first line plus four pixels of margin.
    QVERIFY(F.Memo1->width() >= M.horizontalAdvance(Expected[0]) + 4);
    // No title-bar buttons.
    QVERIFY(!(F.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(F.windowFlags() & Qt::WindowSystemMenuHint));
  }

  // The designed client areas, whatever the window holds and whatever the
  // fonts, with nothing outside them or cut. The about window may grow where
  // a font needs more, but never below its design.
  void ClientAreas_data() {
    QTest::addColumn<QString>("Window");
    QTest::addColumn<QSize>("Size");
    QTest::addColumn<bool>("Exact");
    // Exact is false only for the about window, which may end up larger than its design but never
    // smaller.
    QTest::newRow("about") << "FormAbout" << QSize(449, 326) << false;
    QTest::newRow("help") << "FormHelp" << QSize(570, 330) << true;
    QTest::newRow("advertisement") << "FormAdvertise" << QSize(610, 433) << true;
  }
  void ClientAreas() {
    QFETCH(QString, Window);
    QFETCH(QSize, Size);
    QFETCH(bool, Exact);
    // Each row's Window must be the objectName of one of these three dialogs, because the find_if
    // result is dereferenced without a check.
    QDialog* const Windows[] = {FormAbout, FormHelp, FormAdvertise};
    QDialog* W = *std::find_if(std::begin(Windows), std::end(Windows),
                               [&](QDialog* D) { return D->objectName() == Window; });
    QSize Shown;
    QTimer::singleShot(0, W, [&] {
      Shown = W->size();
      windowchecks::CheckNothingCut(*W);
      W->close();
    });
    // Each window opens through its own Show call; ShowAbout(0) shows the not-connected firmware
    // text.
    if (W == FormAbout) FormAbout->ShowAbout(0);
    else if (W == FormHelp) FormHelp->ShowHelp();
    else FormAdvertise->ShowAdvertisement();
    if (!Exact) {
      // expandedTo equals Shown only when Shown is at least Size in both directions. For example,
      // 460x326 passes, while 449x320 would expand to 449x326 and fail.
      QCOMPARE(Shown.expandedTo(Size), Shown);
      return;
    }
    QCOMPARE(Shown, Size);
    // Equal minimum and maximum sizes mean the help and advertisement windows cannot be resized.
    QCOMPARE(W->minimumSize(), Size);
    QCOMPARE(W->maximumSize(), Size);
  }

  // All eighteen lines of the help text can be read: at once in a font with
  // Courier New's metrics where one is installed, else by scrolling.
  void HelpLinesReadable() {
    TFormHelp& F = *FormHelp;
    bool Fits = false;
    int Hidden = 0;
    WhileOpen(FormHelp, F.BitBtn1, [&] {
      const QScrollBar* Bar = F.Memo1->verticalScrollBar();
      // For a plain text edit the vertical bar counts lines, so a maximum of 0 means all lines
      // fit, and any other maximum is the number of lines hidden.
      Fits = Bar->maximum() == 0;
      Hidden = Bar->maximum();
      // When the lines do not all fit, the bar must be visible so scrolling can reach the hidden
      // ones.
      QVERIFY(Fits || Bar->isVisible());
    });
    F.ShowHelp();
    const QStringList Families = QFontDatabase::families();
    const bool Metric = Families.contains(QStringLiteral("Courier New")) ||
                        Families.contains(QStringLiteral("Liberation Mono")) ||
                        Families.contains(QStringLiteral("Cousine"));
    // Without one of the listed families the font's metrics are unknown, so only the scrolling
    // case above is checked.
    if (!Metric) return;
    QVERIFY2(Fits, qPrintable(QStringLiteral("%1 lines hidden").arg(Hidden)));
    const QFontMetricsF M(F.Memo1->font());
    // These expect about 7.8 pixels per character and about 14.73 pixels per line. Eighteen lines
    // then need roughly 265 pixels.
    QVERIFY(qAbs(M.horizontalAdvance(QLatin1Char('W')) - 7.8) < 0.1);
    QVERIFY(qAbs(M.lineSpacing() - 14.73) < 0.4);
  }

  void AdvertisementResources() {
    // Both the English and the German text must exist, begin with an RTF header, and hold only
    // 7-bit bytes, so any other character must be written as an RTF escape.
    for (const char* Name : {"ADV_EN", "ADV_DE"}) {
      const std::optional<QByteArray> Rtf = classlib::FindResource(QStringLiteral("RTF"), QLatin1String(Name));
      QVERIFY2(Rtf.has_value(), Name);
      QVERIFY(Rtf->startsWith("{\\rtf1\\ansi"));
      for (char C : *Rtf) QVERIFY2(static_cast<unsigned char>(C) < 0x80, Name);  // 8-bit text as escapes
    }
    // Lookups fail for an unknown name, the wrong type, an empty type and name, and a name that
    // reaches a folder. A file inside the images type is found.
    QVERIFY(!classlib::FindResource(QStringLiteral("RTF"), QStringLiteral("ADV_FR")));
    QVERIFY(!classlib::FindResource(QStringLiteral("BMP"), QStringLiteral("ADV_EN")));
    QVERIFY(!classlib::FindResource(QString(), QString()));
    QVERIFY(!classlib::FindResource(QStringLiteral("images"), QStringLiteral("..")));  // a folder
    QVERIFY(classlib::FindResource(QStringLiteral("images"), QStringLiteral("globe32.png")));
  }

  void Advertisement() {
    TRecordingOpener Opener;
    TFormAdvertise& F = *FormAdvertise;
    QCOMPARE(F.windowTitle(), QStringLiteral("Advertisement"));
    QCOMPARE(F.palette().color(QPalette::Window), QColor(240, 240, 255));
    QVERIFY(F.RichEdit1->isReadOnly());
    // The English text, with its formatting.
    const QString Text = F.RichEdit1->toPlainText();
    QVERIFY2(Text.startsWith(QStringLiteral("Corvane with the Quorvel")), qPrintable(Text));
    QTextCursor C(F.RichEdit1->document());
    // Position 1 checks the format of the text's first character, which must be bold.
    C.setPosition(1);
    QCOMPARE(C.charFormat().fontWeight(), int(QFont::Bold));
    QCOMPARE(F.Memo1->toPlainText(),
             QStringLiteral("This window will not be shown\nin the extended version."));
    QCOMPARE(F.Label1->text(), QStringLiteral("Homepages in the internet:"));
    QCOMPARE(F.Image1->pixmap().size(), QSize(240, 180));
    QCOMPARE(F.Image2->pixmap().size(), QSize(32, 32));
    QCOMPARE(F.OrbUrlLabel1->text(), MakerWebAddress());
    QVERIFY(QUrl(MakerWebAddress()).host().endsWith(QStringLiteral(".example")));

    QString Caption;
    WhileOpen(FormAdvertise, F.BitBtnOk, [&] {
      Caption = F.OrbUrlLabel2->text();
      ClickLink(F.OrbUrlLabel1);
      ClickLink(F.OrbUrlLabel2);
    });
    F.ShowAdvertisement();
    // The caption read while the window was open and the link opened by clicking it are both entry
    // 65291.
    QCOMPARE(Caption, LoadStr(65291));
    QCOMPARE(Opener.Links, QStringList({MakerWebAddress(), LoadStr(65291)}));
    // Their hints stay off.
    QVERIFY(F.OrbUrlLabel1->toolTip().isEmpty());
    QVERIFY(F.OrbUrlLabel2->toolTip().isEmpty());
  }

  // Without the resource in the program the window opens with an empty text.
  void AdvertisementWithoutResource() {
    // The resources must be gone before Bare is built, and the lookup below confirms that they
    // are. The shared FormAdvertise was built earlier and keeps the text it loaded.
    RemoveProgramResources();
    QVERIFY(!classlib::FindResource(QStringLiteral("RTF"), QStringLiteral("ADV_EN")));
    {
      TRecordingOpener Opener;
      TFormAdvertise Bare;
      QVERIFY(Bare.RichEdit1->toPlainText().isEmpty());
      WhileOpen(&Bare, Bare.BitBtnOk, [&] { ClickLink(Bare.OrbUrlLabel2); });
      Bare.ShowAdvertisement();
      // The link label works even though the text is empty.
      QCOMPARE(Opener.Links, QStringList({LoadStr(65291)}));
    }
    // Restoring comes after the inner scope, so Bare and its recorder are already gone.
    RestoreProgramResources();
    QVERIFY(classlib::FindResource(QStringLiteral("RTF"), QStringLiteral("ADV_EN")));
  }
};

// QTEST_MAIN builds main so that it runs the private slots in declaration order, with initTestCase
// first and cleanupTestCase last.
QTEST_MAIN(TestAbout)
#include "test_about.moc"
