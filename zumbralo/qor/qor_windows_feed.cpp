/*
 * Decides whether an update feed names an installer the app may offer, and later whether the
 * downloaded bytes are that installer. parseQorWindowsFeed first judges the feed's address, then
 * each member in turn, and gives up at the first one that fails, so a returned release has every
 * field filled and checked. Version comparison is separate, and the caller has to ask for it.
 * checkQorWindowsDownload takes the parsed release, repeats the minimum demands on size and hash,
 * and reports a mismatch by throwing, unlike the parsing functions, which return none.
 */
#include "zumbralo/qor/qor_windows_feed.h"

#include <charconv>
#include <limits>

#include "zumbralo/json/json_nesting.h"
#include "zumbralo/model/json_fields.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/qor/flash/fw_source.h"

namespace zumbralo {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) { return hexDigitValue(c) >= 0; }

// A dotted IPv4 address of the loopback net: four numbers of 0..255, the first 127.
bool isLoopbackIpv4(std::string_view host) {
  // The loop runs while i <= size so that an empty last part is still seen: "127.0.0." fails on it
  // instead of passing as three parts.
  int parts = 0;
  int first = -1;
  std::size_t i = 0;
  while (i <= host.size()) {
    const std::size_t end = host.find('.', i);
    const std::string_view part = host.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    // Three digits at most keep the value at 999 or below, so the sum cannot overflow before the
    // 255 test.
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (char c : part) {
      if (!isDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    if (parts == 0) first = value;
    ++parts;
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  return parts == 4 && first == 127;
}

// Unsigned is tested first because the JSON library also counts unsigned numbers as integers, and
// a value above the signed maximum would not survive the conversion. A number written as 5.0 is a
// float and gives none; negatives pass here and fail the caller's minimum of 1.
std::optional<std::int64_t> wholeSize(const OrderedJson& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::string> textOf(const OrderedJson& object, const char* key) {
  const OrderedJson* value = jsonMember(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

// "1.4.2+17" gives 1, 4, 2. An empty text, "1.", "1..2" and "v1" all fail because a position has
// no digit.
std::optional<std::vector<int>> qorAppVersionNumbers(std::string_view text) {
  std::string_view version = asciiTrimmed(text);
  version = version.substr(0, version.find('+'));
  std::vector<int> numbers;
  std::size_t i = 0;
  while (true) {
    std::size_t end = i;
    while (end < version.size() && isDigit(version[end])) ++end;
    if (end == i) return std::nullopt;
    int value = 0;
    const auto [last, error] = std::from_chars(version.data() + i, version.data() + end, value);
    // Catches a number too large for an int, which from_chars reports as an error instead of
    // wrapping.
    if (error != std::errc() || last != version.data() + end) return std::nullopt;
    numbers.push_back(value);
    if (numbers.size() > 4) return std::nullopt;
    if (end == version.size()) break;
    if (version[end] != '.') return std::nullopt;
    i = end + 1;
  }
  return numbers;
}

// Numbers are compared, not text: "1.10" is newer than "1.9", and "1.2" equals "1.2.0". Versions
// that differ only after "+" are equal, so neither is newer.
bool qorAppVersionIsNewer(std::string_view candidate, std::string_view current) {
  const std::optional<std::vector<int>> a = qorAppVersionNumbers(candidate);
  const std::optional<std::vector<int>> b = qorAppVersionNumbers(current);
  if (!a || !b) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    const int x = i < a->size() ? (*a)[i] : 0;
    const int y = i < b->size() ? (*b)[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

bool qorInstallerNameIsSafe(std::string_view name) {
  // The size test refuses a bare ".exe" and also keeps the subtraction in substr from wrapping.
  if (name.size() <= 4 || asciiLower(name.substr(name.size() - 4)) != ".exe") return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (const char c : name) {
    // Where char is signed, the bytes of a non-ASCII UTF-8 name would be negative and fall below
    // 0x20; the cast keeps them allowed.
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

bool qorWindowsFeedIsTrusted(const QUrl& feedUri) {
  if (!feedUri.isValid() || feedUri.host().isEmpty()) return false;
  const QString scheme = feedUri.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  if (scheme != QLatin1String("http")) return false;
  const std::string host = feedUri.host().toLower().toStdString();
  // QUrl returns an IPv6 host without its brackets, hence the plain "::1". The names are compared
  // whole, so a longer host that merely starts with "localhost" is refused.
  return host == "localhost" || host == "::1" || isLoopbackIpv4(host);
}

std::optional<QorWindowsRelease> parseQorWindowsFeed(std::string_view text, const QUrl& feedUri) {
  if (!qorWindowsFeedIsTrusted(feedUri) || !jsonNestingWithin(text)) return std::nullopt;
  const OrderedJson json = OrderedJson::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;

  const std::optional<std::string> version = textOf(json, "version");
  if (!version || !qorAppVersionNumbers(*version)) return std::nullopt;
  const std::optional<std::string> file = textOf(json, "file");
  if (!file || !qorInstallerNameIsSafe(*file)) return std::nullopt;
  const OrderedJson* sizeValue = jsonMember(json, "size");
  const std::optional<std::int64_t> size = sizeValue ? wholeSize(*sizeValue) : std::nullopt;
  if (!size || *size < 1) return std::nullopt;
  const std::optional<std::string> sha = textOf(json, "sha256");
  if (!sha || sha->size() != 64) return std::nullopt;
  for (const char c : *sha) {
    if (!isHexDigit(c)) return std::nullopt;
  }

  // The name as a path of its own, so that a "?", "#" or "%" in it is part of the file name.
  QUrl relative;
  relative.setPath(QString::fromStdString(*file), QUrl::DecodedMode);
  const QUrl uri = feedUri.resolved(relative);
  // The feed's own query and fragment are removed because the installer's address has neither, and
  // they would make equal folders compare as different.
  const QUrl folder = feedUri.adjusted(QUrl::RemoveFilename | QUrl::RemoveQuery | QUrl::RemoveFragment);
  // Checks the resolved address itself, so the same-folder rule does not rest on the name test
  // alone.
  if (!uri.isValid() || uri.adjusted(QUrl::RemoveFilename) != folder) return std::nullopt;

  QorWindowsRelease release;
  release.version = std::string(asciiTrimmed(*version));
  release.file = *file;
  release.uri = uri;
  release.size = *size;
  // Lower case here lets checkQorWindowsDownload compare the digests as plain text.
  release.sha256 = asciiLower(*sha);
  return release;
}

// Size comes before the hash, so a cut-off download is reported with both counts and is not
// hashed. A default release has size 0, which an empty download would equal; the test for less
// than 1 refuses that pair.
void checkQorWindowsDownload(std::span<const std::uint8_t> bytes, const QorWindowsRelease& release) {
  const auto count = static_cast<std::int64_t>(bytes.size());
  // A release not read from a feed may lack either: it matches nothing.
  if (count != release.size || release.size < 1) {
    throw QorNativeUpdateMismatch("The download is " + std::to_string(count) + " bytes, the release list says " +
                                  std::to_string(release.size) + ".");
  }
  if (release.sha256.size() != 64 || sha256Hex(bytes) != release.sha256) {
    throw QorNativeUpdateMismatch("The download does not match the release list (SHA-256).");
  }
}

}  // namespace zumbralo
