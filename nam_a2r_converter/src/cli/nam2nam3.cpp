// nam2nam3 IN.nam NAME OUT.nam3: converts a neural amp model file into the pedal's NAM3 model
// file through the converter's entry point, as the model store's conversion job does, then
// prints the quality report and the time each stage takes (the stages are timed again one by
// one after the conversion, which runs them all in one go).
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "nam_a2r_converter/src/a2r_blob.h"
#include "nam_a2r_converter/src/calibration.h"
#include "nam_a2r_converter/src/convert.h"
#include "nam_a2r_converter/src/kernel.h"
#include "nam_a2r_converter/src/nam3_file.h"
#include "nam_a2r_converter/src/quality_check.h"

using namespace nam_a2r;

namespace {

template <typename F>
double millis(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: nam2nam3 IN.nam NAME OUT.nam3\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "nam2nam3: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    // The shared signal and clip are built once per process, outside the stage times.
    const double signalMs = millis([] { calibSignal(); });
    const double clipMs = millis([] { diExcerpt(); });

    Nam3Result result;
    const double conversionMs = millis([&] { result = convertNamToNam3(text, argv[2]); });
    QualityReport report;
    const double qualityMs = millis([&] { report = qualityCheck(result.a2r); });

    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(result.nam3.data()), std::streamsize(result.nam3.size()));
    if (!out) {
      std::fprintf(stderr, "nam2nam3: cannot write %s\n", argv[3]);
      return 1;
    }

    Json json;
    A2Model model;
    const double checkMs = millis([&] {
      json = parseNamJson(text);
      model = checkA2(pickWavenet(json), json);
    });
    Ranges ranges;
    const double calibrationMs = millis([&] { ranges = calibrationRanges(model, calibSignal()); });
    QModel q;
    const double quantiseMs = millis([&] { q = quantize(model, ranges); });
    std::vector<std::uint8_t> blob;
    const double blobMs = millis([&] {
      blob = makeBlob(q, argv[2]);
      parseA2r(blob);
    });
    const double packMs = millis([&] { parseNam3(packNam3(q, argv[2], result.level, kConversionSplit)); });
    const KModel k = parseA2r(blob);
    const std::vector<std::int32_t> input = q31In(diExcerpt());
    const double kernelMs = millis([&] { runKernel(k, input); });
    const double floatMs = millis([&] { floatLite(model, diExcerpt()); });

    std::printf("model      \"%s\", file id 0x%08X, input level %s\n", result.name.c_str(), result.fileId,
                result.level ? (std::to_string(*result.level) + " dBu").c_str() : "none");
    std::printf("exponents  X %d, eh %d, ehw %d\n", result.a2r.qmodel.X, result.a2r.qmodel.eh, result.a2r.qmodel.ehw);
    std::printf("quality    ESR %.2f dB, %d clipped samples\n", report.esr, report.clipped);
    std::printf("time (ms)  conversion %.1f, quality check %.1f (signal built once: %.1f, DI clip: %.1f)\n",
                conversionMs, qualityMs, signalMs, clipMs);
    std::printf("stages     file check %.1f, calibration pass %.1f, quantisation %.2f, A2R blob %.2f, "
                "NAM3 pack %.2f, kernel on DI clip %.1f, float pass on DI clip %.1f\n",
                checkMs, calibrationMs, quantiseMs, blobMs, packMs, kernelMs, floatMs);
    return 0;
  } catch (const NamRejected& e) {
    std::fprintf(stderr, "nam2nam3: refused: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nam2nam3: %s\n", e.what());
    return 1;
  }
}
