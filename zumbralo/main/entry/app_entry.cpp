#include "zumbralo/main/entry/app_entry.h"

#include <QApplication>

#include "zumbralo/main/app_entry.h"
#include "zumbralo/platform/program/browser_launcher.h"
#include "zumbralo/platform/program/deep_link_channel.h"
#include "zumbralo/platform/program/program_version.h"
#include "zumbralo/platform/program/single_instance.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/symbol_icon.h"

extern "C" int zumbraloAppMain(int argc, char** argv) {
  using namespace zumbralo;
  QApplication app(argc, argv);
  QApplication::setApplicationName("HelvaranQor");
  QApplication::setOrganizationName("Helvaran");
  QApplication::setApplicationVersion(program::programVersion());
  loadAppFonts(assetPath("fonts"));

  QWidget window;
  AppServices services = desktopServices(&window);
  const std::shared_ptr<WindowManager> windows = services.windows;

  // The program's side of the deep-link channel; the application's side listens for "link".
  program::DesktopBrowserLauncher browser;
  program::DeepLinkChannel channel;
  channel.setMethodHandler([&browser](const std::string& method, const QVariant& argument) {
    return program::handleDeepLinkCall(browser, method, argument);
  });
  // Later starts hand this instance their deep links from the moment its window exists.
  const program::ForwardActions forwarded{
      [windows] {
        if (windows->isMinimized()) windows->restore();
        windows->focus();
      },
      [&channel](const std::string& link) { channel.sendLink(link); }};
  program::LocalInstanceServer instances(
      [&forwarded](std::uint32_t code, const std::string& data) {
        program::handleForwardMessage(code, data, forwarded);
      });
  instances.listen();

  AppEntry entry(std::move(services), &window);
  detach(entry.start(std::vector<std::string>(argv + 1, argv + argc)), "start-up");
  return app.exec();
}
