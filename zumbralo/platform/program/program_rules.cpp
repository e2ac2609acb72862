/*
 * Holds the program's decisions as functions of their arguments, without touching windows,
 * registry or processes. One group recognises deep links and packs them into frames for a running
 * instance: forwardMessageFor and encodeForwardFrame on the sending side, readForwardFrame and
 * deepLinkFromForward on the receiving side. Others build the registry entries of the URL scheme,
 * convert and place window sizes between 96-dpi units and pixels, and check the sign-in URL before
 * it goes into a browser's command line.
 */
#include "zumbralo/platform/program/program_rules.h"

#include <algorithm>
#include <cstdlib>

namespace zumbralo::program {

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The caller must pass at least four bytes. The cast to unsigned char keeps a byte of 0x80 or more
// from being sign-extended over the others.
std::uint32_t readBigEndian32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

void appendBigEndian32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

bool isHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.';
}

}  // namespace

bool hasDeepLinkPrefix(std::string_view text) {
  if (text.size() < kDeepLinkPrefix.size()) return false;
  for (std::size_t i = 0; i < kDeepLinkPrefix.size(); ++i) {
    // Only the text is lowered, so kDeepLinkPrefix itself has to be in lower case.
    if (lowerAscii(text[i]) != kDeepLinkPrefix[i]) return false;
  }
  return true;
}

std::string deepLinkFromArguments(const std::vector<std::string>& arguments) {
  // Argument 0 is the program itself, so the search begins at 1; the first link wins.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (hasDeepLinkPrefix(arguments[i])) return arguments[i];
  }
  return {};
}

ForwardMessage forwardMessageFor(const std::string& link) {
  if (link.empty()) return {kForwardFocusCode, {}};
  return {kForwardLinkCode, link};
}

bool isForwardCode(std::uint32_t code) {
  return code == kForwardLinkCode || code == kForwardFocusCode;
}

std::string deepLinkFromForward(std::uint32_t code, std::string_view data) {
  // The receiver checks code, size and prefix for itself and does not rely on what the sender did.
  if (code != kForwardLinkCode || data.empty() || data.size() > kForwardMaxLinkBytes) return {};
  if (!hasDeepLinkPrefix(data)) return {};
  return std::string(data);
}

std::string encodeForwardFrame(const ForwardMessage& message) {
  std::string out;
  out.reserve(8 + message.data.size());
  // The header is the code and then the data length, four bytes each. A 20-byte link gives a frame
  // of 28 bytes whose length field reads 00 00 00 14.
  appendBigEndian32(out, message.code);
  appendBigEndian32(out, static_cast<std::uint32_t>(message.data.size()));
  out += message.data;
  return out;
}

ForwardFrameRead readForwardFrame(std::string_view bytes) {
  ForwardFrameRead read;
  if (bytes.size() < 8) return read;
  read.code = readBigEndian32(bytes.substr(0, 4));
  const std::uint32_t length = readBigEndian32(bytes.substr(4, 4));
  // Tested before waiting for the data, so a huge announced length is never waited for. Only the 8
  // header bytes count as consumed.
  if (length > kForwardMaxLinkBytes) {
    read.status = ForwardFrameRead::Status::complete;
    read.oversized = true;
    read.consumed = 8;
    return read;
  }
  // The size is at least 8 here, so the subtraction cannot wrap. A partial frame leaves the status
  // at its default.
  if (bytes.size() - 8 < length) return read;
  read.status = ForwardFrameRead::Status::complete;
  read.data = std::string(bytes.substr(8, length));
  read.consumed = 8 + length;
  return read;
}

RendererOption rendererFromVariable(const std::optional<std::u16string>& value) {
  // The value is read into a buffer of 8 units with its terminator: 8 characters do not fit.
  if (!value || value->empty() || value->size() >= 8) return RendererOption::standard;
  // Only the first character decides: "1" and "1abc" both choose software rendering, "0" and
  // "true" do not.
  return (*value)[0] == u'1' ? RendererOption::softwareOpenGl : RendererOption::standard;
}

std::string iconReference(const std::string& executablePath) {
  return quoted(executablePath) + ",0";
}

std::string openCommand(const std::string& executablePath) {
  // Windows puts the link in place of %1; the quotes keep it one argument.
  return quoted(executablePath) + " \"%1\"";
}

std::vector<RegistryEntry> urlSchemeEntries(const std::string& executablePath) {
  const std::string scheme(kSchemeKey);
  const std::string progId(kProgIdKey);
  const std::string capabilities(kCapabilitiesKey);
  const std::string icon = iconReference(executablePath);
  const std::string command = openCommand(executablePath);
  // An empty value name stands for the key's default value. The empty "URL Protocol" value is what
  // marks a key as a URL scheme for Windows.
  return {
      {scheme, "", "URL:Helvaran Qor"},
      {scheme, "URL Protocol", ""},
      {scheme + "\\DefaultIcon", "", icon},
      {scheme + "\\shell\\open\\command", "", command},
      {progId, "", "URL:Helvaran Qor"},
      {progId, "URL Protocol", ""},
      {progId + "\\Application", "ApplicationName", "Helvaran Qor"},
      {progId + "\\DefaultIcon", "", icon},
      {progId + "\\shell\\open\\command", "", command},
      {capabilities, "ApplicationName", "Helvaran Qor"},
      {capabilities, "ApplicationDescription", "Helvaran Qor editor"},
      {capabilities + "\\URLAssociations", std::string(kSchemeName), "HelvaranQor.Url"},
      {std::string(kRegisteredApplicationsKey), std::string(kRegisteredApplicationName),
       capabilities},
  };
}

bool modulePathUsable(std::size_t units) { return units > 0 && units < kModulePathUnits; }

// Counts the terminator, at two bytes a unit: 3 characters take 8 bytes.
std::size_t registryStringBytes(const std::u16string& data) { return (data.size() + 1) * 2; }

Rect firstWindowGeometry(int dpi) {
  // At 144 dpi the scale is 1.5, which gives 15, 15, 1920, 1080; fractions are cut off.
  const double scale = dpi / 96.0;
  const auto scaled = [scale](int units) { return static_cast<int>(units * scale); };
  return {scaled(10), scaled(10), scaled(1280), scaled(720)};
}

int mulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const long long product = static_cast<long long>(a) * b;
  // Adding half the divisor to the magnitude rounds to the nearest, with halves away from zero: 5
  // * 1 / 2 gives 3 and -5 * 1 / 2 gives -3. The 64-bit product cannot overflow.
  const long long magnitude = (std::llabs(product) + std::llabs(static_cast<long long>(c)) / 2) /
                              std::llabs(static_cast<long long>(c));
  return static_cast<int>(((product < 0) != (c < 0)) ? -magnitude : magnitude);
}

int storedAuthSide(const std::optional<std::int64_t>& stored, int fallback) {
  // The range is checked in 64 bits, before the cast could cut off a large stored number.
  if (!stored || *stored < kAuthMinStored || *stored > kAuthMaxStored) return fallback;
  return static_cast<int>(*stored);
}

std::optional<Size> authSizeToStore(bool maximised, bool minimised, Size pixels, int dpi) {
  if (maximised || minimised) return std::nullopt;
  // Stored sizes do not depend on the screen's scale: 1200 x 900 pixels at 144 dpi are stored as
  // 800 x 600.
  const Size units{mulDiv(pixels.width, 96, dpi), mulDiv(pixels.height, 96, dpi)};
  if (units.width < kAuthMinStored || units.height < kAuthMinStored) return std::nullopt;
  return units;
}

Rect placeAuthWindow(const Rect& main, const Rect& work, Size stored, int dpi) {
  const int w = std::min(mulDiv(stored.width, dpi, 96), work.width);
  const int h = std::min(mulDiv(stored.height, dpi, 96), work.height);
  int x = main.left + (main.right() - w - main.left) / 2;
  int y = main.top + (main.bottom() - h - main.top) / 2;
  // Centred over the main window, then pushed back into the work area. With main from 1800 to
  // 2200, a width of 600 and a work area from 0 to 1920, x goes from 1700 to 1320. The width was
  // capped above, so the left edge fits too.
  x = std::max(std::min(x, work.right() - w), work.left);
  y = std::max(std::min(y, work.bottom() - h), work.top);
  return {x, y, w, h};
}

bool isAuthBrowser(std::string_view executableName) {
  return std::find(kAuthBrowsers.begin(), kAuthBrowsers.end(), executableName) !=
         kAuthBrowsers.end();
}

std::string toLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

std::string pathBaseName(std::string_view path) {
  const auto cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool isAcceptableAuthUrl(std::string_view url) {
  for (const char c : url) {
    const auto u = static_cast<unsigned char>(c);
    // Quotes, spaces and backslashes are refused anywhere in the URL, because
    // authBrowserCommandLine puts it between double quotes without escaping.
    if (u <= 0x20 || u >= 0x7f || c == '"' || c == '\'' || c == '\\') return false;
  }
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size() || toLowerAscii(url.substr(0, scheme.size())) != scheme) {
    return false;
  }
  const std::string_view rest = url.substr(scheme.size());
  // The authority ends at the first slash, question mark or hash, or with the text. User names
  // before the host are refused below: the @ is neither a host character nor a port digit.
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const auto colon = authority.find(':');
  const std::string_view host = authority.substr(0, colon);
  if (host.empty() || host.front() == '.' || host.front() == '-') return false;
  if (!std::all_of(host.begin(), host.end(), isHostCharacter)) return false;
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
  }
  return true;
}

std::string authBrowserCommandLine(const std::string& browserPath, const std::string& url,
                                   Size stored) {
  if (!isAcceptableAuthUrl(url)) return {};
  return quoted(browserPath) + " --app=" + quoted(url) + " --window-size=" +
         std::to_string(stored.width) + "," + std::to_string(stored.height);
}

}  // namespace zumbralo::program
