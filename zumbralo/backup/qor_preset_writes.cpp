/*
 * Builds the byte messages that store a preset on the pedal and, after a read-back, lists the knob
 * values that still have to be set. Both write functions check sizes first, pass the record
 * through qorRecordWireForm and replace its first four bytes with their own header. qorKnobFixes
 * compares the bytes read back with those expected, and qorKnobFixText puts one of its results
 * into words.
 */
#include "zumbralo/backup/qor_preset_writes.h"

#include <cstdio>
#include <cstring>

namespace zumbralo {

namespace {

float floatAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  const std::uint32_t bits = static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
                             (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
                             (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
  float value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Nine significant digits tell any two floats apart, so 0.1 held as a float prints as 0.100000001.
std::string numberText(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", value);
  return buf;
}

}  // namespace

// Only a 506-byte record with 04 00 08 00 at byte 494 is altered: byte 499 takes the value of byte
// 502. The change is made in a copy, so the caller's record stays as it was.
Bytes qorRecordWireForm(std::span<const std::uint8_t> record) {
  Bytes out(record.begin(), record.end());
  if (out.size() == 506 && out[494] == 0x04 && out[495] == 0x00 && out[496] == 0x08 && out[497] == 0x00) {
    out[499] = out[502];
  }
  return out;
}

std::size_t qorRecordBytesOfFamily(int family) { return family == 2 ? 506 : 494; }

Bytes qorPresetRecordWrite(int index, std::span<const std::uint8_t> record) {
  if (index < 0 || index > 49) throw ArgumentError("index", "User presets 0..49 only");
  if (record.size() != 494 && record.size() != 506) {
    throw ArgumentError("record: " + std::to_string(record.size()) + " B");
  }
  const Bytes wire = qorRecordWireForm(record);
  Bytes out{0x11, 0x4F};
  const auto at = static_cast<std::uint32_t>(index);
  // The index goes low byte first into the place of the record's first four bytes, so 494 bytes
  // give a message of 496.
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(at >> (8 * k)));
  out.insert(out.end(), wire.begin() + 4, wire.end());
  return out;
}

Bytes qorSlotWrite(int index, std::span<const std::uint8_t> record, std::span<const std::uint8_t> pedals,
                   std::span<const std::uint8_t> scenes, int flags, int family) {
  if (record.size() < 10) throw ArgumentError("record too short");
  // The family byte tells the pedal where the record ends and the EXP data begins.
  if (record.size() != qorRecordBytesOfFamily(family)) {
    throw ArgumentError("record: " + std::to_string(record.size()) + " B for family " + std::to_string(family));
  }
  if (pedals.size() != 24) throw ArgumentError("pedals: " + std::to_string(pedals.size()) + " B");
  const Bytes wire = qorRecordWireForm(record);
  Bytes out{0x11, 0x34, static_cast<std::uint8_t>(index & 0xFF), static_cast<std::uint8_t>((index >> 8) & 0xFF),
            static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(family)};
  // For family 2 the pedal data starts at 6 + 502 = 508 and the scenes at 532; for the others at
  // 496 and 520.
  out.insert(out.end(), wire.begin() + 4, wire.end());
  out.insert(out.end(), pedals.begin(), pedals.end());
  out.insert(out.end(), scenes.begin(), scenes.end());
  return out;
}

// None means the records differ in a way knob changes cannot mend; an empty list means that what
// differs, if anything, is no knob.
std::optional<std::vector<QorKnobFix>> qorKnobFixes(std::span<const std::uint8_t> readBack,
                                                    std::span<const std::uint8_t> expected,
                                                    const QorKnobsOf& knobsOf) {
  if (readBack.size() != expected.size()) return std::nullopt;
  const std::optional<std::size_t> at = qorRecordParamsAt(expected);
  if (!at || *at + 320 > expected.size()) return std::nullopt;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if ((i < *at || i >= *at + 320) && readBack[i] != expected[i]) return std::nullopt;
  }
  const Bytes expectedBytes(expected.begin(), expected.end());
  std::vector<QorKnobFix> fixes;
  for (int block = 0; block < 10; ++block) {
    std::optional<std::optional<std::set<int>>> knobs;  // asked once per block
    for (int k = 7; k >= 0; --k) {
      const std::size_t p = *at + 32 * static_cast<std::size_t>(block) + 4 * static_cast<std::size_t>(k);
      if (std::memcmp(readBack.data() + p, expected.data() + p, 4) == 0) continue;
      // The outer optional records that the lookup was made, the inner one its answer. Without an
      // answer a differing value becomes a fix.
      if (!knobs) knobs = knobsOf ? knobsOf(expectedBytes, block) : std::nullopt;
      if (!*knobs || (*knobs)->count(k) != 0) fixes.push_back({block, k, static_cast<double>(floatAt(expected, p))});
    }
  }
  return fixes;
}

std::string qorKnobFixText(const QorKnobFix& fix, bool should) {
  const std::string where = "module " + std::to_string(fix.block) + " #" + std::to_string(fix.parameter);
  return should ? where + " should be " + numberText(fix.value) : where + " (-> " + numberText(fix.value) + ")";
}

}  // namespace zumbralo
