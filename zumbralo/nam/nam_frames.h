// Stand-in for the write frames of the NAM edition's blocks until the edition is built: its
// effect definitions are not part of this build, so no block parameter or model has a NAM frame
// yet and the callers use the custom firmware's frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zumbralo {

// The 11 48 parameter write of a NAM block parameter, the value snapped to its step; none for
// any other block or parameter.
inline std::optional<std::string> namParameterFrame(int /*block*/, std::optional<std::int64_t> /*effect*/,
                                                    std::int64_t /*algId*/, double /*value*/) {
  return std::nullopt;
}

// The select frame of a NAM model slot, the NAM boost or a NAM delay or reverb; none otherwise.
inline std::optional<std::string> namEffectTypeFrame(int /*block*/, std::int64_t /*effectId*/) { return std::nullopt; }

}  // namespace zumbralo
