// The web-app edition's install and reload state as the desktop build carries it: a bridge that
// does nothing and one constant snapshot.
#pragma once

#include <memory>

#include <QCoroTask>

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

}  // namespace zumbralo
