/*
 * Translates between the pedal's byte messages and plain structs, and derives what the views show
 * from those structs. Each reading has a request, a parser that checks length, leading bytes and
 * version before it reads fixed offsets, and a builder that must lay out the same offsets.
 * Malformed replies throw, while pushes that do not match give an empty optional. The remaining
 * functions are pure decisions over a reading or the pedal's info; where earlier state matters, as
 * for the DSP warning, the caller passes it in and keeps the result.
 */
#include "zumbralo/qor/qor_readouts.h"

#include <algorithm>
#include <bit>

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/model/qor/qor_value_grid.h"
#include "zumbralo/qor/qor_setting.h"
#include "zumbralo/qor/qor_wire_numbers.h"

namespace zumbralo {
namespace {

using qorwire::appendF32;
using qorwire::appendU16;
using qorwire::appendU32;
using qorwire::f32At;
using qorwire::u16At;
using qorwire::u32At;

// Holds for the replies that go through checkReply, which accept this version alone; the battery
// parser has its own, looser test.
constexpr int kKnownVersion = 1;
constexpr int kBatteryBars = 4;
constexpr std::uint32_t kCapsDspLoad = 0x100;
constexpr std::uint32_t kCapsTapTempo = 0x200;
constexpr std::uint32_t kCapsStomp = 0x400;
constexpr std::uint32_t kCapsScenes = 0x8000;
// One setting selects the pedal mode: 1 is read below as stomp mode and 2 as scene mode.
constexpr int kStompModeSetting = 6;
// The byte that stands for an absent value on the wire. Parsers turn it into an empty optional and
// builders write it back, so 255 cannot be carried as a real value in those fields.
constexpr std::uint8_t kNothing = 255;

// Checks the length and the two leading bytes of a reply, and that its version is the one this
// app knows.
void checkReply(std::span<const std::uint8_t> reply, std::uint8_t op, std::size_t minimum) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::string name = std::string("12 ") + kDigits[op >> 4] + kDigits[op & 0x0F];
  // The length is tested first so that the header bytes exist when they are read. The minimum also
  // covers every fixed offset the calling parser reads afterwards, so a parser that reads further
  // must raise it or test the size itself.
  if (reply.size() < minimum || reply[0] != 0x12 || reply[1] != op) throw FormatError("not a " + name + " reply");
  if (reply[2] != kKnownVersion) {
    throw FormatError(name + " protocol version " + std::to_string(reply[2]) + " not supported (this app knows " +
                      std::to_string(kKnownVersion) + ")");
  }
}

// Keeps the low eight bits without complaint: 256 becomes 0 and -1 becomes 255. Range checks
// belong before the call.
std::uint8_t byteOf(int value) { return static_cast<std::uint8_t>(value); }

std::optional<int> unlessNothing(std::uint8_t value) {
  if (value == kNothing) return std::nullopt;
  return value;
}

bool hasCaps(const std::optional<QorInfo>& info, std::uint32_t bit) { return info && (info->caps & bit) != 0; }

// The tap division code that plays the delay's sync note; 255 for notes without one.
std::uint8_t divisionCodeOfSyncNote(std::optional<int> note) {
  // An absent note becomes -1 and takes the default, as do notes 0, 2 and 3, which have no
  // division code.
  switch (note.value_or(-1)) {
    case 4: return 0;   // 1/4
    case 8: return 1;   // 1/8D
    case 7: return 2;   // 1/8
    case 1: return 3;   // 1/2
    case 10: return 4;  // 1/16
    case 9: return 5;   // 1/8T
    case 5: return 6;   // 1/4D
    case 6: return 7;   // 1/4T
    default: return kNothing;
  }
}

// The multiplication by the double has to come first: 250000 / 278639 on its own would be an
// integer division and give 0. A raw 0.5 comes out as about 44.9, and a result above 100 is not
// clamped.
double asPercent(double value) { return value * 250000 / 278639 * 100; }

}  // namespace

// ---- battery ----

std::string name(QorCharge charge) {
  switch (charge) {
    case QorCharge::none: return "QorCharge.none";
    case QorCharge::charging: return "QorCharge.charging";
    case QorCharge::full: return "QorCharge.full";
    case QorCharge::unknown: return "QorCharge.unknown";
  }
  return "QorCharge.unknown";
}

std::string name(QorBatteryLook look) {
  switch (look) {
    case QorBatteryLook::bars: return "QorBatteryLook.bars";
    case QorBatteryLook::low: return "QorBatteryLook.low";
    case QorBatteryLook::charging: return "QorBatteryLook.charging";
    case QorBatteryLook::full: return "QorBatteryLook.full";
    case QorBatteryLook::hidden: return "QorBatteryLook.hidden";
  }
  return "QorBatteryLook.hidden";
}

// The steps are inclusive: 3700 mV reaches 3540 and 3620 and gives 2 bars, while 3539 mV gives
// none.
int qorBatteryBarsFromMv(int millivolts) {
  int bars = 0;
  for (const int step : {3540, 3620, 3760, 3900}) {
    if (millivolts >= step) ++bars;
  }
  return bars;
}

std::string qorBatteryVolts(int millivolts) { return qorFixed(millivolts / 1000.0, 2) + " V"; }

int QorBattery::shownBars() const {
  // Without a level the bars field is ignored and the voltage decides. With one, the reported bars
  // are clamped to 0..4, so that the tooltip cannot say "6 of 4".
  if (level == kNoLevel) return qorBatteryBarsFromMv(millivolts);
  return std::clamp(bars, 0, kBatteryBars);
}

// The order sets the priority: an unfitted battery hides everything, and external power outranks
// an empty battery, so a charging pedal does not look low. An unknown charge state counts as
// charging. When the result is bars, shownBars() is therefore 1 to 4.
QorBatteryLook QorBattery::look() const {
  if ((flags & 1) == 0) return QorBatteryLook::hidden;
  if (charge == QorCharge::charging || charge == QorCharge::unknown) return QorBatteryLook::charging;
  if (charge == QorCharge::full) return QorBatteryLook::full;
  if ((flags & 4) != 0 || shownBars() == 0) return QorBatteryLook::low;
  return QorBatteryLook::bars;
}

std::string QorBattery::volts() const { return qorBatteryVolts(millivolts); }

std::string QorBattery::tooltip() const {
  // Only the low and bars texts append this note; the texts for USB power leave it out.
  const std::string note = (flags & 8) != 0 ? " \xC2\xB7 Batt Only: not charging from USB" : "";
  switch (look()) {
    case QorBatteryLook::charging: return "Charging (USB power)";
    case QorBatteryLook::full: return "Charged (on USB power)";
    case QorBatteryLook::low:
      return "Battery empty (below " + qorBatteryVolts(emptyMillivolts) + "): charge the pedal" + note;
    case QorBatteryLook::bars: {
      const int shown = shownBars();
      const std::string of = " of " + std::to_string(kBatteryBars) + " \xC2\xB7 " + volts() + note;
      // A single bar is worded as low here although look() still says bars. For example, 3580 mV
      // without a level gives "Battery low: 1 of 4" followed by the volts.
      if (shown == 1) return "Battery low: 1" + of;
      return "Battery: " + std::to_string(shown) + of;
    }
    case QorBatteryLook::hidden: break;
  }
  return "";
}

std::string QorBattery::toString() const {
  return "QorBattery(" + std::to_string(millivolts) + " mV, " + name(charge) + ", level " + std::to_string(level) +
         "/" + std::to_string(levelMax) + ", bars " + std::to_string(bars) + ", flags " + std::to_string(flags) + ")";
}

Bytes qorBatteryRequest() { return {0x12, 0x2D}; }

QorBattery parseQorBattery(std::span<const std::uint8_t> reply) {
  if (reply.size() < 12 || reply[0] != 0x12 || reply[1] != 0x2D) throw FormatError("not a 12 2D reply");
  // Later versions only add to the reply: every version from 1 up reads alike.
  if (reply[2] == 0) throw FormatError("12 2D protocol version 0 not supported");
  QorBattery battery;
  battery.version = reply[2];
  battery.flags = reply[3];
  battery.millivolts = u16At(reply, 4);
  // Any code beyond 2 becomes unknown, which the builder writes as 255. A received 7 therefore
  // does not survive a round trip.
  switch (reply[6]) {
    case 0: battery.charge = QorCharge::none; break;
    case 1: battery.charge = QorCharge::charging; break;
    case 2: battery.charge = QorCharge::full; break;
    default: battery.charge = QorCharge::unknown; break;
  }
  battery.level = reply[7];
  battery.levelMax = reply[8];
  battery.bars = reply[9];
  battery.emptyMillivolts = u16At(reply, 10);
  return battery;
}

Bytes buildQorBatteryReply(const QorBattery& battery) {
  std::uint8_t charge = kNothing;
  switch (battery.charge) {
    case QorCharge::none: charge = 0; break;
    case QorCharge::charging: charge = 1; break;
    case QorCharge::full: charge = 2; break;
    case QorCharge::unknown: break;
  }
  Bytes reply{0x12, 0x2D, byteOf(battery.version), byteOf(battery.flags)};
  appendU16(reply, static_cast<std::uint32_t>(battery.millivolts));
  reply.insert(reply.end(), {charge, byteOf(battery.level), byteOf(battery.levelMax), byteOf(battery.bars)});
  appendU16(reply, static_cast<std::uint32_t>(battery.emptyMillivolts));
  return reply;
}

// ---- DSP load ----

double QorDspLoad::m4Percent() const { return asPercent(m4); }
double QorDspLoad::copPercent() const { return asPercent(cop); }
double QorDspLoad::m4MaxPercent() const { return asPercent(m4Max); }
double QorDspLoad::copMaxPercent() const { return asPercent(copMax); }

Bytes qorDspLoadRequest() { return {0x12, 0x2B}; }

// Byte 5 is skipped here and written as 0 by the builder. The four floats start at 10 and end at
// 25, which gives the minimum of 26.
QorDspLoad parseQorDspLoad(std::span<const std::uint8_t> reply) {
  checkReply(reply, 0x2B, 26);
  QorDspLoad load;
  load.version = reply[2];
  load.flags = reply[3];
  load.percent = unlessNothing(reply[4]);
  load.counter = u32At(reply, 6);
  load.m4 = f32At(reply, 10);
  load.cop = f32At(reply, 14);
  load.m4Max = f32At(reply, 18);
  load.copMax = f32At(reply, 22);
  return load;
}

Bytes buildQorDspLoadReply(const QorDspLoad& load) {
  Bytes reply{0x12, 0x2B, byteOf(load.version), byteOf(load.flags), byteOf(load.percent.value_or(kNothing)), 0};
  appendU32(reply, load.counter);
  for (const double value : {load.m4, load.cop, load.m4Max, load.copMax}) appendF32(reply, value);
  return reply;
}

// The two thresholds keep the warning from flickering around one value: when off, 86 leaves it off
// and 87 turns it on; when on, 85 keeps it and 84 clears it. The result has to be passed back in
// as on with the next reading.
bool qorDspWarnNext(bool on, const QorDspLoad& load) {
  if ((load.flags & 1) == 0 || !load.percent || !load.live()) return on;
  return on ? *load.percent > 84 : *load.percent > 86;
}

// ---- stomp mode and footswitch groups ----

Bytes qorStompInfoRequest() { return {0x12, 0x2E}; }

QorStompInfo parseQorStompInfo(std::span<const std::uint8_t> reply) {
  checkReply(reply, 0x2E, 12);
  QorStompInfo info;
  info.version = reply[2];
  info.mode = reply[3];
  info.status = reply[4];
  info.byte5 = reply[5];
  info.byte6 = reply[6];
  info.capacity = reply[7];
  // The masks take two bytes each because nine blocks need bits 0 to 8; RVB, bit 8, would be lost
  // in one byte.
  info.fs1Mask = u16At(reply, 8);
  info.fs2Mask = u16At(reply, 10);
  return info;
}

Bytes buildQorStompInfoReply(const QorStompInfo& info) {
  Bytes reply{0x12,           0x2E,           byteOf(info.version), byteOf(info.mode),
              byteOf(info.status), byteOf(info.byte5), byteOf(info.byte6), byteOf(info.capacity)};
  appendU16(reply, static_cast<std::uint32_t>(info.fs1Mask));
  appendU16(reply, static_cast<std::uint32_t>(info.fs2Mask));
  return reply;
}

std::string qorStompMaskNames(int mask) {
  static constexpr const char* kBlocks[] = {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"};
  std::string names;
  // Bits above 8 have no name and are left out, so a mask of 512 alone reads as "-".
  for (int bit = 0; bit < 9; ++bit) {
    if ((mask & (1 << bit)) == 0) continue;
    if (!names.empty()) names += '+';
    names += kBlocks[bit];
  }
  return names.empty() ? "-" : names;
}

// An oversized group is dropped whole, not trimmed: mask 7 has three modules and gives 0 at
// capacity 2. Callers cannot tell a rejected mask from an empty one.
int qorStompMaskValid(int mask, int capacity) {
  if (mask < 0 || mask >= 512 || std::popcount(static_cast<unsigned>(mask)) > capacity) return 0;
  return mask;
}

QorStompMasks qorStompEffective(int fs1Mask, int fs2Mask, int capacity, bool defaults) {
  const int fs1 = qorStompMaskValid(fs1Mask, capacity);
  const int fs2 = qorStompMaskValid(fs2Mask, capacity);
  // The defaults apply only when both groups are empty after validation, so two rejected masks
  // bring them in too. If one group holds a module, the other stays empty. The values are bit 2
  // (DRV) and bit 7 (DLY).
  if (defaults && fs1 == 0 && fs2 == 0) return {4, 128, true};
  return {fs1, fs2, false};
}

Bytes qorStompFsWrite(int fs, int module, bool on) {
  if (fs < 0 || fs > 1) throw RangeError::range("fs", fs, 0, 1);
  if (module < 0 || module > 8) throw RangeError::range("module", module, 0, 8);
  return {0x11, 0x4D, byteOf(fs), byteOf(module), static_cast<std::uint8_t>(on ? 1 : 0)};
}

std::optional<QorStompFsPush> parseQorStompFsPush(std::span<const std::uint8_t> message) {
  // Longer messages are accepted and their extra bytes ignored; any nonzero last byte means on.
  if (message.size() < 5 || message[0] != 0x12 || message[1] != 0x4D) return std::nullopt;
  return QorStompFsPush{message[2], message[3], message[4] != 0};
}

Bytes buildQorStompFsPush(int fs, int module) { return {0x12, 0x4D, byteOf(fs), byteOf(module), 0x00}; }

// ---- parameter push ----

std::optional<QorParamNotify> parseParamNotify(std::span<const std::uint8_t> message) {
  // Two leading bytes and three four-byte fields make the 14.
  if (message.size() < 14 || message[0] != 0x12 || message[1] != 0x48) return std::nullopt;
  return QorParamNotify{u32At(message, 2), u32At(message, 6), f32At(message, 10)};
}

Bytes buildParamNotify(std::uint32_t index, double value) {
  constexpr std::uint32_t kDelayBlock = 7;
  Bytes message{0x12, 0x48};
  appendU32(message, kDelayBlock);
  appendU32(message, index);
  appendF32(message, value);
  return message;
}

// ---- tap tempo ----

std::optional<int> QorTapInfo::dlySyncedNote() const {
  // Both optional fields must be there and bit 1 must be set: note 5 with flags 3 gives 5, but
  // with flags 1 nothing. A note above 10 is treated as no note.
  if (!syncNote || !syncFlags || (*syncFlags & 2) == 0 || *syncNote > 10) return std::nullopt;
  return syncNote;
}

Bytes qorTapInfoRequest() { return {0x12, 0x2C}; }

QorTapInfo parseQorTapInfo(std::span<const std::uint8_t> reply) {
  checkReply(reply, 0x2C, 14);
  QorTapInfo info;
  info.version = reply[2];
  info.flags = reply[3];
  info.bpm = u16At(reply, 4);
  info.delayMs = u16At(reply, 6);
  info.byte8 = reply[8];
  info.lastTapIntervals = reply[9];
  info.changeCount = u32At(reply, 10);
  // The length, not the version byte, tells which fields are present, and each block is read only
  // when complete. A reply of 16 bytes therefore reads like one of 14, and one of 20 like one of
  // 19.
  if (reply.size() >= 19) {
    info.scope = reply[14];
    info.division = reply[15];
    info.byte16 = unlessNothing(reply[16]);
    info.presetBpm = u16At(reply, 17);
  }
  if (reply.size() >= 21) {
    info.syncNote = unlessNothing(reply[19]);
    info.syncFlags = reply[20];
  }
  return info;
}

Bytes buildQorTapInfoReply(const QorTapInfo& info) {
  Bytes reply{0x12, 0x2C, byteOf(info.version), byteOf(info.flags)};
  appendU16(reply, static_cast<std::uint32_t>(info.bpm));
  appendU16(reply, static_cast<std::uint32_t>(info.delayMs));
  reply.push_back(byteOf(info.byte8));
  reply.push_back(byteOf(info.lastTapIntervals));
  appendU32(reply, info.changeCount);
  // Sync flags without a scope still need the middle block, because the parser expects the sync
  // bytes at offsets 19 and 20. The missing scope is then filled with 0.
  if (!info.scope && !info.syncFlags) return reply;
  reply.push_back(byteOf(info.scope.value_or(0)));
  if (info.syncFlags) {
    // With sync flags, the division and byte16 held in info are not sent; the code is derived from
    // the note instead. Note 5 with bit 1 set sends 6, and without that bit 255.
    reply.push_back(divisionCodeOfSyncNote(info.dlySyncedNote()));
    reply.push_back(kNothing);
  } else {
    reply.push_back(byteOf(info.division.value_or(0)));
    reply.push_back(byteOf(info.byte16.value_or(kNothing)));
  }
  appendU16(reply, static_cast<std::uint32_t>(info.presetBpm.value_or(info.bpm)));
  if (info.syncFlags) {
    reply.push_back(byteOf(info.syncNote.value_or(kNothing)));
    reply.push_back(byteOf(*info.syncFlags));
  }
  return reply;
}

// Shares its second byte with the battery request 12 2D; only the leading 0x11 makes it a tap.
Bytes qorTapWrite() { return {0x11, 0x2D}; }

Bytes qorTapSetBpmWrite(int bpm) {
  // Values above 255 need the second byte: 260 is sent as 04 01, low byte first.
  if (bpm < 40 || bpm > 260) throw RangeError::range("bpm", bpm, 40, 260);
  Bytes write{0x11, 0x2C};
  appendU16(write, static_cast<std::uint32_t>(bpm));
  return write;
}

// ---- features ----

bool qorSupportsDspLoad(const std::optional<QorInfo>& info) { return hasCaps(info, kCapsDspLoad); }
bool qorSupportsStomp(const std::optional<QorInfo>& info) { return hasCaps(info, kCapsStomp); }

bool qorSupportsTapTempo(const std::optional<QorInfo>& info) {
  // The capability bit alone is not enough, since the NAM edition is excluded even when it sets
  // the bit.
  return hasCaps(info, kCapsTapTempo) && !namEngineOf(info);
}

bool qorStompModeOn(const std::optional<QorInfo>& info) {
  // The support test also proves that info holds a value, so it must stay to the left of the
  // dereference. A setting the info does not list compares unequal to 1 and gives false.
  return qorSupportsStomp(info) && info->setting(kStompModeSetting) == 1;
}

bool qorSceneModeOn(bool scenesSupported, const std::optional<QorInfo>& info) {
  return scenesSupported && info && info->setting(kStompModeSetting) == 2;
}

std::optional<int> qorTempoScopeOf(bool tempoV2, const std::optional<QorInfo>& info) {
  if (!tempoV2 || !info) return std::nullopt;
  const std::optional<int> setting = info->setting(id(QorSetting::tempoScope));
  if (!setting) return std::nullopt;
  // Any listed value other than 1 counts as per preset, so 2 also gives 0.
  return *setting == 1 ? 1 : 0;
}

bool qorTempoGlobalOf(std::optional<int> scopeSetting, const std::optional<QorTapInfo>& lastTap) {
  if (!scopeSetting) return false;
  // A scope in the last reading outranks the setting: setting 1 with a reported 0 gives false. A
  // reading without a scope falls back to the setting.
  const std::optional<int> reported = lastTap ? lastTap->scope : std::nullopt;
  return reported.value_or(*scopeSetting) == 1;
}

// The negation makes a missing info count as having defaults, which matches the default argument
// of qorStompEffective.
bool qorStompHasDefaults(const std::optional<QorInfo>& info) { return !hasCaps(info, kCapsScenes); }

}  // namespace zumbralo
