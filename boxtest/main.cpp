#include "SPI.h"
#include "UnitMain.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  SPI::Initialize();
  QApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvel Test"));
  boxtest::TForm1 Form1;
  Form1.show();
  return QApplication::exec();
}
