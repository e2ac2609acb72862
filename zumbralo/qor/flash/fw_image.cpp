/*
 * Turns the bytes of a firmware file into an FwImage, or throws at the first check that fails. The
 * header is checked first, then the checksum of the file, then each table entry with the checksum
 * of its section. Offsets and counts are bounded before they are used to index. The sections of
 * the result hold positions rather than copies, so they are meaningful only together with the file
 * bytes stored beside them.
 */
#include "zumbralo/qor/flash/fw_image.h"

#include <algorithm>
#include <cstdio>

#include "zumbralo/protocol/crc.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {

namespace {

constexpr std::size_t kHeaderSize = 56;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kNameAt = 12;
constexpr std::size_t kNameSize = 16;
constexpr unsigned kMaxSections = 16;

// Does no bounds check of its own: the caller must know that all four bytes from at exist.
std::uint32_t imageU32At(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t imageU16BigAt(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

std::string typeHex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

// Each byte of a name is one character (Latin-1), so its white space includes NEL and the
// no-break space besides ASCII's.
bool isNameSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0; }

// The result is a view into text and is valid only as long as the caller's characters are.
std::string_view trimmedName(std::string_view text) {
  while (!text.empty() && isNameSpace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && isNameSpace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

DeviceModel fwFamilyOfModel(std::string_view name) {
  const std::string lower = asciiLower(trimmedName(name));
  if (lower == "cinder vane") return DeviceModel::cinderVane;
  if (lower == "ember crate") return DeviceModel::emberCrate;
  if (lower == "torvane 2") return DeviceModel::torvane2;
  return DeviceModel::unknown;
}

FwImage FwImage::parse(Bytes file) {
  const std::span<const std::uint8_t> b(file);
  const std::size_t size = b.size();
  // The size comes first, because the reads of fixed header fields below rely on it.
  if (size < kHeaderSize || b[0] != 'H' || b[1] != 'T' || b[2] != 'F' || b[3] != 'W') {
    throw FwImageException("not a firmware file (no HTFW header)");
  }
  const std::uint32_t declared = imageU32At(b, 8);
  if (declared != size) {
    throw FwImageException("wrong file size (" + std::to_string(declared) + " declared, " + std::to_string(size) +
                           " read): truncated?");
  }
  const auto nameBytes = b.subspan(kNameAt, kNameSize);
  // Without a 0 byte the search ends at the field's end, and all 16 bytes are the name.
  const auto nameEnd = std::find(nameBytes.begin(), nameBytes.end(), std::uint8_t{0});
  // One character per byte, whatever its value: the name is only compared and quoted.
  std::string modelName(nameBytes.begin(), nameEnd);
  const DeviceModel family = fwFamilyOfModel(modelName);
  if (family == DeviceModel::unknown) throw FwImageException("unknown model \"" + modelName + "\"");
  if (b[33] != 0) throw FwImageException("packed (compressed) images are not supported");
  const unsigned count = b[34];
  if (b[35] != 0 || count == 0 || count > kMaxSections) throw FwImageException("bad section count");
  // Two sections put the table's end at 56 + 2 * 16 = 88. The test below covers each entry the
  // loop reads.
  const std::size_t tableEnd = kHeaderSize + kEntrySize * count;
  if (tableEnd > size) throw FwImageException("section table outside the file");
  // The payload must fill the rest of the file exactly: 1000 bytes with two sections leave 912.
  if (imageU32At(b, 36) != size - tableEnd) throw FwImageException("wrong payload length");
  // The sum starts at byte 6 because the stored value itself lies in bytes 4 and 5.
  if (Crc16Modbus::ofBytes(b.subspan(6)) != imageU16BigAt(b, 4)) {
    throw FwImageException("file checksum mismatch (damaged file)");
  }
  std::vector<FwSection> sections;
  sections.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t entry = kHeaderSize + kEntrySize * i;
    const std::string number = std::to_string(i + 1);
    if (b[entry + 2] != 0) throw FwImageException("section " + number + " is packed");
    const std::uint8_t type = b[entry + 3];
    if (type < 0x62 || type > 0x67) throw FwImageException("section " + number + ": unknown type 0x" + typeHex(type));
    const std::string letter(1, static_cast<char>(type));
    // 64-bit sums: a u32 offset and length cannot wrap past the file's end.
    const std::uint64_t offset = tableEnd + std::uint64_t{imageU32At(b, entry + 8)};
    const std::uint64_t length = imageU32At(b, entry + 12);
    // This bound must come before the checksum, which takes a subspan that is valid only inside
    // the file.
    if (length == 0 || offset + length > size) throw FwImageException("section " + letter + " outside the file");
    if (Crc16Modbus::ofBytes(b.subspan(offset, length)) != imageU16BigAt(b, entry)) {
      throw FwImageException("section " + letter + " checksum mismatch (damaged file)");
    }
    // The stored offset is absolute: an entry offset of 0 behind a two-section table becomes 88.
    sections.push_back({type, static_cast<std::size_t>(offset), static_cast<std::size_t>(length)});
  }
  // The file is moved only now, as b has been a view of it throughout.
  return FwImage{std::move(file), std::move(modelName), family, std::move(sections)};
}

}  // namespace zumbralo
