// What a pedal running the custom firmware says about itself in its info reply (12 2A): the
// firmware version text, two capability words, the longest slot name it stores and the current
// value of each of its settings; the reply's codec, and what other code asks of an info (its
// version numbers, the pedal family it announces, the features its capability words name).
// The Qor controller keeps the latest info it received; the virtual pedal answers with the
// builder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zumbralo/model/device_model.h"
#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

struct QorInfo {
  // Always 1: the parser refuses other versions.
  int protocolVersion = 1;
  // The firmware version text ("EC-Qor0.5") as UTF-8. The pedal sends one byte per character
  // (Latin-1), at most 16 of them; the parser converts, so logs and views can show it as it is.
  std::string version;
  std::uint32_t caps = 0;
  // As sent (0..255); the capabilities clamp it for use.
  int longNameMax = 0;
  // Setting id -> value, in the order of the reply.
  std::vector<std::pair<int, int>> settings;
  // 0 when the reply has no second capability word.
  std::uint32_t caps2 = 0;

  // The value of a setting the info lists, or none.
  std::optional<int> setting(int id) const;
  bool has2(std::uint32_t bit) const { return (caps2 & bit) != 0; }
  // qorVersionNumbers of the version text.
  std::optional<std::vector<int>> versionNumbers() const;
  // The version for display: its numbers without trailing zeros beyond the second ("EC-Qor1.0.0"
  // shows "1.0"), or the text itself when it holds no numbers.
  std::string versionLabel() const;

  // A copy with the setting set: an id already listed keeps its place, a new one goes last.
  QorInfo withSetting(int id, int value) const;
  QorInfo withCaps2(std::uint32_t bits) const;

  bool operator==(const QorInfo&) const = default;
};

// [12 2A]
Bytes qorInfoRequest();
// Throws FormatError "not a 12 2A reply", "12 2A protocol version <n> not supported (this app
// knows 1)" or "12 2A reply truncated".
QorInfo parseQorInfo(std::span<const std::uint8_t> reply);
// The reply the parser reads back to the same fields; every number is reduced to its low byte,
// and only the first 16 characters of the version are written. No second capability word when
// caps2 is 0.
Bytes buildQorInfoReply(const QorInfo& info);

// The dotted numbers of a version text after its last "QOR" (any case; the whole text when it
// has none): "T2-Qor0.2" gives 0, 2. None when there is no number. A number too long for an
// int reads as the largest int.
std::optional<std::vector<int>> qorVersionNumbers(std::string_view text);

// ---- the pedal family the info announces ----

// From the firmware version text: the prefix before its last "QOR" (case ignored, trimmed):
// none for the Cinder Vane, "EC-" for the Ember Crate, "T2-" for the Torvane 2. A text without
// "QOR" is a Cinder Vane when it is empty or names a NAM build.
DeviceModel qorTagFamily(std::string_view tag);
// From setting 126 of the info (1, 2, 3); none for any other value or without the setting.
std::optional<DeviceModel> qorSettingFamily(const QorInfo& info);
// The tag's family checked against the setting's: the setting decides when the tag tells
// nothing; `unknown` when both tell and disagree.
DeviceModel qorInfoFamily(const QorInfo& info);
// The info's family, when it is one; none without an info.
std::optional<DeviceModel> qorAnnouncedFamily(const std::optional<QorInfo>& info);

// ---- features the capability words and settings announce (all false without an info) ----

bool qorSupportsMidiMaps(const std::optional<QorInfo>& info);
bool qorSupportsMidiPedals(const std::optional<QorInfo>& info);
bool qorSupportsUploadResync(const std::optional<QorInfo>& info);
// The firmware lists the home-layout setting: a factory reset must then be confirmed on the
// pedal itself.
bool qorFactoryResetConfirmOnPedal(const std::optional<QorInfo>& info);

}  // namespace zumbralo
