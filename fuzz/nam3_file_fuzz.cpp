// The NAM3 model file reader on any bytes: a whole file (8192 bytes) or one page (otherwise).
// It reads or refuses with `Nam3Error`; nothing else may escape. A file that reads, packed
// again under its own name and split, keeps its model and file id (or the packer refuses it,
// as it may for a shape or a split the converter never writes).
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "fuzz/support/fuzz_require.h"
#include "nam_a2r_converter/src/nam3_file.h"

using zumbralo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nam_a2r;
  const std::span<const std::uint8_t> bytes(data, size);
  if (size != kNam3FileSize) {
    try {
      const Nam3Page page = parseNam3Page(bytes);
      require(int(page.layers.size()) <= page.layerCount, "layer indices below the count");
    } catch (const Nam3Error&) {
    }
    return 0;
  }
  Nam3File file;
  try {
    file = parseNam3(bytes);
  } catch (const Nam3Error&) {
    return 0;
  }
  require(file.fileId == nam3ContentId(file.model), "the file id is the content's");
  std::vector<std::uint8_t> again;
  try {
    again = packNam3(file.model, file.name, nam3Level(file.level), file.split);
  } catch (const Nam3Error&) {
    return 0;
  } catch (const std::invalid_argument&) {
    return 0;  // a split the packer refuses
  }
  const Nam3File back = parseNam3(again);
  require(back.model == file.model && back.fileId == file.fileId && back.split == file.split,
          "a file packed again keeps its model, id and split");
  require(back.level == file.level, "and its input level");
  return 0;
}
