/*
 * Exercises finding, opening and closing a MIDI device, joining its packets into whole messages,
 * joining chunked replies, and telling a pedal's mode from its answers. Devices are fakes on a
 * virtual clock: a test registers them, starts an asynchronous task and runs the clock until the
 * task is done, after which the outcome holds a value or an error and the time it finished. That
 * is why timeouts can be compared to the exact millisecond. The joiner tests need neither clock
 * nor link and work on bytes alone.
 */
#include "zumbralo/qor/flash/fw_midi_link.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/qor/flash/fw_flash_environment.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/qor/flash/fw_probe.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test_support::FwFlashEnvironment;
using test_support::ScriptedFwPedal;

class FwMidiLinkTest : public FwFlashEnvironment {
 protected:
  // Substitutes a marker entry when the task ends without a value, so a test expecting an empty
  // list fails if the listing threw instead of answering.
  std::vector<std::string> listPorts(const std::string& fragment) {
    auto out = startTask(FwMidiLink::ports(sharedClock, factory(), fragment));
    runUntilDone(out);
    return out->value.value_or(std::vector<std::string>{"(no answer)"});
  }
};

TEST_F(FwMidiLinkTest, PortsListDevicesWithBothPortsAndOpenTakesTheFirstMatch) {
  midi.addDevice("Other Synth");
  midi.addDevice("EMBER CRATE MIDI 1", "first");
  // Zero inputs and one output. The name contains the fragment too, so only the port check can
  // keep this device out of the list below.
  midi.addDevice("Ember Crate (output only)", "output", 0, 1);
  midi.addDevice("ember crate MIDI 2", "second");
  // Matching ignores case and accepts a fragment anywhere in the name; the result keeps the order
  // in which the devices were added.
  EXPECT_EQ(listPorts("Ember Crate"), (std::vector<std::string>{"EMBER CRATE MIDI 1", "ember crate MIDI 2"}));
  EXPECT_EQ(listPorts("cinder"), std::vector<std::string>{});

  std::unique_ptr<FwMidiLink> link = openLink("ember crate");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->name(), "EMBER CRATE MIDI 1");
  EXPECT_TRUE(midi.isOpen("first"));
  EXPECT_FALSE(midi.isOpen("second"));
  link.reset();
  // Its ports are not examined: a device with an output only can still be opened.
  std::unique_ptr<FwMidiLink> outputOnly = openLink("output only");
  ASSERT_TRUE(outputOnly);
  EXPECT_TRUE(midi.isOpen("output"));
}

TEST_F(FwMidiLinkTest, PedalListedWithAnOutputOnlyIsOpenedButNotOffered) {
  addPedal({.onlyOutput = true});
  EXPECT_EQ(listPorts("Ember Crate"), std::vector<std::string>{});
  std::unique_ptr<FwMidiLink> link = openLink();
  ASSERT_TRUE(link);
  // The probe still gets its Qor answer, so a missing input in the listing does not stop replies
  // from reaching the link.
  auto out = startTask(fwProbePedal(*link));
  runUntilDone(out);
  EXPECT_TRUE(std::holds_alternative<FwProbeQor>(*out->value));
}

TEST_F(FwMidiLinkTest, NoDeviceAListingTooLateOrFailingAndAConnectThatFails) {
  midi.addDevice("Ember Crate");
  EXPECT_FALSE(openLink("Torvane"));

  // Six seconds is longer than listingLimit, so the limit ends the wait rather than the listing.
  midi.setListingDelay(6s);
  const Millis asked = clock.now();
  auto late = startTask(FwMidiLink::open(sharedClock, factory(), "Ember Crate"));
  runUntilDone(late);
  EXPECT_EQ(late->at - asked, FwMidiLink::listingLimit);
  // Two levels are checked: the task did deliver a value, and that value is a null link. A late
  // listing therefore counts as no device found, not as an error.
  EXPECT_TRUE(late->value && !*late->value) << late->error;
  EXPECT_EQ(listPorts("Ember"), std::vector<std::string>{});
  midi.setListingDelay(0ms);

  midi.setListing(FakeMidiPortClient::Listing::fail, "no MIDI service");
  // The two callers differ on a failed listing: ports turns it into an empty list, while open
  // passes the error on to whoever asked.
  EXPECT_EQ(listPorts("Ember"), std::vector<std::string>{});
  auto failed = startTask(FwMidiLink::open(sharedClock, factory(), "Ember Crate"));
  runUntilDone(failed);
  EXPECT_EQ(failed->error, "no MIDI service");
  midi.setListing(FakeMidiPortClient::Listing::answer);

  midi.failNextConnect("Ember Crate", "device busy");
  auto refused = startTask(FwMidiLink::open(sharedClock, factory(), "Ember Crate"));
  runUntilDone(refused);
  EXPECT_EQ(refused->error, "device busy");
  // A refused connect must leave nothing open, since the caller received no link with which to
  // close it.
  EXPECT_FALSE(midi.isOpen("id-Ember Crate"));
}

TEST_F(FwMidiLinkTest, ClosesTheDeviceOnEveryPath) {
  midi.addDevice("Ember Crate");
  {
    std::unique_ptr<FwMidiLink> link = openLink();
    ASSERT_TRUE(link);
    auto closing = startTask(link->close());
    runUntilDone(closing);
    EXPECT_FALSE(midi.isOpen("id-Ember Crate"));
    EXPECT_TRUE(link->closed());
    // Sending on a closed link is a programming error and throws at once instead of being dropped
    // silently.
    EXPECT_THROW(link->send(Bytes{0xF0, 0xF7}), std::logic_error);
  }
  {
    std::unique_ptr<FwMidiLink> link = openLink();
    ASSERT_TRUE(midi.isOpen("id-Ember Crate"));
  }  // dropped without a close
  EXPECT_FALSE(midi.isOpen("id-Ember Crate"));
  // Counts over both blocks: one disconnect from the explicit close, one from the destructor of
  // the link that was merely dropped. A third would mean that the first link's destructor
  // disconnected again.
  const auto disconnects = std::count(midi.calls().begin(), midi.calls().end(), "disconnect id-Ember Crate");
  EXPECT_EQ(disconnects, 2) << "one disconnect per link, the close's destructor adding none";
}

TEST_F(FwMidiLinkTest, WholeMessagesOfItsOwnDeviceOnly) {
  midi.addDevice("Ember Crate");
  midi.addDevice("Other Synth");
  std::unique_ptr<FwMidiLink> link = openLink();
  ASSERT_TRUE(link);
  std::vector<Bytes> heard;
  const Subscription listening = link->messages().listen([&heard](const Bytes& m) { heard.push_back(m); });
  // The stray 7F before F0 is discarded and F0 01 02 stays pending. The other device's F7 must not
  // end it; 04 05 extends it, and 06 F7 completes it. The last packet also carries a second whole
  // message, so one packet can finish one message and deliver another.
  midi.inject("id-Ember Crate", Bytes{0x7F, 0xF0, 0x01, 0x02});
  midi.inject("id-Other Synth", Bytes{0x03, 0xF7, 0xF0, 0x09, 0xF7});
  midi.inject("id-Ember Crate", Bytes{0x04, 0x05});
  midi.inject("id-Ember Crate", Bytes{0x06, 0xF7, 0xF0, 0x0A, 0xF7});
  EXPECT_EQ(heard, (std::vector<Bytes>{{0xF0, 0x01, 0x02, 0x04, 0x05, 0x06, 0xF7}, {0xF0, 0x0A, 0xF7}}));
  // After the device came back under another identifier, its name still matches.
  midi.receivedPackets()->add(MidiPacket{"id-renumbered", "Ember Crate", Bytes{0xF0, 0x0B, 0xF7}});
  EXPECT_EQ(heard.size(), 3u);
  auto closing = startTask(link->close());
  runUntilDone(closing);
  midi.inject("id-Ember Crate", Bytes{0xF0, 0x0C, 0xF7});
  EXPECT_EQ(heard.size(), 3u) << "nothing after the close";
}

// ---- the reply joiner ----

Bytes normalChunk(int count, int index, const Bytes& data) {
  // The first four characters of the frame's hex text are cut off before decoding. The view is
  // used up within this one expression, so a temporary string behind it is still alive when it is
  // read.
  return bytesOfHex(std::string_view(SysexChunkUpload::frame(count, index, data)).substr(4));
}

TEST(FwReplyJoiner, JoinsChunksInTurnAndDropsBrokenReplies) {
  FwReplyJoiner joiner;
  EXPECT_FALSE(joiner.add(normalChunk(3, 0, {0x12, 0x2A, 0x01})));
  EXPECT_FALSE(joiner.add(normalChunk(3, 2, {0x07})));  // chunk 1 was lost: the third is ignored
  EXPECT_FALSE(joiner.add(normalChunk(3, 0, {0x12, 0x2A, 0x02})));  // and the next chunk 0 starts over
  EXPECT_FALSE(joiner.add(normalChunk(3, 1, {0x05})));
  // The 01 of the abandoned first attempt is absent: the result is chunk 0's 12 2A 02 followed by
  // 05 and 06.
  EXPECT_EQ(joiner.add(normalChunk(3, 2, {0x06})), (Bytes{0x12, 0x2A, 0x02, 0x05, 0x06}));

  EXPECT_FALSE(joiner.add(normalChunk(2, 0, {0x12, 0x10})));
  // A single-chunk reply (count 1 or 0) comes at once and leaves the half-joined one alone.
  EXPECT_EQ(joiner.add(normalChunk(1, 0, {0x13, 0x00})), (Bytes{0x13, 0x00}));
  // The index 5 would be out of range for a longer reply, but it plays no part when the count is
  // 0.
  EXPECT_EQ(joiner.add(normalChunk(0, 5, {0x14})), (Bytes{0x14}));
  EXPECT_FALSE(joiner.add(normalChunk(3, 1, {0x99})));  // another count: not this reply's
  // The pending 12 10 survived two single-chunk replies and a chunk with a foreign count, and is
  // completed here by 20.
  EXPECT_EQ(joiner.add(normalChunk(2, 1, {0x20})), (Bytes{0x12, 0x10, 0x20}));

  // Chunk 0 starts over.
  EXPECT_FALSE(joiner.add(normalChunk(2, 0, {0x01})));
  EXPECT_FALSE(joiner.add(normalChunk(2, 0, {0x02})));
  EXPECT_EQ(joiner.add(normalChunk(2, 1, {0x03})), (Bytes{0x02, 0x03}));

  const Bytes tooShort{0xF0, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xF7};
  EXPECT_FALSE(joiner.add(tooShort));
  Bytes notNibbles = normalChunk(1, 0, {0x12});
  // 0x10 is the smallest value that does not fit in four bits, so the message cannot be split into
  // nibbles.
  notNibbles[2] = 0x10;
  EXPECT_FALSE(joiner.add(notNibbles));
  Bytes oddNibble = normalChunk(1, 0, {0x12, 0x34});
  oddNibble.erase(oddNibble.end() - 2);  // the last byte's low nibble lost
  // The data nibbles are now 1 2 3. The unpaired 3 is dropped and the whole byte 12 is still
  // delivered, so a truncated tail shortens the reply instead of rejecting it.
  EXPECT_EQ(joiner.add(oddNibble), (Bytes{0x12}));
}

// ---- the probe ----

class FwProbeTest : public FwFlashEnvironment {
 protected:
  std::shared_ptr<test_support::Outcome<FwProbeResult>> probe(FwMidiLink& link) {
    auto out = startTask(fwProbePedal(link));
    runUntilDone(out);
    return out;
  }
};

TEST_F(FwProbeTest, QorPedalAnswersAtOnceWithItsLabelAndFamily) {
  addPedal({.name = "Ember Crate", .mode = ScriptedFwPedal::Mode::qor, .version = "EC-Qor0.9.6"});
  std::unique_ptr<FwMidiLink> link = openLink();
  const Millis asked = clock.now();
  auto out = probe(*link);
  ASSERT_TRUE(out->value) << out->error;
  EXPECT_EQ(*out->value, FwProbeResult(FwProbeQor{"0.9.6", DeviceModel::emberCrate}));
  // The probe ends with the first usable answer and does not sit out kFwInfoWait.
  EXPECT_EQ(out->at - asked, 2ms) << "as long as the answer takes";
}

TEST_F(FwProbeTest, NamEditionLabel) {
  addPedal({.name = "Torvane 2", .version = "T2-Qor1.0.0", .caps2 = 0x1000});
  std::unique_ptr<FwMidiLink> link = openLink("Torvane");
  // Version 1.0.0 comes back as NAM1.0: the edition mark is put in front and the last zero part is
  // gone, whereas 0.9.6 in the test above keeps its three parts.
  auto out = probe(*link);
  EXPECT_EQ(*out->value, FwProbeResult(FwProbeQor{"NAM1.0", DeviceModel::torvane2}));
}

TEST_F(FwProbeTest, StockAndUpdateModeAndAnInfoThatDoesNotParse) {
  addPedal({.mode = ScriptedFwPedal::Mode::stock});
  std::unique_ptr<FwMidiLink> link = openLink();
  Millis asked = clock.now();
  auto stock = probe(*link);
  EXPECT_EQ(*stock->value, FwProbeResult(FwProbeStock{}));
  // The info question goes unanswered for its full wait; the answer to the next question then
  // takes 2 ms.
  EXPECT_EQ(stock->at - asked, kFwInfoWait + 2ms);
  link.reset();
  pedal.reset();

  // The first pedal's device has to go before another is added under the same name, or openLink
  // could find the old one.
  midi.removeDevice("id-Ember Crate");
  addPedal({.mode = ScriptedFwPedal::Mode::update});
  link = openLink();
  asked = clock.now();
  auto silent = probe(*link);
  EXPECT_EQ(*silent->value, FwProbeResult(FwProbeSilent{}));
  EXPECT_EQ(silent->at - asked, 1600ms);
  // The last thing sent is the second question, 12 10, so the 1600 ms cover the silence after both
  // questions.
  EXPECT_EQ(midi.sent().back().data, fwCommand(Bytes{0x12, 0x10}));

  // An answer to 12 2A that is no Qor info is a stock firmware.
  const Subscription answering = midi.sends().listen([this](const FakeMidiPortClient::Sent& sent) {
    if (sent.data == fwCommand(Bytes{0x12, 0x2A})) {
      // The payload repeats 12 2A, so it counts as the answer to that question, but the single
      // byte 09 after it is no readable info.
      const Bytes reply = normalChunk(1, 0, {0x12, 0x2A, 0x09});
      sharedClock->schedule(5ms, [this, reply] { midi.inject(pedal->deviceId(), reply); });
    }
  });
  // The pedal itself is still in update mode and silent, so the injected reply alone changes the
  // verdict from silent to stock.
  auto odd = probe(*link);
  EXPECT_EQ(*odd->value, FwProbeResult(FwProbeStock{}));
}

}  // namespace
}  // namespace zumbralo
