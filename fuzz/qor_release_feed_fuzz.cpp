// Release feed texts as the custom firmware's site serves them: the feed parser gives releases
// or refuses with a FormatError, the minimum reader never fails and gives only a minimum with
// numbers, and every address resolved from a feed's names stays on the feed's own site.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_min_supported.h"
#include "zumbralo/qor/qor_release_feed.h"

namespace {

using zumbralo::fuzz::require;

const QUrl kFeed(QStringLiteral("https://feeds.example.com/cv/releases.json"));

void requireOnFeedsSite(const std::optional<QUrl>& uri) {
  if (!uri) return;
  require(uri->scheme() == kFeed.scheme() && uri->host() == kFeed.host() && uri->port() == kFeed.port(),
          "a resolved address stays on the feed's site");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::optional<std::string> minimum = parseQorMinSupported(text);
  if (minimum) require(qorMinimumNumbers(*minimum).has_value(), "a feed's minimum has numbers");

  std::vector<QorRelease> releases;
  try {
    releases = parseQorReleaseFeed(text);
  } catch (const FormatError&) {
    return 0;
  }
  for (const QorRelease& release : releases) {
    requireOnFeedsSite(qorFeedResolved(kFeed, release.file));
    if (release.notesHtml) requireOnFeedsSite(qorFeedResolved(kFeed, *release.notesHtml));
  }
  if (const std::optional<QorRelease> latest = latestQorRelease(releases)) {
    require(qorVersionNumbers(latest->version).has_value(), "the newest release has numbers");
  }

  // The verdict for an old pedal of each family, with whatever the feed says.
  for (const DeviceModel family : kDeviceModels) {
    QorCapabilities caps;
    caps.longNames = true;
    const std::string prefix =
        family == DeviceModel::emberCrate ? "EC-" : (family == DeviceModel::torvane2 ? "T2-" : "");
    caps.info = QorInfo{1, prefix + "Qor0.1", 0, 30, {}, 0};
    if (const auto verdict = qorSupportCheck(caps, family, minimum.value_or("0.9.8"), releases, kFeed)) {
      require(verdict->family == family, "the verdict is the checked family's");
      requireOnFeedsSite(verdict->downloadUri);
      requireOnFeedsSite(verdict->notesUri);
      if (verdict->latest) require(verdict->latest->device == family, "the newest release is the family's");
    }
  }
  return 0;
}
