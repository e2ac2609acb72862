/*
 * Plans, prices and runs the probes of a neural amp model over the 48 kHz DI, and measures the
 * level of a finished clone at 44.1 kHz. plan chooses the ranges and cloConversionCostModel adds
 * their prices; runProbeChunk then delivers the model's output for one range. Each chunk warms the
 * network up on the receptive field before its start and drops that part of the output.
 * measureCloLevel stands apart: it needs no plan and no model, only the clone's taps and gains.
 */
#include "zumbralo/protocol/clo_dsp/probe.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "zumbralo/protocol/clo_dsp/fit.h"
#include "zumbralo/protocol/clo_dsp/signal.h"
#include "zumbralo/protocol/clo_dsp/fourier.h"
#include "zumbralo/protocol/clo_dsp/wavenet.h"

namespace zumbralo::clo_dsp {

namespace {

constexpr std::int64_t kLead44 = 11025;  // 0.25 s for the filters to settle

}  // namespace

CloProbePlan plan(const std::vector<LayerArray>& layers, std::int64_t len44) {
  // Rounded down: 1000 samples at 44.1 kHz become 1088.
  const std::int64_t len48 = std::int64_t(std::floor(double(len44) * 1.08843537414966));
  CloProbePlan p;
  p.di48Length = std::min(len48, kDi48LengthLimit);
  p.probeEnd = std::min(p.di48Length, kFitEndLimit);
  const bool possible = p.probeEnd > kFitStart;
  const std::int64_t end = std::min(kGuitarEnd48, len48);
  // The guitar stretch is cut at the end of the DI, and fewer than 8192 samples of it do not
  // count. Without it the guitar range stays 0 to 0 and the level list empty.
  const bool guitar = possible && end - kGuitarStart48 >= kMinGuitarSamples;
  p.probeStart = possible ? kFitStart : 0;
  p.receptiveField = receptiveField(layers);
  if (guitar) {
    p.guitarStart = kGuitarStart48;
    p.guitarEnd = end;
    p.guitarLevels.assign(kFitLevels.begin(), kFitLevels.end());
  }
  return p;
}

CloCostModel cloConversionCostModel(const std::string& namJson, std::int64_t len44) {
  const std::shared_ptr<const WavenetModel> model = parseModel(namJson);
  CloCostModel c;
  c.plan = plan(model->arrays, len44);
  c.resampleCostPerSample = kResampleCostPerSample;
  c.inferenceCostPerSample = wavenetCost(model->arrays, 1);
  // Guitar samples are counted once per level, so the product is 0 without a guitar probe.
  c.fitCost = fitCost(c.plan.di48Length,
                      (c.plan.guitarEnd - c.plan.guitarStart) * std::int64_t(c.plan.guitarLevels.size()));
  return c;
}

std::vector<double> runProbeChunk(const std::string& namJson, std::span<const double> di48, std::int64_t di48Start,
                                  std::int64_t chunkStart, std::int64_t chunkEnd,
                                  const std::function<void(double)>& onProgress, double level,
                                  const std::atomic<bool>* stop) {
  const std::shared_ptr<const WavenetModel> model = parseModel(namJson);
  // A chunk at 100000 with a receptive field of 6000 needs the DI from 94000; one at 2000 needs it
  // from 0.
  const std::int64_t warmStart = std::max<std::int64_t>(chunkStart - receptiveField(model->arrays), 0);
  const std::int64_t di48End = di48Start + std::int64_t(di48.size());
  // Has to come before probe, which indexes di48 without checks of its own.
  if (chunkStart < 0 || chunkEnd < chunkStart || warmStart < di48Start || di48End < chunkEnd) {
    throw std::invalid_argument("probe chunk [" + std::to_string(chunkStart) + ", " + std::to_string(chunkEnd) +
                                ") needs DI [" + std::to_string(warmStart) + ", " + std::to_string(chunkEnd) +
                                "), got [" + std::to_string(di48Start) + ", " + std::to_string(di48End) + ")");
  }
  // Priced from warmStart, since the warm-up samples are run through the network too.
  Work work{wavenetCost(model->arrays, chunkEnd - warmStart), onProgress, 0.0, stop};
  std::vector<double> out = probe(model->arrays, model->headScale, di48, di48Start, chunkStart, chunkEnd, level, work);
  work.finish();
  return out;
}

std::vector<double> probe(const std::vector<LayerArray>& layers, double headScale, std::span<const double> di48,
                          std::int64_t di48Start, std::int64_t chunkStart, std::int64_t chunkEnd, double level,
                          Work& work) {
  const std::int64_t warmStart = std::max<std::int64_t>(chunkStart - receptiveField(layers), 0);
  std::vector<double> input(std::size_t(chunkEnd - warmStart));
  // Turns absolute sample positions into indices of the slice. The level scales the input, not the
  // response.
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = di48[std::size_t(warmStart - di48Start) + i] * level;
  const std::vector<double> y = runWavenet(input, layers, work, headScale);
  // Drops the warm-up, so the first value returned belongs to chunkStart.
  std::vector<double> out(y.begin() + (chunkStart - warmStart), y.end());
  checkFinite(out, "probe response");
  return out;
}

CloLevelProbe measureCloLevel(std::span<const float> arrayA, std::span<const float> arrayB,
                              std::span<const double> gainList, std::span<const float> di44) {
  const std::vector<double> pre(arrayA.begin(), arrayA.begin() + std::ptrdiff_t(std::min<std::size_t>(arrayA.size(), 128)));
  const std::vector<double> post(arrayB.begin(), arrayB.begin() + std::ptrdiff_t(std::min<std::size_t>(arrayB.size(), 512)));
  Gains gains;
  // With fewer than four values the gains keep their defaults.
  if (gainList.size() >= 4) gains = {gainList[0], gainList[1], gainList[2], gainList[3]};
  const std::vector<double> di(di44.begin(), di44.end());
  const std::vector<double> xa = convFft(di, pre);
  const std::int64_t n = std::int64_t(xa.size());
  // The segment is clamped to the signal, and up to 0.25 s ahead of it is added as lead, less if
  // it starts sooner.
  const std::int64_t s = std::min(kGuitarSegment44From, n), e = std::min(kGuitarSegment44To, n), lead = std::min(s, kLead44);
  const auto chain = [&](std::span<const double> x) { return convFft(biquadApply(nlFwd(x, gains), cloHighPass), post); };
  // The gain is applied after the first filter: that filter is linear, so this equals scaling the
  // DI, and one filtering serves both levels. The lead passes through the chain and is then cut
  // off.
  const auto guitarOut = [&](double g) {
    std::vector<double> x(xa.begin() + (s - lead), xa.begin() + e);
    for (double& v : x) v *= g;
    std::vector<double> y = chain(x);
    y.erase(y.begin(), y.begin() + lead);
    return y;
  };
  // The peak is taken from the DI itself, before any filter. A segment peaking at 0.25 needs a
  // gain of 2 to peak at 0.5.
  const double pk = s < e ? maxAbs(std::span<const double>(di).subspan(std::size_t(s), std::size_t(e - s))) : 0.0;
  const bool valid = s < e && pk > 0.0;
  CloLevelProbe level;
  // A silent or missing segment has no peak to divide by, so the peak then comes from the whole DI
  // at its own level and the loudness from a fixed gain of 0.1. An output shorter than one 400 ms
  // block measures -200.
  level.peak = valid ? maxAbs(guitarOut(kMinus3Dbfs / pk)) : maxAbs(chain(xa));
  level.loudness = integratedLoudness(guitarOut(valid ? kMinus6Dbfs / pk : 0.1));
  return level;
}

}  // namespace zumbralo::clo_dsp
