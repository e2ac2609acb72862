// The release feeds of the custom firmware's web site: one JSON document per pedal family that
// lists the published firmwares, how firmware versions compare, and how a family's firmware is
// named to the user. One reader of the feed's entries (readQorFeed) serves the minimum-firmware
// gate and the update advice (parseQorReleaseFeed) and the flasher (fwParseFeed), each with the
// words and the strictness it reads them with.
#pragma once

#include <cstddef>
#include <cstdint>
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

// One entry of a release feed as the site writes it, with every member a reader of the feed
// takes. The gate's releases and the flasher's are both made from these.
struct QorFeedEntry {
  std::string version{};
  std::string file{};
  // As written; none when absent or null.
  std::optional<std::string> status{};
  std::optional<std::string> notesHtml{};
  // Only in a reading that takes them (QorFeedReading::sizeAndHash).
  std::optional<std::string> sha256{};
  // A whole number of bytes; a number beyond the range saturates, which no download matches.
  std::optional<std::int64_t> size{};
  DeviceModel device = DeviceModel::cinderVane;

  bool operator==(const QorFeedEntry&) const = default;
};

// How a caller reads the feed: the words of its refusals and how strict it is.
struct QorFeedReading {
  // Begins the refusal for the entry at index N, followed by N: "releases.json: release ".
  std::string entryName{};
  // The refusal of a feed without a list; none: such a feed has no entries.
  std::optional<std::string> noList{};
  // "size" (a number) and "sha256" (a text) are read, and refuse the feed when of another type.
  bool sizeAndHash = false;
  // The optional members' types are checked on every object entry, also one skipped for its
  // version or file, so that a feed of the wrong shape is not read in part.
  bool checkSkipped = false;
};

// The entries of a feed in feed order: a bare list or an object whose "releases" is one.
// Entries that are not objects with a text "version" and "file" are skipped. Throws FormatError
// with the reader's words for text that is not JSON, `noList` without a list, and
// `entryName` + N + ": \"status\" is not a text" for an optional member of another type
// ("status", "sha256", "notes_html" texts, "size" a number; null counts as absent).
std::vector<QorFeedEntry> readQorFeed(std::string_view text, const QorFeedReading& reading);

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
