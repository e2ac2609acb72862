// The web-app edition's install and reload state as the desktop build carries it: a bridge that
// does nothing, one constant snapshot, and the flags of the reload and install banners, which
// stay false here. Also the touch-device flag the main page chooses its layout by.
#pragma once

#include <memory>
#include <optional>

#include <QCoroTask>
#include <QUrl>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class QorPwaBridge {
 public:
  virtual ~QorPwaBridge() = default;
  virtual QCoro::Task<bool> registerApp() = 0;
  virtual void reloadApp() = 0;
};

// The desktop's bridge: registering answers false at once, reloading does nothing.
class QorPwaNoBridge final : public QorPwaBridge {
 public:
  QCoro::Task<bool> registerApp() override;
  void reloadApp() override {}
};

extern const Provider<std::shared_ptr<QorPwaBridge>> qorPwaBridgeProvider;

// The web app's install and display state; one constant value on the desktop.
struct QorPwaSnapshot {
  bool operator==(const QorPwaSnapshot&) const = default;
};

class QorPwaNotifier final : public Notifier<QorPwaSnapshot> {
 public:
  QorPwaSnapshot build(Ref& ref) override;
  bool live() const { return live_; }

 private:
  bool live_ = false;
};

extern const NotifierProvider<QorPwaNotifier> qorPwaProvider;

// True on the phone platforms, false on the desktop; always known here.
extern const Provider<std::optional<bool>> qorTouchDeviceProvider;

// The user chose "Later" on the reload banner in this run.
extern const StateProvider<bool> qorAppReloadLaterProvider;
// A newer build of the web app is known and "Later" was not chosen; never on the desktop, where
// the build check does not run.
extern const Provider<bool> qorAppReloadVisibleProvider;
// Where the app was started from: the working folder as a file URI on the desktop.
extern const Provider<QUrl> qorStartUrlProvider;

}  // namespace zumbralo
