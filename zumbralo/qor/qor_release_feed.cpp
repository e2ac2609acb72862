#include "zumbralo/qor/qor_release_feed.h"

#include "zumbralo/model/device_file_checks.h"
#include "zumbralo/model/json_fields.h"
#include "zumbralo/model/json_nesting.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/qor/qor_info.h"

namespace zumbralo {
namespace {

// A member that may be absent or null, else must be a text.
std::optional<std::string> optionalText(const OrderedJson& entry, const char* key, std::size_t index) {
  const OrderedJson* value = jsonMemberOrNull(entry, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) {
    throw FormatError("releases.json: release " + std::to_string(index) + ": \"" + key + "\" is not a text");
  }
  return value->get<std::string>();
}

bool textMember(const OrderedJson& entry, const char* key) {
  const OrderedJson* value = jsonMember(entry, key);
  return value && value->is_string();
}

}  // namespace

std::vector<QorRelease> parseQorReleaseFeed(std::string_view text) {
  const OrderedJson json = parseJsonNested(text);
  const OrderedJson* list = &json;
  if (json.is_object()) list = jsonMember(json, "releases");
  if (!list || !list->is_array()) throw FormatError("releases.json: no releases list");
  std::vector<QorRelease> releases;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const OrderedJson& entry = (*list)[i];
    if (!entry.is_object() || !textMember(entry, "version") || !textMember(entry, "file")) continue;
    QorRelease release;
    release.version = entry["version"].get<std::string>();
    release.status = optionalText(entry, "status", i).value_or("stable");
    const OrderedJson* device = jsonMember(entry, "device");
    release.device = qorFeedDevice(device ? *device : OrderedJson());
    release.file = entry["file"].get<std::string>();
    release.notesHtml = optionalText(entry, "notes_html", i);
    releases.push_back(std::move(release));
  }
  return releases;
}

DeviceModel qorFeedDevice(const nlohmann::ordered_json& value) {
  if (value.is_null()) return DeviceModel::cinderVane;
  if (!value.is_string()) return DeviceModel::unknown;
  std::string word;
  for (const char c : asciiLower(value.get_ref<const std::string&>())) {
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
