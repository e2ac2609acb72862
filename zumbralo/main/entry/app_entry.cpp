#include "zumbralo/main/entry/app_entry.h"

#include <QApplication>

#include "zumbralo/main/main_window.h"

extern "C" int zumbraloAppMain(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("HelvaranQor");
  QApplication::setOrganizationName("Helvaran");

  auto window = zumbralo::createMainWindow();
  window->show();
  window->activateWindow();
  return app.exec();
}
