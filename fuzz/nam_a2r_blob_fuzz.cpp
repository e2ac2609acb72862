// The A2R blob reader on any bytes: it reads a model or refuses with `A2rParseError`. What it
// reads, written again, reads back the same, and the bit-exact kernel runs on it (its shifts
// rely on the ranges the reader guarantees).
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/support/fuzz_require.h"
#include "nam_a2r_converter/src/a2r_blob.h"
#include "nam_a2r_converter/src/kernel.h"
#include "nam_a2r_converter/src/quantize.h"

using zumbralo::fuzz::require;

namespace {

nam_a2r::QModel asQModel(const nam_a2r::KModel& k) {
  nam_a2r::QModel q;
  q.layerCount = k.layerCount;
  q.headSize = k.headSize;
  q.X = k.X;
  q.eh = k.eh;
  q.ehw = k.ehw;
  q.slope = k.slope;
  q.rech.assign(k.rech.begin(), k.rech.end());
  q.head.assign(k.head.begin(), k.head.end());
  q.hb = k.hb;
  q.hs = k.hs;
  for (const nam_a2r::KLayer& l : k.layers) {
    nam_a2r::QLayer ql;
    ql.K = l.K;
    ql.dilation = l.dilation;
    ql.ez = l.ez;
    ql.er = l.er;
    ql.conv.assign(l.conv.begin(), l.conv.end());
    ql.bias.assign(l.bias.begin(), l.bias.end());
    ql.mix.assign(l.mix.begin(), l.mix.end());
    ql.weights1x1.assign(l.weights1x1.begin(), l.weights1x1.end());
    ql.bias1x1.assign(l.bias1x1.begin(), l.bias1x1.end());
    q.layers.push_back(ql);
  }
  return q;
}

bool sameFloat(double a, double b) { return a == b || (a != a && b != b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nam_a2r;
  const std::span<const std::uint8_t> bytes(data, size);
  KModel k;
  try {
    k = parseA2r(bytes);
  } catch (const A2rParseError& e) {
    require(e.code() >= -4 && e.code() <= -1, "codes -1 to -4");
    return 0;
  }
  const std::vector<std::uint8_t> again = makeBlob(asQModel(k), k.name);
  const KModel back = parseA2r(again);
  require(back.layers.size() == k.layers.size() && back.head == k.head && back.rech == k.rech &&
              back.slope == k.slope && back.name == k.name && sameFloat(back.hb, k.hb) && sameFloat(back.hs, k.hs),
          "a blob written again reads back the same");
  for (std::size_t j = 0; j < k.layers.size(); ++j) {
    require(back.layers[j].conv == k.layers[j].conv && back.layers[j].bias == k.layers[j].bias &&
                back.layers[j].weights1x1 == k.layers[j].weights1x1,
            "layers read back the same");
  }
  // A short signal through the kernel, from the blob's own bytes.
  std::vector<std::int32_t> input;
  for (std::size_t i = 0; i + 4 <= size && input.size() < 64; i += 4) {
    input.push_back(std::int32_t(std::uint32_t(data[i]) | (std::uint32_t(data[i + 1]) << 8) |
                                 (std::uint32_t(data[i + 2]) << 16) | (std::uint32_t(data[i + 3]) << 24)));
  }
  require(runKernel(k, input).size() == input.size(), "one output per input sample");
  return 0;
}
