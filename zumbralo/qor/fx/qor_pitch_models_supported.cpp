/*
 * Gives watchers a bool that follows the pitchModels flag from the feature provider.
 */
#include "zumbralo/qor/fx/qor_pitch_models_supported.h"

#include "zumbralo/qor/fx/qor_feature_seam.h"

namespace zumbralo {

Provider<bool> qorPitchModelsSupportedProvider("qorPitchModelsSupportedProvider", [](Ref& ref) {
  return ref.watch(qorFeatureProvider(QorFeature::pitchModels));
});

}  // namespace zumbralo
