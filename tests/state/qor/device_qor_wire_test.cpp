/*
 * Runs Qor detection and message delivery through the wire that the provider container builds for
 * a connected device, with a fake pedal behind each transport. A test puts frames in at the
 * transport or lets detect() send its own, advances the clock, and reads the result from the
 * controller state, the providers and the log. The device must be open and marked connected before
 * a detection. Its name and the transport kind together form the key under which an answering port
 * is remembered.
 */
#include "tests/state/qor/qor_controller_env.h"

namespace zumbralo::testing {
namespace {

class DeviceQorWireTest : public QorControllerEnv {
 protected:
  void SetUp() override {
    openDevice();
    container->set(connectedDeviceNameProvider, std::optional<std::string>("Cinder Vane"));
    container->set(connectionStateProvider, true);
  }

  // Looked up by the current transport kind at each call, so after a switch to BLE the same call
  // reaches the BLE transport and its pedal.
  PedalTransport& transport() { return *transports.at(container->read(transportKindProvider)); }

  // Advances 30 s in one go, which has to cover the probe's repeats and the waits between them. A
  // failed assertion here only leaves the helper, so tests check the state afterwards.
  void detect() {
    auto done = begin(controller().detect());
    clock->advance(30s);
    ASSERT_TRUE(done->done);
  }
};

TEST_F(DeviceQorWireTest, InboundMessagesReachTheWireAsAppMessages) {
  EXPECT_EQ(decodeInbound(*AckMessage::instance()), (Bytes{0x14, 0x08, 0x00}));
  // Only the acknowledgement has an app message form; the other kinds give no value, so the wire
  // has nothing to pass on for them.
  EXPECT_EQ(decodeInbound(*PresetModifiedMessage::instance()), std::nullopt);
  EXPECT_EQ(decodeInbound(*PresetSavedMessage::instance()), std::nullopt);
  EXPECT_EQ(decodeInbound(*TerminatorMessage::instance()), std::nullopt);
  EXPECT_EQ(decodeInbound(MalformedFrame()), std::nullopt);

  const std::shared_ptr<QorWire> wire = container->read(qorWireProvider);
  EXPECT_FALSE(wire->isMock());
  std::vector<Bytes> first, second;
  // Two listeners on one wire show that a message goes to both and is not used up by the first.
  // The subscriptions stay in scope while frames arrive.
  Subscription a = wire->messages().listen([&first](const Bytes& m) { first.push_back(m); });
  Subscription b = wire->messages().listen([&second](const Bytes& m) { second.push_back(m); });
  transport().receive(QorProtocol::frames(Bytes{0x14, 0x08, 0x00}).at(0));
  transport().receive(QorProtocol::frames(Bytes{0x14, 0x08, 0x02}).at(0));
  transport().receive("8080F0030601050104000200000000F7");  // the terminator
  const std::vector<Bytes> expected = {{0x14, 0x08, 0x00}, {0x14, 0x08, 0x02}};
  EXPECT_EQ(first, expected);
  EXPECT_EQ(second, expected);
}

TEST_F(DeviceQorWireTest, ASwitchToBleStartsTheStateAgainAndKeepsWhatWasSeenOnThePort) {
  detect();
  ASSERT_TRUE(state().isQor());
  EXPECT_TRUE(logged("link: sync: qor probe result: Qor 1.0"));
  CountingQorController* before = &controller();
  const std::shared_ptr<QorSeenOnPortMap> seen = container->read(qorSeenOnPortProvider);
  ASSERT_EQ(seen->count("usb:Cinder Vane"), 1u);
  EXPECT_EQ(seen->at("usb:Cinder Vane").label, "Qor 1.0");
  const std::shared_ptr<QorWire> usbWire = container->read(qorWireProvider);
  // Readings are set by hand so that the switch has something to clear; without them the empty
  // values checked below would prove nothing.
  container->set(qorBatteryProvider, std::optional<QorBattery>(QorBattery{}));
  container->set(qorTunerOnProvider, std::optional<bool>(true));

  container->set(transportKindProvider, TransportKind::ble);
  EXPECT_NE(container->read(qorWireProvider), usbWire);
  // The controller object survives the switch while its state goes back to the default, so
  // references to the notifier stay usable.
  EXPECT_EQ(&controller(), before);
  EXPECT_EQ(state(), QorState{});
  EXPECT_EQ(container->read(qorBatteryProvider), std::nullopt);
  EXPECT_EQ(container->read(qorTunerOnProvider), std::nullopt);
  EXPECT_EQ(container->read(qorSeenOnPortProvider), seen);
  EXPECT_EQ(seen->count("usb:Cinder Vane"), 1u);
  EXPECT_EQ(container->read(qorLinkTimingProvider), QorLinkTiming::ble());

  detect();
  EXPECT_TRUE(state().isQor());
  EXPECT_EQ(seen->count("ble:Cinder Vane"), 1u);
}

TEST_F(DeviceQorWireTest, APortThatAnsweredQorBeforeIsNotTakenForStock) {
  detect();
  ASSERT_TRUE(state().isQor());
  controller().reset();  // the pedal was switched off and on
  const QorState before = state();
  const std::string seenAt = container->read(qorSeenOnPortProvider)->at("usb:Cinder Vane").timeLabel();
  // From here the pedal answers like one without Qor, so only the earlier entry for this port
  // speaks against taking it for stock.
  transport().pedal->longNames = false;
  transport().pedal->info.reset();
  std::vector<Millis> probes;
  transport().pedal->afterMessage = [this, &probes](const Bytes& m) {
    if (m == QorProtocol::namesRequest(QorKind::ir, true)) probes.push_back(clock->now());
  };
  const Millis started = clock->now();
  detect();
  ASSERT_EQ(probes.size(), 3u);
  EXPECT_EQ(probes[0], started);
  // The gaps grow: with the first probe at 0 s, the second comes at 1 s or later and the third at
  // least 2 s after that.
  EXPECT_GE(probes[1] - probes[0], 1s);
  EXPECT_GE(probes[2] - probes[1], 2s);
  EXPECT_TRUE(logged("probe: no Qor answer, but Qor 1.0 answered on this port at " + seenAt +
                     ": NOT treated as stock"));
  EXPECT_EQ(state().caps, before.caps);
  EXPECT_EQ(status(), "the pedal answers slowly: Qor not confirmed yet (if it stays like this, switch the pedal off "
                      "and on)");

  // The 12 2A re-checks follow, 15 s after the detection and 30 s after the first.
  EXPECT_TRUE(logged("link: sync: qor probe re-check 1/4: 12 2A still no reply"));
  transport().pedal->info = qorInfo();
  transport().pedal->longNames = true;
  // If detection ended 5 s after it started, the re-checks fall at 20 s and 50 s. The first lies
  // inside the 30 s that detect() advanced, the second inside this step.
  clock->advance(30s);
  EXPECT_TRUE(logged("link: sync: qor probe re-check: 12 2A answered now: probing again"));
}

TEST_F(DeviceQorWireTest, AnAttemptDuringABackoffIsRetriedOnceTheLinkIsQuiet) {
  std::shared_ptr<DeviceService> service = container->read(deviceServiceProvider);
  auto connected = begin(service->connect());
  service->startListening();
  ASSERT_TRUE(connected->done);
  // The pedal keeps quiet for the first attempt, while reads that it never answers start a back-off.
  transport().pedal->silent = true;
  auto done = begin(controller().detect());
  // The replies are not awaited: the reads are there to go unanswered while the detection is under
  // way, which is what disturbs the link.
  for (int i = 0; i < 3; ++i) begin(service->sendFrame(DeviceService::stateDumpFrame));
  clock->advance(2500ms);
  transport().pedal->silent = false;
  // Link health's probe (12 30) is answered: the back-off ends.
  transport().receive(QorProtocol::frames(Bytes{0x12, 0x30}).at(0));
  clock->advance(30s);
  ASSERT_TRUE(done->done);
  EXPECT_TRUE(logged("link: sync: qor probe no Qor answer while the link was disturbed: trying again"));
  EXPECT_TRUE(state().isQor());
}

}  // namespace
}  // namespace zumbralo::testing
