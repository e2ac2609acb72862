#include "zumbralo/model/qor/qor_pickable.h"

#include <algorithm>

namespace zumbralo {
namespace {

constexpr int kEqBlock = 5;
constexpr int kDelayBlock = 7;
constexpr int kReverbBlock = 8;

void addOnce(std::vector<std::int64_t>& ids, const std::vector<std::int64_t>& more) {
  for (const std::int64_t id : more) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
}

}  // namespace

std::vector<std::int64_t> qorPickableEffectIds(const DataAssets& assets, DeviceModel family, int block, bool eqModels,
                                               bool fxModels, bool otherModels, bool pitchModels) {
  std::vector<std::int64_t> ids;
  // The other pedals' delays come from the model list below, whether the command table knows
  // them or not.
  addOnce(ids, assets.capabilities.availableEffectIds(assets.commands, family, block,
                                                      otherModels && block != kDelayBlock));
  if (eqModels && block == kEqBlock) addOnce(ids, assets.qorEqModels.fxIds());
  if (fxModels && (block == kDelayBlock || block == kReverbBlock)) {
    addOnce(ids, assets.qorFxIn(QorFxLayout{}).fxIdsOf(block));
  }
  if (otherModels && block == kDelayBlock) addOnce(ids, assets.capabilities.qorModelIds(family, block));
  addOnce(ids, qorPitchPickableIds(assets.qorPitchModels, block, pitchModels));
  return ids;
}

}  // namespace zumbralo
