#include "zumbralo/state/qor/qor_pwa.h"

#include <QDir>

#include "zumbralo/qor/qor_pwa_help.h"
#include "zumbralo/state/qor/qor_app_version.h"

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

const Provider<std::optional<bool>> qorTouchDeviceProvider("qorTouchDeviceProvider", [](Ref&) {
  return std::optional<bool>(qorIsTouchPlatform(qorPwaPlatformOf()));
});

const StateProvider<bool> qorAppReloadLaterProvider("qorAppReloadLaterProvider", false);

const Provider<bool> qorAppReloadVisibleProvider("qorAppReloadVisibleProvider", [](Ref& ref) {
  if (ref.watch(qorAppReloadLaterProvider)) return false;
  (void)ref.watch(qorPwaProvider);
  return ref.watch(qorAppVersionProvider).has_value();
});

const Provider<QUrl> qorStartUrlProvider("qorStartUrlProvider", [](Ref&) {
  return QUrl::fromLocalFile(QDir::currentPath() + QLatin1Char('/'));
});

}  // namespace zumbralo
