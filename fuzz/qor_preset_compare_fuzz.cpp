// Two byte strings as a read-back and the record expected (the first byte is the length of the
// read-back, times two; the next byte picks the knobs of every block, bit k for parameter k),
// through qorSameStoredPreset and qorKnobFixes. Neither throws or reads past either string; a
// read-back the rule calls the same has no knob to fix, and one it does not has at least one
// (wherever only parameter values differ), and every fix is a knob of its block.
#include <cstdint>
#include <set>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/backup/qor_preset_compare.h"
#include "zumbralo/backup/qor_preset_writes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  fuzz::FuzzInput in(data, size);
  const std::size_t first = 2 * static_cast<std::size_t>(in.byte());
  const std::uint8_t mask = in.byte();
  const Bytes readBack = in.bytes(std::min(first, in.remaining()));
  const Bytes expected = in.rest();
  const QorKnobsOf knobs = [mask](const Bytes&, int block) -> std::optional<std::set<int>> {
    fuzz::require(block >= 0 && block < 10, "a block of the record");
    std::set<int> set;
    for (int k = 0; k < 8; ++k)
      if (mask & (1 << k)) set.insert(k);
    return set;
  };
  const bool same = qorSameStoredPreset(readBack, expected, knobs);
  fuzz::require(qorSameStoredPreset(expected, expected, knobs), "a record is the same as itself");
  (void)qorSameStoredPreset(readBack, expected);
  const std::optional<std::vector<QorKnobFix>> fixes = qorKnobFixes(readBack, expected, knobs);
  (void)qorKnobFixes(readBack, expected);
  if (fixes) {
    fuzz::require(same == fixes->empty(), "the same exactly when nothing is to fix");
    for (const QorKnobFix& f : *fixes) {
      fuzz::require(f.block >= 0 && f.block < 10 && f.parameter >= 0 && f.parameter < 8, "a knob of a block");
      fuzz::require((mask & (1 << f.parameter)) != 0, "only the block's knobs");
    }
  } else if (readBack.size() == expected.size()) {
    const std::optional<std::size_t> at = qorRecordParamsAt(expected);
    if (at && *at + 320 <= expected.size()) fuzz::require(!same, "a difference outside the values is no match");
  }
  return 0;
}
