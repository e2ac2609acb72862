// Invariants the code relies on, checked in Debug builds (the sanitizer build among them) and
// compiled out of release builds, as Qt's own Q_ASSERT.
//   ZUMB_DCHECK(onMainThread());   // at a hand-over from another thread
#pragma once

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

#define ZUMB_DCHECK(cond) Q_ASSERT_X(cond, Q_FUNC_INFO, #cond)

namespace zumbralo {

// True on the thread of the Qt application, or when there is none yet (a fuzz target, a
// benchmark without an event loop), where everything runs on the one thread there is.
inline bool onMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

}  // namespace zumbralo
