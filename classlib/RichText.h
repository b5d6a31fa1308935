// A small reader of rich text (RTF) for read-only text views: groups, \par,
// \line, \tab, \b, \i, \ul, \fs, \cf with the colour table, \qc/\qr/\qj,
// \'hh in the ANSI code page (Windows-1252), \uN with its skip count. Unknown
// control words are skipped, and so are the groups of \* destinations and of
// destinations that hold no text (font table, style sheet, pictures...).
// Malformed input gives whatever text could be read, never a crash.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <optional>
#include <vector>

class QTextDocument;
class QTextEdit;

namespace classlib {

struct TRichRun {
  QString Text;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  int HalfPoints = 0;            // font size from \fs; 0: the view's own size
  std::optional<QColor> Color;   // from \cf; none: the view's text colour
  friend bool operator==(const TRichRun&, const TRichRun&) = default;
};

enum class TRichAlign { Left, Center, Right, Justify };

struct TRichParagraph {
  TRichAlign Align = TRichAlign::Left;
  std::vector<TRichRun> Runs;  // adjacent runs differ in format
  QString Text() const;
};

struct TRichDocument {
  std::vector<TRichParagraph> Paragraphs;  // at least one
  QString PlainText() const;               // paragraphs joined with '\n'
};

TRichDocument ParseRichText(const QByteArray& Rtf);

// Replaces the document's contents by the text that Rtf holds.
void LoadRichText(QTextDocument& Document, const QByteArray& Rtf);
void LoadRichText(QTextEdit& Edit, const QByteArray& Rtf);

}  // namespace classlib
