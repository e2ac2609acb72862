/*
 * Builds one block's list of selectable effect ids by appending several sources in a fixed order,
 * which is also the order of the result.
 */
#include "zumbralo/model/qor/qor_pickable.h"

#include <algorithm>

#include "zumbralo/model/qor/qor_frame_choice.h"
#include "zumbralo/model/qor/qor_fx_frames.h"
#include "zumbralo/model/qor/qor_pitch_models.h"

namespace zumbralo {

namespace {

constexpr int kDly = 7;

void addAll(std::vector<std::int64_t>& ids, const std::vector<std::int64_t>& more) {
  for (std::int64_t id : more) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
}

}  // namespace

std::vector<std::int64_t> qorPickableEffectIds(const DataAssets& assets, DeviceModel family, int block,
                                               bool eqModels, bool fxModels, bool otherModels, bool pitchModels) {
  std::vector<std::int64_t> ids;
  // For block 7 the last argument is false even with otherModels on. Those ids are appended
  // further down from qorModelIds, so new ones land after the EQ and FX ids.
  addAll(ids, assets.capabilities.availableEffectIds(assets.commands, family, block, otherModels && block != kDly));
  addAll(ids, qorEqPickableIds(assets, block, eqModels));
  addAll(ids, qorFxPickableIds(assets, block, fxModels));
  if (block == kDly && otherModels) addAll(ids, assets.capabilities.qorModelIds(family, block));
  addAll(ids, qorPitchPickableIds(assets.qorPitchModels, block, pitchModels));
  return ids;
}

}  // namespace zumbralo
