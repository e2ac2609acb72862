// Stored preset records as a backup file, a .prst file or the pedal hands them over: the decoder
// refuses, or gives a record that encodes to bytes decoding to the same record (the name cut to
// the ten characters a record stores).
#include <cstdint>
#include <span>

#include "zumbralo/model/qor_preset_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  try {
    const QorPresetRecord record = QorPresetRecord::decode(std::span<const std::uint8_t>(data, size));
    const QorPresetRecord again = QorPresetRecord::decode(record.encode());
    if (again.ids() != record.ids() || again.params() != record.params() || again.order() != record.order() ||
        again.onMask() != record.onMask() || again.fs1Mask() != record.fs1Mask() || again.ecState() != record.ecState() ||
        again.volume() != record.volume() || again.bpm() != record.bpm() || again.version() != record.version()) {
      __builtin_trap();
    }
    if (record.name().rfind(again.name(), 0) != 0) __builtin_trap();
  } catch (const FormatError&) {
  }
  return 0;
}
