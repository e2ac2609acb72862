/*
 * Defines both providers with constant results: the what's-new load yields none without waiting,
 * and the snapshot is default-built.
 */
#include "zumbralo/state/qor/qor_web_seams.h"

#include <QCoroTask>

namespace zumbralo {

const FutureProvider<std::optional<QorWhatsNew>> qorWhatsNewProvider(
    "qorWhatsNewProvider", [](Ref&) -> QCoro::Task<std::optional<QorWhatsNew>> { co_return std::nullopt; });

const Provider<QorPwaSnapshot> qorPwaProvider("qorPwaProvider", [](Ref&) { return QorPwaSnapshot{}; });

}  // namespace zumbralo
