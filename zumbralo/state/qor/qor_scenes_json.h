// The "scenes" value of a preset document: the scene values of each block stored by parameter
// name (so a document stays readable when parameter indexes move), with the scene on/off.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/state_dump_decoders.h"
#include "zumbralo/qor/qor_scenes.h"
#include "zumbralo/state/qor/qor_scenes.h"

namespace zumbralo {

// None when no block has anything to write (the export then writes an empty object).
std::optional<nlohmann::ordered_json> qorScenesToJson(const QorScenesState& state, const SelectedEffects& selected,
                                                      const DataAssets& assets);

struct QorScenesRead {
  QorSceneBlocks blocks;
  // One per entry that could not be placed, for the importer's report.
  std::vector<std::string> notes;
};

// Never fails: what cannot be used is skipped. Values out of a parameter's range are clamped and
// values that are not finite left out.
QorScenesRead qorScenesFromJson(const nlohmann::ordered_json& value, const SelectedEffects& selected,
                                const DataAssets& assets);

}  // namespace zumbralo
