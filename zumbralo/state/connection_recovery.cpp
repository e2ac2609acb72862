/*
 * Deals with a pedal link that has gone: an announced drop, a pedal that stopped answering, and
 * the attempt to revive a USB link without replugging. A drop leads to as many as three BLE
 * reconnects. A reported loss logs the recent traffic, then either reopens the USB ports or closes
 * the link and tries one reconnect, and may end in a notice to the user. The flows share the
 * container's connected, reconnecting and preset-loading flags; the first two keep a second loss
 * report from starting while one is being handled. The USB recovery leaves the ports open while an
 * upload runs.
 */
#include "zumbralo/state/connection_ops.h"

#include <exception>
#include <memory>
#include <utility>

#include "zumbralo/device/link_health.h"
#include "zumbralo/device/link_stats.h"
#include "zumbralo/device/transport_factory.h"
#include "zumbralo/model/preset_ref.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/runtime/work_context.h"
#include "zumbralo/state/connection_ops_support.h"
#include "zumbralo/state/connection_prefs.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/global_settings_ops.h"
#include "zumbralo/state/names_refresh.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_feature_providers.h"

namespace zumbralo {

using namespace connection_detail;

namespace {

using namespace std::chrono_literals;

// Longest wait for one reopenPorts call. When it passes, withTimeout yields no value and the
// attempt counts as a failed reopen, so a hanging first reopen still leaves the second its turn.
constexpr Millis kReopenLimit{11500};

// Records the soft recovery's outcome in the link statistics.
void recordRecovery(DeviceService& service, bool ok, const std::string& text, Millis total) {
  // A success at the first attempt reads like "OK: attempt 1 (2300 ms)"; each call overwrites the
  // text before it.
  service.stats().lastRecovery = std::string(ok ? "OK" : "FAILED") + ": " + text + " (" + ms(total) + " ms)";
}

// The soft recovery once it holds the link: the upload guard, then two reopen attempts.
QCoro::Task<bool> softRecoverySteps(ProviderContainer& c, std::shared_ptr<DeviceService> service, Millis started) {
  const LiveToken alive = containerAlive(c);
  Clock& clock = clockOf(c);
  const LinkRecoveryTiming timing = c.read(linkRecoveryTimingProvider);
  // Counts from the start the caller gives, so time spent waiting for an upload is part of the
  // total and of the upload limit.
  const auto total = [&clock, started] { return clock.now() - started; };
  const auto uploading = [&c, service] { return uploadRunning(c, *service); };

  if (uploading()) {
    qorLinkLog(c, "recover: an upload (or its final commit) is still running: waiting for it to end (at most " +
                      std::to_string(timing.uploadWait.count() / 1000) +
                      " s); the ports are never closed under an upload");
    while (uploading() && total() < timing.uploadWait) {
      co_await whileAlive(alive, clock.sleep(timing.pollStep));
    }
    if (uploading()) {
      qorLinkLog(c, "recover: SKIPPED: the upload is still running after " + std::to_string(total().count() / 1000) +
                        " s");
      recordRecovery(*service, false, "skipped, an upload was still running", total());
      co_return false;
    }
    qorLinkLog(c, "recover: the upload ended (" + ms(total()) + " ms)");
  }

  // Set only after the upload guard. While it is true, a connect skips its pedal check and
  // settings read; softRecoverUsbLinkWork clears it on the way out.
  c.set(presetLoadingProvider, true);
  const std::optional<std::string> name = c.read(connectedDeviceNameProvider);
  const UsbDevicePresence presence = c.read(usbDevicePresenceProvider);
  const std::string waitSeconds = std::to_string(timing.deviceWait.count() / 1000);

  for (int attempt = 1; attempt <= 2; ++attempt) {
    // Checked before each attempt, because the waits leave time to switch the transport, and the
    // service held here would then no longer be the current one.
    if (c.read(deviceServiceProvider) != service || c.read(transportKindProvider) != TransportKind::usb) {
      qorLinkLog(c, "recover: stopped: the transport was switched meanwhile");
      recordRecovery(*service, false, "transport switched", total());
      co_return false;
    }
    if (name) {
      std::optional<bool> listed = co_await whileAlive(alive, presence(*name));
      // An empty optional does not equal false, so only a definite "not listed" makes the recovery
      // wait or stop; an unknown presence goes straight on to the reopen.
      if (listed == false) {
        qorLinkLog(c, "recover: " + quoted(*name) + " is not listed right now (re-enumerating?): waiting for it (at most " +
                          waitSeconds + " s)");
        const Millis waitStart = clock.now();
        // Each attempt gets its own deviceWait, measured from waitStart. An answer of true, or an
        // empty one, ends the wait early.
        while (listed == false && clock.now() - waitStart < timing.deviceWait) {
          co_await whileAlive(alive, clock.sleep(timing.pollStep));
          listed = co_await whileAlive(alive, presence(*name));
        }
        if (listed == false) {
          qorLinkLog(c, "recover: " + quoted(*name) + " did not come back within " + waitSeconds + " s");
          qorLinkLog(c, "recover: STOPPED: " + quoted(*name) +
                            " is gone (unplugged, or another pedal plugged in): no reopen");
          recordRecovery(*service, false, "device gone", total());
          co_return false;
        }
        qorLinkLog(c, "recover: " + quoted(*name) + " is listed again (" + ms(clock.now() - waitStart) + " ms)");
      }
    }
    qorLinkLog(c, "recover: attempt " + std::to_string(attempt) + "/2 (" +
                      (attempt == 1 ? "same MIDI access" : "with a new MIDI access") + ")");

    ProviderContainer* container = &c;
    // Called while the reopen is under way, so it asks the token before it touches the container.
    ReopenableTransport::Log reopenLog = [container, alive](const std::string& line) {
      if (alive) qorLinkLog(*container, "recover: " + line);
    };
    // A timeout and a thrown error both end up in this text, so one path below logs them and moves
    // on to the next attempt.
    std::string reopenError;
    try {
      const std::optional<bool> reopened =
          co_await withTimeout(clock, kReopenLimit, service->reopenPorts(attempt == 2, reopenLog));
      if (!reopened) reopenError = "no end within " + ms(kReopenLimit) + " ms";
    } catch (const std::exception& e) {
      reopenError = e.what();
    }
    // The catch above takes every std::exception, so the coroutine can get here after the
    // container has gone; c must not be used then.
    if (!alive) co_return false;
    if (!reopenError.empty()) {
      qorLinkLog(c, "recover: reopening the ports FAILED: " + reopenError);
      continue;
    }

    qorLinkLog(c, "recover: session init 12 30…");
    const Millis initStart = clock.now();
    std::optional<std::string> reply;
    try {
      // Link health has been on hold since softRecoverUsbLinkWork began; the essential mark lets
      // this frame through all the same.
      reply = co_await service->enterEditSession(timing.sessionInitTimeout, WorkContext().essential());
    } catch (const std::exception& e) {
      if (alive) qorLinkLog(c, std::string("recover: session init FAILED: ") + e.what());
    }
    if (!alive) co_return false;
    // Reopened ports prove nothing about the pedal: only a reply to the session init counts as
    // recovered, and only then is link health armed again.
    if (reply) {
      service->health().arm();
      ++service->stats().softRecoveriesOk;
      qorLinkLog(c, "recover: OK, the pedal answers again (12 30 in " + ms(clock.now() - initStart) + " ms, attempt " +
                        std::to_string(attempt) + ", " + ms(total()) + " ms in total)");
      setStatus(c, "USB link recovered");
      recordRecovery(*service, true, "attempt " + std::to_string(attempt), total());
      co_return true;
    }
    qorLinkLog(c, "recover: no reply to the session init 12 30 within " + ms(timing.sessionInitTimeout) + " ms");
  }
  qorLinkLog(c, "recover: FAILED after " + ms(total()) + " ms: the link stays dead (unplug / replug the USB cable)");
  recordRecovery(*service, false, "no reply after 2 attempts", total());
  co_return false;
}

}  // namespace

// ---- drops, losses and the USB soft recovery ----

static QCoro::Task<void> handleConnectionDropWork(ProviderContainer& c) {
  const LiveToken alive = containerAlive(c);
  // The state is cleared before any decision, so a USB drop, or a BLE drop without a known target,
  // ends with a plain "disconnected".
  c.set(connectionStateProvider, false);
  c.set(detectedDeviceModelProvider, DeviceModel::unknown);
  const std::optional<std::string> target = c.read(lastBleTargetProvider);
  if (c.read(transportKindProvider) != TransportKind::ble || !target) {
    setStatus(c, "disconnected");
    co_return;
  }
  if (c.read(reconnectingProvider)) co_return;
  c.set(reconnectingProvider, true);
  Clock& clock = clockOf(c);
  const std::optional<std::string> bleId = lastBleDeviceId(c);
  const auto isBle = [&c] { return c.read(transportKindProvider) == TransportKind::ble; };
  int failed = 0;
  std::string lastError;
  // In place before the loop, so that each way out, an early co_return or an exception included,
  // clears the flag.
  const auto reconnectEnds = restoreOnExit(c, [&c] { c.set(reconnectingProvider, false); });
  // The pause grows with the attempt: 400, 800, then 1200 ms. Switching away from BLE, or a link
  // that is already up, ends the loop.
  for (int i = 1; i <= 3; ++i) {
    if (!isBle() || c.read(connectionStateProvider)) break;
    setStatus(c, "connection lost — reconnecting (" + std::to_string(i) + "/3)…");
    co_await whileAlive(alive, clock.sleep(Millis(400 * i)));
    if (!isBle()) break;
    ConnectOptions options;
    options.bleId = bleId;
    try {
      // A connect that returns ends the loop, even with false; only a thrown failure leads to the
      // next attempt. Since reconnecting is set, a pedal that opens but stays silent gives false
      // here, not an exception.
      co_await connectAndSync(c, "reconnected", target, options);
      break;
    } catch (const std::exception& e) {
      lastError = e.what();
    }
    if (!alive) co_return;
    ++failed;
  }
  // Three means that every attempt threw; a loop left early keeps the status it has.
  if (failed == 3) {
    if (factoryResetRestartExpected(c)) {
      c.set(factoryResetPendingProvider, std::optional<Millis>());
      setStatus(c, kFactoryResetRestartText);
    } else {
      setStatus(c, "reconnect failed (" + lastError + ") — tap Connect");
    }
  }
}

QCoro::Task<void> handleConnectionDrop(ProviderContainer& c) {
  return endsQuietly(handleConnectionDropWork(c));
}

static QCoro::Task<void> reportLinkLostWork(ProviderContainer& c, std::string reason, bool tryReconnect) {
  const LiveToken alive = containerAlive(c);
  // Repeated reports stop here. The connected flag is false once a loss is marked, and
  // reconnecting covers the soft recovery, which starts while the link still counts as connected.
  if (demoChosen(c) || !c.read(connectionStateProvider) || c.read(reconnectingProvider)) co_return;
  const TransportKind kind = c.read(transportKindProvider);
  // Over BLE this is the name the last connect asked for, which can differ from the one the device
  // reported.
  const std::optional<std::string> name =
      kind == TransportKind::ble ? c.read(lastBleTargetProvider) : c.read(connectedDeviceNameProvider);
  const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
  // Read before the close, which forgets it: a reconnect must not take another pedal of the name.
  const std::optional<std::string> bleId = kind == TransportKind::ble ? lastBleDeviceId(c) : std::nullopt;

  qorLinkLog(c, "LINK LOST (" + transportKindName(kind) + namePart(name) + "): " + reason);
  // Logged before any recovery or close, so the lines show the traffic that led up to the loss.
  for (const std::string& line : qorTrafficSnapshot(*service)) qorLinkLog(c, line);
  ++service->stats().linksLost;
  // Asked after the waits: once the transport has been switched, the connected name belongs to the
  // new link and must not be cleared.
  const auto stillKind = [&c, kind] { return c.read(transportKindProvider) == kind; };
  const auto markLost = [&c, service] {
    c.set(connectionStateProvider, false);
    c.set(detectedDeviceModelProvider, DeviceModel::unknown);
    if (!uploadRunning(c, *service)) c.set(presetLoadingProvider, false);
  };

  // Comes before any recovery: a pedal restarting after its factory reset is expected to go
  // silent, so there is no reconnect and no notice.
  if (factoryResetRestartExpected(c)) {
    qorLinkLog(c, "link lost after 11 3F (confirm on the pedal): the pedal restarts after its factory reset");
    c.set(factoryResetPendingProvider, std::optional<Millis>());
    markLost();
    co_await whileAlive(alive, closeQuietly(c));
    if (stillKind()) c.set(connectedDeviceNameProvider, std::optional<std::string>());
    setStatus(c, kFactoryResetRestartText);
    co_return;
  }

  if (tryReconnect && name && kind == TransportKind::usb && service->canReopenPorts()) {
    // On success the connected flag has not been cleared here, so there is nothing to restore.
    if (co_await whileAlive(alive, softRecoverUsbLink(c))) co_return;
    markLost();
    // A recovery skipped for an upload leaves the ports open: the upload fails on the lost link.
    if (!uploadRunning(c, *service)) co_await whileAlive(alive, closeQuietly(c));
    if (stillKind()) {
      c.set(connectedDeviceNameProvider, std::optional<std::string>());
      const UsbDevicePresence presence = c.read(usbDevicePresenceProvider);
      // Tells an unplugged pedal from one that hangs. Only a definite false counts as unplugged;
      // true or an empty answer raises the notice.
      const std::optional<bool> listed = co_await whileAlive(alive, presence(*name));
      if (listed == false) {
        qorLinkLog(c, "link lost: " + quoted(*name) + " is no longer listed (unplugged): no dialog, Connect is free");
        setStatus(c, "connection lost — tap Connect");
      } else {
        setStatus(c, "pedal not answering — see the message, then tap Connect");
        c.set(linkLostNoticeProvider, std::optional<LinkLostNotice>(LinkLostNotice{kind, reason, true}));
      }
    }
    co_return;
  }

  markLost();
  setStatus(c, "pedal not answering — link lost");
  co_await whileAlive(alive, closeQuietly(c));

  // tryReconnect is false when a connect itself reports the loss, which keeps it from starting
  // another connect from within.
  if (tryReconnect && name) {
    c.set(reconnectingProvider, true);
    bool back = false;
    // Lives in this block only, so the flag is cleared before the notice below goes out.
    const auto reconnectEnds = restoreOnExit(c, [&c] { c.set(reconnectingProvider, false); });
    setStatus(c, "pedal not answering — reconnecting…");
    co_await whileAlive(alive, clockOf(c).sleep(500ms));
    if (stillKind() && !c.read(connectionStateProvider)) {
      ConnectOptions options;
      // With this off, connectAndSync answers a silent pedal by closing the link and returning
      // false; it neither throws nor reports a fresh loss.
      options.reportNoAnswer = false;
      options.bleId = bleId;
      // Carries the error out of the handler, because C++ does not allow co_await inside a catch
      // block and the close has to be awaited. A pedal that merely stays silent leaves it empty;
      // the connect has already closed that link.
      std::string failure;
      try {
        const bool ok = co_await whileAlive(alive, connectAndSync(c, "reconnected", name, options));
        if (ok && c.read(connectionStateProvider)) {
          qorLinkLog(c, "automatic reconnect: the pedal answers again");
          back = true;
        } else {
          qorLinkLog(c, "automatic reconnect: the pedal still does not answer");
        }
      } catch (const std::exception& e) {
        failure = e.what();
      }
      if (!alive) co_return;
      if (!failure.empty()) {
        qorLinkLog(c, "automatic reconnect failed: " + failure);
        co_await whileAlive(alive, closeQuietly(c));
      }
    }
    // No notice when the pedal is back, when another connect has brought a link up meanwhile, or
    // when the transport was switched.
    if (back || c.read(connectionStateProvider) || !stillKind()) co_return;
  }

  c.set(connectedDeviceNameProvider, std::optional<std::string>());
  setStatus(c, "pedal not answering — see the message, then tap Connect");
  c.set(linkLostNoticeProvider, std::optional<LinkLostNotice>(LinkLostNotice{kind, reason, false}));
}

// The reason is moved into the coroutine's own parameter, which keeps it alive across the waits.
QCoro::Task<void> reportLinkLost(ProviderContainer& c, std::string reason, bool tryReconnect) {
  return endsQuietly(reportLinkLostWork(c, std::move(reason), tryReconnect));
}

static QCoro::Task<bool> softRecoverUsbLinkWork(ProviderContainer& c) {
  const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
  // Refused before any state changes, so a transport that cannot reopen its ports leaves no flag
  // set and no recovery counted.
  if (!service->canReopenPorts()) co_return false;
  Clock& clock = clockOf(c);
  const Millis started = clock.now();
  c.set(reconnectingProvider, true);
  ++service->stats().softRecoveries;
  service->health().holdForRecovery();
  qorLinkLog(c, "recover: soft recovery of the USB MIDI link (no replug): close the ports, wait, reopen, 12 30");
  setStatus(c, "pedal not answering — recovering the USB link…");
  // Runs on success and failure alike. If an upload made the recovery give up, the loading flag is
  // left as it was.
  const auto recoveryEnds = restoreOnExit(c, [&c, service] {
    if (!uploadRunning(c, *service)) c.set(presetLoadingProvider, false);
    c.set(reconnectingProvider, false);
  });
  co_return co_await softRecoverySteps(c, service, started);
}

QCoro::Task<bool> softRecoverUsbLink(ProviderContainer& c) {
  return endsQuietly(softRecoverUsbLinkWork(c), false);
}

// Gives two summary lines, then one line for each kept entry; with nothing kept, the counts are
// zero and the two lines stand alone.
std::vector<std::string> qorTrafficSnapshot(DeviceService& service) {
  const std::vector<LinkTrafficEntry> kept = service.traffic().entries();
  const LinkStats& stats = service.stats();
  std::size_t from = 0;
  // Walks back from the end to the last received entry; from is the index just after it. For TX,
  // RX, TX, TX, REFUSED the scan stops at i = 2, which gives 2 sent, 1 refused and 0 held. Without
  // an RX, from stays 0 and the counts cover all kept entries.
  for (std::size_t i = kept.size(); i > 0; --i) {
    if (kept[i - 1].kind == "RX") {
      from = i;
      break;
    }
  }
  int sent = 0;
  int refused = 0;
  int held = 0;
  for (std::size_t i = from; i < kept.size(); ++i) {
    if (kept[i].kind == "TX") ++sent;
    if (kept[i].kind == "REFUSED") ++refused;
    if (kept[i].kind == "HELD") ++held;
  }
  std::string refusal;
  if (stats.lastFailureAt) {
    // Without any inbound message a refusal counts as "after"; equal times count as "before".
    const bool after = !stats.lastInboundAt || *stats.lastFailureAt > *stats.lastInboundAt;
    refusal = ", the last at " + linkClock(*stats.lastFailureAt) + " (" + (after ? "after" : "before") +
              " the last inbound): " + stats.lastFailure.value_or("");
  }
  const std::string count = std::to_string(kept.size());
  std::vector<std::string> lines;
  lines.push_back("traffic: last inbound " + (stats.lastInboundAt ? linkClock(*stats.lastInboundAt) : "never") +
                  "; after it " + std::to_string(sent) + " sent, " + std::to_string(refused) + " refused, " +
                  std::to_string(held) + " held back (of the last " + count + " events); refused in total " +
                  std::to_string(stats.sendFailures) + refusal);
  lines.push_back("traffic: the last " + count + " frames (time, direction, command, first bytes):");
  for (const LinkTrafficEntry& entry : kept) lines.push_back("traffic:   " + entry.format());
  return lines;
}

}  // namespace zumbralo
