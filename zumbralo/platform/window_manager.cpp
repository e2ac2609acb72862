/*
 * Holds a window manager provider whose own factory only throws, so the root scope must supply
 * one.
 */
#include "zumbralo/platform/window_manager.h"

#include <stdexcept>

namespace zumbralo {

const Provider<std::shared_ptr<WindowManager>> windowManagerProvider(
    "windowManagerProvider", [](Ref&) -> std::shared_ptr<WindowManager> {
      throw std::logic_error("windowManagerProvider must be overridden in the root scope");
    });

}  // namespace zumbralo
