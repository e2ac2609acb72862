// The Windows app's update feed as the site serves it, read at an https address and at a
// loopback http one, and refused at a plain http address elsewhere. A release the reader gives
// is one the app may download and start: a version with one to four numbers, an installer name
// that stays in its folder and ends ".exe", the installer's address in the feed's own folder
// under that very name, a size of at least 1 and a hash of 64 lower-case hexadecimal digits;
// the input's own bytes pass the download check only when they are that size and hash. The
// versions read also compare as an order (never newer than themselves).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <QUrl>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/qor/flash/fw_source.h"
#include "zumbralo/qor/qor_windows_feed.h"

namespace {

using namespace zumbralo;
using zumbralo::fuzz::require;

bool lowerHex(const std::string& text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void check(std::string_view text, std::span<const std::uint8_t> bytes, const QUrl& feedUri) {
  const std::optional<QorWindowsRelease> release = parseQorWindowsFeed(text, feedUri);
  if (!release) return;
  const std::optional<std::vector<int>> numbers = qorAppVersionNumbers(release->version);
  require(numbers && !numbers->empty() && numbers->size() <= 4, "a release's version has one to four numbers");
  require(!qorAppVersionIsNewer(release->version, release->version), "a version is not newer than itself");
  require(qorInstallerNameIsSafe(release->file), "the installer's name is a plain program name");
  require(release->uri.adjusted(QUrl::RemoveFilename) ==
              feedUri.adjusted(QUrl::RemoveFilename | QUrl::RemoveQuery | QUrl::RemoveFragment),
          "the installer lies in the feed's folder");
  require(release->uri.fileName() == QString::fromStdString(release->file), "the address names the installer");
  require(!release->uri.hasQuery() && !release->uri.hasFragment(), "the address has no query or fragment");
  require(release->size >= 1, "a release has a size");
  require(release->sha256.size() == 64 && lowerHex(release->sha256), "a release has a lower-case hash");
  bool matched = true;
  try {
    checkQorWindowsDownload(bytes, *release);
  } catch (const QorNativeUpdateMismatch&) {
    matched = false;
  }
  require(matched == (static_cast<std::int64_t>(bytes.size()) == release->size && sha256Hex(bytes) == release->sha256),
          "a download passes exactly when its size and hash are the release's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::span<const std::uint8_t> bytes(data, size);
  check(text, bytes, QUrl("https://cindervane.example.com/windows/latest.json"));
  check(text, bytes, QUrl("http://127.0.0.1:8080/w/latest.json?fresh=1"));
  require(!parseQorWindowsFeed(text, QUrl("http://cindervane.example.com/windows/latest.json")),
          "a feed over plain http from another machine names nothing");
  const std::optional<std::vector<int>> numbers = qorAppVersionNumbers(text);
  if (numbers) require(numbers->size() >= 1 && numbers->size() <= 4, "a version has one to four numbers");
  (void)qorInstallerNameIsSafe(text);
  return 0;
}
