/*
 * Turns the 12 2A info reply into a QorInfo and back, and works out from it which pedal family and
 * features the firmware announces. parseQorInfo and buildQorInfoReply share one byte layout, so an
 * offset changed in one must change in the other. The family has two sources, the version text and
 * setting 126, which qorInfoFamily reconciles. The feature tests take an optional info and answer
 * false without one.
 */
#include "zumbralo/qor/qor_info.h"

#include <system_error>

#include "zumbralo/model/device_file_checks.h"
#include "zumbralo/model/nam_tag.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

constexpr std::uint8_t kProtocolVersion = 1;
constexpr std::size_t kVersionBytes = 16;
// The fixed part is 3 bytes of command and protocol version, 16 of version text, 4 of caps, then
// longNameMax at 23 and the pair count at 24, so the pairs start at 25.
constexpr std::size_t kSettingsAt = 25;
constexpr std::uint8_t kCaps2Marker = 0x04;
constexpr int kFamilySetting = 126;
constexpr int kHomeLayoutSetting = 40;

constexpr std::uint32_t kCapsUploadResync = 0x800;
constexpr std::uint32_t kCapsMidiMaps = 0x1000000;
constexpr std::uint32_t kCapsPedalFootswitches = 0x10000000;

// Reads little-endian, so 00 08 00 00 gives 0x800. The top byte is cast before its shift because a
// promoted int would reach its sign bit from 0x80 up. The caller must have checked that at + 3
// lies within the bytes.
std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::size_t at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// A repeated id keeps its first place and takes the latest value, so a list built through here
// holds each id once.
void setInOrder(std::vector<std::pair<int, int>>& settings, int id, int value) {
  for (auto& entry : settings) {
    if (entry.first == id) {
      entry.second = value;
      return;
    }
  }
  settings.emplace_back(id, value);
}

std::string_view trimmed(std::string_view text) {
  // isspace is undefined for negative values, which a plain char above 0x7F can be, hence the
  // unsigned char parameter.
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<int> QorInfo::setting(int id) const {
  for (const auto& [key, value] : settings) {
    if (key == id) return value;
  }
  return std::nullopt;
}

std::optional<std::vector<int>> QorInfo::versionNumbers() const { return qorVersionNumbers(version); }

// Trailing zero parts are dropped until two remain, so 1.2.0 reads "1.2" and 1.0.0 reads "1.0". A
// text that yields no numbers is shown as it stands.
std::string QorInfo::versionLabel() const {
  std::optional<std::vector<int>> numbers = versionNumbers();
  if (!numbers) return version;
  while (numbers->size() > 2 && numbers->back() == 0) numbers->pop_back();
  std::string label;
  for (std::size_t i = 0; i < numbers->size(); ++i) {
    if (i > 0) label += '.';
    label += std::to_string((*numbers)[i]);
  }
  return label;
}

QorInfo QorInfo::withSetting(int id, int value) const {
  QorInfo copy = *this;
  setInOrder(copy.settings, id, value);
  return copy;
}

QorInfo QorInfo::withCaps2(std::uint32_t bits) const {
  QorInfo copy = *this;
  copy.caps2 = bits;
  return copy;
}

Bytes qorInfoRequest() { return {0x12, 0x2A}; }

QorInfo parseQorInfo(std::span<const std::uint8_t> reply) {
  // The 25-byte minimum covers the fixed reads below, up to index 24.
  if (reply.size() < kSettingsAt || reply[0] != 0x12 || reply[1] != 0x2A) throw FormatError("not a 12 2A reply");
  if (reply[2] != kProtocolVersion) {
    throw FormatError("12 2A protocol version " + std::to_string(reply[2]) + " not supported (this app knows " +
                      std::to_string(kProtocolVersion) + ")");
  }
  QorInfo info;
  std::string tag;
  // The text ends at the first zero byte or after 16 bytes, since a text that fills the field has
  // no terminator.
  for (std::size_t i = 3; i < 3 + kVersionBytes && reply[i] != 0; ++i) tag.push_back(static_cast<char>(reply[i]));
  info.version = latin1ToUtf8(tag);
  info.caps = u32At(reply, 19);
  info.longNameMax = reply[23];
  const std::size_t pairs = reply[24];
  // With 3 pairs the tail is 25 + 6 = 31, and a caps2 block needs 5 bytes more, 36 in all.
  const std::size_t tail = kSettingsAt + 2 * pairs;
  if (reply.size() < tail) throw FormatError("12 2A reply truncated");
  // The second capability word is optional: without the marker and its four bytes caps2 stays 0
  // and the reply is still accepted.
  if (reply.size() >= tail + 5 && reply[tail] == kCaps2Marker) info.caps2 = u32At(reply, tail + 1);
  for (std::size_t i = 0; i < pairs; ++i) {
    setInOrder(info.settings, reply[kSettingsAt + 2 * i], reply[kSettingsAt + 2 * i + 1]);
  }
  return info;
}

Bytes buildQorInfoReply(const QorInfo& info) {
  Bytes reply{0x12, 0x2A, kProtocolVersion};
  Bytes tag = latin1BytesOf(info.version, kVersionBytes);
  // The field must be exactly 16 bytes, or caps and everything after it would miss the offsets the
  // parser reads.
  tag.resize(kVersionBytes, 0);
  reply.insert(reply.end(), tag.begin(), tag.end());
  const Bytes caps = QorProtocol::u32(info.caps);
  reply.insert(reply.end(), caps.begin(), caps.end());
  reply.push_back(static_cast<std::uint8_t>(info.longNameMax));
  reply.push_back(static_cast<std::uint8_t>(info.settings.size()));
  for (const auto& [id, value] : info.settings) {
    reply.push_back(static_cast<std::uint8_t>(id));
    reply.push_back(static_cast<std::uint8_t>(value));
  }
  // A zero word is left out, which parses back to the same 0.
  if (info.caps2 != 0) {
    reply.push_back(kCaps2Marker);
    const Bytes caps2 = QorProtocol::u32(info.caps2);
    reply.insert(reply.end(), caps2.begin(), caps2.end());
  }
  return reply;
}

std::optional<std::vector<int>> qorVersionNumbers(std::string_view text) {
  // One reading of version texts for the app and its preset files.
  return tagVersionNumbers(text);
}

// ---- the pedal family the info announces ----

DeviceModel qorTagFamily(std::string_view tag) {
  const std::string upper = asciiUpper(tag);
  // The last "QOR" splits the text, so "EC-Qor0.5" leaves the prefix "EC-".
  const std::size_t at = upper.rfind("QOR");
  if (at == std::string::npos) {
    // Without "QOR", a NAM tag or an empty text still counts as a Cinder Vane.
    if (namTagOf(tag) || tag.empty()) return DeviceModel::cinderVane;
    return DeviceModel::unknown;
  }
  const std::string_view prefix = trimmed(std::string_view(upper).substr(0, at));
  if (prefix.empty()) return DeviceModel::cinderVane;
  if (prefix == "EC-") return DeviceModel::emberCrate;
  if (prefix == "T2-") return DeviceModel::torvane2;
  return DeviceModel::unknown;
}

std::optional<DeviceModel> qorSettingFamily(const QorInfo& info) {
  switch (info.setting(kFamilySetting).value_or(0)) {
    case 1: return DeviceModel::cinderVane;
    case 2: return DeviceModel::emberCrate;
    case 3: return DeviceModel::torvane2;
    default: return std::nullopt;
  }
}

// The version text and the setting must not contradict each other: "EC-Qor0.5" with setting 126 at
// 3 gives unknown, while at 2 or missing it gives Ember Crate. When the text tells nothing, the
// setting decides alone.
DeviceModel qorInfoFamily(const QorInfo& info) {
  const DeviceModel byTag = qorTagFamily(info.version);
  const std::optional<DeviceModel> bySetting = qorSettingFamily(info);
  if (byTag == DeviceModel::unknown) return bySetting.value_or(DeviceModel::unknown);
  if (!bySetting || *bySetting == byTag) return byTag;
  return DeviceModel::unknown;
}

// Folds unknown into none, so callers can tell a definite family from no usable announcement with
// one test.
std::optional<DeviceModel> qorAnnouncedFamily(const std::optional<QorInfo>& info) {
  if (!info) return std::nullopt;
  const DeviceModel family = qorInfoFamily(*info);
  if (family == DeviceModel::unknown) return std::nullopt;
  return family;
}

// ---- features ----

bool qorSupportsMidiMaps(const std::optional<QorInfo>& info) {
  // Either bit is enough here, while qorSupportsMidiPedals insists on kCapsMidiMaps.
  return info && (info->caps & (kCapsMidiMaps | kCapsPedalFootswitches)) != 0;
}

bool qorSupportsMidiPedals(const std::optional<QorInfo>& info) { return info && (info->caps & kCapsMidiMaps) != 0; }

bool qorSupportsUploadResync(const std::optional<QorInfo>& info) {
  return info && (info->caps & kCapsUploadResync) != 0;
}

bool qorFactoryResetConfirmOnPedal(const std::optional<QorInfo>& info) {
  return info && info->setting(kHomeLayoutSetting).has_value();
}

}  // namespace zumbralo
