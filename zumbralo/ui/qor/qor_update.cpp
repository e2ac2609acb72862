/*
 * Turns the pedal's capabilities into update advice, held as the notifier's state. build() hooks
 * up the triggers, which raise generation_ and start check(). That settles the family, fetches the
 * feeds not kept yet and publishes only if generation_ has not moved meanwhile. dismiss() clears
 * the state and stores the dismissal that later checks read back through the same per-family
 * preferences.
 */
#include "zumbralo/ui/qor/qor_update.h"

#include <exception>
#include <utility>

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_check_triggers.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_feed_urls.h"
#include "zumbralo/state/qor/qor_fetchers.h"
#include "zumbralo/theme/appearance_prefs.h"
#include "zumbralo/theme/theme_providers.h"

namespace zumbralo {
namespace {

bool isPedalFamily(DeviceModel family) {
  return family == DeviceModel::cinderVane || family == DeviceModel::emberCrate || family == DeviceModel::torvane2;
}

// Each pedal family has its own stored key, so a dismissal on one does not silence another. Calls
// from check() reach the default only for cinderVane, as isPedalFamily() has turned the other
// families away.
std::optional<std::string> dismissedOf(const AppearancePrefs& prefs, DeviceModel family) {
  switch (family) {
    case DeviceModel::emberCrate: return prefs.dismissedQorUpdateEc();
    case DeviceModel::torvane2: return prefs.dismissedQorUpdateT2();
    default: return prefs.dismissedQorUpdate();
  }
}

bool stockHintDismissedOf(const AppearancePrefs& prefs, DeviceModel family) {
  switch (family) {
    case DeviceModel::emberCrate: return prefs.stockHintDismissedEc();
    case DeviceModel::torvane2: return prefs.stockHintDismissedT2();
    default: return prefs.stockHintDismissed();
  }
}

// A failed store keeps the value in memory for the run; the advice is gone either way.
template <typename Store>
void storeQuietly(Store&& store) {
  try {
    store();
  } catch (const std::exception&) {
  }
}

}  // namespace

std::optional<QorUpdateAdvice> QorUpdateNotifier::build(Ref& ref) {
  // The timer must exist before followQorCapabilities() gets a reference to it; it is released
  // when this build is disposed.
  firstCheck_ = std::make_unique<Timer>(*ref.read(clockProvider));
  ref.onDispose([this] { firstCheck_.reset(); });
  followQorCapabilities(
      ref, *firstCheck_,
      {// Only capabilities of another label call for new advice.
       .capsWorthChecking = [](const QorState* previous, const QorCapabilities& next) {
         // A missing previous state, or one without capabilities, counts as a change; storing the
         // same label again does not.
         return !previous || !previous->caps || previous->caps->label() != next.label();
       },
       .familyWorthChecking = [this](DeviceModel next) { return next != lastFamily_; },
       .changed = [this] { ++generation_; },
       .gone = [this] { setState(std::nullopt); },
       .check = [this](QorCapabilities caps) { startCheck(std::move(caps)); }});
  // Starts without advice; checks deliver it later through setState().
  return std::nullopt;
}

void QorUpdateNotifier::startCheck(QorCapabilities caps) {
  detach(check(std::move(caps)), "checking for a firmware update");
}

// A failed fetch and an unreadable feed both give nullopt, so the caller keeps neither and the
// next check tries again.
QCoro::Task<std::optional<std::vector<QorRelease>>> QorUpdateNotifier::fetchReleases(QUrl uri) {
  const std::optional<std::string> text = co_await fetchQorText(container(), qorFeedFetcherProvider, std::move(uri));
  if (!text) co_return std::nullopt;
  try {
    co_return parseQorReleaseFeed(*text);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

QCoro::Task<void> QorUpdateNotifier::check(QorCapabilities caps) {
  const LiveToken alive = mounted();
  // Taken before the first suspension, to be compared once the feeds are in.
  const int generation = generation_;
  ProviderContainer& c = container();
  // The family the capabilities announce wins over the provider's, which is only the fallback.
  const DeviceModel family = qorAnnouncedFamily(caps.info).value_or(c.read(qorDeviceFamilyProvider));
  // Set before any fetch, so a family change that merely confirms this family starts no second
  // check while this one is waiting.
  lastFamily_ = family;
  if (!isPedalFamily(family)) {
    setState(std::nullopt);
    co_return;
  }
  const QUrl feedUri = c.read(qorFeedUrlProviderOf(family));
  if (!feeds_.contains(family)) {
    std::optional<std::vector<QorRelease>> releases = co_await whileAlive(alive, fetchReleases(feedUri));
    // The notifier may be gone after the wait, so this test has to come before any member is
    // touched.
    if (!alive) co_return;
    // Kept even when this check has been overtaken, since the feed still holds for its family;
    // only publishing depends on the generation.
    if (releases) feeds_[family] = std::move(*releases);
  }
  const bool nam = namEngineOf(caps.info);
  const QUrl namFeedUri = container().read(qorNamFeedUrlProvider);
  if (nam && !namFeed_) {
    std::optional<std::vector<QorRelease>> releases = co_await whileAlive(alive, fetchReleases(namFeedUri));
    if (!alive) co_return;
    if (releases) namFeed_ = std::move(releases);
  }
  std::optional<std::vector<QorRelease>> releases;
  if (auto feed = feeds_.find(family); feed != feeds_.end()) {
    releases = feed->second;
  } else if (nam) {
    // With the family's feed missing, a NAM pedal goes on with an empty release list, so the
    // advice can still draw on the NAM feed. Other pedals stop at the next test and keep the state
    // they had.
    releases.emplace();
  }
  // If the check began at generation 3 and a trigger has since made it 4, the result is dropped.
  // Nothing suspends between here and setState(), so the answer stays valid.
  if (!releases || generation != generation_) co_return;
  const bool demo = container().read(qorDemoProvider).has_value();
  const std::shared_ptr<AppearancePrefs> prefs = container().read(appearancePrefsProvider);
  // Demo mode ignores stored dismissals, just as dismiss() stores none there.
  const std::optional<std::string> dismissed = demo ? std::nullopt : dismissedOf(*prefs, family);
  const bool stockDismissed = !demo && stockHintDismissedOf(*prefs, family);
  setState(adviseQorUpdate(caps, *releases, feedUri, dismissed, family, namFeed_, namFeedUri, stockDismissed));
}

void QorUpdateNotifier::dismiss() {
  // Copied first, because the next line clears the state it comes from.
  const std::optional<QorUpdateAdvice> advice = state();
  setState(std::nullopt);
  if (!advice || container().read(qorDemoProvider)) return;
  const std::shared_ptr<AppearancePrefs> prefs = container().read(appearancePrefsProvider);
  if (const auto* stock = std::get_if<QorStockHint>(&*advice)) {
    storeQuietly([&] {
      switch (stock->family) {
        case DeviceModel::emberCrate: prefs->dismissStockHintEc(); break;
        case DeviceModel::torvane2: prefs->dismissStockHintT2(); break;
        default: prefs->dismissStockHint(); break;
      }
    });
    return;
  }
  const std::string key = std::visit(
      [](const auto& a) -> std::string {
        // Lets one visitor compile for alternatives without a dismissKey(); stock hints have
        // already returned above.
        if constexpr (requires { a.dismissKey(); }) {
          return a.dismissKey();
        } else {
          return {};
        }
      },
      *advice);
  storeQuietly([&] {
    // These slots must match the ones dismissedOf() reads, or dismissed advice would come back at
    // the next check.
    switch (qorAdviceFamily(*advice)) {
      case DeviceModel::emberCrate: prefs->dismissQorUpdateEc(key); break;
      case DeviceModel::torvane2: prefs->dismissQorUpdateT2(key); break;
      default: prefs->dismissQorUpdate(key); break;
    }
  });
}

const NotifierProvider<QorUpdateNotifier> qorUpdateProvider("qorUpdateProvider");

}  // namespace zumbralo
