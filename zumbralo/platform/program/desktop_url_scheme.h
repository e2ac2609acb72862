// The per-user registration of the "helvaranqor" URL scheme on a Linux desktop, by the desktop's
// own conventions: a desktop entry for the running executable in the user's applications folder
// that handles the scheme's links (and shows in no menu), written only when what is there
// differs, and made the scheme's default handler with xdg-mime where that is installed. Like the
// Windows half it runs at every start of an instance that goes on running, so a program that was
// moved points the scheme at its new place from its next start on.
//   registerDesktopUrlScheme(desktopDataHome(env("XDG_DATA_HOME"), env("HOME")), path, systemXdgMime());
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

namespace zumbralo::program {

inline constexpr std::string_view kDesktopEntryName = "helvaranqor.desktop";
inline constexpr std::string_view kSchemeMimeType = "x-scheme-handler/helvaranqor";
inline constexpr int kXdgMimeTimeoutMs = 5000;

// The executable as the one argument of the entry's Exec= line: between double quotes, with the
// characters the quoting reserves escaped, then the file's own escape of the backslash and the
// doubled "%" of the field codes. Empty for a path the entry cannot name (empty, not UTF-8, or
// holding a control character).
std::string desktopExecArgument(const std::string& executablePath);
// The whole entry; empty when the path cannot be named.
std::string desktopEntryText(const std::string& executablePath);

// $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share; empty without either.
QString desktopDataHome(const QString& xdgDataHome, const QString& home);

struct XdgMimeRun {
  int exitCode = 0;  // -1: it did not start or end in time, or it crashed
  std::string output;
};
// Runs xdg-mime with the arguments; none when it is not installed.
using XdgMime = std::function<std::optional<XdgMimeRun>(const std::vector<std::string>& arguments)>;
// The xdg-mime on the PATH, given 5 s.
XdgMime systemXdgMime();

// Writes the entry into `dataHome`/applications when it differs from what is there, then makes it
// the default handler of the scheme unless xdg-mime already names it. The result is what is worth
// a line in the log; nothing when nothing had to change.
std::vector<std::string> registerDesktopUrlScheme(const QString& dataHome, const std::string& executablePath,
                                                  const XdgMime& xdgMime);

}  // namespace zumbralo::program
