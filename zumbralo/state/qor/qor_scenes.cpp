#include "zumbralo/state/qor/qor_scenes.h"

#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_feature_providers.h"

namespace zumbralo {

const QorSceneBlock* QorScenesState::block(int index) const {
  return blocks.find(index);
}

bool qorSceneBlockStale(const QorScenesState& state, int block, const std::vector<std::optional<std::int64_t>>& selectedIds) {
  if (block == 4 || block == 9) return false;
  const QorSceneBlock* b = state.block(block);
  if (!b) return false;
  if (b->stale) return true;
  const std::optional<std::int64_t> selected =
      block >= 0 && block < static_cast<int>(selectedIds.size()) ? selectedIds[block] : std::nullopt;
  return selected && static_cast<std::int64_t>(b->effectId) != *selected;
}

bool qorSceneSameAsBase(double value, std::optional<double> base) {
  return base && static_cast<float>(value) == static_cast<float>(*base);
}

const NotifierProvider<QorScenesController> qorScenesProvider("qorScenesProvider");

const Provider<bool> qorScenesSupportedProvider("qorScenesSupportedProvider",
                                                [](Ref& ref) { return ref.watch(qorFeatureProvider(QorFeature::scenes)); });

const Provider<bool> qorSceneOnOffSupportedProvider("qorSceneOnOffSupportedProvider", [](Ref& ref) {
  return ref.watch(qorScenesSupportedProvider) && ref.watch(qorFeatureProvider(QorFeature::sceneOnOff));
});

const Provider<bool> qorSceneModeProvider("qorSceneModeProvider", [](Ref& ref) {
  const bool scenes = ref.watch(qorScenesSupportedProvider);
  return qorSceneModeOn(scenes, ref.select(qorControllerProvider, [](const QorState& state) {
    return state.caps ? state.caps->info : std::nullopt;
  }));
});

}  // namespace zumbralo
