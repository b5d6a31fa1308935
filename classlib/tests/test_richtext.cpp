// The RTF reader: text and formatting of small documents, what reaches a text
// document, and malformed input.
#include "RichText.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

using namespace classlib;

namespace {

// Runs as "<flags>text" joined by "|", paragraphs by " / ". Flags: b, i, u,
// s<half points>, c<#rrggbb>.
QString Signature(const TRichDocument& Doc) {
  QStringList Paragraphs;
  for (const TRichParagraph& P : Doc.Paragraphs) {
    QStringList Runs;
    for (const TRichRun& R : P.Runs) {
      QStringList Flags;
      if (R.Bold) Flags << QStringLiteral("b");
      if (R.Italic) Flags << QStringLiteral("i");
      if (R.Underline) Flags << QStringLiteral("u");
      // HalfPoints of zero means no size was set, so such runs get no s flag; in the font sizes
      // row "\fs" with no number yields s24 and \plain clears the size again.
      if (R.HalfPoints) Flags << QStringLiteral("s%1").arg(R.HalfPoints);
      // Color is present only when \cf selects an existing table entry; QColor::name() writes it
      // as lowercase #rrggbb.
      if (R.Color) Flags << QStringLiteral("c") + R.Color->name();
      // A run with no flags is its bare text; a bold italic run "c" becomes "<b,i>c".
      Runs << (Flags.isEmpty() ? R.Text : QLatin1Char('<') + Flags.join(QLatin1Char(',')) + QLatin1Char('>') + R.Text);
    }
    Paragraphs << Runs.join(QLatin1Char('|'));
  }
  return Paragraphs.join(QStringLiteral(" / "));
}

}  // namespace

class TestRichText : public QObject {
  Q_OBJECT
 private slots:
  void Documents_data() {
    QTest::addColumn<QByteArray>("Rtf");
    QTest::addColumn<QString>("Expected");
    QTest::newRow("plain paragraphs") << QByteArray("{\\rtf1\\ansi one\\par two\\par three}")
                                      << QStringLiteral("one / two / three");
    // Raw CR and LF bytes in the file add nothing, so "one\r\ntwo" joins to "onetwo"; only \par
    // starts a paragraph.
    QTest::newRow("file line ends carry nothing")
        << QByteArray("{\\rtf1 one\r\ntwo\n\\par\nthree}") << QStringLiteral("onetwo / three");
    QTest::newRow("bold italic underline")
        << QByteArray("{\\rtf1 a{\\b b}{\\i i}{\\ul u}x\\b y\\b0 z\\ul w\\ulnone v\\i1 t\\i0 s}")
        << QStringLiteral("a|<b>b|<i>i|<u>u|x|<b>y|z|<u>w|v|<i>t|s");
    // In "\plain  plain" the first space ends the control word and the second is text, which is
    // why the last run begins with a space and has no size flag.
    QTest::newRow("font sizes")
        << QByteArray("{\\rtf1\\fs20 small {\\fs40 big} \\fs back\\plain  plain}")
        << QStringLiteral("<s20>small |<s40>big|<s20> |<s24>back| plain");
    // The table's first entry is empty, so \cf0 gives no colour, and \cf9 lies past the two
    // entries and gives none either; the two uncoloured runs then merge into "autonone".
    QTest::newRow("colour table")
        << QByteArray("{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue0;}"
                      "\\cf1 red\\cf2 green\\cf0 auto\\cf9 none}")
        << QStringLiteral("<c#ff0000>red|<c#008000>green|autonone");
    // Each component is clamped to 0..255: 999 becomes ff, -5 becomes 00, 16 stays 10 in hex.
    QTest::newRow("colour table clamps components")
        << QByteArray("{\\rtf1{\\colortbl;\\red999\\green-5\\blue16;}\\cf1 x}")
        << QStringLiteral("<c#ff0010>x");
    // Bytes written as \'hh are decoded through the declared code page, giving the expected
    // string.
    QTest::newRow("ansi code page")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1252 B\\'e4r \\'80 \\'9f \\'a9}")
        << QString::fromUtf8("Bär € Ÿ ©");
    // Bytes above 0x7F outside any escape go through the same ANSI decoding, even without
    // \ansicpg.
    QTest::newRow("raw 8-bit text is ansi too") << QByteArray("{\\rtf1 Gr\xfc\xdf \x93q\x94}")
                                                << QString::fromUtf8("Grüß “q”");
    QTest::newRow("unicode with its skip") << QByteArray("{\\rtf1 \\u8364? and \\u8364\\'80!}")
                                           << QString::fromUtf8("€ and €!");
    QTest::newRow("uc2 skips two") << QByteArray("{\\rtf1\\uc2\\u8364\\'80\\'80x}")
                                   << QString::fromUtf8("€x");
    QTest::newRow("uc0 skips none") << QByteArray("{\\rtf1\\uc0\\u228 x}") << QString::fromUtf8("äx");
    QTest::newRow("skip ends at a group") << QByteArray("{\\rtf1\\uc3\\u228{x}y}")
                                          << QString::fromUtf8("äxy");
    // Negative values are taken as 16-bit units: -3913 + 65536 = 61623, which is 0xF0B7.
    QTest::newRow("negative unicode") << QByteArray("{\\rtf1\\u-3913?}") << QString(QChar(0xF0B7));
    // -10179 + 65536 = 0xD83D and -8704 + 65536 = 0xDE00, a high and a low surrogate that combine
    // into one character.
    QTest::newRow("surrogate pair") << QByteArray("{\\rtf1\\u-10179?\\u-8704?}")
                                    << QString::fromUtf8("😀");
    // Surrogate halves without an adjacent partner each become U+FFFD.
    QTest::newRow("lone surrogates replaced") << QByteArray("{\\rtf1 a\\u-10179?b\\u-8704?c}")
                                              << QString::fromUtf8("a\uFFFDb\uFFFDc");
    QTest::newRow("nested groups")
        << QByteArray("{\\rtf1 a{\\b b{\\i c{\\ul d}e}f}g}")
        << QStringLiteral("a|<b>b|<b,i>c|<b,i,u>d|<b,i>e|<b>f|g");
    // A group opening with \* and an unknown word is skipped whole, including its nested groups
    // and \par.
    QTest::newRow("unknown destination")
        << QByteArray("{\\rtf1 before{\\*\\foo hidden {nested \\par text} more}after}")
        << QStringLiteral("beforeafter");
    QTest::newRow("unknown control words") << QByteArray("{\\rtf1 x\\foo y\\bar-5 z\\qux}")
                                           << QStringLiteral("xyz");
    // Font table, info, stylesheet and picture groups are consumed without producing any text.
    QTest::newRow("tables without text")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}}{\\info{\\title T}{\\author A}}"
                      "{\\stylesheet{\\s0 Normal;}}{\\pict\\pngblip 89504e47}text}")
        << QStringLiteral("text");
    // Of a field only the fldrslt text is kept; the fldinst instruction is hidden.
    QTest::newRow("field shows its result")
        << QByteArray("{\\rtf1 see {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}.}")
        << QStringLiteral("see link.");
    // \~ gives a no-break space, \- an optional hyphen that is dropped, \_ a non-breaking hyphen
    // U+2011, and \| adds nothing.
    QTest::newRow("control symbols")
        << QByteArray("{\\rtf1 a\\{b\\}c\\\\d\\~e\\-f\\_g\\|h}")
        << QString::fromUtf8("a{b}c\\d\u00A0ef\u2011gh");
    // \line becomes U+2028 inside the same paragraph; of the two spaces after \rquote and \bullet,
    // one ends the word and one stays as text.
    QTest::newRow("tab line and quotes")
        << QByteArray("{\\rtf1 a\\tab b\\line c \\lquote q\\rquote  \\bullet  \\emdash}")
        << QString::fromUtf8("a\tb\u2028c ‘q’ • —");
    // A backslash followed by a newline acts like \par.
    QTest::newRow("backslash newline is a paragraph") << QByteArray("{\\rtf1 a\\\nb}")
                                                      << QStringLiteral("a / b");
    // After \bin3 and its space, the three raw bytes are "{}\", so those braces and that backslash
    // are not parsed and the following b is plain text.
    QTest::newRow("binary data skipped") << QByteArray("{\\rtf1 a\\bin3 {}\\b}") << QStringLiteral("ab");
    // A count beyond the input consumes everything left, leaving only "a".
    QTest::newRow("binary count past the end") << QByteArray("{\\rtf1 a\\bin999 bc}")
                                               << QStringLiteral("a");
    // Groups still open at the end of input keep what was read, formatting included.
    QTest::newRow("truncated in a group") << QByteArray("{\\rtf1 abc{\\b de")
                                          << QStringLiteral("abc|<b>de");
    QTest::newRow("truncated escape") << QByteArray("{\\rtf1 ab\\'e") << QStringLiteral("ab");
    QTest::newRow("truncated after backslash") << QByteArray("{\\rtf1 ab\\") << QStringLiteral("ab");
    // An escape followed by non-hex characters yields nothing, and the following characters are
    // read as text.
    QTest::newRow("bad hex digits") << QByteArray("{\\rtf1 a\\'zzb}") << QStringLiteral("azzb");
    // Reading stops at the brace closing the outer group, so a second document after it is
    // ignored.
    QTest::newRow("text after the document") << QByteArray("{\\rtf1 a}b{\\rtf1 c}")
                                             << QStringLiteral("a");
    QTest::newRow("stray closing braces") << QByteArray("{\\rtf1 a}}}") << QStringLiteral("a");
    // Input not starting as RTF is shown as plain text: CR LF splits paragraphs and the 8-bit byte
    // decodes as in the ANSI rows.
    QTest::newRow("not rich text shows as plain text")
        << QByteArray("plain {\\b text}\r\nnext\xe4") << QString::fromUtf8("plain {\\b text} / nextä");
    // Even empty input must give one empty paragraph, because Documents below requires Paragraphs
    // to be non-empty.
    QTest::newRow("empty input") << QByteArray() << QString();
    // 8233 is U+2029, which starts a new paragraph instead of appearing as a character.
    QTest::newRow("paragraph separator is a paragraph") << QByteArray("{\\rtf1 a\\u8233?b}")
                                                        << QStringLiteral("a / b");
    // -560, -559 and -2 map to 0xFDD0, 0xFDD1 and 0xFFFE, noncharacters that are dropped.
    QTest::newRow("noncharacters dropped") << QByteArray("{\\rtf1 a\\u-560?b\\u-559?c\\u-2?d}")
                                           << QStringLiteral("abcd");
    QTest::newRow("control characters dropped") << QByteArray("{\\rtf1 a\\'00\\'07\\u0 \\u31 b}")
                                                << QStringLiteral("ab");
  }
  void Documents() {
    QFETCH(QByteArray, Rtf);
    QFETCH(QString, Expected);
    const TRichDocument Doc = ParseRichText(Rtf);
    QVERIFY(!Doc.Paragraphs.empty());
    QCOMPARE(Signature(Doc), Expected);
  }

  void Alignment() {
    // \pard resets the paragraph to left alignment, while \qc, \qr and \qj set centre, right and
    // justify.
    const TRichDocument Doc =
        ParseRichText("{\\rtf1\\qc centred\\par\\pard left\\par\\qr right\\par\\qj just}");
    QCOMPARE(Doc.Paragraphs.size(), size_t(4));
    QCOMPARE(Doc.Paragraphs[0].Align, TRichAlign::Center);
    QCOMPARE(Doc.Paragraphs[1].Align, TRichAlign::Left);
    QCOMPARE(Doc.Paragraphs[2].Align, TRichAlign::Right);
    QCOMPARE(Doc.Paragraphs[3].Align, TRichAlign::Justify);
  }

  // What a text view receives: blocks, character formats and alignment.
  void FeedsTextDocument() {
    QTextDocument Document;
    // The prefilled text shows that LoadRichText replaces the document's content instead of
    // appending to it.
    Document.setPlainText(QStringLiteral("old text"));
    LoadRichText(Document,
                 "{\\rtf1{\\colortbl;\\red0\\green0\\blue255;}\\qc{\\b\\fs32 Title}\\par\\pard "
                 "plain {\\i\\cf1 blue}\\par{\\ul end}}");
    QCOMPARE(Document.toPlainText(), QStringLiteral("Title\nplain blue\nend"));
    QCOMPARE(Document.blockCount(), 3);

    const QTextBlock Title = Document.firstBlock();
    QCOMPARE(Title.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QTextCursor C(&Document);
    // One past the block start puts the cursor after the first character, where charFormat reports
    // that character's format.
    C.setPosition(Title.position() + 1);
    QCOMPARE(C.charFormat().fontWeight(), int(QFont::Bold));
    // \fs32 is in half points, so the view receives 16 points.
    QCOMPARE(C.charFormat().fontPointSize(), 16.0);

    const QTextBlock Second = Title.next();
    QCOMPARE(Second.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    C.setPosition(Second.position() + 2);  // inside "plain"
    QCOMPARE(C.charFormat().fontWeight(), int(QFont::Normal));
    QVERIFY(!C.charFormat().fontItalic());
    // A run without \fs sets no point size at all, leaving the view's default font in effect.
    QVERIFY(!C.charFormat().hasProperty(QTextFormat::FontPointSize));
    C.setPosition(Second.position() + 8);  // inside "blue"
    QVERIFY(C.charFormat().fontItalic());
    // \cf1 selects the table's first real entry, red 0, green 0, blue 255.
    QCOMPARE(C.charFormat().foreground().color(), QColor(0, 0, 255));

    C.setPosition(Second.next().position() + 1);
    QVERIFY(C.charFormat().fontUnderline());
  }

  void FeedsReadOnlyEdit() {
    QTextEdit Edit;
    Edit.setReadOnly(true);
    LoadRichText(Edit, "{\\rtf1 first\\par second}");
    QCOMPARE(Edit.toPlainText(), QStringLiteral("first\nsecond"));
    // Loading leaves the cursor at the start and keeps the edit read-only.
    QCOMPARE(Edit.textCursor().position(), 0);
    QVERIFY(Edit.isReadOnly());
  }

  // Nothing here may crash or hang: every prefix of a real document, and
  // input built to overflow counters, stacks and tables.
  void MalformedInputNeverCrashes() {
    const QByteArray Sample =
        "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1\\green2\\blue3;}"
        "\\uc1\\pard\\qc{\\b\\cf1\\fs28 T\\'e4\\u8364?}\\par{\\*\\x y}\\bin2 ab\\line z}";
    // Parsing every prefix from empty to full covers a truncation inside each kind of token in the
    // sample.
    for (qsizetype N = 0; N <= Sample.size(); ++N) {
      const TRichDocument Doc = ParseRichText(Sample.left(N));
      QVERIFY(!Doc.Paragraphs.empty());
    }
    // These inputs push nesting to 200000 levels, numbers far past any integer range, a
    // 5000-letter control word, a 10000-entry colour table, NUL bytes and truncated escapes.
    const QList<QByteArray> Nasty{
        "{\\rtf1" + QByteArray(200000, '{') + "x",
        "{\\rtf1" + QByteArray(1000, '}'),
        "{\\rtf1\\fs99999999999999999999 a\\cf-99999999999 b\\uc99999999\\u12 c}",
        "{\\rtf1\\u-999999999999 a\\u999999999999 b}",
        "{\\rtf1\\bin-5 a\\bin99999999999999 b}",
        "{\\rtf1\\" + QByteArray(5000, 'a') + "99999 x}",
        "{\\rtf1{\\colortbl" + QByteArray(10000, ';') + "}\\cf9999 x}",
        QByteArray("{\\rtf1 \0\0\0 \\'\0 x}", 16),
        "{\\rtf1\\uc1\\u65\\",
        "{\\rtf1\\*",
        "{\\rtf1\\'",
        "{\\rtf1\\'4",
        "{\\rtf1 a\\u8233?\\u-560?\\u-559?b\\par}",
    };
    // Each input goes through both ParseRichText and LoadRichText, and the two must agree on the
    // paragraph count.
    for (const QByteArray& Input : Nasty) {
      const TRichDocument Doc = ParseRichText(Input);
      QVERIFY(!Doc.Paragraphs.empty());
      QTextDocument Document;
      LoadRichText(Document, Input);
      // One block of the view for each paragraph read, nothing more.
      QCOMPARE(Document.blockCount(), static_cast<int>(Doc.Paragraphs.size()));
    }
    // Even under 200000 unclosed groups the text itself is still kept.
    QCOMPARE(ParseRichText("{\\rtf1" + QByteArray(200000, '{') + "x").PlainText(), QStringLiteral("x"));
  }
};

QTEST_MAIN(TestRichText)
#include "test_richtext.moc"
