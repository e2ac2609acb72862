// What the clone DSP hands to the clone profile: the level a finished clone plays at, and the
// fixed high-pass every clone carries. Kept here, below the profile, so that the level
// measurement of the DSP and the clone file share one definition.
#pragma once

#include <array>

namespace zumbralo {

// How loud a clone plays, measured on the guitar part of the reference DI.
struct CloLevelProbe {
  // Integrated loudness in LUFS of the clone's output with the DI peaking at -6 dBFS.
  double loudness = 0;
  // The largest absolute output sample with the DI peaking at -3 dBFS; 1.0 is full scale.
  double peak = 0;

  bool operator==(const CloLevelProbe&) const = default;
};

namespace clo_dsp {

// A 40 Hz high-pass at 48 kHz (36.8 Hz at 44.1 kHz), Q about 0.708, as b0, b1, b2, d1, d2; each
// is exactly a 32-bit float value. Every clone carries it between saturator and filter B.
inline constexpr std::array<double, 5> cloHighPass{0.9963043928146362, -1.9926087856292725, 0.9963043928146362,
                                                   -1.9925950765609741, 0.9926224946975708};

}  // namespace clo_dsp
}  // namespace zumbralo
