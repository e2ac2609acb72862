/*
 * Runs the start-up and owns what it creates. `start` stores the launch arguments, begins the
 * window set-up without waiting for it, opens the preference store and wraps it in the objects
 * that the root overrides hand out. The container is built from those overrides and the root view
 * from the container; the destructor takes these two down in reverse. The services come in from
 * outside, so the same sequence runs on real or substituted ones.
 */
#include "zumbralo/main/app_entry.h"

#include <utility>

#include "zumbralo/platform/dialogs/qt_file_windows.h"
#include "zumbralo/platform/gui/qt_clipboard.h"
#include "zumbralo/platform/gui/qt_window_manager.h"
#include "zumbralo/qor/qor_launch_params.h"
#include "zumbralo/state/connection_prefs.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/qor/fw_flash_controller.h"
#include "zumbralo/t3k/t3k_attribution.h"
#include "zumbralo/theme/fw_installed_prefs.h"
#include "zumbralo/theme/nam_edition_prefs.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/single_child.h"

namespace zumbralo {

QCoro::Task<void> setUpWindow(std::shared_ptr<WindowManager> windows) {
  co_await windows->waitUntilReadyToShow();
  windows->setTitleBarStyle(TitleBarStyle::hidden, false);
  if (windows->isFullScreen()) windows->setFullScreen(false);
  if (windows->isMaximized()) windows->unmaximize();
  if (windows->isMinimized()) windows->restore();
  // Sized before it is centred, because the centred position depends on the size. Showing comes
  // after all of this, so that the window appears in its final form.
  windows->setSize(kWindowSize);
  windows->center();
  windows->setMinimumSize(kWindowMinimumSize);
  windows->setBackgroundColor(0x00000000);
  windows->setTitle(kWindowTitle);
  windows->show();
  windows->focus();
}

namespace {

QCoro::Task<std::shared_ptr<PreferencesStore>> openUserPreferences() {
  co_return std::make_shared<SettingsPreferencesStore>();
}

}  // namespace

AppServices desktopServices(QWidget* window) {
  return {
      std::make_shared<QtWindowManager>(window),
      std::make_shared<QtClipboard>(),
      std::make_shared<QtFileWindows>(window),
      openUserPreferences,
  };
}

AppEntry::AppEntry(AppServices services, QWidget* host, ZumbraloAppOptions options)
    : services_(std::move(services)), host_(host), options_(options) {}

AppEntry::~AppEntry() {
  // The pointer is null if the host window has already deleted the view or `start` never made one;
  // deleting null does nothing.
  delete root_.data();
  container_.reset();
}

QCoro::Task<void> AppEntry::start(std::vector<std::string> args) {
  setQorLaunchArgs(args);
  co_await services_.windows->ensureInitialized();
  // Not awaited: the preferences open while the window waits to be shown.
  detach(setUpWindow(services_.windows), "window set-up");
  std::shared_ptr<PreferencesStore> store = co_await services_.openPreferences();

  auto connection = std::make_shared<ConnectionPrefs>(store);
  auto appearance = std::make_shared<AppearancePrefs>(store);
  std::vector<Override> overrides{
      connectionPrefsProvider.overrideWithValue(connection),
      appearancePrefsProvider.overrideWithValue(appearance),
      fwInstalledPrefsProvider.overrideWithValue(fwInstalledPrefsOf(appearance)),
      namEditionPrefsProvider.overrideWithValue(namEditionPrefsOf(appearance)),
      deviceModelOverrideProvider.overrideWithValue(connection->modelOverride()),
      windowManagerProvider.overrideWithValue(services_.windows),
      clipboardProvider.overrideWithValue(services_.clipboard),
      fileWindowsProvider.overrideWithValue(services_.fileWindows),
      t3kPreferencesProvider.overrideWithValue(store),
  };
  overrides.insert(overrides.end(), services_.overrides.begin(), services_.overrides.end());
  container_ = std::make_unique<ProviderContainer>(std::move(overrides));
  // Without a window the container is still built, just with no view. `host_` also turns null if
  // the window was destroyed while the preferences were opening.
  if (!host_) co_return;
  root_ = new ZumbraloApp(*container_, options_);
  holdChild(host_, root_);
  root_->show();  // the window may be up already
}

}  // namespace zumbralo
