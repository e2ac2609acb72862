// The two messages that put a whole preset record into a user slot: the record write 11 4F (the
// record alone) and the slot write 11 34 (the record with its EXP A–D assignments and its stored
// scenes), the record's wire form both carry, and the knob values a read-back differs in, which a
// restore writes again through the edit buffer.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/backup/qor_preset_compare.h"

namespace zumbralo {

// [11 4F][index u32][the wire form from byte 4]. Throws ArgumentError "index: User presets 0..49
// only" and "record: <n> B" for a record of neither 494 nor 506 bytes.
Bytes qorPresetRecordWrite(int index, std::span<const std::uint8_t> record);
// [11 34][index u16][flags][family][the wire form from byte 4][24 EXP bytes][scene blob]. Throws
// ArgumentError "record too short" below 10 bytes, "record: <n> B for family <f>" for a record
// of another length than the family's, and "pedals: <n> B" for EXP data of another size than 24.
// The length of a record in the slot write's family: 506 on the Ember Crate (2), else 494.
std::size_t qorRecordBytesOfFamily(int family);
Bytes qorSlotWrite(int index, std::span<const std::uint8_t> record, std::span<const std::uint8_t> pedals,
                   std::span<const std::uint8_t> scenes, int flags, int family);
// The Ember Crate record's state group as the pedal takes it (its second byte from its fifth);
// every other record as it is.
Bytes qorRecordWireForm(std::span<const std::uint8_t> record);

// A knob value to write again: the written record's value of knob `parameter` in `block`.
struct QorKnobFix {
  int block = 0;
  int parameter = 0;
  double value = 0;
  bool operator==(const QorKnobFix&) const = default;
};

// The knobs (blocks upward, parameters downward within a block) whose values differ, when
// nothing else does; none when the records differ in length or outside their parameter values.
std::optional<std::vector<QorKnobFix>> qorKnobFixes(std::span<const std::uint8_t> readBack,
                                                    std::span<const std::uint8_t> expected,
                                                    const QorKnobsOf& knobsOf = {});
// "module 3 #6 (-> 0.5)", or with `should` "module 3 #6 should be 0.5".
std::string qorKnobFixText(const QorKnobFix& fix, bool should = false);

}  // namespace zumbralo
