// A release feed through the update advice, for pedals on and off the custom firmware: the advice
// never fails, and any link it offers stays on the feed's own site.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_release_feed.h"
#include "zumbralo/qor/qor_update_advice.h"

namespace {

using namespace zumbralo;
using fuzz::require;

const QUrl kFeed(QStringLiteral("https://feeds.example.com/cv/releases.json"));

// Compares scheme, host and port but not the path, so a link into another folder of the site
// passes. port() gives -1 when an address names none, so a link with an explicit :443 would not
// match kFeed.
void requireOnSite(const std::optional<QUrl>& uri) {
  if (!uri) return;
  require(uri->scheme() == kFeed.scheme() && uri->host() == kFeed.host() && uri->port() == kFeed.port(),
          "an offered link stays on the feed's site");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), data ? size : 0);
  std::vector<QorRelease> releases;
  try {
    // Only the reading is guarded: a refused feed ends the run here, while an exception out of the
    // advice below escapes and counts as a failure.
    releases = parseQorReleaseFeed(text);
  } catch (const std::exception&) {
    return 0;
  }
  for (const char* version : {"", "Qor0.1", "EC-Qor0.1", "T2-Qor0.1", "cv-NAM0.1", "Qor99.9"}) {
    QorCapabilities caps;
    // The empty string leaves caps without info, which stands for a pedal off the custom firmware.
    if (*version) {
      caps.longNames = true;
      QorInfo info;
      info.version = version;
      caps.info = info;
    }
    // Every version meets every family, also one its prefix does not fit, such as EC-Qor0.1 with
    // torvane2.
    for (DeviceModel family : {DeviceModel::cinderVane, DeviceModel::emberCrate, DeviceModel::torvane2}) {
      const auto advice = adviseQorUpdate(caps, releases, kFeed, std::nullopt, family, releases, kFeed, false);
      if (!advice) continue;
      (void)qorUpdateTexts(*advice);
      if (const auto* offer = std::get_if<QorUpdateAvailable>(&*advice)) {
        requireOnSite(offer->fileUri);
        requireOnSite(offer->notesUri);
      }
    }
  }
  return 0;
}
