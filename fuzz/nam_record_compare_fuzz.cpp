// Two preset records compared as a read-back and the record written. The first two bytes give the
// first record's length (big-endian); the first record follows, the rest is the second. With the
// top bit of the length set the second record is the first with its bytes XOR the rest (from the
// start), so that near-equal records reach the field comparisons. At most 24 lines; a record
// compared with itself gives none, and on the NAM edition it is the same preset exactly when it
// decodes; neither comparison throws.
#include <algorithm>
#include <cstdint>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/nam_record_compare.h"
#include "zumbralo/model/qor_preset_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  fuzz::FuzzInput in(data, size);
  const std::size_t head = static_cast<std::size_t>(in.byte()) << 8 | in.byte();
  const bool xored = (head & 0x8000) != 0;
  const Bytes a = in.bytes(head & 0x7FFF);
  Bytes b = in.rest();
  if (xored) {
    Bytes mixed = a;
    for (std::size_t i = 0; i < std::min(mixed.size(), b.size()); ++i) mixed[i] ^= b[i];
    b = std::move(mixed);
  }

  bool decodes = true;
  try {
    (void)QorPresetRecord::decode(a);
  } catch (const FormatError&) {
    decodes = false;
  }

  const std::vector<std::string> lines = qorRecordDiff(a, b);
  fuzz::require(lines.size() <= 24, "at most 24 lines");
  fuzz::require(!(a == b && decodes) || lines.empty(), "equal records give no line");
  (void)namSameStoredPreset(a, b);
  fuzz::require(namSameStoredPreset(a, a) == decodes, "a record is its own preset when it decodes");
  fuzz::require(qorRecordDiff(a, a).size() == (decodes ? 0u : 1u), "no difference with itself");
  return 0;
}
