// The connection's life cycle: connecting and synchronising a pedal, the start-up auto-connect
// and the user's connect, a dropped BLE connection reconnected, a lost link recovered (the USB
// ports reopened, or one reconnect) or reported, the heartbeat that keeps the connection state
// and the global settings current, and the user's disconnect. Every operation is a free function
// on the state container; its steps are written to the link log ("link: " lines of the Qor
// controller's log), which the MIDI diagnostics quote.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "zumbralo/device/ble_midi_transport.h"
#include "zumbralo/device/device_service.h"
#include "zumbralo/model/transport_kind.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// ---- providers ----

// The progress line of a user-started connect; none while none runs.
extern const StateProvider<std::optional<std::string>> connectProgressProvider;
// What a running auto-connect reaches for ("the USB pedal", a BLE name, "the pedal"); none
// while none runs.
extern const StateProvider<std::optional<std::string>> autoConnectingProvider;
// The last Bluetooth failure of a user connect, for the failure dialog; the dialog sets it back
// to none.
extern const StateProvider<std::optional<BleConnectException>> bleConnectFailedProvider;

// The request for the link-lost dialog.
struct LinkLostNotice {
  TransportKind kind = TransportKind::usb;
  std::string reason;
  // A USB soft recovery ran and did not help.
  bool softRecoveryTried = false;

  bool operator==(const LinkLostNotice&) const = default;
};
extern const StateProvider<std::optional<LinkLostNotice>> linkLostNoticeProvider;

// The timings of the USB soft recovery.
struct LinkRecoveryTiming {
  Millis deviceWait{8000};          // longest wait for the device to be listed again
  Millis portsClosed{1500};         // how long the ports stay closed during a reopen
  Millis sessionInitTimeout{1500};  // reply window of the 12 30 after a reopen
  Millis uploadWait{30000};         // longest wait for a running upload to end
  Millis pollStep{100};             // step of both waits

  bool operator==(const LinkRecoveryTiming&) const = default;
};
extern const Provider<LinkRecoveryTiming> linkRecoveryTimingProvider;

// Whether a USB MIDI device whose name contains the given one is listed; none when the listing
// gives no answer.
using UsbDevicePresence = std::function<QCoro::Task<std::optional<bool>>(std::string deviceName)>;
extern const Provider<UsbDevicePresence> usbDevicePresenceProvider;

// The reason given to `reportLinkLost` when the USB transport reports its port closed or gone.
inline constexpr const char* kUsbPortLostReason =
    "the USB MIDI port was closed or disappeared (browser / OS port state change)";

// ---- connect and sync ----

struct ConnectOptions {
  // No connect progress texts (auto-connect).
  bool quiet = false;
  // What a first connect does when the pedal does not answer: report it (true), or just fail.
  bool reportNoAnswer = true;
  // Over BLE, the device the user picked, preferred over another of the same name.
  std::optional<std::string> bleId;
};

// Opens the transport, marks the link connected, records the device name and model, checks that
// the pedal answers (12 30, then 12 10), reads the global settings and starts the background
// reads of the names and the current preset with the Qor polls paused. True when connected and
// answering (or the check was skipped); false when the transport kind was switched meanwhile or
// the pedal did not answer. Throws what the transport's connect throws, and a
// BleConnectException (step firstReply) for a first BLE connect without an answer.
QCoro::Task<bool> connectAndSync(ProviderContainer& container, std::string status, std::optional<std::string> name,
                                 ConnectOptions options = {});

// None when the pedal answered the session init or the global settings read, else the reason.
// Runs as an essential section.
QCoro::Task<std::optional<std::string>> pedalAnswersAfterConnect(ProviderContainer& container,
                                                                 Millis sessionTimeout = Millis(1500),
                                                                 Millis globalTimeout = Millis(2000));

// Shows the preset the pedal has selected, unless one is shown or loading already.
QCoro::Task<void> syncCurrentPreset(ProviderContainer& container);

// Writes "link: " + text to the Qor controller's log; never fails.
void qorLinkLog(ProviderContainer& container, const std::string& text);

// ---- auto-connect and the user's connect ----

// Connects to the pedal of the stored profile: one try over USB, four over BLE. Nothing in demo
// mode or without a profile. Never fails on a failed connect.
QCoro::Task<void> autoConnectOnStartup(ProviderContainer& container);
// The user's connect to the device picked (`bleId`: its identifier over BLE); stores the profile
// once connected. Failures end in status texts and, over BLE, `bleConnectFailedProvider`.
QCoro::Task<void> connectAndPersist(ProviderContainer& container, std::optional<std::string> name,
                                    std::optional<std::string> bleId = std::nullopt);
// Ends a running auto-connect; completes when it has ended, or after 8 s.
QCoro::Task<void> stopAutoConnect(ProviderContainer& container);

// ---- drops, losses and the USB soft recovery ----

// The BLE connection dropped: up to three reconnects, 400, 800 and 1200 ms apart.
QCoro::Task<void> handleConnectionDrop(ProviderContainer& container);
// The link is lost: after a factory reset only the restart is awaited; over USB the ports are
// reopened first; otherwise one reconnect after 500 ms; then the notice.
QCoro::Task<void> reportLinkLost(ProviderContainer& container, std::string reason, bool tryReconnect = true);
// Closes and reopens the USB ports (never under a running upload) and checks with 12 30; true
// when the pedal answers again.
QCoro::Task<bool> softRecoverUsbLink(ProviderContainer& container);
// The link's recent traffic, as the loss report logs it.
std::vector<std::string> qorTrafficSnapshot(DeviceService& service);

// ---- heartbeat and disconnect ----

// Every 2 s: the USB port check, then the global settings poll (over USB at most every 3.5 s).
QCoro::Task<void> deviceHeartbeat(ProviderContainer& container);
QCoro::Task<void> checkUsbLiveness(ProviderContainer& container);
// A USB pedal whose port is gone is shown as disconnected; the transport is left as it is.
void handleUsbConnectionLost(ProviderContainer& container);
// The state part of the user's disconnect.
void applyUserDisconnect(ProviderContainer& container);
// The user's disconnect: auto-connect off, the transport closed.
QCoro::Task<void> disconnectDevice(ProviderContainer& container);

}  // namespace zumbralo
