#include "IniFile.h"

#include "Cp1252.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace classlib {

namespace {

enum class TKind { Blank, Comment, Section, Key, Other };

struct TLine {
  QByteArray Text;   // without its line break
  QByteArray Break;  // "\n", "\r\n", or empty for a last line without one
  TKind Kind = TKind::Blank;
  QString Name;                            // a section's or key's name, case-folded
  qsizetype ValueBegin = 0, ValueEnd = 0;  // a key's value in Text, without blanks around it
};

QByteArray ValueOf(const TLine& L) { return L.Text.mid(L.ValueBegin, L.ValueEnd - L.ValueBegin); }

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r'; }

QByteArray Trimmed(const QByteArray& Text) {
  qsizetype Begin = 0, End = Text.size();
  while (Begin < End && IsBlank(Text[Begin])) ++Begin;
  while (End > Begin && IsBlank(Text[End - 1])) --End;
  return Text.mid(Begin, End - Begin);
}

bool IsUtf8(const QByteArray& Data) {
  QStringDecoder Decoder(QStringConverter::Utf8);
  const QString Text = Decoder(Data);
  return !Decoder.hasError();
}

// An 8-bit file is Windows-1252, as the original platform wrote it. The five
// bytes that set leaves undefined keep code points of their own, so every
// byte reads and writes back as it was.
QString FromAnsi(const QByteArray& Bytes) {
  QString Text;
  Text.reserve(Bytes.size());
  for (const char C : Bytes) {
    const auto B = static_cast<uint8_t>(C);
    Text += QChar(Cp1252ToUnicode(B).value_or(char16_t{B}));
  }
  return Text;
}

std::optional<uint8_t> AnsiByte(QChar C) {
  if (const auto B = UnicodeToCp1252(C.unicode())) return B;
  const char16_t U = C.unicode();
  if (U >= 0x80 && U < 0xA0 && !Cp1252ToUnicode(static_cast<uint8_t>(U))) return static_cast<uint8_t>(U);
  return std::nullopt;
}

bool FitsAnsi(const QString& Text) {
  return std::all_of(Text.begin(), Text.end(), [](QChar C) { return AnsiByte(C).has_value(); });
}

QByteArray ToAnsi(const QString& Text) {
  QByteArray Bytes;
  Bytes.reserve(Text.size());
  for (const QChar C : Text) Bytes += static_cast<char>(AnsiByte(C).value_or('?'));
  return Bytes;
}

// Decimal with an optional sign; anything else, or a value outside 32 bits,
// is not an integer.
bool ParseInteger(const QByteArray& Text, int& Value) {
  bool Ok = false;
  const qlonglong V = Text.toLongLong(&Ok, 10);
  if (!Ok || V < INT_MIN || V > INT_MAX) return false;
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

bool WriteAll(int Fd, const QByteArray& Data) {
  size_t Done = 0;
  while (Done < static_cast<size_t>(Data.size())) {
    const ssize_t N = ::write(Fd, Data.constData() + Done, static_cast<size_t>(Data.size()) - Done);
    if (N < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    Done += static_cast<size_t>(N);
  }
  return true;
}


}  // namespace

// The file as its lines, so that a save gives back every byte not written.
struct TIniFile::TImpl {
  QString FileName;
  QString Error;
  QString ReadError;          // why an existing file could not be read
  QByteArray Mark;            // a UTF-8 byte order mark the file starts with
  bool Ansi = false;          // the file is not UTF-8
  QByteArray NewLine = "\n";  // the file's line break, for lines added
  // A header and the lines up to the next one; the first entry holds the
  // lines before any header.
  std::vector<std::vector<TLine>> Sections = std::vector<std::vector<TLine>>(1);
  QHash<QString, size_t> First;  // case-folded name: its first section

  QString Decode(const QByteArray& Bytes) const {
    return Ansi ? FromAnsi(Bytes) : QString::fromUtf8(Bytes);
  }
  QByteArray Encode(const QString& Text) const { return Ansi ? ToAnsi(Text) : Text.toUtf8(); }

  TLine Parse(QByteArray Text, QByteArray Break) const {
    TLine L;
    L.Text = std::move(Text);
    L.Break = std::move(Break);
    const QByteArray T = Trimmed(L.Text);
    if (T.isEmpty()) return L;
    if (T[0] == ';' || T[0] == '#') {
      L.Kind = TKind::Comment;
    } else if (T[0] == '[') {
      const qsizetype Close = T.indexOf(']');
      L.Kind = Close < 0 ? TKind::Other : TKind::Section;
      if (Close >= 0) L.Name = Decode(Trimmed(T.mid(1, Close - 1))).toCaseFolded();
    } else {
      const qsizetype Equals = L.Text.indexOf('=');
      const QByteArray Key = Equals < 0 ? QByteArray() : Trimmed(L.Text.left(Equals));
      if (Key.isEmpty()) {
        L.Kind = TKind::Other;
        return L;
      }
      L.Kind = TKind::Key;
      L.Name = Decode(Key).toCaseFolded();
      L.ValueBegin = Equals + 1;
      L.ValueEnd = L.Text.size();
      while (L.ValueBegin < L.ValueEnd && IsBlank(L.Text[L.ValueBegin])) ++L.ValueBegin;
      while (L.ValueEnd > L.ValueBegin && IsBlank(L.Text[L.ValueEnd - 1])) --L.ValueEnd;
    }
    return L;
  }

  void Add(TLine L) {
    if (L.Kind == TKind::Section) {
      Sections.emplace_back();
      if (!First.contains(L.Name)) First.insert(L.Name, Sections.size() - 1);
    }
    Sections.back().push_back(std::move(L));
  }

  void Load(QByteArray Data) {
    if (Data.startsWith("\xEF\xBB\xBF")) {
      Mark = Data.left(3);
      Data.remove(0, 3);
    }
    Ansi = Mark.isEmpty() && !IsUtf8(Data);
    bool BreakSeen = false;
    for (qsizetype Begin = 0; Begin < Data.size();) {
      qsizetype End = Data.indexOf('\n', Begin);
      QByteArray Break;
      if (End < 0)
        End = Data.size();
      else
        Break = "\n";
      QByteArray Text = Data.mid(Begin, End - Begin);
      if (!Break.isEmpty() && Text.endsWith('\r')) {
        Text.chop(1);
        Break = "\r\n";
      }
      if (!BreakSeen && !Break.isEmpty()) {
        NewLine = Break;
        BreakSeen = true;
      }
      Add(Parse(std::move(Text), std::move(Break)));
      Begin = End + 1;
    }
  }

  // A text that Windows-1252 cannot hold turns the whole file into UTF-8.
  void ToUtf8() {
    Ansi = false;
    for (std::vector<TLine>& Lines : Sections)
      for (TLine& L : Lines) L = Parse(FromAnsi(L.Text).toUtf8(), L.Break);
  }

  // The first section of the name.
  std::vector<TLine>* Find(const QString& Section) {
    const auto It = First.constFind(Section.toCaseFolded());
    return It == First.constEnd() ? nullptr : &Sections[*It];
  }

  // The first line of the key in the first section of its name.
  TLine* KeyLine(const QString& Section, const QString& Key) {
    std::vector<TLine>* Lines = Find(Section);
    if (Lines == nullptr) return nullptr;
    const QString Name = Key.toCaseFolded();
    for (TLine& L : *Lines)
      if (L.Kind == TKind::Key && L.Name == Name) return &L;
    return nullptr;
  }

  TLine* LastLine() { return Sections.back().empty() ? nullptr : &Sections.back().back(); }

  // A new section at the end of the file, after a blank line.
  std::vector<TLine>& AddSection(const QString& Section) {
    if (TLine* Last = LastLine()) {
      if (Last->Break.isEmpty()) Last->Break = NewLine;
      if (Last->Kind != TKind::Blank) Sections.back().push_back(Parse(QByteArray(), NewLine));
    }
    Add(Parse('[' + Encode(Section) + ']', NewLine));
    return Sections.back();
  }

  // A new key after the last line of its section that is no blank or
  // comment; comments under the header stay with the header, and those at the
  // end of the section, often about the next one, stay before it.
  void AddKey(std::vector<TLine>& Lines, const QString& Key, const QByteArray& Value) {
    size_t At = 1;
    while (At < Lines.size() && Lines[At].Kind == TKind::Comment) ++At;
    for (size_t I = At; I < Lines.size(); ++I)
      if (Lines[I].Kind == TKind::Key || Lines[I].Kind == TKind::Other) At = I + 1;
    if (Lines[At - 1].Break.isEmpty()) Lines[At - 1].Break = NewLine;
    Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(At), Parse(Encode(Key) + '=' + Value, NewLine));
  }

  QByteArray Text() const {
    QByteArray Out = Mark;
    for (const std::vector<TLine>& Lines : Sections)
      for (const TLine& L : Lines) Out += L.Text + L.Break;
    return Out;
  }
};

TIniFile::TIniFile(const QString& FileName) : Impl_(std::make_unique<TImpl>()) {
  Impl_->FileName = FileName;
  // A missing file reads as empty; so does one that cannot be read, which a
  // save then must not replace.
  QFile File(FileName);
  if (!File.exists()) return;
  if (File.open(QIODevice::ReadOnly)) {
    const QByteArray Data = File.readAll();
    if (File.error() == QFileDevice::NoError) {
      Impl_->Load(Data);
      return;
    }
  }
  Impl_->ReadError = File.errorString();
}

TIniFile::~TIniFile() = default;

QString TIniFile::FileName() const { return Impl_->FileName; }

QString TIniFile::ErrorString() const { return Impl_->Error; }

QString TIniFile::ReadString(const QString& Section, const QString& Key, const QString& Default) const {
  const TLine* L = Impl_->KeyLine(Section, Key);
  return L != nullptr ? Impl_->Decode(ValueOf(*L)) : Default;
}

int TIniFile::ReadInteger(const QString& Section, const QString& Key, int Default) const {
  const TLine* L = Impl_->KeyLine(Section, Key);
  int Value = 0;
  if (L == nullptr || !ParseInteger(ValueOf(*L), Value)) return Default;
  return Value;
}

bool TIniFile::ReadBool(const QString& Section, const QString& Key, bool Default) const {
  return ReadInteger(Section, Key, Default ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const QString& Section) const { return Impl_->First.contains(Section.toCaseFolded()); }

void TIniFile::WriteString(const QString& Section, const QString& Key, const QString& Value) {
  // Line breaks would split the entry into lines the reader sees differently.
  QString Line = Value;
  Line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  if (Impl_->Ansi && !(FitsAnsi(Section) && FitsAnsi(Key) && FitsAnsi(Line))) Impl_->ToUtf8();
  const QByteArray Bytes = Impl_->Encode(Line);
  if (TLine* L = Impl_->KeyLine(Section, Key)) {
    L->Text.replace(L->ValueBegin, L->ValueEnd - L->ValueBegin, Bytes);
    L->ValueEnd = L->ValueBegin + Bytes.size();
    return;
  }
  std::vector<TLine>* Lines = Impl_->Find(Section);
  Impl_->AddKey(Lines != nullptr ? *Lines : Impl_->AddSection(Section), Key, Bytes);
}

void TIniFile::WriteInteger(const QString& Section, const QString& Key, int Value) {
  WriteString(Section, Key, QString::number(Value));
}

void TIniFile::WriteBool(const QString& Section, const QString& Key, bool Value) {
  WriteInteger(Section, Key, Value ? 1 : 0);
}

bool TIniFile::UpdateFile() {
  Impl_->Error.clear();
  if (!Impl_->ReadError.isEmpty()) {
    Impl_->Error = QStringLiteral("Unable to write to %1: it could not be read (%2)").arg(Impl_->FileName, Impl_->ReadError);
    return false;
  }
  const QByteArray Text = Impl_->Text();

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
