/*
 * Looks for a newer Windows build on a timer, holds it as an offer, and installs it on request.
 * check() sets or withdraws the offer; install() moves it through downloading and starting, or to
 * failed. The working() phases lock out a further install, a dismissal and a check's result. After
 * waits on outside work both coroutines look at the liveness token before touching members. The
 * providers at the end supply the updater, the feed address and the fetchers, so each can be
 * replaced separately.
 */
#include "zumbralo/state/qor/qor_native_update.h"

#include <stdexcept>
#include <utility>

#include <QString>

#include "zumbralo/platform/process_runner.h"
#include "zumbralo/qor/qor_web_base.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {
namespace {

using P = QorNativeUpdatePhase;

}  // namespace

QorNativeUpdateState QorNativeUpdateState::copyWith(QorNativeUpdatePhase next, std::optional<std::string> nextError) const {
  QorNativeUpdateState copy = *this;
  copy.phase = next;
  copy.error = std::move(nextError);
  return copy;
}

bool QorNativeUpdateState::working() const { return phase == P::downloading || phase == P::starting; }

std::string qorInstallerSizeText(std::int64_t size) {
  // 1048576 bytes count as one MB, so 13107200 gives " (12.5 MB)". The leading space lets the text
  // follow a word directly.
  return " (" + QString::number(static_cast<double>(size) / 1048576.0, 'f', 1).toStdString() + " MB)";
}

QorNativeUpdateTexts qorNativeUpdateTexts(const QorNativeUpdateState& state, bool flashBusy) {
  const std::string& v = state.release.version;
  const std::string& c = state.currentVersion;
  const std::string size = qorInstallerSizeText(state.release.size);
  // The title is the same in each phase; only the body changes, and a busy flash matters only
  // while the offer is available.
  QorNativeUpdateTexts texts{"A new version of the Windows app is available", ""};
  switch (state.phase) {
    case P::available:
      texts.body = flashBusy ? "Version " + v + " is ready (this is " + c + "). Finish the firmware update first."
                             : "Version " + v + " is ready (this is " + c + "). The installer" + size +
                                   " is checked, then it replaces this app: Windows asks for permission, the app closes "
                                   "and reopens. Nothing on the pedal changes; connect again afterwards.";
      break;
    case P::downloading: texts.body = "Downloading the installer" + size + "…"; break;
    case P::starting: texts.body = "Starting the installer: the app closes and opens again when it is done."; break;
    case P::failed:
      // A fixed sentence is appended to the error, which is why the texts written in install() end
      // with a full stop.
      texts.body = state.error.value_or("The update failed.") + " Nothing was changed; try again, or use the download page.";
      break;
  }
  return texts;
}

std::optional<QorNativeUpdateState> QorNativeUpdateNotifier::build(Ref& ref) {
  const std::shared_ptr<Clock> clock = ref.read(clockProvider);
  // Without support no timer is created, so no check starts by itself and the state stays empty.
  if (ref.read(qorNativeUpdaterProvider)->supported()) {
    first_ = std::make_unique<Timer>(*clock);
    periodic_ = std::make_unique<Timer>(*clock);
    auto run = [this] { detach(check(), "checking for a new Windows app"); };
    first_->start(firstCheck, run);
    periodic_->startPeriodic(checkPeriod, run);
    ref.onDispose([this] {
      first_.reset();
      periodic_.reset();
    });
  }
  return std::nullopt;
}

QCoro::Task<void> QorNativeUpdateNotifier::check() {
  ProviderContainer& c = container();
  const std::shared_ptr<QorNativeUpdater> updater = c.read(qorNativeUpdaterProvider);
  // The flag stops overlapping checks, and a running install is left alone from the start.
  if (!updater->supported() || checking_ || (state() && state()->working())) co_return;
  const LiveToken alive = mounted();
  checking_ = true;
  try {
    QCoro::Task<std::optional<std::string>> asked = updater->currentVersion();
    const std::optional<std::string> current = co_await whileAlive(alive, std::move(asked));
    const QUrl url = c.read(qorWindowsFeedUrlProvider);
    const TextFetcher fetcher = c.read(qorWindowsFeedFetcherProvider);
    std::optional<std::string> text;
    try {
      QCoro::Task<std::optional<std::string>> fetch = fetcher(url);
      text = co_await whileAlive(alive, std::move(fetch));
    } catch (const OwnerGone&) {
      // Passed on so that the loss of the owner is not taken for a failed fetch; the outer handler
      // then ends the check.
      throw;
    } catch (...) {
      text.reset();
    }
    // Missing text or a feed without a usable release both end as none, which leaves the present
    // offer as it is.
    const std::optional<QorWindowsRelease> release = text ? parseQorWindowsFeed(*text, url) : std::nullopt;
    // An install that began meanwhile keeps its offer.
    if (current && release && !(state() && state()->working())) {
      if (qorAppVersionIsNewer(release->version, *current) && !dismissed_.contains(release->version)) {
        setState(QorNativeUpdateState{*release, *current, P::available, std::nullopt});
      } else {
        // A readable feed with nothing newer, or with a version put off, also removes an offer
        // still showing, a failed one included.
        setState(std::nullopt);
      }
    }
  } catch (...) {
    // A failed check changes nothing; the next one tries again.
  }
  // The flag is a member, so it may be touched only while the notifier still exists.
  if (alive) checking_ = false;
}

QCoro::Task<void> QorNativeUpdateNotifier::install() {
  if (!state() || state()->working()) co_return;
  const LiveToken alive = mounted();
  ProviderContainer& c = container();
  // A copy, because setState replaces the held state while later steps still need the release.
  const QorNativeUpdateState offer = *state();
  const std::shared_ptr<QorNativeUpdater> updater = c.read(qorNativeUpdaterProvider);
  // Set before the first wait, so a second call already finds working() true and returns.
  setState(offer.copyWith(P::downloading));
  std::string failure;
  try {
    const BytesFetcher fetcher = c.read(qorWindowsSetupFetcherProvider);
    std::optional<QByteArray> bytes;
    try {
      QCoro::Task<std::optional<QByteArray>> download = fetcher(offer.release.uri);
      bytes = co_await whileAlive(alive, std::move(download));
    } catch (const OwnerGone&) {
      throw;
    } catch (...) {
      bytes.reset();
    }
    // Turns a missing download into an exception, so it reaches the same failed phase as a
    // rejected file.
    if (!bytes) throw std::runtime_error("The download failed (offline, or the file is missing).");
    // Must come before runInstaller: an exception here ends in the failed phase and the installer
    // is not started.
    checkQorWindowsDownload(std::span(reinterpret_cast<const std::uint8_t*>(bytes->constData()),
                                      static_cast<std::size_t>(bytes->size())),
                            offer.release);
    setState(offer.copyWith(P::starting));
    QCoro::Task<void> run = updater->runInstaller(offer.release.file, *bytes);
    co_await whileAlive(alive, std::move(run));
    // The phase stays at starting, since the updater ends the app shortly afterwards.
    co_return;
  } catch (const OwnerGone&) {
    // With the notifier gone there is no state left to mark as failed.
    co_return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "The update failed.";
  }
  if (!alive) co_return;
  // The failed phase is not a working one, so install() can be called again on the same offer, or
  // the user can dismiss it.
  setState(offer.copyWith(P::failed, failure));
}

void QorNativeUpdateNotifier::dismiss() {
  if (!state() || state()->working()) return;
  // Stored by version: putting off 1.4 hides 1.4 at later checks, while a feed naming 1.5 brings
  // up a new offer.
  dismissed_.insert(state()->release.version);
  setState(std::nullopt);
}

const NotifierProvider<QorNativeUpdateNotifier> qorNativeUpdateProvider("qorNativeUpdateProvider");

const Provider<std::shared_ptr<QorNativeUpdater>> qorNativeUpdaterProvider(
    "qorNativeUpdaterProvider", [](Ref& ref) -> std::shared_ptr<QorNativeUpdater> {
      const std::shared_ptr<Clock> clock = ref.read(clockProvider);
      // The process runner gets the same clock as the updater, so replacing the clock provider's
      // value governs both.
      return std::make_shared<WindowsUpdater>(windowsUpdaterSetup(clock, std::make_shared<QtProcessRunner>(clock)));
    });

const Provider<QUrl> qorWindowsFeedUrlProvider("qorWindowsFeedUrlProvider", [](Ref& ref) {
  (void)ref.watch(qorNativeUpdaterProvider);
  // The ".." climbs out of the base's last folder: a base path of /a/app/ gives
  // /a/windows/latest.json. The closing slash matters, as /a/app would give /windows/latest.json.
  return qorAppBaseUri().resolved(QUrl(QStringLiteral("../windows/latest.json")));
});

const Provider<TextFetcher> qorWindowsFeedFetcherProvider("qorWindowsFeedFetcherProvider",
                                                          [](Ref& ref) { return textFetcherOn(ref.read(clockProvider)); });

// The feed vouches for an installer on its own site only: a redirect elsewhere gives none.
const Provider<BytesFetcher> qorWindowsSetupFetcherProvider("qorWindowsSetupFetcherProvider", [](Ref& ref) {
  // The cap, 512 shifted left by 20, is 536870912 bytes, or 512 MB on the banner's scale.
  return bytesFetcherOn(ref.read(clockProvider), qorInstallerCap, true);
});

}  // namespace zumbralo
