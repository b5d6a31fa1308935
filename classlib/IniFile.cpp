#include "IniFile.h"

#include "Cp1252.h"
#include "SafeFile.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace classlib {

namespace {

enum class TKind { Blank, Comment, Section, Key, Other };

// How a line reads: ASCII reads alike either way; a line that is UTF-8
// throughout reads as UTF-8, any other as Windows-1252.
enum class TEncoding { Ascii, Utf8, Ansi };

struct TLine {
  QByteArray Text;   // without its line break
  QByteArray Break;  // "\n", "\r\n", "\r", or empty for a last line without one
  TKind Kind = TKind::Blank;
  TEncoding Encoding = TEncoding::Ascii;
  QString Shown;                           // a section's or key's name as spelled
  QString Name;                            // the same, case-folded
  qsizetype ValueBegin = 0, ValueEnd = 0;  // a key's value in Text, without blanks around it
};

QByteArray ValueOf(const TLine& L) { return L.Text.mid(L.ValueBegin, L.ValueEnd - L.ValueBegin); }

bool IsBlank(char C) { return C == ' ' || C == '\t'; }

QByteArray Trimmed(const QByteArray& Text) {
  qsizetype Begin = 0, End = Text.size();
  while (Begin < End && IsBlank(Text[Begin])) ++Begin;
  while (End > Begin && IsBlank(Text[End - 1])) --End;
  return Text.mid(Begin, End - Begin);
}

bool IsAscii(const QByteArray& Bytes) {
  return std::all_of(Bytes.begin(), Bytes.end(), [](char C) { return static_cast<uint8_t>(C) < 0x80; });
}

// The text of bytes that are UTF-8 throughout, nullopt for any other: a stray
// byte, an overlong form, a surrogate, or a sequence cut off at the end (which
// a streaming decoder would only keep for later). A U+FEFF is a character
// like any other here, not a mark to drop.
std::optional<QString> FromUtf8(const QByteArray& Bytes) {
  QString Text;
  Text.reserve(Bytes.size());
  const auto* P = reinterpret_cast<const uint8_t*>(Bytes.constData());
  const qsizetype N = Bytes.size();
  for (qsizetype I = 0; I < N;) {
    const uint8_t B = P[I];
    if (B < 0x80) {
      Text += QChar(B);
      ++I;
      continue;
    }
    int Length = 0;
    char32_t C = 0, Least = 0;
    if ((B & 0xE0) == 0xC0) {
      Length = 2, C = B & 0x1F, Least = 0x80;
    } else if ((B & 0xF0) == 0xE0) {
      Length = 3, C = B & 0x0F, Least = 0x800;
    } else if ((B & 0xF8) == 0xF0) {
      Length = 4, C = B & 0x07, Least = 0x10000;
    } else {
      return std::nullopt;
    }
    if (N - I < Length) return std::nullopt;
    for (int K = 1; K < Length; ++K) {
      if ((P[I + K] & 0xC0) != 0x80) return std::nullopt;
      C = (C << 6) | (P[I + K] & 0x3F);
    }
    if (C < Least || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) return std::nullopt;
    if (QChar::requiresSurrogates(C)) {
      Text += QChar(QChar::highSurrogate(C));
      Text += QChar(QChar::lowSurrogate(C));
    } else {
      Text += QChar(static_cast<char16_t>(C));
    }
    I += Length;
  }
  return Text;
}

// Windows-1252, as the original platform wrote it. The five bytes that set
// leaves undefined keep code points of their own, so every byte reads and
// writes back as it was.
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

// The bytes of a line's text: Windows-1252 when asked for and able to hold
// it, else UTF-8. Windows-1252 bytes that happen to be UTF-8 of another text
// (a written "Ã¼" is C3 BC, UTF-8 for "ü") would read back as that text the
// next time; such a line is written as UTF-8 too.
QByteArray EncodeLine(const QString& Text, bool Ansi) {
  if (Ansi) {
    QByteArray Bytes;
    Bytes.reserve(Text.size());
    bool Fits = true;
    for (const QChar C : Text) {
      const auto B = AnsiByte(C);
      if (!B) {
        Fits = false;
        break;
      }
      Bytes += static_cast<char>(*B);
    }
    if (Fits && (IsAscii(Bytes) || !FromUtf8(Bytes))) return Bytes;
  }
  return Text.toUtf8();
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

QString ErrorText(int Error) { return QString::fromLocal8Bit(std::strerror(Error)); }

// Marks the temporary file of a save, so that the next save of the same file
// tells one that a killed save left from a user's Corvane.ini.backup.
constexpr std::string_view TemporaryMark = ".ini-saving";

// Removes what killed saves of Target left in its folder. Nothing orders the
// saves of one file by two programs; safefile tells the other's temporary
// file, under way, from a dead one.
void RemoveLeftovers(const std::string& Target, const timespec& Began) {
  const int Folder = open(safefile::FolderOf(Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Folder < 0) return;
  safefile::RemoveLeftovers(Folder, Target, TemporaryMark, Began);
  close(Folder);
}

QString SystemError(const QString& FileName, int Error) {
  return QStringLiteral("Unable to write to %1 (%2)").arg(FileName, ErrorText(Error));
}

}  // namespace

// The file as its lines, so that a save gives back every byte not written.
struct TIniFile::TImpl {
  QString FileName;
  QString Error;
  QString ReadError;          // why an existing file could not be read
  QByteArray Mark;            // a UTF-8 byte order mark the file starts with
  bool AnsiNew = false;       // new text goes in Windows-1252, as most of the file's
  QByteArray NewLine = "\n";  // the file's line break, for lines added
  // A header and the lines up to the next one; the first entry holds the
  // lines before any header.
  std::vector<std::vector<TLine>> Sections = std::vector<std::vector<TLine>>(1);
  QHash<QString, size_t> First;  // case-folded name: its first section

  static QString Decode(const TLine& L, const QByteArray& Bytes) {
    return L.Encoding == TEncoding::Ansi ? FromAnsi(Bytes) : FromUtf8(Bytes).value_or(QString());
  }

  static TLine Parse(QByteArray Text, QByteArray Break) {
    TLine L;
    L.Text = std::move(Text);
    L.Break = std::move(Break);
    if (!IsAscii(L.Text)) L.Encoding = FromUtf8(L.Text) ? TEncoding::Utf8 : TEncoding::Ansi;
    const QByteArray T = Trimmed(L.Text);
    if (T.isEmpty()) return L;
    if (T[0] == ';' || T[0] == '#') {
      L.Kind = TKind::Comment;
    } else if (T[0] == '[') {
      const qsizetype Close = T.indexOf(']');
      L.Kind = Close < 0 ? TKind::Other : TKind::Section;
      if (Close >= 0) L.Shown = Decode(L, Trimmed(T.mid(1, Close - 1)));
    } else {
      const qsizetype Equals = L.Text.indexOf('=');
      const QByteArray Key = Equals < 0 ? QByteArray() : Trimmed(L.Text.left(Equals));
      if (Key.isEmpty()) {
        L.Kind = TKind::Other;
        return L;
      }
      L.Kind = TKind::Key;
      L.Shown = Decode(L, Key);
      L.ValueBegin = Equals + 1;
      L.ValueEnd = L.Text.size();
      while (L.ValueBegin < L.ValueEnd && IsBlank(L.Text[L.ValueBegin])) ++L.ValueBegin;
      while (L.ValueEnd > L.ValueBegin && IsBlank(L.Text[L.ValueEnd - 1])) --L.ValueEnd;
    }
    L.Name = L.Shown.toCaseFolded();
    return L;
  }

  // A line of new text, in the encoding new text takes in this file.
  TLine MadeLine(const QString& Text) const { return Parse(EncodeLine(Text, AnsiNew), NewLine); }

  void Add(TLine L) {
    if (L.Kind == TKind::Section) {
      Sections.emplace_back();
      if (!First.contains(L.Name)) First.insert(L.Name, Sections.size() - 1);
    }
    Sections.back().push_back(std::move(L));
  }

  // CR LF, LF and CR alone each end a line.
  void Load(QByteArray Data) {
    if (Data.startsWith("\xEF\xBB\xBF")) {
      Mark = Data.left(3);
      Data.remove(0, 3);
    }
    int Utf8Lines = 0, AnsiLines = 0;
    std::optional<TEncoding> FirstSeen;
    bool BreakSeen = false;
    for (qsizetype Begin = 0; Begin < Data.size();) {
      qsizetype End = Begin;
      while (End < Data.size() && Data[End] != '\n' && Data[End] != '\r') ++End;
      QByteArray Break;
      if (End < Data.size()) Break = Data[End] == '\r' && End + 1 < Data.size() && Data[End + 1] == '\n' ? "\r\n" : Data.mid(End, 1);
      if (!BreakSeen && !Break.isEmpty()) {
        NewLine = Break;
        BreakSeen = true;
      }
      TLine L = Parse(Data.mid(Begin, End - Begin), Break);
      if (L.Encoding != TEncoding::Ascii) {
        ++(L.Encoding == TEncoding::Ansi ? AnsiLines : Utf8Lines);
        if (!FirstSeen) FirstSeen = L.Encoding;
      }
      Add(std::move(L));
      Begin = End + Break.size();
    }
    // A UTF-8 mark says what the file is meant to be; without one, most of
    // its lines do, the first of them on a tie.
    AnsiNew = Mark.isEmpty() &&
              (AnsiLines > Utf8Lines || (AnsiLines == Utf8Lines && FirstSeen == TEncoding::Ansi));
  }

  // The first section of the name.
  std::vector<TLine>* Find(const QString& Section) {
    const auto It = First.constFind(Section.toCaseFolded());
    return It == First.constEnd() ? nullptr : &Sections[*It];
  }
  const std::vector<TLine>* Find(const QString& Section) const {
    return const_cast<TImpl*>(this)->Find(Section);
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
    Add(MadeLine('[' + Section + ']'));
    return Sections.back();
  }

  // A new key after the last line of its section that is no blank or
  // comment; comments under the header stay with the header, and those at the
  // end of the section, often about the next one, stay before it.
  void AddKey(std::vector<TLine>& Lines, const QString& Key, const QString& Value) {
    size_t At = 1;
    while (At < Lines.size() && Lines[At].Kind == TKind::Comment) ++At;
    for (size_t I = At; I < Lines.size(); ++I)
      if (Lines[I].Kind == TKind::Key || Lines[I].Kind == TKind::Other) At = I + 1;
    if (Lines[At - 1].Break.isEmpty()) Lines[At - 1].Break = NewLine;
    TLine L = MadeLine(Key + '=' + Value);
    // A section's lines end before the next header, which is never blank.
    L.Break = BreakBefore(At < Lines.size() ? &Lines[At] : nullptr);
    Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(At), std::move(L));
  }

  // The break of a new line that Next follows (none: a header or the end of
  // the file): the file's first, but never a CR before a blank line that
  // ends in LF, which would read as one CR LF and lose the blank line.
  QByteArray BreakBefore(const TLine* Next) const {
    return NewLine == "\r" && Next != nullptr && Next->Text.isEmpty() && Next->Break == "\n" ? QByteArray("\n") : NewLine;
  }

  // A key's line with a new value: in the line's own encoding while that
  // holds the text, so that the rest of the line keeps its bytes.
  void SetValue(TLine& L, const QString& Value) const {
    const QString Text = Decode(L, L.Text.left(L.ValueBegin)) + Value + Decode(L, L.Text.mid(L.ValueEnd));
    const bool Ansi = L.Encoding == TEncoding::Ansi || (L.Encoding == TEncoding::Ascii && AnsiNew);
    L = Parse(EncodeLine(Text, Ansi), L.Break);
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
  // A missing file reads as empty, and so does a link to a file not there
  // yet, or a path through a file: a save creates it, or says why not. A file
  // that is there but cannot be read (a loop of links among them) reads as
  // empty too, and a save must not replace it.
  struct stat St {};
  const int Found = stat(QFile::encodeName(FileName).constData(), &St);
  if (Found != 0 && (errno == ENOENT || errno == ENOTDIR)) return;
  // A FIFO would block the program at its start, a device read for ever.
  if (Found == 0 && !S_ISREG(St.st_mode) && !S_ISDIR(St.st_mode)) {
    Impl_->ReadError = QStringLiteral("not a regular file");
    return;
  }
  QFile File(FileName);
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

QString TIniFile::ReadErrorString() const {
  return Impl_->ReadError.isEmpty() ? QString()
                                    : QStringLiteral("Unable to read %1 (%2)").arg(Impl_->FileName, Impl_->ReadError);
}

QString TIniFile::ReadString(const QString& Section, const QString& Key, const QString& Default) const {
  const TLine* L = Impl_->KeyLine(Section, Key);
  return L != nullptr ? TImpl::Decode(*L, ValueOf(*L)) : Default;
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

QStringList TIniFile::ReadSections() const {
  QStringList Names;
  for (size_t I = 1; I < Impl_->Sections.size(); ++I) {
    const TLine& Header = Impl_->Sections[I].front();
    if (Impl_->First.value(Header.Name) == I) Names += Header.Shown;
  }
  return Names;
}

QStringList TIniFile::ReadSection(const QString& Section) const {
  QStringList Keys;
  const std::vector<TLine>* Lines = Impl_->Find(Section);
  if (Lines == nullptr) return Keys;
  QSet<QString> Seen;
  for (const TLine& L : *Lines) {
    if (L.Kind != TKind::Key || Seen.contains(L.Name)) continue;
    Seen.insert(L.Name);
    Keys += L.Shown;
  }
  return Keys;
}

void TIniFile::WriteString(const QString& Section, const QString& Key, const QString& Value) {
  // A line break would split the entry into lines the reader sees differently.
  QString Line = Value;
  Line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  if (TLine* L = Impl_->KeyLine(Section, Key)) {
    Impl_->SetValue(*L, Line);
    return;
  }
  std::vector<TLine>* Lines = Impl_->Find(Section);
  Impl_->AddKey(Lines != nullptr ? *Lines : Impl_->AddSection(Section), Key, Line);
}

void TIniFile::WriteInteger(const QString& Section, const QString& Key, int Value) {
  WriteString(Section, Key, QString::number(Value));
}

void TIniFile::WriteBool(const QString& Section, const QString& Key, bool Value) {
  WriteInteger(Section, Key, Value ? 1 : 0);
}

bool TIniFile::UpdateFile() {
  const timespec Began = safefile::FileClock();
  Impl_->Error.clear();
  const QString& Name = Impl_->FileName;
  if (!Impl_->ReadError.isEmpty()) {
    Impl_->Error = QStringLiteral("Unable to write to %1: it could not be read (%2)").arg(Name, Impl_->ReadError);
    return false;
  }
  const QByteArray Text = Impl_->Text();

  std::string Target;
  if (const int Code = safefile::WriteTarget(QFile::encodeName(Name).toStdString(), Target); Code != 0) {
    Impl_->Error = SystemError(Name, Code);
    return false;
  }
  const std::string Folder = safefile::FolderOf(Target);
  struct stat St {};
  if (stat(Target.c_str(), &St) == 0) {
    if (!S_ISREG(St.st_mode)) {
      Impl_->Error = SystemError(Name, EISDIR);
      return false;
    }
    // A read-only file system says so; read-only by its mode counts even for
    // a user whom the mode does not stop.
    const int Refused = access(Target.c_str(), W_OK) != 0 ? errno : (St.st_mode & 0222) == 0 ? EACCES : 0;
    if (Refused != 0) {
      Impl_->Error = Refused != EROFS && access(Folder.c_str(), W_OK) != 0
                         ? QStringLiteral("Unable to write to %1 (%2; its folder %3 may not be written either)")
                               .arg(Name, ErrorText(Refused), QFile::decodeName(Folder.c_str()))
                         : SystemError(Name, Refused);
      return false;
    }
  }

  RemoveLeftovers(Target, Began);
  const safefile::TResult Result =
      safefile::Replace(Target, std::string_view(Text.constData(), static_cast<size_t>(Text.size())), TemporaryMark);
  if (Result) return true;
  if (Result.Damaged) {
    Impl_->Error = QStringLiteral("Unable to write to %1 (%2); putting its old contents back failed too (%3)")
                       .arg(Name, ErrorText(Result.Error), ErrorText(Result.RestoreError));
  } else if (!Result.Existed && Result.Step == safefile::TStep::Create) {
    // No file yet: it is the folder that could not take one.
    Impl_->Error = QStringLiteral("Unable to write to %1 (cannot create a file in %2: %3)")
                       .arg(Name, QFile::decodeName(Folder.c_str()), ErrorText(Result.Error));
  } else {
    Impl_->Error = SystemError(Name, Result.Error);
  }
  return false;
}

}  // namespace classlib
