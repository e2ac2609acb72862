/*
 * Reads a firmware feed's JSON into entries, turns those into releases and picks the newest by
 * version number. readQorFeed makes one pass over the list, and its QorFeedReading argument
 * decides the error words, which members are read and which entries are checked.
 * parseQorReleaseFeed runs that pass with its own settings and moves the results into QorRelease
 * values, which latestQorRelease can then compare. Nothing is kept between calls, and a malformed
 * member ends the whole read with an exception instead of dropping one entry.
 */
#include "zumbralo/qor/qor_release_feed.h"

#include <cmath>
#include <limits>

#include "zumbralo/model/device_file_checks.h"
#include "zumbralo/model/json_fields.h"
#include "zumbralo/model/json_nesting.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/qor/qor_info.h"

namespace zumbralo {
namespace {

// The index counts from 0 and includes skipped entries, so it is the position in the feed's own
// list.
std::string entryName(const QorFeedReading& reading, std::size_t index) {
  return reading.entryName + std::to_string(index);
}

// A member that may be absent or null, else must be a text.
std::optional<std::string> optionalText(const OrderedJson& entry, const char* key, const QorFeedReading& reading,
                                        std::size_t index) {
  const OrderedJson* value = jsonMemberOrNull(entry, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) throw FormatError(entryName(reading, index) + ": \"" + key + "\" is not a text");
  return value->get<std::string>();
}

// A number taken as a whole number of bytes; beyond the range of one it saturates.
std::optional<std::int64_t> optionalSize(const OrderedJson& entry, const QorFeedReading& reading, std::size_t index) {
  const OrderedJson* value = jsonMemberOrNull(entry, "size");
  if (!value) return std::nullopt;
  if (value->is_number_integer()) {
    // This test comes before the signed read, where 9223372036854775808 would not fit and could
    // come out negative.
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
      return std::numeric_limits<std::int64_t>::max();
    }
    return value->get<std::int64_t>();
  }
  if (value->is_number_float()) {
    // Truncation goes toward zero: 1536.9 becomes 1536 and -0.5 becomes 0. The limits below lie
    // just inside the 64-bit range (about 9.223e18), because casting a double outside that range
    // is undefined.
    const double d = std::trunc(value->get<double>());
    if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
  }
  throw FormatError(entryName(reading, index) + ": \"size\" is not a number");
}

bool textMember(const OrderedJson& entry, const char* key) {
  const OrderedJson* value = jsonMember(entry, key);
  return value && value->is_string();
}

}  // namespace

std::vector<QorFeedEntry> readQorFeed(std::string_view text, const QorFeedReading& reading) {
  const OrderedJson json = parseJsonNested(text);
  const OrderedJson* list = &json;
  // A bare list stays the root itself; an object without "releases" leaves a null pointer, which
  // the next test handles like a value that is no list.
  if (json.is_object()) list = jsonMember(json, "releases");
  std::vector<QorFeedEntry> entries;
  if (!list || !list->is_array()) {
    if (reading.noList) throw FormatError(*reading.noList);
    return entries;
  }
  for (std::size_t i = 0; i < list->size(); ++i) {
    const OrderedJson& entry = (*list)[i];
    if (!entry.is_object()) continue;
    const bool usable = textMember(entry, "version") && textMember(entry, "file");
    // With checkSkipped, an unusable entry still passes through the type checks below and is
    // dropped only after them. An entry with "status": 5 and no "file" then refuses the feed;
    // without the flag it is passed over.
    if (!usable && !reading.checkSkipped) continue;
    QorFeedEntry read;
    // The order of these reads decides which error is reported when several members have a wrong
    // type: the first one read wins.
    read.status = optionalText(entry, "status", reading, i);
    if (reading.sizeAndHash) read.sha256 = optionalText(entry, "sha256", reading, i);
    read.notesHtml = optionalText(entry, "notes_html", reading, i);
    if (reading.sizeAndHash) read.size = optionalSize(entry, reading, i);
    if (!usable) continue;
    // Indexing a const JSON object requires the key to exist, which `usable` has established for
    // both members.
    read.version = entry["version"].get<std::string>();
    read.file = entry["file"].get<std::string>();
    const OrderedJson* device = jsonMember(entry, "device");
    // A default-constructed JSON value is null, so a missing "device" and an explicit null take
    // the same path.
    read.device = qorFeedDevice(device ? *device : OrderedJson());
    entries.push_back(std::move(read));
  }
  return entries;
}

std::vector<QorRelease> parseQorReleaseFeed(std::string_view text) {
  // Both flags keep their default of false: size and hash stay unread, and entries without a text
  // version or file are not type-checked.
  const QorFeedReading gate{.entryName = "releases.json: release ", .noList = "releases.json: no releases list"};
  std::vector<QorRelease> releases;
  for (QorFeedEntry& entry : readQorFeed(text, gate)) {
    // An absent or null status stays empty in the entry and becomes "stable" only here.
    releases.push_back(QorRelease{.version = std::move(entry.version),
                                  .status = entry.status.value_or("stable"),
                                  .device = entry.device,
                                  .file = std::move(entry.file),
                                  .notesHtml = std::move(entry.notesHtml)});
  }
  return releases;
}

DeviceModel qorFeedDevice(const nlohmann::ordered_json& value) {
  if (value.is_null()) return DeviceModel::cinderVane;
  if (!value.is_string()) return DeviceModel::unknown;
  std::string word;
  for (const char c : asciiLower(value.get_ref<const std::string&>())) {
    // Blanks inside the word go too, so "Ember Crate" matches "embercrate"; other separators stay,
    // so "ember-crate" is unknown.
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') word.push_back(c);
  }
  if (word == "cindervane" || word == "cv") return DeviceModel::cinderVane;
  if (word == "embercrate" || word == "ec") return DeviceModel::emberCrate;
  if (word == "torvane2" || word == "t2") return DeviceModel::torvane2;
  return DeviceModel::unknown;
}

int compareQorVersions(const std::vector<int>& a, const std::vector<int>& b) { return compareVersionNumbers(a, b); }

std::optional<QorRelease> latestQorRelease(const std::vector<QorRelease>& releases) {
  std::optional<QorRelease> latest;
  std::vector<int> latestNumbers;
  for (const QorRelease& release : releases) {
    const std::optional<std::vector<int>> numbers = qorVersionNumbers(release.version);
    if (!numbers) continue;
    // The strict comparison keeps the earlier of equal versions: 1.5 followed by 1.5.0 leaves 1.5.
    // latestNumbers is meaningful only once `latest` is set, hence the order of the two tests.
    if (!latest || compareQorVersions(*numbers, latestNumbers) > 0) {
      latest = release;
      latestNumbers = *numbers;
    }
  }
  return latest;
}

std::string qorFamilyLabel(DeviceModel family, std::string_view version) {
  switch (family) {
    case DeviceModel::emberCrate: return "Ember Crate Qor " + std::string(version);
    case DeviceModel::torvane2: return "Torvane 2 Qor " + std::string(version);
    default: return "Qor " + std::string(version);
  }
}

}  // namespace zumbralo
