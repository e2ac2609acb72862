// The clone DSP's model reader and WaveNet runner on any text: `parseModel` gives a model or
// refuses with a state error, a type error or the JSON decoder's error; a parsed model then runs
// over a short fixed input and gives an output of its length that is finite or is refused by
// the conversion's finiteness check. Nothing else may escape, and what the file's sizes allocate
// stays bounded (the reader refuses sizes beyond what a conversion runs). A model whose
// receptive field fits also runs in two chunks with warm-up, which must give the whole run's bits.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_require.h"
#include "zumbralo/protocol/clo_dsp/model_reader.h"
#include "zumbralo/protocol/clo_dsp/signal.h"
#include "zumbralo/protocol/clo_dsp/wavenet.h"

using zumbralo::fuzz::require;
using namespace zumbralo::clo_dsp;

namespace {

constexpr std::size_t kSamples = 96;

std::vector<double> input() {
  std::vector<double> x(kSamples);
  std::uint32_t state = 4100;
  for (double& v : x) {
    state = state * 1664525u + 1013904223u;
    v = double(state) / 4294967296.0 - 0.5;
  }
  return x;
}

std::vector<double> run(const WavenetModel& model, std::span<const double> x) {
  Work work{.total = wavenetCost(model.arrays, std::int64_t(x.size())),
            .onProgress = [](double f) { require(f >= 0.0 && f <= 1.0, "progress within 0..1"); }};
  std::vector<double> y = runWavenet(x, model.arrays, work, model.headScale);
  require(y.size() == x.size(), "one output per input sample");
  return y;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<const WavenetModel> model;
  try {
    model = parseModel(text);
  } catch (const CloStateError&) {
    return 0;
  } catch (const CloTypeError&) {
    return 0;
  } catch (const Json::exception&) {
    return 0;
  }
  require(!model->arrays.empty(), "a parsed model has layer arrays");
  const std::int64_t field = receptiveField(model->arrays);
  require(field >= 0 && field <= kMaxReceptiveField, "the receptive field is within the limit");
  const std::vector<double> x = input();
  std::vector<double> y;
  try {
    y = run(*model, x);
  } catch (const CloStateError&) {
    return 0;  // input or condition widths the runner refuses
  }
  try {
    checkFinite(y, "probe response");
  } catch (const CloStateError&) {
    return 0;
  }
  if (field < std::int64_t(kSamples / 2)) {
    const std::size_t start = kSamples / 2, warm = start - std::size_t(field);
    const std::vector<double> tail = run(*model, std::span<const double>(x).subspan(warm));
    for (std::size_t t = start; t < kSamples; ++t) {
      require(std::bit_cast<std::uint64_t>(tail[t - warm]) == std::bit_cast<std::uint64_t>(y[t]),
              "a chunk with its warm-up gives the whole run's bits");
    }
  }
  return 0;
}
