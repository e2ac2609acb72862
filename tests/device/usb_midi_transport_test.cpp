/*
 * Checks how SysEx frames are turned into bytes, how a lost port is recognised, and how the USB
 * transport behaves on a fake port client and a virtual clock. The fixture hands the client to the
 * transport but keeps a plain pointer to it, so that a test can add devices, inject packets and
 * read the calls made. Two subscriptions collect the packets passed on and the connection events.
 * Work that needs no waiting is finished when run returns; a port check with a slow listing and a
 * reopen move on as the test advances the clock.
 */
#include "zumbralo/device/usb_midi_transport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/platform/fake_midi_port_client.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

using Outcome = test_support::Outcome<void>;

std::shared_ptr<Outcome> run(QCoro::Task<void> task) { return test_support::start(std::move(task)); }

class UsbMidiTransportTest : public ::testing::Test {
 protected:
  UsbMidiTransportTest() {
    auto client = std::make_unique<FakeMidiPortClient>(sharedClock);
    midi = client.get();
    usb = std::make_unique<UsbMidiTransport>(sharedClock, std::move(client));
    packetsSub = usb->rawPackets().listen([this](const Bytes& b) { packets.push_back(b); });
    eventsSub = usb->connectionEvents()->listen([this](bool up) { events.push_back(up); });
  }
  // The callbacks write into members of this fixture, so the listening ends first; then the
  // transport goes and the clock runs out the tasks still waiting. midi must not be used once usb
  // is reset.
  ~UsbMidiTransportTest() override {
    packetsSub.cancel();
    eventsSub.cancel();
    usb.reset();
    test_support::runUntilIdle(clock);
  }

  // A failed ASSERT leaves just this helper, not the test that called it, so the test body still
  // goes on after a failed connect.
  void connect(std::optional<std::string> name = std::nullopt) {
    auto out = run(usb->connect(std::move(name)));
    ASSERT_TRUE(out->done);
    ASSERT_EQ(out->error, "");
  }

  std::shared_ptr<VirtualClock> sharedClock = std::make_shared<VirtualClock>();
  VirtualClock& clock = *sharedClock;
  FakeMidiPortClient* midi = nullptr;
  std::unique_ptr<UsbMidiTransport> usb;
  std::vector<Bytes> packets;
  std::vector<bool> events;
  Subscription packetsSub;
  Subscription eventsSub;
};

TEST(MidiFraming, ToWireDropsThePrefixAndReadsHexPairs) {
  // Of 8080F0050900F7 the leading 8080 is dropped and the other ten digits give five bytes.
  const Bytes expected{0xF0, 0x05, 0x09, 0x00, 0xF7};
  EXPECT_EQ(MidiFraming::toWire("8080F0050900F7"), expected);
  EXPECT_EQ(MidiFraming::toWire("f0050900f7"), expected) << "no prefix, lower case";
  EXPECT_EQ(MidiFraming::toWire("8080f0050900f7"), expected);

  struct Bad {
    const char* frame;
    const char* error;
  };
  // The index in the message counts byte pairs after the prefix: in 8080F0ZZ, F0 is 0 and ZZ is 1.
  // F0+1F7 guards against number parsing that takes +1 as a signed value.
  for (const Bad& bad : {Bad{"8080F0F", "hex string has odd length"}, Bad{"8080F0ZZ", "invalid hex byte at 1"},
                         Bad{"F0+1F7", "invalid hex byte at 1"}}) {
    try {
      MidiFraming::toWire(bad.frame);
      ADD_FAILURE() << bad.frame << " was accepted";
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), bad.error) << bad.frame;
    }
  }
}

TEST(MidiPortsLost, OnlyWhenNeitherIdentifierNorNameIsListed) {
  // The port counts as there when a listed device has the same identifier or, ignoring case, the
  // same whole name; a longer name that starts with it does not count.
  const MidiDevice open{"Ember Crate MIDI 1", "a", {}, {}};
  struct Case {
    const char* what;
    std::vector<MidiDevice> listed;
    bool lost;
  };
  const Case cases[] = {
      {"still listed", {open}, false},
      {"nothing listed", {}, true},
      {"other devices only", {{"Keyboard", "k", {}, {}}}, true},
      {"back under a new identifier", {{"EMBER CRATE midi 1", "b", {}, {}}}, false},
      {"same identifier, other name", {{"Renamed", "a", {}, {}}}, false},
      {"a name that only contains it", {{"Ember Crate MIDI 1 (2)", "c", {}, {}}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(midiPortsLost(open, c.listed), c.lost) << c.what;
}

TEST_F(UsbMidiTransportTest, ConnectOpensTheFirstDeviceWhoseNameContainsTheTarget) {
  // The search ignores case and takes a part of a name, so ember crate fits both e1 and e2, and
  // the earlier one in the list wins.
  midi->addDevice("Keyboard", "k");
  midi->addDevice("Ember Crate MIDI 1", "e1");
  midi->addDevice("Ember Crate MIDI 2", "e2");
  connect("ember crate");
  ASSERT_TRUE(usb->device());
  EXPECT_EQ(usb->device()->id, "e1");
  EXPECT_EQ(usb->lastDeviceName(), "Ember Crate MIDI 1");
  EXPECT_TRUE(midi->isOpen("e1"));
  EXPECT_FALSE(midi->isOpen("e2"));
}

TEST_F(UsbMidiTransportTest, ConnectWithoutANameTargetsTheEmberCrate) {
  midi->addDevice("Cinder Vane", "c");
  midi->addDevice("EMBER CRATE", "e");
  connect();
  EXPECT_EQ(usb->device()->id, "e");
}

TEST_F(UsbMidiTransportTest, ConnectFailuresNameTheTargetAsPassedAndLeaveTheLinkClosed) {
  midi->addDevice("Keyboard", "k");
  struct Case {
    std::optional<std::string> name;
    const char* error;
  };
  for (const Case& c : {Case{std::nullopt, "No MIDI device matching \"Ember Crate\""},
                        Case{"Foo", "No MIDI device matching \"Foo\""}}) {
    auto out = run(usb->connect(c.name));
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->error, c.error);
  }

  midi->setListing(FakeMidiPortClient::Listing::absent);
  auto absent = run(usb->connect("Keyboard"));
  EXPECT_EQ(absent->error, "No MIDI device matching \"Keyboard\"") << "an absent list is empty";

  midi->setListing(FakeMidiPortClient::Listing::answer);
  // This time the device is found and the opening itself fails, so neither a device nor a name to
  // reopen may be left behind.
  midi->failNextConnect("Keyboard", "port busy");
  auto refused = run(usb->connect("Keyboard"));
  EXPECT_EQ(refused->error, "port busy") << "the client's error passes out";
  EXPECT_FALSE(usb->device());
  EXPECT_FALSE(usb->lastDeviceName());
}

TEST_F(UsbMidiTransportTest, SendFrameSendsTheSysExToTheOpenDevice) {
  // Refused with no device open; the list of sent frames further down shows that nothing reached
  // the client.
  auto closed = run(usb->sendFrame("8080F0050900F7"));
  EXPECT_EQ(closed->error, "USB MIDI: no device open (connection lost)");

  midi->addDevice("Ember Crate", "e");
  connect();
  auto sent = run(usb->sendFrame("8080F0050900F7"));
  EXPECT_EQ(sent->error, "");
  auto bad = run(usb->sendFrame("8080F0ZZ"));
  EXPECT_EQ(bad->error, "invalid hex byte at 1");
  EXPECT_EQ(midi->sent(), (std::vector<FakeMidiPortClient::Sent>{{"e", {0xF0, 0x05, 0x09, 0x00, 0xF7}}}));

  run(usb->disconnect());
  auto after = run(usb->sendFrame("8080F0050900F7"));
  EXPECT_EQ(after->error, "USB MIDI: no device open (connection lost)");
}

TEST_F(UsbMidiTransportTest, PassesOnOnlyThePacketsOfTheOpenDeviceAndCountsTheRest) {
  midi->addDevice("Ember Crate", "e");
  midi->addDevice("Keyboard", "k");
  midi->inject("e", {0xF0, 0x01, 0xF7});  // nothing open yet
  connect();
  midi->inject("e", {0xF0, 0x02, 0xF7});
  midi->inject("k", {0x90, 0x40, 0x7F});
  midi->inject("e", {0xF8});
  EXPECT_EQ(packets, (std::vector<Bytes>{{0xF0, 0x02, 0xF7}, {0xF8}}));
  // The packet before the connect and the one from the keyboard; the packet after the disconnect
  // makes it three.
  EXPECT_EQ(usb->droppedPackets(), 2);

  run(usb->disconnect());
  midi->inject("e", {0xF0, 0x03, 0xF7});
  EXPECT_EQ(packets.size(), 2u) << "a closed link passes nothing on";
  EXPECT_EQ(usb->droppedPackets(), 3);
}

TEST_F(UsbMidiTransportTest, OnlyChangesOtherThanArrivalsStartAPortCheck) {
  midi->addDevice("Ember Crate", "e");
  midi->reportChange(MidiSetupChangeKind::deviceStateChanged);
  connect();
  midi->clearCalls();
  midi->addDevice("Keyboard", "k");
  midi->reportChange(MidiSetupChangeKind::deviceConnected);
  EXPECT_TRUE(midi->calls().empty());

  for (auto kind : {MidiSetupChangeKind::deviceStateChanged, MidiSetupChangeKind::deviceDisconnected,
                    MidiSetupChangeKind::deviceDisappeared}) {
    midi->clearCalls();
    midi->reportChange(kind);
    EXPECT_EQ(midi->calls(), std::vector<std::string>{"devices"});
  }
  EXPECT_TRUE(events.empty()) << "the device is still listed";

  run(usb->disconnect());
  midi->clearCalls();
  midi->reportChange(MidiSetupChangeKind::deviceStateChanged);
  EXPECT_TRUE(midi->calls().empty()) << "a change while no device is open does nothing";
}

TEST_F(UsbMidiTransportTest, AVanishedPortIsReportedOncePerCheckAndTheLinkStaysOpen) {
  midi->addDevice("Ember Crate", "e");
  connect();
  // The fake reports the removal itself, which starts the first check; the reported change after
  // it starts a second, hence two events of false.
  midi->removeDevice("e");
  EXPECT_EQ(events, std::vector<bool>{false});
  midi->reportChange(MidiSetupChangeKind::deviceDisconnected);
  EXPECT_EQ(events, (std::vector<bool>{false, false}));
  EXPECT_TRUE(usb->device()) << "closing is the owner's decision";

  events.clear();
  midi->addDevice("EMBER CRATE", "e2");  // back under a new identifier, same name
  midi->reportChange(MidiSetupChangeKind::deviceStateChanged);
  EXPECT_TRUE(events.empty());
}

TEST_F(UsbMidiTransportTest, ASlowOrFailedListingReportsNothing) {
  midi->addDevice("Ember Crate", "e");
  connect();
  // The removal at 0 s starts a listing that answers at 3 s. The clock stops at 2 s and at 4 s, so
  // the events are read before and after that answer.
  midi->setListingDelay(3s);
  midi->removeDevice("e");
  midi->reportChange(MidiSetupChangeKind::deviceDisconnected);  // a check already runs
  clock.advance(2s);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(midi->calls().back(), "devices");
  clock.advance(2s);  // the late answer is dropped
  EXPECT_TRUE(events.empty());

  midi->setListingDelay(0ms);
  // A failed listing says nothing about the port, so it must not count as a loss; the check has to
  // end all the same, or the next change would start none.
  midi->setListing(FakeMidiPortClient::Listing::fail);
  midi->reportChange(MidiSetupChangeKind::deviceStateChanged);
  EXPECT_TRUE(events.empty());

  midi->setListing(FakeMidiPortClient::Listing::answer);
  midi->reportChange(MidiSetupChangeKind::deviceStateChanged);
  EXPECT_EQ(events, std::vector<bool>{false}) << "the next change checks again";
}

TEST_F(UsbMidiTransportTest, ACheckThatOutlivesItsDeviceReportsNothing) {
  midi->addDevice("Ember Crate", "e");
  connect();
  // Set before the removal, so that the check it starts is still waiting when the device is
  // closed. Its answer would say lost, but of a device that is no longer open.
  midi->setListingDelay(1s);
  midi->removeDevice("e");
  run(usb->disconnect());
  clock.advance(1s);
  EXPECT_TRUE(events.empty());
}

TEST_F(UsbMidiTransportTest, DisconnectClosesTheDeviceAndRemembersItsName) {
  run(usb->disconnect());  // nothing open: harmless
  midi->addDevice("Ember Crate MIDI 1", "e");
  connect();
  midi->clearCalls();
  auto out = run(usb->disconnect());
  EXPECT_TRUE(out->done);
  EXPECT_EQ(midi->calls(), std::vector<std::string>{"disconnect e"});
  EXPECT_FALSE(usb->device());
  EXPECT_EQ(usb->lastDeviceName(), "Ember Crate MIDI 1");
}

TEST_F(UsbMidiTransportTest, ReopenClosesWaitsAndOpensTheSameDeviceAgain) {
  midi->addDevice("Ember Crate MIDI 1", "e");
  connect();
  midi->clearCalls();
  std::vector<std::string> log;
  // The first part runs up to the wait within this call, so the ports are closed at once; 1499 ms
  // and 1 ms then test both sides of the 1500 ms.
  auto out = run(usb->reopenPorts(true, [&log](const std::string& l) { log.push_back(l); }, 1500ms));
  EXPECT_EQ(midi->calls(), std::vector<std::string>{"disconnect e"});
  EXPECT_FALSE(usb->device());

  midi->inject("e", {0xF0, 0x01, 0xF7});
  EXPECT_TRUE(packets.empty()) << "nothing is passed on while the ports are closed";

  clock.advance(1499ms);
  EXPECT_FALSE(out->done);
  clock.advance(1ms);
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->error, "");
  // The device is looked up again after the wait and not reused from before, so a device that is
  // gone by then is noticed.
  EXPECT_EQ(midi->calls(), (std::vector<std::string>{"disconnect e", "devices", "connect e"}));
  EXPECT_EQ(log, (std::vector<std::string>{
                     "closing the MIDI input and output ports of \"Ember Crate MIDI 1\"",
                     "keeping the MIDI access (native app: the MIDI plugin cannot be torn down and reused)",
                     "waiting 1500 ms with the ports closed",
                     "reopening \"Ember Crate MIDI 1\"",
                     "ports open again",
                 }));

  midi->inject("e", {0xF0, 0x02, 0xF7});
  EXPECT_EQ(packets, (std::vector<Bytes>{{0xF0, 0x02, 0xF7}}));
  midi->removeDevice("e");
  EXPECT_EQ(events, std::vector<bool>{false}) << "the port watch runs again";
}

TEST_F(UsbMidiTransportTest, ReopenAfterDisconnectUsesTheRememberedName) {
  midi->addDevice("Ember Crate MIDI 1", "e");
  connect();
  run(usb->disconnect());
  midi->clearCalls();
  std::vector<std::string> log;
  // With nothing open there is nothing to close, so the log starts at the wait; with false as the
  // first argument the line about the MIDI access is left out as well.
  auto out = run(usb->reopenPorts(false, [&log](const std::string& l) { log.push_back(l); }, 1500ms));
  clock.advance(1500ms);
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->error, "");
  EXPECT_EQ(log, (std::vector<std::string>{"waiting 1500 ms with the ports closed", "reopening \"Ember Crate MIDI 1\"",
                                           "ports open again"}));
  EXPECT_EQ(midi->calls(), (std::vector<std::string>{"devices", "connect e"}));
}

TEST_F(UsbMidiTransportTest, ReopenFailures) {
  // No device was ever opened and no name is kept, so it fails without a wait. The empty second
  // argument means no log.
  auto unknown = run(usb->reopenPorts(false, {}, 1500ms));
  EXPECT_EQ(unknown->error, "USB MIDI: no device to reopen");

  midi->addDevice("Ember Crate MIDI 1", "e");
  connect();
  midi->removeDevice("e");
  auto gone = run(usb->reopenPorts(false, {}, 1500ms));
  clock.advance(1500ms);
  ASSERT_TRUE(gone->done);
  EXPECT_EQ(gone->error, "No MIDI device matching \"Ember Crate MIDI 1\"");
  EXPECT_FALSE(usb->device()) << "a failed reopen ends closed";
  EXPECT_EQ(usb->lastDeviceName(), "Ember Crate MIDI 1");
}

TEST_F(UsbMidiTransportTest, DroppingTheTransportDuringAReopenEndsTheWorkQuietly) {
  midi->addDevice("Ember Crate", "e");
  connect();
  auto out = run(usb->reopenPorts(false, {}, 1500ms));
  packetsSub.cancel();
  eventsSub.cancel();
  // The reopen is in the middle of its wait when its transport goes. On waking it must notice this
  // and end with an error, not work on destroyed members.
  usb.reset();
  clock.advance(1500ms);
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->error, "USB MIDI: transport closed");
}

TEST(UsbMidiTransportWithoutStreams, ConnectsAndSendsWhenTheClientOffersNoStreams) {
  auto sharedClock = std::make_shared<VirtualClock>();
  auto client = std::make_unique<FakeMidiPortClient>(sharedClock);
  FakeMidiPortClient* midi = client.get();
  // Set before the transport takes the client, which is why the fixture is not used here: it
  // builds its transport before a test body runs.
  midi->setStreamsAbsent(true);
  midi->addDevice("Ember Crate", "e");
  UsbMidiTransport usb(sharedClock, std::move(client));
  auto connected = run(usb.connect());
  EXPECT_EQ(connected->error, "");
  auto sent = run(usb.sendFrame("F0F7"));
  EXPECT_EQ(sent->error, "");
  EXPECT_EQ(midi->sent().size(), 1u);
}

}  // namespace
}  // namespace zumbralo
