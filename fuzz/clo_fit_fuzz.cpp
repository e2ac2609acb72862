// The clone fit on probe responses of any values: `finishFromProbeResponses` over a short DI
// (300,000 samples at 44.1 kHz, so 26,530 samples of fit range at 48 kHz) either refuses with a
// state error or gives arrays of 128, 2048 and 4 finite values, and its progress stays within
// 0..1 and ends at 1. Nothing else may escape and it never hangs.
//
// Layout: byte 0 holds the guitar probe in bit 0 and, in (byte 0 >> 1) % 8, the index of a fit
// level to leave out (0..4; other values keep all five). Then one mode byte per response (the
// five fit levels 0.1, 0.03, 0.01, 0.003, 1.0, then the four guitar levels): 0 silence, 1 a
// linear response to the DI with one NaN, 2 +infinity everywhere, 3 -infinity from the middle,
// 4 huge values (1e300 times the DI), 5 a linear response to the DI, 6 a constant floor plus a
// faint response; any other value repeats the remaining bytes read as doubles.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_require.h"
#include "zumbralo/protocol/clo_dsp/fit.h"
#include "zumbralo/protocol/clo_dsp/signal.h"

using zumbralo::fuzz::require;
using namespace zumbralo::clo_dsp;

namespace {

constexpr std::size_t kDi44 = 300000;

const std::vector<float>& di44() {
  static const std::vector<float> di = [] {
    std::vector<float> x(kDi44);
    std::uint32_t state = 61;
    for (std::size_t t = 0; t < x.size(); ++t) {
      state = state * 1664525u + 1013904223u;
      x[t] = float(0.4 * std::sin(double(t) * 0.031) + (double(state) / 4294967296.0 - 0.5) * 0.3);
    }
    return x;
  }();
  return di;
}

const std::vector<double>& di48() {
  static const std::vector<double> di = resampleDi(di44(), 0, di48LengthOf(std::int64_t(kDi44)), nullptr);
  return di;
}

std::vector<double> response(std::uint8_t mode, std::span<const double> x, double level,
                             const std::vector<double>& pool) {
  std::vector<double> y(x.size(), 0.0);
  const double inf = std::numeric_limits<double>::infinity();
  switch (mode) {
    case 0: break;
    case 1:
    case 5:
      for (std::size_t t = 1; t < y.size(); ++t) y[t] = 0.7 * level * x[t] - 0.2 * level * x[t - 1];
      if (mode == 1 && !y.empty()) y[y.size() * 2 / 3] = std::numeric_limits<double>::quiet_NaN();
      break;
    case 2: std::fill(y.begin(), y.end(), inf); break;
    case 3: std::fill(y.begin() + std::ptrdiff_t(y.size() / 2), y.end(), -inf); break;
    case 4:
      for (std::size_t t = 0; t < y.size(); ++t) y[t] = 1e300 * x[t];
      break;
    case 6:
      for (std::size_t t = 0; t < y.size(); ++t) y[t] = 0.01 + 1e-7 * level * x[t];
      break;
    default:
      if (!pool.empty()) {
        for (std::size_t t = 0; t < y.size(); ++t) y[t] = pool[t % pool.size()];
      }
  }
  return y;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool withGuitar = data[0] & 1;
  const int drop = (data[0] >> 1) % 8;
  std::uint8_t modes[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
  for (std::size_t i = 0; i < 9 && 1 + i < size; ++i) modes[i] = data[1 + i];
  std::vector<double> pool;
  for (std::size_t at = 10; at + 8 <= size && pool.size() < 4096; at += 8) {
    double v;
    std::memcpy(&v, data + at, 8);
    pool.push_back(v);
  }
  const std::vector<double>& x = di48();
  const double levels[5] = {0.1, 0.03, 0.01, 0.003, 1.0};
  CloProbeResponses responses;
  for (int i = 0; i < 5; ++i) {
    if (i != drop) responses.emplace_back(levels[i], response(modes[i], x, levels[i], pool));
  }
  std::optional<CloGuitarProbe> guitar;
  if (withGuitar) {
    guitar.emplace();
    guitar->di.assign(x.begin() + 200000, x.begin() + 209000);
    for (int i = 0; i < 4; ++i) guitar->responses[levels[i]] = response(modes[5 + i], guitar->di, levels[i], pool);
  }
  double last = 0.0;
  try {
    const CloArrays a = finishFromProbeResponses(di44(), responses, x, 0, guitar, [&](double f) {
      require(f >= 0.0 && f <= 1.0, "progress within 0..1");
      require(f >= last, "progress never falls");
      last = f;
    });
    require(a.arrayA.size() == 128 && a.arrayB.size() == 2048 && a.gains.size() == 4, "the clone's sizes");
    for (float v : a.arrayA) require(std::isfinite(v), "finite pre-filter");
    for (float v : a.arrayB) require(std::isfinite(v), "finite post-filter");
    for (double v : a.gains) require(std::isfinite(v), "finite gains");
    require(last == 1.0, "progress ends at 1");
  } catch (const CloStateError&) {
  }
  return 0;
}
