#include "zumbralo/main/entry/app_entry.h"

#include <QApplication>

#include "zumbralo/main/app_entry.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/symbol_icon.h"

extern "C" int zumbraloAppMain(int argc, char** argv) {
  using namespace zumbralo;
  QApplication app(argc, argv);
  QApplication::setApplicationName("HelvaranQor");
  QApplication::setOrganizationName("Helvaran");
  loadAppFonts(assetPath("fonts"));

  QWidget window;
  AppEntry entry(desktopServices(&window), &window);
  detach(entry.start(std::vector<std::string>(argv + 1, argv + argc)), "start-up");
  return app.exec();
}
