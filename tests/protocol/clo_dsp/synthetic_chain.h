// A synthetic amp for the clone fit's tests: a known short pre-filter, the clone's saturator
// with known drives and ceilings, the fixed high-pass and a known post-filter, played over a
// small seeded DI of sweeps, noise and plucked tones. Its responses stand in for a neural amp
// model's, so a fit can be checked against the chain it came from.
#pragma once

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "zumbralo/protocol/clo_dsp/clone_model.h"
#include "zumbralo/protocol/clo_dsp/fit.h"
#include "zumbralo/protocol/clo_dsp/signal.h"
#include "zumbralo/protocol/clo_dsp/fourier.h"

namespace zumbralo::clo_dsp::testing {

// `seconds` of 44.1 kHz DI peaking near 0.9: a log sweep, then bursts of noise and plucked tones.
inline std::vector<float> syntheticDi(double seconds, unsigned seed) {
  const std::size_t n = std::size_t(seconds * 44100.0);
  std::vector<float> di(n, 0.0f);
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss;
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  const double pi = std::numbers::pi;
  const std::size_t sweep = std::min<std::size_t>(n, 3 * 44100);
  double phase = 0.0;
  for (std::size_t t = 0; t < sweep; ++t) {
    const double f = 40.0 * std::pow(12000.0 / 40.0, double(t) / double(sweep));
    phase += 2.0 * pi * f / 44100.0;
    di[t] = float(0.6 * std::sin(phase));
  }
  std::size_t t = sweep;
  while (t < n) {
    const std::size_t len = std::min<std::size_t>(n - t, std::size_t(0.25 * 44100.0 + uni(rng) * 0.5 * 44100.0));
    if (uni(rng) < 0.4) {
      const double g = 0.05 + 0.25 * uni(rng);
      for (std::size_t i = 0; i < len; ++i) di[t + i] = float(g * gauss(rng));
    } else {
      const double f0 = 82.0 * std::pow(2.0, 3.0 * uni(rng)), amp = 0.3 + 0.6 * uni(rng), decay = 2.0 + 6.0 * uni(rng);
      for (std::size_t i = 0; i < len; ++i) {
        const double s = double(i) / 44100.0;
        double v = 0.0;
        for (int h = 1; h <= 6; ++h) v += std::sin(2.0 * pi * f0 * h * s) / double(h * h);
        di[t + i] = float(std::clamp(amp * std::exp(-decay * s) * v * 0.7, -0.9, 0.9));
      }
    }
    t += len;
  }
  return di;
}

struct SyntheticChain {
  std::vector<double> pre{0.8, 0.35, -0.15};
  Gains gains{0.5, 0.8, 24.0, 15.0};  // both sides' slope at 0 is 12
  std::vector<double> post;

  SyntheticChain() {
    post.assign(300, 0.0);
    for (std::size_t i = 0; i < post.size(); ++i) {
      post[i] = 0.09 * std::exp(-double(i) / 40.0) * std::cos(0.21 * double(i));
    }
  }

  std::vector<double> respond(std::span<const double> x, double level) const {
    std::vector<double> in(x.begin(), x.end());
    for (double& v : in) v *= level;
    return convFft(biquadApply(nlFwd(convFir(in, pre), gains), cloHighPass), post);
  }

  // The responses at the five fit levels over the whole 48 kHz timeline.
  CloProbeResponses responses(std::span<const double> di48) const {
    CloProbeResponses out;
    for (double level : {0.1, 0.03, 0.01, 0.003, 1.0}) out.emplace_back(level, respond(di48, level));
    return out;
  }
};

}  // namespace zumbralo::clo_dsp::testing
