#include "zumbralo/state/qor/qor_pickable.h"

#include "zumbralo/model/qor/qor_pickable.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/state/qor/qor_fx_gates.h"
#include "zumbralo/state/qor/qor_pitch_models_supported.h"

namespace zumbralo {

PickableEffects qorPickableOnPedalOf(ProviderContainer& container, std::shared_ptr<const DataAssets> assets) {
  const DeviceModel family = container.read(effectiveDeviceModelProvider);
  const bool eqModels = container.read(qorEqModelsSupportedProvider);
  const bool fxModels = container.read(qorFxModelsSupportedProvider);
  const bool pitchModels = container.read(qorPitchModelsSupportedProvider);
  // The function may be kept (by an import's conversion, say) beyond the container's life.
  return [&container, alive = containerAlive(container), assets = std::move(assets), family, eqModels, fxModels,
          pitchModels](std::int64_t block) {
    const int b = static_cast<int>(block);
    const bool otherModels = alive && container.read(qorFeatureProvider(qorOtherModelsFeatureOf(family, b)));
    return qorPickableEffectIds(*assets, family, b, eqModels, fxModels, otherModels, pitchModels);
  };
}

}  // namespace zumbralo
