// The texts a window shows, compared with a table of what it should show, for
// the window tests. Qt Widgets only; the rest of testsupport stays Qt-free.
//
//   const QString Wrong = testsupport::TextMismatches(Form, {
//       {"FormAbout", testsupport::TShown::Caption, "About this program"},
//       {"Label6", testsupport::TShown::Hint, "contact to author"},
//       {"File1", testsupport::TShown::Items, "&Load...|&Save as...|-|&Exit"},
//   });
//   QVERIFY2(Wrong.isEmpty(), qPrintable(Wrong));
#pragma once

#include <QString>
#include <vector>

class QObject;

namespace testsupport {

enum class TShown {
  Caption,  // a window's title; the text of a label, button, edit or menu item; a group's title
  Hint,     // the tool tip
  Items,    // a menu's, menu bar's or combo box's items, joined by '|', "-" for a separator
};

struct TShownText {
  const char* Control;  // object name; the window's own name stands for the window
  TShown Kind;
  QString Text;
};

// One line for every row whose control is missing, has no such text, or shows
// another one; empty when the window shows exactly the table.
QString TextMismatches(const QObject* Window, const std::vector<TShownText>& Table);

}  // namespace testsupport
