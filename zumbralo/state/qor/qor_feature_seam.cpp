/*
 * Picks the feature that a block's models depend on, from the pedal family and the block's number.
 */
#include "zumbralo/state/qor/qor_feature_seam.h"

namespace zumbralo {

Family<QorFeature, Provider<bool>> qorFeatureProvider("qorFeatureProvider",
                                                      [](Ref&, const QorFeature&) { return false; });

// Block 7 gives ecModels097 on a Cinder Vane or Torvane 2 and cvFxModels on an Ember Crate; block
// 8 on a Cinder Vane falls through to otherPedalModels.
QorFeature qorOtherModelsFeatureOf(DeviceModel family, std::int64_t block) {
  const bool cinderVaneFamily = family == DeviceModel::cinderVane || family == DeviceModel::torvane2;
  if (cinderVaneFamily && (block == 1 || block == 6 || block == 7)) return QorFeature::ecModels097;
  if (family == DeviceModel::emberCrate && (block == 7 || block == 8)) return QorFeature::cvFxModels;
  return QorFeature::otherPedalModels;
}

}  // namespace zumbralo
