// Checks that several window tests share: that nothing of a window lies
// outside it or is cut, that it is centred, and a run on two screens.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <cstdlib>

namespace windowchecks {

// The height a control needs to show its text whole; 0 for one without text.
inline int TextHeight(const QWidget& W) {
  const QFontMetrics M = W.fontMetrics();
  const int Line = M.height();
  if (const auto* L = qobject_cast<const QLabel*>(&W)) {
    if (L->text().isEmpty() || !L->pixmap().isNull()) return 0;
    const QMargins Around = L->contentsMargins();
    if (L->wordWrap()) return L->heightForWidth(L->width()) - Around.top() - Around.bottom();
    return Line + M.lineSpacing() * static_cast<int>(L->text().count(QLatin1Char('\n')));
  }
  if (const auto* B = qobject_cast<const QAbstractButton*>(&W)) return B->text().isEmpty() ? 0 : Line;
  if (qobject_cast<const QLineEdit*>(&W) || qobject_cast<const QComboBox*>(&W)) return Line;
  return 0;
}

// The window gives its layout the room it needs, so no control is squeezed
// below its least size; every visible control lies wholly inside the
// client area and shows its text without cutting it at the top or bottom.
inline void CheckNothingCut(const QWidget& Window) {
  const QRect Client = Window.rect();
  const QSize Least = Window.minimumSizeHint();
  QVERIFY2(Window.size().expandedTo(Least) == Window.size(),
           qPrintable(QStringLiteral("%1 is %2x%3, its controls need %4x%5")
                          .arg(Window.objectName()).arg(Window.width()).arg(Window.height())
                          .arg(Least.width()).arg(Least.height())));
  for (const QWidget* W : Window.findChildren<QWidget*>()) {
    if (!W->isVisibleTo(&Window) || W->window() != &Window) continue;  // not another window's
    const QString Name = W->objectName().isEmpty() ? W->metaObject()->className() : W->objectName();
    const QRect R(W->mapTo(&Window, QPoint(0, 0)), W->size());
    QVERIFY2(Client.contains(R), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 outside %6x%7")
                                                .arg(Name)
                                                .arg(R.x()).arg(R.y()).arg(R.width()).arg(R.height())
                                                .arg(Client.width()).arg(Client.height())));
    const int Needed = TextHeight(*W);
    const int Height = qobject_cast<const QLabel*>(W) ? W->contentsRect().height() : W->height();
    QVERIFY2(Height >= Needed,
             qPrintable(QStringLiteral("%1: its text needs %2 pixels, it has %3").arg(Name).arg(Needed).arg(Height)));
  }
}

// Whether Window's frame is centred, to the pixel, on Area.
inline void CheckCentred(const QWidget& Window, const QRect& Area) {
  const QRect F = Window.frameGeometry();
  const int DX = 2 * (F.x() - Area.x()) + F.width() - Area.width();
  const int DY = 2 * (F.y() - Area.y()) + F.height() - Area.height();
  QVERIFY2(std::abs(DX) <= 2 && std::abs(DY) <= 2,
           qPrintable(QStringLiteral("%1 at %2,%3 %4x%5, not centred on %6,%7 %8x%9")
                          .arg(Window.objectName()).arg(F.x()).arg(F.y()).arg(F.width()).arg(F.height())
                          .arg(Area.x()).arg(Area.y()).arg(Area.width()).arg(Area.height())));
}

// Runs the test function Name of this program again in a child whose
// offscreen platform has two screens side by side, the second one larger.
inline void RunWithTwoScreens(const QString& Name) {
  QTemporaryDir Dir;
  const QString Config = Dir.filePath(QStringLiteral("screens.json"));
  {
    QFile F(Config);
    QVERIFY(F.open(QIODevice::WriteOnly));
    F.write(R"({"screens": [{"name": "left", "x": 0, "y": 0, "width": 800, "height": 600},
                           {"name": "right", "x": 800, "y": 0, "width": 1280, "height": 1024}]})");
  }
  QProcess Child;
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + Config);
  Child.setProcessEnvironment(Env);
  Child.setProcessChannelMode(QProcess::ForwardedChannels);
  Child.start(QCoreApplication::applicationFilePath(), {Name});
  // No time limit of our own: a loaded machine may run the child slowly, and
  // a child that hangs is ended by its own test-function watchdog.
  QVERIFY2(Child.waitForFinished(-1), qPrintable(Child.errorString()));
  QCOMPARE(Child.exitStatus(), QProcess::NormalExit);
  QCOMPARE(Child.exitCode(), 0);
}

}  // namespace windowchecks
