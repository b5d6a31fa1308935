// Ini file access in the manner of the original platform.
//
// Lines end at CR LF, LF or CR alone. Reading: section and key names compare
// without regard to case; a missing file, section or key, or a value that is
// not an integer, gives the default; a Boolean is an integer, any value but 0
// is true. Of a section given twice the first is the one read and written,
// and so is the first of a key given twice in it. A value reads without the
// blanks around it.
// Encoding, line by line: a line that is UTF-8 throughout reads as UTF-8, any
// other as Windows-1252 (as the original platform wrote it), so a stray or
// cut-off byte changes no other line. A written value keeps its line's
// encoding while that holds the text, and turns only its line into UTF-8
// otherwise, or where the Windows-1252 bytes would read back as UTF-8 of
// another text. New lines take the encoding of most of the file's lines that
// are not ASCII, UTF-8 in a file with a UTF-8 mark or none such. A line break
// in a written value becomes a blank.
// Writing: each write replaces one key's value in its line; every other byte
// of the file stays as it was: other lines in their order, repeated
// sections, text after a header's ']', comments, lines that are no setting,
// each line's line break, a missing final line break, a UTF-8 mark. New keys
// go to the end of their section, new sections to the end of the file, both
// with the file's first line break; but a new line never ends in CR before a
// blank line that ends in LF, which would read as one CR LF and lose the
// blank line: it ends in LF there.
// UpdateFile writes the whole file in one piece (temporary file, flush,
// rename; a symbolic link is written at its target, which it creates if
// missing, but never a folder). The file keeps its owner, group and mode;
// where a rename cannot keep them, or the folder cannot hold the temporary
// file, a file that may be written is written in place, its old contents put
// back if that fails (safefile/SafeFile.h). A new file takes the mode the
// umask gives. The temporary file is named <file>.XXXXXX.ini-saving; a save
// killed before its rename leaves it behind, and the next save of the file
// removes it, never one that a save under way in another program holds.
#pragma once

#include <QString>
#include <QStringList>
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
  // The sections, and the keys of a section, each once, as first spelled.
  QStringList ReadSections() const;
  QStringList ReadSection(const QString& Section) const;

  void WriteString(const QString& Section, const QString& Key, const QString& Value);
  void WriteInteger(const QString& Section, const QString& Key, int Value);
  void WriteBool(const QString& Section, const QString& Key, bool Value);

  // Writes the file; false on any failure (the old file then stays as it was
  // and no temporary file is left, unless a write in place failed and so did
  // putting the old contents back, which the error then says; an existing
  // file that may not be written, or could not be read, is a failure and is
  // not replaced; so is a file larger than the process may write, before
  // anything is written where the file size limit's signal would end the
  // program).
  bool UpdateFile();
  // Why the last UpdateFile failed, naming the file, and the folder where
  // it is the folder that refused a new file; empty after a success.
  QString ErrorString() const;
  // Why a file that is there could not be read, naming the file; empty when
  // it was read or is not there.
  QString ReadErrorString() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl_;
};

}  // namespace classlib
