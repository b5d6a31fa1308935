// Corvane: in-system programmer for the AT89S8252 and AT89S8253 over the Quorvel.
#include "CloseSignals.h"
#include "SPI.h"
#include "UnitConfig.h"
#include "UnitMain.h"

#include "UnitOptions.h"
#include "UnitAbout.h"
#include "UnitNewProfile.h"
#include "UnitFeatures.h"
#include "UnitHelp.h"
#include "UnitRead.h"
#include "UnitAdvertise.h"

#include <QApplication>
#include <memory>

int main(int argc, char* argv[]) {
  classlib::CatchCloseSignals();
  SPI::Initialize();
  QApplication Application(argc, argv);
  corvane::LoadConfig();
  QApplication::setApplicationName(QStringLiteral("Corvane"));

  // The main window first: it is the application's main window.
  auto Main = std::make_unique<corvane::TFormMain>();
  corvane::FormMain = Main.get();
  auto Options = std::make_unique<corvane::TFormOptions>(Main.get());
  corvane::FormOptions = Options.get();
  auto About = std::make_unique<corvane::TFormAbout>(Main.get());
  corvane::FormAbout = About.get();
  auto NewProfile = std::make_unique<corvane::TFormNewProfile>(Main.get());
  corvane::FormNewProfile = NewProfile.get();
  auto Features = std::make_unique<corvane::TFormFeatures>(Main.get());
  corvane::FormFeatures = Features.get();
  auto Help = std::make_unique<corvane::TFormHelp>(Main.get());
  corvane::FormHelp = Help.get();
  auto Read = std::make_unique<corvane::TFormRead>();
  corvane::FormRead = Read.get();
  auto Advertise = std::make_unique<corvane::TFormAdvertise>(Main.get());
  corvane::FormAdvertise = Advertise.get();

  // A signal closes as the Exit button does; the settings are saved below.
  classlib::CloseOnSignal(Main.get(), [W = Main.get()] { W->SpeedButtonExitClick(); });
  const int Result = Application.exec();
  corvane::SaveConfig();
  return Result;
}
