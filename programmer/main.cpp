// Corvane: in-system programmer for the AT89S8252 and AT89S8253 over the Quorvel.
#include "SPI.h"
#include "UnitConfig.h"
#include "UnitMain.h"

#if __has_include("UnitOptions.cpp")
#include "UnitOptions.h"
#define CORVANE_HAVE_OPTIONS 1
#endif
#if __has_include("UnitAbout.cpp")
#include "UnitAbout.h"
#define CORVANE_HAVE_ABOUT 1
#endif
#if __has_include("UnitNewProfile.cpp")
#include "UnitNewProfile.h"
#define CORVANE_HAVE_NEWPROFILE 1
#endif
#if __has_include("UnitFeatures.cpp")
#include "UnitFeatures.h"
#define CORVANE_HAVE_FEATURES 1
#endif
#if __has_include("UnitHelp.cpp")
#include "UnitHelp.h"
#define CORVANE_HAVE_HELP 1
#endif
#if __has_include("UnitRead.cpp")
#include "UnitRead.h"
#define CORVANE_HAVE_READ 1
#endif
#if __has_include("UnitAdvertise.cpp")
#include "UnitAdvertise.h"
#define CORVANE_HAVE_ADVERTISE 1
#endif

#include <QApplication>
#include <memory>

int main(int argc, char* argv[]) {
  SPI::Initialize();
  QApplication Application(argc, argv);
  corvane::LoadConfig();
  QApplication::setApplicationName(QStringLiteral("Corvane"));
  QApplication::setApplicationDisplayName(QStringLiteral("Corvane"));

  // The main window first: it is the application's main window.
  auto Main = std::make_unique<corvane::TFormMain>();
  corvane::FormMain = Main.get();
#ifdef CORVANE_HAVE_OPTIONS
  auto Options = std::make_unique<corvane::TFormOptions>(Main.get());
  corvane::FormOptions = Options.get();
#endif
#ifdef CORVANE_HAVE_ABOUT
  auto About = std::make_unique<corvane::TFormAbout>(Main.get());
  corvane::FormAbout = About.get();
#endif
#ifdef CORVANE_HAVE_NEWPROFILE
  auto NewProfile = std::make_unique<corvane::TFormNewProfile>(Main.get());
  corvane::FormNewProfile = NewProfile.get();
#endif
#ifdef CORVANE_HAVE_FEATURES
  auto Features = std::make_unique<corvane::TFormFeatures>(Main.get());
  corvane::FormFeatures = Features.get();
#endif
#ifdef CORVANE_HAVE_HELP
  auto Help = std::make_unique<corvane::TFormHelp>(Main.get());
  corvane::FormHelp = Help.get();
#endif
#ifdef CORVANE_HAVE_READ
  auto Read = std::make_unique<corvane::TFormRead>();
  corvane::FormRead = Read.get();
#endif
#ifdef CORVANE_HAVE_ADVERTISE
  auto Advertise = std::make_unique<corvane::TFormAdvertise>(Main.get());
  corvane::FormAdvertise = Advertise.get();
#endif

  const int Result = Application.exec();
  corvane::SaveConfig();
  return Result;
}
