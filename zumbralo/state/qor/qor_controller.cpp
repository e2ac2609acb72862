#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {

const NotifierProvider<QorController> qorControllerProvider("qorControllerProvider");

}  // namespace zumbralo
