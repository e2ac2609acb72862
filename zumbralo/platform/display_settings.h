// What the desktop asks of the application's drawing. Qt reports no request to cut animations on
// this platform, so the application's value is false ("the platform says nothing"); tests and
// a platform that has such a setting override it.
#pragma once

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

extern const Provider<bool> reducedMotionProvider;

}  // namespace zumbralo
