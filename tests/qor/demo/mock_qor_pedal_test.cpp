/*
 * Sends framed messages to a mock pedal held by a PedalHarness and compares what comes back,
 * message by message, with the virtual time at which it was heard. A test can pass a whole message
 * to exchange(), single fragments to sendFrame(), or call send() and step the clock itself.
 * Replies arrive only as the clock advances, so an empty hearing says nothing about later times.
 * Times count from the harness's start, and exchange() moves the clock on by 200ms, so a second
 * exchange is acknowledged at 204ms. Slot messages number slots from 1, the pedal's slot accessors
 * from 0.
 */
#include "zumbralo/qor/demo/mock_qor_pedal.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/qor/demo/mock_pedal_harness.h"
#include "tests/qor/scripted_qor_wire.h"
#include "zumbralo/protocol/sysex_frames.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::Heard;
using testing::hexBytes;
using testing::PedalHarness;
using testing::slotDelete;
using testing::slotRename;
using testing::slotUpload;
using Hearing = std::vector<Heard>;

// The third byte is the status: 00 accepts, and the refusals below carry 01 or 02 in the same
// place.
const Bytes kAck = hexBytes("14 08 00");

// Neighbouring bytes differ, so lost or shifted data shows up when the slot is read back. The
// product is cut to eight bits: index 39 gives 273, stored as 17. The pattern repeats after 256
// bytes.
Bytes dataOf(std::size_t size) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  return data;
}

// Fragment `index` of `count` as the app frames it.
std::string fragment(int count, int index, const Bytes& payload) { return SysexChunkUpload::frame(count, index, payload); }

// ---- frame intake ----

TEST(MockQorPedal, AnIrUploadIsAcknowledgedNoticedAndCommittedAtTheFirmwaresDelays) {
  PedalHarness h(QorMockVariant::qor15);
  const Bytes upload = slotUpload(QorKind::ir, 3, "Big Room", dataOf(40));
  // The hearing below lists one acknowledgement per fragment, so a different fragment count would
  // make that list meaningless; the test stops here instead.
  ASSERT_EQ(QorProtocol::frames(upload).size(), 6u);
  const Hearing heard = h.exchange(upload);
  // The acknowledgements share one time because the fragments are sent without moving the clock
  // between them. The 12 42 notice and the 12 1B commit follow on their own delays, counted from
  // the same start.
  EXPECT_EQ(heard, (Hearing{{4ms, kAck},
                            {4ms, kAck},
                            {4ms, kAck},
                            {4ms, kAck},
                            {4ms, kAck},
                            {4ms, kAck},
                            {30ms, hexBytes("12 42 01 02")},
                            {60ms, hexBytes("12 1B 04 00")}}));
  EXPECT_EQ(h.pedal->slotName(QorKind::ir, 2), "Big Room");
  EXPECT_TRUE(h.pedal->slotUsed(QorKind::ir, 2));
  EXPECT_EQ(h.pedal->slotData(QorKind::ir, 2), dataOf(40));
}

// The pedal gathers one message at a time, and a fragment with index 0 starts the gathering anew
// whatever was pending. Both renames have two fragments, so a pedal that merely counted arrivals
// could join a part of one to a part of the other.
TEST(MockQorPedal, AFragmentAfterTheFirstOfANewMessageLosesTheEarlierOnes) {
  PedalHarness h(QorMockVariant::qor15);
  const std::vector<std::string> rename = QorProtocol::frames(slotRename(QorKind::clone, 2, "Second"));
  const std::vector<std::string> other = QorProtocol::frames(slotRename(QorKind::clone, 1, "First"));
  ASSERT_EQ(rename.size(), 2u);
  h.sendFrame(other[0]);
  h.sendFrame(rename[0]);  // index 0 again: "First" is dropped
  h.sendFrame(rename[1]);
  h.clock->advance(100ms);
  EXPECT_EQ(h.pedal->slotName(QorKind::clone, 1), "Second");
  EXPECT_EQ(h.pedal->slotName(QorKind::clone, 0), "Mock Clone 1");
  h.heard.clear();
  h.sendFrame(other[1]);  // the lost message's last fragment alone completes nothing
  h.clock->advance(100ms);
  // The clock already stood at 100ms, so the acknowledgement comes at 104ms. A fragment without
  // its first part is still acknowledged, but no commit follows.
  EXPECT_EQ(h.heard, (Hearing{{104ms, kAck}}));
  EXPECT_EQ(h.pedal->slotName(QorKind::clone, 0), "Mock Clone 1");
}

// Indexes run from 0 to count - 1, so with a count of 2 both 2 and 5 are out of range. Such a
// fragment gets no acknowledgement and leaves the gathered first part in place, which is why the
// real second fragment can still complete the rename.
TEST(MockQorPedal, AFragmentBeyondItsOwnCountIsIgnored) {
  PedalHarness h(QorMockVariant::qor15);
  const Bytes rename = slotRename(QorKind::ir, 1, "Kept Whole");
  const std::vector<std::string> frames = QorProtocol::frames(rename);
  ASSERT_EQ(frames.size(), 2u);
  h.sendFrame(frames[0]);
  // Counted with the first, it would complete the message with a part that is not its own.
  h.sendFrame(fragment(2, 2, hexBytes("41 42 43")));
  h.sendFrame(fragment(2, 5, hexBytes("41 42 43")));
  h.clock->advance(100ms);
  EXPECT_EQ(h.heard, (Hearing{{4ms, kAck}}));
  EXPECT_EQ(h.pedal->slotName(QorKind::ir, 0), "Mock IR 1");
  h.sendFrame(frames[1]);
  h.clock->advance(100ms);
  EXPECT_EQ(h.pedal->slotName(QorKind::ir, 0), "Kept Whole");
}

TEST(MockQorPedal, FramesThatTheAppDoesNotBuildAreIgnoredWithoutAnAnswer) {
  PedalHarness h(QorMockVariant::qor15);
  std::string badCrc = QorProtocol::frames(hexBytes("12 30"))[0];
  // One hex digit is exchanged for another, so the frame keeps its length and its alphabet and can
  // be rejected only on its content. The choice between 0 and 1 guarantees that the digit really
  // changes.
  badCrc[7] = badCrc[7] == '0' ? '1' : '0';
  for (const std::string& frame : {std::string("8080F00G000000F7"), std::string("hello"), std::string(""),
                                  std::string("8080F0F7"), badCrc}) {
    SCOPED_TRACE(frame);
    EXPECT_NO_THROW(h.sendFrame(frame));
  }
  // A full second is far beyond the 4ms answer delay, so a late answer would be heard as well.
  h.clock->advance(1s);
  EXPECT_TRUE(h.heard.empty());
}

TEST(MockQorPedal, AMessageShorterThanTwoBytesIsRefusedAsBadArguments) {
  PedalHarness h(QorMockVariant::qor15);
  EXPECT_EQ(h.exchange(hexBytes("11")), (Hearing{{4ms, hexBytes("14 08 02")}}));
  EXPECT_EQ(h.exchange(hexBytes("12")), (Hearing{{204ms, hexBytes("14 08 02")}}));
  h.heard.clear();
  // A single fragment with no payload completes a message of zero bytes, the shortest case. It is
  // refused like the one-byte messages, at 400ms + 4ms after the two exchanges before it.
  h.sendFrame(fragment(1, 0, {}));
  h.clock->advance(10ms);
  EXPECT_EQ(h.heard, (Hearing{{404ms, hexBytes("14 08 02")}}));
}

// The status of the whole message takes the place of the last fragment's acknowledgement; there is
// no separate answer after it. The first two fragments are accepted before the pedal can judge the
// message, so a sender must wait for the last status.
TEST(MockQorPedal, AThreeFragmentWriteIsAcknowledgedPerFragmentAndAnsweredOnceWithItsStatus) {
  PedalHarness h(QorMockVariant::qor15);
  // A name of 31 characters is one more than the long rename accepts. The padding only adds a
  // third fragment and is not what causes the refusal.
  Bytes tooLong = slotRename(QorKind::ir, 2, std::string(31, 'x'), true);
  tooLong.resize(45, 0);  // three fragments
  ASSERT_EQ(QorProtocol::frames(tooLong).size(), 3u);
  EXPECT_EQ(h.exchange(tooLong), (Hearing{{4ms, kAck}, {4ms, kAck}, {4ms, hexBytes("14 08 01")}}));
  EXPECT_EQ(h.pedal->slotName(QorKind::ir, 1), "Mock IR 2");
}

// ---- slot writes ----

TEST(MockQorPedal, SlotWritesTakeTheirNamesAndRefuseWhatTheyCannotHold) {
  // The message carries the slot number from 1 and index is the same slot from 0, except for clone
  // slot 11, which does not exist; there the last clone, index 9, is checked for being untouched.
  // The name and used fields are the state expected after the exchange, so a refused write must
  // show the mock's original name.
  struct Case {
    const char* what;
    Bytes message;
    Bytes ack;
    bool commits;
    QorKind kind;
    int index;
    std::string name;
    bool used;
  };
  // Each of these four messages lacks exactly one byte of its shortest complete form, which pins
  // the length check at its edge.
  Bytes shortUpload = slotUpload(QorKind::clone, 2, "Cut Short", {});
  shortUpload.pop_back();
  Bytes shortRename = slotRename(QorKind::ir, 1, "Cut");
  shortRename.pop_back();
  Bytes shortLong = slotRename(QorKind::ir, 1, "Cut", true);
  shortLong.pop_back();
  Bytes shortDelete = slotDelete(QorKind::ir, 1);
  shortDelete.pop_back();
  const Case cases[] = {
      {"rename cut to 15", slotRename(QorKind::clone, 2, "Fifteen and more"), kAck, true, QorKind::clone, 1,
       "Fifteen and mor", true},
      {"delete keeps the name", slotDelete(QorKind::ir, 4), kAck, true, QorKind::ir, 3, "Mock IR 4", false},
      {"clone index 10", slotRename(QorKind::clone, 11, "Nowhere"), hexBytes("14 08 01"), false, QorKind::clone, 9,
       "Mock Clone 10", true},
      {"long rename of 30", slotRename(QorKind::clone, 1, std::string(30, 'L'), true), kAck, true, QorKind::clone, 0,
       std::string(30, 'L'), true},
      {"long rename of 31", slotRename(QorKind::clone, 1, std::string(31, 'L'), true), hexBytes("14 08 01"), false,
       QorKind::clone, 0, "Mock Clone 1", true},
      {"upload of 73 bytes", shortUpload, hexBytes("14 08 01"), false, QorKind::clone, 1, "Mock Clone 2", true},
      {"rename of 21 bytes", shortRename, hexBytes("14 08 01"), false, QorKind::ir, 0, "Mock IR 1", true},
      {"long rename of 37 bytes", shortLong, hexBytes("14 08 01"), false, QorKind::ir, 0, "Mock IR 1", true},
      {"delete of 5 bytes", shortDelete, hexBytes("14 08 01"), false, QorKind::ir, 0, "Mock IR 1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PedalHarness h(QorMockVariant::qor15);
    const Hearing heard = h.exchange(c.message);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().message, c.commits ? hexBytes(c.kind == QorKind::ir ? "12 1B 04 00" : "12 1B 03 00") : c.ack);
    // A refused write ends with its status, while a committed one has two more messages after it.
    // In the eight messages of the IR upload above, 8 - 3 = 5 is the last acknowledgement,
    // followed by 12 42 and 12 1B. A committing case therefore needs at least three messages for
    // this index to be valid.
    EXPECT_EQ(heard[heard.size() - (c.commits ? 3 : 1)].message, c.ack);
    EXPECT_EQ(h.pedal->slotName(c.kind, c.index), c.name);
    EXPECT_EQ(h.pedal->slotUsed(c.kind, c.index), c.used);
  }
}

// A delete frees the slot on both variants, but what happens to the name depends on the variant:
// qor15 keeps it, as the table above expects, and stock reports an empty string.
TEST(MockQorPedal, TheStockPedalShowsAClearedSlotEmpty) {
  PedalHarness h(QorMockVariant::stock);
  h.exchange(slotRename(QorKind::clone, 3, "Crunch"));
  ASSERT_EQ(h.pedal->slotName(QorKind::clone, 2), "Crunch");
  const Hearing heard = h.exchange(slotDelete(QorKind::clone, 3));
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back().message, hexBytes("12 1B 03 00")) << "committed";
  EXPECT_EQ(h.pedal->slotName(QorKind::clone, 2), "");
  EXPECT_FALSE(h.pedal->slotUsed(QorKind::clone, 2));
}

// Two limits apply in turn. A name of 30 characters passes the length check of the message and is
// then shortened to what the pedal's info allows, here 20. A pedal made without an info falls back
// to 29.
TEST(MockQorPedal, ALongRenameIsCutToTheInfosLongest) {
  QorInfo info;
  info.version = "Qor1.5";
  info.longNameMax = 20;
  PedalHarness h([&](std::shared_ptr<VirtualClock> c) { return std::make_shared<MockQorPedal>(c, info); });
  h.exchange(slotRename(QorKind::ir, 5, std::string(30, 'n'), true));
  EXPECT_EQ(h.pedal->slotName(QorKind::ir, 4), std::string(20, 'n'));

  PedalHarness bare([](std::shared_ptr<VirtualClock> c) { return std::make_shared<MockQorPedal>(c); });
  bare.exchange(slotRename(QorKind::ir, 5, std::string(30, 'n'), true));
  EXPECT_EQ(bare.pedal->slotName(QorKind::ir, 4), std::string(29, 'n'));
}

// The two acknowledgements are the whole hearing: a variant without long names accepts both
// fragments but sends no notice and no commit, so a sender cannot tell from the status that
// nothing was stored.
TEST(MockQorPedal, WithoutLongNamesALongRenameIsAcknowledgedAndChangesNothing) {
  PedalHarness h(QorMockVariant::stock);
  EXPECT_EQ(h.exchange(slotRename(QorKind::ir, 1, "Never Stored", true)), (Hearing{{4ms, kAck}, {4ms, kAck}}));
  EXPECT_EQ(h.pedal->slotName(QorKind::ir, 0), "Mock IR 1");
}

TEST(MockQorPedal, ADisturbedUploadIsAcknowledgedAndCommittedLateButStoresNothing) {
  PedalHarness h(QorMockVariant::qor15);
  // The argument is the number of coming uploads to disturb; each disturbed upload uses one up, so
  // the second upload below runs normally.
  h.pedal->setUploadFaults(1);
  const Bytes first = slotUpload(QorKind::ir, 3, "Lost", dataOf(1));
  Hearing expected(QorProtocol::frames(first).size(), Heard{4ms, kAck});
  // A disturbed upload skips the 12 42 notice and commits at 120ms instead of 60ms. The commit
  // alone is thus no proof that the data was stored.
  expected.push_back({120ms, hexBytes("12 1B 04 00")});
  EXPECT_EQ(h.exchange(first), expected);
  EXPECT_EQ(h.pedal->slotName(QorKind::ir, 2), "Mock IR 3");
  EXPECT_EQ(h.pedal->slotData(QorKind::ir, 2), std::nullopt);
  EXPECT_EQ(h.pedal->uploadFaults(), 0);

  const Hearing second = h.exchange(slotUpload(QorKind::ir, 3, "Kept", dataOf(1)));
  // The first exchange took 200ms, so the normal commit delay of 60ms ends at 260ms.
  EXPECT_EQ(second.back(), (Heard{260ms, hexBytes("12 1B 04 00")}));
  EXPECT_EQ(h.pedal->slotName(QorKind::ir, 2), "Kept");
}

TEST(MockQorPedal, AnAppliedRecordWriteAnnouncesItsSaveBeforeTheAcknowledgement) {
  PedalHarness h(QorMockVariant::qor15);
  Bytes record{0x11, 0x4F, 0x03, 0x00, 0x00, 0x00};
  record.resize(496, 0x20);
  const Hearing heard = h.exchange(record);
  ASSERT_GE(heard.size(), 2u);
  // Both messages are heard at 4ms, so their order in the list is what matters here.
  // Acknowledgements of the earlier fragments come before these two and are left out of the
  // comparison.
  EXPECT_EQ(std::vector<Heard>(heard.end() - 2, heard.end()),
            (Hearing{{4ms, hexBytes("12 1B 02 00")}, {4ms, kAck}}));
  // Changing the third byte from 3 to 50 is enough for a refusal. The loop below then makes sure
  // that no save was announced for a record that was not applied.
  record[2] = 50;
  const Hearing refused = h.exchange(record);
  EXPECT_EQ(refused.back(), (Heard{204ms, hexBytes("14 08 01")}));
  for (const Heard& heardOne : refused) EXPECT_NE(heardOne.message, hexBytes("12 1B 02 00"));
}

TEST(MockQorPedal, BrightnessIsKeptWithinTenToAHundred) {
  PedalHarness h(QorMockVariant::qor15);
  const auto write = [](std::int32_t value) {
    Bytes message = hexBytes("11 11 03 02 00 00");
    // A negative value travels as its 32-bit two's complement: -3 is sent as FFFFFFFD. The pedal
    // has to read it as signed, or it would end at 100 instead of 10.
    const Bytes v = QorProtocol::u32(static_cast<std::uint32_t>(value));
    message.insert(message.end(), v.begin(), v.end());
    return message;
  };
  h.exchange(write(5));
  EXPECT_EQ(h.pedal->brightness(), 10);
  h.exchange(write(250));
  EXPECT_EQ(h.pedal->brightness(), 100);
  h.exchange(write(-3));
  EXPECT_EQ(h.pedal->brightness(), 10);
  h.exchange(write(55));
  EXPECT_EQ(h.pedal->brightness(), 55);
  EXPECT_EQ(h.exchange(hexBytes("11 11 03 02 00 00 40")), (Hearing{{804ms, kAck}}));  // too short: ignored
  EXPECT_EQ(h.pedal->brightness(), 55);
}

TEST(MockQorPedal, WritesOfLaterFeaturesAreAcknowledgedAndChangeNothing) {
  // Before the tuner, the MIDI maps and the Global EQ slots.
  PedalHarness h(QorMockVariant::qor08);
  // A copy, so that the comparison at the end sees any change the writes make to the pedal's info.
  const QorInfo before = *h.pedal->info();
  for (const char* write : {"11 3E 01", "11 39 00", "11 18 03 01", "11 18 01 01 01 00", "11 77"}) {
    SCOPED_TRACE(write);
    const Hearing heard = h.exchange(hexBytes(write));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].message, kAck);
  }
  EXPECT_EQ(*h.pedal->info(), before);
  EXPECT_EQ(h.pedal->geqPayload(), hexBytes("00 00 00 00 00 00 00 32 00 64"));
  EXPECT_FALSE(h.pedal->tunerOpen());
  EXPECT_EQ(h.pedal->geqActiveSlot(), 0);
}

TEST(MockQorPedal, TheGlobalEqWriteKeepsAValidPayloadAndRefusesAnInvalidOne) {
  PedalHarness h(QorMockVariant::qor15);
  const Bytes kRefused = hexBytes("14 08 02");
  struct Case {
    const char* write;
    bool kept;
  };
  const Case cases[] = {
      // Cut 24 on, with its switch and levels; the bytes past the tenth are not kept.
      {"11 3A 01 02 01 00 00 00 00 32 28 64 7F 7F", true},
      {"11 3A 02 02 00 00 00 00 00 00 00 00", false},     // "on" is 0 or 1
      {"11 3A 01 09 00 00 00 00 00 00 00 00", false},     // no such model
      {"11 3A 01 02 00 00 05 00 00 00 00 00", false},     // Cut 24 has no knob at position 2
      {"11 3A 01 00 19 00 00 00 00 00 00 00", false},     // Studio EQ position 0 is -24..24
      {"11 3A 01 00 E8 CE E8 CE E8 64 64 64", true},      // every Studio EQ knob at its low / high end
      {"11 3A 01 00 00 00 00 00 00 00 00", false},        // nine bytes
  };
  // Starts as the payload of the fresh pedal and is replaced only by an accepted write, so each
  // refused case is checked against the last accepted one.
  Bytes kept = h.pedal->geqPayload();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write);
    const Bytes write = hexBytes(c.write);
    const Hearing heard = h.exchange(write);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].message, c.kept ? kAck : kRefused);
    // The ten payload bytes follow the two-byte header. The first case has twelve bytes after the
    // header, and its last two, 7F 7F, must not show up in the payload.
    if (c.kept) kept = Bytes(write.begin() + 2, write.begin() + 12);
    EXPECT_EQ(h.pedal->geqPayload(), kept);
  }
  EXPECT_EQ(h.reply(hexBytes("12 3A")), hexBytes("12 3A 01 00 E8 CE E8 CE E8 64 64 64"));

  // GT EQ 2 needs the full model set: a Cinder Vane without the FX models refuses it, an Ember
  // Crate takes it.
  const char* gtEq2 = "11 3A 01 05 00 00 00 00 00 32 00 00";
  PedalHarness old(QorMockVariant::qor081);
  ASSERT_TRUE(old.pedal->globalEq());
  ASSERT_FALSE(old.pedal->geqAllModels());
  EXPECT_EQ(old.exchange(hexBytes(gtEq2)).at(0).message, kRefused);
  PedalHarness ec(QorMockVariant::emberCrateQor15);
  EXPECT_EQ(ec.exchange(hexBytes(gtEq2)).at(0).message, kAck);
  EXPECT_EQ(ec.pedal->geqPayload(), hexBytes("01 05 00 00 00 00 00 32 00 00"));
}

// ---- delivery and the exclusive section ----

TEST(MockQorPedal, NothingIsDeliveredAfterClose) {
  PedalHarness h(QorMockVariant::qor15);
  h.send(slotUpload(QorKind::ir, 1, "Late", dataOf(1)));
  // At 10ms the acknowledgements, due at 4ms, have been heard, while the notice due at 30ms and
  // the commit due at 60ms are still pending when the pedal is closed.
  h.clock->advance(10ms);
  const std::size_t before = h.heard.size();
  h.pedal->close();
  h.clock->advance(100ms);  // the 12 42 and the commit were already on their timers
  h.send(hexBytes("12 30"));
  h.clock->advance(100ms);
  EXPECT_EQ(h.heard.size(), before);
  EXPECT_TRUE(h.pedal->isClosed());
}

TEST(MockQorPedal, RepliesNeverArriveInsideTheSendersCall) {
  PedalHarness h(QorMockVariant::qor15);
  h.send(hexBytes("12 30"));
  EXPECT_TRUE(h.heard.empty());
  h.clock->advance(3ms);
  EXPECT_TRUE(h.heard.empty());
  h.clock->advance(1ms);
  EXPECT_EQ(h.heard, (Hearing{{4ms, hexBytes("12 30 00 00 00 00")}}));
}

// The clock and the name are taken by value so that they live in the coroutine across the sleep.
// The log is a plain pointer and must outlive the task. Returning the length of the name lets the
// caller tell whose result it received.
QCoro::Task<int> section(std::shared_ptr<VirtualClock> clock, std::vector<std::string>* log, std::string name,
                         Millis length, bool fail) {
  log->push_back(name + " starts");
  co_await clock->sleep(length);
  log->push_back(name + " ends");
  if (fail) throw std::runtime_error(name + " failed");
  co_return static_cast<int>(name.size());
}

TEST(MockQorPedal, ExclusiveSectionsRunOneAfterAnotherInCallOrder) {
  PedalHarness h(QorMockVariant::qor15);
  std::vector<std::string> log;
  auto a = testing::start(h.clock, h.pedal->exclusive(section, h.clock, &log, std::string("a"), 30ms, true));
  auto b = testing::start(h.clock, h.pedal->exclusive(section, h.clock, &log, std::string("bb"), 10ms, false));
  auto c = testing::start(h.clock, h.pedal->exclusive(section, h.clock, &log, std::string("ccc"), 10ms, false));
  h.clock->advance(100ms);
  // The sections take 0 to 30ms, 30 to 40ms and 40 to 50ms. The exception of the first reaches its
  // own caller and still releases the section, so the two waiting behind it run and return their
  // values.
  EXPECT_EQ(log, (std::vector<std::string>{"a starts", "a ends", "bb starts", "bb ends", "ccc starts", "ccc ends"}));
  EXPECT_EQ(a->error, "a failed");
  EXPECT_EQ(b->value, 2);
  EXPECT_EQ(b->at, 40ms);
  EXPECT_EQ(c->value, 3);
  EXPECT_EQ(c->at, 50ms);
  EXPECT_TRUE(h.pedal->isMock());
}

TEST(MockQorPedal, ItsClockCountsFromItsMaking) {
  auto clock = std::make_shared<VirtualClock>();
  clock->advance(5s);
  auto pedal = create(QorMockVariant::qor15, clock);
  // The 5s that passed before the pedal was made are left out, so the result is 1250 and not 6250.
  clock->advance(1250ms);
  EXPECT_EQ(pedal->clock(), 1250);
}

TEST(MockQorPedalLoadPoints, EmberCrateDelayReverbAndModulationModels) {
  struct Case {
    double (*points)(int, std::uint32_t, bool);
    int block;
    std::uint32_t effect;
    bool on;
    double expected;
  };
  // A model that is switched off still costs a little, such as 0.31 instead of 8.67 for 752. An
  // effect in a block that does not take it costs 0: 122 counts in blocks 1 and 6 but not in 2.
  // Unlisted effects such as 130 give 0 as well.
  const Case cases[] = {
      {qorDemoEcQorFxLoadPts, 7, 752, true, 8.67},  {qorDemoEcQorFxLoadPts, 7, 752, false, 0.31},
      {qorDemoEcQorFxLoadPts, 8, 854, true, 22.67}, {qorDemoEcQorFxLoadPts, 8, 854, false, 1},
      {qorDemoEcQorFxLoadPts, 7, 851, true, 0},     {qorDemoEcQorFxLoadPts, 8, 751, true, 0},
      {qorDemoEcQorFxLoadPts, 3, 751, true, 0},     {qorDemoEcQorFxLoadPts, 7, 701, true, 0},
      {qorDemoEcModLoadPts, 1, 122, true, 16.9},    {qorDemoEcModLoadPts, 6, 122, false, 0.05},
      {qorDemoEcModLoadPts, 1, 601, true, 14.4},    {qorDemoEcModLoadPts, 6, 601, true, 19.5},
      {qorDemoEcModLoadPts, 6, 119, false, 0.13},   {qorDemoEcModLoadPts, 2, 122, true, 0},
      {qorDemoEcModLoadPts, 1, 130, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.block) + " " + std::to_string(c.effect) + (c.on ? " on" : " off"));
    EXPECT_DOUBLE_EQ(c.points(c.block, c.effect, c.on), c.expected);
  }
}

}  // namespace
}  // namespace zumbralo
