// The maker's own preset file (".prst", read only): the stored preset record somewhere inside,
// normally at offset 21 of a 515-byte file behind an 18-byte product text and a CRC-8 byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "zumbralo/model/device_model.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

struct PrstFile {
  bool checksumOk = false;       // only ever true with the standard layout
  bool standardLayout = false;   // 515 bytes, record at offset 21
  Bytes record;                  // 494 or 506 bytes; a 482-byte record completed
  DeviceModel model = DeviceModel::unknown;

  QorPresetRecord decoded() const { return QorPresetRecord::decode(record); }
};

// Throws `FormatError` with a sentence for the user when no valid record lies in the file.
PrstFile parsePrst(std::span<const std::uint8_t> bytes);
bool prstFitsPedal(const PrstFile& file, DeviceModel connected);
// The upper-case hex text of a 12 41 state dump carrying the record's tagged groups.
std::string prstDumpHex(std::span<const std::uint8_t> record);

}  // namespace zumbralo
