// The custom firmware's live readouts: battery (12 2D), DSP load (12 2B), stomp mode and
// footswitch groups (12 2E) and tap tempo (12 2C), each with its request, parser and the reply
// builder the virtual pedal answers with; the footswitch-group and parameter pushes; the tap and
// footswitch-group writes; and what the views make of a reading (battery look and tooltip, the
// DSP warning, footswitch masks). The controller's polls send the requests and keep the values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/qor_info.h"

namespace zumbralo {

// ---- battery ----

enum class QorCharge { none, charging, full, unknown };
enum class QorBatteryLook { bars, low, charging, full, hidden };

// "QorCharge.full", "QorBatteryLook.low"
std::string name(QorCharge charge);
std::string name(QorBatteryLook look);

struct QorBattery {
  static constexpr int kNoLevel = 255;

  int version = 1;
  // Bit 0 a battery is fitted and shown, bit 2 it is empty, bit 3 "Batt Only" (no charging
  // from USB); other bits carried.
  int flags = 0;
  int millivolts = 0;
  QorCharge charge = QorCharge::none;
  // kNoLevel: the pedal reports no level, the bars come from the millivolts.
  int level = kNoLevel;
  int levelMax = 0;
  int bars = 0;
  int emptyMillivolts = 0;

  int shownBars() const;
  QorBatteryLook look() const;
  // "3.70 V"
  std::string volts() const;
  std::string tooltip() const;
  // "QorBattery(3700 mV, QorCharge.none, level 255/0, bars 0, flags 1)"
  std::string toString() const;

  bool operator==(const QorBattery&) const = default;
};

// How many of 3540, 3620, 3760 and 3900 mV the value reaches.
int qorBatteryBarsFromMv(int millivolts);
// The millivolts in volts with two decimals and " V".
std::string qorBatteryVolts(int millivolts);

Bytes qorBatteryRequest();
// Throws FormatError "not a 12 2D reply" or "12 2D protocol version 0 not supported".
QorBattery parseQorBattery(std::span<const std::uint8_t> reply);
Bytes buildQorBatteryReply(const QorBattery& battery);

// ---- DSP load ----

struct QorDspLoad {
  int version = 1;
  // Bit 0 the percent is valid, bits 1 and 3 the reading is live.
  int flags = 0;
  std::optional<int> percent;
  std::uint32_t counter = 0;
  // Main and co-processor load and their peaks, in the pedal's own units.
  double m4 = 0;
  double cop = 0;
  double m4Max = 0;
  double copMax = 0;

  double m4Percent() const;
  double copPercent() const;
  double m4MaxPercent() const;
  double copMaxPercent() const;
  bool live() const { return (flags & 0x0A) != 0; }

  bool operator==(const QorDspLoad&) const = default;
};

Bytes qorDspLoadRequest();
// Throws FormatError "not a 12 2B reply" or "12 2B protocol version <n> not supported (this
// app knows 1)".
QorDspLoad parseQorDspLoad(std::span<const std::uint8_t> reply);
Bytes buildQorDspLoadReply(const QorDspLoad& load);

// Whether the DSP-load warning is on after this reading: it turns on above 86 % and stays on
// above 84 %; a reading that is not valid or not live leaves it as it is.
bool qorDspWarnNext(bool on, const QorDspLoad& load);

// ---- stomp mode and footswitch groups ----

struct QorStompInfo {
  int version = 1;
  int mode = 0;
  // Bit 0 the FS1 group is on, bit 1 the FS2 group, bit 2 the groups are the defaults.
  int status = 0;
  int byte5 = 0;
  int byte6 = 0;
  // Most modules per group, 1..8; any other value means any number.
  int capacity = 0;
  // Module masks (bit n = block n).
  int fs1Mask = 0;
  int fs2Mask = 0;

  // The group of footswitch 0 (FS1) or of any other (FS2) is on.
  bool groupOn(int fs) const { return (status & (fs == 0 ? 1 : 2)) != 0; }

  bool operator==(const QorStompInfo&) const = default;
};

Bytes qorStompInfoRequest();
// Throws FormatError "not a 12 2E reply" or "12 2E protocol version <n> not supported (this
// app knows 1)".
QorStompInfo parseQorStompInfo(std::span<const std::uint8_t> reply);
Bytes buildQorStompInfoReply(const QorStompInfo& info);

// The blocks of a mask joined by "+" ("NR+DRV"), "-" for none.
std::string qorStompMaskNames(int mask);
// The mask, or 0 when it names a block beyond the nine or more blocks than `capacity`.
int qorStompMaskValid(int mask, int capacity);

struct QorStompMasks {
  int fs1 = 0;
  int fs2 = 0;
  // The masks are the firmware's defaults (DRV and DLY), not the preset's.
  bool defaults = false;
  bool operator==(const QorStompMasks&) const = default;
};
QorStompMasks qorStompEffective(int fs1Mask, int fs2Mask, int capacity, bool defaults = true);

// [11 4D fs module on]. Throws RangeError for `fs` outside 0..1 or `module` outside 0..8.
Bytes qorStompFsWrite(int fs, int module, bool on);

struct QorStompFsPush {
  int fs = 0;
  int module = 0;
  bool on = false;
  bool operator==(const QorStompFsPush&) const = default;
};
// The push [12 4D fs module on]; nothing for any other message.
std::optional<QorStompFsPush> parseQorStompFsPush(std::span<const std::uint8_t> message);
Bytes buildQorStompFsPush(int fs, int module);

// ---- parameter push ----

struct QorParamNotify {
  std::uint32_t block = 0;
  std::uint32_t index = 0;
  double value = 0;
  bool operator==(const QorParamNotify&) const = default;
};
// The push [12 48][u32 block][u32 parameter index][f32 value]; nothing for any other message.
std::optional<QorParamNotify> parseParamNotify(std::span<const std::uint8_t> message);
// That push for the delay block (7).
Bytes buildParamNotify(std::uint32_t index, double value);

// ---- tap tempo ----

struct QorTapInfo {
  int version = 1;
  // Bit 0 the tempo overlay shows, bit 1 the tempo changed lately.
  int flags = 0;
  int bpm = 0;
  int delayMs = 0;
  int byte8 = 0;
  // How many tap intervals gave the tempo; 0 when it was set.
  int lastTapIntervals = 0;
  std::uint32_t changeCount = 0;
  // With tempo version 2: 1 the tempo is global, 0 per preset.
  std::optional<int> scope{};
  std::optional<int> division{};
  std::optional<int> byte16{};
  std::optional<int> presetBpm{};
  // With tempo version 3: the delay's sync note 0..10, and bit 0 the delay has a sync link,
  // bit 1 it follows the tempo, bit 2 its note is the global one.
  std::optional<int> syncNote{};
  std::optional<int> syncFlags{};

  // The delay's sync note while it follows the tempo.
  std::optional<int> dlySyncedNote() const;

  bool operator==(const QorTapInfo&) const = default;
};

Bytes qorTapInfoRequest();
// Throws FormatError "not a 12 2C reply" or "12 2C protocol version <n> not supported (this
// app knows 1)".
QorTapInfo parseQorTapInfo(std::span<const std::uint8_t> reply);
// 14 bytes; 19 with a scope; 21 with sync flags, whose division byte is then the code of the
// delay's synced note.
Bytes buildQorTapInfoReply(const QorTapInfo& info);

// [11 2D]: one tap on the pedal.
Bytes qorTapWrite();
// [11 2C lo hi]. Throws RangeError "bpm: <n> is outside 40..260".
Bytes qorTapSetBpmWrite(int bpm);

// ---- features (false without an info) ----

bool qorSupportsDspLoad(const std::optional<QorInfo>& info);
bool qorSupportsStomp(const std::optional<QorInfo>& info);
// The tap tempo, which the NAM edition of the firmware does not have.
bool qorSupportsTapTempo(const std::optional<QorInfo>& info);
bool qorStompModeOn(const std::optional<QorInfo>& info);
// The pedal plays scenes from its footswitches: the pedal-mode setting is 2 on firmware with
// scenes.
bool qorSceneModeOn(bool scenesSupported, const std::optional<QorInfo>& info);
// The tempo-scope setting as the app shows it: none without the tempo-v2 feature or when the info
// does not list the setting; 1 (global) when it is 1, else 0 (per preset).
std::optional<int> qorTempoScopeOf(bool tempoV2, const std::optional<QorInfo>& info);
// Whether the tempo is global: false without a scope setting; else the scope the last tap reading
// reports, when it carries one, else the setting.
bool qorTempoGlobalOf(std::optional<int> scopeSetting, const std::optional<QorTapInfo>& lastTap);
// Whether the footswitch groups fall back to the firmware's defaults: true unless the info
// announces scenes, and true without an info.
bool qorStompHasDefaults(const std::optional<QorInfo>& info);

}  // namespace zumbralo
