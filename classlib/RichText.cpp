/*
 * Turns rich text into a TRichDocument of paragraphs made of formatted runs, and builds a
 * QTextDocument from that. Input that does not start with "{\rtf" after blanks is read as plain
 * Windows-1252 text. TReader walks the bytes once: braces push and pop a TState copied from the
 * enclosing group, and control words change that state or emit characters. Every character passes
 * through Put, which filters controls and surrogates, then Append, which merges it into the last
 * run of the same format. A color table read along the way supplies the colors that \cf indexes.
 */
#include "RichText.h"

#include "Cp1252.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace classlib {

namespace {

// The five codes Windows-1252 leaves undefined map to themselves, as the
// platform's converter does (and are dropped as controls).
char16_t FromCp1252(uint8_t Byte) { return Cp1252ToUnicode(Byte).value_or(char16_t{Byte}); }

// Where a group's plain characters go: into the text, nowhere, or into the color table being read.
enum class TDest { Text, Skip, ColorTable };

// The formatting in force in one group. A new group starts as a copy of the enclosing one, so
// closing it restores what came before.
struct TState {
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  // 0 means no size is set, and the loaded text keeps the document's default font size.
  int HalfPoints = 0;
  // Index into Colors_; 0, or any index past the table's end, gives no color.
  int ColorIndex = 0;
  int UnicodeSkip = 1;  // \uc: characters that stand in for each \u
  TRichAlign Align = TRichAlign::Left;
  TDest Dest = TDest::Text;
};

// Groups of these hold no text of the document.
constexpr std::string_view SkippedDestinations[]{
    "fonttbl",   "filetbl",    "stylesheet",  "listtable",  "listoverridetable",
    "revtbl",    "rsidtbl",    "info",        "pict",       "object",
    "objdata",   "header",     "headerl",     "headerr",    "headerf",
    "footer",    "footerl",    "footerr",     "footerf",    "footnote",
    "annotation", "fldinst",   "xe",          "tc",         "txe",
    "rxe",       "bkmkstart",  "bkmkend",     "themedata",  "colorschememapping",
    "latentstyles", "datastore", "xmlnstbl",  "generator",  "pgdsctbl",
    "nonshppict", "comment",   "title",       "subject",    "author",
    "operator",  "keywords",   "doccomm",     "company",    "buptim",
    "creatim",   "printim",    "revtim",      "private",    "atnid",
    "atnauthor", "mmathPr"};

// Matched exactly and with case, as control words are read.
bool IsSkippedDestination(std::string_view Word) {
  return std::find(std::begin(SkippedDestinations), std::end(SkippedDestinations), Word) !=
         std::end(SkippedDestinations);
}

class TReader {
 public:
  explicit TReader(const QByteArray& Input)
      : Data_(reinterpret_cast<const uint8_t*>(Input.constData())),
        Size_(static_cast<size_t>(Input.size())) {
    Doc_.Paragraphs.emplace_back();
  }

  // The constructor's paragraph means empty input still gives one empty paragraph. A high
  // surrogate still waiting at the end becomes U+FFFD.
  TRichDocument Read() {
    if (!LooksLikeRtf()) {
      ReadPlain();
    } else {
      ReadRtf();
    }
    FlushSurrogate();
    return std::move(Doc_);
  }

 private:
  // Leading spaces, tabs and line ends are passed over; fewer than five bytes left after them
  // means plain text.
  bool LooksLikeRtf() const {
    size_t I = 0;
    while (I < Size_ && (Data_[I] == ' ' || Data_[I] == '\t' || Data_[I] == '\r' || Data_[I] == '\n'))
      ++I;
    static constexpr std::string_view Magic = "{\\rtf";
    return Size_ - I >= Magic.size() &&
           std::equal(Magic.begin(), Magic.end(), Data_ + I,
                      [](char A, uint8_t B) { return static_cast<uint8_t>(A) == B; });
  }

  // Text that is no rich text shows as plain text, as a rich edit does.
  void ReadPlain() {
    for (size_t I = 0; I < Size_; ++I) {
      const uint8_t C = Data_[I];
      if (C == '\r') {
        // CR LF counts as one break, so "a\r\nb" gives two paragraphs and "a\r\rb" gives three.
        if (I + 1 < Size_ && Data_[I + 1] == '\n') ++I;
        NewParagraph();
      } else if (C == '\n') {
        NewParagraph();
      } else {
        Put(FromCp1252(C));
      }
    }
  }

  void ReadRtf() {
    // Bytes before the first '{' are dropped. The read ends when the outermost group closes, and
    // any bytes after it are ignored.
    while (Pos_ < Size_) {
      const uint8_t C = Data_[Pos_++];
      if (C == '{') {
        Stack_.push_back(Stack_.empty() ? TState{} : Stack_.back());
        SkipPending_ = 0;
      } else if (C == '}') {
        SkipPending_ = 0;
        if (Stack_.empty()) return;
        Stack_.pop_back();
        if (Stack_.empty()) return;  // the document's own group has ended
      } else if (Stack_.empty()) {
        continue;  // nothing before the document's group
      } else if (C == '\\') {
        ReadControl();
      } else if (C == '\r' || C == '\n') {
        continue;  // line ends of the file carry no meaning
      } else {
        Char(FromCp1252(C));
      }
    }
  }

  TState& State() { return Stack_.back(); }

  // One character of the document text (or of a table being read).
  void Char(char16_t C) {
    if (SkipPending_ > 0) {
      --SkipPending_;
      return;
    }
    TState& S = State();
    if (S.Dest == TDest::ColorTable) {
      // Only ';' ends an entry. An entry ended before any \red, \green or \blue has no color, so
      // \cf of it leaves the default.
      if (C == u';') {
        Colors_.push_back(HasColor_ ? std::optional<QColor>(QColor(Red_, Green_, Blue_))
                                    : std::nullopt);
        Red_ = Green_ = Blue_ = 0;
        HasColor_ = false;
      }
      return;
    }
    // In a skipped destination the character is dropped.
    if (S.Dest == TDest::Text) Put(C);
  }

  void ReadControl() {
    if (Pos_ >= Size_) return;
    const uint8_t C = Data_[Pos_];
    if (IsLetter(C)) {
      ReadWord();
      return;
    }
    ++Pos_;
    // \'hh takes exactly two hex digits as one Windows-1252 byte, so \'e9 is byte 233. With fewer
    // digits nothing is shown, but one pending fallback character is still used up.
    if (C == '\'') {
      int Value = 0;
      int Digits = 0;
      while (Digits < 2 && Pos_ < Size_ && HexValue(Data_[Pos_]) >= 0) {
        Value = Value * 16 + HexValue(Data_[Pos_++]);
        ++Digits;
      }
      if (Digits == 2) {
        Char(FromCp1252(static_cast<uint8_t>(Value)));
      } else if (SkipPending_ > 0) {
        --SkipPending_;
      }
      return;
    }
    if (SkipPending_ > 0) {  // a control symbol stands for one character
      --SkipPending_;
      return;
    }
    switch (C) {
      case '\\': case '{': case '}': Char(C); break;
      case '~': Char(u'\u00A0'); break;
      case '_': Char(u'\u2011'); break;
      // A backslash before a line end in the file is a paragraph break.
      case '\r': case '\n': Paragraph(); break;
      case '*': State().Dest = TDest::Skip; break;  // an optional destination we do not know
      default: break;                               // \- \| \: and the like
    }
  }

  void ReadWord() {
    std::string Word;
    // Letters past 32 are read but not kept, so an over-long word matches no known control.
    while (Pos_ < Size_ && IsLetter(Data_[Pos_])) {
      if (Word.size() < 32) Word.push_back(static_cast<char>(Data_[Pos_]));
      ++Pos_;
    }
    bool HasParam = false;
    bool Negative = false;
    int64_t Param = 0;
    // A '-' belongs to the parameter only when a digit follows it.
    if (Pos_ < Size_ && Data_[Pos_] == '-' && Pos_ + 1 < Size_ && IsDigit(Data_[Pos_ + 1])) {
      Negative = true;
      ++Pos_;
    }
    while (Pos_ < Size_ && IsDigit(Data_[Pos_])) {
      HasParam = true;
      // Capped at one billion so that the conversion to int below cannot overflow.
      Param = std::min<int64_t>(Param * 10 + (Data_[Pos_] - '0'), 1'000'000'000);
      ++Pos_;
    }
    // One space after a control word is its delimiter, not text.
    if (Pos_ < Size_ && Data_[Pos_] == ' ') ++Pos_;
    const int Value = static_cast<int>(Negative ? -Param : Param);

    if (Word == "bin") {  // raw bytes follow; they are never text
      // \bin without a positive parameter skips nothing, and the skip never passes the end of the
      // input. This runs before the fallback check, so the raw bytes are skipped even there.
      const size_t Count = HasParam && Value > 0 ? static_cast<size_t>(Value) : 0;
      Pos_ += std::min(Count, Size_ - Pos_);
      return;
    }
    if (SkipPending_ > 0) {
      --SkipPending_;
      return;
    }
    Control(Word, HasParam, Value);
  }

  void Control(const std::string& W, bool HasParam, int Value) {
    TState& S = State();
    // A parameter of 0 turns a toggle off: \b0 clears bold, while \b and \b1 set it.
    const bool On = !HasParam || Value != 0;
    if (IsSkippedDestination(W)) {
      S.Dest = TDest::Skip;
    } else if (W == "colortbl") {
      // A color table inside a skipped group does not replace the one already read.
      if (S.Dest != TDest::Skip) {
        S.Dest = TDest::ColorTable;
        Colors_.clear();
        Red_ = Green_ = Blue_ = 0;
        HasColor_ = false;
      }
    } else if (S.Dest == TDest::ColorTable) {
      // Other words are ignored inside the color table, and \red300 is stored as 255.
      int* Component = W == "red" ? &Red_ : W == "green" ? &Green_ : W == "blue" ? &Blue_ : nullptr;
      if (Component) {
        *Component = std::clamp(Value, 0, 255);
        HasColor_ = true;
      }
    } else if (W == "b") {
      S.Bold = On;
    } else if (W == "i") {
      S.Italic = On;
    } else if (W == "ul" || W == "uld" || W == "uldb" || W == "ulw" || W == "ulwave" || W == "ulth" ||
               W == "uldash") {
      S.Underline = On;
    } else if (W == "ulnone") {
      S.Underline = false;
    } else if (W == "fs") {
      // Half points; the platform's own default of 12 points when none is given.
      S.HalfPoints = HasParam && Value > 0 ? std::min(Value, 3276) : 24;
    } else if (W == "cf") {
      // A negative index becomes 0, which gives the default color.
      S.ColorIndex = std::max(Value, 0);
    } else if (W == "plain") {
      S.Bold = S.Italic = S.Underline = false;
      S.HalfPoints = 0;
      S.ColorIndex = 0;
    } else if (W == "pard") {
      S.Align = TRichAlign::Left;
    } else if (W == "ql") {
      S.Align = TRichAlign::Left;
    } else if (W == "qc") {
      S.Align = TRichAlign::Center;
    } else if (W == "qr") {
      S.Align = TRichAlign::Right;
    } else if (W == "qj") {
      S.Align = TRichAlign::Justify;
    } else if (W == "uc") {
      S.UnicodeSkip = std::clamp(Value, 0, 16);
    } else if (W == "u") {
      Char(static_cast<char16_t>(Value < 0 ? Value + 65536 : Value));
      SkipPending_ = S.UnicodeSkip;
    } else if (W == "par" || W == "page") {
      Paragraph();
    } else if (W == "row") {
      // Rows end paragraphs and cells become tabs, so a table reads as tab-separated lines.
      Paragraph();
    } else if (W == "line") {
      Char(QChar::LineSeparator);
    } else if (W == "tab" || W == "cell") {
      Char(u'\t');
    } else if (W == "emdash") {
      Char(u'\u2014');
    } else if (W == "endash") {
      Char(u'\u2013');
    } else if (W == "bullet") {
      Char(u'\u2022');
    } else if (W == "lquote") {
      Char(u'\u2018');
    } else if (W == "rquote") {
      Char(u'\u2019');
    } else if (W == "ldblquote") {
      Char(u'\u201C');
    } else if (W == "rdblquote") {
      Char(u'\u201D');
    }
    // Every other control word is formatting we do not show.
  }

  void Paragraph() {
    // A \par in a skipped group or in the color table makes no paragraph.
    if (State().Dest != TDest::Text) return;
    // The finished paragraph takes the alignment in force at its \par, and the next one starts
    // with that alignment too.
    Doc_.Paragraphs.back().Align = State().Align;
    NewParagraph();
  }

  void NewParagraph() {
    // A high surrogate cannot pair across a paragraph break; it becomes U+FFFD at the end of the
    // old paragraph.
    FlushSurrogate();
    TRichParagraph Next;
    if (!Stack_.empty()) Next.Align = State().Align;
    Doc_.Paragraphs.push_back(std::move(Next));
  }

  // Appends one UTF-16 unit in the current format; a surrogate must come in
  // its pair, anything else becomes a replacement character.
  void Put(char16_t C) {
    const bool High = C >= 0xD800 && C <= 0xDBFF;
    const bool Low = C >= 0xDC00 && C <= 0xDFFF;
    // If a pending high surrogate is followed by anything but a low one, it gives U+FFFD and the
    // new unit is then handled on its own.
    if (PendingHigh_) {
      const char16_t H = PendingHigh_;
      PendingHigh_ = 0;
      if (Low) {
        Append(H);
        Append(C);
        return;
      }
      Append(u'\uFFFD');
    }
    if (High) {
      PendingHigh_ = C;
      return;
    }
    if (Low) {
      Append(u'\uFFFD');
      return;
    }
    // C0 controls other than tab, and C1 controls, are dropped. U+2028 from \line passes and
    // breaks the line within the block.
    if ((C < 0x20 && C != u'\t') || (C >= 0x7F && C <= 0x9F)) return;
    // A text document takes these as block or frame breaks: keep its blocks
    // and the paragraphs read here one to one.
    if (C == QChar::ParagraphSeparator) {
      NewParagraph();
      return;
    }
    if ((C >= 0xFDD0 && C <= 0xFDEF) || C >= 0xFFFE) return;  // noncharacters
    Append(C);
  }

  void FlushSurrogate() {
    if (!PendingHigh_) return;
    PendingHigh_ = 0;
    Append(u'\uFFFD');
  }

  void Append(char16_t C) {
    TRichRun Format;
    if (!Stack_.empty()) {
      const TState& S = State();
      Doc_.Paragraphs.back().Align = S.Align;  // a paragraph without \par keeps the last one
      Format.Bold = S.Bold;
      Format.Italic = S.Italic;
      Format.Underline = S.Underline;
      Format.HalfPoints = S.HalfPoints;
      // Index 0 never colors, and an index past the table or an entry without color leaves the run
      // without color.
      if (S.ColorIndex > 0 && static_cast<size_t>(S.ColorIndex) < Colors_.size())
        Format.Color = Colors_[static_cast<size_t>(S.ColorIndex)];
    }
    std::vector<TRichRun>& Runs = Doc_.Paragraphs.back().Runs;
    // Consecutive characters of equal format share one run, so bold "ab" is one run, not two.
    if (Runs.empty() || !SameFormat(Runs.back(), Format)) Runs.push_back(std::move(Format));
    Runs.back().Text.append(QChar(C));
  }

  static bool SameFormat(const TRichRun& A, const TRichRun& B) {
    return A.Bold == B.Bold && A.Italic == B.Italic && A.Underline == B.Underline &&
           A.HalfPoints == B.HalfPoints && A.Color == B.Color;
  }
  static bool IsLetter(uint8_t C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }
  static bool IsDigit(uint8_t C) { return C >= '0' && C <= '9'; }
  static int HexValue(uint8_t C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
  }

  const uint8_t* Data_;
  size_t Size_;
  size_t Pos_ = 0;
  std::vector<TState> Stack_;
  int SkipPending_ = 0;
  std::vector<std::optional<QColor>> Colors_;
  int Red_ = 0, Green_ = 0, Blue_ = 0;
  bool HasColor_ = false;
  char16_t PendingHigh_ = 0;
  TRichDocument Doc_;
};

// Left, and any value not listed, maps to Qt::AlignLeft.
Qt::Alignment AlignmentOf(TRichAlign Align) {
  switch (Align) {
    case TRichAlign::Center: return Qt::AlignHCenter;
    case TRichAlign::Right: return Qt::AlignRight;
    case TRichAlign::Justify: return Qt::AlignJustify;
    case TRichAlign::Left: break;
  }
  return Qt::AlignLeft;
}

}  // namespace

QString TRichParagraph::Text() const {
  QString Result;
  for (const TRichRun& Run : Runs) Result += Run.Text;
  return Result;
}

// Paragraphs are joined by '\n' with none after the last, so a document of one empty paragraph
// gives an empty string.
QString TRichDocument::PlainText() const {
  QStringList Lines;
  for (const TRichParagraph& P : Paragraphs) Lines << P.Text();
  return Lines.join(QLatin1Char('\n'));
}

TRichDocument ParseRichText(const QByteArray& Rtf) { return TReader(Rtf).Read(); }

void LoadRichText(QTextDocument& Document, const QByteArray& Rtf) {
  const TRichDocument Rich = ParseRichText(Rtf);
  // After clear the document holds one empty block. The first paragraph reuses it and each later
  // one inserts a block, so blocks and paragraphs match one to one.
  Document.clear();
  QTextCursor Cursor(&Document);
  bool First = true;
  for (const TRichParagraph& P : Rich.Paragraphs) {
    QTextBlockFormat Block;
    Block.setAlignment(AlignmentOf(P.Align));
    if (First)
      Cursor.setBlockFormat(Block);
    else
      Cursor.insertBlock(Block, QTextCharFormat());
    First = false;
    for (const TRichRun& Run : P.Runs) {
      QTextCharFormat Format;
      Format.setFontWeight(Run.Bold ? QFont::Bold : QFont::Normal);
      Format.setFontItalic(Run.Italic);
      Format.setFontUnderline(Run.Underline);
      // Half points become points, so \fs24 gives 12.0; a size of 0 keeps the document's default.
      if (Run.HalfPoints > 0) Format.setFontPointSize(Run.HalfPoints / 2.0);
      if (Run.Color) Format.setForeground(*Run.Color);
      Cursor.insertText(Run.Text, Format);
    }
  }
}

void LoadRichText(QTextEdit& Edit, const QByteArray& Rtf) {
  LoadRichText(*Edit.document(), Rtf);
  // Moves the caret to the start so the view shows the beginning of the text.
  Edit.moveCursor(QTextCursor::Start);
}

}  // namespace classlib
