// Where the application starts: it keeps the launch parameters, sets the window up, opens the
// preferences, builds the state container with its root overrides and shows the root view.
// The program's entry (entry/app_entry.cpp) makes one for the run around the real services;
// tests make it around fakes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "zumbralo/platform/clipboard.h"
#include "zumbralo/platform/file_windows.h"
#include "zumbralo/platform/preferences_store.h"
#include "zumbralo/platform/window_manager.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/zumbralo_app.h"

namespace zumbralo {

// The window as the application sets it up, in the platform's logical pixels.
inline constexpr const char* kWindowTitle = "Helvaran Qor";
inline constexpr QSize kWindowSize{1280, 800};
inline constexpr QSize kWindowMinimumSize{960, 640};

// Sets the window up in its fixed order once it can be shown, ending by showing and focusing it:
// no title bar and no system buttons, out of full screen, maximised or minimised state, 1280 ×
// 800 centred, at least 960 × 640, a clear background, the title.
QCoro::Task<void> setUpWindow(std::shared_ptr<WindowManager> windows);

struct AppServices {
  std::shared_ptr<WindowManager> windows;
  std::shared_ptr<Clipboard> clipboard;
  // The file open and save windows every feature reads and writes the user's files through.
  std::shared_ptr<FileWindows> fileWindows;
  std::function<QCoro::Task<std::shared_ptr<PreferencesStore>>()> openPreferences;
  // Further root overrides, after the entry's own: none in the program; a test's clock and
  // platform fakes.
  std::vector<Override> overrides = {};
};

// The services of the desktop application around its main window: Qt's window manager, clipboard
// and file windows (owned by the window, so that they stay in front of it) and the preferences in
// the user's configuration folder.
AppServices desktopServices(QWidget* window);

class AppEntry {
 public:
  // `host` is the application's window; the root view fills it.
  AppEntry(AppServices services, QWidget* host, ZumbraloAppOptions options = {});
  // The root view goes before the container it reads.
  ~AppEntry();
  AppEntry(const AppEntry&) = delete;
  AppEntry& operator=(const AppEntry&) = delete;

  // The start-up sequence, given the program's arguments after its name. Completes once the root
  // view is up; the window's set-up carries on alongside and completes on its own.
  QCoro::Task<void> start(std::vector<std::string> args);

  ProviderContainer* container() const { return container_.get(); }
  ZumbraloApp* root() const { return root_; }

 private:
  AppServices services_;
  QPointer<QWidget> host_;
  ZumbraloAppOptions options_;
  std::unique_ptr<ProviderContainer> container_;
  QPointer<ZumbraloApp> root_;
};

}  // namespace zumbralo
