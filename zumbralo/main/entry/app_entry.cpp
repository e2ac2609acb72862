#include "zumbralo/main/entry/app_entry.h"

#include <QApplication>

#include "zumbralo/main/app_entry.h"
#include "zumbralo/platform/program/browser_launcher.h"
#include "zumbralo/platform/program/deep_link_channel.h"
#include "zumbralo/platform/program/program_version.h"
#include "zumbralo/platform/program/single_instance.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/t3k/t3k_popup.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/symbol_icon.h"

#ifdef Q_OS_WIN
#include "zumbralo/platform/program/windows_program_services.h"
#endif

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
  program::DeepLinkChannel channel;
  const program::ForwardActions forwarded{
      [windows] {
        if (windows->isMinimized()) windows->restore();
        windows->focus();
      },
      [&channel](const std::string& link) { channel.sendLink(link); }};
  const auto onForward = [&forwarded](std::uint32_t code, const std::string& data) {
    program::handleForwardMessage(code, data, forwarded);
  };
#ifdef Q_OS_WIN
  // Later starts find the window by its property from the moment it exists.
  const auto hwnd = reinterpret_cast<HWND>(window.winId());
  program::WindowsBrowserLauncher browser(hwnd);
  program::WindowsProgramMessages messages(hwnd, onForward, &browser);
  app.installNativeEventFilter(&messages);
  program::markMainWindow(hwnd);
  program::updateTitleBarTheme(hwnd);
#else
  program::DesktopBrowserLauncher browser;
  // Later starts reach this instance from the moment its window exists.
  program::LocalInstanceServer instances(onForward);
  instances.listen();
#endif
  channel.setMethodHandler([&browser](const std::string& method, const QVariant& argument) {
    return program::handleDeepLinkCall(browser, method, argument);
  });
  // The model service's sign-in window asks for the browser and hears the links through it.
  t3kAttachDeepLinkChannel(&channel);

  AppEntry entry(std::move(services), &window);
  detach(entry.start(std::vector<std::string>(argv + 1, argv + argc)), "start-up");
  return app.exec();
}
