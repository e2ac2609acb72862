#include "zumbralo/state/qor/qor_pitch_models_supported.h"

#include "zumbralo/state/qor/qor_feature_providers.h"

namespace zumbralo {

Provider<bool> qorPitchModelsSupportedProvider("qorPitchModelsSupportedProvider", [](Ref& ref) {
  return ref.watch(qorFeatureProvider(QorFeature::pitchModels));
});

}  // namespace zumbralo
