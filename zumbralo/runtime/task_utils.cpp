#include "zumbralo/runtime/task_utils.h"

#include <exception>
#include <utility>

#include <QDebug>

namespace zumbralo {
namespace {

DetachedErrorReporter& reporter() {
  static DetachedErrorReporter r = [](const std::string& what, const std::string& error) {
    qWarning("%s failed: %s", what.c_str(), error.c_str());
  };
  return r;
}

QCoro::Task<void> guard(QCoro::Task<void> task, std::string what) {
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    reporter()(what, e.what());
  } catch (...) {
    reporter()(what, "unknown error");
  }
}

}  // namespace

DetachedErrorReporter setDetachedErrorReporter(DetachedErrorReporter r) {
  return std::exchange(reporter(), std::move(r));
}

void detach(QCoro::Task<void> task, std::string what) {
  // The guard runs on after its handle is dropped here.
  guard(std::move(task), std::move(what));
}

}  // namespace zumbralo
