// Checks that several window tests share: the texts of a control, and that
// nothing of a window lies outside it.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <QtTest>

namespace windowchecks {

// The caption or design text of a control, its window title for a window.
inline QString CaptionOf(const QObject* Control) {
  if (const auto* B = qobject_cast<const QAbstractButton*>(Control)) return B->text();
  if (const auto* L = qobject_cast<const QLabel*>(Control)) return L->text();
  if (const auto* E = qobject_cast<const QLineEdit*>(Control)) return E->text();
  if (const auto* A = qobject_cast<const QAction*>(Control)) return A->text();
  if (const auto* W = qobject_cast<const QWidget*>(Control); W && W->isWindow()) return W->windowTitle();
  return QStringLiteral("(no caption: %1)").arg(QLatin1String(Control->metaObject()->className()));
}

// Every visible control lies wholly inside the window's client area.
inline void CheckNothingOutside(const QWidget& Window) {
  const QRect Client = Window.rect();
  for (const QWidget* W : Window.findChildren<QWidget*>()) {
    if (!W->isVisibleTo(&Window) || W->isWindow()) continue;
    const QRect R(W->mapTo(&Window, QPoint(0, 0)), W->size());
    QVERIFY2(Client.contains(R), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 outside %6x%7")
                                                .arg(W->objectName().isEmpty() ? W->metaObject()->className()
                                                                               : W->objectName())
                                                .arg(R.x()).arg(R.y()).arg(R.width()).arg(R.height())
                                                .arg(Client.width()).arg(Client.height())));
  }
}

}  // namespace windowchecks
