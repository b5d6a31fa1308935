/*
 * TextMismatches checks each table row in order: it finds the named control, asks Shown for the
 * text of the row's kind, and turns each failure into one line. Shown dispatches to Caption, the
 * tool tip or Items. Each of these answers nullopt for a control that has no text of that kind, so
 * "has none" is reported apart from a wrong text.
 */
#include "WindowTexts.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStringList>
#include <optional>

namespace testsupport {

namespace {

// A separator is written "-" so that item lists can show where it falls.
QString ActionText(const QAction* Action) {
  return Action->isSeparator() ? QStringLiteral("-") : Action->text();
}

// The order of tests matters: a widget that is a window yields its title before any label, button
// or group text is considered.
std::optional<QString> Caption(const QObject* Object) {
  if (const auto* Action = qobject_cast<const QAction*>(Object)) return ActionText(Action);
  if (const auto* Menu = qobject_cast<const QMenu*>(Object)) return Menu->title();
  const auto* Widget = qobject_cast<const QWidget*>(Object);
  if (Widget && Widget->isWindow()) return Widget->windowTitle();
  if (const auto* Group = qobject_cast<const QGroupBox*>(Object)) return Group->title();
  if (const auto* Label = qobject_cast<const QLabel*>(Object)) return Label->text();
  if (const auto* Button = qobject_cast<const QAbstractButton*>(Object)) return Button->text();
  if (const auto* Edit = qobject_cast<const QLineEdit*>(Object)) return Edit->text();
  if (const auto* Memo = qobject_cast<const QPlainTextEdit*>(Object)) return Memo->toPlainText();
  return std::nullopt;
}

// A combo with "A" and "B" gives "A|B"; a menu with Load, a separator and Exit gives
// "Load|-|Exit". An empty combo gives "" rather than nullopt.
std::optional<QString> Items(const QObject* Object) {
  QStringList Texts;
  if (const auto* Combo = qobject_cast<const QComboBox*>(Object)) {
    for (int I = 0; I < Combo->count(); ++I) Texts << Combo->itemText(I);
  } else if (qobject_cast<const QMenu*>(Object) || qobject_cast<const QMenuBar*>(Object)) {
    for (const QAction* Action : static_cast<const QWidget*>(Object)->actions()) Texts << ActionText(Action);
  } else {
    return std::nullopt;
  }
  return Texts.join(QLatin1Char('|'));
}

std::optional<QString> Shown(const QObject* Object, TShown Kind) {
  switch (Kind) {
    case TShown::Caption: return Caption(Object);
    case TShown::Hint:
      // Any widget has a tool tip, possibly empty; a QAction, which is no widget, has none here.
      if (const auto* Widget = qobject_cast<const QWidget*>(Object)) return Widget->toolTip();
      return std::nullopt;
    case TShown::Items: return Items(Object);
  }
  return std::nullopt;
}

const char* KindName(TShown Kind) {
  switch (Kind) {
    case TShown::Caption: return "caption";
    case TShown::Hint: return "hint";
    case TShown::Items: return "items";
  }
  return "?";
}

}  // namespace

QString TextMismatches(const QObject* Window, const std::vector<TShownText>& Table) {
  QStringList Result;
  for (const TShownText& Row : Table) {
    const QString Name = QString::fromUtf8(Row.Control);
    // findChild searches only below Window, so the window's own name is matched first; for a
    // repeated name the first child found is used.
    const QObject* Control = Name == Window->objectName() ? Window : Window->findChild<QObject*>(Name);
    const QString Where = Name + QLatin1Char(' ') + QLatin1String(KindName(Row.Kind));
    if (!Control) {
      Result << Where + QStringLiteral(": no control of that name");
      continue;
    }
    const std::optional<QString> Text = Shown(Control, Row.Kind);
    if (!Text)
      Result << Where + QStringLiteral(": a ") + QLatin1String(Control->metaObject()->className()) +
                    QStringLiteral(" has none");
    else if (*Text != Row.Text)
      Result << Where + QStringLiteral(": \"") + *Text + QStringLiteral("\", not \"") + Row.Text +
                    QStringLiteral("\"");
  }
  // An empty table or a table with no mismatches gives an empty string.
  return Result.join(QLatin1Char('\n'));
}

}  // namespace testsupport
