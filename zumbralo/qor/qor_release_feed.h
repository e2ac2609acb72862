// The release feeds of the custom firmware's web site: one JSON document per pedal family that
// lists the published firmwares, how firmware versions compare, and how a family's firmware is
// named to the user. The minimum-firmware gate reads them; the update advice and flashing will.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "zumbralo/model/device_model.h"

namespace zumbralo {

// One entry of a release feed.
struct QorRelease {
  std::string version;
  // "stable", "tested" or "beta" as the feed writes it; "stable" when absent.
  std::string status = "stable";
  DeviceModel device = DeviceModel::cinderVane;
  // The firmware image, relative to the feed's own URI.
  std::string file;
  // The release-notes page, relative to the feed's own URI.
  std::optional<std::string> notesHtml;

  bool operator==(const QorRelease&) const = default;
};

// The entries of a feed: a bare list or an object whose "releases" is one. Entries that are not
// objects with a text "version" and "file" are skipped; the feed's order is kept. Throws
// FormatError "releases.json: no releases list" without a list, the JSON reader's own words
// (as a FormatError) for text that is not JSON, and a FormatError naming the entry when its
// "status" or "notes_html" is neither a text nor null.
std::vector<QorRelease> parseQorReleaseFeed(std::string_view text);

// The family of an entry's "device" (null for a missing one): none or null is the Cinder Vane;
// a text without blanks, in any case, "cindervane"/"cv", "embercrate"/"ec", "torvane2"/"t2";
// anything else `unknown`.
DeviceModel qorFeedDevice(const nlohmann::ordered_json& value);

// -1, 0 or 1, part by part up to the longer list, a missing part counting as 0: 1.5 equals 1.5.0
// and 1.10 is newer than 1.9.
int compareQorVersions(const std::vector<int>& a, const std::vector<int>& b);

// The entry with the highest version numbers among those whose version has numbers, the first
// of equal ones; the status plays no part, so a beta may be the newest. None when no entry has
// numbers.
std::optional<QorRelease> latestQorRelease(const std::vector<QorRelease>& releases);

// A family's firmware as the user reads it: "Ember Crate Qor 0.6", "Torvane 2 Qor 0.2", and
// "Qor 0.9.8" for every other family.
std::string qorFamilyLabel(DeviceModel family, std::string_view version);

}  // namespace zumbralo
