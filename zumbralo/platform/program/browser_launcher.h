// Opens the sign-in page in a browser and closes it again. The Windows half
// (windows_browser_launcher.h) starts the default browser's compact app window when it is one of
// `kAuthBrowsers`, finds and places that window and stores its size at close; elsewhere, and as
// its fallback, the desktop opens the URL. Tests use `RecordingBrowserLauncher`.
#pragma once

#include <string>
#include <vector>

namespace zumbralo::program {

class BrowserLauncher {
 public:
  virtual ~BrowserLauncher() = default;
  // `url` is one that `isAcceptableAuthUrl` takes. True when a browser was started for it.
  virtual bool openAuthWindow(const std::string& url) = 0;
  virtual void closeAuthWindow() = 0;
};

// The desktop's handler of https links opens the page (not in an automated test run); there is no
// window of ours to close.
class DesktopBrowserLauncher final : public BrowserLauncher {
 public:
  bool openAuthWindow(const std::string& url) override;
  void closeAuthWindow() override {}
};

class RecordingBrowserLauncher final : public BrowserLauncher {
 public:
  bool openAuthWindow(const std::string& url) override {
    opened.push_back(url);
    return answer;
  }
  void closeAuthWindow() override { ++closes; }

  bool answer = true;
  std::vector<std::string> opened;
  int closes = 0;
};

}  // namespace zumbralo::program
