// What the controller's source files share: the batch every exchange of the controller builds
// inside the wire's exclusive section. For the controller's own files only.
#pragma once

#include <memory>

#include "zumbralo/qor/qor_ops.h"
#include "zumbralo/qor/qor_session.h"
#include "zumbralo/qor/qor_wire.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo {

// A fresh batch over the wire; without a log for the polls, which write nothing into it.
std::unique_ptr<QorOps> qorControllerOps(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                         const QorLinkTiming& timing, QorSessionLog log);

}  // namespace zumbralo
