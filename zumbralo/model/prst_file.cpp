/*
 * Finds the stored preset record in a file's bytes, works out which pedal it belongs to, and turns
 * a record back into dump text. The standard offset is tried first, then every offset from 0 up,
 * and a candidate counts only once QorPresetRecord::decode accepts it. The offset of the hit then
 * bounds the product text and decides whether a checksum is checked at all. A wrong checksum only
 * clears a flag; it does not reject the file.
 */
#include "zumbralo/model/prst_file.h"

#include <optional>

#include "zumbralo/protocol/crc.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {

namespace {

constexpr std::size_t kFileSize = 515;
constexpr std::size_t kRecordOffset = 21;

struct Found {
  Bytes record;
  QorPresetRecord decoded;
};

// Four FF bytes open a record, so the scan can drop most offsets before it copies and decodes
// anything.
std::optional<Found> recordAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (bytes.size() < offset + 4) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i) {
    if (bytes[offset + i] != 0xFF) return std::nullopt;
  }
  // The longest reading that decodes wins: an Ember Crate record always starts with a 494-byte
  // record that decodes too, and reading that one would drop the Ember Crate state behind it. A
  // 494-byte record followed by other bytes still reads as 494, since those bytes are no group 4.
  for (const std::size_t size : {std::size_t{506}, std::size_t{494}, std::size_t{482}}) {
    if (offset + size > bytes.size()) continue;
    Bytes record(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
    if (size == 482) {
      // Group 3 (the STOMP masks) is missing: both masks 0.
      const Bytes stomp{0x03, 0x00, 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
      // The 4 header bytes and 8 zero mask bytes bring 482 up to 494, so callers never see the
      // short size.
      record.insert(record.end(), stomp.begin(), stomp.end());
    }
    try {
      QorPresetRecord decoded = QorPresetRecord::decode(record);
      return Found{std::move(record), std::move(decoded)};
    } catch (const FormatError&) {
    }
  }
  return std::nullopt;
}

std::string trimmedText(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

PrstFile parsePrst(std::span<const std::uint8_t> bytes) {
  std::optional<Found> found;
  std::size_t offset = 0;
  // 21 + 494 is exactly 515, so the 506-byte size cannot fit at the standard place.
  if (bytes.size() == kFileSize) {
    found = recordAt(bytes, kRecordOffset);
    offset = kRecordOffset;
  }
  if (!found) {
    // The break leaves offset at the first hit, which the code below relies on. Writing the bound
    // as offset + 4 keeps an empty file from underflowing.
    for (offset = 0; offset + 4 <= bytes.size(); ++offset) {
      if ((found = recordAt(bytes, offset))) break;
    }
  }
  if (!found) {
    if (bytes.size() == kFileSize) throw FormatError("not a valid .prst file (the preset inside is damaged)");
    throw FormatError("not a Helvaran Manager .prst file (" + std::to_string(bytes.size()) +
                      " bytes, no preset found inside)");
  }
  std::string product;
  // Stopping at offset keeps record bytes out of the product text; a record at offset 0 gives an
  // empty one.
  for (std::size_t i = 0; i < std::min<std::size_t>(offset, 18); ++i) {
    if (bytes[i] < 32 || bytes[i] > 126) break;
    product.push_back(static_cast<char>(bytes[i]));
  }
  product = trimmedText(product);

  PrstFile file;
  file.standardLayout = bytes.size() == kFileSize && offset == kRecordOffset;
  if (file.standardLayout) {
    Bytes zeroed(bytes.begin(), bytes.end());
    zeroed[20] = 0;
    // Either form of the CRC is accepted: over the record alone, or over the whole file with the
    // CRC byte itself set to 0.
    file.checksumOk = bytes[20] == Crc8Smbus::ofBytes(found->record) || bytes[20] == Crc8Smbus::ofBytes(zeroed);
  }
  std::string key;
  for (const char c : asciiLower(product)) {
    if (c != ' ') key.push_back(c);
  }
  if (key.find("cindervane") != std::string::npos) {
    file.model = DeviceModel::cinderVane;
  } else if (key.find("embercrate") != std::string::npos) {
    file.model = DeviceModel::emberCrate;
  } else if (key.find("torvane") != std::string::npos) {
    file.model = DeviceModel::torvane2;
  } else if (found->decoded.version() == 1) {
    file.model = DeviceModel::emberCrate;
  }
  file.record = std::move(found->record);
  return file;
}

// A model read from the file outranks the record version, which is consulted only when the model
// is unknown.
bool prstFitsPedal(const PrstFile& file, DeviceModel connected) {
  if (connected == DeviceModel::unknown) return true;
  if (file.model != DeviceModel::unknown) return file.model == connected;
  switch (file.decoded().version()) {
    case 1: return connected == DeviceModel::emberCrate;
    case 2: return connected != DeviceModel::emberCrate;
    default: return false;
  }
}

std::string prstDumpHex(std::span<const std::uint8_t> record) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out = "8080F00807000100000000";
  Bytes message{0x12, 0x41};
  if (record.size() > 20) message.insert(message.end(), record.begin() + 20, record.end());
  out.reserve(out.size() + message.size() * 4 + 2);
  for (const std::uint8_t byte : message) {
    out.push_back('0');
    // Each byte is sent as two bytes holding one nibble each, so 0x41 becomes "0401". This keeps
    // the data between F0 and F7 below 0x80, as SysEx requires.
    out.push_back(kDigits[byte >> 4]);
    out.push_back('0');
    out.push_back(kDigits[byte & 0x0F]);
  }
  out += "F7";
  return out;
}

}  // namespace zumbralo
