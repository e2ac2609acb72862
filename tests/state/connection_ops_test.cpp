/*
 * Runs connect, sync, auto-connect, heartbeat, link loss and disconnect against a fake pedal on a
 * clock that the tests move by hand. openLink() builds a provider container whose transports end
 * at that pedal, and wire() turns the link's down events into the recovery and reconnect calls.
 * The operations are then judged by what providers, log, frames and statistics show. Pedal,
 * preferences and BLE fake belong to the fixture and outlive a container, so container.reset()
 * followed by openLink() acts as an app restart. mark() sets the point from which frames are
 * counted, so it has to come before the step under test.
 */
#include "zumbralo/state/connection_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/state/preset_editor_env.h"
#include "tests/support/fake_client_factory.h"
#include "zumbralo/device/ble_midi_transport.h"
#include "zumbralo/device/transport_factory.h"
#include "zumbralo/platform/fake_ble_central.h"
#include "zumbralo/platform/preferences_store.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/state/qor/link_log.h"
#include "zumbralo/state/connection_prefs.h"
#include "zumbralo/state/global_settings_ops.h"
#include "zumbralo/state/preset_names_state.h"

namespace zumbralo::state_test {
namespace {

// Frames are compared as whole hex strings. In the log texts the session init appears as 12 30 and
// the global settings read as 12 10.
const std::string kSession = DeviceService::sessionFrame;
const std::string kGlobal = DeviceService::globalSettingsFrame;
const std::string kBleId = "AA:00:00:00:00:01";

// The connection life cycle on the fake pedal: over USB the environment's paced link, over BLE
// the BLE MIDI transport on the fake central, whose writes the same pedal answers. The test
// wires the connection events and link-loss events as the main page and the link watcher do.
class ConnectionOpsTest : public PresetEditorTest {
 protected:
  // This body runs before the members and the base are destroyed. The timer's callback uses this
  // fixture and the listeners hold a raw container pointer, so both are ended while their targets
  // still exist.
  ~ConnectionOpsTest() override {
    answering.stop();
    wiring.clear();
  }

  // Prepares the pedal's replies first, then opens the container, then wires the events, because
  // wire() reads a provider from the new container. Tests pass further overrides in extra, which
  // is taken by value so that its entries can be moved out.
  void openLink(std::vector<Override> extra = {}) {
    // The factories below capture these copies instead of the fixture itself. Pedal and BLE fake
    // are raw pointers to fixture members, so a container must not outlive the fixture.
    FakePedal* const p = &pedal;
    const std::shared_ptr<Clock> c = sharedClock;
    FakeClientFactory<FakeBleCentral, BleCentral>* const b = &ble;
    std::vector<Override> overrides{
        connectionPrefsProvider.overrideWithValue(prefs),
        midiPortClientProvider.overrideWithValue(MidiPortClientFactory([p](std::shared_ptr<Clock>) { return p->portClient(); })),
        transportFactoryProvider.overrideWithValue([p, c, b](TransportKind kind) -> std::unique_ptr<Transport> {
          if (kind == TransportKind::ble) {
            // Over BLE the backend comes from the fake factory, and the tests reach its centrals
            // through ble.made. Over USB the port client comes straight from the pedal, so
            // answerBleWrites() plays no part there.
            return std::make_unique<BleMidiTransport>(c, std::make_unique<BleBackend>(b->factory()(c)));
          }
          return std::make_unique<PacedTransport>(c, std::make_unique<UsbMidiTransport>(c, p->portClient()));
        }),
        scriptedQorController(),
    };
    for (Override& o : extra) overrides.push_back(std::move(o));
    GlobalSettings settings;
    settings.globalVolume = 60;
    settings.mode = 1;
    // The settings read needs an answer of its own here, since connecting falls back on it when
    // the session init stays unanswered.
    pedal.setReply({0x12, 0x10}, globalSettingsMessage(settings, false));
    setStateDump(presetRecord());
    open(std::move(overrides), false);
    wire();
  }

  // What the main page and the link watcher do with the link's events.
  void wire() {
    // Drops the earlier listeners first, so that a second call does not handle one event twice.
    // Several BLE tests call wire() again after switching the transport kind, because the event
    // source is read once, at the time of this call.
    wiring.clear();
    // The listener keeps this raw pointer. After container.reset() it is stale until the next
    // openLink() wires anew, so no event may be fired in between.
    ProviderContainer* c = container.get();
    wiring.push_back(read(connectionEventsProvider)->listen([c](const bool& up) {
      if (up) return;
      // The kind is read when the event arrives, not when the listener is set up. A lost BLE link
      // goes to the reconnect tries, a lost USB port to the link-loss report with its recovery.
      if (c->read(transportKindProvider) == TransportKind::ble) {
        // The listener cannot wait for a task, so the handler is detached and goes on as the test
        // advances the clock.
        detach(handleConnectionDrop(*c));
      } else {
        detach(reportLinkLost(*c, kUsbPortLostReason));
      }
    }));
  }

  // The BLE pedal: its advertisement, and answers to what is written to it.
  void addBlePedal(const std::string& id = kBleId, const std::string& name = "Ember Crate BLE") {
    ble.script = [id, name](FakeBleCentral& central) {
      central.addDevice({id, name, {BleMidiUuids::service}, {BleMidiUuids::service}, -50, Millis(100)});
    };
    // Polls the centrals' writes on the test clock, so a written frame gets its answer within 1 ms
    // of test time, and none at all while the clock stands still.
    answering.startPeriodic(1ms, [this] { answerBleWrites(); });
  }
  // The picked pedal, and another of the same name that advertises first.
  void addBlePedalAndItsTwin() {
    addBlePedal();
    // The script has to be copied before it is replaced. A lambda that called ble.script itself
    // would end up calling itself without end.
    const auto script = ble.script;
    ble.script = [script](FakeBleCentral& central) {
      script(central);
      // The last value orders the advertisements: 0 ms here against 100 ms for the picked pedal. A
      // search by name alone would therefore meet this device first.
      central.addDevice({"BB:00:00:00:00:02", "Ember Crate BLE", {BleMidiUuids::service}, {BleMidiUuids::service}, -40,
                         Millis(0)});
    };
  }
  // Turns each new write back into an application message, asks the pedal for its reply and sends
  // that as notifications to the device that was written to. Each central has its own count of
  // handled writes: after two writes the count is 2, and the next tick starts at index 2, so no
  // write is answered twice.
  void answerBleWrites() {
    for (FakeBleCentral* central : ble.made) {
      // A central not seen before starts at 0, since the map creates the entry. The reference
      // makes the loop's increment update the stored count.
      std::size_t& seen = bleSeen[central];
      const auto& writes = central->writes();
      for (; seen < writes.size(); ++seen) {
        // Writes made while the pedal is silent still count as handled. Clearing the flag later
        // does not bring late answers to them.
        if (bleSilent) continue;
        const std::optional<Bytes> message = QorProtocol::appMessageOfFrame(hexOf(writes[seen].data));
        // A write that does not yield an application message gets no answer and is passed over.
        if (!message) continue;
        // Messages that begin with 0x11 get the fixed reply 14 08 00. The others get the same
        // reply as over USB, so a test's setReply() acts on both transports.
        const std::optional<Bytes> reply = (*message)[0] == 0x11 ? std::optional<Bytes>(Bytes{0x14, 0x08, 0x00})
                                                                 : pedal.replyTo(*message);
        if (!reply) continue;
        // One reply may need several frames, and each is sent as a notification of its own.
        for (const std::string& frame : QorProtocol::frames(*reply)) {
          central->notify(writes[seen].deviceId, BleMidiUuids::characteristic, BleFraming::toWire(frame));
        }
      }
    }
  }
  // Writes two upper-case digits per byte, high half first: 0xA5 gives 10 and 5, so "A5", and 0x07
  // gives "07". The leading zero matters because the frame parser is given this text.
  static std::string hexOf(const Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : bytes) {
      text += digits[b >> 4];
      text += digits[b & 15];
    }
    return text;
  }

  ScriptedQorController& controller() {
    // The cast is unchecked. It holds because openLink() puts scriptedQorController() among the
    // overrides, so this may be called only on a container opened that way.
    return static_cast<ScriptedQorController&>(container->notifier(qorControllerProvider));
  }
  // The log's texts without their time of day; checks the time's form on the way.
  std::vector<std::string> logTexts() {
    static const std::regex stamp("^[0-2][0-9]:[0-5][0-9]:[0-5][0-9]  ");
    std::vector<std::string> texts;
    for (const std::string& line : read(linkLogProvider)) {
      EXPECT_TRUE(std::regex_search(line, stamp)) << line;
      // The stamp is 8 characters of time and 2 spaces, so the text begins at index 10: "12:34:56
      // link: x" becomes "link: x". A line shorter than 10 characters would make substr throw.
      texts.push_back(line.substr(10));
    }
    return texts;
  }
  // Looks for a line equal to the whole text and, if there is none, adds a failure that prints the
  // log. Use it only where the line is expected, since that failure is recorded even inside
  // EXPECT_FALSE. For absent lines use loggedStart().
  bool logged(const std::string& text) {
    const std::vector<std::string> texts = logTexts();
    const bool found = std::find(texts.begin(), texts.end(), text) != texts.end();
    if (!found) {
      std::string all;
      for (const std::string& t : texts) all += "\n  " + t;
      ADD_FAILURE() << "not logged: " << text << "\nthe log:" << all;
    }
    return found;
  }
  // Compares only the beginning, for lines that go on with a measured time or an error text. It
  // records no failure of its own, so it also serves to show that a line is absent.
  bool loggedStart(const std::string& prefix) {
    for (const std::string& t : logTexts()) {
      if (t.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  std::optional<std::string> status() { return read(presetLoadStatusProvider); }
  // Counts exact matches since the last mark(), or since the start if the test set none.
  int count(const std::string& frame) {
    const std::vector<std::string> frames = framesSinceMark();
    return static_cast<int>(std::count(frames.begin(), frames.end(), frame));
  }

  // A connected USB pedal, its background reads done.
  void connectUsb() {
    // A failed ASSERT leaves only this helper, and the calling test goes on. The 10 s let the
    // background sync finish, and the mark then keeps its frames out of the test's counts.
    auto connected = run(connectAndSync(*container, "connected", std::nullopt));
    ASSERT_EQ(connected->value, std::optional<bool>(true)) << connected->error;
    advance(10s);
    mark();
  }

  // The store must be declared before prefs, whose initializer uses it. Both survive
  // container.reset(), which lets a test save a profile and then start the app again on it.
  std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
  std::shared_ptr<ConnectionPrefs> prefs = std::make_shared<ConnectionPrefs>(store);
  FakeClientFactory<FakeBleCentral, BleCentral> ble;
  // Handled writes per central, keyed by address. It has to be cleared together with ble.made, or
  // a new central at a reused address would start with an old count and have its first writes
  // ignored.
  std::map<FakeBleCentral*, std::size_t> bleSeen;
  bool bleSilent = false;
  // Declared after ble and bleSeen, which its callback uses, so it is destroyed before them.
  Timer answering{clock};
  std::vector<Subscription> wiring;
};

// ---- connect and sync ----

TEST_F(ConnectionOpsTest, AConnectChecksTheAnswerReadsTheSettingsAndSyncsInTheBackground) {
  openLink();
  auto connected = run(connectAndSync(*container, "connected", std::nullopt));
  EXPECT_EQ(connected->value, std::optional<bool>(true));
  EXPECT_TRUE(read(connectionStateProvider));
  // No name was passed to the connect, so this one comes from the connected device. The status
  // text, in contrast, is the caller's second argument.
  EXPECT_EQ(read(connectedDeviceNameProvider), std::optional<std::string>("Ember Crate"));
  EXPECT_EQ(read(trustedDeviceNameProvider), std::optional<std::string>("Ember Crate"));
  EXPECT_EQ(read(detectedDeviceModelProvider), DeviceModel::emberCrate);
  EXPECT_EQ(status(), std::optional<std::string>("connected"));
  EXPECT_TRUE(read(globalSettingsProvider).has_value());
  // The connect returns true while names and current preset are still being read. The flag tells
  // the two phases apart and must fall once the reads are done.
  EXPECT_TRUE(read(connectSyncingProvider)) << "the names and the current preset follow";
  advance(10s);
  EXPECT_FALSE(read(connectSyncingProvider));
  EXPECT_EQ(controller().pollPauses(), 0);

  const std::vector<std::string> frames = framesSinceMark();
  // Guards the two index accesses below. Four is the least possible: session init, settings read,
  // current preset and state dump.
  ASSERT_GE(frames.size(), 4u);
  EXPECT_EQ(frames[0], kSession);
  EXPECT_EQ(frames[1], kGlobal);
  EXPECT_EQ(count(DeviceService::currentPresetFrame()), 1);
  EXPECT_EQ(count(DeviceService::stateDumpFrame), 1);
  // The pedal reports its preset as an index into PresetRef::all(), so the expected preset and its
  // label are looked up the same way.
  const PresetRef shown = PresetRef::all()[FakePedal::currentPreset];
  EXPECT_EQ(read(currentPresetProvider), std::optional<PresetRef>(shown));
  EXPECT_TRUE(read(currentPresetStateProvider).has_value());

  EXPECT_TRUE(logged("link: sync: connect start (usb)"));
  EXPECT_TRUE(loggedStart("link: sync: transport opened ("));
  EXPECT_TRUE(loggedStart("link: sync: the pedal answers ("));
  EXPECT_TRUE(logged("link: sync: global settings 12 10 ok"));
  EXPECT_TRUE(logged("link: sync: current preset 12 43: " + shown.label() + ", state 12 41 loaded"));
}

TEST_F(ConnectionOpsTest, APedalThatIgnoresTheSessionInitButAnswersTheSettingsRead) {
  openLink();
  // An empty reply means that the pedal stays silent on this one message. After 1500 ms the
  // connect asks for the global settings instead, and an answer to those is enough to count as
  // connected.
  pedal.setReply({0x12, 0x30}, {});
  // A name given by the caller is shown in place of the device's own and appears quoted in the
  // log.
  auto connected = run(connectAndSync(*container, "connected", std::string("Ember")));
  EXPECT_EQ(connected->value, std::optional<bool>(true));
  EXPECT_EQ(read(connectedDeviceNameProvider), std::optional<std::string>("Ember"));
  EXPECT_TRUE(logged("link: sync: connect start (usb, \"Ember\")"));
  EXPECT_TRUE(logged("link: connect step 1: no reply to the session init 12 30 within 1500 ms"));
  EXPECT_TRUE(logged("link: connect step 2: the global settings 12 10 answered: the pedal is there"));
}

TEST_F(ConnectionOpsTest, AConnectDuringAPresetLoadSkipsItsOwnReads) {
  openLink();
  set(presetLoadingProvider, true);
  // With the loading flag already up, the link belongs to the running load. The connect still
  // returns true, but it sends neither the session init nor the settings read and so has not
  // checked that the pedal answers.
  auto connected = run(connectAndSync(*container, "connected", std::nullopt));
  EXPECT_EQ(connected->value, std::optional<bool>(true));
  EXPECT_EQ(count(kSession), 0);
  EXPECT_EQ(count(kGlobal), 0);
  EXPECT_TRUE(logged("link: sync: session check 12 30 SKIPPED: a preset load / write is in flight"));
  EXPECT_TRUE(logged("link: sync: global settings 12 10 SKIPPED: a preset load / write is in flight"));
}

TEST_F(ConnectionOpsTest, AFirstUsbConnectWithoutAnswerGivesTheNoticeAtOnce) {
  openLink();
  // Both questions run into their limits, 1500 ms and then 2000 ms, before the connect returns
  // false.
  pedal.silent = true;
  auto connected = run(connectAndSync(*container, "connected", std::nullopt));
  EXPECT_EQ(connected->value, std::optional<bool>(false));
  EXPECT_FALSE(read(connectionStateProvider));
  const std::string reason =
      "no reply to the session init 12 30 (1500 ms) nor to the global settings read 12 10 (2000 ms)";
  EXPECT_TRUE(logged("link: connect: the pedal does not answer (" + reason + ")"));
  EXPECT_TRUE(logged("link: LINK LOST (usb, \"Ember Crate\"): no answer right after Connect: " + reason));
  EXPECT_EQ(read(linkLostNoticeProvider),
            std::optional<LinkLostNotice>(
                LinkLostNotice{TransportKind::usb, "no answer right after Connect: " + reason, false}));
  EXPECT_EQ(status(), std::optional<std::string>("pedal not answering — see the message, then tap Connect"));
  advance(5s);
  // There was no mark(), so the single session init is the connect's own check. A recovery or
  // reconnect within these 5 s would have added another.
  EXPECT_EQ(count(kSession), 1) << "neither a recovery nor a reconnect";
}

TEST_F(ConnectionOpsTest, AReconnectWithoutAnswerFailsQuietly) {
  openLink();
  pedal.silent = true;
  ConnectOptions options;
  // The connect still returns false without an error, but the status is the short one and no
  // notice is raised. That leaves the message to the caller that is reconnecting.
  options.reportNoAnswer = false;
  auto connected = run(connectAndSync(*container, "reconnected", std::nullopt, options));
  EXPECT_EQ(connected->value, std::optional<bool>(false));
  EXPECT_EQ(connected->error, "");
  EXPECT_EQ(status(), std::optional<std::string>("pedal not answering"));
  EXPECT_FALSE(read(linkLostNoticeProvider).has_value());
}

TEST_F(ConnectionOpsTest, TheCurrentPresetIsAppliedOnlyWhenNothingElseShowsOne) {
  struct Case {
    const char* what;
    std::optional<int> index;
    bool alreadyShown;
    std::string line;
  };
  // Labels count from one, the list from zero, so index 5 is P06.
  const PresetRef p06 = PresetRef::all()[5];
  for (const Case& c : {Case{"out of range", 100, false, "link: sync: current preset 12 43: index 100 out of range"},
                        Case{"no reply", std::nullopt, false, "link: sync: current preset 12 43: no reply"},
                        Case{"already shown", 5, true, "link: sync: current preset already shown (P06)"}}) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh container, as the preset shown lives in it. The pedal is kept, so
    // its answer to 12 43 is set again in each case.
    container.reset();
    openLink();
    if (c.index) {
      pedal.setReply({0x12, 0x43}, Bytes{0x12, 0x43, static_cast<std::uint8_t>(*c.index)});
    } else {
      pedal.setReply({0x12, 0x43}, {});
    }
    if (c.alreadyShown) set(currentPresetProvider, std::optional<PresetRef>(p06));
    // Connects through the service alone. connectAndSync() would start a preset sync of its own
    // and blur which call did the reading.
    run(service()->connect());
    run(syncCurrentPreset(*container));
    EXPECT_TRUE(logged(c.line));
    EXPECT_EQ(count(DeviceService::stateDumpFrame), 0);
    EXPECT_EQ(read(currentPresetProvider), c.alreadyShown ? std::optional<PresetRef>(p06) : std::nullopt);
  }
}

// ---- auto-connect ----

TEST_F(ConnectionOpsTest, AutoConnectNeedsAProfileAndNoVirtualPedal) {
  openLink();
  run(autoConnectOnStartup(*container));
  EXPECT_FALSE(read(connectionStateProvider));
  EXPECT_TRUE(framesSinceMark().empty());

  // Now a profile exists, so the demo override is the only thing left that can hold the
  // auto-connect back. The missing status shows that not even a failed try was made.
  run(prefs->saveProfile(TransportKind::usb, std::nullopt));
  container.reset();
  openLink({qorDemoActiveProvider.overrideWithValue(true)});
  run(autoConnectOnStartup(*container));
  EXPECT_FALSE(read(connectionStateProvider));
  EXPECT_FALSE(read(presetLoadStatusProvider).has_value());
}

TEST_F(ConnectionOpsTest, AUsbAutoConnectTriesOnce) {
  run(prefs->saveProfile(TransportKind::usb, std::nullopt));
  openLink();
  // Started without waiting, because the provider names the target only while the attempt runs and
  // is empty again afterwards.
  auto started = start(autoConnectOnStartup(*container));
  EXPECT_EQ(read(autoConnectingProvider), std::optional<std::string>("the USB pedal"));
  advance(5s);
  ASSERT_TRUE(started->done);
  EXPECT_TRUE(read(connectionStateProvider));
  EXPECT_FALSE(read(autoConnectingProvider).has_value());
  EXPECT_FALSE(read(connectProgressProvider).has_value()) << "quiet";

  container.reset();
  // The profile is still stored, but the port is gone. USB gets a single try, so the log must
  // count "1 of 1" and show no second one.
  pedal.vanish();
  openLink();
  run(autoConnectOnStartup(*container));
  EXPECT_FALSE(read(connectionStateProvider));
  EXPECT_EQ(status(), std::optional<std::string>("auto-connect failed — tap Connect"));
  EXPECT_TRUE(loggedStart("link: auto-connect try 1 of 1 failed: "));
  EXPECT_FALSE(loggedStart("link: auto-connect try 2"));
}

// ---- link loss over USB ----

TEST_F(ConnectionOpsTest, AUsbPortThatVanishesAndComesBackIsRecoveredWithoutADialog) {
  openLink();
  connectUsb();
  pedal.vanish();
  // The vanished port reaches reportLinkLost() through the listener from wire(). After 1 s the
  // recovery is inside its wait of at most 8 s, so the port that comes back now is still in time.
  advance(1s);
  EXPECT_TRUE(read(reconnectingProvider));
  EXPECT_EQ(status(), std::optional<std::string>("pedal not answering — recovering the USB link…"));
  pedal.reappear();
  advance(10s);
  EXPECT_TRUE(read(connectionStateProvider));
  EXPECT_FALSE(read(reconnectingProvider));
  EXPECT_FALSE(read(presetLoadingProvider));
  EXPECT_FALSE(read(linkLostNoticeProvider).has_value());
  EXPECT_EQ(status(), std::optional<std::string>("USB link recovered"));
  EXPECT_TRUE(loggedStart("link: LINK LOST (usb, \"Ember Crate\"): " + std::string(kUsbPortLostReason)));
  EXPECT_TRUE(loggedStart("link: traffic: last inbound "));
  EXPECT_TRUE(logged("link: recover: \"Ember Crate\" is not listed right now (re-enumerating?): waiting for it (at "
                     "most 8 s)"));
  EXPECT_TRUE(loggedStart("link: recover: \"Ember Crate\" is listed again ("));
  EXPECT_TRUE(logged("link: recover: attempt 1/2 (same MIDI access)"));
  EXPECT_TRUE(loggedStart("link: recover: OK, the pedal answers again (12 30 in "));
  // Counted from the mark in connectUsb(): the only session init is the one with which the
  // recovery checked the reopened port.
  EXPECT_EQ(count(kSession), 1);
  DeviceService& s = *service();
  EXPECT_EQ(s.stats().linksLost, 1);
  EXPECT_EQ(s.stats().softRecoveries, 1);
  EXPECT_EQ(s.stats().softRecoveriesOk, 1);
  ASSERT_TRUE(s.stats().lastRecovery);
  EXPECT_EQ(s.stats().lastRecovery->rfind("OK: attempt 1 (", 0), 0u) << *s.stats().lastRecovery;

  // The link works again.
  mark();
  auto settings = run(refreshGlobalSettings(*container));
  EXPECT_EQ(settings->value, std::optional<bool>(true));
}

TEST_F(ConnectionOpsTest, AUsbPortThatStaysGoneEndsWithoutADialog) {
  openLink();
  connectUsb();
  pedal.vanish();
  advance(1s);
  EXPECT_TRUE(read(reconnectingProvider));
  // Together with the first second this makes 11 s, past the 8 s that the recovery waits for the
  // port. It then gives up without reopening, forgets the device name and raises no notice.
  advance(10s);
  EXPECT_FALSE(read(connectionStateProvider));
  EXPECT_FALSE(read(reconnectingProvider));
  EXPECT_FALSE(read(presetLoadingProvider));
  EXPECT_FALSE(read(connectedDeviceNameProvider).has_value());
  EXPECT_FALSE(read(linkLostNoticeProvider).has_value());
  EXPECT_EQ(status(), std::optional<std::string>("connection lost — tap Connect"));
  EXPECT_TRUE(logged("link: recover: \"Ember Crate\" did not come back within 8 s"));
  EXPECT_TRUE(logged("link: recover: STOPPED: \"Ember Crate\" is gone (unplugged, or another pedal plugged in): no "
                     "reopen"));
  EXPECT_TRUE(logged("link: link lost: \"Ember Crate\" is no longer listed (unplugged): no dialog, Connect is free"));
  EXPECT_EQ(service()->stats().lastRecovery->rfind("FAILED: device gone (", 0), 0u);
}

TEST_F(ConnectionOpsTest, ASecondReopenThatIsAnsweredRecoversTheLink) {
  openLink();
  connectUsb();
  pedal.setReply({0x12, 0x30}, {});
  // Started without waiting, so that the pedal can change its behaviour midway. The loop below
  // goes in steps of 10 ms until the first session init is out; its bound on the clock keeps a
  // recovery that never sends from hanging the test.
  auto lost = start(reportLinkLost(*container, "the pedal stopped answering"));
  while (count(kSession) == 0 && clock.now() < Millis(60'000)) advance(10ms);
  // Restored only after the first question went unanswered. Attempt 1 therefore still runs into
  // its 1500 ms limit, and attempt 2 gets the reply, which makes two session inits in all.
  pedal.setReply({0x12, 0x30}, FakePedal::session());
  advance(10s);
  ASSERT_TRUE(lost->done);
  EXPECT_TRUE(read(connectionStateProvider));
  EXPECT_EQ(status(), std::optional<std::string>("USB link recovered"));
  EXPECT_TRUE(logged("link: recover: no reply to the session init 12 30 within 1500 ms"));
  EXPECT_TRUE(logged("link: recover: attempt 2/2 (with a new MIDI access)"));
  EXPECT_EQ(count(kSession), 2);
  EXPECT_EQ(service()->stats().softRecoveriesOk, 1);
  EXPECT_EQ(service()->stats().lastRecovery->rfind("OK: attempt 2 (", 0), 0u);
}

TEST_F(ConnectionOpsTest, TheRecoveryNeverClosesThePortsUnderAnUpload) {
  struct Case {
    const char* what;
    Millis uploadFor;
  };
  for (const Case& c : {Case{"an upload that ends after 10 s", 10s}, Case{"an upload that runs on", 60s}}) {
    SCOPED_TRACE(c.what);
    container.reset();
    openLink();
    connectUsb();
    QorState busy;
    busy.busy = true;
    controller().publish(busy);
    set(presetLoadingProvider, true);  // as the upload's operation holds it
    // Forgets the calls made while connecting, so that the checks below see only what the recovery
    // does to the ports.
    pedal.midi().clearCalls();
    auto lost = start(reportLinkLost(*container, "the pedal stopped answering"));
    // Stops 50 ms early, so the short upload is still running at 9.95 s when the ports are
    // checked. The long one stands at 59.95 s, well past the 30 s after which the recovery gives
    // up.
    advance(c.uploadFor - 50ms);
    if (c.uploadFor < 30s) {
      EXPECT_TRUE(pedal.midi().calls().empty()) << "the ports stay open while it uploads";
      controller().publish(QorState{});
      advance(20s);
      // The end is published 9.95 s after the report, and the prefix leaves the last digits of the
      // logged time open.
      EXPECT_TRUE(loggedStart("link: recover: the upload ended (100"));
      EXPECT_EQ(status(), std::optional<std::string>("USB link recovered"));
      EXPECT_TRUE(read(connectionStateProvider));
    } else {
      EXPECT_TRUE(lost->done);
      EXPECT_TRUE(logged("link: recover: SKIPPED: the upload is still running after 30 s"));
      EXPECT_EQ(service()->stats().lastRecovery->rfind("FAILED: skipped, an upload was still running (", 0), 0u);
      // The last field is true here, unlike in the notices after an unanswered connect or a failed
      // BLE reconnect.
      EXPECT_EQ(read(linkLostNoticeProvider),
                std::optional<LinkLostNotice>(LinkLostNotice{TransportKind::usb, "the pedal stopped answering", true}));
      EXPECT_EQ(status(), std::optional<std::string>("pedal not answering — see the message, then tap Connect"));
      EXPECT_EQ(std::count(pedal.midi().calls().begin(), pedal.midi().calls().end(), "connect " + pedal.deviceId()), 0);
      EXPECT_EQ(std::count(pedal.midi().calls().begin(), pedal.midi().calls().end(), "disconnect " + pedal.deviceId()),
                0)
          << "the ports stay open under the upload that runs on";
      // The recovery did not set this flag and so must not clear it, or other operations could use
      // the link in the middle of the upload.
      EXPECT_TRUE(read(presetLoadingProvider)) << "the flag is the running upload's";
      controller().publish(QorState{});
    }
  }
}

TEST_F(ConnectionOpsTest, ALinkLostReportIsIgnoredInDemoModeWhileNotConnectedOrWhileReconnecting) {
  struct Case {
    const char* what;
    bool demo;
    bool connected;
    bool reconnecting;
  };
  // Each case has exactly one reason to ignore the report. Demo mode and the running reconnect
  // both have the connected flag set, so that neither passes merely because there is no
  // connection.
  for (const Case& c : {Case{"demo mode", true, true, false}, Case{"not connected", false, false, false},
                        Case{"a reconnect runs", false, true, true}}) {
    SCOPED_TRACE(c.what);
    container.reset();
    openLink({qorDemoActiveProvider.overrideWithValue(c.demo)});
    set(connectionStateProvider, c.connected);
    set(reconnectingProvider, c.reconnecting);
    run(reportLinkLost(*container, "lost"));
    EXPECT_TRUE(logTexts().empty());
    EXPECT_EQ(read(connectionStateProvider), c.connected);
    EXPECT_FALSE(read(presetLoadStatusProvider).has_value());
  }
}

TEST_F(ConnectionOpsTest, ALinkLostAfterAFactoryResetWaitsForTheRestart) {
  openLink();
  connectUsb();
  set(factoryResetPendingProvider, std::optional<Millis>(clock.now()));
  // The pending reset explains the silence, so no recovery is started and no notice raised. The
  // report also clears the pending mark, which leaves a later loss to be treated as an ordinary
  // one.
  run(reportLinkLost(*container, "the pedal stopped answering"));
  EXPECT_TRUE(logged("link: link lost after 11 3F (confirm on the pedal): the pedal restarts after its factory reset"));
  EXPECT_EQ(status(), std::optional<std::string>("factory reset — the pedal is restarting; tap Connect when it is back"));
  EXPECT_FALSE(read(factoryResetPendingProvider).has_value());
  EXPECT_FALSE(read(connectionStateProvider));
  EXPECT_FALSE(read(connectedDeviceNameProvider).has_value());
  EXPECT_EQ(service()->stats().softRecoveries, 0);
  EXPECT_FALSE(read(linkLostNoticeProvider).has_value());
}

// ---- heartbeat and disconnect ----

TEST_F(ConnectionOpsTest, TheUsbHeartbeatReadsTheSettingsEveryOtherBeat) {
  openLink();
  connectUsb();
  advance(5s);  // the connect's own read is older than 3.5 s
  mark();
  const Millis base = clock.now();
  std::vector<Millis> reads;
  // Beats fall at 0, 2000, 4000 and 6000 ms. At 2000 the last read is 2 s old, below 3.5 s, so it
  // is skipped; at 4000 it is 4 s old and is repeated; at 6000 it is 2 s old again.
  for (int beat = 0; beat < 4; ++beat) {
    const int before = count(kGlobal);
    run(deviceHeartbeat(*container));
    if (count(kGlobal) > before) reads.push_back(Millis(beat * 2000));
    // Moves to a fixed time from base instead of adding 2 s, so the time a heartbeat itself takes
    // does not shift the later beats.
    advanceTo(base + Millis((beat + 1) * 2000));
  }
  EXPECT_EQ(reads, (std::vector<Millis>{0ms, 4000ms}));
}

TEST_F(ConnectionOpsTest, TheHeartbeatFindsAnUnpluggedUsbPedal) {
  struct Case {
    const char* what;
    bool afterFactoryReset;
    std::string status;
  };
  for (const Case& c : {Case{"unplugged", false, "connection lost — tap Connect"},
                        Case{"restarting after a factory reset", true,
                             "factory reset — the pedal is restarting; tap Connect when it is back"}}) {
    SCOPED_TRACE(c.what);
    container.reset();
    // The previous case left the pedal unplugged, and the connect below needs its port.
    pedal.reappear();
    openLink();
    connectUsb();
    wiring.clear();  // only the heartbeat notices
    if (c.afterFactoryReset) set(factoryResetPendingProvider, std::optional<Millis>(clock.now()));
    advance(5s);
    mark();
    pedal.vanish();
    run(deviceHeartbeat(*container));
    EXPECT_FALSE(read(connectionStateProvider));
    EXPECT_FALSE(read(connectedDeviceNameProvider).has_value());
    EXPECT_EQ(read(detectedDeviceModelProvider), DeviceModel::unknown);
    EXPECT_EQ(status(), std::optional<std::string>(c.status));
    EXPECT_FALSE(read(factoryResetPendingProvider).has_value());
    // The heartbeat looks for the port before it reads, so nothing is sent to a pedal that is
    // gone.
    EXPECT_EQ(count(kGlobal), 0);
    EXPECT_FALSE(read(linkLostNoticeProvider).has_value());
  }
}

TEST_F(ConnectionOpsTest, TheHeartbeatLeavesTheLinkAloneWhileNotConnectedOrRecovering) {
  openLink();
  run(deviceHeartbeat(*container));
  EXPECT_TRUE(framesSinceMark().empty());

  connectUsb();
  // Without this the vanishing port would also reach the listener, and the check below would no
  // longer be about the heartbeat alone.
  wiring.clear();
  set(reconnectingProvider, true);
  pedal.vanish();
  run(deviceHeartbeat(*container));
  EXPECT_TRUE(read(connectionStateProvider)) << "no port check during a recovery";
}

TEST_F(ConnectionOpsTest, TheUsersDisconnectTurnsAutoConnectOff) {
  // The stored profile is for BLE although the link is USB. This shows that the disconnect turns
  // off auto-connect whatever the transport, while the stored BLE id stays.
  run(prefs->saveProfile(TransportKind::ble, std::string("Ember Crate BLE"), kBleId));
  openLink();
  connectUsb();
  set(lastBleTargetProvider, std::optional<std::string>("Ember Crate BLE"));
  run(disconnectDevice(*container));
  EXPECT_FALSE(read(connectionStateProvider));
  EXPECT_FALSE(read(lastBleTargetProvider).has_value());
  EXPECT_EQ(status(), std::optional<std::string>("disconnected"));
  // The name is kept after the user's own disconnect, whereas a lost link clears it.
  EXPECT_EQ(read(connectedDeviceNameProvider), std::optional<std::string>("Ember Crate"));
  EXPECT_FALSE(prefs->autoConnectProfile().has_value());
  EXPECT_EQ(store->getString(ConnectionPrefs::bleIdKey), std::optional<std::string>(kBleId));
  EXPECT_FALSE(pedal.midi().isOpen(pedal.deviceId()));

  // A new container on the same store stands for the next app start.
  container.reset();
  openLink();
  run(autoConnectOnStartup(*container));
  EXPECT_FALSE(read(connectionStateProvider)) << "no auto-connect after a restart";
}

// ---- BLE ----

TEST_F(ConnectionOpsTest, TheUsersBleConnectTakesThePickedDeviceAndStoresIt) {
  addBlePedalAndItsTwin();
  openLink();
  set(transportKindProvider, TransportKind::ble);
  // Wired again because the transport kind has changed since openLink().
  wire();
  run(connectAndPersist(*container, std::string("Ember Crate BLE"), kBleId));
  EXPECT_TRUE(read(connectionStateProvider));
  ASSERT_FALSE(ble.made.empty());
  // Both devices have the same name and the other one advertises first, so only the id can have
  // led to this one.
  EXPECT_TRUE(ble.made.back()->isConnected(kBleId));
  EXPECT_FALSE(ble.made.back()->isConnected("BB:00:00:00:00:02"));
  EXPECT_EQ(read(trustedDeviceNameProvider), std::optional<std::string>("Ember Crate BLE"));
  const std::optional<ConnectionProfile> profile = prefs->autoConnectProfile();
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->bleId, std::optional<std::string>(kBleId));
  EXPECT_TRUE(logged("link: sync: connect start (ble, \"Ember Crate BLE\")"));
  EXPECT_TRUE(loggedStart("link: ble first reply ok ("));
}

TEST_F(ConnectionOpsTest, AFirstBleConnectWithoutAnswerFailsAtTheFirstReply) {
  addBlePedal();
  bleSilent = true;
  openLink();
  set(transportKindProvider, TransportKind::ble);
  run(connectAndPersist(*container, std::string("Ember Crate BLE"), kBleId));
  EXPECT_FALSE(read(connectionStateProvider));
  const std::optional<BleConnectException> failure = read(bleConnectFailedProvider);
  ASSERT_TRUE(failure);
  // The BLE connection itself succeeds, and only the answer to the first message is absent. The
  // failure must name that step, and no profile may be stored for a pedal that never answered.
  EXPECT_EQ(failure->step(), BleConnectStep::firstReply);
  EXPECT_TRUE(failure->timedOut());
  EXPECT_EQ(status(), std::optional<std::string>("Bluetooth connect failed (waiting for the pedal's first reply) — see the message"));
  EXPECT_FALSE(prefs->autoConnectProfile().has_value());
}

TEST_F(ConnectionOpsTest, ADroppedBleConnectionIsReconnected) {
  addBlePedal();
  openLink();
  set(transportKindProvider, TransportKind::ble);
  wire();
  run(connectAndPersist(*container, std::string("Ember Crate BLE"), kBleId));
  ASSERT_TRUE(read(connectionStateProvider));
  advance(10s);
  mark();
  FakeBleCentral& central = *ble.made.back();
  // Forgets the scans of the first connect, so that scans() counts only those after the drop.
  central.clearCalls();
  central.dropLink(kBleId);
  clock.flush();
  EXPECT_FALSE(read(connectionStateProvider));
  EXPECT_EQ(status(), std::optional<std::string>("connection lost — reconnecting (1/3)…"));
  const auto scans = [&central] {
    return std::count_if(central.calls().begin(), central.calls().end(),
                         [](const std::string& call) { return call.rfind("startScan", 0) == 0; });
  };
  // 399 ms and then 1 ms more pin the delay to exactly 400 ms: no scan just before, one scan right
  // at it.
  advance(399ms);
  EXPECT_EQ(scans(), 0) << "the first try waits 400 ms";
  advance(1ms);
  EXPECT_EQ(scans(), 1);
  advance(20s);
  EXPECT_TRUE(read(connectionStateProvider));
  EXPECT_FALSE(read(reconnectingProvider));
  EXPECT_EQ(status(), std::optional<std::string>("reconnected"));
  EXPECT_TRUE(central.isConnected(kBleId));
  EXPECT_TRUE(std::any_of(central.writes().begin(), central.writes().end(),
                          [](const FakeBleCentral::Write& w) { return w.data == BleFraming::toWire(kSession); }))
      << "the reconnect checked that the pedal answers";
}

TEST_F(ConnectionOpsTest, ADroppedBleConnectionWhosePedalIsGoneIsTriedThreeTimes) {
  struct Case {
    const char* what;
    bool afterFactoryReset;
  };
  for (const Case& c : {Case{"gone", false}, Case{"restarting after a factory reset", true}}) {
    SCOPED_TRACE(c.what);
    container.reset();
    // Both hold pointers to the last case's centrals, which the timer would go on polling. They
    // are cleared together and before the clock moves again.
    ble.made.clear();
    bleSeen.clear();
    addBlePedal();
    openLink();
    set(transportKindProvider, TransportKind::ble);
    wire();
    run(connectAndPersist(*container, std::string("Ember Crate BLE"), kBleId));
    ASSERT_TRUE(read(connectionStateProvider));
    advance(10s);
    FakeBleCentral& central = *ble.made.back();
    // Twenty failures are more than the three tries are expected to use, so no connect succeeds by
    // running out of scripted results.
    for (int i = 0; i < 20; ++i) central.scriptConnect(kBleId, FakeBleCentral::Outcome::fail("unreachable"));
    if (c.afterFactoryReset) set(factoryResetPendingProvider, std::optional<Millis>(clock.now()));
    std::vector<std::string> statuses;
    // The subscription has to stay in a variable, as the texts are recorded only while it lives.
    auto listening = container->listen(presetLoadStatusProvider,
                      [&statuses](const std::optional<std::string>*, const std::optional<std::string>& next) {
                        if (next) statuses.push_back(*next);
                      });
    central.dropLink(kBleId);
    advance(5min);
    EXPECT_FALSE(read(connectionStateProvider));
    EXPECT_FALSE(read(reconnectingProvider));
    std::vector<std::string> tries;
    // Only the announcements of the tries are compared, since other status texts may come between
    // them.
    for (const std::string& s : statuses) {
      if (s.rfind("connection lost — reconnecting", 0) == 0) tries.push_back(s);
    }
    EXPECT_EQ(tries, (std::vector<std::string>{"connection lost — reconnecting (1/3)…",
                                               "connection lost — reconnecting (2/3)…",
                                               "connection lost — reconnecting (3/3)…"}));
    // The tries are the same in both cases. A pending factory reset changes only the closing text
    // and is cleared with it.
    if (c.afterFactoryReset) {
      EXPECT_EQ(status(), std::optional<std::string>("factory reset — the pedal is restarting; tap Connect when it is back"));
      EXPECT_FALSE(read(factoryResetPendingProvider).has_value());
    } else {
      ASSERT_TRUE(status());
      EXPECT_EQ(status()->rfind("reconnect failed (", 0), 0u) << *status();
      EXPECT_NE(status()->find(") — tap Connect"), std::string::npos);
    }
  }
}

TEST_F(ConnectionOpsTest, ALostBleLinkIsReconnectedOnceAfterHalfASecond) {
  addBlePedal();
  openLink();
  set(transportKindProvider, TransportKind::ble);
  wire();
  run(connectAndPersist(*container, std::string("Ember Crate BLE"), kBleId));
  ASSERT_TRUE(read(connectionStateProvider));
  advance(10s);
  std::vector<std::string> statuses;
  auto listening = container->listen(presetLoadStatusProvider,
                    [&statuses](const std::optional<std::string>*, const std::optional<std::string>& next) {
                      if (next) statuses.push_back(*next);
                    });
  // The loss is reported by hand while the pedal still answers, so the one automatic reconnect
  // succeeds and the call ends connected again.
  run(reportLinkLost(*container, "no reply to 3 frames"));
  EXPECT_TRUE(read(connectionStateProvider));
  EXPECT_FALSE(read(linkLostNoticeProvider).has_value());
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(statuses[0], "pedal not answering — link lost");
  EXPECT_EQ(statuses[1], "pedal not answering — reconnecting…");
  EXPECT_EQ(statuses.back(), "reconnected");
  EXPECT_TRUE(logged("link: automatic reconnect: the pedal answers again"));
  EXPECT_TRUE(logged("link: LINK LOST (ble, \"Ember Crate BLE\"): no reply to 3 frames"));

  // Once more, with the pedal silent: the notice.
  bleSilent = true;
  // The same report with a silent pedal: the reconnect reaches it but gets no answer, so the link
  // is given up and the notice carries the reason first reported.
  run(reportLinkLost(*container, "no reply to 3 frames"));
  EXPECT_FALSE(read(connectionStateProvider));
  EXPECT_TRUE(logged("link: automatic reconnect: the pedal still does not answer"));
  EXPECT_EQ(read(linkLostNoticeProvider),
            std::optional<LinkLostNotice>(LinkLostNotice{TransportKind::ble, "no reply to 3 frames", false}));
}

TEST_F(ConnectionOpsTest, AReconnectAfterALostBleLinkKeepsThePickedPedal) {
  addBlePedalAndItsTwin();
  openLink();
  set(transportKindProvider, TransportKind::ble);
  wire();
  run(connectAndPersist(*container, std::string("Ember Crate BLE"), kBleId));
  ASSERT_TRUE(read(connectionStateProvider));
  advance(10s);
  // The reconnect has to use the stored id as well. By name alone it would take the twin, whose
  // advertisement comes first.
  run(reportLinkLost(*container, "no reply to 3 frames"));
  ASSERT_TRUE(read(connectionStateProvider));
  ASSERT_FALSE(ble.made.empty());
  EXPECT_TRUE(ble.made.back()->isConnected(kBleId));
  EXPECT_FALSE(ble.made.back()->isConnected("BB:00:00:00:00:02")) << "the other pedal of the name was taken";
}

TEST_F(ConnectionOpsTest, ABleAutoConnectTriesFourTimesThenGivesUp) {
  run(prefs->saveProfile(TransportKind::ble, std::string("Ember Crate BLE"), kBleId));
  openLink();  // no pedal advertises
  std::vector<std::string> statuses;
  auto listening = container->listen(presetLoadStatusProvider,
                    [&statuses](const std::optional<std::string>*, const std::optional<std::string>& next) {
                      if (next) statuses.push_back(*next);
                    });
  auto started = start(autoConnectOnStartup(*container));
  EXPECT_EQ(read(autoConnectingProvider), std::optional<std::string>("Ember Crate BLE"));
  advance(5min);
  ASSERT_TRUE(started->done);
  // Four tries give four texts: the first try is not announced, the next three are "looking again"
  // 1/3 to 3/3, and the last text reports the failure.
  EXPECT_EQ(statuses.size(), 4u);
  EXPECT_EQ(statuses[0], "auto-connect: looking again (1/3)…");
  EXPECT_EQ(statuses[2], "auto-connect: looking again (3/3)…");
  ASSERT_TRUE(status());
  EXPECT_EQ(status()->rfind("reconnect failed (", 0), 0u);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_TRUE(loggedStart("link: auto-connect try " + std::to_string(i) + " of 4 failed: ")) << i;
  }
  EXPECT_FALSE(read(autoConnectingProvider).has_value());
}

TEST_F(ConnectionOpsTest, StoppingABleAutoConnectEndsItWithoutAFailureText) {
  run(prefs->saveProfile(TransportKind::ble, std::string("Ember Crate BLE"), kBleId));
  openLink();
  auto started = start(autoConnectOnStartup(*container));
  // Puts the stop in the middle of the first try, while it is still looking for the pedal.
  advance(1s);
  std::vector<std::optional<std::string>> progress;
  // Listening starts only now, so the list holds nothing but what the stop itself shows: its
  // message, then empty.
  auto listening = container->listen(
      connectProgressProvider,
      [&progress](const std::optional<std::string>*, const std::optional<std::string>& next) { progress.push_back(next); });
  auto stopped = start(stopAutoConnect(*container));
  advance(9s);
  EXPECT_EQ(progress, (std::vector<std::optional<std::string>>{"Stopping the auto-connect…", std::nullopt}));
  EXPECT_TRUE(stopped->done);
  EXPECT_TRUE(started->done);
  EXPECT_FALSE(read(connectProgressProvider).has_value());
  EXPECT_FALSE(read(autoConnectingProvider).has_value());
  EXPECT_TRUE(logged("link: auto-connect: stopped by the user (B-084)"));
  // The interrupted try must not be logged as failed, and no status text may remain, because the
  // user ended it.
  EXPECT_FALSE(loggedStart("link: auto-connect try"));
  EXPECT_FALSE(status().has_value());
}

TEST_F(ConnectionOpsTest, AUserDisconnectOverBleLeavesTheDropUnanswered) {
  addBlePedal();
  openLink();
  set(transportKindProvider, TransportKind::ble);
  wire();
  run(connectAndPersist(*container, std::string("Ember Crate BLE"), kBleId));
  ASSERT_TRUE(read(connectionStateProvider));
  advance(10s);
  run(disconnectDevice(*container));
  // A drop would be followed by a try after 400 ms, so 5 s are enough to show that the listener,
  // although wired, started no reconnect.
  advance(5s);
  EXPECT_FALSE(read(connectionStateProvider));
  EXPECT_FALSE(read(reconnectingProvider));
  EXPECT_EQ(status(), std::optional<std::string>("disconnected"));
}

}  // namespace
}  // namespace zumbralo::state_test
