/*
 * Pads slot numbers to two digits for labels, so user 7 reads "P07", and lists the slots with the
 * user bank first, which keeps list position and pedal index equal.
 */
#include "zumbralo/model/preset_ref.h"

namespace zumbralo {

std::string name(PresetBank bank) {
  return bank == PresetBank::user ? "PresetBank.user" : "PresetBank.factory";
}

std::string PresetRef::label() const {
  std::string digits = std::to_string(number);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return (bank == PresetBank::user ? "P" : "F") + digits;
}

std::vector<PresetRef> PresetRef::all() {
  std::vector<PresetRef> refs;
  refs.reserve(100);
  for (PresetBank bank : {PresetBank::user, PresetBank::factory}) {
    for (int n = 1; n <= 50; ++n) refs.push_back({bank, n});
  }
  return refs;
}

}  // namespace zumbralo
