// Tempo sync of the custom firmware (tempo version 3): which switch parameter of an effect makes
// its time parameter follow the pedal tempo. Only the links of the Cinder Vane's effect set and
// the test for the parameters that exist only with tempo version 3 are here so far; the reading
// of switch values and the adapted definitions come with the rest of the tempo-sync work.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace zumbralo {

// The time parameter `time` follows the tempo while the switch at `sync` is on; with a mask the
// switch is that bit of a packed value.
struct QorSyncLink {
  std::int64_t time = 0;
  std::int64_t sync = 0;
  std::optional<std::int64_t> mask;

  bool operator==(const QorSyncLink&) const = default;
};

// The links of an effect of the Cinder Vane's set in FX1 (1), FX2 (6) or DLY (7); none for other
// blocks, other effects and no effect.
std::vector<QorSyncLink> qorCvSyncLinks(int block, std::optional<std::int64_t> fxId);

// Whether the parameter exists only with tempo version 3: a sync switch of the effect's links,
// the Mod Delay's (708) parameter 7, or parameter 4 of the delays 710-718.
bool qorCvTempoV3Param(int block, std::optional<std::int64_t> fxId, std::int64_t algId);

}  // namespace zumbralo
