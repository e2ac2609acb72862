/*
 * Works out whether the connected pedal's firmware is too old for the app. followQorCapabilities
 * drives it: a change raises the generation, a lost pedal clears the verdict, and a check decides
 * from the feed text held so far. If the family has no stored feed yet, the check then fetches it
 * and decides once more. The stored feeds and the running fetches are keyed by family, so checks
 * that overlap share one fetch.
 */
#include "zumbralo/state/qor/qor_unsupported.h"

#include <exception>
#include <utility>

#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_release_feed.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_check_triggers.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_feed_urls.h"
#include "zumbralo/state/qor/qor_fetchers.h"

namespace zumbralo {

std::optional<QorUnsupported> QorUnsupportedNotifier::build(Ref& ref) {
  clock_ = ref.read(clockProvider);
  firstCheck_ = std::make_unique<Timer>(*clock_);
  ref.onDispose([this] { firstCheck_.reset(); });
  followQorCapabilities(ref, *firstCheck_,
                        {.changed = [this] { ++generation_; },
                         .gone = [this] { setState(std::nullopt); },
                         .check = [this](QorCapabilities caps) { startCheck(std::move(caps)); }});
  return std::nullopt;
}

void QorUnsupportedNotifier::startCheck(QorCapabilities caps) {
  detach(check(std::move(caps)), "checking the custom firmware's minimum version");
}

QCoro::Task<void> QorUnsupportedNotifier::check(QorCapabilities caps) {
  const LiveToken alive = mounted();
  // Taken before the first await, so that a change during the fetch shows as a different number
  // afterwards.
  const int generation = generation_;
  ProviderContainer& c = container();
  const DeviceModel family = qorAnnouncedFamily(caps.info).value_or(c.read(qorDeviceFamilyProvider));
  const bool demoChecked = !c.read(qorDemoProvider) || c.read(qorSupportGateInDemoProvider);
  // Without a known family, or with neither long names nor an info reply, the check withdraws any
  // earlier verdict instead of leaving it standing.
  if (!demoChecked || family == DeviceModel::unknown || (!caps.longNames && !caps.info)) {
    setState(std::nullopt);
    co_return;
  }
  const QUrl feedUri = c.read(qorFeedUrlProviderOf(family));
  decide(caps, family, feedUri);
  if (feeds_.contains(family)) co_return;
  co_await whileAlive(alive, fetchFeed(family, feedUri));
  // These capabilities may be outdated by now, and deciding with them could overwrite a newer
  // verdict.
  if (generation != generation_) co_return;
  decide(caps, family, feedUri);
}

// Both passes of a check end here. The minimum comes from the feed text, else from the built-in
// value; with neither, the verdict is none.
void QorUnsupportedNotifier::decide(const QorCapabilities& caps, DeviceModel family, const QUrl& feedUri) {
  std::optional<std::string> text;
  if (auto feed = feeds_.find(family); feed != feeds_.end()) text = feed->second;
  std::vector<QorRelease> releases;
  std::optional<std::string> minimum;
  if (text) {
    try {
      releases = parseQorReleaseFeed(*text);
    } catch (const std::exception&) {
      // Only the release list is given up, as the minimum is parsed separately from the same text.
      releases.clear();
    }
    minimum = parseQorMinSupported(*text);
  }
  if (!minimum) minimum = qorBuiltInMinimum(family);
  setState(minimum ? qorSupportCheck(caps, family, *minimum, releases, feedUri) : std::nullopt);
}

QCoro::Task<void> QorUnsupportedNotifier::fetchFeed(DeviceModel family, QUrl feedUri) {
  if (auto running = fetching_.find(family); running != fetching_.end()) {
    // Copied because the fetching call erases the map entry before it completes, which would leave
    // a reference into the map dangling across the await.
    const Completer<void> fetched = running->second;
    co_await fetched;
    co_return;
  }
  const LiveToken alive = mounted();
  Completer<void> fetched;
  fetching_.emplace(family, fetched);
  std::optional<std::string> text = co_await fetchQorText(container(), qorFeedFetcherProvider, feedUri);
  // The feed is stored before the completer completes, so a waiting check finds it when it decides
  // again.
  if (alive) {
    feeds_[family] = std::move(text);
    fetching_.erase(family);
  }
  // Those waiting check for themselves whether the notifier is still there.
  fetched.complete();
}

const NotifierProvider<QorUnsupportedNotifier> qorUnsupportedProvider("qorUnsupportedProvider");

const Provider<bool> qorSupportGateInDemoProvider("qorSupportGateInDemoProvider", [](Ref&) { return false; });

}  // namespace zumbralo
