// The "midiPedals" value of a preset document: what each of EXP A–D moves, its target named by
// block label and parameter name (so that a document stays readable when knob numbers move), with
// the mode and the range. The callers decide where the value goes: the export writes it, the
// import hands the map to the pedals controller and reports the warnings.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/state_dump_decoders.h"
#include "zumbralo/qor/midi/qor_pedal_assign.h"

namespace zumbralo {

// Members "A".."D" in that order, each {"module", "param", "mode", "min", "max"}; a knob that no
// parameter of the block's effect names is written "idx N". None for an empty map.
std::optional<nlohmann::ordered_json> qorPedalsToJson(const QorPedalAssigns& assigns, const SelectedEffects& selected,
                                                      const DataAssets& assets);

struct QorPedalsJsonRead {
  QorPedalAssigns assigns;
  // One per member that could not be placed, each ending "— skipped".
  std::vector<std::string> warnings;
  bool operator==(const QorPedalsJsonRead&) const = default;
};

// Never fails: anything that is not an object gives nothing; members that cannot be placed become
// warnings. "idx N" (N 0..7) names knob N when no parameter has that name.
QorPedalsJsonRead qorPedalsFromJson(const nlohmann::ordered_json& value, const SelectedEffects& selected,
                                    const DataAssets& assets);

}  // namespace zumbralo
