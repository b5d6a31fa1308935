// The RTF reader on arbitrary bytes: parsing and feeding a text document must
// neither crash nor leave the document without a block.
#include "RichText.h"

#include <QGuiApplication>
#include <QTextDocument>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
  // Fonts for the text document need a GUI application; no display is used.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication App(*Argc, *Argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const QByteArray Input(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
  const classlib::TRichDocument Doc = classlib::ParseRichText(Input);
  if (Doc.Paragraphs.empty()) std::abort();
  QTextDocument Document;
  classlib::LoadRichText(Document, Input);
  if (Document.blockCount() != static_cast<int>(Doc.Paragraphs.size())) std::abort();
  return 0;
}
