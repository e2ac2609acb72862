#include "zumbralo/state/qor/qor_scenes.h"

namespace zumbralo {

const NotifierProvider<QorScenesController> qorScenesProvider("qorScenesProvider");

}  // namespace zumbralo
