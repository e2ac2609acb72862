#include "zumbralo/state/qor/qor_pedals.h"

#include "zumbralo/state/qor/qor_feature_providers.h"

namespace zumbralo {

const Provider<bool> qorMidiPedalsSupportedProvider("qorMidiPedalsSupportedProvider", [](Ref& ref) {
  return ref.watch(qorFeatureProvider(QorFeature::midiPedals));
});

const NotifierProvider<QorPedalsController> qorPedalsProvider("qorPedalsProvider");

}  // namespace zumbralo
