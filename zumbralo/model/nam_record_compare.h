// Comparing a preset record read back from the pedal (first) with the one written (second):
// the differences as short lines for the controller log, and whether a NAM edition pedal holds
// the same preset although it stores only what it plays and reads some blocks converted.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace zumbralo {

// Every field in which the records differ, at most 24 lines, none when nothing differs; byte
// lines only when nothing else differs. A record that does not decode is a line, not an error.
std::vector<std::string> qorRecordDiff(std::span<const unsigned char> a, std::span<const unsigned char> b);

// The read-back counts as the written preset on the NAM edition: trimmed names, volume, the
// played blocks' enable bits, ids and values (a delay or reverb as the edition plays it; one
// switched off in the written record does not count). False when either does not decode.
bool namSameStoredPreset(std::span<const unsigned char> a, std::span<const unsigned char> b);

// A value as the comparison lines write it: shortest form, ".0" after a whole number, exponent
// form below 1e-6 and from 1e21 on, "NaN", "Infinity", "-Infinity".
std::string namDiffNumber(double value);

}  // namespace zumbralo
