// The virtual pedal's stored writes: preset records, slot writes, the preset order and the
// expression-pedal assignments.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "tests/qor/demo/fake_stock_engine.h"
#include "tests/qor/demo/mock_pedal_harness.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/qor/qor_backup_replies.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/qor_preset_order.h"
#include "zumbralo/qor/qor_wire_numbers.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::Heard;
using testing::hexBytes;
using testing::PedalHarness;
using Hearing = std::vector<Heard>;

// Sends raw stored writes to the virtual pedal and checks the status of the last acknowledgement
// together with what the pedal holds afterwards. Both matter, because a firmware without a feature
// answers 0 and keeps nothing. Small helpers build the messages, with record bytes that count
// upwards so that a shifted or missing byte shows in the comparison. State stays with a pedal from
// one message to the next: some tests rely on that to write, change and read in sequence, while
// the tables of separate cases take a new harness for each.
const Bytes kAck = hexBytes("14 08 00");

// [11 4F][u32 slot] and record bytes 4.. of a record whose byte i is i, with block 2's effect id.
Bytes recordWrite(int slot, std::size_t length = 496, std::uint32_t drvEffect = 0x12C) {
  Bytes message{0x11, 0x4F};
  const Bytes s = QorProtocol::u32(static_cast<std::uint32_t>(slot));
  message.insert(message.end(), s.begin(), s.end());
  // The length counts the whole message. Record byte r sits at message index r + 2, so index 6
  // holds 4, and the slot number takes the place of the record's first four bytes. Values wrap at
  // 256.
  for (std::size_t i = 6; i < length; ++i) message.push_back(static_cast<std::uint8_t>(i - 2));
  const Bytes id = QorProtocol::u32(drvEffect);
  // The added 2 turns the offset within the record into an index in the message.
  std::copy(id.begin(), id.end(), message.begin() + 2 + static_cast<std::ptrdiff_t>(qorRecordEffectIdAt(2)));
  return message;
}

// EXP A on DRV knob 0, continuous, 20..80.
const Bytes kPedalA = hexBytes("02 00 00 14 50 00  FF 00 00 00 00 00  FF 00 00 00 00 00  FF 00 00 00 00 00");
// FF in the block byte marks an entry as unassigned; there are four entries of 6 bytes, one for
// each pedal assignment.
const Bytes kNoPedals = hexBytes("FF 00 00 00 00 00  FF 00 00 00 00 00  FF 00 00 00 00 00  FF 00 00 00 00 00");

// Nine blocks whose blob is `size` bytes long (a multiple of 4 from 80 to 728).
QorSceneBlocks blocksOfSize(std::size_t size) {
  // A blob takes 8 bytes, plus 8 for each of the nine blocks, plus 4 for each value. A size of 588
  // therefore leaves room for (588 - 80) / 4 = 127 values.
  int values = static_cast<int>((size - 8 - 9 * 8) / 4);
  QorSceneBlocks blocks;
  for (int slot = 0; slot < 9; ++slot) {
    QorSceneBlock block;
    block.slot = slot;
    block.enabled = true;
    block.effectId = 100 + static_cast<std::uint32_t>(slot);
    // Fills block after block, the first eight values into scene 1 and the next eight into scene
    // 2. The 127 values of size 588 fill seven blocks, put 15 into the eighth and leave the ninth
    // without any.
    for (int i = 0; i < 16 && values > 0; ++i, --values) (i < 8 ? block.s1 : block.s2)[i % 8] = 0.25 * i;
    blocks.set(slot, block);
  }
  return blocks;
}

// [11 34][u16 slot][flags][family], the record part, the pedal data and the scene blob.
Bytes slotWrite(int slot, const Bytes& pedals, const QorSceneBlocks& scenes, bool emberCrate = false,
                std::uint8_t flags = 0, std::optional<std::uint8_t> family = std::nullopt) {
  // The slot goes out low byte first. The family normally follows the pedal type; passing one
  // explicitly builds a message the pedal should refuse.
  Bytes message{0x11, 0x34, static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(slot >> 8), flags,
                family.value_or(emberCrate ? 2 : 1)};
  // These bytes start behind the record's four magic bytes, so 490 of them make a stored record of
  // 494 bytes, and 502 make the Ember Crate's 506.
  for (std::size_t i = 0; i < (emberCrate ? 502u : 490u); ++i) message.push_back(static_cast<std::uint8_t>(i));
  message.insert(message.end(), pedals.begin(), pedals.end());
  const Bytes blob = buildQorSceneBlob(scenes);
  message.insert(message.end(), blob.begin(), blob.end());
  return message;
}

// The status of the acknowledgement of the message's last frame.
std::uint8_t statusOf(const Hearing& heard) {
  // Searched from the back because a message of several frames is acknowledged frame by frame, and
  // the verdict on the write comes with the last one. Other messages in between are skipped.
  for (auto it = heard.rbegin(); it != heard.rend(); ++it) {
    if (it->message.size() == 3 && it->message[0] == 0x14 && it->message[1] == 0x08) return it->message[2];
  }
  ADD_FAILURE() << "no acknowledgement";
  // A value that no test expects, so the caller's comparison fails as well.
  return 0xFF;
}

// The token is the checksum of the order the sender believes to be current; passing an outdated
// order produces a stale token.
Bytes orderWrite(const std::vector<int>& current, const std::vector<int>& next) {
  return qorOrderWrite(qorCrc8(current), next);
}

// Takes its own copy, so the caller's order stays as it was. Positions count from 0.
std::vector<int> swapped(std::vector<int> order, int a, int b) {
  std::swap(order[static_cast<std::size_t>(a)], order[static_cast<std::size_t>(b)]);
  return order;
}

// ---- preset records ----

TEST(MockQorPedalRecords, ARecordIsStoredBehindItsMagicAndTheFourExtraBytesAreIgnored) {
  PedalHarness h(QorMockVariant::qor15);
  EXPECT_EQ(statusOf(h.exchange(recordWrite(4))), 0);
  const std::optional<Bytes> stored = h.pedal->storedRecord(4);
  ASSERT_TRUE(stored);
  // The message of 496 bytes loses its 2 command bytes, and the 4 slot bytes give way to the
  // magic: 494 bytes, the first one after the magic being record byte 4.
  ASSERT_EQ(stored->size(), 494u);
  EXPECT_EQ(Bytes(stored->begin(), stored->begin() + 5), hexBytes("FF FF FF FF 04"));

  Bytes longer = recordWrite(5);
  longer.insert(longer.end(), {0xAA, 0xBB, 0xCC, 0xDD});
  EXPECT_EQ(statusOf(h.exchange(longer)), 0);
  // The slot number is not part of the stored record, so the same data in slots 4 and 5 compares
  // equal.
  EXPECT_EQ(h.pedal->storedRecord(5), stored);
}

TEST(MockQorPedalRecords, RefusedRecordsStoreNothing) {
  // A slot out of range, then lengths beside the 496 and 500 bytes this firmware accepts in the
  // test above.
  for (const Bytes& write : {recordWrite(50), recordWrite(1, 495), recordWrite(1, 497), recordWrite(1, 509)}) {
    PedalHarness h(QorMockVariant::qor15);
    EXPECT_EQ(statusOf(h.exchange(write)), 1);
    EXPECT_EQ(h.pedal->storedRecord(1), std::nullopt);
  }
}

TEST(MockQorPedalRecords, TheEmberCrateGroupKeepsOneByteOfEachWord) {
  PedalHarness h(QorMockVariant::emberCrateQor15);
  EXPECT_EQ(statusOf(h.exchange(recordWrite(0, 508))), 0);
  const Bytes stored = h.pedal->storedRecord(0).value();
  ASSERT_EQ(stored.size(), 506u);
  // Record bytes 498 and 499 arrive as 242 and 243 (the count wraps at 256), and each is stored as
  // the low byte of a four-byte word with zeros above it.
  EXPECT_EQ(Bytes(stored.begin() + 498, stored.end()),
            (Bytes{static_cast<std::uint8_t>(498), 0, 0, 0, static_cast<std::uint8_t>(499), 0, 0, 0}));
  EXPECT_EQ(stored[486], static_cast<std::uint8_t>(486)) << "a pedal with STOMP keeps the footswitch masks";
}

TEST(MockQorPedalRecords, APedalWithoutStompStoresNoFootswitchMasks) {
  PedalHarness h(QorMockVariant::qor05);
  h.exchange(recordWrite(0));
  const Bytes stored = h.pedal->storedRecord(0).value();
  // The two masks are four-byte words at 486 to 493. Byte 485, checked next, shows that the
  // clearing starts no earlier.
  EXPECT_EQ(Bytes(stored.begin() + 486, stored.end()), Bytes(8, 0));
  EXPECT_EQ(stored[485], static_cast<std::uint8_t>(485));
}

TEST(MockQorPedalRecords, ARecordWriteDropsWhatWasStoredBesideTheOldRecord) {
  PedalHarness h(QorMockVariant::qor15);
  EXPECT_EQ(statusOf(h.exchange(slotWrite(2, kPedalA, blocksOfSize(200)))), 0);
  // Makes sure that there is something to lose, or the checks after the record write would prove
  // nothing.
  ASSERT_FALSE(h.pedal->storedScenes(2).empty());
  h.exchange(recordWrite(2));
  EXPECT_TRUE(h.pedal->storedScenes(2).empty());
  EXPECT_TRUE(h.pedal->storedPedals(2).empty());
}

// ---- slot writes ----

TEST(MockQorPedalSlotWrite, AppliesTheRecordWithItsScenesAndPedals) {
  PedalHarness h(QorMockVariant::qor15);
  const QorSceneBlocks scenes = blocksOfSize(120);
  const Hearing heard = h.exchange(slotWrite(7, kPedalA, scenes));
  // Stepping back two from the end below needs at least two messages. The acknowledgements of the
  // earlier frames are left out of the comparison.
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(std::vector<Heard>(heard.end() - 2, heard.end()),
            (Hearing{{4ms, hexBytes("12 1B 02 00")}, {4ms, kAck}}));
  const Bytes stored = h.pedal->storedRecord(7).value();
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 6), hexBytes("FF FF FF FF 00 01"));
  EXPECT_EQ(h.pedal->storedScenes(7), scenes);
  EXPECT_EQ(h.pedal->storedPedals(7), parseQorPedalData(kPedalA));
}

TEST(MockQorPedalSlotWrite, RefusalsAndTheRoomBesideTheScenes) {
  struct Case {
    const char* what;
    QorMockVariant variant;
    Bytes message;
    std::uint8_t status;
  };
  // The header, record and pedal data take 6 + 490 + 24 = 520 bytes and an empty blob 8 more, so
  // 527 is one byte too short.
  Bytes cut = slotWrite(1, kPedalA, {});
  cut.resize(527);
  // The limit for pedal data beside scenes lies between 588 and 592 bytes of blob; without pedals
  // a blob of 616 still goes in. Status 2 stands for a malformed or foreign message, 3 for lack of
  // room.
  const Case cases[] = {
      {"family 1 on the Ember Crate", QorMockVariant::emberCrateQor15, slotWrite(1, kNoPedals, {}, true, 0, 1), 2},
      {"family 2 on the Ember Crate", QorMockVariant::emberCrateQor15, slotWrite(1, kNoPedals, {}, true, 3), 0},
      {"flags 4", QorMockVariant::qor15, slotWrite(1, kNoPedals, {}, false, 4), 2},
      {"slot 50", QorMockVariant::qor15, slotWrite(50, kNoPedals, {}), 2},
      {"shorter than the empty blob", QorMockVariant::qor15, cut, 2},
      {"pedals beside a blob of 592", QorMockVariant::qor15, slotWrite(1, kPedalA, blocksOfSize(592)), 3},
      {"pedals beside a blob of 588", QorMockVariant::qor15, slotWrite(1, kPedalA, blocksOfSize(588)), 0},
      {"no pedals beside a full blob", QorMockVariant::qor15, slotWrite(1, kNoPedals, blocksOfSize(616)), 0},
      {"not before 1.0.2", QorMockVariant::qor10, slotWrite(1, kPedalA, {}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PedalHarness h(c.variant);
    const Hearing heard = h.exchange(c.message);
    EXPECT_EQ(statusOf(heard), c.status);
    const bool stored = h.pedal->storedRecord(1).has_value();
    // The status alone is not enough: the firmware before 1.0.2 answers 0 as well but must not
    // have stored anything.
    EXPECT_EQ(stored, c.status == 0 && h.pedal->acceptsSlotWrite());
  }
}

// The same edge as in the table above, asked of the pedal class directly: 127 values fit, 128 do
// not.
TEST(MockQorPedalSlotWrite, NoRoomWhereTheBlocksFitNoBlob) {
  EXPECT_TRUE(MockQorPedal::roomFor({}));
  EXPECT_TRUE(MockQorPedal::roomFor(blocksOfSize(588)));
  EXPECT_FALSE(MockQorPedal::roomFor(blocksOfSize(592)));
  EXPECT_FALSE(MockQorPedal::roomFor(blocksOfSize(728)));
}

// ---- the preset order ----

TEST(MockQorPedalOrder, StoredScenesRecordsPedalsAndTheCurrentPresetFollowTheirPresets) {
  PedalHarness h(QorMockVariant::qor15);
  const QorSceneBlocks scenes = blocksOfSize(160);
  ASSERT_EQ(statusOf(h.exchange(slotWrite(0, kPedalA, scenes))), 0);
  const Bytes record = h.pedal->storedRecord(0).value();
  ASSERT_EQ(h.pedal->currentPreset(), 0);

  const std::vector<int> next = swapped(qorOrderIdentity(), 0, 1);
  EXPECT_EQ(statusOf(h.exchange(orderWrite(qorOrderIdentity(), next))), 0);
  EXPECT_EQ(h.pedal->order(), next);
  EXPECT_EQ(h.pedal->currentPreset(), 1);
  EXPECT_TRUE(h.pedal->storedScenes(0).empty());
  EXPECT_EQ(h.pedal->storedScenes(1), scenes);
  EXPECT_EQ(h.pedal->storedRecord(1), record);
  // Preset 1 had no stored record before the swap, and that absence moves to slot 0 along with it.
  EXPECT_EQ(h.pedal->storedRecord(0), std::nullopt);
  EXPECT_EQ(h.pedal->storedPedals(1), parseQorPedalData(kPedalA));
  EXPECT_TRUE(h.pedal->storedPedals(0).empty());
}

TEST(MockQorPedalOrder, TheTokenMustBeThatOfTheCurrentOrder) {
  PedalHarness h(QorMockVariant::qor15);
  const std::vector<int> first = swapped(qorOrderIdentity(), 3, 9);
  ASSERT_EQ(statusOf(h.exchange(orderWrite(qorOrderIdentity(), first))), 0);
  // The identity is a valid order, so status 4 comes from the token, which stopped fitting when
  // the first write went through.
  EXPECT_EQ(statusOf(h.exchange(orderWrite(qorOrderIdentity(), qorOrderIdentity()))), 4);
  EXPECT_EQ(h.pedal->order(), first);
  EXPECT_EQ(statusOf(h.exchange(orderWrite(first, first))), 0);
  EXPECT_EQ(h.pedal->order(), first);

  // The three damaged writes below carry the right token, so they are refused with 2 for their
  // form: an entry that occurs twice, a missing last byte and a different version byte.
  Bytes repeated = orderWrite(first, first);
  repeated[10] = repeated[11];
  EXPECT_EQ(statusOf(h.exchange(repeated)), 2);
  Bytes shortWrite = orderWrite(first, first);
  shortWrite.pop_back();
  EXPECT_EQ(statusOf(h.exchange(shortWrite)), 2);
  Bytes version2 = orderWrite(first, first);
  version2[2] = 2;
  EXPECT_EQ(statusOf(h.exchange(version2)), 2);
  EXPECT_EQ(h.pedal->order(), first);
}

TEST(MockQorPedalOrder, AFirmwareWithoutPresetOrderIgnoresTheWrite) {
  PedalHarness h(QorMockVariant::qor07);
  ASSERT_FALSE(h.pedal->presetOrder());
  // Status 0 says only that the message was received; the unchanged order shows that it had no
  // effect.
  EXPECT_EQ(statusOf(h.exchange(orderWrite(qorOrderIdentity(), swapped(qorOrderIdentity(), 0, 1)))), 0);
  EXPECT_EQ(h.pedal->order(), qorOrderIdentity());
}

// ---- expression-pedal assignments ----

Bytes pedalWrite(const Bytes& data) {
  Bytes message{0x11, 0x3D};
  message.insert(message.end(), data.begin(), data.end());
  return message;
}

TEST(MockQorPedalPedals, AssignmentsOutsideThePedalsRangeAreRefused) {
  PedalHarness h(QorMockVariant::qor15);
  // Within an entry, byte 0 is the block, byte 2 the mode and byte 4 the maximum. Each copy puts
  // one of them just past its range, for example 101 where 100 is still allowed.
  Bytes mode3 = kPedalA;
  mode3[2] = 3;
  Bytes max101 = kPedalA;
  max101[4] = 101;
  Bytes block10 = kPedalA;
  block10[0] = 10;
  Bytes cut = pedalWrite(kPedalA);
  cut.pop_back();
  for (const Bytes& write : {pedalWrite(mode3), pedalWrite(max101), pedalWrite(block10), cut}) {
    EXPECT_EQ(statusOf(h.exchange(write)), 2);
  }
  // All four writes went to the same pedal, so a trace of any of them would show here.
  EXPECT_TRUE(h.pedal->pedals().empty());
  EXPECT_EQ(statusOf(h.exchange(pedalWrite(kPedalA))), 0);
  EXPECT_EQ(h.pedal->pedals(), parseQorPedalData(kPedalA));
}

TEST(MockQorPedalPedals, AChangeMarksThePresetModifiedOnceBeforeTheAcknowledgement) {
  PedalHarness h(QorMockVariant::qor15);
  // Two frames each: the first fragment's acknowledgement, then the write's.
  EXPECT_EQ(h.exchange(pedalWrite(kPedalA)), (Hearing{{2ms, hexBytes("12 45 01")}, {4ms, kAck}, {4ms, kAck}}));
  EXPECT_EQ(h.exchange(pedalWrite(kPedalA)), (Hearing{{204ms, kAck}, {204ms, kAck}}));
  EXPECT_EQ(h.exchange(pedalWrite(kNoPedals)), (Hearing{{404ms, kAck}, {404ms, kAck}})) << "already modified";
  // With the mark cleared, the next write shows that repeating the stored assignments does not set
  // it again, while the one after it, a real change, does.
  h.pedal->clearModified();
  EXPECT_EQ(h.exchange(pedalWrite(kNoPedals)), (Hearing{{604ms, kAck}, {604ms, kAck}})) << "no change";
  EXPECT_EQ(h.exchange(pedalWrite(kPedalA)),
            (Hearing{{802ms, hexBytes("12 45 01")}, {804ms, kAck}, {804ms, kAck}}));
}

TEST(MockQorPedalPedals, AFirmwareWithoutPedalsTakesTheWriteAndKeepsNothing) {
  PedalHarness h(QorMockVariant::qor09);
  EXPECT_EQ(statusOf(h.exchange(pedalWrite(kPedalA))), 0);
  EXPECT_TRUE(h.pedal->pedals().empty());
}

using FakeEngine = testing::FakeStockEngine;

TEST(MockQorPedalPedals, AnAssignmentGoesWhenItsBlockChangesModel) {
  PedalHarness h(QorMockVariant::qor15);
  auto engine = std::make_shared<FakeEngine>();
  engine->models[2] = 300;
  h.pedal->attachEngine(engine);
  Bytes both = kPedalA;
  both[6] = 5;  // EXP B on EQ
  both[7] = 1;
  both[8] = 1;
  both[9] = 0;
  both[10] = 100;
  ASSERT_EQ(statusOf(h.exchange(pedalWrite(both))), 0);  // the first poll takes the models as they are
  ASSERT_EQ(h.pedal->pedals().size(), 2u);

  // The pedal is not told about the new model. It finds out by comparing models when the next
  // message arrives, here the read itself, and drops the assignment before answering.
  engine->models[2] = 301;
  const std::optional<Bytes> live = h.reply(hexBytes("12 3D"));
  ASSERT_TRUE(live);
  EXPECT_EQ(parseQorPedalData(*live, 4).count(0), 0u) << "EXP A followed DRV's old model";
  EXPECT_EQ(parseQorPedalData(*live, 4).count(1), 1u);
  EXPECT_EQ((*live)[3], 0x03);
}

TEST(MockQorPedalPedals, ARefusedWriteStillPollsTheModels) {
  PedalHarness h(QorMockVariant::qor15);
  auto engine = std::make_shared<FakeEngine>();
  h.pedal->attachEngine(engine);
  h.exchange(pedalWrite(kPedalA));
  engine->models[2] = 7;
  Bytes cut = pedalWrite(kPedalA);
  cut.pop_back();
  // The refused write carries no assignments into the pedal, so the empty list below can only come
  // from the poll that noticed the new model.
  EXPECT_EQ(statusOf(h.exchange(cut)), 2);
  EXPECT_TRUE(h.pedal->pedals().empty());
}

TEST(MockQorPedalEngine, AnAttachedEngineStoresTheRecordsAndFollowsTheOrder) {
  PedalHarness h(QorMockVariant::qor15);
  auto engine = std::make_shared<FakeEngine>();
  h.pedal->attachEngine(engine);
  ASSERT_EQ(statusOf(h.exchange(recordWrite(3))), 0);
  // With an engine attached the record lives there and not in the pedal, yet the read 12 4F still
  // returns it, behind its two command bytes.
  EXPECT_EQ(h.pedal->storedRecord(3), std::nullopt);
  ASSERT_EQ(engine->records.count(3), 1u);
  Bytes expected{0x12, 0x4F};
  expected.insert(expected.end(), engine->records[3].begin(), engine->records[3].end());
  EXPECT_EQ(h.reply(hexBytes("12 4F 03 00 00 00")), expected);

  ASSERT_EQ(statusOf(h.exchange(orderWrite(qorOrderIdentity(), swapped(qorOrderIdentity(), 2, 3)))), 0);
  // The engine receives the new order too, so that the records it holds can move with their
  // presets.
  EXPECT_EQ(engine->moved, swapped(qorOrderIdentity(), 2, 3));
}

// The pedal reads block models and footswitch masks at fixed places of a record: those the
// record codec writes them to.
TEST(MockQorPedalRecords, TheFixedPlacesAreTheRecordCodecs) {
  std::vector<std::uint32_t> ids;
  // The ids run 0x100, 0x201, 0x302 and so on up to 0xA09. They differ in both low bytes, so an
  // offset that is a byte or a block out gives a wrong number.
  for (std::uint32_t b = 0; b < 10; ++b) ids.push_back(0x100 * (b + 1) + b);
  const QorPresetRecord record("Places", 80, 120, 0x1FF, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, ids,
                               std::vector<double>(80, 0.5), 0x81, 0x42, std::nullopt, 1);
  const Bytes bytes = record.encode();
  ASSERT_EQ(bytes.size(), kQorRecordBytes);
  for (int b = 0; b < 10; ++b) EXPECT_EQ(qorwire::u32At(bytes, qorRecordEffectIdAt(b)), ids[static_cast<std::size_t>(b)]);
  EXPECT_EQ(qorwire::u32At(bytes, kQorRecordFsMasksAt), 0x81u);
  EXPECT_EQ(qorwire::u32At(bytes, kQorRecordFsMasksAt + 4), 0x42u);
}

}  // namespace
}  // namespace zumbralo
