// Stand-ins for what the NAM edition's store and editions will give the demo: the default
// values of its delay and reverb effects, its factory presets and whether a build has those
// blocks. They sit in the model library, as `namEngineOf` does, so that the virtual pedals can
// use them without the NAM library of their own tier. Until the editions are built no NAM
// delay or reverb is known, no build counts as one with those blocks, and a factory preset is
// a plain record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

// The eight default values of a NAM delay or reverb effect (by its record id); none for any
// other id.
inline std::optional<std::array<double, 8>> namFxDefaults(std::uint32_t /*effectId*/) { return std::nullopt; }

// The NAM edition's factory record of preset k (0..49); `fx`: the build has the NAM delay and
// reverb blocks. Any other k is refused with a `RangeError` naming "k".
inline QorPresetRecord namFactoryRecord(int k, bool /*fx*/) {
  if (k < 0 || k > 49) throw RangeError::range("k", k, 0, 49);
  return QorPresetRecord("NAM " + std::to_string(k + 1), 75, 120, 0x1BD, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                         std::vector<std::uint32_t>(10, 0), std::vector<double>(80, 0.0));
}

// The NAM edition with the extra delay and reverb blocks.
template <NamInfoRecord Info>
bool namFxOf(const std::optional<Info>& /*info*/) {
  return false;
}

}  // namespace zumbralo
