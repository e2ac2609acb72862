/*
 * Plays the stored clip through the integer kernel and the float network and reduces the
 * difference to one ratio and a count of outputs at the limit. Both passes are cut into segments
 * and run as one batch of tasks, each writing into a shared output buffer, and the comparison
 * starts only after the batch is done. The blob and the float model must describe the same network
 * for the ratio to mean anything.
 */
#include "nam_a2r_converter/src/quality_check.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

#include "nam_a2r_converter/src/a2r_blob.h"
#include "nam_a2r_converter/src/calibration.h"
#include "nam_a2r_converter/src/kernel.h"

namespace nam_a2r {
namespace {

// 57,600 little-endian signed 16-bit samples at 48 kHz, base64 (tools/nam_test_data/make_di_clip.py),
// in pieces that any compiler takes as one literal each.
constexpr std::string_view kDiClipBase64[] = {
#include "nam_a2r_converter/src/di_clip_data.inc"
};

// The bit buffer carries over from one piece to the next, so a piece may end in the middle of a
// group of four characters.
std::vector<std::uint8_t> decodeBase64(std::span<const std::string_view> pieces) {
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::vector<std::uint8_t> out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (std::string_view text : pieces) {
    for (char c : text) {
      const int v = value(c);
      if (v < 0) continue;  // padding
      buffer = (buffer << 6) | std::uint32_t(v);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        // The cast keeps the lowest 8 bits, so older bits may stay in the buffer. For "TWFu" the
        // first two values, 19 and 22, make 1238, and shifting by the 4 leftover bits gives 77.
        out.push_back(std::uint8_t(buffer >> bits));
      }
    }
  }
  return out;
}

std::vector<double> decodeDiClip() {
  const std::vector<std::uint8_t> bytes = decodeBase64(kDiClipBase64);
  std::vector<double> out;
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The step through `int16_t` restores the sign: the bytes 0x00 0x80 become -32768 and then
    // -1.0.
    out.push_back(double(std::int16_t(std::uint16_t(bytes[i] | (bytes[i + 1] << 8)))) / 32768.0);
  }
  return out;
}

}  // namespace

const std::vector<double>& diExcerpt() {
  static const std::vector<double> clip = decodeDiClip();
  return clip;
}

// `test` must be at least as long as `reference`. An error with a hundredth of the signal's energy
// gives -20 dB.
double esrDb(const std::vector<double>& reference, const std::vector<double>& test, std::size_t start) {
  double signal = 0.0, error = 0.0;
  for (std::size_t i = start; i < reference.size(); ++i) {
    signal += reference[i] * reference[i];
    const double d = reference[i] - test[i];
    error += d * d;
  }
  // The floors keep the division and the logarithm defined; two silent signals give 0 dB.
  signal = signal < 1e-300 ? 1e-300 : signal;  // a NaN stays NaN
  error = error < 1e-300 ? 1e-300 : error;
  return std::log(error / signal) * 10 / 2.302585092994046;
}

QualityReport qualityCheckBlob(std::span<const std::uint8_t> blob, const A2Model& model) {
  const std::vector<double>& clip = diExcerpt();
  const KModel k = parseA2r(blob);
  const std::vector<std::int32_t> input = q31In(clip);
  // The kernel and the float pass in segments, all on one set of threads.
  const std::size_t n = clip.size();
  const Split kernelSplit = resolveSplit({}, n, kernelWarmUp(k));
  const Split floatSplit = resolveSplit({}, n, floatLiteWarmUp(model));
  std::vector<std::int32_t> out(n);
  std::vector<double> reference(n);
  std::vector<std::function<void()>> tasks;
  for (const Segment& s : cutSegments(n, kernelSplit.segments)) {
    // The segment is captured by value because the loop variable is gone by the time the task
    // runs.
    tasks.emplace_back([&, s] { runKernelSegment(k, input, s, out); });
  }
  for (const Segment& s : cutSegments(n, floatSplit.segments)) {
    tasks.emplace_back([&, s] { floatLiteSegment(model, clip, s, reference); });
  }
  runTasks(tasks, std::max(kernelSplit.threads, floatSplit.threads));
  QualityReport report;
  std::vector<double> test;
  test.reserve(out.size());
  for (std::int32_t q : out) {
    test.push_back(double(q) / 2147483648.0);
    // Counted over the whole clip, including the start that the ratio leaves out.
    if (atKernelLimit(q)) ++report.clipped;
  }
  report.esr = esrDb(reference, test, kEsrStart);
  return report;
}

QualityReport qualityCheck(const A2rResult& result) { return qualityCheckBlob(result.blob, result.model); }

}  // namespace nam_a2r
