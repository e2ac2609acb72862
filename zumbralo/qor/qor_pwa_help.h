// The web-app edition's platform and browser detection and its install help, carried by the
// desktop build, where the user-agent text is empty: the platform is `desktopOther` and the
// browser "this browser", and nothing here is ever offered.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QUrl>

namespace zumbralo {

enum class QorPwaPlatform { desktopChromium, androidChromium, ios, desktopOther, androidOther };

// From the browser's user-agent text (empty on the desktop).
QorPwaPlatform qorPwaPlatformOf(std::string_view userAgent = {});
// "Edge", "Opera", "Samsung Internet", "Firefox", "Chrome", "Safari" or "this browser".
std::string qorBrowserName(std::string_view userAgent = {});
// The phone platforms.
bool qorIsTouchPlatform(QorPwaPlatform platform);

struct QorInstallHelp {
  std::string title;
  std::vector<std::string> lines;
  bool installable = false;
  std::optional<std::string> note;
  bool operator==(const QorInstallHelp&) const = default;
};

QorInstallHelp qorInstallHelpFor(QorPwaPlatform platform, const std::string& browserName);

// The paragraph the install dialog adds for an installable platform.
inline constexpr const char* kQorInstallOfflineText =
    "Offline: presets, the editor, IR / NAM files from your disk and the demo work; firmware downloads, TONE3000 "
    "and the update check need the network.";

// The URI's query parameter "install" is "1".
bool qorInstallRequested(const QUrl& uri);

}  // namespace zumbralo
