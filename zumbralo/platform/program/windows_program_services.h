// The Windows halves of the program's services (built only on Windows): the single instance over
// the named mutex, the main window's property and the forwarding message; the user's registry
// for the URL scheme; the default browser's compact app window for the sign-in; the title bar's
// dark mode. Each applies the portable rules of program_rules.h.
#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractNativeEventFilter>

#include "zumbralo/platform/program/auth_window_tracker.h"
#include "zumbralo/platform/program/browser_launcher.h"
#include "zumbralo/platform/program/single_instance.h"
#include "zumbralo/platform/program/url_scheme_registry.h"

using HWND = struct HWND__*;

namespace zumbralo::program {

// The main-window property a later start looks for.
inline constexpr const wchar_t* kMainWindowProperty = L"HelvaranQorMainWindow";

class WindowsSingleInstance final : public SingleInstance {
 public:
  ~WindowsSingleInstance() override;
  bool forwardToRunningInstance(const std::string& link) override;

 private:
  // Held open for the life of the process.
  void* mutex_ = nullptr;
};

// Marks the window as the running instance's main window.
void markMainWindow(HWND window);
// Follows the user's light or dark app theme in the window's title bar.
void updateTitleBarTheme(HWND window);

std::string utf8FromUtf16(const std::wstring& text);
std::wstring utf16FromUtf8(const std::string& text);

class WindowsBrowserLauncher final : public BrowserLauncher {
 public:
  explicit WindowsBrowserLauncher(HWND mainWindow) : main_(mainWindow) {}
  bool openAuthWindow(const std::string& url) override;
  void closeAuthWindow() override;
  // On the main window's timer `kAuthTimerId`.
  void timerTick();

 private:
  bool shellOpen(const std::wstring& url);

  HWND main_;
  AuthWindowTracker tracker_;
};

// The main window's messages of a later start and of the sign-in window's search, ahead of Qt.
class WindowsProgramMessages final : public QAbstractNativeEventFilter {
 public:
  using Forwarded = std::function<void(std::uint32_t code, const std::string& data)>;
  WindowsProgramMessages(HWND mainWindow, Forwarded forwarded, WindowsBrowserLauncher* browser)
      : main_(mainWindow), forwarded_(std::move(forwarded)), browser_(browser) {}
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  HWND main_;
  Forwarded forwarded_;
  WindowsBrowserLauncher* browser_;
};

// Opens a console for the program's output when it was started neither from one nor without a
// debugger.
void attachConsoleForDebugging();

}  // namespace zumbralo::program

#endif
