#include "IniFile.h"

#include <SimpleIni.h>

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace classlib {

struct TIniFile::TImpl {
  QString FileName;
  QString Error;
  CSimpleIniA Ini{true, false, false};  // UTF-8, single keys, single-line values
  // SimpleIni drops lines it cannot parse, later duplicates of a key, text
  // after the last entry, and blanks around values; these keep them.
  std::map<std::string, std::string> Lines;  // each key's line as read
  std::set<std::string> Written;             // keys whose line is rewritten
  std::vector<std::string> Tail;             // text after the last entry
  std::string Prepare(std::string Text);
  std::string Finish(const std::string& Saved) const;
};

namespace {

// A line SimpleIni does not keep goes through it as a comment behind this
// mark, followed by a digit telling whether a blank line was before (1) or
// after (2) it, since SimpleIni sets its own blank lines around comments.
const std::string Mark = ";\x01";
// The name of a section after the last entry, where the tail goes back, and
// of a key after lines at the end of the last section that must stay there.
const std::string Sentinel = "\x01";

enum class TLine { Blank, Comment, Section, Key, Other };

bool IsSpace(char C) { return C == ' ' || C == '\t' || C == '\r'; }

std::string Trimmed(const std::string& Text) {
  size_t Begin = 0, End = Text.size();
  while (Begin < End && IsSpace(Text[Begin])) ++Begin;
  while (End > Begin && IsSpace(Text[End - 1])) --End;
  return Text.substr(Begin, End - Begin);
}

// How SimpleIni reads a line; Name gets a section's or key's name.
TLine Classify(const std::string& Line, std::string& Name) {
  const std::string Text = Trimmed(Line);
  if (Text.empty()) return TLine::Blank;
  if (Text.compare(0, Mark.size(), Mark) == 0) return TLine::Other;  // so a mark in the file survives
  if (Text[0] == ';' || Text[0] == '#') return TLine::Comment;
  if (Text[0] == '[') {
    const size_t Close = Text.find(']');
    if (Close == std::string::npos) return TLine::Other;
    Name = Trimmed(Text.substr(1, Close - 1));
    return TLine::Section;
  }
  const size_t Equals = Text.find('=');
  if (Equals == std::string::npos || Equals == 0) return TLine::Other;
  Name = Trimmed(Text.substr(0, Equals));
  return TLine::Key;
}

// SimpleIni compares names by ASCII case.
std::string KeyId(const std::string& Section, const std::string& Key) {
  std::string Id = Section + '\n' + Key;
  for (char& C : Id)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return Id;
}

std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> Lines;
  size_t Begin = 0;
  while (Begin < Text.size()) {
    size_t End = Text.find('\n', Begin);
    if (End == std::string::npos) End = Text.size();
    std::string Line = Text.substr(Begin, End - Begin);
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Lines.push_back(Line);
    Begin = End + 1;
  }
  return Lines;
}

std::string Utf8(const QString& Text) { return Text.toUtf8().toStdString(); }

// Decimal with an optional sign and surrounding blanks; anything else, or a
// value outside 32 bits, is not an integer.
bool ParseInteger(const char* Text, int& Value) {
  if (Text == nullptr) return false;
  errno = 0;
  char* End = nullptr;
  while (*Text == ' ' || *Text == '\t') ++Text;
  if (*Text == '\0') return false;
  const long long V = std::strtoll(Text, &End, 10);
  if (End == Text || errno == ERANGE) return false;
  while (*End == ' ' || *End == '\t' || *End == '\r') ++End;
  if (*End != '\0' || V < INT_MIN || V > INT_MAX) return false;
  Value = static_cast<int>(V);
  return true;
}

QString SystemError(const QString& FileName, int Error) {
  return QStringLiteral("Unable to write to %1 (%2)").arg(FileName, QString::fromLocal8Bit(std::strerror(Error)));
}

// The file that a write lands in: a symbolic link is followed to its target.
QByteArray WriteTarget(const QString& FileName) {
  QByteArray Path = QFile::encodeName(FileName);
  for (int Hops = 0; Hops < 40; ++Hops) {
    struct stat St {};
    if (lstat(Path.constData(), &St) != 0 || !S_ISLNK(St.st_mode)) return Path;
    char Buffer[PATH_MAX];
    const ssize_t N = readlink(Path.constData(), Buffer, sizeof Buffer - 1);
    if (N < 0) return Path;
    QByteArray Link(Buffer, static_cast<int>(N));
    if (!Link.startsWith('/')) {
      const int Slash = Path.lastIndexOf('/');
      Link = (Slash >= 0 ? Path.left(Slash + 1) : QByteArray()) + Link;
    }
    Path = Link;
  }
  return Path;
}

bool WriteAll(int Fd, const std::string& Data) {
  size_t Done = 0;
  while (Done < Data.size()) {
    const ssize_t N = ::write(Fd, Data.data() + Done, Data.size() - Done);
    if (N < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    Done += static_cast<size_t>(N);
  }
  return true;
}

}  // namespace

// The text SimpleIni loads: every line it would drop becomes a marked comment,
// and the tail is kept aside.
std::string TIniFile::TImpl::Prepare(std::string Text) {
  if (Text.compare(0, 3, "\xEF\xBB\xBF") == 0) Text.erase(0, 3);
  const std::vector<std::string> Source = SplitLines(Text);
  std::vector<TLine> Kinds;
  std::string Section;
  int LastEntry = -1;
  for (size_t I = 0; I < Source.size(); ++I) {
    std::string Name;
    TLine Kind = Classify(Source[I], Name);
    if (Kind == TLine::Section) Section = Name;
    if (Kind == TLine::Key) {
      const std::string Id = KeyId(Section, Name);
      if (Lines.count(Id) != 0)
        Kind = TLine::Other;  // the first one counts, as the original platform reads it
      else
        Lines[Id] = Source[I];
    }
    if (Kind != TLine::Blank && Kind != TLine::Comment) LastEntry = static_cast<int>(I);
    Kinds.push_back(Kind);
  }
  std::string Data;
  for (int I = 0; I <= LastEntry; ++I) {
    if (Kinds[I] == TLine::Other) {
      const bool Before = I > 0 && Kinds[I - 1] == TLine::Blank;
      const bool After = I < LastEntry && Kinds[I + 1] == TLine::Blank;
      Data += Mark + char('0' + (Before ? 1 : 0) + (After ? 2 : 0));
    }
    Data += Source[I] + '\n';
  }
  // A comment only survives in SimpleIni before an entry; new keys of the
  // section then still go after these lines.
  if (LastEntry >= 0 && Kinds[LastEntry] == TLine::Other) Data += Sentinel + "=\n";
  size_t End = Source.size();
  while (End > static_cast<size_t>(LastEntry + 1) && Kinds[End - 1] == TLine::Blank) --End;
  Tail.assign(Source.begin() + (LastEntry + 1), Source.begin() + End);
  if (!Tail.empty()) Data += '[' + Sentinel + "]\n";
  return Data;
}

// SimpleIni's output with the marked lines, the lines of keys not written and
// the tail back as they were read.
std::string TIniFile::TImpl::Finish(const std::string& Saved) const {
  const std::vector<std::string> Source = SplitLines(Saved);
  std::vector<std::string> Out;
  std::string Section;
  for (size_t I = 0; I < Source.size(); ++I) {
    const std::string& Line = Source[I];
    if (Line.compare(0, Mark.size(), Mark) == 0 && Line.size() > Mark.size()) {
      const int Flags = Line[Mark.size()] - '0';
      if ((Flags & 1) == 0 && !Out.empty() && Out.back().empty()) Out.pop_back();
      Out.push_back(Line.substr(Mark.size() + 1));
      const bool NextBlank = I + 1 < Source.size() && Source[I + 1].empty();
      if ((Flags & 2) == 0 && NextBlank) ++I;
      if ((Flags & 2) != 0 && !NextBlank) Out.emplace_back();
      continue;
    }
    std::string Name;
    const TLine Kind = Classify(Line, Name);
    if (Kind == TLine::Section && Name == Sentinel) {
      if (!Out.empty() && Out.back().empty()) Out.pop_back();
      Out.insert(Out.end(), Tail.begin(), Tail.end());
      continue;
    }
    if (Kind == TLine::Key && Name == Sentinel) continue;
    if (Kind == TLine::Section) Section = Name;
    if (Kind == TLine::Key) {
      const std::string Id = KeyId(Section, Name);
      const auto Read = Lines.find(Id);
      if (Read != Lines.end() && Written.count(Id) == 0) {
        Out.push_back(Read->second);
        continue;
      }
    }
    Out.push_back(Line);
  }
  std::string Text;
  for (const std::string& Line : Out) Text += Line + '\n';
  return Text;
}

TIniFile::TIniFile(const QString& FileName) : Impl_(std::make_unique<TImpl>()) {
  Impl_->FileName = FileName;
  Impl_->Ini.SetSpaces(false);
  // A missing or unreadable file reads as empty.
  QFile File(FileName);
  const QByteArray Text = File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
  Impl_->Ini.LoadData(Impl_->Prepare(Text.toStdString()));
}

TIniFile::~TIniFile() = default;

QString TIniFile::FileName() const { return Impl_->FileName; }

QString TIniFile::ErrorString() const { return Impl_->Error; }

QString TIniFile::ReadString(const QString& Section, const QString& Key, const QString& Default) const {
  const char* Value = Impl_->Ini.GetValue(Utf8(Section).c_str(), Utf8(Key).c_str(), nullptr);
  return Value != nullptr ? QString::fromUtf8(Value) : Default;
}

int TIniFile::ReadInteger(const QString& Section, const QString& Key, int Default) const {
  int Value = 0;
  return ParseInteger(Impl_->Ini.GetValue(Utf8(Section).c_str(), Utf8(Key).c_str(), nullptr), Value)
             ? Value
             : Default;
}

bool TIniFile::ReadBool(const QString& Section, const QString& Key, bool Default) const {
  return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const QString& Section) const {
  return Impl_->Ini.GetSection(Utf8(Section).c_str()) != nullptr;
}

void TIniFile::WriteString(const QString& Section, const QString& Key, const QString& Value) {
  // Line breaks would split the entry into lines the reader sees differently.
  QString Line = Value;
  Line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  Impl_->Ini.SetValue(Utf8(Section).c_str(), Utf8(Key).c_str(), Utf8(Line).c_str(), nullptr, true);
  Impl_->Written.insert(KeyId(Utf8(Section), Utf8(Key)));
}

void TIniFile::WriteInteger(const QString& Section, const QString& Key, int Value) {
  WriteString(Section, Key, QString::number(Value));
}

void TIniFile::WriteBool(const QString& Section, const QString& Key, bool Value) {
  WriteInteger(Section, Key, Value ? 1 : 0);
}

bool TIniFile::UpdateFile() {
  Impl_->Error.clear();
  std::string Text;
  if (Impl_->Ini.Save(Text, false) < 0) {
    Impl_->Error = QStringLiteral("Unable to write to %1").arg(Impl_->FileName);
    return false;
  }
  // SimpleIni puts two blank lines between sections; one is the usual form.
  for (size_t At = Text.find("\n\n\n"); At != std::string::npos; At = Text.find("\n\n\n", At))
    Text.erase(At, 1);
  Text = Impl_->Finish(Text);

  const QByteArray Target = WriteTarget(Impl_->FileName);
  mode_t Mode = 0666;
  bool Exists = false;
  struct stat St {};
  if (stat(Target.constData(), &St) == 0) {
    Exists = true;
    if (!S_ISREG(St.st_mode)) {
      Impl_->Error = SystemError(Impl_->FileName, EISDIR);
      return false;
    }
    Mode = St.st_mode & 07777;
    // Read-only by its mode counts even for a user whom the mode does not stop.
    if ((Mode & 0222) == 0 || access(Target.constData(), W_OK) != 0) {
      Impl_->Error = SystemError(Impl_->FileName, EACCES);
      return false;
    }
  }

  QByteArray Temp = Target + ".XXXXXX";
  const int Fd = mkstemp(Temp.data());
  if (Fd < 0) {
    Impl_->Error = SystemError(Impl_->FileName, errno);
    return false;
  }
  if (!Exists) {
    const mode_t Mask = umask(0);
    umask(Mask);
    Mode = 0666 & ~Mask;
  }
  bool Ok = fchmod(Fd, Mode) == 0 && WriteAll(Fd, Text) && fsync(Fd) == 0;
  int Error = errno;
  if (::close(Fd) != 0 && Ok) {
    Ok = false;
    Error = errno;
  }
  if (Ok && rename(Temp.constData(), Target.constData()) != 0) {
    Ok = false;
    Error = errno;
  }
  if (!Ok) {
    unlink(Temp.constData());
    Impl_->Error = SystemError(Impl_->FileName, Error);
    return false;
  }
  const int Slash = Target.lastIndexOf('/');
  const QByteArray Dir = Slash > 0 ? Target.left(Slash) : QByteArray(Slash == 0 ? "/" : ".");
  const int DirFd = open(Dir.constData(), O_RDONLY | O_DIRECTORY);
  if (DirFd >= 0) {
    fsync(DirFd);
    ::close(DirFd);
  }
  return true;
}

}  // namespace classlib
