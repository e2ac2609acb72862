#include "zumbralo/state/qor/qor_feature_seam.h"

namespace zumbralo {

Family<QorFeature, Provider<bool>> qorFeatureProvider("qorFeatureProvider",
                                                      [](Ref&, const QorFeature&) { return false; });

}  // namespace zumbralo
