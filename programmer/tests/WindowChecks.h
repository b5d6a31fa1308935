// Checks that several window tests share: that nothing of a window lies
// outside it, that it is centred, and a run on two screens.
#pragma once

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <cstdlib>

namespace windowchecks {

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
