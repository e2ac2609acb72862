// Firmware release feed texts as the site serves them, read as a family's feed and as the NAM
// edition's: the reader gives releases or refuses with a FormatError; every release has a
// version with numbers (marked "NAM" on the NAM feed), a lower-case hash when it has one, and
// the newest release of a family is one of that family's releases, found again by its hash.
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

namespace {

using namespace zumbralo;
using zumbralo::fuzz::require;

void check(std::string_view text, bool nam) {
  std::vector<FwRelease> releases;
  try {
    releases = fwParseFeed(text, nam);
  } catch (const FormatError&) {
    return;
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text, false);
  check(text, true);
  const std::span<const std::uint8_t> bytes(data, size);
  (void)fwImageIsQor(bytes);
  (void)fwImageIsNam(bytes);
  return 0;
}
