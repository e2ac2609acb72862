// The neural amp model converter's entry point on any text: it converts or refuses with
// `NamRejected`; nothing else may escape. A conversion must read back as what it wrote, and its
// quality check must run on it.
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_require.h"
#include "nam_a2r_converter/src/convert.h"
#include "nam_a2r_converter/src/nam3_file.h"
#include "nam_a2r_converter/src/quality_check.h"


using zumbralo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nam_a2r;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Nam3Result result;
  try {
    result = convertNamToNam3(text, "Fuzzed model name \xC3\xA9 of more than thirty bytes");
  } catch (const NamRejected&) {
    return 0;
  }
  require(result.nam3.size() == kNam3FileSize, "a NAM3 file is 8192 bytes");
  const Nam3File back = parseNam3(result.nam3);
  require(back.model == result.a2r.qmodel, "the file holds the quantised model");
  require(back.fileId == result.fileId && back.fileId == nam3ContentId(result.a2r.qmodel), "file id is the content id");
  require(result.name.size() <= 30, "names are cut to 30 bytes");
  const QualityReport report = qualityCheck(result.a2r);
  require(report.clipped >= 0 && std::size_t(report.clipped) <= kDiClipLength, "clipped count within the clip");
  return 0;
}
