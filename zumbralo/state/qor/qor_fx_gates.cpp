/*
 * Combines the pedal family and the feature gate into what the effect edits may offer. The
 * providers ask the gate through has(), which watches, so a changed answer of the gate rebuilds
 * them.
 */
#include "zumbralo/state/qor/qor_fx_gates.h"

#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_feature_providers.h"

namespace zumbralo {
namespace {

bool has(Ref& ref, QorFeature feature) { return ref.watch(qorFeatureProvider(feature)); }

}  // namespace

const Provider<QorFxLayout> qorFxLayoutProvider("qorFxLayoutProvider", [](Ref& ref) {
  // All three flags are arguments, so each is watched on every build, unlike the pairs joined by
  // || below.
  return qorFxLayoutOf(ref.watch(qorDeviceFamilyProvider), has(ref, QorFeature::ecModels097),
                       has(ref, QorFeature::ecChorusStereo), has(ref, QorFeature::ecXknobs));
});

const Provider<bool> qorEqModelsSupportedProvider("qorEqModelsSupportedProvider",
                                                  [](Ref& ref) { return has(ref, QorFeature::eqModels); });

// While the first feature holds, the second is neither asked nor watched. That is enough: when the
// first turns false, the provider is rebuilt and asks the second.
const Provider<bool> qorFxModelsSupportedProvider("qorFxModelsSupportedProvider", [](Ref& ref) {
  return has(ref, QorFeature::fxModels) || has(ref, QorFeature::cvFxModels);
});

const Provider<bool> qorFxExtrasSupportedProvider("qorFxExtrasSupportedProvider", [](Ref& ref) {
  return has(ref, QorFeature::fxExtraKnobs) || has(ref, QorFeature::ecXknobs);
});

const Provider<bool> qorChorusStereoSupportedProvider("qorChorusStereoSupportedProvider", [](Ref& ref) {
  return has(ref, QorFeature::chorusStereo) || has(ref, QorFeature::ecChorusStereo);
});

const Provider<bool> qorIrAfterCloneProvider("qorIrAfterCloneProvider",
                                             [](Ref& ref) { return has(ref, QorFeature::irAfterClone); });

}  // namespace zumbralo
