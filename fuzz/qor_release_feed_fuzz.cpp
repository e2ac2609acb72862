// Release feed texts as the custom firmware's site serves them, read by the one feed reader as
// the gate reads them and as the flasher does (a family's feed and the NAM edition's): each
// reading gives releases or refuses with a FormatError, and where both read the feed the
// flasher's releases are the gate's whose versions have numbers. The minimum reader never fails
// and gives only a minimum with numbers; every address resolved from a feed's names stays on the
// feed's own site; the flasher's newest release of a family is one of that family's releases,
// found again by its hash.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/qor/flash/fw_source.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_min_supported.h"
#include "zumbralo/qor/qor_release_feed.h"

namespace {

using namespace zumbralo;
using zumbralo::fuzz::require;

const QUrl kFeed(QStringLiteral("https://feeds.example.com/cv/releases.json"));

void requireOnFeedsSite(const std::optional<QUrl>& uri) {
  if (!uri) return;
  require(uri->scheme() == kFeed.scheme() && uri->host() == kFeed.host() && uri->port() == kFeed.port(),
          "a resolved address stays on the feed's site");
}

// The gate's reading: the minimum, the resolved addresses and the verdict for an old pedal of
// each family, with whatever the feed says. None when it refuses the feed.
std::optional<std::vector<QorRelease>> checkGate(std::string_view text) {
  const std::optional<std::string> minimum = parseQorMinSupported(text);
  if (minimum) require(qorMinimumNumbers(*minimum).has_value(), "a feed's minimum has numbers");

  std::vector<QorRelease> releases;
  try {
    releases = parseQorReleaseFeed(text);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  for (const QorRelease& release : releases) {
    requireOnFeedsSite(qorFeedResolved(kFeed, release.file));
    if (release.notesHtml) requireOnFeedsSite(qorFeedResolved(kFeed, *release.notesHtml));
  }
  if (const std::optional<QorRelease> latest = latestQorRelease(releases)) {
    require(qorVersionNumbers(latest->version).has_value(), "the newest release has numbers");
  }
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
  return releases;
}

// The flasher's reading: every release has a version with numbers (marked "NAM" on the NAM
// feed) and a lower-case hash when it has one. None when it refuses the feed.
std::optional<std::vector<FwRelease>> checkFlasher(std::string_view text, bool nam) {
  std::vector<FwRelease> releases;
  try {
    releases = fwParseFeed(text, nam);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  for (const FwRelease& release : releases) {
    require(qorVersionNumbers(release.version).has_value(), "a release's version has numbers");
    require(fwIsNamVersion(release.version) || !nam, "the NAM feed marks its versions");
    if (nam) require(release.version.starts_with("NAM"), "the mark comes first");
    if (release.sha256) require(asciiLower(*release.sha256) == *release.sha256, "the hash is in lower case");
    (void)release.statusSuffix();
    (void)fwCompare(FwInstalledQor{release.version}, release.version);
  }
  for (const DeviceModel family : kDeviceModels) {
    const std::optional<FwRelease> latest = fwLatest(releases, family);
    bool any = false;
    for (const FwRelease& release : releases) any = any || release.device == family;
    require(latest.has_value() == any, "a family with releases has a newest one");
    if (!latest) continue;
    require(latest->device == family, "the newest release is of the family");
    if (latest->sha256) {
      const std::optional<FwRelease> found = fwReleaseBySha(releases, *latest->sha256);
      require(found && found->sha256 == latest->sha256, "the newest release is found by its hash");
    }
  }
  return releases;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::vector<QorRelease>> gate = checkGate(text);
  const std::optional<std::vector<FwRelease>> flasher = checkFlasher(text, false);
  (void)checkFlasher(text, true);
  if (gate && flasher) {
    std::vector<QorRelease> numbered;
    for (const QorRelease& release : *gate) {
      if (qorVersionNumbers(release.version)) numbered.push_back(release);
    }
    require(numbered.size() == flasher->size(), "the flasher reads the gate's numbered releases");
    for (std::size_t i = 0; i < numbered.size() && i < flasher->size(); ++i) {
      const FwRelease& f = (*flasher)[i];
      require(f.version == numbered[i].version && f.status == numbered[i].status && f.file == numbered[i].file &&
                  f.device == numbered[i].device,
              "both readings read an entry alike");
    }
  }
  const std::span<const std::uint8_t> bytes(data, size);
  (void)fwImageIsQor(bytes);
  (void)fwImageIsNam(bytes);
  return 0;
}
