#include "zumbralo/state/qor/qor_pwa.h"

namespace zumbralo {

QCoro::Task<bool> QorPwaNoBridge::registerApp() { co_return false; }

const Provider<std::shared_ptr<QorPwaBridge>> qorPwaBridgeProvider(
    "qorPwaBridgeProvider", [](Ref&) -> std::shared_ptr<QorPwaBridge> { return std::make_shared<QorPwaNoBridge>(); });

QorPwaSnapshot QorPwaNotifier::build(Ref& ref) {
  (void)ref.watch(qorPwaBridgeProvider);
  live_ = true;
  ref.onDispose([this] { live_ = false; });
  return {};
}

const NotifierProvider<QorPwaNotifier> qorPwaProvider("qorPwaProvider");

}  // namespace zumbralo
