// The global-settings reply (12 10): any text gives settings or none and a walk of tagged
// entries without throwing; an entry always holds 1 to 16 values, and every number is a byte or
// a signed level.
//
// The same input then gives a reply built as the pedal builds it: byte 0 holds flags (bit 0: one
// value group is damaged, bit 1: lower case), bytes 1-2 pick the damaged group, then entries of
// [tag low][tag high][count byte][values...] (count 1 + count byte % 16) until the input ends.
// Its entry walk must give back exactly those entries, each fixed value is the byte at its
// documented position, and a reply with a damaged value group gives no settings.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/global_settings.h"
#include "zumbralo/protocol/text.h"

using namespace zumbralo;
using fuzz::require;

namespace {

bool isByte(int v) { return v >= 0 && v <= 255; }
bool isLevel(int v) { return v >= -32 && v <= 223; }

void checkRanges(const GlobalSettings& s) {
  for (const int v : {s.globalVolume, s.mode, s.reamp, s.expFsType, s.expFsTarget, s.expFsTarget2, s.backlight, s.eco,
                      s.powerConfirm, s.battOnly}) {
    require(isByte(v), "a setting outside 0..255");
  }
  for (const int v : {s.inputLevel, s.fxRecLevel, s.monitorLevel, s.btRecLevel}) {
    require(isLevel(v), "a level outside -32..223");
  }
  for (const auto& list : {s.ecFunctions, s.ecExpTargets}) {
    if (!list) continue;
    require(!list->empty() && list->size() <= 16, "an Ember Crate list of 0 or more than 16 entries");
    for (const int v : *list) require(isByte(v), "an Ember Crate list entry outside 0..255");
  }
}

void anyText(std::string_view text) {
  for (const auto& [tag, values] : GlobalSettingsDecoder::tlv(text)) {
    require(!values.empty() && values.size() <= 16, "an entry of 0 or more than 16 values");
    require(tag >= 0 && tag <= 0xFFFF, "a tag outside 16 bits");
    for (const int v : values) require(isByte(v), "an entry value outside 0..255");
  }
  if (const auto settings = GlobalSettingsDecoder::decode(text)) checkRanges(*settings);
}

// The documented reading of a signed level byte.
int levelOf(int byte) {
  const int h = byte >> 4, l = byte & 15;
  return h == 15 ? l - 16 : h == 14 ? l - 32 : byte;
}

void builtReply(fuzz::FuzzInput& in) {
  const std::uint8_t flags = in.byte();
  const std::size_t damageAt = in.byte() | (static_cast<std::size_t>(in.byte()) << 8);
  std::vector<int> payload = {0x12, 0x10};
  std::map<int, std::vector<int>> entries;
  while (!in.empty()) {
    const int tag = in.byte() | (in.byte() << 8);
    const int count = 1 + in.byte() % 16;
    std::vector<int> values;
    for (int i = 0; i < count; ++i) values.push_back(in.byte());
    payload.insert(payload.end(), {tag & 0xFF, tag >> 8, count, 0});
    payload.insert(payload.end(), values.begin(), values.end());
    entries[tag] = values;  // a repeated tag keeps its last entry
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = "8080F0" "0000" "000100000000";
  for (const int b : payload) text += {'0', kDigits[b >> 4], '0', kDigits[b & 15]};
  text += "F7";
  const bool damaged = (flags & 1) != 0;
  if (damaged) {
    // A zero nibble of one group made another digit: the group would read as up to 4335.
    // The groups after "8080F0" and the checksum group, up to "F7".
    const std::size_t groups = (text.size() - 12) / 4;
    const std::size_t at = 10 + 4 * (damageAt % groups) + ((damageAt >> 12) & 1) * 2;
    text[at] = kDigits[1 + (damageAt >> 8) % 15];
  }
  if ((flags & 2) != 0) text = asciiLower(text);

  anyText(text);
  const auto settings = GlobalSettingsDecoder::decode(text);
  if (damaged || payload.size() < 66) {
    require(!settings, damaged ? "a reply with a damaged value group was read" : "a reply too short was read");
    return;
  }
  require(GlobalSettingsDecoder::tlv(text) == entries, "the entry walk did not give back the entries built");
  require(settings.has_value(), "a whole reply gave no settings");
  auto at = [&](std::size_t j) { return j < payload.size() ? payload[j] : 0; };
  auto first = [&](int tag) { return entries.count(tag) ? entries.at(tag).front() : 0; };
  require(settings->globalVolume == at(22), "the global volume is not payload byte 22");
  require(settings->inputLevel == levelOf(at(40)), "the input level is not payload byte 40");
  require(settings->fxRecLevel == levelOf(at(45)), "the FX record level is not payload byte 45");
  require(settings->monitorLevel == levelOf(at(50)), "the monitor level is not payload byte 50");
  require(settings->btRecLevel == levelOf(at(65)), "the BT record level is not payload byte 65");
  require(settings->backlight == at(35), "the backlight is not payload byte 35");
  require(settings->mode == at(60), "the mode is not payload byte 60");
  require(settings->eco == at(75), "eco is not payload byte 75");
  require(settings->reamp == first(GlobalSettingTag::reamp), "re-amp is not its entry's first value");
  require(settings->expFsType == first(GlobalSettingTag::expFsType), "the footswitch type is not its entry's");
  checkRanges(*settings);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  anyText(std::string_view(reinterpret_cast<const char*>(data), data ? size : 0));
  fuzz::FuzzInput in(data, size);
  builtReply(in);
  return 0;
}
