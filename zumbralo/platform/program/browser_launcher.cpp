#include "zumbralo/platform/program/browser_launcher.h"

#include <QDesktopServices>
#include <QUrl>

namespace zumbralo::program {

bool DesktopBrowserLauncher::openAuthWindow(const std::string& url) {
  // An automated test run opens no page.
  if (qEnvironmentVariableIsSet("HELVARAN_QOR_TEST")) return false;
  const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
  return address.isValid() && QDesktopServices::openUrl(address);
}

}  // namespace zumbralo::program
