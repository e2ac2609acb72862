// Files picked for a Qor user slot, with any name: the reader either refuses the file with a
// format error (of the file or of the model in it) or gives the pedal's payload, 2048 bytes for
// an IR and 2696 for a clone; a model left for the converter turns into a 2696-byte payload too.
// Input: the kind (low bit of the first byte: 0 IR, 1 clone), the name's length, the name, then
// the file's bytes.
#include <algorithm>
#include <cstdint>
#include <string>

#include "zumbralo/model/nam_support.h"
#include "zumbralo/model/qor/qor_slot_files.h"

namespace {

zumbralo::CloProfile converted() {
  zumbralo::CloProfile profile;
  profile.gains = {0.5, 1.5, 0.25, 2};
  profile.arrayA.assign(zumbralo::CloProfile::kArrayATaps, 0.0f);
  profile.arrayB.assign(zumbralo::CloProfile::kArrayBTaps, 0.001f);
  return profile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const zumbralo::QorKind kind = (data[0] & 1) != 0 ? zumbralo::QorKind::clone : zumbralo::QorKind::ir;
  const std::size_t nameLength = std::min<std::size_t>(data[1], size - 2);
  zumbralo::QorPicked picked;
  picked.name = std::string(reinterpret_cast<const char*>(data + 2), nameLength);
  picked.bytes.assign(data + 2 + nameLength, data + size);
  zumbralo::QorSlotFile file;
  try {
    file = zumbralo::qorReadSlotFile(kind, picked);
  } catch (const zumbralo::FormatError&) {
    return 0;
  } catch (const zumbralo::UnsupportedNamFormat&) {
    return 0;
  }
  const zumbralo::Bytes payload = file.payload ? file.payload->bytes : zumbralo::qorModelPayload(converted()).bytes;
  const std::size_t expected = kind == zumbralo::QorKind::ir ? 2048 : 2696;
  if (payload.size() != expected) __builtin_trap();
  return 0;
}
