/*
 * Compares the running build id with the one the site serves, and keeps small per-run switches in
 * a set. build starts two timers that both call check; check fetches and parses the file, and
 * publishes a differing id as the notifier's state.
 */
#include "zumbralo/state/qor/qor_app_version.h"

#include <utility>

#include "zumbralo/qor/qor_web_base.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_fetchers.h"
#include "zumbralo/state/qor/qor_pwa.h"
#include "zumbralo/state/qor/qor_whats_new_state.h"

namespace zumbralo {

const Provider<std::string> qorRunningBuildProvider("qorRunningBuildProvider", [](Ref&) { return std::string(); });

const Provider<QUrl> qorBuildUrlProvider("qorBuildUrlProvider", [](Ref&) {
  return qorAppBaseUri().resolved(QUrl(QStringLiteral("qor_build.json")));
});

std::optional<std::string> QorAppVersionNotifier::build(Ref& ref) {
  clock_ = ref.read(clockProvider);
  running_ = ref.read(qorRunningBuildProvider);
  // Without an id there is nothing to compare with, so no timer is made.
  if (!running_.empty()) {
    first_ = std::make_unique<Timer>(*clock_);
    periodic_ = std::make_unique<Timer>(*clock_);
    auto run = [this] { detach(check(), "checking the web app's build"); };
    first_->start(kFirstCheck, run);
    periodic_->startPeriodic(kCheckPeriod, run);
    // The timer callbacks hold a bare this, so both timers must go when the notifier is disposed.
    ref.onDispose([this] {
      first_.reset();
      periodic_.reset();
    });
  }
  return std::nullopt;
}

QCoro::Task<void> QorAppVersionNotifier::check() {
  // Keeps a slow fetch from overlapping with the next periodic check.
  if (running_.empty() || checking_) co_return;
  const LiveToken alive = mounted();
  checking_ = true;
  try {
    ProviderContainer& c = container();
    const QorTextFetcher fetcher = c.read(qorBuildFetcherProvider);
    QCoro::Task<std::optional<std::string>> fetch = fetcher(c.read(qorBuildUrlProvider));
    const std::optional<std::string> text = co_await whileAlive(alive, std::move(fetch));
    const std::optional<std::string> id = text ? parseQorBuildId(*text) : std::nullopt;
    // With "a" running, a served "b" is published once; the next check finds "b" in the state and
    // does not reload the what's-new data again.
    if (id && *id != running_ && id != state()) {
      setState(id);
      container().invalidate(qorWhatsNewProvider);
    }
    (void)container().read(qorPwaProvider);
  } catch (...) {
    // A failed check changes nothing; the next one tries again.
  }
  // The catch also takes the end of a notifier that went during the fetch, so the member is
  // written only while it still stands.
  if (alive) checking_ = false;
}

const NotifierProvider<QorAppVersionNotifier> qorAppVersionProvider("qorAppVersionProvider");

const StateProvider<std::set<std::string>> qorSessionFlagsProvider("qorSessionFlagsProvider", std::set<std::string>());

void qorSetSessionFlag(ProviderContainer& container, const std::string& name) {
  // Works on a copy of the set and hands it back as the new value; a name set twice is held once.
  container.update(qorSessionFlagsProvider, [&name](std::set<std::string> flags) {
    flags.insert(name);
    return flags;
  });
}

bool qorSessionFlag(ProviderContainer& container, const std::string& name) {
  return container.read(qorSessionFlagsProvider).contains(name);
}

}  // namespace zumbralo
