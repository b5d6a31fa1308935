// The ini file on arbitrary bytes. Reading every value and writing each back
// unchanged saves the very bytes read. Values written then, text that
// Windows-1252 cannot hold, U+FEFF, line breaks and text whose Windows-1252
// bytes look like UTF-8 among them, read back as written after a save and a
// new read, every other value reads as before, and no empty line is lost
// (a new line's break joined with the next bytes would swallow one).
#include "IniFile.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using classlib::TIniFile;
// (section, key), case-folded: value
using TValues = QMap<QPair<QString, QString>, QString>;

void Check(bool Ok, const char* What) {
  if (Ok) return;
  std::fprintf(stderr, "fuzz_inifile: %s\n", What);
  std::abort();
}

QString FilePath() {
  // Never destroyed: the cleanup registered while making it would run after
  // its destructor.
  static const std::string& Folder = *new std::string([] {
    // In memory where there is such a folder: each run saves twice, and a
    // flush to disk would take most of the time.
    std::string Dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm/fuzz_inifile.XXXXXX" : "/tmp/fuzz_inifile.XXXXXX";
    Check(mkdtemp(Dir.data()) != nullptr, "no temporary folder");
    std::atexit([] {
      unlink((Folder + "/a.ini").c_str());
      rmdir(Folder.c_str());
    });
    return Dir;
  }());
  return QString::fromStdString(Folder) + "/a.ini";
}

void Save(const QString& Path, const QByteArray& Bytes) {
  QFile F(Path);
  Check(F.open(QIODevice::WriteOnly | QIODevice::Truncate) && F.write(Bytes) == Bytes.size(), "input not written");
}

QByteArray Load(const QString& Path) {
  QFile F(Path);
  Check(F.open(QIODevice::ReadOnly), "saved file not read");
  return F.readAll();
}

TValues ReadAll(const TIniFile& Ini) {
  TValues Values;
  for (const QString& Section : Ini.ReadSections())
    for (const QString& Key : Ini.ReadSection(Section))
      Values[{Section.toCaseFolded(), Key.toCaseFolded()}] = Ini.ReadString(Section, Key, QString());
  return Values;
}

// Pieces a value is made of, chosen by the input's bytes.
const QString Pieces[] = {
    QStringLiteral("a"),      QString(QChar(0xFEFF)), QStringLiteral("\u03A9"), QStringLiteral("\u4E2D"),
    QStringLiteral("\U0001F600"), QStringLiteral("\u20AC"), QStringLiteral("\u00C3\u00BC"), QStringLiteral("\u00E9"),
    QStringLiteral("\u0081"), QStringLiteral("\u0080"), QStringLiteral("\uFFFD"), QStringLiteral(" "),
    QStringLiteral("\t"),     QStringLiteral("="),    QStringLiteral(";"),      QStringLiteral("["),
    QStringLiteral("]"),      QStringLiteral("\r"),   QStringLiteral("\n"),     QString(QChar(0)),
    QStringLiteral("\u00EF\u00BB\u00BF"), QStringLiteral("\u00C3"), QStringLiteral("\u00E2\u20AC\u201C"),
    QStringLiteral("7"),
};
constexpr size_t PieceCount = sizeof Pieces / sizeof Pieces[0];

const QString Absent = QStringLiteral("\x01" "absent");

QString MakeValue(const QByteArray& Seed) {
  QString Value;
  for (const char C : Seed) Value += Pieces[static_cast<uint8_t>(C) % PieceCount];
  return Value;
}

// What a written value reads back as: a line break is a blank, and the
// blanks around a value are no part of it.
QString AsRead(QString Value) {
  Value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  qsizetype Begin = 0, End = Value.size();
  const auto Blank = [&](qsizetype I) { return Value[I] == QLatin1Char(' ') || Value[I] == QLatin1Char('\t'); };
  while (Begin < End && Blank(Begin)) ++Begin;
  while (End > Begin && Blank(End - 1)) --End;
  return Value.mid(Begin, End - Begin);
}

// The lines that hold nothing, as the reader splits them: CR LF, LF and CR
// alone each end a line.
int EmptyLines(QByteArray Data) {
  if (Data.startsWith("\xEF\xBB\xBF")) Data.remove(0, 3);
  int Empty = 0;
  for (qsizetype Begin = 0; Begin < Data.size();) {
    qsizetype End = Begin;
    while (End < Data.size() && Data[End] != '\n' && Data[End] != '\r') ++End;
    if (End == Begin) ++Empty;
    if (End < Data.size()) End += Data[End] == '\r' && End + 1 < Data.size() && Data[End + 1] == '\n' ? 2 : 1;
    Begin = End;
  }
  return Empty;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const QByteArray Input(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
  const QString Path = FilePath();
  Save(Path, Input);

  // Every value written back unchanged: the same bytes.
  TValues Before;
  {
    TIniFile Ini(Path);
    Before = ReadAll(Ini);
    for (auto It = Before.cbegin(); It != Before.cend(); ++It) Ini.WriteString(It.key().first, It.key().second, *It);
    Check(ReadAll(Ini) == Before, "a value written back reads otherwise");
    Check(Ini.UpdateFile(), "save failed");
    Check(Load(Path) == Input, "values written back changed the file");
  }

  // New values for some keys, a new key and a new section, made of the
  // input's last bytes.
  const QByteArray Seed = Input.right(12);
  TValues Written;
  TIniFile Ini(Path);
  const auto Missing = [&](const QString& Section, const QString& Key) {
    return !Written.contains({Section, Key}) && Ini.ReadString(Section, Key, Absent) == Absent;
  };
  const QList<QPair<QString, QString>> Keys = Before.keys();
  for (qsizetype I = 0; I < Seed.size() && I < 3 && !Keys.isEmpty(); ++I)
    Written[Keys[static_cast<uint8_t>(Seed[I]) % Keys.size()]] = MakeValue(Seed.mid(I));
  if (!Keys.isEmpty()) {
    const QString Section = Keys.front().first;
    for (const QString& Key : {QStringLiteral("schl\u00FCssel"), QStringLiteral("\u043A\u043B\u044E\u0447")})
      if (Missing(Section, Key)) {
        Written[{Section, Key}] = MakeValue(Seed.left(5));
        break;
      }
  }
  for (const QString& Section : {QStringLiteral("neu \u00E4"), QStringLiteral("\u03C9 new")})
    if (!Ini.SectionExists(Section)) {
      Written[{Section, QStringLiteral("name")}] = MakeValue(Seed.right(6));
      break;
    }

  TValues Expected = Before;
  for (auto It = Written.cbegin(); It != Written.cend(); ++It) Expected[It.key()] = AsRead(*It);
  for (auto It = Written.cbegin(); It != Written.cend(); ++It) Ini.WriteString(It.key().first, It.key().second, *It);
  for (auto It = Written.cbegin(); It != Written.cend(); ++It)
    Check(Ini.ReadString(It.key().first, It.key().second, Absent) == Expected[It.key()], "written value reads otherwise");
  Check(Ini.UpdateFile(), "save of new values failed");
  const TIniFile Again(Path);
  Check(ReadAll(Again) == Expected, "a value reads otherwise after the save");
  // At most the one before the new section is added.
  const int Added = EmptyLines(Load(Path)) - EmptyLines(Input);
  Check(Added == 0 || Added == 1, "an empty line was lost, or more than one added");
  return 0;
}
