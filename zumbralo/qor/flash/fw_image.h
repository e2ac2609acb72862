// A pedal firmware image file and the checks it passes before anything is sent to the pedal:
// header, size, the pedal family it is made for, the section table and a CRC over the file and
// over every section. Layout (offsets in bytes, u32 little-endian, both CRCs big-endian):
//   0 "HTFW" · 4 file CRC-16/MODBUS of bytes 6..end · 8 file size · 12 model name (16 bytes,
//   0-ended or full) · 33 packed flag · 34 section count n (1..16) · 35 reserved · 36 payload
//   length · 56 the section table, 16 bytes per section: 0 CRC · 2 packed flag · 3 type "b".."g"
//   · 8 offset from the end of the table · 12 length; then the payload.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "zumbralo/model/device_model.h"
#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

struct FwSection {
  std::uint8_t type = 0;      // 0x62..0x67, passed to the pedal unchanged
  std::size_t offset = 0;     // absolute, in the image's bytes
  std::size_t length = 0;     // at least 1

  // "b".."g": what progress lines and messages show.
  std::string letter() const { return std::string(1, static_cast<char>(type)); }

  bool operator==(const FwSection&) const = default;
};

// The refusal of a file, with a short English message the flash dialog shows as it stands.
class FwImageException : public std::runtime_error {
 public:
  explicit FwImageException(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

struct FwImage {
  Bytes bytes;                     // the whole file as read; sections point into it
  std::string modelName;           // as stored, not trimmed
  DeviceModel family = DeviceModel::unknown;  // never unknown in a parsed image
  std::vector<FwSection> sections;  // table order, 1..16

  // Checks the file in a fixed order and stops at the first failure (FwImageException). A file
  // made for another family parses; refusing it is the caller's decision.
  static FwImage parse(Bytes bytes);

  // The bytes of one of this image's sections.
  std::span<const std::uint8_t> sectionBytes(const FwSection& section) const {
    return std::span<const std::uint8_t>(bytes).subspan(section.offset, section.length);
  }

  bool operator==(const FwImage&) const = default;
};

// "cinder vane", "ember crate", "torvane 2" after trimming, in any case; anything else is
// `unknown`.
DeviceModel fwFamilyOfModel(std::string_view name);

}  // namespace zumbralo
