/*
 * Makes platform clients through injectable factories and puts them to two uses: as the lasting
 * back-end of a transport, or for one scan or check that uses the client just for itself. The
 * providers yield factories, so a client first exists when such a factory is called with a clock.
 * The BLE scan collects advertisements through a listener for a fixed time, while the MIDI scan
 * turns a single listing into rows. The presence check runs its listing through two small
 * coroutines, which keep the client alive past a timeout and turn errors into an empty answer.
 */
#include "zumbralo/device/transport_factory.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include "zumbralo/device/ble_midi_transport.h"
#include "zumbralo/device/paced_usb_transport.h"
#include "zumbralo/device/usb_midi_transport.h"
#include "zumbralo/platform/qt_ble_central.h"
#include "zumbralo/platform/rtmidi_port_client.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

// Owns the client until its listing ends, even when the caller has stopped waiting for it.
QCoro::Task<std::optional<std::vector<MidiDevice>>> listDevices(std::shared_ptr<MidiPortClient> client) {
  co_return co_await client->devices();
}

// Catches the failure inside the listing's own task, so that a late error, after the caller's time
// limit has passed, still ends here as an empty result.
QCoro::Task<std::optional<std::vector<MidiDevice>>> listQuietly(std::shared_ptr<MidiPortClient> client) {
  try {
    co_return co_await listDevices(std::move(client));
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace

const Provider<MidiPortClientFactory> midiPortClientProvider("midiPortClientProvider", [](Ref&) {
  return MidiPortClientFactory(
      [](std::shared_ptr<Clock> clock) -> std::unique_ptr<MidiPortClient> {
        return std::make_unique<RtMidiPortClient>(std::move(clock));
      });
});

const Provider<BleCentralFactory> bleCentralProvider("bleCentralProvider", [](Ref&) {
  return BleCentralFactory([](std::shared_ptr<Clock> clock) -> std::unique_ptr<BleCentral> {
    return std::make_unique<QtBleCentral>(std::move(clock));
  });
});

std::unique_ptr<Transport> createTransport(TransportKind kind, std::shared_ptr<Clock> clock,
                                           const MidiPortClientFactory& makeMidi, const BleCentralFactory& makeBle) {
  if (kind == TransportKind::ble) {
    return std::make_unique<BleMidiTransport>(clock, std::make_unique<BleBackend>(makeBle(clock)));
  }
  // The pacing, the USB transport and the MIDI client all get the same clock, so a substituted
  // clock reaches all three.
  return std::make_unique<PacedTransport>(clock, std::make_unique<UsbMidiTransport>(clock, makeMidi(clock)));
}

QCoro::Task<std::vector<ScannedBle>> enumerateBleDevices(std::shared_ptr<Clock> clock, BleCentralFactory makeCentral) {
  std::unique_ptr<BleCentral> central = makeCentral(clock);
  // In order of first sight; a later advertisement of a device replaces its values in place.
  std::vector<ScannedBle> found;
  // Listening starts before the scan so that the first advertisements are not missed. The listener
  // writes to `found` by reference, so it is cancelled before the list is sorted and returned.
  Subscription listening = central->scanResults().listen([&found](const BleScanResult& result) {
    ScannedBle row{result.name.value_or(""), result.id, result.rssi.value_or(0)};
    // A device heard at -70 and later at -55 keeps its place in the list and ends with -55.
    auto it = std::find_if(found.begin(), found.end(), [&](const ScannedBle& seen) { return seen.id == result.id; });
    if (it != found.end()) {
      *it = std::move(row);
    } else {
      found.push_back(std::move(row));
    }
  });
  std::vector<std::string> filter{BleMidiUuids::service};
  co_await central->startScan(std::move(filter));
  co_await clock->sleep(kBleScanWindow);
  listening.cancel();
  try {
    central->stopScan();
  } catch (...) {
    // The scan is over for us either way; the platform stops it when the client goes.
  }
  // Stable, so devices of equal strength stay in order of first sight: -70, -55, -55 becomes the
  // two -55 rows in their old order, then -70.
  std::stable_sort(found.begin(), found.end(), [](const ScannedBle& a, const ScannedBle& b) { return a.rssi > b.rssi; });
  co_return found;
}

QCoro::Task<std::vector<UsbMidiDevice>> enumerateMidiDevices(std::shared_ptr<Clock> clock,
                                                             MidiPortClientFactory makeClient) {
  std::unique_ptr<MidiPortClient> client = makeClient(clock);
  const std::optional<std::vector<MidiDevice>> listed = co_await client->devices();
  std::vector<UsbMidiDevice> devices;
  if (!listed) co_return devices;
  for (const MidiDevice& device : *listed) {
    devices.push_back({device.name, !device.inputPorts.empty(), !device.outputPorts.empty()});
  }
  co_return devices;
}

QCoro::Task<std::optional<bool>> usbInputPortPresent(std::shared_ptr<Clock> clock, MidiPortClientFactory makeClient,
                                                     std::string deviceName) {
  const std::string wanted = asciiLower(std::move(deviceName));
  std::shared_ptr<MidiPortClient> client;
  try {
    client = makeClient(clock);
  } catch (...) {
    co_return std::nullopt;
  }
  // The outer layer is empty when the time limit passes, the inner one when the listing failed or
  // gave no list. Both mean unknown, unlike a list without the device, which is answered with
  // false.
  std::optional<std::optional<std::vector<MidiDevice>>> answer;
  try {
    answer = co_await withTimeout(*clock, kUsbPresenceLimit, listQuietly(std::move(client)));
  } catch (...) {
    co_return std::nullopt;
  }
  if (!answer || !*answer) co_return std::nullopt;
  const std::vector<MidiDevice>& listed = **answer;
  const bool present = std::any_of(listed.begin(), listed.end(), [&wanted](const MidiDevice& device) {
    return asciiLower(device.name).find(wanted) != std::string::npos;
  });
  co_return present;
}

std::string midiBackendInfo() {
  // The Windows client appends its SysEx input-buffer statistics here; RtMidi on this system
  // keeps none, so the text ends with the API.
  return "native app: RtMidi (the OS MIDI API)";
}

}  // namespace zumbralo
