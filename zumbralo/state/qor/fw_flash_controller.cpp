/*
 * Drives the firmware dialog: it finds the pedal on the cable, takes an image from a file or the
 * release feed, and uploads it over MIDI. open() starts the cable probe; loading and flashing wait
 * for that probe and then start only if the state is not busy, which keeps the long operations
 * apart. What the pedal has installed comes from the capabilities of a connected pedal, or else
 * from a stored record that the probe, a finished flash and the recorder provider keep up. When
 * the notifier goes during a wait, the work ends without touching its state.
 */
#include "zumbralo/state/qor/fw_flash_controller.h"

#include <array>
#include <exception>
#include <map>
#include <utility>

#include <QScopeGuard>

#include "zumbralo/device/transport_factory.h"
#include "zumbralo/model/device_model.h"
#include "zumbralo/model/nam_edition.h"
#include "zumbralo/platform/process_runner.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/qor/flash/fw_driver_check.h"
#include "zumbralo/qor/flash/fw_frames.h"
#include "zumbralo/qor/flash/fw_midi_link.h"
#include "zumbralo/qor/flash/fw_probe.h"
#include "zumbralo/qor/qor_min_supported.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/settled.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_feed_urls.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// probeCableWork tries the families in this order and stops at the first one that opens a link;
// otherPedal goes through the same list.
constexpr std::array<DeviceModel, 3> kFamilies{DeviceModel::cinderVane, DeviceModel::emberCrate, DeviceModel::torvane2};

constexpr Millis kNoPedalWait{1000};
constexpr Millis kAskAgainWait{1000};
// The link stays open this long after a switch request. Together with the 2000 ms of
// kNormalModeWait, the pedal is looked for again about 3500 ms after the request.
constexpr Millis kSwitchWait{1500};
constexpr Millis kNormalModeWait{2000};
constexpr Millis kAfterUploadWait{1500};

bool isPedalFamily(DeviceModel family) { return family != DeviceModel::unknown; }

std::string textOf(const std::exception& error) { return error.what(); }

// Keeps the labels in memory, so they last only as long as this object. A family without an entry
// gives none, which reads as unknown.
class MemoryFwInstalledPrefs final : public FwInstalledPrefs {
 public:
  std::optional<std::string> fwLastInstalled(DeviceModel model) const override {
    const auto it = labels_.find(model);
    return it == labels_.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  void setFwLastInstalled(DeviceModel model, const std::string& label) override { labels_[model] = label; }

 private:
  std::map<DeviceModel, std::string> labels_;
};

// What the capabilities say of the pedal of `family`, unknown when they are of another one.
FwInstalled installedOfCaps(ProviderContainer& c, DeviceModel family) {
  const QorState qor = c.read(qorControllerProvider);
  if (!qor.caps) return FwInstalledUnknown{};
  const DeviceModel announced = qorAnnouncedFamily(qor.caps->info).value_or(c.read(qorDeviceFamilyProvider));
  // The capabilities describe the connected pedal, while the dialog may be about another family;
  // its version must not be shown for that one.
  if (announced != family) return FwInstalledUnknown{};
  return fwInstalledOfCaps(qor.isQor(), fwInstalledLabel(qor.caps->info));
}

// The link is a by-value parameter, so the coroutine itself keeps it alive until the close has
// finished, even if the handle is dropped meanwhile.
QCoro::Task<void> openedLinkClose(std::shared_ptr<FwMidiLink> link) { co_await link->close(); }

QCoro::Task<std::optional<FwLinkHandle>> openMidi(std::shared_ptr<Clock> clock, MidiPortClientFactory factory,
                                                  std::string pedal) {
  std::unique_ptr<FwMidiLink> opened = co_await FwMidiLink::open(clock, factory, pedal);
  if (!opened) co_return std::optional<FwLinkHandle>();
  std::shared_ptr<FwMidiLink> link(std::move(opened));
  FwLinkHandle handle{link, [link] { return openedLinkClose(link); }, link->name()};
  co_return std::optional<FwLinkHandle>(std::move(handle));
}

}  // namespace

// `probing` is a flag of its own because a probe leaves the phase as it is. Ready, done, failed
// and cancelled are not busy, so a new load or flash can start from them.
bool FwFlashState::busy() const {
  return probing || phase == FwPhase::loading || phase == FwPhase::waitingPedal || phase == FwPhase::flashing;
}

std::string fwPedalName(DeviceModel family) { return family == DeviceModel::unknown ? std::string() : label(family); }

// The word "stock" is reserved in the record; any other text that is not empty is taken as a Qor
// label. Writers of the record must keep to this.
FwInstalled fwInstalledFromPref(const std::optional<std::string>& stored) {
  if (!stored || stored->empty()) return FwInstalledUnknown{};
  if (*stored == "stock") return FwInstalledStock{};
  return FwInstalledQor{*stored};
}

FwInstalled fwInstalledOfCaps(bool isQor, const std::optional<std::string>& label) {
  if (!isQor) return FwInstalledStock{};
  // A Qor pedal that gives no label is unknown, not stock: recordInstalled then writes nothing and
  // an earlier record stays.
  if (!label || label->empty()) return FwInstalledUnknown{};
  return FwInstalledQor{*label};
}

// The prefix keeps the edition inside the label, where installedIsNam looks for it later. A
// version label of 1.4 becomes NAM1.4 when the pedal has the NAM engine.
std::optional<std::string> fwInstalledLabel(const std::optional<QorInfo>& info) {
  if (!info) return std::nullopt;
  return namEngineOf(info) ? "NAM" + info->versionLabel() : info->versionLabel();
}

std::string qorLabel(DeviceModel family, const std::string& version) {
  if (fwIsNamVersion(version)) return "NAM Qor " + fwBareVersion(version);
  return fwPedalName(family) + " Qor " + version;
}

std::string fwSilentPedalText(const std::string& pedal) {
  return "Failed: the " + pedal + " does not answer on USB (it was in normal mode a moment ago, nothing was written). " +
         "Unplug the USB cable, switch the " + pedal + " off and on, plug it in again, then press Flash again.";
}

std::string fwUnmatchedAnswersText(int unmatched, int answers) {
  return "Failed: the pedal's answers did not line up with the frames (" + std::to_string(unmatched) + " of " +
         std::to_string(answers) + "): flash again before you unplug.";
}

// `framesDone` counts finished frames, so the link was lost at the one after them. With 0 of 500
// done the text names frame 1 and says that nothing was written; with 120 done it names frame 121
// and tells the user to flash again.
std::string fwLinkLostText(const std::string& pedal, std::size_t framesDone, std::size_t total) {
  const std::string place =
      "the USB link was lost at frame " + std::to_string(framesDone + 1) + " of " + std::to_string(total);
  if (framesDone == 0) return "Failed: " + place + " (nothing was written).";
  return "Failed: " + place + ". The " + pedal + " stays in update mode: flash again (or use Helvaran Manager).";
}

// Labels are compared only for two Qor values. Once the alternatives are known to be the same, a
// missing label in `a` means that `b` has none either.
bool fwSameInstalled(const FwInstalled& a, const FwInstalled& b) {
  if (a.index() != b.index()) return false;
  const auto* qa = std::get_if<FwInstalledQor>(&a);
  const auto* qb = std::get_if<FwInstalledQor>(&b);
  return !qa || qa->label == qb->label;
}

// ---- the notifier ----

FwFlashState FwFlashNotifier::build(Ref& ref) {
  clock_ = ref.read(clockProvider);
  ref.listen(qorControllerProvider, [this](const QorState* previous, const QorState& next) {
    // The controller's state also changes for other reasons; only new capabilities can change what
    // is installed.
    if (previous && previous->caps == next.caps) return;
    refreshInstalled();
  });
  ref.listen(qorDeviceFamilyProvider, [this](const DeviceModel* previous, const DeviceModel& next) {
    if (previous && *previous == next) return;
    refreshInstalled();
  });
  return FwFlashState{};
}

// The change works on a copy that is then set as a whole, so listeners see one finished state.
// Inside the callback state() still returns the old value, and a nested update would be
// overwritten by the outer copy.
void FwFlashNotifier::update(const std::function<void(FwFlashState&)>& change) {
  FwFlashState next = state();
  change(next);
  setState(std::move(next));
}

void FwFlashNotifier::log(FwFlashState& s, std::string line) {
  s.log.push_back(std::move(line));
  if (s.log.size() > FwFlashState::logLimit) {
    // Drops the oldest lines, so the log holds the newest `logLimit` of them.
    s.log.erase(s.log.begin(), s.log.end() - static_cast<std::ptrdiff_t>(FwFlashState::logLimit));
  }
}

// A failing store is logged through update(), so call this outside an update callback; otherwise
// the outer copy would wipe out that log line.
void FwFlashNotifier::storeInstalled(DeviceModel family, const std::string& label) {
  try {
    container().read(fwInstalledPrefsProvider)->setFwLastInstalled(family, label);
  } catch (const std::exception& e) {
    // The record is a convenience for the dialog; a store that cannot keep it changes nothing
    // of the flash.
    update([this, &e](FwFlashState& s) { log(s, "preferences: " + textOf(e)); });
  }
}

// The connected pedal's own word comes first; the stored record counts only when the capabilities
// say nothing about this family.
FwInstalled FwFlashNotifier::installedOf(DeviceModel family) {
  ProviderContainer& c = container();
  const FwInstalled fromCaps = installedOfCaps(c, family);
  if (!std::holds_alternative<FwInstalledUnknown>(fromCaps)) return fromCaps;
  return fwInstalledFromPref(c.read(fwInstalledPrefsProvider)->fwLastInstalled(family));
}

// The version is known only for an image that matched a release. For any other file the comparison
// has just the edition, read from the image bytes.
FwVersionCheck FwFlashNotifier::checkOf(const FwFlashState& s, const FwInstalled& installed) const {
  const std::optional<std::string> version = s.release ? std::optional<std::string>(s.release->version) : std::nullopt;
  const std::optional<bool> nam = s.image ? std::optional<bool>(fwImageIsNam(s.image->bytes)) : std::nullopt;
  return fwCompare(installed, version, nam);
}

void FwFlashNotifier::refreshInstalled() {
  // Left alone while busy, since a running probe or load sets the installed firmware itself when
  // it finishes.
  if (state().busy() || state().family == DeviceModel::unknown) return;
  const FwInstalled installed = installedOf(state().family);
  if (fwSameInstalled(installed, state().installed)) return;
  update([this, &installed](FwFlashState& s) {
    s.installed = installed;
    if (s.image) s.check = checkOf(s, installed);
  });
}

bool FwFlashNotifier::installedIsNam() const {
  const auto* qor = std::get_if<FwInstalledQor>(&state().installed);
  return qor && fwIsNamVersion(qor->label);
}

void FwFlashNotifier::startDriverCheck(DeviceModel family) { detach(endsQuietly(checkDriver(family)), "the driver check"); }

QCoro::Task<void> FwFlashNotifier::checkDriver(DeviceModel family) {
  const LiveToken alive = mounted();
  const FwDriverCheckFunction check = container().read(fwDriverCheckProvider);
  bool wrongDriver = false;
  try {
    QCoro::Task<bool> asked = check(family);
    wrongDriver = co_await whileAlive(alive, std::move(asked));
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    wrongDriver = false;
  }
  // Both open() and a successful probe start this check, so the hint is logged once for each fresh
  // state. A check that failed counts as no hint.
  if (!wrongDriver || state().driverHint) co_return;
  update([family, this](FwFlashState& s) {
    log(s, "driver: the " + fwPedalName(family) + " update-mode device has the Windows MIDI Services driver (USBMidi2)");
    s.driverHint = true;
  });
}

void FwFlashNotifier::open(std::optional<DeviceModel> family) {
  const DeviceModel chosen = family.value_or(container().read(qorDeviceFamilyProvider));
  // Checked before anything is reset, so opening the dialog again during a flash keeps the running
  // state and its log.
  if (state().busy()) return;
  FwFlashState fresh;
  fresh.family = chosen;
  fresh.installed = installedOf(chosen);
  setState(std::move(fresh));
  seenNormalOnCable_ = false;
  pendingProbe_.reset();
  startDriverCheck(chosen);
  // With a connection in place the cable is not probed. `pendingProbe_` is then empty and
  // afterProbe returns at once.
  if (container().read(connectionStateProvider)) return;
  Completer<void> probed;
  pendingProbe_ = probed;
  // The notifier and the completer are passed as parameters, not captured: the coroutine keeps
  // copies of its parameters, while the captures would go with the temporary lambda.
  detach(
      [](FwFlashNotifier* self, Completer<void> done) -> QCoro::Task<void> {
        // Those waiting for the probe check for themselves whether the notifier is still there.
        auto finish = qScopeGuard([done]() mutable { done.complete(); });
        co_await self->probeCable();
      }(this, probed),
      "the cable probe");
}

QCoro::Task<void> FwFlashNotifier::afterProbe() {
  if (!pendingProbe_) co_return;
  // Waits on a copy, because open() may reset or replace the member in the meantime.
  const Completer<void> probe = *pendingProbe_;
  co_await probe;
}

QCoro::Task<void> FwFlashNotifier::probeCable() { return endsQuietly(probeCableWork()); }

QCoro::Task<void> FwFlashNotifier::probeCableWork() {
  if (state().busy()) co_return;
  const LiveToken alive = mounted();
  update([](FwFlashState& s) {
    s.probing = true;
    s.onCable.reset();
    s.detected.reset();
  });
  // Forgets the earlier finding, so only a pedal that answers during this probe counts as seen in
  // normal mode.
  seenNormalOnCable_ = false;
  const FwPortsFunction ports = container().read(fwPortsProvider);
  const FwLinkOpener opener = container().read(fwLinkOpenerProvider);
  std::exception_ptr failure;
  try {
    for (const DeviceModel tried : kFamilies) {
      const std::string name = fwPedalName(tried);
      std::vector<std::string> found;
      try {
        QCoro::Task<std::vector<std::string>> listing = ports(name);
        found = co_await whileAlive(alive, std::move(listing));
      } catch (const OwnerGone&) {
        throw;
      } catch (...) {
        // A failed listing counts as no port and the next family is tried. A failure while opening
        // or probing is not caught here: it ends the whole probe and is logged below.
        found.clear();
      }
      if (found.empty()) continue;
      QCoro::Task<std::optional<FwLinkHandle>> opening = opener(name);
      std::optional<FwLinkHandle> handle = co_await whileAlive(alive, std::move(opening));
      if (!handle) continue;

      // The link is closed however the probe ended; its failure counts once the link is closed.
      Settled<FwProbeResult> probed = co_await settled(fwProbePedal(*handle->link));
      QCoro::Task<void> closing = handle->close();
      co_await whileAlive(alive, std::move(closing));
      const FwProbeResult result = probed.take();

      DeviceModel family = tried;
      FwInstalled installed = FwInstalledUnknown{};
      std::string text;
      if (const auto* qor = std::get_if<FwProbeQor>(&result)) {
        // A pedal's own announcement wins over the family whose port name was tried.
        if (qor->family && isPedalFamily(*qor->family)) family = *qor->family;
        seenNormalOnCable_ = true;
        installed = FwInstalledQor{qor->label};
        text = fwPedalName(family) + " on the cable · Qor " + qor->label;
        storeInstalled(family, qor->label);
      } else if (std::holds_alternative<FwProbeStock>(result)) {
        seenNormalOnCable_ = true;
        installed = FwInstalledStock{};
        text = fwPedalName(family) + " on the cable · stock firmware";
        storeInstalled(family, "stock");
      } else {
        // In update mode the pedal cannot tell its version, so the last recorded label stands in.
        // `seenNormalOnCable_` stays false here, and flashWork then takes silence as update mode
        // without asking again.
        installed = fwInstalledFromPref(container().read(fwInstalledPrefsProvider)->fwLastInstalled(family));
        text = fwPedalName(family) + " on the cable · in update mode (it cannot tell its version)";
      }
      update([&](FwFlashState& s) {
        log(s, "cable: " + handle->port + " -> " + text);
        // A loaded image survives only if it fits the pedal that was found. An image for another
        // family is dropped with its release and the phase returns to idle, so it cannot be
        // flashed to this pedal.
        const bool sameFamily = s.image && s.image->family == family;
        s.probing = false;
        s.family = family;
        s.detected = family;
        s.onCable = text;
        s.installed = installed;
        if (sameFamily) {
          s.check = checkOf(s, installed);
        } else {
          s.check = FwVersionCheck::unknown;
          s.image.reset();
          s.release.reset();
          s.sourceLabel.reset();
          s.phase = FwPhase::idle;
        }
      });
      // Asked again because the family found may differ from the one open() started the check for.
      startDriverCheck(family);
      co_return;
    }
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  std::string error;
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      error = textOf(e);
    } catch (...) {
      error = "unknown error";
    }
  }
  // Reached when no family gave a link or the probe failed. The family and the installed firmware
  // keep the values they had before the probe.
  update([&](FwFlashState& s) {
    if (failure) log(s, "cable probe: " + error);
    s.probing = false;
    s.onCable.reset();
    s.detected.reset();
  });
}

// Only one family has a NAM feed; for the others the flag is ignored and the family's own feed is
// used.
QUrl FwFlashNotifier::feedUrl(DeviceModel family, bool nam) {
  if (nam && family == DeviceModel::cinderVane) return container().read(qorNamFeedUrlProvider);
  return container().read(qorFeedUrlProviderOf(family));
}

// A failed fetch and a feed that cannot be parsed both give an empty list, so callers cannot tell
// them apart. loadFileWork then treats the file as unpublished, while loadLatestWork reports an
// error.
QCoro::Task<std::vector<FwRelease>> FwFlashNotifier::feed(DeviceModel family, bool nam) {
  const LiveToken alive = mounted();
  const QUrl url = feedUrl(family, nam);
  const TextFetcher fetcher = container().read(fwFeedFetcherProvider);
  std::optional<std::string> text;
  try {
    QCoro::Task<std::optional<std::string>> fetching = fetcher(url);
    text = co_await whileAlive(alive, std::move(fetching));
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    text.reset();
  }
  if (!text) co_return std::vector<FwRelease>();
  try {
    // The condition must stay the same as in feedUrl, so that the text is parsed as the kind of
    // feed it was fetched from.
    co_return fwParseFeed(*text, nam && family == DeviceModel::cinderVane);
  } catch (const std::exception&) {
    // A feed of the wrong shape is read as no feed at all.
  }
  co_return std::vector<FwRelease>();
}

QCoro::Task<void> FwFlashNotifier::loadFile(std::string name, Bytes bytes) {
  return endsQuietly(loadFileWork(std::move(name), std::move(bytes)));
}

QCoro::Task<void> FwFlashNotifier::loadFileWork(std::string name, Bytes bytes) {
  const LiveToken alive = mounted();
  co_await whileAlive(alive, afterProbe());
  // Checked after the wait, since another operation may have started during it. No wait lies
  // between this check and the update to the loading phase, so two operations cannot both get
  // through.
  if (state().busy()) co_return;
  update([&name](FwFlashState& s) {
    s.phase = FwPhase::loading;
    s.image.reset();
    s.release.reset();
    s.sourceLabel.reset();
    s.message = "Checking " + name + "…";
    s.isError = false;
  });
  std::string failure;
  try {
    auto image = std::make_shared<const FwImage>(FwImage::parse(bytes));
    const DeviceModel family = state().family;
    // With the family still unknown an image for any pedal is accepted, and the dialog takes over
    // the image's family below.
    if (isPedalFamily(family) && family != image->family) {
      throw FwImageException("this file is for the " + fwPedalName(image->family) + ", not the " + fwPedalName(family));
    }
    const bool nam = fwImageIsNam(bytes);
    std::optional<FwRelease> release;
    try {
      const std::vector<FwRelease> releases = co_await whileAlive(alive, feed(image->family, nam));
      // The release is matched by the hash of the whole file, so a renamed file is still
      // recognised. Without a match, or without a feed, the file can be flashed all the same.
      release = fwReleaseBySha(releases, sha256Hex(bytes));
    } catch (const OwnerGone&) {
      throw;
    } catch (...) {
      release.reset();
    }
    // The families differ here only if the dialog had none, and then the installed firmware has to
    // be looked up for the image's family.
    const FwInstalled installed = image->family == state().family ? state().installed : installedOf(image->family);
    const std::string source = release ? "File: " + name + " = " + qorLabel(image->family, release->version)
                                       : "File: " + name + " (not a published release)";
    update([&](FwFlashState& s) {
      log(s, "image: file " + name + " (" + std::to_string(bytes.size()) + " B" +
                 (release ? ", = release " + release->version : std::string(", not in the feed")) + ")");
      s.phase = FwPhase::ready;
      s.family = image->family;
      s.installed = installed;
      s.image = image;
      s.release = release;
      s.sourceLabel = source;
      s.check = fwCompare(installed, release ? std::optional<std::string>(release->version) : std::nullopt, nam);
      s.message.reset();
      s.isError = false;
    });
    co_return;
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    failure = textOf(e);
  }
  // Leaves no image behind after a failure, and without an image flashWork returns at once.
  update([&failure](FwFlashState& s) {
    s.phase = FwPhase::idle;
    s.image.reset();
    s.release.reset();
    s.sourceLabel.reset();
    s.message = failure;
    s.isError = true;
  });
}

QCoro::Task<void> FwFlashNotifier::loadLatest(bool normal) { return endsQuietly(loadLatestWork(normal)); }

QCoro::Task<void> FwFlashNotifier::loadLatestWork(bool normal) {
  const LiveToken alive = mounted();
  co_await whileAlive(alive, afterProbe());
  if (state().busy() || state().family == DeviceModel::unknown) co_return;
  const DeviceModel family = state().family;
  update([](FwFlashState& s) {
    s.phase = FwPhase::loading;
    s.image.reset();
    s.release.reset();
    s.sourceLabel.reset();
    s.message = "Reading the release list…";
    s.isError = false;
  });
  std::string failure;
  try {
    // A pedal on the NAM edition is offered the NAM feed unless the caller asks for the normal
    // firmware.
    const bool nam = installedIsNam() && !normal;
    const QUrl url = feedUrl(family, nam);
    const std::vector<FwRelease> releases = co_await whileAlive(alive, feed(family, nam));
    const std::optional<FwRelease> release = fwLatest(releases, family);
    if (!release) throw FwDownloadException("no release found (offline?)");
    update([&](FwFlashState& s) { s.message = "Downloading " + qorLabel(family, release->version) + "…"; });
    // The feed is outside input: an image is taken only from the feed's own site.
    const std::optional<QUrl> file = qorFeedResolved(url, release->file);
    if (!file) throw FwDownloadException("download failed (the release list points off its site)");
    const BytesFetcher fetcher = container().read(fwBytesFetcherProvider);
    std::optional<QByteArray> body;
    try {
      QCoro::Task<std::optional<QByteArray>> download = fetcher(*file);
      body = co_await whileAlive(alive, std::move(download));
    } catch (const OwnerGone&) {
      throw;
    } catch (...) {
      // A fetch that throws ends in the same message as one that yields no body.
      body.reset();
    }
    if (!body) throw FwDownloadException("download failed (offline?)");
    const Bytes bytes(body->begin(), body->end());
    // The download has to pass the check against its release entry before the image reaches the
    // state; until then the phase stays at loading and there is nothing to flash.
    auto image = std::make_shared<const FwImage>(fwCheckDownload(*release, bytes));
    const bool imageNam = fwImageIsNam(bytes);
    update([&](FwFlashState& s) {
      log(s, "image: latest " + release->version + " (" + std::to_string(bytes.size()) + " B, " +
                 (release->sha256 ? "sha256 ok" : "no sha256 in the feed") + ")");
      s.phase = FwPhase::ready;
      s.image = image;
      s.release = release;
      s.sourceLabel = "Latest: " + qorLabel(family, release->version) + release->statusSuffix();
      s.check = fwCompare(s.installed, release->version, imageNam);
      s.message.reset();
      s.isError = false;
    });
    co_return;
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    failure = textOf(e);
  }
  // The image and the release were already cleared when loading began, so only the phase and the
  // message are left to set.
  update([&failure](FwFlashState& s) {
    s.phase = FwPhase::idle;
    s.message = failure;
    s.isError = true;
  });
}

// Only lists the ports and opens no link, so the other pedal is not sent anything from here. A
// failed listing counts as that pedal being absent.
QCoro::Task<std::optional<std::string>> FwFlashNotifier::otherPedal(DeviceModel family) {
  const LiveToken alive = mounted();
  const FwPortsFunction ports = container().read(fwPortsProvider);
  for (const DeviceModel other : kFamilies) {
    if (other == family) continue;
    std::vector<std::string> found;
    try {
      QCoro::Task<std::vector<std::string>> listing = ports(fwPedalName(other));
      found = co_await whileAlive(alive, std::move(listing));
    } catch (const OwnerGone&) {
      throw;
    } catch (...) {
      found.clear();
    }
    if (!found.empty()) co_return fwPedalName(other);
  }
  co_return std::optional<std::string>();
}

QCoro::Task<void> FwFlashNotifier::flash(bool seenNormal) { return endsQuietly(flashWork(seenNormal)); }

// Each turn of the loop opens a link, asks the pedal for its mode, takes one step and closes the
// link again. The step is to ask once more, to request update mode, or to upload. The loop ends
// with an upload, a failure or a cancel; without a pedal it goes on looking.
QCoro::Task<void> FwFlashNotifier::flashWork(bool seenNormal) {
  const LiveToken alive = mounted();
  co_await whileAlive(alive, afterProbe());
  if (!state().image || state().busy()) co_return;
  if (const std::shared_ptr<QorSeenOnPortMap> seenOnPort = container().read(qorSeenOnPortProvider)) seenOnPort->clear();
  // Held locally, so the upload keeps its image whatever happens to the state during the waits.
  const std::shared_ptr<const FwImage> image = state().image;
  const std::optional<FwRelease> release = state().release;
  const std::string pedal = fwPedalName(image->family);
  // Whether the pedal is known to have answered in normal mode, from the caller or from the cable
  // probe. Its silence may then mean that it does not answer, not that it is in update mode.
  const bool seen = seenNormal || seenNormalOnCable_;
  // Cleared at the start, so a cancel pressed after an earlier flash does not stop this one.
  cancelRequested_ = false;
  update([&pedal](FwFlashState& s) {
    s.phase = FwPhase::waitingPedal;
    s.progress.reset();
    s.nothingWritten = false;
    s.message = "Looking for the " + pedal + "…";
    s.isError = false;
  });
  const FwLinkOpener opener = container().read(fwLinkOpenerProvider);
  const std::shared_ptr<Clock> clock = clock_;
  int asks = 0;
  int requests = 0;
  while (true) {
    // Looked at once per turn, so a cancel while waiting takes effect after the current pause. The
    // image is kept and the phase goes back to ready, from where the flash can start again.
    if (cancelRequested_) {
      update([](FwFlashState& s) {
        s.phase = FwPhase::ready;
        s.message.reset();
        s.isError = false;
      });
      co_return;
    }
    std::optional<FwLinkHandle> handle;
    std::string openError;
    try {
      QCoro::Task<std::optional<FwLinkHandle>> opening = opener(pedal);
      handle = co_await whileAlive(alive, std::move(opening));
    } catch (const OwnerGone&) {
      throw;
    } catch (const std::exception& e) {
      openError = textOf(e);
    }
    if (!openError.empty()) update([&](FwFlashState& s) { log(s, "open: " + openError); });
    // No port and a failed open are treated alike: the text tells what is missing and the loop
    // tries again after a second. The message about another pedal is marked as an error, yet
    // connecting the right one lets the flash go on.
    if (!handle) {
      const std::optional<std::string> other = co_await whileAlive(alive, otherPedal(image->family));
      update([&](FwFlashState& s) {
        if (other) {
          s.message = "The pedal on the cable is the " + *other + ", but this file is for the " + pedal +
                      ": nothing was sent. Choose the " + *other + " firmware, or connect the " + pedal + ".";
          s.isError = true;
        } else {
          s.message = "Waiting for the " + pedal + " in update mode (plug the USB cable in)…";
          s.isError = false;
        }
      });
      co_await whileAlive(alive, clock->sleep(kNoPedalWait));
      continue;
    }

    // One attempt on this link: how it ended, and what comes next.
    enum class Next { waitShort, waitLong, finished };
    Next next = Next::finished;
    std::exception_ptr failure;
    bool uploadRan = false;
    // Created outside the try block, so its counts can still be read when the upload has failed.
    auto uploader = std::make_unique<FwUploader>(*handle->link);
    try {
      const bool normal = co_await whileAlive(alive, uploader->answersNormalMode());
      // Silence normally means update mode, but a pedal seen in normal mode is asked again first.
      // The first and second silence raise `asks` to 1 and 2, and the third goes on to the upload.
      // After a switch request silence is what is expected, so no extra question is asked.
      if (!normal && seen && requests == 0 && asks < 2) {
        ++asks;
        update([&](FwFlashState& s) {
          log(s, handle->port + ": no answer to 12 10 from a pedal seen in normal mode, asking again (" +
                     std::to_string(asks) + ")");
          s.message = "Waiting for the " + pedal + " to answer on USB…";
          s.isError = false;
        });
        next = Next::waitShort;
      } else if (!normal) {
        update([&](FwFlashState& s) {
          log(s, handle->port + ": update mode, flashing " + std::to_string(image->sections.size()) + " sections, " +
                     std::to_string(fwFrameCount(*image)) + " frames");
          s.phase = FwPhase::flashing;
          s.message.reset();
          s.isError = false;
        });
        // Lets cancel() reach the running upload. The pointer does not own the uploader, so it
        // must be cleared before this attempt ends.
        uploading_ = uploader.get();
        // Reset when the upload fails too, unless the notifier is gone by then.
        const auto notUploading = qScopeGuard([this, alive] {
          if (alive) uploading_ = nullptr;
        });
        auto progress = [this, alive](const FwProgress& p) {
          if (!alive) return;
          update([&p](FwFlashState& s) { s.progress = p; });
        };
        // Set before the upload starts, so the error handling below can tell a link lost during
        // the upload from a failure before it.
        uploadRan = true;
        const FwUploadStats stats = co_await whileAlive(alive, uploader->run(*image, progress));
        // Cleared before the pause, so a cancel during it no longer reaches an uploader that has
        // finished.
        uploading_ = nullptr;
        co_await whileAlive(alive, clock->sleep(kAfterUploadWait));
        if (stats.mismatches > 0) {
          // Answers that may belong to other frames prove nothing of what the pedal holds.
          update([&](FwFlashState& s) {
            s.message = fwUnmatchedAnswersText(stats.mismatches, stats.answers);
            log(s, "failed: " + *s.message + " · " + stats.summary());
            s.phase = FwPhase::failed;
            s.statsSummary = stats.summary();
            s.isError = true;
          });
        } else {
          // A file that matched no release has no version to record.
          if (release) storeInstalled(image->family, release->version);
          update([&](FwFlashState& s) {
            log(s, "done: " + stats.summary());
            s.phase = FwPhase::done;
            s.statsSummary = stats.summary();
            s.message = "Done. The " + pedal + " restarts by itself; then connect again.";
            s.isError = false;
          });
        }
        next = Next::finished;
      } else {
        // After three requests the loop sends no more but keeps looking, every 2 seconds plus the
        // time the pedal takes to answer. A pedal put into update mode with its keys is then
        // flashed without another press of the button.
        if (requests >= 3) {
          update([&](FwFlashState& s) {
            s.message = "The " + pedal + " is still in normal mode: enter update mode with the keys (see below)";
            s.isError = true;
          });
        } else {
          ++requests;
          update([&](FwFlashState& s) {
            log(s, handle->port + ": normal mode, sending 11 6F (update mode)" +
                       (requests > 1 ? ", try " + std::to_string(requests) : std::string()));
          });
          const std::array<std::uint8_t, 2> toUpdateMode{0x11, 0x6F};
          handle->link->send(fwWire(1, 0, toUpdateMode));
          update([&](FwFlashState& s) {
            s.message = "Switching the " + pedal + " to update mode…";
            s.isError = false;
          });
          co_await whileAlive(alive, clock->sleep(kSwitchWait));
        }
        next = Next::waitLong;
      }
    } catch (...) {
      // Kept for later because a handler may not contain co_await, and the link has to be closed
      // before the failure is reported.
      failure = std::current_exception();
    }
    QCoro::Task<void> closing = handle->close();
    co_await whileAlive(alive, std::move(closing));
    if (failure) {
      const std::string summary = uploader->stats().summary();
      // Thrown again to sort it by type, with the specific types before std::exception. OwnerGone
      // comes first and returns at once, as there is no state left to write to.
      try {
        std::rethrow_exception(failure);
      } catch (const OwnerGone&) {
        co_return;
      } catch (const FwUploadCancelled&) {
        update([&](FwFlashState& s) {
          log(s, "cancelled: " + summary);
          s.phase = FwPhase::cancelled;
          s.message = "Stopped. The " + pedal + " stays in update mode: flash again to finish.";
          s.isError = true;
        });
      } catch (const FwUploadException& e) {
        update([&](FwFlashState& s) {
          log(s, "failed: " + e.message() + " · " + summary);
          if (e.driverHint()) s.driverHint = true;
          // With no frame done the pedal was not changed, so the text must not say that it stays
          // in update mode.
          s.nothingWritten = e.framesDone() == 0;
          if (e.framesDone() != 0) {
            s.message = "Failed: " + e.message() + ". The " + pedal +
                        " stays in update mode: flash again (or use Helvaran Manager).";
          } else if (seen && requests == 0) {
            s.message = fwSilentPedalText(pedal);
          } else {
            s.message = "Failed: " + e.message() + ".";
          }
          s.statsSummary = summary;
          s.phase = FwPhase::failed;
          s.isError = true;
        });
      } catch (const std::exception& e) {
        if (uploadRan) {
          // The port's own words name a device id: the user hears where the flash stopped.
          const std::size_t framesDone = uploader->stats().frames;
          update([&](FwFlashState& s) {
            log(s, "failed: " + textOf(e) + " · " + summary);
            s.nothingWritten = framesDone == 0;
            s.message = fwLinkLostText(pedal, framesDone, fwFrameCount(*image));
            s.statsSummary = summary;
            s.phase = FwPhase::failed;
            s.isError = true;
          });
        } else {
          // Failed before the upload, for example while asking for the mode or sending the switch
          // request. No frame of the image was sent, and the error text is shown as it is.
          update([&](FwFlashState& s) {
            log(s, "failed: " + textOf(e));
            s.phase = FwPhase::failed;
            s.message = "Failed: " + textOf(e);
            s.isError = true;
          });
        }
      } catch (...) {
        update([&](FwFlashState& s) {
          log(s, "failed: unknown error");
          s.phase = FwPhase::failed;
          s.message = "Failed: unknown error";
          s.isError = true;
        });
      }
      co_return;
    }
    if (next == Next::finished) co_return;
    co_await whileAlive(alive, clock->sleep(next == Next::waitShort ? kAskAgainWait : kNormalModeWait));
  }
}

// The flag stops the loop between attempts and the uploader stops a running upload. The phase is
// not changed here; flashWork reports the outcome when it notices the cancel.
void FwFlashNotifier::cancel() {
  cancelRequested_ = true;
  if (uploading_) uploading_->cancel();
}

void FwFlashNotifier::setFamily(DeviceModel family) {
  if (state().busy() || family == state().family) return;
  // An image belongs to one family, so it is dropped along with its release and message; only the
  // log is carried over. Choosing the same family returned above and keeps the image.
  FwFlashState fresh;
  fresh.family = family;
  fresh.installed = installedOf(family);
  fresh.log = state().log;
  setState(std::move(fresh));
}

// ---- providers ----

const NotifierProvider<FwFlashNotifier> fwFlashProvider("fwFlashProvider");

const Provider<FwLinkOpener> fwLinkOpenerProvider("fwLinkOpenerProvider", [](Ref& ref) -> FwLinkOpener {
  const std::shared_ptr<Clock> clock = ref.read(clockProvider);
  const MidiPortClientFactory factory = ref.read(midiPortClientProvider);
  // The clock and the port factory are captured by value, so the opener does not depend on `ref`
  // after the provider is built.
  return [clock, factory](std::string pedal) { return openMidi(clock, factory, std::move(pedal)); };
});

const Provider<FwPortsFunction> fwPortsProvider("fwPortsProvider", [](Ref& ref) -> FwPortsFunction {
  const std::shared_ptr<Clock> clock = ref.read(clockProvider);
  const MidiPortClientFactory factory = ref.read(midiPortClientProvider);
  return [clock, factory](std::string pedal) { return FwMidiLink::ports(clock, factory, std::move(pedal)); };
});

const Provider<FwDriverCheckFunction> fwDriverCheckProvider("fwDriverCheckProvider", [](Ref& ref) -> FwDriverCheckFunction {
  const std::shared_ptr<Clock> clock = ref.read(clockProvider);
  auto runner = std::make_shared<QtProcessRunner>(clock);
  return [clock, runner](DeviceModel family) {
    return fwUpdateDriverIsUsbMidi2(clock, runner, family, fwRegistryToolPath());
  };
});

// The feed vouches for an image on its own site only: a redirect elsewhere gives no image.
const Provider<BytesFetcher> fwBytesFetcherProvider("fwBytesFetcherProvider", [](Ref& ref) {
  return bytesFetcherOn(ref.read(clockProvider), FetchLimits{}.bytesCap, true);
});

const Provider<TextFetcher> fwFeedFetcherProvider("fwFeedFetcherProvider",
                                                  [](Ref& ref) { return textFetcherOn(ref.read(clockProvider)); });

const Provider<std::shared_ptr<FwInstalledPrefs>> fwInstalledPrefsProvider(
    "fwInstalledPrefsProvider", [](Ref&) -> std::shared_ptr<FwInstalledPrefs> { return std::make_shared<MemoryFwInstalledPrefs>(); });

namespace {

void recordInstalled(const QorState& qor, bool demo, DeviceModel familyInEffect, FwInstalledPrefs& prefs) {
  // The demo is not a real pedal, so what it announces must not enter the record.
  if (!qor.caps || demo) return;
  const DeviceModel family = qorAnnouncedFamily(qor.caps->info).value_or(familyInEffect);
  if (!isPedalFamily(family)) return;
  const FwInstalled installed = fwInstalledOfCaps(qor.isQor(), fwInstalledLabel(qor.caps->info));
  std::optional<std::string> label;
  if (std::holds_alternative<FwInstalledStock>(installed)) label = "stock";
  if (const auto* q = std::get_if<FwInstalledQor>(&installed)) label = q->label;
  // Unknown firmware leaves the label empty, and the earlier record is then kept rather than
  // overwritten.
  if (!label) return;
  try {
    prefs.setFwLastInstalled(family, *label);
  } catch (const std::exception&) {
    // Reported and not passed on, since this also runs inside provider listeners, where a failing
    // store should not disturb the change being delivered.
    reportError("recording the pedal's firmware", std::current_exception());
  }
}

// Reads the current values instead of taking the changed one from the listener, so both listeners
// record a matching set of capabilities, demo flag and family.
void recordFrom(ProviderContainer& c) {
  recordInstalled(c.read(qorControllerProvider), c.read(qorDemoProvider).has_value(), c.read(qorDeviceFamilyProvider),
                  *c.read(fwInstalledPrefsProvider));
}

}  // namespace

// Its value means nothing; it is read for its listeners. It is disposed when nobody uses it, so
// something has to keep listening to it for the record to stay up to date.
const Provider<std::monostate> fwInstalledRecorderProvider(
    "fwInstalledRecorderProvider",
    [](Ref& ref) {
      ProviderContainer& c = ref.container();
      ref.listen(qorControllerProvider, [&c](const QorState* previous, const QorState& next) {
        if (previous && previous->caps == next.caps) return;
        recordFrom(c);
      });
      ref.listen(qorDeviceFamilyProvider, [&c](const DeviceModel* previous, const DeviceModel& next) {
        if (previous && *previous == next) return;
        recordFrom(c);
      });
      // The listeners are set up to hear changes, so a pedal that was already known is recorded
      // here once.
      recordInstalled(ref.read(qorControllerProvider), ref.read(qorDemoProvider).has_value(),
                      ref.read(qorDeviceFamilyProvider), *ref.read(fwInstalledPrefsProvider));
      return std::monostate{};
    },
    {.autoDispose = true});

}  // namespace zumbralo
