// The planning and measuring side of a clone conversion: which stretches of the 48 kHz DI the
// neural amp model must be run over, at which levels, and what each job costs in work units; the
// probe chunk job; and the level of a finished clone.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "zumbralo/protocol/clo_dsp/clone_model.h"
#include "zumbralo/protocol/clo_dsp/model_reader.h"
#include "zumbralo/protocol/clo_dsp/work.h"

namespace zumbralo::clo_dsp {

struct CloProbePlan {
  std::int64_t di48Length = 0;  // the part of the 48 kHz DI a conversion uses
  std::int64_t probeStart = 0;  // 300000 when a fit is possible
  std::int64_t probeEnd = 0;
  std::int64_t receptiveField = 0;
  std::int64_t guitarStart = 0;  // 2400000 with a guitar probe
  std::int64_t guitarEnd = 0;
  std::vector<double> guitarLevels;
};

struct CloCostModel {
  CloProbePlan plan;
  double resampleCostPerSample = 0.0;
  double inferenceCostPerSample = 0.0;
  double fitCost = 0.0;
};

inline constexpr std::int64_t kGuitarStart48 = 2400000;  // 50 s
inline constexpr std::int64_t kGuitarEnd48 = 3360000;    // 70 s
inline constexpr std::int64_t kMinGuitarSamples = 8192;

CloProbePlan plan(const std::vector<LayerArray>& layers, std::int64_t len44);

// Parses the model (the calling thread's cache), plans and prices. Throws the reader's refusals.
CloCostModel cloConversionCostModel(const std::string& namJson, std::int64_t len44);

// The model's output over [chunkStart, chunkEnd) for the DI times level; di48 holds the 48 kHz DI
// from absolute sample di48Start and must reach back a receptive field before the chunk (or to
// 0). Throws std::invalid_argument for a DI slice that does not cover it, CloStateError for a
// response that is not finite.
std::vector<double> runProbeChunk(const std::string& namJson, std::span<const double> di48, std::int64_t di48Start,
                                  std::int64_t chunkStart, std::int64_t chunkEnd,
                                  const std::function<void(double)>& onProgress, double level,
                                  const std::atomic<bool>* stop = nullptr);

std::vector<double> probe(const std::vector<LayerArray>& layers, double headScale, std::span<const double> di48,
                          std::int64_t di48Start, std::int64_t chunkStart, std::int64_t chunkEnd, double level,
                          Work& work);

// The clone's loudness with the DI's guitar segment (48 s to 70 s at 44.1 kHz) peaking at
// -6 dBFS and its peak at -3 dBFS, through the taps the pedal keeps (128 and 512).
CloLevelProbe measureCloLevel(std::span<const float> arrayA, std::span<const float> arrayB,
                              std::span<const double> gains, std::span<const float> di44);

}  // namespace zumbralo::clo_dsp
