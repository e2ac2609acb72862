// Firmware image files: any bytes either parse into an image whose every section lies inside the
// file and checks, or are refused with one of the parser's messages. When byte 0 is odd, the
// rest also builds a valid image around fuzzed fields, which must parse back as built:
//   [1: odd][model 0..2][section count - 1, low 4 bits] then per section
//   [type 0..5][length lo][length hi][offset shift] and the section data from what is left
//   (cycled). The offset shift moves a section onto bytes of the payload that lie before it.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/protocol/crc.h"
#include "zumbralo/qor/flash/fw_frames.h"
#include "zumbralo/qor/flash/fw_image.h"

using namespace zumbralo;
using fuzz::require;

namespace {

bool knownRefusal(const std::string& m) {
  const auto starts = [&m](const char* p) { return m.rfind(p, 0) == 0; };
  const auto ends = [&m](const char* s) { return m.size() >= std::string(s).size() && m.ends_with(s); };
  return m == "not a firmware file (no HTFW header)" || (starts("wrong file size (") && ends("read): truncated?")) ||
         starts("unknown model \"") || m == "packed (compressed) images are not supported" ||
         m == "bad section count" || m == "section table outside the file" || m == "wrong payload length" ||
         m == "file checksum mismatch (damaged file)" || (starts("section ") && (ends(" is packed") ||
         m.find(": unknown type 0x") != std::string::npos || ends(" outside the file") ||
         ends(" checksum mismatch (damaged file)")));
}

void checkImage(const FwImage& image, const Bytes& file) {
  require(image.bytes == file, "the image keeps the file's bytes");
  require(image.family != DeviceModel::unknown, "a parsed image names a family");
  require(!image.sections.empty() && image.sections.size() <= 16, "1 to 16 sections");
  for (const FwSection& s : image.sections) {
    require(s.type >= 0x62 && s.type <= 0x67, "a section's type is b..g");
    require(s.length >= 1 && s.offset >= 56 + 16 * image.sections.size() && s.offset + s.length <= file.size(),
            "a section lies inside the file, after the table");
  }
  // The frame count is what the frame sequence gives (counted for small images only).
  if (file.size() < 20000) {
    std::size_t frames = 0;
    FwFrameSequence sequence = fwUploadFrames(image);
    while (sequence.next()) ++frames;
    require(frames == fwFrameCount(image), "the frame count is the sequence's length");
  }
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void build(fuzz::FuzzInput& in) {
  static const char* const models[] = {"Cinder Vane", " ember CRATE ", "Torvane 2"};
  const std::string model = models[in.byte() % 3];
  const std::size_t n = (in.byte() & 0x0F) + 1;
  struct SectionShape {
    std::uint8_t type;
    std::size_t length;
    std::size_t shift;
  };
  std::vector<SectionShape> shapes;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t type = static_cast<std::uint8_t>(0x62 + in.byte() % 6);
    const std::size_t length = 1 + ((in.byte() | in.byte() << 8) % 1500);
    shapes.push_back({type, length, in.byte()});
  }
  const Bytes pool = in.rest();
  const std::size_t tableEnd = 56 + 16 * n;
  Bytes file(tableEnd, 0);
  std::vector<std::size_t> offsets;
  std::size_t k = 0;
  for (const SectionShape& s : shapes) {
    const std::size_t payloadAt = file.size() - tableEnd;
    offsets.push_back(payloadAt - std::min(payloadAt, s.shift));
    for (std::size_t j = 0; j < s.length; ++j) file.push_back(pool.empty() ? static_cast<std::uint8_t>(j) : pool[k++ % pool.size()]);
  }
  file[0] = 'H', file[1] = 'T', file[2] = 'F', file[3] = 'W';
  put32(file, 8, static_cast<std::uint32_t>(file.size()));
  std::copy(model.begin(), model.end(), file.begin() + 12);
  file[34] = static_cast<std::uint8_t>(n);
  put32(file, 36, static_cast<std::uint32_t>(file.size() - tableEnd));
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t entry = 56 + 16 * i;
    const std::uint16_t crc =
        Crc16Modbus::ofBytes(std::span<const std::uint8_t>(file).subspan(tableEnd + offsets[i], shapes[i].length));
    file[entry] = static_cast<std::uint8_t>(crc >> 8);
    file[entry + 1] = static_cast<std::uint8_t>(crc);
    file[entry + 3] = shapes[i].type;
    put32(file, entry + 8, static_cast<std::uint32_t>(offsets[i]));
    put32(file, entry + 12, static_cast<std::uint32_t>(shapes[i].length));
  }
  const std::uint16_t crc = Crc16Modbus::ofBytes(std::span<const std::uint8_t>(file).subspan(6));
  file[4] = static_cast<std::uint8_t>(crc >> 8);
  file[5] = static_cast<std::uint8_t>(crc);

  const FwImage image = FwImage::parse(file);  // must not throw
  checkImage(image, file);
  require(image.sections.size() == n, "every built section is read");
  for (std::size_t i = 0; i < n; ++i) {
    require(image.sections[i] == (FwSection{shapes[i].type, tableEnd + offsets[i], shapes[i].length}),
            "a built section reads back where it was put");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes file(data, data + size);
  try {
    checkImage(FwImage::parse(file), file);
  } catch (const FwImageException& e) {
    require(knownRefusal(e.message()), "a refusal is one of the parser's messages");
  }
  if (size > 0 && (data[0] & 1) != 0) {
    fuzz::FuzzInput in(data + 1, size - 1);
    build(in);
  }
  return 0;
}
