/*
 * Checks the providers around the link to the pedal: which service is built for a transport kind,
 * what happens to the old one on a switch, how the event streams move from one service to the
 * next, and which pedal model is in effect. The fixture builds a provider container in which
 * clock, port clients, assets and controller are fakes. Tests call open() first, then set the
 * input providers and read the derived ones. After a switch of transport they read the service
 * again before checking the outcome.
 */
#include "zumbralo/state/connection_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/clock_environment.h"
#include "tests/support/fake_client_factory.h"
#include "zumbralo/device/ble_midi_transport.h"
#include "zumbralo/device/paced_usb_transport.h"
#include "zumbralo/device/transport_factory.h"
#include "zumbralo/device/usb_midi_transport.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/platform/fake_ble_central.h"
#include "zumbralo/platform/fake_midi_port_client.h"
#include "zumbralo/qor/demo/demo_transport.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using M = DeviceModel;

// ---- the test environment ----

// A controller that publishes what the test says the pedal's probe found.
class ScriptedQorController final : public QorController {
 public:
  // With a tag the state looks like firmware that reports its version text; without one there are
  // capabilities but no info. Both differ from forget(), which leaves no probe result in the
  // state.
  void probed(std::optional<std::string> tag) {
    QorCapabilities caps;
    caps.longNames = true;
    if (tag) {
      caps.info.emplace();
      caps.info->version = *tag;
    }
    QorState state;
    state.caps = caps;
    setState(state);
  }
  void forget() { setState(QorState{}); }
};

std::shared_ptr<const DataAssets> testAssets() {
  auto assets = std::make_shared<DataAssets>();
  // The patterns are lower case while the tests use names such as "Ember Crate MIDI 1", so
  // matching has to ignore case. "ec-ble" stands in just one of the two lists, which lets a test
  // use a name that one link's patterns know and the other's do not.
  DeviceCapabilities& caps = assets->capabilities;
  caps.match.set(M::cinderVane, NamePatterns{{"cinder vane"}, {"cinder vane"}});
  caps.match.set(M::emberCrate, NamePatterns{{"ember crate", "ec-ble"}, {"ember crate"}});
  caps.match.set(M::torvane2, NamePatterns{{"torvane 2"}, {"torvane 2"}});
  return assets;
}

// A free coroutine with the completer as a parameter: the frame then owns its copy for as long as
// the load is pending, however short the life of the lambda that calls it.
QCoro::Task<std::shared_ptr<const DataAssets>> assetsWhenReady(Completer<std::shared_ptr<const DataAssets>> ready) {
  co_return co_await ready;
}

class ConnectionStateTest : public ::testing::Test {
 protected:
  // Destroying the container starts the closing of its services, and the clock then runs until
  // that work is finished. Both happen here, while the fakes the services use are still alive as
  // members.
  ~ConnectionStateTest() override {
    container.reset();
    test_support::runUntilIdle(clock);
  }

  void open(std::vector<Override> extra = {}) {
    std::vector<Override> overrides{
        overrideClock(sharedClock),
        midiPortClientProvider.overrideWithValue(midi.factory()),
        bleCentralProvider.overrideWithValue(ble.factory()),
        dataAssetsProvider.overrideWithValue(testAssets()),
        qorControllerProvider.overrideWith([] { return std::make_unique<ScriptedQorController>(); }),
    };
    // Added after the defaults, because an extra may replace one of them: the test with late
    // assets overrides dataAssetsProvider a second time and relies on the later entry winning.
    for (Override& o : extra) overrides.push_back(std::move(o));
    // A further call replaces the container, which gives the model test a clean set of providers
    // for each row.
    container = std::make_unique<ProviderContainer>(std::move(overrides));
  }

  ScriptedQorController& controller() {
    // The cast is unchecked. It holds because open() installs this class as the controller, so a
    // test that overrides the controller with another one must not call this.
    return static_cast<ScriptedQorController&>(container->notifier(qorControllerProvider));
  }

  // Hands out shared ownership, so a test can keep a service and examine it after the provider has
  // dropped it.
  std::shared_ptr<DeviceService> service() { return container->read(deviceServiceProvider); }

  void connect(DeviceService& s) {
    bool done = false;
    detach(
        [](DeviceService& target, bool& out) -> QCoro::Task<void> {
          co_await target.connect();
          out = true;
        }(s, done));
    clock.flush();
    // Connecting has to be complete after one flush, since callers look at open ports right away.
    // A fatal failure here ends this helper but not the test that called it.
    ASSERT_TRUE(done);
  }

  std::shared_ptr<VirtualClock> sharedClock = std::make_shared<VirtualClock>();
  // Refers to the object that sharedClock owns, so it has to be declared after it.
  VirtualClock& clock = *sharedClock;
  FakeClientFactory<FakeMidiPortClient, MidiPortClient> midi;
  FakeClientFactory<FakeBleCentral, BleCentral> ble;
  // Declared after the clock and the fakes, so that it would also be destroyed before them.
  std::unique_ptr<ProviderContainer> container;
};

// ---- the device service and its streams ----

TEST_F(ConnectionStateTest, TheFirstReadBuildsOneUnconnectedPacedUsbService) {
  open();
  std::shared_ptr<DeviceService> first = service();
  EXPECT_NE(dynamic_cast<PacedTransport*>(&first->transport()), nullptr);
  // A USB service has no reply window. The switch to BLE below is recognized partly by its having
  // one.
  EXPECT_EQ(first->health().replyWindow(), std::nullopt);
  EXPECT_EQ(first->health().phase(), LinkPhase::idle);
  EXPECT_EQ(service(), first);
  // Two reads of the service made one port client, so the second read built nothing.
  EXPECT_EQ(midi.made.size(), 1u);
}

TEST_F(ConnectionStateTest, SwitchingToBleDisposesTheUsbServiceAndBuildsOneWithBleLinkHealth) {
  // Set before the service is read, because the device has to be present by the time the service
  // connects.
  midi.script = [](FakeMidiPortClient& client) { client.addDevice("Ember Crate"); };
  open();
  // Kept across the switch on purpose: the checks on its port and its health need the old objects
  // to exist after the provider has moved on.
  std::shared_ptr<DeviceService> usb = service();
  connect(*usb);
  FakeMidiPortClient& port = *midi.made.at(0);
  ASSERT_TRUE(port.isOpen("id-Ember Crate"));
  ASSERT_EQ(usb->health().phase(), LinkPhase::healthy);

  container->set(transportKindProvider, TransportKind::ble);
  std::shared_ptr<DeviceService> bleService = service();
  ASSERT_NE(bleService, usb);
  // The old service is closed: its ports and its link health.
  EXPECT_FALSE(port.isOpen("id-Ember Crate"));
  EXPECT_EQ(usb->health().phase(), LinkPhase::idle);

  EXPECT_NE(dynamic_cast<BleMidiTransport*>(&bleService->transport()), nullptr);
  // Compared with the BLE settings themselves, so a change of those numbers does not break the
  // test, while a service built with the defaults does.
  EXPECT_EQ(bleService->health().replyWindow(), LinkHealthSettings::ble().replyWindow);
  EXPECT_EQ(bleService->health().maxUnanswered(), LinkHealthSettings::ble().maxUnanswered);
  EXPECT_EQ(ble.made.size(), 1u);
}

TEST_F(ConnectionStateTest, ClosingTheContainerClosesTheLink) {
  midi.script = [](FakeMidiPortClient& client) { client.addDevice("Ember Crate"); };
  open();
  std::shared_ptr<DeviceService> kept = service();  // keeps the fake client to look at
  connect(*kept);
  FakeMidiPortClient& port = *midi.made.at(0);
  ASSERT_TRUE(port.isOpen("id-Ember Crate"));
  // The port must be closed when dispose() returns, as the clock is not run before the check.
  container->dispose();
  EXPECT_FALSE(port.isOpen("id-Ember Crate"));
}

TEST_F(ConnectionStateTest, DemoModeBuildsOnTheDemoTransportWithDefaultHealthAndStillRebuildsOnASwitch) {
  open({qorDemoActiveProvider.overrideWithValue(true)});
  std::shared_ptr<DeviceService> first = service();
  EXPECT_NE(dynamic_cast<DemoTransport*>(&first->transport()), nullptr);
  EXPECT_EQ(first->health().replyWindow(), std::nullopt);
  // This pointer can be null: code that listens to a service's connection events has to test it
  // first, as not every transport offers them.
  EXPECT_EQ(first->connectionEvents(), nullptr);

  container->set(transportKindProvider, TransportKind::ble);
  std::shared_ptr<DeviceService> second = service();
  // The transport is a demo one for both kinds, yet the service is a new object, so code that
  // watches for a rebuild sees the same sequence as with real links.
  EXPECT_NE(second, first);
  EXPECT_NE(dynamic_cast<DemoTransport*>(&second->transport()), nullptr);
  EXPECT_EQ(second->health().replyWindow(), std::nullopt);
  // Neither factory was used, so demo mode reaches no port and no Bluetooth adapter.
  EXPECT_TRUE(midi.made.empty());
  EXPECT_TRUE(ble.made.empty());
}

TEST_F(ConnectionStateTest, TheStreamsFollowTheCurrentServiceAndDropWhatADisposedOneSays) {
  midi.script = [](FakeMidiPortClient& client) { client.addDevice("Ember Crate"); };
  open();
  std::vector<InboundMessagePtr> inbound;
  std::vector<bool> events;
  // Both streams are taken before a service has been asked for, so listeners need not wait for a
  // connection.
  const auto inboundStream = container->read(inboundProvider);
  const auto eventStream = container->read(connectionEventsProvider);
  Subscription onInbound = inboundStream->listen([&](const InboundMessagePtr& m) { inbound.push_back(m); });
  Subscription onEvent = eventStream->listen([&](const bool& up) { events.push_back(up); });

  std::shared_ptr<DeviceService> usb = service();
  connect(*usb);
  // Goes in at the fake port in wire form and must come out of the provider's stream as a parsed
  // data frame, which covers the whole inbound path.
  midi.made.at(0)->inject("id-Ember Crate", MidiFraming::toWire(DeviceService::sessionFrame));
  usb->connectionEvents()->add(false);
  ASSERT_EQ(inbound.size(), 1u);
  EXPECT_EQ(inbound[0]->kind(), InboundMessage::Kind::dataFrame);
  EXPECT_EQ(events, std::vector<bool>{false});

  container->set(transportKindProvider, TransportKind::ble);
  std::shared_ptr<DeviceService> bleService = service();
  // The stream objects outlive the switch. Listeners subscribed to the first service need not
  // subscribe again, which the last checks of this test confirm with the same two subscriptions.
  EXPECT_EQ(container->read(inboundProvider), inboundStream);
  EXPECT_EQ(container->read(connectionEventsProvider), eventStream);

  // The old service has been replaced: nothing it still says gets through.
  usb->inbound().add(AckMessage::instance());
  usb->connectionEvents()->add(false);
  EXPECT_EQ(inbound.size(), 1u);
  EXPECT_EQ(events.size(), 1u);

  bleService->inbound().add(AckMessage::instance());
  bleService->connectionEvents()->add(true);
  ASSERT_EQ(inbound.size(), 2u);
  EXPECT_EQ(inbound[1], AckMessage::instance());
  EXPECT_EQ(events, (std::vector<bool>{false, true}));
}

// A transport that says goodbye on its own connection events as it closes.
class LoudTransport final : public Transport {
 public:
  QCoro::Task<void> connect(std::optional<std::string>) override { co_return; }
  QCoro::Task<void> disconnect() override {
    // Sent from inside disconnect(), so it falls in the middle of the old service's disposal, when
    // a forwarder that is detached too late would still pass it on.
    connection_.add(false);
    co_return;
  }
  QCoro::Task<void> sendFrame(std::string) override { co_return; }
  Broadcast<Bytes>& rawPackets() override { return packets_; }
  Broadcast<bool>* connectionEvents() override { return &connection_; }

 private:
  Broadcast<Bytes> packets_;
  Broadcast<bool> connection_;
};

TEST_F(ConnectionStateTest, WhatAServiceSaysWhileItIsDisposedIsNoNewsOfTheNextOne) {
  std::vector<TransportKind> built;
  // Records the kinds asked for, which shows below that the switch built one transport for each
  // kind and no spare ones.
  TransportFactory loud = [&built](TransportKind kind) -> std::unique_ptr<Transport> {
    built.push_back(kind);
    return std::make_unique<LoudTransport>();
  };
  open({transportFactoryProvider.overrideWithValue(loud)});
  std::vector<bool> events;
  Subscription onEvent =
      container->read(connectionEventsProvider)->listen([&](const bool& up) { events.push_back(up); });
  std::shared_ptr<DeviceService> first = service();

  container->set(transportKindProvider, TransportKind::ble);
  std::shared_ptr<DeviceService> second = service();
  EXPECT_NE(second, first);
  EXPECT_EQ(built, (std::vector<TransportKind>{TransportKind::usb, TransportKind::ble}));
  // The closing transport's false must not arrive here. Listeners cannot tell which service an
  // event came from and would take it as the loss of the new link.
  EXPECT_TRUE(events.empty());

  // Proves that the silence above came from dropping the old service and not from a dead
  // subscription.
  second->connectionEvents()->add(true);
  EXPECT_EQ(events, std::vector<bool>{true});
}

// ---- the pedal model in effect ----

struct ModelCase {
  const char* what;
  DeviceModel detected;
  std::optional<std::string> connected;
  std::optional<std::string> trusted;
  std::optional<std::string> qorTag;  // the firmware's version text; none: no info
  std::optional<DeviceModel> chosen;
  DeviceModel effective;
  std::optional<DeviceModel> ignored;
  std::optional<bool> byFirmware;
};

TEST_F(ConnectionStateTest, TheModelInEffectFollowsFirmwareThenTrustedNameThenChoiceThenName) {
  const std::string usbPort = "Ember Crate MIDI 1";
  const std::string bleTarget = "Ember Crate BLE";
  // Typed as nullopt_t so that one word fits the optional columns of different types.
  const std::nullopt_t none = std::nullopt;
  // The firmware's family is in the tag's prefix: "T2-Qor0.2" gives torvane2, "EC-Qor0.5"
  // emberCrate, a bare "Qor0.9.8" cinderVane, and "XY-Qor1.0" nothing. A name is trusted while the
  // trusted name equals the connected one, so with usbPort trusted but no connected name, a choice
  // of torvane2 stands. A detected model is used as it is: cinderVane detected beside an Ember
  // Crate port name stays cinderVane.
  const ModelCase cases[] = {
      {"nothing known", M::unknown, none, none, none, none, M::unknown, none, none},
      {"a BLE target name the device did not confirm loses to the choice", M::emberCrate, bleTarget, none, none,
       M::cinderVane, M::cinderVane, none, none},
      {"a USB port name beats the choice", M::emberCrate, usbPort, usbPort, none, M::cinderVane, M::emberCrate,
       M::emberCrate, false},
      {"the firmware announcing the chosen model", M::unknown, none, none, "T2-Qor0.2", M::torvane2, M::torvane2,
       none, none},
      {"an untrusted name that matches nothing, no choice", M::unknown, "Some Synth", none, none, none, M::unknown,
       none, none},
      {"the firmware beats a trusted name and the choice", M::emberCrate, usbPort, usbPort, "T2-Qor0.2",
       M::cinderVane, M::torvane2, M::torvane2, true},
      {"the firmware without a choice", M::unknown, none, none, "Qor0.9.8", none, M::cinderVane, none, none},
      {"a firmware tag of no family announces nothing", M::emberCrate, usbPort, usbPort, "XY-Qor1.0", M::torvane2,
       M::emberCrate, M::emberCrate, false},
      {"a trusted name that matches nothing does not beat the choice", M::unknown, "Some Synth", "Some Synth", none,
       M::emberCrate, M::emberCrate, none, none},
      {"after a user disconnect the last name is matched again", M::unknown, usbPort, usbPort, none, M::cinderVane,
       M::emberCrate, M::emberCrate, false},
      {"a name only the other link's patterns know", M::unknown, "EC-BLE 7", "EC-BLE 7", none, none, M::emberCrate,
       none, none},
      {"a trusted name that is not the connected one is no longer trusted", M::unknown, bleTarget, "Other pedal", none,
       M::torvane2, M::torvane2, none, none},
      {"an untrusted name still gives its model without a choice", M::emberCrate, bleTarget, none, none, none,
       M::emberCrate, none, none},
      {"after link loss the announced family stays", M::unknown, none, usbPort, "EC-Qor0.5", M::cinderVane,
       M::emberCrate, M::emberCrate, true},
      {"after link loss without firmware the choice rules", M::unknown, none, usbPort, none, M::torvane2, M::torvane2,
       none, none},
      {"a choice equal to the trusted name's model is not ignored", M::emberCrate, usbPort, usbPort, none,
       M::emberCrate, M::emberCrate, none, none},
      {"choosing unknown is choosing nothing", M::emberCrate, bleTarget, none, none, M::unknown, M::emberCrate, none,
       none},
      {"the model detected at connect time is not detected again", M::cinderVane, usbPort, usbPort, none, none,
       M::cinderVane, none, none},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh container for each row, as a probe result left by an earlier row would outrank the
    // names and choices of the next.
    open();
    container->set(detectedDeviceModelProvider, c.detected);
    container->set(connectedDeviceNameProvider, c.connected);
    container->set(trustedDeviceNameProvider, c.trusted);
    container->set(deviceModelOverrideProvider, c.chosen);
    // A row without a tag is not probed at all, which leaves the controller in its initial state.
    if (c.qorTag) controller().probed(c.qorTag);
    EXPECT_EQ(container->read(effectiveDeviceModelProvider), c.effective);
    EXPECT_EQ(container->read(deviceModelOverrideIgnoredProvider), c.ignored);
    EXPECT_EQ(container->read(deviceModelOverrideIgnoredByFirmwareProvider), c.byFirmware);
  }
}

TEST_F(ConnectionStateTest, ANameSeenBeforeTheAssetsLoadedIsMatchedOnceTheyHave) {
  Completer<std::shared_ptr<const DataAssets>> ready;
  // Stands in for the assets that open() supplies and stays pending until the completer is
  // completed below.
  open({dataAssetsProvider.overrideWith([ready](Ref&) { return assetsWhenReady(ready); })});
  container->set(connectedDeviceNameProvider, std::optional<std::string>("Ember Crate MIDI 1"));
  container->set(trustedDeviceNameProvider, std::optional<std::string>("Ember Crate MIDI 1"));
  container->set(deviceModelOverrideProvider, std::optional<DeviceModel>(M::cinderVane));
  std::vector<DeviceModel> seen;
  // The final true asks for a call with the current value at once, which puts the first entry into
  // seen.
  Subscription watching = container->listen(
      effectiveDeviceModelProvider, [&](const DeviceModel*, const DeviceModel& now) { seen.push_back(now); }, true);
  EXPECT_EQ(container->read(deviceModelOverrideIgnoredProvider), std::nullopt);

  ready.complete(testAssets());
  // While the assets load there are no patterns to match, so the choice, cinderVane, is in effect.
  // Once they are there the trusted name matches "ember crate" and outranks it, with no new name
  // or choice being set.
  EXPECT_EQ(seen, (std::vector<DeviceModel>{M::cinderVane, M::emberCrate}));
  EXPECT_EQ(container->read(deviceModelOverrideIgnoredProvider), M::emberCrate);
}

TEST_F(ConnectionStateTest, AnAnnouncementTakesEffectAtOnceAndStockFirmwareAnnouncesNothing) {
  open();
  container->set(deviceModelOverrideProvider, std::optional<DeviceModel>(M::cinderVane));
  std::vector<DeviceModel> seen;
  // No immediate call this time, so seen lists changes alone.
  Subscription watching = container->listen(
      effectiveDeviceModelProvider, [&](const DeviceModel*, const DeviceModel& now) { seen.push_back(now); });

  controller().probed(std::nullopt);  // capabilities without info: stock firmware
  controller().probed("T2-Qor0.2");
  EXPECT_EQ(container->read(deviceModelOverrideIgnoredByFirmwareProvider), true);
  controller().forget();
  // Three steps give two entries: stock firmware leaves the choice cinderVane in effect and
  // notifies nobody, the T2 tag changes it to torvane2, and forgetting the probe brings the choice
  // back.
  EXPECT_EQ(seen, (std::vector<DeviceModel>{M::torvane2, M::cinderVane}));
}

}  // namespace
}  // namespace zumbralo
