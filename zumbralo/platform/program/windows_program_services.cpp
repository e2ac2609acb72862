/*
 * Connects the program's rules to Win32. A start looks for a running instance by a named mutex and
 * a marked main window, and sends it WM_COPYDATA, which nativeEventFilter receives over there.
 * Opening the sign-in window lists the desktop's windows, starts the browser and sets a timer on
 * the main window; its ticks return through the same filter until the tracker's search ends. The
 * rules hold text in UTF-8 and Win32 takes UTF-16, so strings are converted on the way in and out.
 */
#include "zumbralo/platform/program/windows_program_services.h"

#ifdef Q_OS_WIN

#include <algorithm>
#include <cstdio>
#include <iostream>

#include <windows.h>
#include <dwmapi.h>
#include <io.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "zumbralo/platform/program/program_rules.h"

namespace zumbralo::program {

namespace {

// Room for an executable's path in UTF-16 units. A path that does not fit makes the query fail,
// and the callers then go on with an empty name or path.
constexpr DWORD kBufferUnits = 520;
// The "Local\" prefix limits the name to one logon session, so starts in different sessions do not
// see each other.
const wchar_t* const kMutexName = L"Local\\HelvaranQor.SingleInstance";

std::wstring wide(std::string_view text) { return utf16FromUtf8(std::string(text)); }

// Goes through UTF-8 because the two rules work on bytes: "C:\Apps\Chrome.EXE" gives "chrome.exe".
std::wstring exeNameOf(const std::wstring& path) {
  return utf16FromUtf8(toLowerAscii(pathBaseName(utf8FromUtf16(path))));
}

// Empty when the process cannot be opened or its path cannot be read. On success the query sets
// units to the length without the terminating NUL, which bounds the string.
std::wstring windowExeName(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return {};
  wchar_t buffer[kBufferUnits];
  DWORD units = kBufferUnits;
  const BOOL ok = QueryFullProcessImageNameW(process, 0, buffer, &units);
  CloseHandle(process);
  return ok ? exeNameOf(std::wstring(buffer, units)) : std::wstring();
}

// A missing value or one of another type gives nothing. The unsigned number is widened, so
// 0xFFFFFFFF arrives as 4294967295 and not as -1, and fails the range check.
std::optional<std::int64_t> readStoredSide(std::string_view value) {
  DWORD data = 0;
  DWORD bytes = sizeof data;
  if (RegGetValueW(HKEY_CURRENT_USER, wide(kAuthSizeKey).c_str(), wide(value).c_str(),
                   RRF_RT_REG_DWORD, nullptr, &data, &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return data;
}

// Each side falls back by itself: a stored 300 by 900 becomes 760 by 900, since 300 is below the
// least accepted side.
Size storedAuthSize() {
  const int width = storedAuthSide(readStoredSide(kAuthWidthValue), kAuthDefaultWidth);
  const int height = storedAuthSide(readStoredSide(kAuthHeightValue), kAuthDefaultHeight);
  return {width, height};
}

// A RECT holds edges, not sizes: edges 100, 50, 860, 1030 become position (100, 50) and size 760
// by 980.
Rect rectOf(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

TopLevelWindow describe(HWND window) {
  const bool visible = IsWindowVisible(window);
  const bool owned = GetWindow(window, GW_OWNER) != nullptr;
  // Only a window that could be the sign-in window costs a look at its process.
  const std::string name = visible && !owned ? utf8FromUtf16(windowExeName(window)) : std::string();
  return {reinterpret_cast<std::uintptr_t>(window), visible, owned, name};
}

// With describeAll, every top-level window is listed with its visibility, owner and, where it
// qualifies, process name. Without it, only visible windows are listed, with owned set to false
// unasked and no name, which spares opening a process for each.
std::vector<TopLevelWindow> topLevelWindows(bool describeAll) {
  struct Listing {
    bool describeAll;
    std::vector<TopLevelWindow> windows;
  } listing{describeAll, {}};
  // The callback cannot capture, so the listing travels as the LPARAM. EnumWindows returns only
  // after the last callback, so the pointer to the local stays valid.
  EnumWindows(
      [](HWND window, LPARAM out) -> BOOL {
        auto& l = *reinterpret_cast<Listing*>(out);
        if (l.describeAll) {
          l.windows.push_back(describe(window));
        } else if (IsWindowVisible(window)) {
          l.windows.push_back({reinterpret_cast<std::uintptr_t>(window), true, false, {}});
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&listing));
  return listing.windows;
}

}  // namespace

// Converts up to the first NUL, so a buffer holding "abc", a NUL and leftovers gives "abc".
// Unpaired surrogates make the whole result empty, because of WC_ERR_INVALID_CHARS, rather than
// being replaced.
std::string utf8FromUtf16(const std::wstring& text) {
  const int length = static_cast<int>(std::min<std::size_t>(wcsnlen(text.c_str(), 32767), text.size()));
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.c_str(), length, nullptr,
                                       0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(size, '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.c_str(), length, out.data(), size,
                          nullptr, nullptr) != size) {
    return {};
  }
  return out;
}

// Unlike the other direction, malformed input does not fail here: without MB_ERR_INVALID_CHARS the
// system puts in replacement characters. The length is passed explicitly, so no terminator is
// counted in size.
std::wstring utf16FromUtf8(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// ----- Single instance

WindowsSingleInstance::~WindowsSingleInstance() {
  // The mutex's name lasts while a handle to it is open, so this object has to live as long as the
  // instance that later starts should notice.
  if (mutex_) CloseHandle(mutex_);
}

bool WindowsSingleInstance::forwardToRunningInstance(const std::string& link) {
  // Nobody takes ownership of the mutex; only its existence counts. The last error must be read
  // straight after this call, before another call can overwrite it.
  mutex_ = CreateMutexW(nullptr, FALSE, kMutexName);
  if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  HWND found = nullptr;
  EnumWindows(
      [](HWND window, LPARAM out) -> BOOL {
        // The property set by markMainWindow identifies the window, whatever its title or class.
        // Returning FALSE below ends the enumeration at the first match.
        if (!GetPropW(window, kMainWindowProperty)) return TRUE;
        *reinterpret_cast<HWND*>(out) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  // The running instance has no main window yet: this start runs as a full instance too.
  if (!found) return false;
  DWORD pid = 0;
  GetWindowThreadProcessId(found, &pid);
  // Windows restricts which process may take the foreground. This start passes its permission on
  // before sending, so that the running instance can raise its window while handling the message.
  AllowSetForegroundWindow(pid);
  const ForwardMessage message = forwardMessageFor(link);
  COPYDATASTRUCT data{};
  data.dwData = message.code;
  data.cbData = static_cast<DWORD>(message.data.size());
  data.lpData = message.data.empty() ? nullptr : const_cast<char*>(message.data.data());
  DWORD_PTR answer = 0;
  // The call blocks until the receiver has handled the message, so the data may stay in the local
  // message. SMTO_ABORTIFHUNG gives up early on a hung receiver.
  SendMessageTimeoutW(found, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                      kForwardTimeoutMs, &answer);
  return true;
}

void markMainWindow(HWND window) {
  // The value 1 only has to differ from null, which GetPropW returns for a missing property.
  SetPropW(window, kMainWindowProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(1)));
}

void updateTitleBarTheme(HWND window) {
  DWORD light = 1;
  DWORD bytes = sizeof light;
  // Without a readable setting the title bar keeps its present look; a value of 0 means dark.
  if (RegGetValueW(HKEY_CURRENT_USER,
                   L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &bytes) !=
      ERROR_SUCCESS) {
    return;
  }
  const BOOL dark = light == 0 ? TRUE : FALSE;
  DwmSetWindowAttribute(window, 20 /* DWMWA_USE_IMMERSIVE_DARK_MODE */, &dark, sizeof dark);
}

// ----- URL scheme registry

namespace {

class WindowsUrlSchemeRegistry final : public UrlSchemeRegistry {
 public:
  bool machineKeyExists(const std::string& key) override {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(key).c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(opened);
    return true;
  }
  void deleteUserTree(const std::string& key) override {
    // Removes the key with all its subkeys; the result is dropped, so a missing key is no
    // obstacle.
    RegDeleteTreeW(HKEY_CURRENT_USER, wide(key).c_str());
  }
  void deleteUserValue(const std::string& key, const std::string& valueName) override {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, wide(key).c_str(), wide(valueName).c_str());
  }
  bool setUserString(const RegistryEntry& entry) override {
    const std::wstring data = wide(entry.data);
    const std::wstring name = wide(entry.valueName);
    // The size counts bytes and includes the terminating NUL: "abc" takes 4 units, thus 8 bytes.
    const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    return RegSetKeyValueW(HKEY_CURRENT_USER, wide(entry.key).c_str(),
                           entry.valueName.empty() ? nullptr : name.c_str(), REG_SZ, data.c_str(),
                           bytes) == ERROR_SUCCESS;
  }
  void notifyAssociationsChanged() override {
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  }
};

}  // namespace

std::unique_ptr<UrlSchemeRegistry> platformUrlSchemeRegistry() {
  return std::make_unique<WindowsUrlSchemeRegistry>();
}

// ----- The sign-in window

bool WindowsBrowserLauncher::shellOpen(const std::wstring& url) {
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW reports success by a value above 32; lower ones are error codes.
  return result > 32;
}

// True means that a browser or the shell accepted the request, not that a window has appeared. An
// earlier sign-in window is closed first, even when the new address is then refused.
bool WindowsBrowserLauncher::openAuthWindow(const std::string& url) {
  closeAuthWindow();
  // The rules refuse what could leave its quotes or name anything but a web page.
  if (!isAcceptableAuthUrl(url)) return false;
  const std::wstring wideUrl = utf16FromUtf8(url);
  wchar_t path[kBufferUnits] = {};
  DWORD units = kBufferUnits;
  if (AssocQueryStringW(ASSOCF_IS_PROTOCOL, ASSOCSTR_EXECUTABLE, L"https", L"open", path, &units) !=
      S_OK) {
    path[0] = L'\0';
  }
  const std::wstring browserPath(path);
  const std::string browserName = toLowerAscii(pathBaseName(utf8FromUtf16(browserPath)));
  // A default browser outside the list opens the address in its usual way; no timer starts, so
  // that window is neither placed nor measured.
  if (browserPath.empty() || !isAuthBrowser(browserName)) return shellOpen(wideUrl);

  // Taken before the browser starts, so that the tracker gets a list without the new window.
  const std::vector<TopLevelWindow> before = topLevelWindows(false);
  std::wstring commandLine =
      utf16FromUtf8(authBrowserCommandLine(utf8FromUtf16(browserPath), url, storedAuthSize()));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, which is why it is a modifiable string.
  if (!CreateProcessW(browserPath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return shellOpen(wideUrl);
  }
  // Closing the handles does not end the browser; the tracker is given its executable name, not
  // the process.
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  tracker_.started(browserName, before);
  // Setting the same id again replaces a timer still running, so a new attempt does not add a
  // second one.
  SetTimer(main_, kAuthTimerId, kAuthTimerPeriodMs, nullptr);
  return true;
}

void WindowsBrowserLauncher::timerTick() {
  const auto outcome = tracker_.tick(topLevelWindows(true));
  if (outcome == AuthWindowTracker::Tick::found) {
    const auto found = reinterpret_cast<HWND>(*tracker_.tracked());
    RECT main{};
    // If the main window's rectangle cannot be read, the sign-in window stays where it opened and
    // is only brought forward.
    if (GetWindowRect(main_, &main)) {
      MONITORINFO monitor{};
      monitor.cbSize = sizeof monitor;
      GetMonitorInfoW(MonitorFromWindow(main_, MONITOR_DEFAULTTONEAREST), &monitor);
      const Rect placed = placeAuthWindow(rectOf(main), rectOf(monitor.rcWork), storedAuthSize(),
                                          static_cast<int>(GetDpiForWindow(main_)));
      SetWindowPos(found, nullptr, placed.left, placed.top, placed.width, placed.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetForegroundWindow(found);
  }
  // The timer runs on only while the tracker is searching; finding the window or giving up ends
  // it.
  if (outcome != AuthWindowTracker::Tick::searching) KillTimer(main_, kAuthTimerId);
}

void WindowsBrowserLauncher::closeAuthWindow() {
  std::optional<TopLevelWindow> current;
  if (const auto tracked = tracker_.tracked()) {
    const auto window = reinterpret_cast<HWND>(*tracked);
    // Windows can reuse a handle's value once its window is gone, so the tracker also gets the
    // present process name to judge by.
    if (IsWindow(window)) {
      current = TopLevelWindow{*tracked, true, false, utf8FromUtf16(windowExeName(window))};
    }
  }
  const auto closing = tracker_.takeForClosing(current);
  if (!closing) return;
  const auto window = reinterpret_cast<HWND>(*closing);
  RECT r{};
  // The size is read before the close request, while the window still exists. At 144 dpi, 1140 by
  // 1470 pixels correspond to a stored 760 by 980.
  if (GetWindowRect(window, &r)) {
    const int dpi = static_cast<int>(GetDpiForWindow(window));
    if (const auto store = authSizeToStore(IsZoomed(window), IsIconic(window),
                                           {r.right - r.left, r.bottom - r.top}, dpi)) {
      const DWORD width = static_cast<DWORD>(store->width);
      const DWORD height = static_cast<DWORD>(store->height);
      RegSetKeyValueW(HKEY_CURRENT_USER, wide(kAuthSizeKey).c_str(), wide(kAuthWidthValue).c_str(),
                      REG_DWORD, &width, sizeof width);
      RegSetKeyValueW(HKEY_CURRENT_USER, wide(kAuthSizeKey).c_str(), wide(kAuthHeightValue).c_str(),
                      REG_DWORD, &height, sizeof height);
    }
  }
  // Posting does not wait for the browser, so a slow one cannot hold up this thread.
  PostMessageW(window, WM_CLOSE, 0, 0);
}

bool WindowsProgramMessages::nativeEventFilter(const QByteArray& eventType, void* message,
                                               qintptr* result) {
  if (eventType != "windows_generic_MSG") return false;
  const MSG* msg = static_cast<const MSG*>(message);
  // Messages to other windows go on to Qt untouched, as do those for which false is returned
  // further down.
  if (msg->hwnd != main_) return false;
  if (msg->message == WM_COPYDATA && msg->lParam) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(msg->lParam);
    if (data->dwData != kForwardLinkCode && data->dwData != kForwardFocusCode) return false;
    std::string bytes;
    // The sender's buffer is valid only during this message, so the bytes are copied. Data above
    // 8,192 bytes is left out, yet the code is still handed on.
    if (data->lpData && data->cbData > 0 && data->cbData <= kForwardMaxLinkBytes) {
      bytes.assign(static_cast<const char*>(data->lpData), data->cbData);
    }
    forwarded_(static_cast<std::uint32_t>(data->dwData), bytes);
    if (result) *result = TRUE;
    return true;
  }
  if (msg->message == WM_TIMER && msg->wParam == static_cast<WPARAM>(kAuthTimerId) && browser_) {
    browser_->timerTick();
    if (result) *result = 0;
    return true;
  }
  if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED) updateTitleBarTheme(main_);
  return false;
}

void attachConsoleForDebugging() {
  // A new console is opened only when the parent has none to attach to and a debugger is present.
  if (AttachConsole(ATTACH_PARENT_PROCESS) || !IsDebuggerPresent()) return;
  if (!AllocConsole()) return;
  FILE* stream = nullptr;
  if (freopen_s(&stream, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
  if (freopen_s(&stream, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio(true);
}

}  // namespace zumbralo::program

#endif
