// The ini file: reading with defaults, writing that keeps an existing file's
// layout, and writing in one piece (links followed, read-only and failed
// writes leaving the old file as it was).
#include "IniFile.h"

#include "Cp1252.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using classlib::TIniFile;

namespace {

// Written out, since QString::fromUtf8 drops a leading U+FEFF.
const QString Bom = QString(QChar(0xFEFF));

// A file that cannot be opened reads as an empty array, so it compares equal to empty content.
QByteArray ReadAll(const QString& Path) {
  QFile F(Path);
  return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// Sets a file's (or a link's own) modification time.
void SetModified(const QString& Path, time_t Seconds) {
  // Access and modification times are both set. AT_SYMLINK_NOFOLLOW changes the link's own times
  // rather than its target's.
  const timespec Times[2] = {{Seconds, 0}, {Seconds, 0}};
  QVERIFY(utimensat(AT_FDCWD, QFile::encodeName(Path).constData(), Times, AT_SYMLINK_NOFOLLOW) == 0);
}

// Truncate makes the file hold exactly Text, even when it replaces a longer file.
void WriteText(const QString& Path, const QByteArray& Text) {
  QFile F(Path);
  QVERIFY(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(F.write(Text), Text.size());
}

}  // namespace

class TestIniFile : public QObject {
  Q_OBJECT

 private slots:
  void ReadInteger_data() {
    QTest::addColumn<QByteArray>("File");
    QTest::addColumn<QString>("Section");
    QTest::addColumn<QString>("Key");
    QTest::addColumn<int>("Expected");
    // The base file holds a plain number, a negative one, a word, a number with trailing junk, one
    // beyond int, one with blanks, an empty value, a line without '=', and Dup repeated as DUP.
    const QByteArray Base = "[Settings]\nCOMIndex=3\nNeg=-12\nWord=yes\nHalf=12abc\nBig=99999999999\nBlank= 7 \nEmpty=\n"
                             "Dup=1\nnot a setting\nDUP=2\n";
    QTest::newRow("plain") << Base << "Settings" << "COMIndex" << 3;
    QTest::newRow("section case") << Base << "SETTINGS" << "COMIndex" << 3;
    QTest::newRow("key case") << Base << "Settings" << "comindex" << 3;
    QTest::newRow("negative") << Base << "Settings" << "Neg" << -12;
    // A value that is not a whole integer within int range yields the default -99: a word,
    // trailing junk, overflow or an empty value.
    QTest::newRow("word") << Base << "Settings" << "Word" << -99;
    QTest::newRow("trailing junk") << Base << "Settings" << "Half" << -99;
    QTest::newRow("too large") << Base << "Settings" << "Big" << -99;
    // The blanks around " 7 " are trimmed before the number is read.
    QTest::newRow("blanks around") << Base << "Settings" << "Blank" << 7;
    QTest::newRow("empty value") << Base << "Settings" << "Empty" << -99;
    // Keys compare without case, so Dup and DUP are one key and the first line gives its value.
    QTest::newRow("duplicate key, the first counts") << Base << "Settings" << "Dup" << 1;
    QTest::newRow("missing key") << Base << "Settings" << "Nothing" << -99;
    QTest::newRow("missing section") << Base << "Main" << "COMIndex" << -99;
    QTest::newRow("empty file") << QByteArray() << "Settings" << "COMIndex" << -99;
    // The header "[S] ; the box" still names S. [s] repeats S, and lookups use only the first [S].
    const QByteArray Twice = "[S] ; the box\nk=1\n[T]\nk=3\n[s]\nk=2\nz=5\n";
    QTest::newRow("repeated section, the first counts") << Twice << "S" << "k" << 1;
    // z appears only under the repeated [s], so it is not found and the default comes back.
    QTest::newRow("key only in a repeated section") << Twice << "S" << "z" << -99;
    QTest::newRow("section between repeated ones") << Twice << "T" << "k" << 3;
  }
  void ReadInteger() {
    QFETCH(QByteArray, File);
    QFETCH(QString, Section);
    QFETCH(QString, Key);
    QFETCH(int, Expected);
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("a.ini");
    WriteText(Path, File);
    const TIniFile Ini(Path);
    QCOMPARE(Ini.ReadInteger(Section, Key, -99), Expected);
  }

  void ReadBoolAndString() {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("a.ini");
    WriteText(Path, "[S]\nFive=5\nZero=0\nWord=yes\nLast file=/tmp/my file.hex\n");
    const TIniFile Ini(Path);
    QCOMPARE(Ini.ReadBool("S", "Five", false), true);
    QCOMPARE(Ini.ReadBool("S", "Zero", true), false);
    QCOMPARE(Ini.ReadBool("S", "Word", true), true);
    QCOMPARE(Ini.ReadBool("S", "Word", false), false);
    // Section and key both match without case, a key may contain a blank, and the value keeps its
    // inner blank.
    QCOMPARE(Ini.ReadString("s", "last FILE", "x"), QString("/tmp/my file.hex"));
    QCOMPARE(Ini.ReadString("S", "None", "x"), QString("x"));
    QVERIFY(Ini.SectionExists("s"));
    QVERIFY(!Ini.SectionExists("T"));
  }

  // A missing file reads as defaults. Writes are kept in memory until UpdateFile, and new sections
  // come out in the order first written, with a blank line between them.
  void MissingFileReadsDefaultsAndIsCreated() {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("new.ini");
    TIniFile Ini(Path);
    QCOMPARE(Ini.ReadInteger("Main", "x", 10), 10);
    Ini.WriteInteger("Main", "x", -4);
    Ini.WriteBool("Main", "b", true);
    Ini.WriteString("Settings", "Last file", "a b.hex");
    QVERIFY(Ini.UpdateFile());
    QCOMPARE(ReadAll(Path), QByteArray("[Main]\nx=-4\nb=1\n\n[Settings]\nLast file=a b.hex\n"));
    // Only new.ini is left in the folder, so the save leaves no temporary file behind.
    QCOMPARE(QDir(Dir.path()).entryList(QDir::Files), QStringList{"new.ini"});
  }

  // The existing file has a leading comment, sections in no order, a comment between keys, and
  // [settings] spelled in lower case.
  void WriteKeepsLayout() {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("a.ini");
    WriteText(Path,
              "; kept comment\n[Zeta]\nunknown=1\n\n[settings]\nCOMINDEX=1\n; about b\nB=2\n\n[Alpha]\nq=w\n");
    TIniFile Ini(Path);
    Ini.WriteInteger("Settings", "COMIndex", 5);  // replaced in place, its spelling kept
    Ini.WriteInteger("Settings", "Profiles", 2);  // a new key goes to the end of its section
    Ini.WriteString("General", "Version", "1.4");  // a new section goes to the end
    QVERIFY(Ini.UpdateFile());
    // COMINDEX keeps its spelling with the new value. Profiles follows B=2, before the section's
    // blank line. [General] is added after a blank line at the end.
    QCOMPARE(ReadAll(Path),
             QByteArray("; kept comment\n[Zeta]\nunknown=1\n\n[settings]\nCOMINDEX=5\n; about b\nB=2\n"
                        "Profiles=2\n\n[Alpha]\nq=w\n\n[General]\nVersion=1.4\n"));
  }

  // One key written: every other line, including those that are no setting,
  // later duplicates of a key and text after the last key, stays as it was.
  void WriteKeepsLinesNotWritten_data() {
    QTest::addColumn<QByteArray>("File");
    QTest::addColumn<QString>("Section");
    QTest::addColumn<QString>("Key");
    QTest::addColumn<QByteArray>("Expected");
    // A comment after the last key stays below the rewritten key.
    QTest::newRow("comment at the end") << QByteArray("[S]\nk=1\n; the end\n") << "S" << "k"
                                        << QByteArray("[S]\nk=2\n; the end\n");
    QTest::newRow("end comment stays before a new section")
        << QByteArray("[S]\nk=1\n\n; the end\n\n\n") << "T" << "n"
        << QByteArray("[S]\nk=1\n\n; the end\n\n\n[T]\nn=2\n");
    // A new key goes after the last key, ahead of the comment lines that end the section, whether
    // they start with '#' or ';'.
    QTest::newRow("new key before the end comment") << QByteArray("[S]\nk=1\n# the end\n; really\n") << "S"
                                                    << "n" << QByteArray("[S]\nk=1\nn=2\n# the end\n; really\n");
    QTest::newRow("end comment of a file with CR LF") << QByteArray("[S]\r\nk=1\r\n; the end\r\n") << "S" << "k"
                                                     << QByteArray("[S]\r\nk=2\r\n; the end\r\n");
    // Junk lines, "=no key", an unclosed header and indented junk do not end [S]: z=3 after them
    // still belongs to it, and each of those lines stays byte for byte.
    QTest::newRow("lines without a key in a section")
        << QByteArray("[S]\njunk here\nk=1\n=no key\n[broken\n  indented junk  \nz=3\n") << "S" << "k"
        << QByteArray("[S]\njunk here\nk=2\n=no key\n[broken\n  indented junk  \nz=3\n");
    QTest::newRow("line without a key ends a section")
        << QByteArray("[S]\nk=1\nnot a setting\n\n[T]\nn=1\n") << "S" << "k"
        << QByteArray("[S]\nk=2\nnot a setting\n\n[T]\nn=1\n");
    QTest::newRow("line without a key between blank lines")
        << QByteArray("[S]\nk=1\n\nnot a setting\n\nz=3\n") << "S" << "k"
        << QByteArray("[S]\nk=2\n\nnot a setting\n\nz=3\n");
    QTest::newRow("line without a key first in the file") << QByteArray("junk\n[S]\nk=1\n") << "S" << "k"
                                                          << QByteArray("junk\n[S]\nk=2\n");
    QTest::newRow("line without a key last, no line break") << QByteArray("[S]\nk=1\njunk") << "S" << "k"
                                                            << QByteArray("[S]\nk=2\njunk");
    // A control character in a comment does not stop the line from being copied unchanged.
    QTest::newRow("comment with a control character")
        << QByteArray("[S]\nk=1\n;\x01odd\nz=3\n") << "S" << "k" << QByteArray("[S]\nk=2\n;\x01odd\nz=3\n");
    // The first of k and K is rewritten; the later duplicate keeps its old value.
    QTest::newRow("duplicate key, the first written") << QByteArray("[S]\nk=1\nK=9\nz=3\n") << "S" << "k"
                                                      << QByteArray("[S]\nk=2\nK=9\nz=3\n");
    // Here the new key goes after the junk line but before the blank line and the end comment.
    QTest::newRow("new key after a line without a key")
        << QByteArray("[S]\nk=1\njunk\n\n; the end\n") << "S" << "n"
        << QByteArray("[S]\nk=1\njunk\nn=2\n\n; the end\n");
    QTest::newRow("line without a key last before a new section")
        << QByteArray("[S]\nk=1\njunk\n") << "T" << "n" << QByteArray("[S]\nk=1\njunk\n\n[T]\nn=2\n");
    QTest::newRow("duplicate key, another key written") << QByteArray("[S]\nk=1\nk=9\n") << "S" << "z"
                                                        << QByteArray("[S]\nk=1\nk=9\nz=2\n");
    QTest::newRow("blanks of keys not written") << QByteArray("[S]\nk=1\n  Name =  my chip  \n") << "S" << "k"
                                                << QByteArray("[S]\nk=2\n  Name =  my chip  \n");
    QTest::newRow("UTF-8 mark kept") << QByteArray("\xEF\xBB\xBF[S]\nk=1\n") << "S" << "k"
                                     << QByteArray("\xEF\xBB\xBF[S]\nk=2\n");
    QTest::newRow("repeated section stays with its keys")
        << QByteArray("[S]\nk=1\n[T]\nt=1\n[s]\nk=7\nz=3\n") << "S" << "k"
        << QByteArray("[S]\nk=2\n[T]\nt=1\n[s]\nk=7\nz=3\n");
    QTest::newRow("new key goes to the first of repeated sections")
        << QByteArray("[S]\nk=1\n\n[S]\nz=3\n") << "S" << "n" << QByteArray("[S]\nk=1\nn=2\n\n[S]\nz=3\n");
    QTest::newRow("key only in a repeated section added to the first")
        << QByteArray("[S]\nk=1\n[S]\nn=5\n") << "S" << "n" << QByteArray("[S]\nk=1\nn=2\n[S]\nn=5\n");
    QTest::newRow("header keeps its text after the bracket") << QByteArray("[S] ; mine\nk=1\n") << "S" << "k"
                                                             << QByteArray("[S] ; mine\nk=2\n");
    QTest::newRow("comment right under a header") << QByteArray("[S]\n; about S\nk=1\n") << "S" << "k"
                                                  << QByteArray("[S]\n; about S\nk=2\n");
    // With no keys in [S], the comment right under the header stays above the new key.
    QTest::newRow("new key after the comment under its header")
        << QByteArray("[S]\n; about S\n\n[T]\nn=1\n") << "S" << "n"
        << QByteArray("[S]\n; about S\nn=2\n\n[T]\nn=1\n");
    QTest::newRow("blanks around a written value") << QByteArray("[S]\n  k =  1  \n") << "S" << "k"
                                                   << QByteArray("[S]\n  k =  2  \n");
    // An empty value is replaced like any other.
    QTest::newRow("empty value written") << QByteArray("[S]\nk=\n") << "S" << "k" << QByteArray("[S]\nk=2\n");
    QTest::newRow("blanks inside the brackets") << QByteArray("[ s ]\nk=1\n") << "S" << "k"
                                                << QByteArray("[ s ]\nk=2\n");
    // "[S" without a closing bracket is no header, so k=1 lies outside every section and a new [S]
    // is added at the end.
    QTest::newRow("unclosed header is no section") << QByteArray("[S\nk=1\n") << "S" << "k"
                                                   << QByteArray("[S\nk=1\n\n[S]\nk=2\n");
    // A key above the first header belongs to no section, so S gains its own k.
    QTest::newRow("key before any header is in no section") << QByteArray("k=1\n[S]\nz=1\n") << "S" << "k"
                                                            << QByteArray("k=1\n[S]\nz=1\nk=2\n");
    // New lines take the line break the file uses, here CR LF, for the key and for the blank line
    // before a new section.
    QTest::newRow("CR LF for a new key") << QByteArray("[S]\r\nk=1\r\n") << "S" << "n"
                                         << QByteArray("[S]\r\nk=1\r\nn=2\r\n");
    QTest::newRow("CR LF for a new section") << QByteArray("[S]\r\nk=1\r\n") << "T" << "n"
                                             << QByteArray("[S]\r\nk=1\r\n\r\n[T]\r\nn=2\r\n");
    // CR before the blank line's LF would read as one CR LF, the blank line gone.
    QTest::newRow("CR alone, a new key before a blank line that ends in LF")
        << QByteArray("[S]\ra=1\n\n[T]\nc=3\n") << "S" << "b" << QByteArray("[S]\ra=1\nb=2\n\n[T]\nc=3\n");
    QTest::newRow("CR alone, a new key before a blank line that ends in CR")
        << QByteArray("[S]\ra=1\r\r[T]\rc=3\r") << "S" << "b" << QByteArray("[S]\ra=1\rb=2\r\r[T]\rc=3\r");
    // With CR alone the new lines end in CR as well.
    QTest::newRow("CR alone for a new key") << QByteArray("[S]\rk=1\r") << "S" << "n"
                                            << QByteArray("[S]\rk=1\rn=2\r");
    // The missing final break is added as CR, then a blank CR line and the new section.
    QTest::newRow("CR alone for a new section") << QByteArray("[S]\rk=1") << "T" << "n"
                                                << QByteArray("[S]\rk=1\r\r[T]\rn=2\r");
    // The file mixes CR LF and LF, and new lines take the break of the first line.
    QTest::newRow("mixed line breaks kept, new lines take the first")
        << QByteArray("[S]\r\nk=1\nz=1\r\n") << "S" << "n" << QByteArray("[S]\r\nk=1\nz=1\r\nn=2\r\n");
    // Rewriting a value keeps a missing final break missing.
    QTest::newRow("no final line break, value written") << QByteArray("[S]\nk=1") << "S" << "k"
                                                        << QByteArray("[S]\nk=2");
    // Adding a line after an unfinished last line first ends that line with a break, then ends the
    // new line with one too.
    QTest::newRow("no final line break, new key") << QByteArray("[S]\nk=1") << "S" << "n"
                                                  << QByteArray("[S]\nk=1\nn=2\n");
    QTest::newRow("no final line break, new section") << QByteArray("[S]\nk=1") << "T" << "n"
                                                      << QByteArray("[S]\nk=1\n\n[T]\nn=2\n");
    // A file of blank lines only needs no separator before the first section.
    QTest::newRow("blank lines only, new section") << QByteArray("\n\n") << "T" << "n"
                                                   << QByteArray("\n\n[T]\nn=2\n");
  }
  void WriteKeepsLinesNotWritten() {
    QFETCH(QByteArray, File);
    QFETCH(QString, Section);
    QFETCH(QString, Key);
    QFETCH(QByteArray, Expected);
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("a.ini");
    WriteText(Path, File);
    TIniFile Ini(Path);
    Ini.WriteInteger(Section, Key, 2);
    QVERIFY(Ini.UpdateFile());
    QCOMPARE(ReadAll(Path), Expected);
  }

  void LinesWithoutKeyAreNotRead() {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("a.ini");
    WriteText(Path, "[S]\njunk\n  Name =  my chip  \nk=1\nk=2\n");
    const TIniFile Ini(Path);
    QCOMPARE(Ini.ReadString("S", "junk", "x"), QString("x"));
    QCOMPARE(Ini.ReadString("S", "Name", "x"), QString("my chip"));
    QCOMPARE(Ini.ReadInteger("S", "k", 0), 1);
  }

  // A line that is not UTF-8 reads and writes as Windows-1252 until a value
  // needs more; lines not written keep their bytes whatever the encoding. A
  // written value reads back as written after a save, and Name as before.
  void Encoding_data() {
    QTest::addColumn<QByteArray>("File");
    QTest::addColumn<QString>("Read");  // the value of Name as read
    QTest::addColumn<QString>("Written");
    QTest::addColumn<QByteArray>("Expected");
    QTest::addColumn<QString>("Section");  // where Written goes
    QTest::addColumn<QString>("Key");
    // Adds one row. Section and key default to S and Info, the line whose value is written. The
    // expected bytes are the whole file after the save.
    const auto Row = [](const char* Name, const QByteArray& File, const char* Read, const QString& Written,
                        const QByteArray& Expected, const char* Section = "S", const char* Key = "Info") {
      QTest::newRow(Name) << File << QString::fromUtf8(Read) << Written << Expected << QString::fromUtf8(Section)
                          << QString::fromUtf8(Key);
    };
    Row("UTF-8", "[S]\nName=Pr\xC3\xBC" "fer\nInfo=x\n", "Prüfer", QString::fromUtf8("Grüße"),
        "[S]\nName=Pr\xC3\xBC" "fer\nInfo=Gr\xC3\xBC\xC3\x9F" "e\n");
    // Name's bytes are not valid UTF-8, so its line reads as Windows-1252. The new value, which
    // that encoding can hold, is written in it too.
    Row("Latin-1", "[S]\nName=Pr\xFC" "fer\nInfo=x\n", "Prüfer", QString::fromUtf8("Grüße"),
        "[S]\nName=Pr\xFC" "fer\nInfo=Gr\xFC\xDF" "e\n");
    Row("Windows-1252 beyond Latin-1", "[S]\nName=Pr\xFC" "f \x96 5\x80\nInfo=x\n", "Prüf – 5€",
        QString::fromUtf8("„Test“ ™"), "[S]\nName=Pr\xFC" "f \x96 5\x80\nInfo=\x84Test\x93 \x99\n");
    // Bytes the set leaves undefined read as the code point of the same number, and such a code
    // point is written back as that single byte.
    Row("Windows-1252 with a byte the set leaves undefined", "[S]\nName=a\x81\x9D\nInfo=x\n", "a\u0081\u009D",
        QString::fromUtf8("b\u008D"), "[S]\nName=a\x81\x9D\nInfo=b\x8D\n");
    // Ω is not in Windows-1252, so only the Info line turns UTF-8. The Name line keeps its bytes.
    Row("a value Windows-1252 cannot hold turns its line UTF-8, only that", "[S]\nName=Pr\xFC" "f \x96\nInfo=x\n",
        "Prüf –", QString::fromUtf8("5 Ω"), "[S]\nName=Pr\xFC" "f \x96\nInfo=5 \xCE\xA9\n");
    Row("UTF-8 mark", "\xEF\xBB\xBF[S]\nName=\xC3\xA9\n", "é", QString::fromUtf8("ü"),
        "\xEF\xBB\xBF[S]\nName=\xC3\xA9\nInfo=\xC3\xBC\n");
    const QByteArray Ansi = "[S]\nName=\xE9\nInfo=\xE9\n";
    Row("Windows-1252 line, text it holds", Ansi, "é", QString::fromUtf8("5 €"), "[S]\nName=\xE9\nInfo=5 \x80\n");
    // Written as Windows-1252, these characters would give bytes that read back as UTF-8 and so as
    // other text. The line is written in UTF-8, which reads back as written.
    Row("Windows-1252 line whose new bytes would read as UTF-8", Ansi, "é", QString::fromUtf8("Ã¼"),
        "[S]\nName=\xE9\nInfo=\xC3\x83\xC2\xBC\n");
    // U+FEFF has no Windows-1252 byte, so the line is written in UTF-8, mark and all.
    Row("U+FEFF into a Windows-1252 line", Ansi, "é", Bom + QString::fromUtf8("é"),
        "[S]\nName=\xE9\nInfo=\xEF\xBB\xBF\xC3\xA9\n");
    // "INFÓ" matches the Windows-1252 key "Infó" without case. The key keeps its spelling from the
    // file, but is re-encoded with its line when the value needs UTF-8.
    Row("Windows-1252 key turned UTF-8 with its line", "[S]\nName=\xE9\nInf\xF3=1\n", "é", QString::fromUtf8("Ω"),
        "[S]\nName=\xE9\nInf\xC3\xB3=\xCE\xA9\n", "S", "INFÓ");
    Row("UTF-8 line, text Windows-1252 could hold", "[S]\nName=\xC3\xA9\nInfo=\xC3\xA9\n", "é", QString::fromUtf8("ü"),
        "[S]\nName=\xC3\xA9\nInfo=\xC3\xBC\n");
    Row("new key, U+FEFF first", "[S]\nName=1\n", "1", Bom + 'a', "[S]\nName=1\nInfo=\xEF\xBB\xBF" "a\n");
    // The unfinished last line is ended with a break, and the value of the new section goes out in
    // Windows-1252 bytes.
    Row("new section after an unfinished Windows-1252 last line", "[S]\nName=1\n; edited by Jos\xE9", "1",
        QString::fromUtf8("Müller"), "[S]\nName=1\n; edited by Jos\xE9\n\n[0]\nName=M\xFCller\n", "0", "Name");
  }
  void Encoding() {
    QFETCH(QByteArray, File);
    QFETCH(QString, Read);
    QFETCH(QString, Written);
    QFETCH(QByteArray, Expected);
    QFETCH(QString, Section);
    QFETCH(QString, Key);
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("a.ini");
    WriteText(Path, File);
    TIniFile Ini(Path);
    // Name is read before the write and again from a fresh object after the save, so rewriting
    // Info must not change how the Name line reads.
    QCOMPARE(Ini.ReadString("S", "Name", "?"), Read);
    Ini.WriteString(Section, Key, Written);
    // The written value reads back from memory before the save, unchanged by the encoding chosen
    // for it.
    QCOMPARE(Ini.ReadString(Section, Key, "?"), Written);
    QVERIFY(Ini.UpdateFile());
    QCOMPARE(ReadAll(Path), Expected);
    const TIniFile Again(Path);
    QCOMPARE(Again.ReadString("S", "Name", "?"), Read);
    QCOMPARE(Again.ReadString(Section, Key, "?"), Written);
  }

  // Files as users leave them: each value reads as its line was meant, and
  // writing every value back unchanged gives the file's bytes.
  void ReadAndWriteBack_data() {
    QTest::addColumn<QByteArray>("File");
    QTest::addColumn<QStringList>("Values");  // key, value, ... of section s
    // Rows given in hex hold bytes that a string literal could not show plainly.
    const auto Hex = [](const char* Text) { return QByteArray::fromHex(Text); };
    QTest::newRow("unfinished UTF-8 sequence at the end")
        << Hex("5b735d0a6b3de9") << QStringList{"k", QString::fromUtf8("é")};
    QTest::newRow("UTF-8 mark, then a Windows-1252 byte")
        << Hex("efbbbf5b735d0a6b3de90a") << QStringList{"k", QString::fromUtf8("é")};
    QTest::newRow("a Windows-1252 comment before UTF-8")
        << Hex("3be90a5b735d0a6b3dc3bc0a") << QStringList{"k", QString::fromUtf8("ü")};
    QTest::newRow("a UTF-8 comment before Windows-1252")
        << Hex("3bc3bc0a5b735d0a6b3dfc0a") << QStringList{"k", QString::fromUtf8("ü")};
    QTest::newRow("both encodings in one section") << QByteArray("[s]\nk=M\xC3\xBCller\nz=M\xFCller\n")
                                                   << QStringList{"k", QString::fromUtf8("Müller"), "z", QString::fromUtf8("Müller")};
    // A CR with no LF after it ends the line, so k reads "a" and the "b" after it is a line
    // without a key.
    QTest::newRow("CR inside a line ends it") << Hex("5b735d0a6b3d610d620a") << QStringList{"k", "a"};
    QTest::newRow("CR alone") << QByteArray("[s]\rk=1\rz=\xE9\r") << QStringList{"k", "1", "z", QString::fromUtf8("é")};
    QTest::newRow("mixed line breaks, no final one")
        << QByteArray("[s]\r\nk=1\rz=2\n\rw=3") << QStringList{"k", "1", "z", "2", "w", "3"};
    QTest::newRow("U+FEFF at the start of a value")
        << QByteArray("[s]\nk=\xEF\xBB\xBFx\n") << QStringList{"k", Bom + 'x'};
    QTest::newRow("U+FEFF as a value, after the mark")
        << QByteArray("\xEF\xBB\xBF[s]\nk=\xEF\xBB\xBF\n") << QStringList{"k", Bom};
    QTest::newRow("four-byte UTF-8") << QByteArray("[s]\nk=\xF0\x9F\x98\x80\n") << QStringList{"k", QString::fromUtf8("😀")};
    // Overlong forms are not valid UTF-8, so the line falls back to Windows-1252, one character
    // per byte.
    QTest::newRow("overlong form is no UTF-8") << QByteArray("[s]\nk=\xC0\xAF\n") << QStringList{"k", QString::fromUtf8("À¯")};
    // An encoded surrogate is not valid UTF-8 either, and reads as three Windows-1252 characters.
    QTest::newRow("surrogate in UTF-8 form is no UTF-8")
        << QByteArray("[s]\nk=\xED\xA0\x80\n") << QStringList{"k", QString::fromUtf8("í\u00A0€")};
    // Every byte but the line breaks, between two that no trimming touches.
    QByteArray Bytes = "[s]\nk=<";
    QString Text = "<";
    for (int B = 0; B < 256; ++B) {
      if (B == '\r' || B == '\n') continue;
      Bytes += static_cast<char>(B);
      // Bytes that Windows-1252 leaves undefined fall back to the code point of the same number
      // through value_or, as in the Encoding rows.
      Text += QChar(classlib::Cp1252ToUnicode(static_cast<uint8_t>(B)).value_or(char16_t(B)));
    }
    QTest::newRow("every byte in Windows-1252") << Bytes + ">\n" << QStringList{"k", Text + '>'};
  }
  void ReadAndWriteBack() {
    QFETCH(QByteArray, File);
    QFETCH(QStringList, Values);
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("a.ini");
    WriteText(Path, File);
    TIniFile Ini(Path);
    // Each value is read, checked, then written back as read. The saved bytes must equal the
    // original file, so each line must keep its encoding and line break.
    for (qsizetype I = 0; I + 1 < Values.size(); I += 2) {
      QCOMPARE(Ini.ReadString("s", Values[I], "?"), Values[I + 1]);
      Ini.WriteString("s", Values[I], Ini.ReadString("s", Values[I], "?"));
    }
    QVERIFY(Ini.UpdateFile());
    QCOMPARE(ReadAll(Path), File);
  }

  // A line break in a value would end its line: CR alone included, each
  // becomes a blank.
  void LineBreaksInValueBecomeBlanks() {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("a.ini");
    TIniFile Ini(Path);
    // Each break character becomes one blank: CR LF gives two, hence the double blank in "c  d".
    // The line structure of the file stays intact.
    Ini.WriteString("s", "k", "a\rb\nc\r\nd");
    Ini.WriteString("s", "z", "1");
    QVERIFY(Ini.UpdateFile());
    QCOMPARE(ReadAll(Path), QByteArray("[s]\nk=a b c  d\nz=1\n"));
  }

  void SectionAndKeyNames() {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("a.ini");
    // A key sits before any header, S has k and K, a key carries blanks around it, [s] repeats S,
    // and a section is named in Windows-1252.
    WriteText(Path, "k=0\n[S] ; x\nk=1\nK=2\n Last file = a\n[T]\n[s]\nz=1\n[M\xFCller]\n");
    const TIniFile Ini(Path);
    // Sections are listed once each, in the spelling of their first header and in file order. The
    // repeated [s] and the key above all headers add nothing.
    QCOMPARE(Ini.ReadSections(), (QStringList{"S", "T", QString::fromUtf8("Müller")}));
    // Keys of the first [S] only, with duplicates dropped and blanks trimmed. z under the repeated
    // [s] is missing.
    QCOMPARE(Ini.ReadSection("s"), (QStringList{"k", "Last file"}));
    QCOMPARE(Ini.ReadSection("T"), QStringList());
    QCOMPARE(Ini.ReadSection("none"), QStringList());
  }

  // A value written twice, and read back before the save.
  void WriteThenRead() {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("a.ini");
    // "; x" after the value is part of the value, not a comment, so the rewrite drops it.
    WriteText(Path, "[S]\nk = 1 ; x\nz=3\n");
    TIniFile Ini(Path);
    Ini.WriteString("S", "k", "a longer one");
    // The second write, by a key spelled differently, replaces the first. k then reads 7, and the
    // blanks around '=' from the file are kept.
    Ini.WriteInteger("s", "K", 7);
    Ini.WriteInteger("T", "n", 8);
    QCOMPARE(Ini.ReadInteger("S", "k", 0), 7);
    QCOMPARE(Ini.ReadInteger("t", "N", 0), 8);
    // A section written but not yet saved already counts as existing.
    QVERIFY(Ini.SectionExists("T"));
    QVERIFY(Ini.UpdateFile());
    QCOMPARE(ReadAll(Path), QByteArray("[S]\nk = 7\nz=3\n\n[T]\nn=8\n"));
  }

  void SymlinkWrittenAtTarget() {
    QTemporaryDir Dir;
    QVERIFY(QDir(Dir.path()).mkdir("real"));
    const QString Target = Dir.filePath("real/a.ini");
    const QString Link = Dir.filePath("link.ini");
    WriteText(Target, "[S]\nk=1\n");
    // A relative link, so its target is resolved from the link's folder.
    QVERIFY(QFile::link("real/a.ini", Link));
    TIniFile Ini(Link);
    QCOMPARE(Ini.ReadInteger("S", "k", 0), 1);
    Ini.WriteInteger("S", "k", 2);
    QVERIFY(Ini.UpdateFile());
    // The link is still a link to the same target, not replaced by a regular file.
    QCOMPARE(QFileInfo(Link).symLinkTarget(), QFileInfo(Target).absoluteFilePath());
    QCOMPARE(ReadAll(Target), QByteArray("[S]\nk=2\n"));
    // The folder of the target holds only a.ini, so no temporary file is left where the write
    // happened.
    QCOMPARE(QDir(Dir.filePath("real")).entryList(QDir::Files), QStringList{"a.ini"});
  }

  // A link to a file not there yet: the save creates the file at the link's
  // target and keeps the link.
  void DanglingSymlinkWrittenAtTarget() {
    QTemporaryDir Dir;
    QVERIFY(QDir(Dir.path()).mkdir("real"));
    const QString Target = Dir.filePath("real/a.ini");
    const QString Link = Dir.filePath("link.ini");
    QVERIFY(QFile::link("real/a.ini", Link));
    TIniFile Ini(Link);
    QCOMPARE(Ini.ReadInteger("S", "k", 7), 7);
    Ini.WriteInteger("S", "k", 2);
    QVERIFY2(Ini.UpdateFile(), qPrintable(Ini.ErrorString()));
    QCOMPARE(QFileInfo(Link).symLinkTarget(), QFileInfo(Target).absoluteFilePath());
    QCOMPARE(ReadAll(Target), QByteArray("[S]\nk=2\n"));
    QCOMPARE(QDir(Dir.filePath("real")).entryList(QDir::Files), QStringList{"a.ini"});
  }

  // Where no file can be written, the save is refused, names the file and
  // leaves the folder as it was.
  void NoFileWhereSaveIsRefused_data() {
    QTest::addColumn<QString>("Case");
    QTest::newRow("a directory in its place") << "directory";
    QTest::newRow("a loop of symbolic links") << "loop";
    QTest::newRow("a path through a regular file") << "through file";
    QTest::newRow("a FIFO in its place") << "fifo";
    QTest::newRow("a link to an endless device") << "device";
  }
  void NoFileWhereSaveIsRefused() {
    QFETCH(QString, Case);
    QTemporaryDir Dir;
    QString Path = Dir.filePath("a.ini");
    if (Case == "directory") {
      QVERIFY(QDir(Dir.path()).mkdir("a.ini"));
    } else if (Case == "loop") {
      // Two links point at each other, so the path never resolves.
      QVERIFY(QFile::link("b.ini", Path));
      QVERIFY(QFile::link("a.ini", Dir.filePath("b.ini")));
    } else if (Case == "fifo") {
      QVERIFY(mkfifo(QFile::encodeName(Path).constData(), 0644) == 0);
    } else if (Case == "device") {
      // The link leads to an endless device, which would read forever.
      QVERIFY(QFile::link("/dev/zero", Path));
    } else {
      WriteText(Dir.filePath("file"), "x");
      // Path runs through a regular file as if it were a folder.
      Path = Dir.filePath("file/a.ini");
    }
    // Records each entry's name, a link's target, and a slash for folders, so any entry added,
    // removed or redirected changes the listing.
    const auto Listing = [&] {
      QStringList Entries;
      for (const QFileInfo& Info : QDir(Dir.path()).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        Entries += Info.fileName() + (Info.isSymLink() ? "->" + Info.symLinkTarget() : Info.isDir() ? "/" : "");
      return Entries;
    };
    const QStringList Before = Listing();
    TIniFile Ini(Path);
    Ini.WriteInteger("S", "k", 2);
    QVERIFY(!Ini.UpdateFile());
    QVERIFY2(Ini.ErrorString().contains(Path), qPrintable(Ini.ErrorString()));
    QCOMPARE(Listing(), Before);
    // The regular file the path runs through keeps its byte.
    if (Case == "through file") QCOMPARE(ReadAll(Dir.filePath("file")), QByteArray("x"));
  }

  void ReadOnlyFileRefusedAndKept() {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("a.ini");
    WriteText(Path, "[S]\nk=1\n");
    // Mode 0444 lets the file be read, not written, by its owner.
    QVERIFY(chmod(QFile::encodeName(Path).constData(), 0444) == 0);
    struct stat Before {};
    QVERIFY(stat(QFile::encodeName(Path).constData(), &Before) == 0);
    TIniFile Ini(Path);
    Ini.WriteInteger("S", "k", 2);
    QVERIFY(!Ini.UpdateFile());
    QVERIFY(Ini.ErrorString().contains(Path));
    struct stat After {};
    QVERIFY(stat(QFile::encodeName(Path).constData(), &After) == 0);
    // The same inode afterwards shows the file was not replaced by a new one renamed over it.
    QCOMPARE(After.st_ino, Before.st_ino);
    QCOMPARE(ReadAll(Path), QByteArray("[S]\nk=1\n"));
    QCOMPARE(QDir(Dir.path()).entryList(QDir::Files), QStringList{"a.ini"});
  }

  void ModeKeptAcrossRewrite() {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("a.ini");
    WriteText(Path, "[S]\nk=1\n");
    // 0640 is not what a default umask gives a new file, so a save that made a new file with
    // default permissions would show here.
    QVERIFY(chmod(QFile::encodeName(Path).constData(), 0640) == 0);
    TIniFile Ini(Path);
    Ini.WriteInteger("S", "k", 2);
    QVERIFY(Ini.UpdateFile());
    struct stat St {};
    QVERIFY(stat(QFile::encodeName(Path).constData(), &St) == 0);
    QCOMPARE(St.st_mode & 07777, mode_t(0640));
  }

  // A full disk in the middle of the write: the old file stays whole and no
  // temporary file is left behind, also where the file size limit's signal
  // would end the program, as it does by default.
  void FailedWriteKeepsOldFile_data() {
    QTest::addColumn<bool>("SignalIgnored");
    QTest::newRow("SIGXFSZ ignored") << true;
    QTest::newRow("SIGXFSZ at its default action") << false;
  }
  void FailedWriteKeepsOldFile() {
    QFETCH(bool, SignalIgnored);
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("a.ini");
    const QByteArray Old = "[S]\nk=1\n";
    WriteText(Path, Old);
    // The child takes the file size limit and the signal setting, so the test process keeps its
    // own.
    const pid_t Child = fork();
    QVERIFY(Child >= 0);
    if (Child == 0) {
      signal(SIGXFSZ, SignalIgnored ? SIG_IGN : SIG_DFL);
      // 100 bytes is below the 400-character value, so the write fails partway through.
      const rlimit Limit{100, 100};
      setrlimit(RLIMIT_FSIZE, &Limit);
      TIniFile Ini(Path);
      Ini.WriteString("S", "long", QString(400, QLatin1Char('x')));
      const bool Ok = Ini.UpdateFile();
      const bool Named = Ini.ErrorString().contains(Path);
      // Exit 0 means refused with the file named, 1 means saved anyway, 2 means refused without
      // naming the file. With SIGXFSZ at its default, a killed child fails WIFEXITED.
      _exit(Ok ? 1 : Named ? 0 : 2);
    }
    int Status = 0;
    QCOMPARE(waitpid(Child, &Status, 0), Child);
    QVERIFY(WIFEXITED(Status));
    QCOMPARE(WEXITSTATUS(Status), 0);
    QCOMPARE(ReadAll(Path), Old);
    // The old bytes are intact, and the folder holds only a.ini, so no partial temporary file
    // remains.
    QCOMPARE(QDir(Dir.path()).entryList(QDir::Files), QStringList{"a.ini"});
  }

  // A file there that cannot be read would come back as a new file without
  // its contents: the save is refused and the file stays.
  void UnreadableFileNotReplaced() {
    if (geteuid() != 0) QSKIP("needs root to become another user");
    using testsupport::Nobody;
    using testsupport::Nogroup;
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("a.ini");
    const QByteArray Old = "[S]\nk=1\n";
    WriteText(Path, Old);
    // Folder and file go to nobody. Mode 0200 then lets their owner write the file but not read
    // it.
    QVERIFY(chown(QFile::encodeName(Dir.path()).constData(), Nobody, Nogroup) == 0);
    QVERIFY(chown(QFile::encodeName(Path).constData(), Nobody, Nogroup) == 0);
    QVERIFY(chmod(QFile::encodeName(Path).constData(), 0200) == 0);
    const pid_t Child = fork();
    QVERIFY(Child >= 0);
    if (Child == 0) {
      if (!testsupport::BecomeNobody()) _exit(3);
      TIniFile Ini(Path);
      const bool Default = Ini.ReadInteger("S", "k", 7) == 7;
      // Reading records why the file could not be read, and that reason is checked before the
      // save.
      if (Ini.ReadErrorString() != "Unable to read " + Path + " (Permission denied)") _exit(5);
      Ini.WriteInteger("S", "k", 2);
      const bool Ok = Ini.UpdateFile();
      // Exit 4 means the read did not fall back to the default, 1 means saved, 2 means the refusal
      // gave another message, 5 means a wrong read error and 3 means the change of user failed.
      _exit(!Default ? 4 : Ok ? 1 : Ini.ErrorString() == "Unable to write to " + Path + ": it could not be read (Permission denied)" ? 0 : 2);
    }
    int Status = 0;
    QCOMPARE(waitpid(Child, &Status, 0), Child);
    QVERIFY(WIFEXITED(Status));
    QCOMPARE(WEXITSTATUS(Status), 0);
    QCOMPARE(ReadAll(Path), Old);
    QCOMPARE(QDir(Dir.path()).entryList(QDir::Files), QStringList{"a.ini"});
  }

  // A new file takes the mode the umask gives.
  void NewFileTakesTheModeTheUmaskGives() {
    // A new file gets 0666 with the mask cleared: 077 gives 0600, 022 gives 0644 and 002 gives
    // 0664.
    for (const mode_t Mask : {077, 022, 002}) {
      QTemporaryDir Dir;
      const QString Path = Dir.filePath("a.ini");
      const mode_t Before = umask(Mask);
      TIniFile Ini(Path);
      Ini.WriteInteger("S", "k", 1);
      const bool Saved = Ini.UpdateFile();
      // The previous umask is restored before any check can end the test, so later tests are
      // unaffected.
      umask(Before);
      QVERIFY(Saved);
      struct stat St {};
      QVERIFY(stat(QFile::encodeName(Path).constData(), &St) == 0);
      QCOMPARE(St.st_mode & 07777, 0666 & ~Mask);
    }
  }

  // A file with a second name (a hard link) stays one file: both names read
  // the saved text.
  void HardLinkedFileStaysOneFile() {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("Corvane.ini"), Other = Dir.filePath("shared.ini");
    WriteText(Path, "[S]\nk=1\n");
    // The second name is a hard link to the same inode. A save that renamed a new file over Path
    // would leave shared.ini with the old text.
    QVERIFY(link(QFile::encodeName(Path).constData(), QFile::encodeName(Other).constData()) == 0);
    TIniFile Ini(Path);
    Ini.WriteInteger("S", "k", 2);
    QVERIFY2(Ini.UpdateFile(), qPrintable(Ini.ErrorString()));
    QCOMPARE(ReadAll(Path), QByteArray("[S]\nk=2\n"));
    QCOMPARE(ReadAll(Other), QByteArray("[S]\nk=2\n"));
  }

  // A save's temporary file carries a mark of its own, so that the next save
  // finds one that a save killed before its rename left, and removes it.
  void KilledSavesTemporaryFileIsRemovedByTheNext() {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("Corvane.ini");
    WriteText(Path, "[S]\nk=1\n");
    // The watch sees every file created in the folder during the save.
    const int Watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(Watch >= 0);
    QVERIFY(inotify_add_watch(Watch, QFile::encodeName(Dir.path()).constData(), IN_CREATE) >= 0);
    TIniFile Ini(Path);
    Ini.WriteInteger("S", "k", 2);
    QVERIFY2(Ini.UpdateFile(), qPrintable(Ini.ErrorString()));
    // The events have different lengths: each header is followed by its name of len bytes, and the
    // loop steps over both.
    alignas(inotify_event) char Events[4096];
    const ssize_t Size = read(Watch, Events, sizeof Events);
    close(Watch);
    QStringList Created;
    for (ssize_t At = 0; At < Size;) {
      const auto* Event = reinterpret_cast<const inotify_event*>(Events + At);
      if (Event->len > 0) Created += QFile::decodeName(Event->name);
      At += static_cast<ssize_t>(sizeof(inotify_event) + Event->len);
    }
    // Exactly one creation, the save's temporary file: the file name, a dot, six letters or
    // digits, and ".ini-saving".
    QCOMPARE(Created.size(), 1);
    QVERIFY2(QRegularExpression("^Corvane\\.ini\\.[A-Za-z0-9]{6}\\.ini-saving$").match(Created[0]).hasMatch(),
             qPrintable(Created[0]));

    // What a save killed at that point leaves, from an earlier session.
    WriteText(Dir.filePath(Created[0]), "[S]\nk=");
    // The old modification time places this file well before the next save begins.
    SetModified(Dir.filePath(Created[0]), 1000000000);
    Ini.WriteInteger("S", "k", 3);
    QVERIFY2(Ini.UpdateFile(), qPrintable(Ini.ErrorString()));
    // The next save removes the stale file as well as its own, so only the ini file remains,
    // Hidden included.
    QCOMPARE(QDir(Dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Corvane.ini"});
    QCOMPARE(ReadAll(Path), QByteArray("[S]\nk=3\n"));
  }

  // What a save removes beside the file: only a temporary file of its own
  // name and mark, a regular one, dead (no save under way holds its lock)
  // and older than the save; nothing that only looks like one.
  void OnlyDeadTemporaryFilesOfItsOwnAreRemoved_data() {
    QTest::addColumn<QString>("Name");
    // "held" files are locked as a save under way would hold them; "new" files are stamped a day
    // ahead, so they are younger than the save.
    QTest::addColumn<QString>("Kind");  // "dead", "held" (a save under way), "new", "directory", "link"
    QTest::addColumn<bool>("Removed");
    QTest::newRow("left by a killed save") << "Corvane.ini.a1B2c3.ini-saving" << "dead" << true;
    QTest::newRow("of a save under way") << "Corvane.ini.a1B2c3.ini-saving" << "held" << false;
    QTest::newRow("written since the save began") << "Corvane.ini.a1B2c3.ini-saving" << "new" << false;
    // Files that only look like temporary files: wrong suffix, no mark, a foreign mark, five
    // characters, a non-alphanumeric character, another file's name, or not a regular file.
    QTest::newRow("a user's backup") << "Corvane.ini.backup" << "dead" << false;
    QTest::newRow("unmarked") << "Corvane.ini.a1B2c3" << "dead" << false;
    QTest::newRow("another program's mark") << "Corvane.ini.a1B2c3.quorvel-saving" << "dead" << false;
    QTest::newRow("five letters") << "Corvane.ini.a1B2c.ini-saving" << "dead" << false;
    QTest::newRow("not a letter") << "Corvane.ini.a1-2c3.ini-saving" << "dead" << false;
    QTest::newRow("another file's") << "Other.ini.a1B2c3.ini-saving" << "dead" << false;
    QTest::newRow("a directory") << "Corvane.ini.a1B2c3.ini-saving" << "directory" << false;
    QTest::newRow("a symbolic link") << "Corvane.ini.a1B2c3.ini-saving" << "link" << false;
  }
  void OnlyDeadTemporaryFilesOfItsOwnAreRemoved() {
    QFETCH(QString, Name);
    QFETCH(QString, Kind);
    QFETCH(bool, Removed);
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("Corvane.ini"), Other = Dir.filePath(Name);
    WriteText(Path, "[S]\nk=1\n");
    // kept.txt is the link target in the link row and must keep its content, so a removal has to
    // delete the link, not follow it.
    WriteText(Dir.filePath("kept.txt"), "x");
    if (Kind == "directory") {
      QVERIFY(QDir(Dir.path()).mkdir(Name));
    } else if (Kind == "link") {
      QVERIFY(QFile::link("kept.txt", Other));
    } else {
      WriteText(Other, "[S]\nk=");
    }
    // Every row but "new" gets an old timestamp, so only the lock, the name or the kind keeps
    // those files.
    SetModified(Other, Kind == "new" ? time(nullptr) + 86400 : 1000000000);
    // A save under way in another program holds its temporary file's lock.
    const int Held = Kind == "held" ? open(QFile::encodeName(Other).constData(), O_WRONLY | O_CLOEXEC) : -1;
    // An exclusive flock held by this process stands in for a save in progress elsewhere.
    if (Kind == "held") QVERIFY(Held >= 0 && flock(Held, LOCK_EX) == 0);
    TIniFile Ini(Path);
    Ini.WriteInteger("S", "k", 2);
    const bool Saved = Ini.UpdateFile();
    if (Held >= 0) close(Held);
    QVERIFY2(Saved, qPrintable(Ini.ErrorString()));
    // A link counts as present through isSymLink as well, in case exists() does not find it
    // through its target.
    QCOMPARE(QFileInfo::exists(Other) || QFileInfo(Other).isSymLink(), !Removed);
    QCOMPARE(ReadAll(Dir.filePath("kept.txt")), QByteArray("x"));
    QCOMPARE(ReadAll(Path), QByteArray("[S]\nk=2\n"));
  }

  // Programs saving one file at once: each save removes what killed saves
  // left, never the temporary file of a save under way in another one, so
  // every save succeeds and none leaves anything behind.
  void SavesAtOnceKeepEachOthersTemporaryFiles() {
    QTemporaryDir Dir;
    const QString Path = Dir.filePath("Corvane.ini");
    WriteText(Path, "[S]\nk=0\n");
    std::vector<pid_t> Savers;
    // Eight processes save 300 times each with distinct values, Saver * 1000 + Save, so their
    // temporary files and renames overlap.
    for (int Saver = 0; Saver < 8; ++Saver) {
      const pid_t Child = fork();
      QVERIFY(Child >= 0);
      if (Child == 0) {
        for (int Save = 0; Save < 300; ++Save) {
          TIniFile Ini(Path);
          Ini.WriteInteger("S", "k", Saver * 1000 + Save);
          if (!Ini.UpdateFile()) {
            qWarning("%s", qPrintable(Ini.ErrorString()));
            _exit(1);
          }
        }
        _exit(0);
      }
      Savers.push_back(Child);
    }
    int Failed = 0;
    for (const pid_t Child : Savers) {
      int Status = 0;
      QCOMPARE(waitpid(Child, &Status, 0), Child);
      // Counts children killed by a signal as well as those that exited non-zero.
      Failed += !WIFEXITED(Status) || WEXITSTATUS(Status) != 0;
    }
    QCOMPARE(Failed, 0);
    // After all saves the folder holds only the ini file, so no save removed another's temporary
    // file midway, and none left its own behind.
    QCOMPARE(QDir(Dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"Corvane.ini"});
  }

  // A save keeps the file's owner, group and mode: by a temporary file that
  // takes them, or in place where that cannot be had (another owner's file, a
  // sticky folder, a link into a folder the saver may not write); a failure in
  // the middle of a write in place puts the old contents back. Afterwards
  // nobody can still save the file.
  void SaveKeepsOwnerGroupAndMode_data() {
    QTest::addColumn<QString>("Place");  // "own folder", "sticky folder", "link out"
    QTest::addColumn<uint>("Uid");       // the file's owner, group and mode
    QTest::addColumn<uint>("Gid");
    QTest::addColumn<uint>("Mode");
    QTest::addColumn<bool>("AsNobody");  // the saver, else root
    QTest::addColumn<uint>("Group");     // another group of nobody's, 0 for none
    QTest::addColumn<int>("Limit");      // a file size limit below the file's size, 0 for none
    QTest::addColumn<bool>("SignalIgnored");
    QTest::addColumn<bool>("Saved");
    QTest::addColumn<bool>("InPlace");   // the same file afterwards, else one renamed over it
    // Columns: the file's owner and group, its mode, the saver, an extra group for nobody, a file
    // size limit, whether SIGXFSZ is ignored, whether the save succeeds, and whether the file
    // keeps its inode.
    const uint Nobody = testsupport::Nobody, Nogroup = testsupport::Nogroup;
    QTest::newRow("root saves nobody's file") << "own folder" << Nobody << Nogroup << 0644u << false << 0u << 0 << false
                                              << true << false;
    QTest::newRow("root saves a file of another group")
        << "own folder" << Nobody << 4242u << 0660u << false << 0u << 0 << false << true << false;
    QTest::newRow("a member gives its other group") << "own folder" << Nobody << 4242u << 0664u << true << 4242u << 0
                                                    << false << true << false;
    // Nobody cannot make a file that root owns, so this save happens in the existing file and
    // InPlace is true.
    QTest::newRow("another owner's file, written in place")
        << "own folder" << 0u << Nogroup << 0664u << true << 0u << 0 << false << true << true;
    QTest::newRow("sticky folder") << "sticky folder" << 0u << Nogroup << 0664u << true << 0u << 0 << false << true << true;
    QTest::newRow("link into a folder not written")
        << "link out" << Nobody << Nogroup << 0640u << true << 0u << 0 << false << true << true;
    // Writing in place past the 100-byte limit fails, and the old contents must come back, so
    // Saved is false.
    QTest::newRow("write in place fails midway")
        << "link out" << Nobody << Nogroup << 0644u << true << 0u << 100 << true << false << true;
    // With SIGXFSZ at its default the limit would kill the saver, so the save must be refused with
    // "File too large" before it writes.
    QTest::newRow("file size limit refused before writing")
        << "link out" << Nobody << Nogroup << 0644u << true << 0u << 100 << false << false << true;
  }
  void SaveKeepsOwnerGroupAndMode() {
    QFETCH(QString, Place);
    QFETCH(uint, Uid);
    QFETCH(uint, Gid);
    QFETCH(uint, Mode);
    QFETCH(bool, AsNobody);
    QFETCH(uint, Group);
    QFETCH(int, Limit);
    QFETCH(bool, SignalIgnored);
    QFETCH(bool, Saved);
    QFETCH(bool, InPlace);
    if (geteuid() != 0) QSKIP("needs root to become another user");
    QTemporaryDir Dir;
    // The temporary folder must be searchable by nobody, since nobody reaches the files through
    // it.
    QVERIFY(chmod(QFile::encodeName(Dir.path()).constData(), 0755) == 0);
    QVERIFY(QDir(Dir.path()).mkdir("config"));
    const QByteArray Config = QFile::encodeName(Dir.filePath("config"));
    const QString Path = Dir.filePath("config/Corvane.ini");
    QString Target = Path;
    if (Place == "link out") {
      QVERIFY(QDir(Dir.path()).mkdir("elsewhere"));
      QVERIFY(QFile::link("../elsewhere/Corvane.ini", Path));
      Target = Dir.filePath("elsewhere/Corvane.ini");
    }
    // In the sticky folder anyone may create files but not replace another's. Elsewhere the config
    // folder belongs to nobody.
    QVERIFY(Place == "sticky folder" ? chmod(Config.constData(), 01777) == 0
                                     : chown(Config.constData(), testsupport::Nobody, testsupport::Nogroup) == 0);
    // The 300-byte comment makes the file larger than the 100-byte limit of the last two rows.
    const QByteArray Old = "[S]\nk=1\n; " + QByteArray(300, 'x') + "\n";
    WriteText(Target, Old);
    const QByteArray File = QFile::encodeName(Target);
    QVERIFY(chown(File.constData(), Uid, Gid) == 0);
    QVERIFY(chmod(File.constData(), Mode) == 0);
    struct stat Before {};
    QVERIFY(stat(File.constData(), &Before) == 0);

    const std::vector<gid_t> Groups = Group != 0 ? std::vector<gid_t>{Group} : std::vector<gid_t>{};
    // Runs one save in a child through InChild, optionally as nobody. The child returns 0 when the
    // outcome matches the row.
    const auto Save = [&](bool Nobody, const QString& Key, const QString& Value, bool First) {
      return testsupport::InChild([&] {
        if (Nobody && !testsupport::BecomeNobody(Groups)) return 10;
        TIniFile Ini(Path);
        Ini.WriteString("S", Key, Value);
        // The limit applies only to the first save, so the second save in 1432 writes freely.
        if (First && Limit != 0) {
          signal(SIGXFSZ, SignalIgnored ? SIG_IGN : SIG_DFL);
          const rlimit Max{static_cast<rlim_t>(Limit), static_cast<rlim_t>(Limit)};
          if (setrlimit(RLIMIT_FSIZE, &Max) != 0) return 11;
        }
        // A success where the row expects failure is 12.
        if (Ini.UpdateFile()) return First && !Saved ? 12 : 0;
        // A refusal counts as 0 only when the row expects one and the message names the file with
        // "File too large".
        return First && !Saved && Ini.ErrorString() == "Unable to write to " + Path + " (File too large)" ? 0 : 13;
      });
    };
    const QString Long(400, QLatin1Char('y'));
    QCOMPARE(Save(AsNobody, "k", Long, true), 0);  // 10: cannot drop, 12: saved, 13: refused or not named; -1: killed

    // A successful save replaces k and keeps the comment; a failed one must leave the old bytes.
    QByteArray Expected = Saved ? "[S]\nk=" + Long.toLatin1() + "\n; " + QByteArray(300, 'x') + "\n" : Old;
    QCOMPARE(ReadAll(Target), Expected);
    const auto CheckOwner = [&] {
      struct stat After {};
      QVERIFY(stat(File.constData(), &After) == 0);
      QCOMPARE(uint(After.st_uid), Uid);
      QCOMPARE(uint(After.st_gid), Gid);
      QCOMPARE(uint(After.st_mode & 07777), Mode);
    };
    CheckOwner();
    struct stat After {};
    QVERIFY(stat(File.constData(), &After) == 0);
    // The inode stays when the file is written in place or not saved at all. A save by a renamed
    // temporary file gives a new one.
    QCOMPARE(After.st_ino == Before.st_ino, InPlace || !Saved);
    // Checked in the target's folder, where any temporary file would have been created.
    QCOMPARE(QDir(QFileInfo(Target).path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Corvane.ini"});
    if (!Saved) return;

    // Nobody saves once more with no limit. This shows the owner, group and mode left by the first
    // save still let nobody write.
    QCOMPARE(Save(true, "z", "3", false), 0);
    // z=3 is a new key, so it goes after k and before the trailing comment: indexOf("\n; ") + 1 is
    // where the comment line starts.
    Expected.insert(Expected.indexOf("\n; ") + 1, "z=3\n");
    QCOMPARE(ReadAll(Target), Expected);
    CheckOwner();
  }

  // A refused save names what refused it and why: the folder where it could
  // not take a new file, "Read-only file system" where that is the cause.
  void RefusedSaveNamesTheCause_data() {
    QTest::addColumn<QString>("Case");
    QTest::addColumn<QString>("Expected");  // %F: the file, %D: its folder
    QTest::newRow("no file, a folder that may not be written")
        << "no file, folder root's" << "Unable to write to %F (cannot create a file in %D: Permission denied)";
    QTest::newRow("a file and a folder that may not be written")
        << "file and folder root's" << "Unable to write to %F (Permission denied; its folder %D may not be written either)";
    QTest::newRow("a read-only file") << "read-only file" << "Unable to write to %F (Permission denied)";
    QTest::newRow("a link into a missing folder")
        << "link into missing folder" << "Unable to write to %F (cannot create a file in %D/usb: No such file or directory)";
    QTest::newRow("a read-only file system, the file there")
        << "read-only file system, file" << "Unable to write to %F (Read-only file system)";
    QTest::newRow("a read-only file system, a read-only file there")
        << "read-only file system, read-only file" << "Unable to write to %F (Read-only file system)";
    QTest::newRow("a read-only file system, no file")
        << "read-only file system, no file" << "Unable to write to %F (cannot create a file in %D: Read-only file system)";
  }
  void RefusedSaveNamesTheCause() {
    QFETCH(QString, Case);
    QFETCH(QString, Expected);
    if (geteuid() != 0) QSKIP("needs root to become another user and to mount");
    QTemporaryDir Dir;
    QVERIFY(chmod(QFile::encodeName(Dir.path()).constData(), 0755) == 0);
    const QString Path = Dir.filePath("Corvane.ini");
    const QByteArray File = QFile::encodeName(Path);
    const QByteArray Old = "[S]\nk=1\n";
    // Only these two cases start with a file on the real folder. The read-only file system cases
    // create theirs in the child's mount.
    if (Case == "file and folder root's" || Case == "read-only file") WriteText(Path, Old);
    if (Case == "read-only file") QVERIFY(chmod(File.constData(), 0444) == 0);
    // The link leads into the missing folder usb, so the message names Dir/usb.
    if (Case == "link into missing folder") QVERIFY(QFile::link("usb/Corvane.ini", Path));
    const bool AsNobody = Case.endsWith("root's");
    const bool ReadOnlyFileSystem = Case.startsWith("read-only file system");
    // %F and %D are replaced with the file's path and its folder.
    const QString Want = QString(Expected).replace("%F", Path).replace("%D", Dir.path());
    const int Code = testsupport::InChild([&] {
      if (ReadOnlyFileSystem) {
        const QByteArray Folder = QFile::encodeName(Dir.path());
        // Within the child's own mount namespace, a tmpfs covers Dir and is then remounted
        // read-only. Code 77 means this could not be set up, and the test is skipped.
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", Folder.constData(), "tmpfs", 0, "size=64k") != 0)
          return 77;
        if (!Case.endsWith("no file")) WriteText(Path, Old);
        if (Case.endsWith("read-only file") && chmod(File.constData(), 0444) != 0) return 3;
        if (mount("tmpfs", Folder.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") != 0) return 77;
      }
      if (AsNobody && !testsupport::BecomeNobody()) return 10;
      TIniFile Ini(Path);
      Ini.WriteInteger("S", "k", 2);
      if (Ini.UpdateFile()) return 1;
      if (Ini.ErrorString() == Want) return 0;
      qWarning("%s", qPrintable(Ini.ErrorString()));
      return 2;
    });
    if (Code == 77) QSKIP("no mount namespace for a read-only file system");
    QCOMPARE(Code, 0);
    QStringList Left = QDir(Dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    // In the read-only file system cases, the files lived in the child's tmpfs, so the real Dir
    // stays empty. The "no file" cases create nothing.
    QCOMPARE(Left, ReadOnlyFileSystem || Case.startsWith("no file") ? QStringList() : QStringList{"Corvane.ini"});
    // The refused save leaves the old contents where the file existed beforehand.
    if (Case == "file and folder root's" || Case == "read-only file") QCOMPARE(ReadAll(Path), Old);
  }

  void MissingFolderFails() {
    QTemporaryDir Dir;
    // Two folders of the path are missing, so no file can be created there.
    TIniFile Ini(Dir.filePath("no/such/a.ini"));
    Ini.WriteInteger("S", "k", 1);
    QVERIFY(!Ini.UpdateFile());
    // The error names the file, so a user can tell which settings were not saved.
    QVERIFY(Ini.ErrorString().contains("a.ini"));
  }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "test_inifile.moc"
