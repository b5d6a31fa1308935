// Ini file access in the manner of the original platform, over SimpleIni.
//
// Reading: section and key names compare without regard to case; a missing
// file, section or key, or a value that is not an integer, gives the default;
// a Boolean is an integer, any value but 0 is true; of a key given twice in a
// section the first counts.
// Writing: each write replaces one key's value in place; every other line
// (unknown sections and keys, comments, lines that are no setting, duplicates)
// stays as it was; new sections go to the end, new keys to the end of their
// section. UpdateFile writes the whole file in one piece
// (temporary file, flush, rename; a symbolic link is written at its target).
#pragma once

#include <QString>
#include <memory>

namespace classlib {

class TIniFile {
 public:
  explicit TIniFile(const QString& FileName);  // reads the file if it exists
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  QString FileName() const;

  QString ReadString(const QString& Section, const QString& Key, const QString& Default) const;
  int ReadInteger(const QString& Section, const QString& Key, int Default) const;
  bool ReadBool(const QString& Section, const QString& Key, bool Default) const;
  bool SectionExists(const QString& Section) const;

  void WriteString(const QString& Section, const QString& Key, const QString& Value);
  void WriteInteger(const QString& Section, const QString& Key, int Value);
  void WriteBool(const QString& Section, const QString& Key, bool Value);

  // Writes the file; false on any failure (the old file then stays as it was;
  // an existing file that may not be written is a failure and is not replaced).
  bool UpdateFile();
  // Why the last UpdateFile failed, naming the file; empty after a success.
  QString ErrorString() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl_;
};

}  // namespace classlib
