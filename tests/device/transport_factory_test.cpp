/*
 * Checks which transport is built for USB and for BLE, and how the device scans and the USB
 * presence check behave, against fake clients on a virtual clock. A fake client factory runs its
 * script on a client as it makes it and lists the clients in made, so a test sets the script
 * before the call that makes one. Tasks begin through start, which returns an outcome with done,
 * error and value. The test then moves the clock and reads that outcome, so scan windows and time
 * limits take no real time.
 */
#include "zumbralo/device/transport_factory.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/device/ble_midi_transport.h"
#include "zumbralo/device/paced_usb_transport.h"
#include "zumbralo/platform/fake_ble_central.h"
#include "zumbralo/platform/fake_midi_port_client.h"
#include "tests/support/clock_environment.h"
#include "tests/support/fake_client_factory.h"
#include "tests/support/task_outcome.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

using test_support::start;

using MidiClients = FakeClientFactory<FakeMidiPortClient, MidiPortClient>;
using BleClients = FakeClientFactory<FakeBleCentral, BleCentral>;

class TransportFactoryTest : public ::testing::Test {
 protected:
  // Runs what is still waiting on the clock before the members go, since a destructor's body runs
  // ahead of the destruction of its fixture's members.
  ~TransportFactoryTest() override { test_support::runUntilIdle(clock); }

  std::shared_ptr<VirtualClock> sharedClock = std::make_shared<VirtualClock>();
  VirtualClock& clock = *sharedClock;
  MidiClients midi;
  BleClients ble;
};

// ---- createTransport ----

TEST_F(TransportFactoryTest, UsbIsAlwaysPacedAndCanReopenItsPorts) {
  std::unique_ptr<Transport> transport =
      createTransport(TransportKind::usb, sharedClock, midi.factory(), ble.factory());
  EXPECT_NE(dynamic_cast<PacedTransport*>(transport.get()), nullptr);
  // A cast at run time, because the factory returns a plain Transport pointer: null would mean
  // that the object does not offer reopening.
  auto* reopenable = dynamic_cast<ReopenableTransport*>(transport.get());
  ASSERT_NE(reopenable, nullptr);
  EXPECT_TRUE(reopenable->canReopenPorts());
  EXPECT_EQ(midi.made.size(), 1u);
  EXPECT_TRUE(ble.made.empty());
}

TEST_F(TransportFactoryTest, BleHasNoPortsToReopen) {
  std::unique_ptr<Transport> transport =
      createTransport(TransportKind::ble, sharedClock, midi.factory(), ble.factory());
  EXPECT_NE(dynamic_cast<BleMidiTransport*>(transport.get()), nullptr);
  EXPECT_EQ(dynamic_cast<ReopenableTransport*>(transport.get()), nullptr);
  EXPECT_EQ(ble.made.size(), 1u);
  EXPECT_TRUE(midi.made.empty());
}

TEST_F(TransportFactoryTest, EveryCallBuildsATransportOnAClientOfItsOwn) {
  // Both clients list the same device, so the connect below could succeed on either; the open
  // state of each client tells which one was used.
  midi.script = [](FakeMidiPortClient& client) { client.addDevice("Ember Crate"); };
  std::unique_ptr<Transport> first = createTransport(TransportKind::usb, sharedClock, midi.factory(), ble.factory());
  std::unique_ptr<Transport> second = createTransport(TransportKind::usb, sharedClock, midi.factory(), ble.factory());
  ASSERT_EQ(midi.made.size(), 2u);

  // The transport comes in as a parameter, not a capture: the closure is a temporary that is gone
  // after this statement, while parameters live in the coroutine's frame.
  auto connected = start([](Transport& t) -> QCoro::Task<bool> {
    co_await t.connect();
    co_return true;
  }(*first));
  clock.flush();
  ASSERT_TRUE(connected->done) << connected->error;
  EXPECT_TRUE(midi.made[0]->isOpen("id-Ember Crate"));
  EXPECT_FALSE(midi.made[1]->isOpen("id-Ember Crate"));
}

// ---- the BLE scan ----

FakeBleCentral::Device midiDevice(std::string id, std::optional<std::string> name, std::optional<int> rssi,
                                  Millis after = 0ms) {
  // The service stands in both lists, so the device counts as a MIDI pedal; after is the time
  // until the fake reports it.
  return {std::move(id), std::move(name), {BleMidiUuids::service}, {BleMidiUuids::service}, rssi, after};
}

TEST_F(TransportFactoryTest, BleScanListsEachMidiDeviceOnceStrongestFirst) {
  // Five devices, to test the rules apart: quiet has neither name nor signal strength, phone
  // offers another service, and late shows up at 3.5 s, after the scan has ended at 3 s.
  ble.script = [](FakeBleCentral& central) {
    central.addDevice(midiDevice("far", "Torvane 2", -70));
    central.addDevice(midiDevice("near", "Ember Crate BLE", -60));
    central.addDevice(midiDevice("quiet", std::nullopt, std::nullopt, 500ms));
    central.addDevice({"phone", "Phone", {"0000180f-0000-1000-8000-00805f9b34fb"}, {}, -30, 0ms});
    central.addDevice(midiDevice("late", "Cinder Vane", -40, 3500ms));
  };
  auto scan = start(enumerateBleDevices(sharedClock, ble.factory()));
  ASSERT_EQ(ble.made.size(), 1u);
  FakeBleCentral& central = *ble.made[0];
  EXPECT_EQ(central.calls(), std::vector<std::string>{"startScan " + std::string(BleMidiUuids::service)});

  clock.advance(1s);
  // The same pedal advertises again, under a new name and stronger.
  central.scanResults().add({"near", "Ember Crate BLE 2", -50});
  // 1 s and 1999 ms make 2999 ms, one short of the window, so the scan must still be running.
  clock.advance(1999ms);
  EXPECT_FALSE(scan->done);
  EXPECT_TRUE(central.scanning());

  clock.advance(1ms);
  ASSERT_TRUE(scan->done) << scan->error;
  // The entries are name, id and strength. A missing strength counts as 0, which sorts ahead of
  // -50 and -70; near appears once, with the name and strength of its second advertisement.
  const std::vector<ScannedBle> expected{{"", "quiet", 0}, {"Ember Crate BLE 2", "near", -50}, {"Torvane 2", "far", -70}};
  EXPECT_EQ(*scan->value, expected);
}

// Hands the scan a client that the test keeps, to see what the scan left behind.
class KeptCentral final : public BleCentral {
 public:
  // Each scan gets a wrapper it owns, while the fake behind it stays with the test and must
  // outlive the wrapper.
  explicit KeptCentral(FakeBleCentral& fake) : fake_(fake) {}
  QCoro::Task<void> startScan(std::vector<std::string> uuids) override { return fake_.startScan(std::move(uuids)); }
  Broadcast<BleScanResult>& scanResults() override { return fake_.scanResults(); }
  void stopScan() override { fake_.stopScan(); }
  QCoro::Task<void> connect(std::string id, Millis limit) override { return fake_.connect(std::move(id), limit); }
  QCoro::Task<std::vector<std::string>> discoverServices(std::string id, Millis limit) override {
    return fake_.discoverServices(std::move(id), limit);
  }
  QCoro::Task<void> subscribe(std::string id, std::string service, std::string characteristic) override {
    return fake_.subscribe(std::move(id), std::move(service), std::move(characteristic));
  }
  QCoro::Task<void> writeWithoutResponse(std::string id, std::string service, std::string characteristic,
                                         Bytes data) override {
    return fake_.writeWithoutResponse(std::move(id), std::move(service), std::move(characteristic), std::move(data));
  }
  QCoro::Task<void> disconnect(std::string id, Millis limit) override { return fake_.disconnect(std::move(id), limit); }
  Broadcast<BleNotification>& notifications() override { return fake_.notifications(); }
  Broadcast<BleConnectionChange>& connectionStates() override { return fake_.connectionStates(); }
  std::string lastError() const override { return fake_.lastError(); }

 private:
  FakeBleCentral& fake_;
};

TEST_F(TransportFactoryTest, BleScanStopsScanningAndListeningAfterThreeSeconds) {
  // Must outlive the scan: the factory below captures it by reference and the wrapper keeps that
  // reference.
  FakeBleCentral central(sharedClock);
  central.addDevice(midiDevice("near", "Ember Crate BLE", -60));
  BleCentralFactory kept = [&central](std::shared_ptr<Clock>) -> std::unique_ptr<BleCentral> {
    return std::make_unique<KeptCentral>(central);
  };
  auto scan = start(enumerateBleDevices(sharedClock, kept));
  clock.advance(kBleScanWindow - 1ms);
  EXPECT_TRUE(central.scanning());
  // One listener now and none at the end: the pair shows that the scan subscribed and later let
  // go.
  EXPECT_EQ(central.scanResults().listenerCount(), 1u);

  clock.advance(1ms);
  ASSERT_TRUE(scan->done);
  EXPECT_FALSE(central.scanning());
  EXPECT_EQ(central.calls().back(), "stopScan");
  EXPECT_EQ(central.scanResults().listenerCount(), 0u);
  EXPECT_EQ(scan->value->size(), 1u);
}

TEST_F(TransportFactoryTest, BleScanPassesTheClientsFailureOn) {
  // The failure strikes at the start of the scan, so no scan window has to pass; the outcome
  // carries the client's text unchanged and no list.
  ble.script = [](FakeBleCentral& central) { central.failNextStartScan("Bluetooth is switched off"); };
  auto scan = start(enumerateBleDevices(sharedClock, ble.factory()));
  clock.flush();
  ASSERT_TRUE(scan->done);
  EXPECT_EQ(scan->error, "Bluetooth is switched off");
  EXPECT_FALSE(scan->value);
}

// ---- the MIDI scan ----

TEST_F(TransportFactoryTest, MidiScanTellsInputsAndOutputsInTheClientsOrder) {
  // The last two arguments are the counts of inputs and outputs, which the scan reduces to yes or
  // no: 0 and 2 for Synth Out become false and true. The names are not in alphabetical order, so
  // sorting would show.
  midi.script = [](FakeMidiPortClient& client) {
    client.addDevice("Ember Crate", {}, 1, 1);
    client.addDevice("Synth Out", {}, 0, 2);
    client.addDevice("Keys", {}, 1, 0);
  };
  auto scan = start(enumerateMidiDevices(sharedClock, midi.factory()));
  clock.flush();
  ASSERT_TRUE(scan->done) << scan->error;
  const std::vector<UsbMidiDevice> expected{{"Ember Crate", true, true}, {"Synth Out", false, true}, {"Keys", true, false}};
  EXPECT_EQ(*scan->value, expected);
}

TEST_F(TransportFactoryTest, MidiScanOfAnAbsentListIsEmptyAndAFailurePassesOn) {
  midi.script = [](FakeMidiPortClient& client) { client.setListing(FakeMidiPortClient::Listing::absent); };
  auto absent = start(enumerateMidiDevices(sharedClock, midi.factory()));
  // Replacing the script here relies on the first scan having made its client already, inside
  // start; otherwise both scans would get the failing one.
  midi.script = [](FakeMidiPortClient& client) {
    client.setListing(FakeMidiPortClient::Listing::fail, "no MIDI service");
  };
  auto failed = start(enumerateMidiDevices(sharedClock, midi.factory()));
  clock.flush();
  ASSERT_TRUE(absent->done && failed->done);
  EXPECT_EQ(absent->value, std::vector<UsbMidiDevice>{});
  EXPECT_EQ(failed->error, "no MIDI service");
}

// ---- the USB presence check ----

struct PresenceCase {
  const char* what;
  std::vector<std::string> listed;
  FakeMidiPortClient::Listing listing;
  Millis delay;
  // Three answers: true for present, false for absent, and none when the listing gave no usable
  // answer in time.
  std::optional<bool> expected;
};

TEST_F(TransportFactoryTest, UsbPresenceAnswersNoneWhenItCannotTell) {
  using L = FakeMidiPortClient::Listing;
  const PresenceCase cases[] = {
      {"listed under another case and a longer name", {"Synth", "EMBER CRATE MIDI"}, L::answer, 0ms, true},
      {"not listed", {"Synth"}, L::answer, 0ms, false},
      {"nothing listed at all", {}, L::answer, 0ms, false},
      {"a listing just inside the limit", {"Ember Crate"}, L::answer, 1999ms, true},
      {"a listing that comes too late", {"Ember Crate"}, L::answer, 2500ms, std::nullopt},
      {"no list", {"Ember Crate"}, L::absent, 0ms, std::nullopt},
      {"a failed listing", {"Ember Crate"}, L::fail, 0ms, std::nullopt},
  };
  for (const PresenceCase& c : cases) {
    SCOPED_TRACE(c.what);
    midi.script = [&c](FakeMidiPortClient& client) {
      for (const std::string& name : c.listed) client.addDevice(name);
      client.setListing(c.listing);
      client.setListingDelay(c.delay);
    };
    auto present = start(usbInputPortPresent(sharedClock, midi.factory(), "Ember Crate"));
    // One step to the limit settles each row: an answer at 1999 ms still counts, one at 2500 ms
    // does not.
    clock.advance(kUsbPresenceLimit);
    ASSERT_TRUE(present->done);
    EXPECT_EQ(*present->value, c.expected);
    clock.advance(1s);  // a late listing ends on its own client
  }
}

TEST_F(TransportFactoryTest, UsbPresenceNeverFailsEvenWhenNoClientCanBeMade) {
  MidiPortClientFactory broken = [](std::shared_ptr<Clock>) -> std::unique_ptr<MidiPortClient> {
    throw std::runtime_error("no MIDI service");
  };
  auto present = start(usbInputPortPresent(sharedClock, broken, "Ember Crate"));
  clock.flush();
  ASSERT_TRUE(present->done);
  EXPECT_EQ(present->error, "");
  // The task ends normally with none, the same answer as for a failed listing.
  EXPECT_EQ(*present->value, std::nullopt);
}

TEST(MidiBackendInfo, NamesTheClientAndTheSystemApi) {
  EXPECT_EQ(midiBackendInfo(), "native app: RtMidi (the OS MIDI API)");
}

}  // namespace
}  // namespace zumbralo
