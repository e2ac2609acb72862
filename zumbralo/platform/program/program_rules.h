// The HelvaranQor program's rules that do not depend on the operating system: the deep link among
// the arguments, the message a later start forwards to the running instance, the renderer choice,
// the per-user URL scheme entries, the main window's first geometry and the browser sign-in
// window's size, placement and command line. Both the program and the application link them;
// the Windows halves of the services (single_instance.h, url_scheme_registry.h,
// browser_launcher.h) apply them to the system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zumbralo::program {

// ----- Deep links

// Compared without regard to ASCII case.
inline constexpr std::string_view kDeepLinkPrefix = "helvaranqor:";

// True when `text` begins with the scheme prefix in any ASCII case.
bool hasDeepLinkPrefix(std::string_view text);

// The first argument after the program's name (argument 0, never taken) that begins with the
// scheme prefix, whole and as written; empty when there is none.
std::string deepLinkFromArguments(const std::vector<std::string>& arguments);

// ----- Forwarding from a later start to the running instance

// The message's code: the four ASCII letters, most significant byte first.
inline constexpr std::uint32_t kForwardLinkCode = 0x48515257;   // "HQRW": carries a URL
inline constexpr std::uint32_t kForwardFocusCode = 0x48515246;  // "HQRF": attention only
// The most a forwarded link may hold; a longer one brings the window up without a link.
inline constexpr std::size_t kForwardMaxLinkBytes = 8192;
// How long a later start waits for the running instance.
inline constexpr int kForwardTimeoutMs = 5000;

struct ForwardMessage {
  std::uint32_t code = 0;
  std::string data;
};

// "HQRW" with the link's UTF-8 bytes, or "HQRF" without data when the link is empty.
ForwardMessage forwardMessageFor(const std::string& link);

// True for the two codes the running instance answers (it restores and focuses its window).
bool isForwardCode(std::uint32_t code);

// The deep link a forwarded message carries: empty unless the code is "HQRW", the data holds 1
// to 8,192 bytes and begins with the scheme prefix. The bytes are taken exactly, NULs included.
std::string deepLinkFromForward(std::uint32_t code, std::string_view data);

// The local socket's framing of the message (the Linux half): the code and the data's length as
// 32-bit numbers, most significant byte first, then the data.
std::string encodeForwardFrame(const ForwardMessage& message);

struct ForwardFrameRead {
  enum class Status { needMore, complete };
  Status status = Status::needMore;
  std::uint32_t code = 0;
  // The data, when it holds no more than 8,192 bytes; a longer frame is complete without it (the
  // reader never keeps more than that from a peer).
  std::string data;
  bool oversized = false;
  // How many bytes of the input the frame took once it is complete; for an oversized frame just
  // its header (the rest is never read).
  std::size_t consumed = 0;
};

// Reads a frame from the start of `bytes`.
ForwardFrameRead readForwardFrame(std::string_view bytes);

// ----- Renderer choice

// The environment variable that asks for Qt's software OpenGL renderer.
inline constexpr const char* kSoftwareRendererVariable = "HELVARAN_QOR_SOFTWARE_GL";

enum class RendererOption { softwareOpenGl = 1, standard = 2 };

// Option 1 when the variable is set to a value of fewer than 8 characters whose first is "1";
// every other value, and an unset variable, gives the standard renderer.
RendererOption rendererFromVariable(const std::optional<std::u16string>& value);

// ----- Per-user URL scheme registration

inline constexpr std::string_view kSchemeName = "helvaranqor";
inline constexpr std::string_view kSchemeKey = "Software\\Classes\\helvaranqor";
inline constexpr std::string_view kProgIdKey = "Software\\Classes\\HelvaranQor.Url";
inline constexpr std::string_view kCapabilitiesKey = "Software\\HelvaranQor\\Capabilities";
inline constexpr std::string_view kRegisteredApplicationsKey = "Software\\RegisteredApplications";
inline constexpr std::string_view kRegisteredApplicationName = "Helvaran Qor";
// Under the machine's hive: a machine-wide registration counts only with its open command.
inline constexpr std::string_view kMachineWideTestKey =
    "Software\\Classes\\helvaranqor\\shell\\open\\command";
// The module-path buffer's size in UTF-16 units: a path this long was cut.
inline constexpr std::size_t kModulePathUnits = 260;

struct RegistryEntry {
  std::string key;
  // Empty: the key's default value.
  std::string valueName;
  std::string data;
  bool operator==(const RegistryEntry&) const = default;
};

// The quoted path with the executable's first icon.
std::string iconReference(const std::string& executablePath);
// The quoted path with the URL as its first argument.
std::string openCommand(const std::string& executablePath);
// The thirteen entries in the order they are written.
std::vector<RegistryEntry> urlSchemeEntries(const std::string& executablePath);
// A module path of this many UTF-16 units can be registered: read, and not cut.
bool modulePathUsable(std::size_t units);
// A string value's size in bytes: its UTF-16 units and the terminating NUL.
std::size_t registryStringBytes(const std::u16string& data);

// ----- Geometry

struct Rect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int right() const { return left + width; }
  int bottom() const { return top + height; }
  bool operator==(const Rect&) const = default;
};

// (10, 10) and 1280 × 720 in 96-dpi units, scaled to `dpi` and truncated toward zero.
Rect firstWindowGeometry(int dpi);

// The system's MulDiv: a × b / c rounded half away from zero, 64-bit in between; -1 for c = 0.
int mulDiv(int a, int b, int c);

// ----- The browser sign-in window

inline constexpr int kAuthDefaultWidth = 760;
inline constexpr int kAuthDefaultHeight = 980;
inline constexpr int kAuthMinStored = 400;
inline constexpr int kAuthMaxStored = 10000;
inline constexpr int kAuthTimerId = 0x4851;
inline constexpr int kAuthTimerPeriodMs = 200;
inline constexpr int kAuthTimerMaxTicks = 75;
inline constexpr std::string_view kAuthSizeKey = "Software\\HelvaranQor";
inline constexpr std::string_view kAuthWidthValue = "AuthWindowWidth";
inline constexpr std::string_view kAuthHeightValue = "AuthWindowHeight";

// A stored side counts when it was read as a number in 400..10000; otherwise the default.
int storedAuthSide(const std::optional<std::int64_t>& stored, int fallback);

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

// What closing the window stores, in 96-dpi units: nothing for a maximised or minimised window,
// nor when either side is below 400.
std::optional<Size> authSizeToStore(bool maximised, bool minimised, Size pixels, int dpi);

// The window's rectangle: the stored size scaled to the main window's DPI and cut to the work
// area, centred over the main window and kept inside the work area.
Rect placeAuthWindow(const Rect& mainWindow, const Rect& workArea, Size stored, int dpi);

// In the order they are tried.
inline constexpr std::array<std::string_view, 6> kAuthBrowsers = {
    "chrome.exe", "msedge.exe", "brave.exe", "vivaldi.exe", "chromium.exe", "opera.exe"};

bool isAuthBrowser(std::string_view executableName);
// ASCII letters in lower case; every other byte as it is.
std::string toLowerAscii(std::string_view text);
// The part after the last "\" or "/"; the whole path when it holds neither.
std::string pathBaseName(std::string_view path);

// The sign-in page's address as the program accepts it: an absolute https URL whose host holds
// only letters, digits, "-" and "." (with an optional numeric port), no user part, and no blank,
// quote, backslash, control or non-ASCII character anywhere, so that it can neither leave its
// quotes on a command line nor name anything but a web page.
bool isAcceptableAuthUrl(std::string_view url);

// The browser's command line: the quoted path, `--app=` with the quoted URL and
// `--window-size=` with the stored width and height. Empty unless the URL is acceptable.
std::string authBrowserCommandLine(const std::string& browserPath, const std::string& url,
                                   Size stored);

}  // namespace zumbralo::program
