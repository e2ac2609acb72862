// Firmware image files for the flasher's tests, made from the file layout by our own builder:
// any family name, any number of sections of any size and type, and fields that can be set
// wrong one at a time. Never a real pedal's firmware.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo::test_support {

struct FwTestSection {
  std::uint8_t type = 'b';
  Bytes data;
  // Offset from the end of the table; by default the sections follow each other in the payload.
  std::optional<std::uint32_t> offset{};
  std::optional<std::uint32_t> length{};  // the table's length field, else the data's size
  std::optional<std::uint16_t> crc{};      // else the data's CRC-16/MODBUS
  std::uint8_t packed = 0;
};

struct FwTestImage {
  std::string modelName = "Ember Crate";  // up to 16 bytes are stored, 0-ended when shorter
  std::vector<FwTestSection> sections;
  std::optional<std::uint32_t> declaredSize{};
  std::optional<std::uint32_t> payloadLength{};
  std::optional<std::uint8_t> sectionCount{};
  std::uint8_t packed = 0;
  std::uint8_t reserved = 0;
  bool fileCrc = true;  // false leaves the file checksum 0
};

// The file: header, table and the sections' data one after another.
Bytes buildFwImage(const FwTestImage& image);

// `size` bytes of a pattern that differs from seed to seed and from byte to byte.
Bytes fwPattern(std::size_t size, std::uint32_t seed);

// Fixes the file checksum after a test changed bytes from offset 6 on.
void refreshFwFileCrc(Bytes& file);

}  // namespace zumbralo::test_support
