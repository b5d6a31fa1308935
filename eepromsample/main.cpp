// Feldrin: a sample program for the 25LC040 SPI EEPROM on the Quorvel box.
#include <QApplication>

#include "SPI.h"
#include "UnitMain.h"
#include "UnitProgram.h"

int main(int argc, char** argv) {
  SPI::Initialize();
  QApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Feldrin"));
  feldrin::CreateForms();
  feldrin::Form1->show();
  const int Result = App.exec();
  feldrin::DestroyForms();
  return Result;
}
