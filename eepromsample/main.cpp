// Feldrin: a sample program for the 25LC040 SPI EEPROM on the Quorvel box.
#include <QApplication>

#include "CloseSignals.h"
#include "SPI.h"
#include "UnitMain.h"
#include "UnitProgram.h"

int main(int argc, char** argv) {
  classlib::CatchCloseSignals();
  SPI::Initialize();
  QApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Feldrin"));
  feldrin::CreateForms();
  feldrin::Form1->show();
  // A signal closes as the window's close box does: after a running
  // operation, with the box disconnected.
  classlib::CloseOnSignal(feldrin::Form1, [W = feldrin::Form1] { W->close(); });
  const int Result = App.exec();
  feldrin::DestroyForms();
  return Result;
}
