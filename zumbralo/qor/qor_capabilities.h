// What the Qor controller stored after probing the connected pedal: whether it keeps long slot
// names, how many user IR and clone slots it has, and its info (none on stock firmware); with
// the name limits, the label and the capability texts derived from them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/qor_info.h"

namespace zumbralo {

// Bits of the info's second capability word that no feature of the gate owns alone
// (qorFeatureBit2 gives the others, nam_edition.h the NAM edition's own).
// MIDI Freeze of the Ember Crate; on a Torvane 2 also its unified MIDI functions.
inline constexpr std::uint32_t kQorMidiFreezeCap2 = 0x10;
// Whole presets written by slot (11 34).
inline constexpr std::uint32_t kQorRestoreBySlotCap2 = 0x800;
// Four stored Global EQ slots; on the NAM edition the same bit announces its extra blocks.
inline constexpr std::uint32_t kQorGeqSlotsCap2 = 0x2000;
// The pitch models, off on the NAM edition.
inline constexpr std::uint32_t kQorPitchModelsCap2 = 0x8000;

struct QorCapabilities {
  bool longNames = false;
  int irSlots = 5;
  int cloneSlots = 5;
  std::optional<QorInfo> info;

  // The info's long-name maximum within 1..30; 30 without an info or when it reports none.
  int longNameMax() const;
  // The longest slot name of the kind: longNameMax with long names, else 10 (IR) or 15 (clone).
  int nameMax(QorKind kind) const;
  // "stock", "Qor", "Qor 1.0", "Ember Crate Qor 0.5", "Torvane 2 Qor 0.2", "NAM Qor 1.1".
  std::string label() const;
  // The long names, the slot counts and the features the info announces, one text each.
  std::vector<std::string> describe() const;

  bool operator==(const QorCapabilities&) const = default;
};

// The texts of the caps word's set bits, in ascending bit order; bit 80000000 names other
// pedals' models by the family.
struct QorCap {
  static std::vector<std::string> describe(std::uint32_t caps, bool isTorvane2, bool isEmberCrate);
};

// The texts of the caps2 word's set bits; the NAM edition's own bits replace the texts of 2000
// and 8000.
struct QorCap2 {
  static std::vector<std::string> describe(std::uint32_t caps2);
};

}  // namespace zumbralo
