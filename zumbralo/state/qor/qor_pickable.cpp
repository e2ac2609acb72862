#include "zumbralo/state/qor/qor_pickable.h"

#include "zumbralo/model/qor/qor_pickable.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/qor/qor_feature_seam.h"
#include "zumbralo/state/qor/qor_fx_gates.h"
#include "zumbralo/state/qor/qor_pitch_models_supported.h"

namespace zumbralo {

std::function<std::vector<std::int64_t>(std::int64_t block)> qorPickableOnPedalOf(ProviderContainer& container,
                                                                                 const DataAssets& assets) {
  const DeviceModel model = container.read(effectiveDeviceModelProvider);
  const bool eqModels = container.read(qorEqModelsSupportedProvider);
  const bool fxModels = container.read(qorFxModelsSupportedProvider);
  const bool pitchModels = container.read(qorPitchModelsSupportedProvider);
  return [&container, &assets, model, eqModels, fxModels, pitchModels](std::int64_t block) {
    const bool otherModels = container.read(qorFeatureProvider(qorOtherModelsFeatureOf(model, block)));
    return qorPickableEffectIds(assets, model, static_cast<int>(block), eqModels, fxModels, otherModels, pitchModels);
  };
}

}  // namespace zumbralo
