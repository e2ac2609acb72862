// The fit of an amp clone: a Wiener-Hammerstein chain (128-tap pre-filter A, a static asymmetric
// soft clipper, the fixed high-pass, 2048-tap post-filter B) fitted to a neural amp model from
// its responses to the 48 kHz reference DI at five input levels, with the post-filter corrected
// against its responses to the DI's guitar passage when the DI reaches that far. The fit works
// at 48 kHz on samples 300000 up to the fit end; the finished filters are at 44.1 kHz.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "zumbralo/protocol/clo_dsp/work.h"

namespace zumbralo::clo_dsp {

// The saturator: x > 0 gives posCeiling (1 - e^-(posDrive x)), x <= 0 gives
// -negCeiling (1 - e^(negDrive x)), each exponent held within 60.
struct Gains {
  double posCeiling = 1.0;
  double negCeiling = 1.0;
  double posDrive = 1.0;
  double negDrive = 1.0;
};

// The fitted clone at 44.1 kHz: gains as posCeiling, negCeiling, posDrive, negDrive, every value
// a 32-bit float.
struct CloArrays {
  std::vector<float> arrayA;   // 128 taps
  std::vector<float> arrayB;   // 2048 taps
  std::vector<double> gains;   // 4
};

// The model's responses to the guitar passage of the 48 kHz DI, each as long as `di`.
struct CloGuitarProbe {
  std::vector<double> di;
  std::map<double, std::vector<double>> responses;  // by input level
};

// (level, the model's output from sample 0 of the 48 kHz timeline).
using CloProbeResponses = std::vector<std::pair<double, std::vector<double>>>;

inline constexpr std::int64_t kFitStart = 300000;        // 6.25 s at 48 kHz
inline constexpr std::int64_t kFitEndLimit = 1500000;    // 31.25 s
inline constexpr std::int64_t kDi48LengthLimit = 1600000;
inline constexpr std::array<double, 4> kFitLevels{0.1, 0.03, 0.01, 0.003};
inline constexpr double kFullLevel = 1.0;
inline constexpr std::array<double, 16> cloFitStageWeights{920, 335, 8,   1013, 793, 212, 47,  689,
                                                           727, 212, 49,  697,  719, 227, 48,  922};
inline constexpr double kGuitarCostPerSample = 1200.0;
// The guitar segment of the 44.1 kHz DI, 48 s to 70 s, and the peaks it is scaled to.
inline constexpr std::int64_t kGuitarSegment44From = 2116800;
inline constexpr std::int64_t kGuitarSegment44To = 3087000;
inline constexpr double kMinus3Dbfs = 0.7079457843841379;
inline constexpr double kMinus6Dbfs = 0.5011872336272722;

// min(floor(len44 * 48000 / 44100), 1600000).
std::int64_t di48LengthOf(std::int64_t len44);

// Work units of the whole fit: the stage weights' sum times di48Length, 1200 per guitar sample.
double fitCost(std::int64_t di48Length, std::int64_t guitarSamples);

std::vector<double> nlFwd(std::span<const double> x, const Gains& gains);

// The largest pre-filtered sample of the DI's guitar segment (48 s to 70 s at 44.1 kHz) when its
// raw peak sits at -3 dBFS; 0 for a silent or missing segment.
double cloDrivePeak(std::span<const double> pre44, std::span<const float> di44);
double drivePeak(std::span<const double> pre48, std::span<const float> di44);

// The saturator fitted to the four levels' pre-filtered inputs u and deconvolved outputs v, every
// 16th sample; drives limited to maxDrive (infinity for none). Before the two sides are joined.
Gains fitNl(const std::vector<std::vector<double>>& u, const std::vector<std::vector<double>>& v, double maxDrive);

namespace detail {
// The drive search's curve 1 - e^max(-k x, -60) of every x, in vectors where the processor has
// them (`vectors` false: the scalar form alone), for the tests.
std::vector<double> saturatedCurve(const std::vector<double>& x, double k, bool vectors = true);
}  // namespace detail

// The post-filter's first 557 taps corrected (zero phase, at most +-12 dB) so that the chain's
// power spectrum over the guitar passage meets the model's; calls step after each level.
std::vector<double> guitarEq(std::span<const double> post, std::span<const double> pre, const Gains& gains,
                             const CloGuitarProbe& guitar, const std::function<void()>& step);

struct CloWhFit {
  std::vector<double> pre48;   // 128 taps
  std::vector<double> post48;  // 2048 taps
  Gains gains;
};

CloWhFit fitWhMultilevel(std::span<const double> xFit, std::int64_t di48Length, const CloProbeResponses& responses,
                         std::span<const float> di44, const std::optional<CloGuitarProbe>& guitar, Work& work);

// The fit job: di48 holds the 48 kHz DI from absolute sample di48Start. Throws CloStateError for
// a DI too short, a missing level or a damaged result, std::invalid_argument for inputs that do
// not fit together, CloWorkStopped once the stop flag is set.
CloArrays finishFromProbeResponses(std::span<const float> di44, const CloProbeResponses& responses,
                                   std::span<const double> di48, std::int64_t di48Start,
                                   const std::optional<CloGuitarProbe>& guitar,
                                   const std::function<void(double)>& onProgress,
                                   const std::atomic<bool>* stop = nullptr);

}  // namespace zumbralo::clo_dsp
