// nam2nam3 IN.nam NAME OUT.nam3: converts a neural amp model file into the pedal's NAM3 model
// file through the converter's entry point, as the model store's conversion job does, then
// prints the quality report and the time each stage takes (the stages are timed again one by
// one after the conversion, which runs them all in one go).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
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

// A model file of any shape the pedal runs is some 30 KB; anything past this is not one.
constexpr std::size_t kMaxInputBytes = std::size_t(64) << 20;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void fail(const std::string& path, const std::string& why) { throw std::runtime_error(path + ": " + why); }

// The whole input, from a regular file or a pipe, never more than `kMaxInputBytes`: a directory
// or a device (which may never end) is refused before anything is read.
std::string readInput(const std::string& path) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) fail(path, std::strerror(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) fail(path, std::strerror(errno));
  if (S_ISDIR(info.st_mode)) fail(path, "is a directory");
  if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) fail(path, "is not a regular file");
  const auto tooLarge = [&] { fail(path, "is larger than 64 MiB, far beyond any model file the pedal runs"); };
  if (S_ISREG(info.st_mode) && std::uint64_t(info.st_size) > kMaxInputBytes) tooLarge();
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(path, std::strerror(errno));
    }
    if (text.size() + std::size_t(got) > kMaxInputBytes) tooLarge();
    text.append(buffer, std::size_t(got));
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: nam2nam3 IN.nam NAME OUT.nam3\n");
    return 2;
  }
  try {
    const std::string text = readInput(argv[1]);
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
