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

std::string textOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

QCoro::Task<void> guard(QCoro::Task<void> task, std::string what) {
  try {
    co_await std::move(task);
  } catch (const OwnerGone&) {
    // Work whose owner died ends quietly: nothing failed.
  } catch (...) {
    reportError(what, std::current_exception());
  }
}

}  // namespace

DetachedErrorReporter setDetachedErrorReporter(DetachedErrorReporter r) {
  return std::exchange(reporter(), std::move(r));
}

void reportError(const std::string& what, std::exception_ptr error) noexcept {
  try {
    reporter()(what, textOf(error));
  } catch (...) {
    // A reporter that fails has said all it can.
  }
}

void detach(QCoro::Task<void> task, std::string what) {
  // The guard runs on after its handle is dropped here.
  guard(std::move(task), std::move(what));
}

QCoro::Task<void> endsQuietly(QCoro::Task<void> work) {
  try {
    co_await std::move(work);
  } catch (const OwnerGone&) {
  }
}

}  // namespace zumbralo
