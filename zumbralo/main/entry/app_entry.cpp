#include "zumbralo/main/entry/app_entry.h"

#include <QApplication>

#include "zumbralo/main/app_entry.h"
#include "zumbralo/platform/gui/qt_clipboard.h"
#include "zumbralo/platform/gui/qt_window_manager.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/symbol_icon.h"

namespace {

// GCC 12 cannot name a coroutine lambda inside an extern "C" function; this one stands outside.
QCoro::Task<std::shared_ptr<zumbralo::PreferencesStore>> openUserPreferences() {
  co_return std::make_shared<zumbralo::SettingsPreferencesStore>();
}

}  // namespace

extern "C" int zumbraloAppMain(int argc, char** argv) {
  using namespace zumbralo;
  QApplication app(argc, argv);
  QApplication::setApplicationName("HelvaranQor");
  QApplication::setOrganizationName("Helvaran");
  loadAppFonts(assetPath("fonts"));

  QWidget window;
  AppServices services{
      std::make_shared<QtWindowManager>(&window),
      std::make_shared<QtClipboard>(),
      openUserPreferences,
  };
  AppEntry entry(std::move(services), &window);
  detach(entry.start(std::vector<std::string>(argv + 1, argv + argc)), "start-up");
  return app.exec();
}
