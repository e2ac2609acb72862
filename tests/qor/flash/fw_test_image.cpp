/*
 * Builds firmware image bytes in memory: a 56-byte header, a table with 16 bytes per section, then
 * the section data. Each field is computed from the contents unless the spec overrides it, and the
 * file checksum is written last because it covers what the earlier steps wrote.
 */
#include "tests/qor/flash/fw_test_image.h"

#include <algorithm>

#include "zumbralo/protocol/crc.h"

namespace zumbralo::test_support {

namespace {

// Stores the lowest byte first, unlike the checksums, which putU16Big stores highest byte first.
void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void putU16Big(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

}  // namespace

Bytes buildFwImage(const FwTestImage& image) {
  const std::size_t n = image.sections.size();
  const std::size_t tableEnd = 56 + 16 * n;
  Bytes payload;
  std::vector<std::uint32_t> offsets;
  for (const FwTestSection& s : image.sections) {
    // Taken before the data is appended, so sections of 100 and 50 bytes get offsets 0 and 100.
    offsets.push_back(static_cast<std::uint32_t>(payload.size()));
    payload.insert(payload.end(), s.data.begin(), s.data.end());
  }
  Bytes file(tableEnd, 0);
  file.insert(file.end(), payload.begin(), payload.end());
  file[0] = 'H';
  file[1] = 'T';
  file[2] = 'F';
  file[3] = 'W';
  putU32(file, 8, image.declaredSize.value_or(static_cast<std::uint32_t>(file.size())));
  // A name of 16 bytes fills its field with no zero after it; a shorter one is ended by the zeros
  // already there.
  const std::size_t nameLength = std::min<std::size_t>(image.modelName.size(), 16);
  std::copy_n(image.modelName.begin(), nameLength, file.begin() + 12);
  file[33] = image.packed;
  // An override changes this byte alone: the table still holds n entries.
  file[34] = image.sectionCount.value_or(static_cast<std::uint8_t>(n));
  file[35] = image.reserved;
  putU32(file, 36, image.payloadLength.value_or(static_cast<std::uint32_t>(payload.size())));
  for (std::size_t i = 0; i < n; ++i) {
    const FwTestSection& s = image.sections[i];
    const std::size_t entry = 56 + 16 * i;
    putU16Big(file, entry, s.crc.value_or(Crc16Modbus::ofBytes(s.data)));
    file[entry + 2] = s.packed;
    file[entry + 3] = s.type;
    putU32(file, entry + 8, s.offset.value_or(offsets[i]));
    putU32(file, entry + 12, s.length.value_or(static_cast<std::uint32_t>(s.data.size())));
  }
  if (image.fileCrc) refreshFwFileCrc(file);
  return file;
}

void refreshFwFileCrc(Bytes& file) {
  // Starts at offset 6, so the checksum's own bytes at 4 and 5 stay out of the sum.
  putU16Big(file, 4, Crc16Modbus::ofBytes(std::span<const std::uint8_t>(file).subspan(6)));
}

Bytes fwPattern(std::size_t size, std::uint32_t seed) {
  Bytes out(size);
  // The added constant keeps seed 0 from giving state 0, which the shifts below could not leave.
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

}  // namespace zumbralo::test_support
