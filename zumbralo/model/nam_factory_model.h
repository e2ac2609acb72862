// The pedal's built-in demo model "NAM A2 demo": the NAM3 file slot 1 holds from the factory.
#pragma once

#include <cstdint>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

// The 8192-byte NAM3 file (DSP page, then MCU page), split [11, 14, 20].
Bytes namFactoryModel();
inline constexpr const char* kNamFactoryModelName = "NAM A2 demo";
// Its file id, which does not change with name or split.
inline constexpr std::uint32_t kNamFactoryModelId = 0xAEF041A0;

}  // namespace zumbralo
