/*
 * Two zero-size widgets whose lifetime drives work on the NAM providers. One queues a single read
 * of the slot list for after its construction; the other attaches to the shed notifier when built
 * and detaches when destroyed. Both ask a liveness token before touching the container late.
 */
#include "zumbralo/ui/nam/nam_store_views.h"

#include <QMetaObject>

#include "zumbralo/state/nam/nam_shed.h"
#include "zumbralo/state/nam/nam_store.h"
#include "zumbralo/state/operation_support.h"

namespace zumbralo {

NamStoreAutoRead::NamStoreAutoRead(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("nam-store-auto-read"));
  setFixedSize(0, 0);
  const NamStoreState store = container.read(namStoreProvider);
  if (!store.slots.empty() || store.busy) return;
  // After the build that placed it, and not at all once it is gone.
  QMetaObject::invokeMethod(
      this, [&container, alive = containerAlive(container)] {
        if (alive) detach(container.notifier(namStoreProvider).autoRead(), "NAM model names");
      },
      Qt::QueuedConnection);
}

NamShedPoller::NamShedPoller(ProviderContainer& container, Millis interval, QWidget* parent)
    : QWidget(parent), container_(container), containerAlive_(containerAlive(container)), interval_(interval) {
  setObjectName(QStringLiteral("nam-shed-poller"));
  setFixedSize(0, 0);
  container_.notifier(namShedProvider).attach();
}

NamShedPoller::~NamShedPoller() {
  // The container may go before the widget does; its reference is then dangling and must not be
  // used.
  if (containerAlive_) container_.notifier(namShedProvider).detach();
}

}  // namespace zumbralo
