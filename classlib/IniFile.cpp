#include "IniFile.h"

#include <SimpleIni.h>

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace classlib {

struct TIniFile::TImpl {
  QString FileName;
  QString Error;
  CSimpleIniA Ini{true, false, false};  // UTF-8, single keys, single-line values
};

namespace {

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

TIniFile::TIniFile(const QString& FileName) : Impl_(std::make_unique<TImpl>()) {
  Impl_->FileName = FileName;
  Impl_->Ini.SetSpaces(false);
  // A missing or unreadable file reads as empty.
  Impl_->Ini.LoadFile(QFile::encodeName(FileName).constData());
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
