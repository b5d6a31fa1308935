#include "CloseSignals.h"
#include "SPI.h"
#include "UnitMain.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  classlib::CatchCloseSignals();
  SPI::Initialize();
  QApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvel Test"));
  boxtest::TForm1 Form1;
  Form1.show();
  // A signal closes as the Close button does, which disconnects first.
  classlib::CloseOnSignal(&Form1, [&Form1] { Form1.ButtonCloseClick(); });
  return QApplication::exec();
}
