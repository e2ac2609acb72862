/*
 * Defines the provider whose default leaves animations on for its readers.
 */
#include "zumbralo/platform/display_settings.h"

namespace zumbralo {

const Provider<bool> reducedMotionProvider("reducedMotionProvider", [](Ref&) { return false; });

}  // namespace zumbralo
