/*
 * Checks how flat lists of port names become devices, how two device lists become change events,
 * and how RtMidiPortClient behaves with or without a MIDI service. The grouping and comparison
 * tests are pure functions on literal data. The client tests run detached coroutines that must
 * finish before detach returns, and push one packet through a probe to follow it from the
 * receiving side, over Qt's event queue, to a listener.
 */
#include "zumbralo/platform/rtmidi_port_client.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {
namespace {

using Kind = MidiSetupChangeKind;

TEST(GroupMidiPorts, GroupsAlsaPortsByClientAndKeepsOtherNamesWhole) {
  const auto devices = groupMidiPorts(
      {"Midi Through:Midi Through Port-0 14:0", "Ember Crate:Ember Crate MIDI 1 24:0", "Ember Crate:Ember Crate MIDI 2 24:1"},
      {"Ember Crate:Ember Crate MIDI 1 24:0", "Synth Out", "Midi Through:Midi Through Port-0 14:0"});
  // The identifier is the client name plus the client number: ports 24:0 and 24:1 both fall under
  // "Ember Crate 24". Devices stand in order of first appearance, inputs before outputs, so "Synth
  // Out", found among the outputs alone, comes last. Having no client prefix, its whole name
  // serves as both name and identifier.
  const std::vector<MidiDevice> expected{
      {"Midi Through", "Midi Through 14", {{"Midi Through:Midi Through Port-0 14:0"}}, {{"Midi Through:Midi Through Port-0 14:0"}}},
      {"Ember Crate",
       "Ember Crate 24",
       {{"Ember Crate:Ember Crate MIDI 1 24:0"}, {"Ember Crate:Ember Crate MIDI 2 24:1"}},
       {{"Ember Crate:Ember Crate MIDI 1 24:0"}}},
      {"Synth Out", "Synth Out", {}, {{"Synth Out"}}},
  };
  EXPECT_EQ(devices, expected);
}

TEST(GroupMidiPorts, TheSameDevicePluggedInAgainKeepsItsNameButNotItsIdentifier) {
  const auto before = groupMidiPorts({"Ember Crate:Ember Crate MIDI 1 24:0"}, {});
  // A new client number, 28 for 24, is the sole difference, and it has to reach the identifier but
  // not the name.
  const auto after = groupMidiPorts({"Ember Crate:Ember Crate MIDI 1 28:0"}, {});
  EXPECT_EQ(before.front().name, after.front().name);
  EXPECT_NE(before.front().id, after.front().id);
}

TEST(MidiSetupChanges, ReportsDevicesGoneNewAndChanged) {
  const MidiDevice pedal{"Ember Crate", "Ember Crate 24", {{"in"}}, {{"out"}}};
  const MidiDevice keys{"Keys", "Keys 20", {{"k"}}, {}};
  MidiDevice pedalLessPorts = pedal;
  // Same identifier with fewer ports: this must read as a state change, not as a device going and
  // another coming.
  pedalLessPorts.outputPorts.clear();
  const MidiDevice pedalAgain{"Ember Crate", "Ember Crate 28", {{"in"}}, {{"out"}}};

  struct Case {
    const char* what;
    std::vector<MidiDevice> before, after;
    std::vector<std::pair<Kind, std::string>> changes;
  };
  // Devices are matched by identifier, not by name. Going from "Ember Crate 24" to "Ember Crate
  // 28" therefore gives two changes under one name, with the disappearance first; the comparison
  // below is order-sensitive.
  const Case cases[] = {
      {"nothing changed", {pedal, keys}, {pedal, keys}, {}},
      {"unplugged", {pedal, keys}, {keys}, {{Kind::deviceDisappeared, "Ember Crate"}}},
      {"plugged in", {keys}, {keys, pedal}, {{Kind::deviceAppeared, "Ember Crate"}}},
      {"lost a port", {pedal}, {pedalLessPorts}, {{Kind::deviceStateChanged, "Ember Crate"}}},
      {"plugged in again", {pedal}, {pedalAgain}, {{Kind::deviceDisappeared, "Ember Crate"}, {Kind::deviceAppeared, "Ember Crate"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<Kind, std::string>> got;
    for (const auto& change : midiSetupChanges(c.before, c.after)) got.push_back({change.kind, change.deviceName});
    EXPECT_EQ(got, c.changes) << c.what;
  }
}

// On a machine without a MIDI service (no ALSA sequencer in a container, for one) the client
// must list nothing and say why; where there is one, it lists without an error.
TEST(RtMidiPortClient, ListsWithoutCrashingAndExplainsAnEmptyList) {
  RtMidiPortClient client(std::make_shared<VirtualClock>());
  // The outer optional tells whether the coroutine ran to its end, the inner one whether devices()
  // gave a list; an empty list is a third, valid result.
  std::optional<std::optional<std::vector<MidiDevice>>> listed;
  detach([](RtMidiPortClient& c, auto& out) -> QCoro::Task<void> { out = co_await c.devices(); }(client, listed));
  ASSERT_TRUE(listed);
  ASSERT_TRUE(*listed);
  if (!client.lastError().empty()) {
    EXPECT_TRUE((*listed)->empty());
    // Stays unset if connect does not throw, and an unset optional never equals the error text, so
    // a connect that wrongly succeeds fails the comparison.
    std::optional<std::string> refused;
    const MidiDevice pedal{"Ember Crate", "Ember Crate 24", {{"in"}}, {{"out"}}};
    detach([](RtMidiPortClient& c, MidiDevice device, auto& out) -> QCoro::Task<void> {
      try {
        co_await c.connect(device);
      } catch (const std::exception& e) {
        out = e.what();
      }
    }(client, pedal, refused));
    EXPECT_EQ(refused, client.lastError());
  }
  // Holds with or without a MIDI service, because no port was opened in either case.
  EXPECT_THROW(client.send({0xF0, 0xF7}, "nothing open"), std::runtime_error);
}

TEST(RtMidiPortClient, WhatAListenerThrowsOnAReceivedPacketIsReportedNotThrownIntoTheLoop) {
  std::vector<std::string> reports;
  const DetachedErrorReporter previous = setDetachedErrorReporter(
      [&reports](const std::string& what, const std::string& error) { reports.push_back(what + ": " + error); });
  RtMidiPortClient client(std::make_shared<VirtualClock>());
  std::vector<Bytes> heard;
  Subscription failing = client.receivedPackets()->listen([&heard](const MidiPacket& packet) {
    // Recorded before the throw, so that delivery and the reported error can be checked
    // separately.
    heard.push_back(packet.data);
    throw std::runtime_error("view gone");
  });
  RtMidiPortClientProbe::receive(client, "Ember Crate 24", {0xF0, 0x7E, 0xF7});
  EXPECT_TRUE(heard.empty()) << "handed to the event loop, never delivered on RtMidi's thread";
  // Delivers the queued packet on this thread. The listener throws during this call, and the
  // exception must be caught before it leaves the event dispatch.
  EXPECT_NO_THROW(QCoreApplication::sendPostedEvents());
  setDetachedErrorReporter(previous);
  EXPECT_EQ(heard, (std::vector<Bytes>{{0xF0, 0x7E, 0xF7}}));
  EXPECT_EQ(reports, (std::vector<std::string>{"MIDI input: view gone"}));
}

}  // namespace
}  // namespace zumbralo
