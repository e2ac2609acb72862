/*
 * Runs a flash start as one chain of awaited steps. fwStartFlash admits one start at a time and
 * clears the shared providers on exit; startSteps asks, backs up for an edition switch, closes the
 * app's link and hands over to the flash controller. fwSwitchPreparingProvider serves both as the
 * step text and as the mark that a start runs, while fwSwitchCancelProvider carries a cancel into
 * the polling of connectForBackup. Steps that need the dialog go through step(), the last two only
 * through whileAlive.
 */
#include "zumbralo/state/qor/fw_flash_start.h"

#include <memory>
#include <utility>

#include "zumbralo/model/transport_kind.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/settled.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_ops.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/nam/nam_edition_switch.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

constexpr Millis kConnectStep = 200ms;
constexpr Millis kConnectLimit = 30s;
constexpr Millis kConnectLost = 5s;
constexpr Millis kDisconnectLimit = 2s;

// The dialog of a flash start went while the start waited for one of its steps.
struct DialogGone {};

// A step's result, reached only while the container and the dialog both stand. A container gone
// ends the start with OwnerGone (nothing of it is touched again), a dialog gone with DialogGone.
template <typename A>
auto step(const LiveToken& alive, const QPointer<QObject>& shown, A awaitable) {
  // The container check is the inner wrapper and the dialog check the outer one, so each step
  // awaited through here can end in either way.
  return whileShown(shown, whileAlive(alive, std::move(awaitable)), DialogGone{});
}

// A connection alone is not enough: the Qor capabilities must be known and no probe may still be
// running.
bool backupReady(ProviderContainer& c) {
  if (!c.read(connectionStateProvider)) return false;
  const QorState& qor = c.read(qorControllerProvider);
  return qor.caps.has_value() && !qor.probing;
}

// Runs detached, so the waiting side may return first on a cancel or the time limit. The flag is
// therefore shared, and it is set after a failure too, or the wait would last until the limit.
QCoro::Task<void> connectInBackground(ProviderContainer* c, std::optional<std::string> target,
                                      std::shared_ptr<bool> finished) {
  try {
    co_await connectAndPersist(*c, std::move(target));
  } catch (...) {
    // A failed connect shows as "not connected" to the wait below.
  }
  *finished = true;
}

// Over USB the first port found for the pedal, else its name; over Bluetooth none.
QCoro::Task<std::optional<std::string>> connectTarget(ProviderContainer* c, std::string modelName) {
  // An empty target leaves the connect without a named port.
  if (c->read(transportKindProvider) != TransportKind::usb) co_return std::optional<std::string>();
  const FwPortsFunction ports = c->read(fwPortsProvider);
  QCoro::Task<std::vector<std::string>> listing = ports(modelName);
  const std::vector<std::string> found = co_await std::move(listing);
  co_return std::optional<std::string>(fwConnectTarget(found, modelName));
}

// Starts a connect only when there is no connection, then polls until backupReady holds. One
// elapsed count covers both loops, so time spent waiting for the connect to end comes off the 30 s
// left for the detection.
QCoro::Task<bool> connectForBackup(ProviderContainer* c, std::string modelName) {
  const LiveToken alive = containerAlive(*c);
  const std::shared_ptr<Clock> clock = c->read(clockProvider);
  Millis elapsed{0};
  // Elapsed time is the sum of the sleeps, not a clock reading: 150 sleeps of 200 ms reach the 30
  // s limit. The port listing before the loops adds nothing to it.
  const auto stop = [c, &elapsed] { return c->read(fwSwitchCancelProvider) || elapsed >= kConnectLimit; };
  const auto wait = [&alive, &clock, &elapsed] {
    elapsed += kConnectStep;
    return whileAlive(alive, clock->sleep(kConnectStep));
  };
  // An already connected and detected pedal needs neither a connect nor a wait.
  if (backupReady(*c)) co_return true;
  if (!c->read(connectionStateProvider)) {
    const Settled<std::optional<std::string>> found = co_await whileAlive(alive, settled(connectTarget(c, modelName)));
    // A failed port listing does not end the attempt; the model name becomes the target, as it
    // does over USB when no port is found.
    std::optional<std::string> target = found.error ? std::optional<std::string>(modelName) : *found.value;
    auto finished = std::make_shared<bool>(false);
    detach(connectInBackground(c, std::move(target), finished), "connecting for the backup");
    while (!*finished) {
      if (stop()) co_return false;
      co_await wait();
    }
  }
  // The 5 s for a missing connection count from the end of the connect, not from the start of the
  // wait.
  const Millis noted = elapsed;
  while (!stop()) {
    if (backupReady(*c)) co_return true;
    // The comparison is strict, so with 200 ms steps it first holds 5.2 s after the connect ended.
    // A connection that is up but still being probed is not cut short here.
    if (!c->read(connectionStateProvider) && elapsed - noted > kConnectLost) co_return false;
    co_await wait();
  }
  // The loop ends on a cancel or on the limit. A cancel answers false even if the pedal is ready
  // by now; at the limit the last sleep may have brought it, so it is looked at once more.
  if (c->read(fwSwitchCancelProvider)) co_return false;
  co_return backupReady(*c);
}

// The app's device service closed, awaited for at most 2 s: true when it closed in time.
QCoro::Task<bool> closeAppLink(ProviderContainer* c) {
  const std::shared_ptr<DeviceService> service = c->read(deviceServiceProvider);
  const std::shared_ptr<Clock> clock = c->read(clockProvider);
  QCoro::Task<void> closing = service->disconnect();
  // No value means that the time ran out before the disconnect ended.
  const std::optional<bool> closed = co_await withTimeout(*clock, kDisconnectLimit, std::move(closing));
  co_return closed.has_value();
}

// Takes the state by value, so the confirmation, the image and the switch target all come from the
// same snapshot whatever the controller does during the waits. The caller has checked that the
// state holds an image.
QCoro::Task<void> startSteps(ProviderContainer* c, FwFlashStartViews views, FwFlashState state, bool again) {
  const LiveToken alive = containerAlive(*c);
  QCoro::Task<bool> confirming = views.confirm(state, again);
  const bool yes = co_await step(alive, views.shown, std::move(confirming));
  if (!yes) co_return;
  const FwImage& image = *state.image;
  const std::optional<std::string> target = fwSwitchTargetOf(state.check, image.bytes);
  const std::shared_ptr<NamEditionPrefs> prefs = c->read(namEditionPrefsProvider);
  // Drops a replacement left pending by an earlier start. It is set again only after the backup
  // step, so a start that stops in between leaves none pending for this family.
  prefs->setPendingEditionReset(image.family, std::nullopt);
  if (target) {
    c->set(namSwitchInProgressProvider, true);
    c->notifier(namEditionSwitchProvider).dismiss();
    c->set(fwSwitchPreparingProvider, std::optional<std::string>(kFwPrepConnecting));
    const FwBackupConnect connect = c->read(fwBackupConnectProvider);
    QCoro::Task<bool> connecting = connect(*c, image.modelName);
    const bool connected = co_await step(alive, views.shown, std::move(connecting));
    // Checked before the connect result, because a cancel also makes that result false and would
    // otherwise bring up the "did not connect" notice.
    if (c->read(fwSwitchCancelProvider)) co_return;
    if (!connected) {
      c->set(fwSwitchPreparingProvider, std::optional<std::string>());
      QCoro::Task<void> telling = views.tell(fwNotConnectedNotice());
      co_await step(alive, views.shown, std::move(telling));
      co_return;
    }
    c->set(fwSwitchPreparingProvider, std::optional<std::string>(kFwPrepBackup));
    QCoro::Task<NamSwitchGoOn> asking = views.backUp("before the firmware switch");
    const NamSwitchGoOn backup = co_await step(alive, views.shown, std::move(asking));
    if (!backup.goOn) co_return;
    // Recorded once the backup question lets the switch go on, and before the flash begins.
    prefs->setPendingEditionReset(image.family, target);
  }
  // Read only now, since the backup step may have connected a pedal that was not connected at the
  // start. The flash also gets this value, taken before the disconnect below changes it.
  const bool connected = c->read(connectionStateProvider);
  if (connected) {
    c->set(fwSwitchPreparingProvider, std::optional<std::string>(kFwPrepClosing));
    applyUserDisconnect(*c);
    // The flash uses its own link: a disconnect that fails or hangs does not stop it, nor does
    // the dialog closing meanwhile.
    (void)co_await whileAlive(alive, settled(closeAppLink(c)));
  }
  // The empty text takes the closing message away but still counts as a start under way, so a
  // second start stays blocked during the flash.
  c->set(fwSwitchPreparingProvider, std::optional<std::string>(""));
  QCoro::Task<void> flashing = c->notifier(fwFlashProvider).flash(connected);
  // Waits on the container alone: closing the dialog does not end a running flash.
  co_await whileAlive(alive, std::move(flashing));
}

}  // namespace

// Only a switchEdition verdict gives a target, and then the image itself decides: "nam" is tested
// first, "qor" next, and an image that is neither gives none.
std::optional<std::string> fwSwitchTargetOf(FwVersionCheck check, std::span<const std::uint8_t> image) {
  if (check != FwVersionCheck::switchEdition) return std::nullopt;
  if (fwImageIsNam(image)) return std::string("nam");
  if (fwImageIsQor(image)) return std::string("qor");
  return std::nullopt;
}

std::string fwConnectTarget(const std::vector<std::string>& ports, const std::string& name) {
  return ports.empty() ? name : ports.front();
}

FwStartNotice fwNotConnectedNotice() {
  return FwStartNotice{
      .title = "The pedal did not connect",
      .text = "Switching between the normal Qor and the NAM Qor starts with a full backup of the pedal, and the app "
              "could not connect to it (nothing was changed). Close other apps that use the pedal (Helvaran "
              "Manager), unplug the USB cable, switch the pedal off and on, plug it in again, then flash again.",
      .button = "OK"};
}

const StateProvider<std::optional<std::string>> fwSwitchPreparingProvider("fwSwitchPreparingProvider",
                                                                          std::optional<std::string>());
const StateProvider<bool> fwSwitchCancelProvider("fwSwitchCancelProvider", false);

const Provider<FwBackupConnect> fwBackupConnectProvider("fwBackupConnectProvider", [](Ref&) {
  return FwBackupConnect([](ProviderContainer& c, std::string model) { return fwConnectForBackup(c, std::move(model)); });
});

// When the container goes during the wait, the answer is false instead of an OwnerGone error.
QCoro::Task<bool> fwConnectForBackup(ProviderContainer& container, std::string modelName) {
  return endsQuietly(connectForBackup(&container, std::move(modelName)), false);
}

QCoro::Task<void> fwStartFlash(ProviderContainer& container, FwFlashStartViews views, bool again) {
  ProviderContainer* c = &container;
  const FwFlashState state = c->read(fwFlashProvider);
  // has_value is the test, not the text, because an empty string also means that a start runs. No
  // wait lies between this check and the set below, so two starts cannot both pass it.
  if (!state.image || c->read(fwSwitchPreparingProvider).has_value() || state.busy()) co_return;
  c->set(fwSwitchPreparingProvider, std::optional<std::string>(""));
  c->set(fwSwitchCancelProvider, false);
  // Set up before the first wait, so a refusal, a cancel, a lost dialog and an error all go
  // through the same clearing.
  const auto end = restoreOnExit(container, [c] {
    c->set(fwSwitchPreparingProvider, std::optional<std::string>());
    c->set(fwSwitchCancelProvider, false);
    c->set(namSwitchInProgressProvider, false);
  });
  try {
    // A container gone is absorbed by endsQuietly and a dialog gone by the catch; other errors
    // reach the caller.
    co_await endsQuietly(startSteps(c, std::move(views), state, again));
  } catch (const DialogGone&) {
    // The dialog went at a step that needed it: the start stops there.
  }
}

}  // namespace zumbralo
