// What stands between the transports and the rest of the app: the factory that builds the
// transport of a link kind, the two scans that fill the device dialog, the check whether the
// pedal's USB device is still listed, and the one-line description of the MIDI back-end. Each
// scan and check uses a platform client of its own and never touches a transport's link.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "zumbralo/device/transport.h"
#include "zumbralo/platform/ble_central.h"
#include "zumbralo/platform/midi_port_client.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// Each call makes a new client, which keeps the clock it is given.
using MidiPortClientFactory = std::function<std::unique_ptr<MidiPortClient>(std::shared_ptr<Clock> clock)>;
using BleCentralFactory = std::function<std::unique_ptr<BleCentral>(std::shared_ptr<Clock> clock)>;

// The platform's clients (RtMidi, Qt Bluetooth); tests override them with the fakes.
extern const Provider<MidiPortClientFactory> midiPortClientProvider;
extern const Provider<BleCentralFactory> bleCentralProvider;

// One device found by the BLE scan.
struct ScannedBle {
  std::string name;  // empty when the device advertises none
  std::string id;
  int rssi = 0;      // dBm; 0 when the client reports none

  bool operator==(const ScannedBle&) const = default;
};

// One MIDI device as the client lists it.
struct UsbMidiDevice {
  std::string name;
  bool hasInputs = false;
  bool hasOutputs = false;

  bool operator==(const UsbMidiDevice&) const = default;
};

// A new transport with new clients for every call: over BLE the BLE MIDI transport, otherwise
// the USB MIDI transport, always wrapped in the pacing.
std::unique_ptr<Transport> createTransport(TransportKind kind, std::shared_ptr<Clock> clock,
                                           const MidiPortClientFactory& makeMidi, const BleCentralFactory& makeBle);

// Scans 3 s for devices advertising the BLE-MIDI service: one row per device with its latest
// advertisement, strongest signal first. Fails with the client's error (Bluetooth off, …).
QCoro::Task<std::vector<ScannedBle>> enumerateBleDevices(std::shared_ptr<Clock> clock, BleCentralFactory makeCentral);

// The MIDI devices in the client's order (none when the client gives no list). Fails with the
// client's error.
QCoro::Task<std::vector<UsbMidiDevice>> enumerateMidiDevices(std::shared_ptr<Clock> clock,
                                                             MidiPortClientFactory makeClient);

// Whether a listed MIDI device's name contains `deviceName` (case ignored); none when the
// listing fails, gives nothing or takes longer than 2 s. Never fails.
QCoro::Task<std::optional<bool>> usbInputPortPresent(std::shared_ptr<Clock> clock, MidiPortClientFactory makeClient,
                                                     std::string deviceName);

inline constexpr Millis kBleScanWindow{3000};
inline constexpr Millis kUsbPresenceLimit{2000};

// "native app: " + the MIDI client's name + " (the OS MIDI API)", for the MIDI diagnostics.
std::string midiBackendInfo();

}  // namespace zumbralo
