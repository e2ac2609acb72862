// How a slot upload tells a refusal from a write, and what it tells the user: the verdict of the
// name read back, the temporary names that make a refused upload visible, and the texts that end
// every failure with what to do next (nothing, power-cycle, or set the name with Name…).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zumbralo {

inline constexpr const char* kQorPowerCycleHint =
    "Switch the pedal off and on, then upload again: with this firmware a disturbed upload can break the following ones "
    "until a power-cycle (fixed in Qor 1.0).";
inline constexpr const char* kQorResyncNote = "Nothing was saved: just try again, no power-cycle needed.";

// In this order.
enum class QorUploadVerdict { written, refused, unknown };

// written when the slot reads the expected name; refused when it still reads a known previous
// name; unknown otherwise, and without a read-back.
QorUploadVerdict qorUploadVerdict(const std::string& expected, const std::optional<std::string>& previous,
                                  const std::optional<std::string>& readBack);

// A uniform draw from 0..bound-1.
using QorRandom = std::function<int(int bound)>;
// A generator seeded from the system's entropy.
QorRandom qorDefaultRandom();

// "~tmp" and two characters of "ABCDEFGHJKLMNPQRSTUVWXYZ23456789" (no I, O, 0 or 1), drawn
// again until it is none of `avoid`.
std::string qorTempName(const QorRandom& random, const std::vector<std::string>& avoid);

// Why an upload was not saved, with the resync note or the power-cycle hint.
std::string qorUploadRefusedMessage(const std::string& what, const std::string& previous, bool resync, bool tempUsed);
std::string qorTempRenameFailedMessage(const std::string& label, int slot, const std::string& temp,
                                       const std::string& name, const std::string& reason);
// The text trimmed, then the hint on a line of its own (once); the hint alone for no text.
std::string qorWithPowerCycleHint(const std::string& text);

}  // namespace zumbralo
