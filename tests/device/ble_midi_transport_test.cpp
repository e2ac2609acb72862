/*
 * Checks BleMidiTransport end to end against a fake Bluetooth radio and a virtual clock, so waits
 * of many seconds run instantly and can be tested to the millisecond. The fixture joins radio,
 * backend and transport on one clock and records what the transport emits: log lines, connect
 * steps, packets and link states. A test scripts how the radio will answer, starts a task, moves
 * the clock and then compares the task's outcome with the radio's recorded calls. Scripts must be
 * set before the clock reaches the call they answer. The first tests need no radio; they pin down
 * step names, error classification and frame conversion.
 */
#include "zumbralo/device/ble_midi_transport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/task_outcome.h"
#include "zumbralo/platform/fake_ble_central.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using Outcome = FakeBleCentral::Outcome;

// These copies are std::string so that tests can join them with + into the exact call and log
// texts they expect.
const std::string kService = BleMidiUuids::service;
const std::string kChar = BleMidiUuids::characteristic;
// The standard Generic Access service, used here as a service that is present on a device but is
// not BLE-MIDI.
const std::string kGenericAccess = "00001800-0000-1000-8000-00805f9b34fb";
const std::string kPedal = "AA:BB:CC:DD:EE:01";

using Result = test_support::Outcome<void>;

// The BLE connect failure a task ended with.
std::optional<BleConnectException> bleError(const Result& out) { return out.errorAs<BleConnectException>(); }

// Begins the task at once, so whatever needs no clock time is finished on return; several tests
// check done without moving the clock.
std::shared_ptr<Result> run(QCoro::Task<void> task) { return test_support::start(std::move(task)); }

// Compares whole lines, so a changed number, attempt counter or ellipsis in a log line counts as a
// miss.
bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Matches the full call text. A subscribe is recorded with both device id and characteristic, so
// both must be in the text or the count is 0.
int count(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

class BleMidiTransportTest : public ::testing::Test {
 protected:
  // Calling build() in the constructor body is fine because the members, the clock among them, are
  // already initialised by then.
  BleMidiTransportTest() { build(); }
  ~BleMidiTransportTest() override { drop(); }

  // Makes the radio, gives it and the transport the same clock, then attaches the four recorders.
  // The recorders must be attached before a connect starts, or its first log lines and steps would
  // be missing from the vectors.
  void build() {
    auto central = std::make_unique<FakeBleCentral>(sharedClock);
    // The raw pointer is taken before ownership moves on to the backend. It is for scripting and
    // inspection only and must not be used once the transport is gone, until the next build() sets
    // it again.
    ble = central.get();
    transport = std::make_unique<BleMidiTransport>(sharedClock, std::make_unique<BleBackend>(std::move(central)));
    logSub = transport->logLines().listen([this](const std::string& line) { log.push_back(line); });
    stepsSub = transport->steps().listen([this](BleConnectStep step) { steps.push_back(step); });
    packetsSub = transport->rawPackets().listen([this](const Bytes& b) { packets.push_back(b); });
    eventsSub = transport->connectionEvents()->listen([this](bool up) { events.push_back(up); });
  }

  // Ends one transport's life. Packet and state recording stop first, so nothing the teardown
  // causes lands in the vectors. It also works when a test has already reset the transport, since
  // resetting an empty pointer does nothing.
  void drop() {
    packetsSub.cancel();
    eventsSub.cancel();
    transport.reset();
    clock.advance(120s);  // lets every late platform answer finish
  }

  // A fresh transport and radio, for one more case of a table.
  void rebuild() {
    // The old transport goes before the vectors are cleared, so log lines written during its
    // teardown cannot leak into the next case. The clock is not set back; it keeps running from
    // case to case.
    drop();
    log.clear();
    steps.clear();
    packets.clear();
    events.clear();
    build();
  }

  // A pedal that advertises the BLE-MIDI service and offers it once connected.
  void addPedal(const std::string& id, std::optional<std::string> name, Millis advertiseAfter = 0ms,
                std::optional<int> rssi = -60) {
    // The first list is what the advertisement shows and the second is what discovery returns
    // after connecting. Tests that need the two to disagree call addDevice directly.
    ble->addDevice({id, std::move(name), {kService}, {kGenericAccess, kService}, rssi, advertiseAfter});
  }

  // With no name the transport looks for its default target, "ember crate ble". The preferred id
  // stands for a device picked earlier.
  std::shared_ptr<Result> connect(std::optional<std::string> name = std::nullopt,
                                  std::optional<std::string> preferredId = std::nullopt) {
    return run(transport->connect(std::move(name), std::move(preferredId)));
  }

  // Leaves a finished connection with an empty call list and log, so a test sees only what it
  // causes itself. The steps are kept. The fatal ASSERT macros return from the enclosing function,
  // which must therefore be void; they leave this helper, not the test that called it.
  void connectPedal() {
    addPedal(kPedal, "Ember Crate BLE");
    auto out = connect();
    // Nothing is scripted, so the radio answers with no delay and running the work due now is
    // enough to finish the connect.
    clock.flush();
    ASSERT_TRUE(out->done);
    ASSERT_EQ(out->error, "");
    ble->clearCalls();
    log.clear();
  }

  // Runs until the connect has ended.
  void finish(const std::shared_ptr<Result>& out, Millis within = 60s) {
    // The clock moves the full span even if the connect ends early, so later timers run too. Tests
    // that care about the exact moment advance the clock themselves.
    clock.advance(within);
    ASSERT_TRUE(out->done);
  }

  // Declared ahead of the clock reference below, because members are initialised in declaration
  // order and the reference binds to this object.
  std::shared_ptr<VirtualClock> sharedClock = std::make_shared<VirtualClock>();
  VirtualClock& clock = *sharedClock;
  FakeBleCentral* ble = nullptr;
  std::unique_ptr<BleMidiTransport> transport;
  std::vector<std::string> log;
  std::vector<BleConnectStep> steps;
  std::vector<Bytes> packets;
  std::vector<bool> events;
  Subscription packetsSub;
  Subscription eventsSub;
  Subscription logSub;
  Subscription stepsSub;
};

// ---- names, failures and framing ----

TEST(BleConnectStep, LabelsDescriptionsAndNames) {
  struct Case {
    BleConnectStep step;
    const char* label;
    const char* description;
    const char* name;
  };
  const Case cases[] = {
      {BleConnectStep::chooser, "chooser", "choosing the pedal", "BleConnectStep.chooser"},
      {BleConnectStep::gattConnect, "GATT connect", "connecting (GATT)", "BleConnectStep.gattConnect"},
      {BleConnectStep::discoverServices, "discover services", "reading the pedal's Bluetooth services",
       "BleConnectStep.discoverServices"},
      {BleConnectStep::subscribe, "subscribe notifications", "turning on MIDI notifications",
       "BleConnectStep.subscribe"},
      {BleConnectStep::firstReply, "first reply", "waiting for the pedal's first reply", "BleConnectStep.firstReply"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(label(c.step), c.label);
    EXPECT_EQ(description(c.step), c.description);
    EXPECT_EQ(name(c.step), c.name);
  }
  // The timed-out flag is set here, yet the text is built only from the step's label and the
  // message.
  const BleConnectException e(BleConnectStep::gattConnect, "no result within 20 s", true, false);
  EXPECT_STREQ(e.what(), "Bluetooth connect failed at GATT connect: no result within 20 s");
}

// This decision steers the retries: a failure classed as a drop is tried again from GATT connect,
// others end the connect. It needs a fitting step, a fitting text and both flags false.
TEST(BleConnectException, LinkDropIsOnlyAnUntimedUncancelledGattOrDiscoveryFailureThatSaysSo) {
  struct Case {
    BleConnectStep step;
    const char* message;
    bool timedOut;
    bool cancelled;
    bool drop;
  };
  // The first five rows are drops worded in different ways. The next four reuse one drop text and
  // spoil a single condition each: timed out, cancelled, then two wrong steps. The missing-service
  // row contains "disconnected" but must not count, since connecting again would find the same
  // services.
  const Case cases[] = {
      {BleConnectStep::gattConnect, "device is not connected", false, false, true},
      {BleConnectStep::gattConnect, "NetworkError: connection failed", false, false, true},
      {BleConnectStep::discoverServices, "the device disconnected", false, false, true},
      {BleConnectStep::discoverServices, "GATT Server is gone", false, false, true},
      {BleConnectStep::gattConnect, "connection aborted", false, false, true},
      {BleConnectStep::gattConnect, "device is not connected", true, false, false},
      {BleConnectStep::gattConnect, "device is not connected", false, true, false},
      {BleConnectStep::subscribe, "device is not connected", false, false, false},
      {BleConnectStep::chooser, "device is not connected", false, false, false},
      {BleConnectStep::discoverServices, "the BLE-MIDI service x is not among the services found (disconnected)",
       false, false, false},
      {BleConnectStep::gattConnect, "permission denied", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BleMidiTransport::isBleLinkDrop(BleConnectException(c.step, c.message, c.timedOut, c.cancelled)), c.drop)
        << label(c.step) << ": " << c.message;
  }
}

// The platform reports a closed chooser as an ordinary error, so only its wording tells it apart.
// Both "User cancelled" and "UserCancelled" must match, while a missing adapter stays a real
// failure.
TEST(BleConnectException, ChooserCancelIsRecognisedByItsText) {
  EXPECT_TRUE(isBleChooserCancel("NotFoundError: User cancelled the requestDevice() chooser."));
  EXPECT_TRUE(isBleChooserCancel("PlatformException(UserCancelled)"));
  EXPECT_FALSE(isBleChooserCancel("Bluetooth adapter not available"));
}

TEST(BleFraming, ToWireKeepsTheHeaderBytes) {
  // Two hex digits give one byte and letter case does not matter, so both spellings yield the same
  // seven bytes.
  EXPECT_EQ(BleFraming::toWire("8080F0000900F7"), (Bytes{0x80, 0x80, 0xF0, 0x00, 0x09, 0x00, 0xF7}));
  EXPECT_EQ(BleFraming::toWire("8080f0000900f7"), (Bytes{0x80, 0x80, 0xF0, 0x00, 0x09, 0x00, 0xF7}));
  struct Bad {
    const char* frame;
    const char* error;
  };
  // The position in the second error counts bytes from zero, not characters: in 8080F0ZZ the pairs
  // 80, 80 and F0 are bytes 0 to 2, so ZZ is byte 3. The first frame has seven digits and is
  // refused for its length.
  for (const Bad& bad : {Bad{"8080F0F", "hex string has odd length"}, Bad{"8080F0ZZ", "invalid hex byte at 3"}}) {
    try {
      BleFraming::toWire(bad.frame);
      ADD_FAILURE() << bad.frame << " was accepted";
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), bad.error) << bad.frame;
    }
  }
}

// Received packets pass through this conversion. Input without any F0 comes back unchanged, and
// empty input stays empty.
TEST(BleFraming, ToF0LedTrimsWhatStandsBeforeTheFirstF0) {
  struct Case {
    Bytes in;
    Bytes out;
  };
  const Case cases[] = {
      {{0x80, 0x80, 0xF0, 0x01, 0xF7}, {0xF0, 0x01, 0xF7}},
      {{0xF0, 0x01, 0xF7}, {0xF0, 0x01, 0xF7}},
      {{0x81, 0x05, 0x06}, {0x81, 0x05, 0x06}},  // a continuation keeps its header byte
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(BleFraming::toF0Led(c.in), c.out);
}

// ---- the connect sequence ----

TEST_F(BleMidiTransportTest, ConnectScansForTheDefaultNameAndRunsEveryStep) {
  ble->addDevice({"11:11:11:11:11:11", std::nullopt, {kService}, {kService}, -40, 0ms});  // no name: never matches
  // The name is longer than the target and in a different case, yet it matches.
  addPedal(kPedal, "Ember Crate BLE-2", 250ms);
  ble->scriptConnect(kPedal, Outcome::succeed(100ms));
  auto out = connect();
  // The pedal is first seen at 250 ms and the GATT connect takes another 100 ms, so the connect
  // must end at 350 ms, the total in the last log line.
  clock.advance(250ms);
  EXPECT_FALSE(out->done);
  clock.advance(100ms);
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->error, "");

  EXPECT_EQ(transport->deviceId(), kPedal);
  EXPECT_EQ(transport->deviceName(), "Ember Crate BLE-2");
  EXPECT_TRUE(ble->isSubscribed(kPedal));
  EXPECT_FALSE(ble->scanning());
  // The scan is stopped before the connect is issued, and the subscribe comes only after
  // discovery.
  EXPECT_EQ(ble->calls(), (std::vector<std::string>{"startScan " + kService, "stopScan", "connect " + kPedal,
                                                     "discover " + kPedal, "subscribe " + kPedal + " " + kChar}));
  // These are the limits handed to the radio for connect and discovery. The transport's own guard
  // runs one second longer, as the timeout tests show, so the platform gets to report first. The
  // 10 s limit of subscribe appears only in the log.
  EXPECT_EQ(ble->limits(), (std::vector<Millis>{20s, 15s}));
  // The step firstReply is not among them: the connect is complete once notifications are on, and
  // waiting for the reply comes afterwards.
  EXPECT_EQ(steps, (std::vector<BleConnectStep>{BleConnectStep::chooser, BleConnectStep::gattConnect,
                                                BleConnectStep::discoverServices, BleConnectStep::subscribe}));
  // Order and wording are both fixed here. The log shows only the first three bytes of the device
  // id, while deviceId() returns it whole.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "connect start (native scan, target \"ember crate ble\")",
                     "chooser open (no time limit while it is open)…",
                     "chooser result: \"Ember Crate BLE-2\" (id AA:BB:CC…)",
                     "GATT connect… (limit 20 s)",
                     "GATT connect ok (100 ms)",
                     "discover services… (limit 15 s)",
                     "discover services ok (0 ms)",
                     "services: " + kGenericAccess + ", " + kService,
                     "subscribe notifications… (limit 10 s)",
                     "subscribe notifications ok (0 ms)",
                     "connected in 350 ms; next: the first reply",
                 }));
}

TEST_F(BleMidiTransportTest, ScanFindsOnlyDevicesAdvertisingTheServiceWithinTenSeconds) {
  // The right name, but the advertisement lacks BLE-MIDI: the filter hides it.
  ble->addDevice({kPedal, "Ember Crate BLE", {kGenericAccess}, {kService}, -40, 0ms});
  // This one passes the service filter but has the wrong name, so neither device is a match.
  addPedal("22:22:22:22:22:22", "Cinder Vane BLE");
  auto out = connect();
  clock.advance(9999ms);
  EXPECT_FALSE(out->done);
  clock.advance(1ms);
  ASSERT_TRUE(out->done);
  ASSERT_TRUE(bleError(*out));
  EXPECT_EQ(bleError(*out)->step(), BleConnectStep::chooser);
  EXPECT_EQ(bleError(*out)->message(), "no BLE device matching \"ember crate ble\" within 10 s");
  // Running out of scan time is reported as a plain chooser failure; neither flag is set, although
  // a time limit ended it.
  EXPECT_FALSE(bleError(*out)->timedOut());
  EXPECT_FALSE(bleError(*out)->cancelled());
  EXPECT_TRUE(hasLine(log, "chooser result: no BLE device matching \"ember crate ble\" within 10 s"));
  EXPECT_FALSE(ble->scanning());
  EXPECT_EQ(count(ble->calls(), "connect " + kPedal), 0);
  EXPECT_FALSE(transport->deviceId());
}

// Arrival order decides, not strength: the device seen at 100 ms with -90 wins over the stronger
// one seen at 200 ms with -30. The target "ember CRATE" also shows that a partial name in mixed
// case is enough.
TEST_F(BleMidiTransportTest, ScanTakesTheFirstAdvertisedMatchWhateverItsSignal) {
  addPedal("AA:00:00:00:00:01", "Ember Crate BLE", 100ms, -90);
  addPedal("AA:00:00:00:00:02", "EMBER CRATE BLE", 200ms, -30);
  auto out = connect("ember CRATE");
  finish(out);
  EXPECT_EQ(out->error, "");
  EXPECT_EQ(transport->deviceId(), "AA:00:00:00:00:01");
}

TEST_F(BleMidiTransportTest, ThePickedDeviceIsPreferredWhileTheScanOffersIt) {
  struct Case {
    const char* what;
    Millis pickedAfter;  // negative: the picked device is not around
    // Time from the start of the connect to its end. The fallback to a name match comes 3 s after
    // the start, not 3 s after the other device was seen at 100 ms.
    Millis connectedAt;
    const char* expectedId;
  };
  const Case cases[] = {
      {"picked device seen after another of the same name", 2s, 2s, "AA:00:00:00:00:02"},
      {"picked device seen first", 0ms, 0ms, "AA:00:00:00:00:02"},
      {"picked device gone: the name match after the wait", -1ms, 3s, "AA:00:00:00:00:01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rebuild();

    addPedal("AA:00:00:00:00:01", "Ember Crate BLE", 100ms);
    if (c.pickedAfter >= 0ms) addPedal("AA:00:00:00:00:02", "Ember Crate BLE", c.pickedAfter);
    // The clock carries on from the previous case, so elapsed time has to be measured from here.
    const Millis start = clock.now();
    auto out = connect("Ember Crate BLE", "AA:00:00:00:00:02");
    // For a case due at 0 ms, stopping one millisecond early would mean moving the clock by -1 ms,
    // so the pending work is just flushed.
    if (c.connectedAt > 0ms) {
      clock.advance(c.connectedAt - 1ms);
      EXPECT_FALSE(out->done);
      clock.advance(1ms);
    } else {
      clock.flush();
    }
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->error, "");
    EXPECT_EQ(transport->deviceId(), c.expectedId);
    // The note about falling back to the name must appear exactly when the other device was taken,
    // and must be absent when the picked one was found.
    EXPECT_EQ(hasLine(log, "the device picked before (id AA:00:00…) was not seen; taking this one by its name"),
              std::string(c.expectedId) != "AA:00:00:00:00:02");
    EXPECT_LE(clock.now() - start, 3s);
  }
}

TEST_F(BleMidiTransportTest, AScanThatCannotStartFailsTheChooserWithThePlatformsError) {
  ble->failNextStartScan("Bluetooth scan failed: no Bluetooth adapter");
  auto out = connect();
  // A scan that fails to start ends the connect straight away, with no wait for the 10 s scan
  // limit.
  ASSERT_TRUE(out->done);
  ASSERT_TRUE(bleError(*out));
  EXPECT_EQ(bleError(*out)->step(), BleConnectStep::chooser);
  EXPECT_EQ(bleError(*out)->message(), "Bluetooth scan failed: no Bluetooth adapter");
  EXPECT_FALSE(bleError(*out)->cancelled());
  EXPECT_TRUE(hasLine(log, "chooser FAILED after 0 ms: Bluetooth scan failed: no Bluetooth adapter"));
  // The scan is stopped even though starting it failed, so no path out of the chooser skips the
  // stop.
  EXPECT_EQ(ble->calls().back(), "stopScan");
}

TEST_F(BleMidiTransportTest, AChooserClosedWithoutAPickIsCancelled) {
  // Same route as a failed scan, but the text is recognised as the user's choice. The error then
  // carries a fixed message and the cancelled flag, while the platform's own words survive only in
  // the log.
  ble->failNextStartScan("User cancelled the chooser");
  auto out = connect();
  ASSERT_TRUE(bleError(*out));
  EXPECT_EQ(bleError(*out)->message(), "no device chosen");
  EXPECT_TRUE(bleError(*out)->cancelled());
  EXPECT_TRUE(hasLine(log, "chooser result: closed without a pick (User cancelled the chooser)"));
}

// ---- drops, retries and time limits ----

TEST_F(BleMidiTransportTest, AGattConnectThatTheLinkDropsIsTriedAgainUpToThreeTimes) {
  addPedal(kPedal, "Ember Crate BLE");
  // Scripted answers are used up in order, one per connect. The third attempt finds none left and
  // succeeds at once.
  ble->scriptConnect(kPedal, Outcome::drop(50ms));
  ble->scriptConnect(kPedal, Outcome::drop(50ms));
  auto out = connect();
  clock.advance(50ms);  // attempt 1 drops
  EXPECT_EQ(count(ble->calls(), "connect " + kPedal), 1);
  EXPECT_EQ(count(ble->calls(), "disconnect " + kPedal), 1) << "cleaned up before the pause";
  clock.advance(799ms);
  EXPECT_EQ(count(ble->calls(), "connect " + kPedal), 1) << "800 ms pause";
  clock.advance(1ms);
  EXPECT_EQ(count(ble->calls(), "connect " + kPedal), 2);
  // Attempt 2 began at 850 ms and drops at 900 ms; 800 ms later, at 1700 ms, attempt 3 starts and
  // succeeds. The steps so far add up to 50 + 799 + 1 + 850 = 1700 ms.
  clock.advance(850ms);  // attempt 2 drops, pause, attempt 3 succeeds
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->error, "");
  EXPECT_EQ(count(ble->calls(), "connect " + kPedal), 3);
  EXPECT_EQ(transport->deviceId(), kPedal);
  // The first attempt carries no number in the log; later ones do, and the discovery that follows
  // uses the number of its connect.
  for (const char* line : {"GATT link dropped (before GATT connect ok)",
                           "GATT connect FAILED after 50 ms: device is not connected",
                           "GATT connect: the link dropped; GATT connect + discover again in 800 ms (attempt 2 of 3, "
                           "same device, no chooser)",
                           "disconnected after the failed step", "GATT connect (attempt 2)… (limit 20 s)",
                           "GATT connect (attempt 3)… (limit 20 s)", "GATT connect (attempt 3) ok (0 ms)",
                           "discover services (attempt 3)… (limit 15 s)"}) {
    EXPECT_TRUE(hasLine(log, line)) << line;
  }
}

// Three is the total number of attempts, not the number of retries. The error handed out is that
// of the last attempt.
TEST_F(BleMidiTransportTest, AThirdDropEndsTheConnectAtThatStep) {
  addPedal(kPedal, "Ember Crate BLE");
  for (int i = 0; i < 3; ++i) ble->scriptConnect(kPedal, Outcome::drop());
  auto out = connect();
  finish(out);
  ASSERT_TRUE(bleError(*out));
  EXPECT_EQ(bleError(*out)->step(), BleConnectStep::gattConnect);
  EXPECT_EQ(bleError(*out)->message(), "device is not connected");
  EXPECT_FALSE(bleError(*out)->timedOut());
  EXPECT_EQ(count(ble->calls(), "connect " + kPedal), 3);
  EXPECT_EQ(count(ble->calls(), "disconnect " + kPedal), 3) << "two before retries, one after the last failure";
  EXPECT_FALSE(transport->deviceId());
}

// Discovery cannot be repeated alone because the link it needs is gone, so the retry goes back to
// GATT connect. Connect and discovery share one attempt counter, hence "discover services (attempt
// 2)".
TEST_F(BleMidiTransportTest, ADropDuringDiscoveryIsTriedAgainFromGattConnect) {
  addPedal(kPedal, "Ember Crate BLE");
  ble->scriptDiscover(kPedal, Outcome::drop(300ms, "the device disconnected"));
  auto out = connect();
  finish(out);
  EXPECT_EQ(out->error, "");
  EXPECT_EQ(count(ble->calls(), "connect " + kPedal), 2);
  EXPECT_EQ(count(ble->calls(), "discover " + kPedal), 2);
  EXPECT_TRUE(hasLine(log, "GATT link dropped (300 ms after GATT connect ok)"));
  EXPECT_TRUE(hasLine(log, "discover services: the link dropped; GATT connect + discover again in 800 ms (attempt 2 "
                           "of 3, same device, no chooser)"));
  EXPECT_TRUE(hasLine(log, "discover services (attempt 2) ok (0 ms)"));
}

// The radio never answers, so the transport's guard ends the wait at 21 s, one second past the 20
// s given to the platform. The message names the 20 s limit while the log gives the time that
// really passed.
TEST_F(BleMidiTransportTest, AGattConnectWithoutAnswerGivesUpAfterTwentyOneSecondsAndIsNotRetried) {
  addPedal(kPedal, "Ember Crate BLE");
  ble->scriptConnect(kPedal, Outcome::hang());
  auto out = connect();
  clock.advance(20999ms);
  EXPECT_FALSE(out->done);
  clock.advance(1ms);
  ASSERT_TRUE(out->done);
  ASSERT_TRUE(bleError(*out));
  EXPECT_EQ(bleError(*out)->step(), BleConnectStep::gattConnect);
  EXPECT_EQ(bleError(*out)->message(), "no result within 20 s");
  EXPECT_TRUE(bleError(*out)->timedOut());
  EXPECT_TRUE(hasLine(log, "GATT connect TIMEOUT after 21000 ms"));
  EXPECT_EQ(count(ble->calls(), "connect " + kPedal), 1);
  EXPECT_EQ(count(ble->calls(), "disconnect " + kPedal), 1);
}

TEST_F(BleMidiTransportTest, APlatformErrorThatSaysTimeoutCountsAsTimedOut) {
  addPedal(kPedal, "Ember Crate BLE");
  // This answer arrives at 20 s, before the guard at 21 s, so the platform's text is kept. The
  // word timeout in it sets the flag, and a timed-out failure is not retried.
  ble->scriptConnect(kPedal, Outcome::fail("timeout: no GATT connection within 20 s", 20s));
  auto out = connect();
  finish(out);
  ASSERT_TRUE(bleError(*out));
  EXPECT_EQ(bleError(*out)->message(), "timeout: no GATT connection within 20 s");
  EXPECT_TRUE(bleError(*out)->timedOut());
  EXPECT_EQ(count(ble->calls(), "connect " + kPedal), 1);
}

TEST_F(BleMidiTransportTest, SlowDiscoveryPassesWithinItsLimitAndFailsPastIt) {
  struct Case {
    Millis discovery;
    bool ok;
  };
  for (const Case& c : {Case{14s, true}, Case{17s, false}}) {
    SCOPED_TRACE(c.discovery.count());
    rebuild();
    addPedal(kPedal, "Ember Crate BLE");
    ble->scriptDiscover(kPedal, Outcome::succeed(c.discovery));
    auto out = connect();
    // One millisecond before the guard of 16 s, which is the 15 s limit plus one. A discovery of
    // 14 s is done by now; one of 17 s is still open and fails on the next tick.
    clock.advance(15999ms);
    EXPECT_EQ(out->done, c.ok);
    clock.advance(1ms);
    ASSERT_TRUE(out->done);
    if (c.ok) {
      EXPECT_EQ(out->error, "");
    } else {
      ASSERT_TRUE(bleError(*out));
      EXPECT_EQ(bleError(*out)->step(), BleConnectStep::discoverServices);
      EXPECT_EQ(bleError(*out)->message(), "no result within 15 s");
      EXPECT_TRUE(bleError(*out)->timedOut());
      clock.advance(5s);  // the late list arrives and is dropped
      // An answer that comes after the step was given up must not carry the connect on: no
      // subscribe, no new attempt and no device id.
      EXPECT_EQ(count(ble->calls(), "subscribe " + kPedal + " " + kChar), 0);
      EXPECT_EQ(count(ble->calls(), "connect " + kPedal), 1);
      EXPECT_FALSE(transport->deviceId());
    }
  }
}

TEST_F(BleMidiTransportTest, ServicesWithoutBleMidiFailDiscoveryWithoutARetry) {
  // The advertisement promises BLE-MIDI, so the scan accepts the device, but discovery does not
  // find the service.
  ble->addDevice({kPedal, "Ember Crate BLE", {kService}, {kGenericAccess}, -50, 0ms});
  auto out = connect();
  finish(out);
  ASSERT_TRUE(bleError(*out));
  EXPECT_EQ(bleError(*out)->step(), BleConnectStep::discoverServices);
  EXPECT_EQ(bleError(*out)->message(), "the BLE-MIDI service " + kService + " is not among the services found (" +
                                     kGenericAccess + ")");
  EXPECT_EQ(count(ble->calls(), "connect " + kPedal), 1);
  EXPECT_EQ(count(ble->calls(), "disconnect " + kPedal), 1);
  EXPECT_FALSE(transport->deviceId());
}

TEST_F(BleMidiTransportTest, AFailedSubscribeIsRepeatedOnceAfterSixHundredMilliseconds) {
  addPedal(kPedal, "Ember Crate BLE");
  ble->scriptSubscribe(kPedal, Outcome::fail("write CCCD failed"));
  auto out = connect();
  // The first subscribe fails at 0 ms, which starts the 600 ms pause; the connect must stay open
  // through it.
  clock.flush();
  EXPECT_FALSE(out->done);
  EXPECT_TRUE(hasLine(log, "subscribe notifications: retrying in 600 ms"));
  clock.advance(599ms);
  EXPECT_EQ(count(ble->calls(), "subscribe " + kPedal + " " + kChar), 1);
  clock.advance(1ms);
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->error, "");
  EXPECT_TRUE(hasLine(log, "subscribe notifications (attempt 2) ok (0 ms)"));
  EXPECT_EQ(transport->deviceId(), kPedal);
}

TEST_F(BleMidiTransportTest, TwoFailedSubscribesEndTheConnectAndCloseTheLink) {
  addPedal(kPedal, "Ember Crate BLE");
  ble->scriptSubscribe(kPedal, Outcome::fail("write CCCD failed"));
  ble->scriptSubscribe(kPedal, Outcome::fail("write CCCD failed again"));
  auto out = connect();
  finish(out);
  ASSERT_TRUE(bleError(*out));
  EXPECT_EQ(bleError(*out)->step(), BleConnectStep::subscribe);
  // When both tries fail, the second error is the one reported.
  EXPECT_EQ(bleError(*out)->message(), "write CCCD failed again");
  // One disconnect in total shows that the link stays up between the two tries and is closed only
  // after the second.
  EXPECT_EQ(count(ble->calls(), "disconnect " + kPedal), 1);
  EXPECT_FALSE(ble->isConnected(kPedal));
  EXPECT_FALSE(transport->deviceId());
  ble->notify(kPedal, kChar, {0x80, 0x80, 0xF0, 0xF7});
  EXPECT_TRUE(packets.empty()) << "the value listener went with the failed connect";
}

TEST_F(BleMidiTransportTest, ACleanupDisconnectWithoutAnswerIsAbandonedAfterFourSeconds) {
  addPedal(kPedal, "Ember Crate BLE");
  ble->scriptSubscribe(kPedal, Outcome::fail("x"));
  ble->scriptSubscribe(kPedal, Outcome::fail("subscribe refused"));
  ble->scriptDisconnect(kPedal, Outcome::hang());
  auto out = connect();
  // The second subscribe fails at 600 ms and the cleanup disconnect starts then. It hangs, so the
  // connect ends at 600 + 4000 = 4600 ms.
  clock.advance(600ms);
  EXPECT_FALSE(out->done);
  clock.advance(3999ms);
  EXPECT_FALSE(out->done);
  clock.advance(1ms);
  ASSERT_TRUE(out->done);
  // The caller gets the subscribe failure that caused the cleanup; the unanswered disconnect shows
  // only in the log.
  EXPECT_EQ(bleError(*out)->message(), "subscribe refused");
  EXPECT_TRUE(hasLine(log, "disconnect after the failed step: no answer within 4 s"));
  // The platform is given 3 s for the disconnect and the transport waits 4 s, the same one-second
  // margin as for connect and discovery.
  EXPECT_EQ(ble->limits().back(), 3s);
}

// ---- stopping a connect ----

TEST_F(BleMidiTransportTest, AbortConnectEndsEveryStepAtOnceAsCancelled) {
  struct Case {
    BleConnectStep step;
    // Whether a disconnect is expected. A stop during the chooser comes before any link was asked
    // for, so there is nothing to close.
    bool cleanedUp;
  };
  const Case cases[] = {{BleConnectStep::chooser, false},
                        {BleConnectStep::gattConnect, true},
                        {BleConnectStep::discoverServices, true},
                        {BleConnectStep::subscribe, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(label(c.step));
    rebuild();

    // To hold the connect in the wanted step at 1 s, the chooser case delays the advertisement to
    // 5 s and the other cases make that step's call hang.
    addPedal(kPedal, "Ember Crate BLE", c.step == BleConnectStep::chooser ? 5s : 0ms);
    if (c.step == BleConnectStep::gattConnect) ble->scriptConnect(kPedal, Outcome::hang());
    if (c.step == BleConnectStep::discoverServices) ble->scriptDiscover(kPedal, Outcome::hang());
    if (c.step == BleConnectStep::subscribe) ble->scriptSubscribe(kPedal, Outcome::hang());
    auto out = connect();
    clock.advance(1s);
    ASSERT_FALSE(out->done);
    transport->abortConnect();
    // The clock has not moved since the stop: it must not wait for the hung call or for a time
    // limit.
    ASSERT_TRUE(out->done);
    ASSERT_TRUE(bleError(*out));
    EXPECT_EQ(bleError(*out)->step(), c.step);
    EXPECT_EQ(bleError(*out)->message(), "stopped by the app");
    EXPECT_TRUE(bleError(*out)->cancelled());
    EXPECT_FALSE(bleError(*out)->timedOut());
    EXPECT_TRUE(hasLine(log, "connect stopped from the app (B-084)"));
    EXPECT_FALSE(ble->scanning());
    EXPECT_EQ(count(ble->calls(), "disconnect " + kPedal), c.cleanedUp ? 1 : 0);
    EXPECT_EQ(count(ble->calls(), "subscribe " + kPedal + " " + kChar), c.step == BleConnectStep::subscribe ? 1 : 0)
        << "a stopped subscribe is not repeated";
    // Goes past the 5 s at which the chooser case's pedal starts to advertise, to show that a
    // stopped scan no longer reacts to it.
    clock.advance(30s);
    EXPECT_FALSE(transport->deviceId());
    EXPECT_EQ(count(ble->calls(), "connect " + kPedal), c.step == BleConnectStep::chooser ? 0 : 1);

    const auto lines = log.size();
    transport->abortConnect();
    EXPECT_EQ(log.size(), lines) << "a second stop does nothing";
  }
}

TEST_F(BleMidiTransportTest, AbortDuringTheRetryPauseEndsTheNextAttemptBeforeItStarts) {
  addPedal(kPedal, "Ember Crate BLE");
  ble->scriptConnect(kPedal, Outcome::drop());
  auto out = connect();
  // The drop comes at 0 ms, so 100 ms lies inside the 800 ms pause before attempt 2.
  clock.advance(100ms);
  ASSERT_FALSE(out->done);
  transport->abortConnect();
  EXPECT_FALSE(out->done) << "nothing runs during the pause";
  // This completes the 800 ms pause. The stop was remembered, so attempt 2 ends as cancelled in
  // the gattConnect step without a call to the radio.
  clock.advance(700ms);
  ASSERT_TRUE(out->done);
  ASSERT_TRUE(bleError(*out));
  EXPECT_EQ(bleError(*out)->step(), BleConnectStep::gattConnect);
  EXPECT_TRUE(bleError(*out)->cancelled());
  EXPECT_EQ(count(ble->calls(), "connect " + kPedal), 1) << "the attempt that was stopped never reached the pedal";
}

TEST_F(BleMidiTransportTest, AbortWithoutAConnectDoesNothing) {
  transport->abortConnect();
  EXPECT_TRUE(log.empty());
}

TEST_F(BleMidiTransportTest, HooksThatThrowNeverReachTheConnect) {
  // Listeners are outside code, so an exception in a log or step listener must not end or fail the
  // connect that called it.
  logSub = transport->logLines().listen([](const std::string&) { throw std::runtime_error("log broke"); });
  stepsSub = transport->steps().listen([](BleConnectStep) { throw std::runtime_error("step hook broke"); });
  addPedal(kPedal, "Ember Crate BLE");
  auto out = connect();
  clock.flush();
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->error, "");
}

TEST_F(BleMidiTransportTest, DestroyingTheTransportDuringAConnectEndsItQuietly) {
  addPedal(kPedal, "Ember Crate BLE");
  ble->scriptDiscover(kPedal, Outcome::hang());
  auto out = connect();
  clock.advance(1s);
  // The task is still waiting on the hung discovery here and outlives its transport. It has to
  // finish with an error rather than stay open; which error is left unspecified.
  transport.reset();
  clock.advance(60s);
  ASSERT_TRUE(out->done);
  EXPECT_NE(out->error, "");
}

// ---- the connected link ----

TEST_F(BleMidiTransportTest, NotificationsOfThePedalArriveFromTheirFirstF0) {
  connectPedal();
  // Notifications are filtered by device and by characteristic. Of the four below, the one from
  // this other device and the one on a different characteristic must be dropped.
  addPedal("BB:00:00:00:00:09", "Other");
  ble->notify(kPedal, kChar, {0x80, 0x80, 0xF0, 0x01, 0xF7});
  ble->notify(kPedal, kChar, {0x81, 0x05, 0x06});
  ble->notify("BB:00:00:00:00:09", kChar, {0xF0, 0x09, 0xF7});
  ble->notify(kPedal, kGenericAccess, {0xF0, 0x0A, 0xF7});
  // The first packet lost its two leading bytes; the second has no F0 and arrives untouched.
  EXPECT_EQ(packets, (std::vector<Bytes>{{0xF0, 0x01, 0xF7}, {0x81, 0x05, 0x06}}));
}

TEST_F(BleMidiTransportTest, ConnectionStatesOfThePedalAreForwarded) {
  connectPedal();
  ble->dropLink(kPedal);
  // Only the drop is recorded, so the connect made in connectPedal() left no true entry here.
  EXPECT_EQ(events, (std::vector<bool>{false}));
}

TEST_F(BleMidiTransportTest, SendFrameWritesTheWholeFrameWithoutResponse) {
  connectPedal();
  auto out = run(transport->sendFrame("8080F0000900F7"));
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->error, "");
  ASSERT_EQ(ble->writes().size(), 1u);
  EXPECT_EQ(ble->writes()[0],
            (FakeBleCentral::Write{kPedal, kService, kChar, {0x80, 0x80, 0xF0, 0x00, 0x09, 0x00, 0xF7}}));

  // The text is converted before anything is written, so a malformed frame fails the send and the
  // write count stays at 1.
  auto bad = run(transport->sendFrame("8080F0F"));
  EXPECT_EQ(bad->error, "hex string has odd length");
  EXPECT_EQ(ble->writes().size(), 1u);
}

TEST_F(BleMidiTransportTest, ASendThatWasNotWrittenFails) {
  auto notConnected = run(transport->sendFrame("8080F0000900F7"));
  ASSERT_TRUE(notConnected->done);
  EXPECT_EQ(notConnected->error, "BLE MIDI: not connected (connection lost)");

  connectPedal();
  // Only one write is refused. The failure reaches the caller but does not end the connection, so
  // the next send goes through without a new connect.
  ble->failNextWrite("the device refused the write");
  auto refused = run(transport->sendFrame("8080F0000900F7"));
  ASSERT_TRUE(refused->done);
  EXPECT_EQ(refused->error, "the device refused the write");
  EXPECT_TRUE(ble->writes().empty());

  auto next = run(transport->sendFrame("8080F0000900F7"));
  EXPECT_EQ(next->error, "");
  EXPECT_EQ(ble->writes().size(), 1u);
}

TEST_F(BleMidiTransportTest, DisconnectClosesTheLinkAndStopsForwarding) {
  connectPedal();
  auto out = run(transport->disconnect());
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->error, "");
  EXPECT_EQ(ble->calls(), (std::vector<std::string>{"disconnect " + kPedal}));
  EXPECT_FALSE(transport->deviceId());
  // A disconnect that was asked for must not look like a lost link, so listeners get no false for
  // it. An unexpected drop does send one.
  EXPECT_TRUE(events.empty()) << "the forwarding ended before the link went down";
  ble->notify(kPedal, kChar, {0xF0, 0x01, 0xF7});
  EXPECT_TRUE(packets.empty());
  EXPECT_EQ(run(transport->sendFrame("8080F0F7"))->error, "BLE MIDI: not connected (connection lost)");

  // Disconnecting twice is allowed: the second call succeeds and sends nothing to the radio.
  auto again = run(transport->disconnect());
  EXPECT_EQ(again->error, "");
  EXPECT_EQ(ble->calls().size(), 1u) << "nothing left to close";
}

TEST_F(BleMidiTransportTest, ANewConnectForgetsThePreviousDevice) {
  connectPedal();
  // The text "busy" is not a link drop, so this second connect fails on its first attempt.
  ble->scriptConnect(kPedal, Outcome::fail("busy"));
  auto out = connect();
  finish(out);
  EXPECT_EQ(bleError(*out)->message(), "busy");
  // The earlier connection's id and packet listener are given up when a new connect is made, so
  // its failure leaves the transport unconnected instead of falling back to the old link.
  EXPECT_FALSE(transport->deviceId());
  ble->notify(kPedal, kChar, {0xF0, 0x01, 0xF7});
  EXPECT_TRUE(packets.empty());
}

}  // namespace
}  // namespace zumbralo
