/*
 * Drives a QorOps batch against the slot-keeping pedal on a virtual clock and checks four things:
 * the returned value, the messages the pedal got, the log lines and the virtual time taken. The
 * tests set the pedal's state or put canned replies in its map, make a batch with makeOps(), and
 * hand its task to run(), which advances the clock and returns the value or throws the task's
 * error. Timings are taken from finishedAt, the moment the task ended, because run() asks the
 * clock to advance by its whole limit. Reads and plain writes are table-driven, and their cases
 * share one pedal, one clock and one log, so the log is cleared between them.
 */
#include "zumbralo/qor/qor_ops.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/qor/qor_eq_fixture.h"
#include "tests/qor/qor_ops_environment.h"
#include "zumbralo/protocol/crc.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::cat;
using testing::hexBytes;
using Lines = std::vector<std::string>;

class QorOpsTest : public testing::QorOpsEnvironment {};

// ---- detection ----

TEST_F(QorOpsTest, AStockPedalIsProbedOnceForIrNamesAndOnceForTheInfo) {
  // With neither long names nor an info, both probes run into their 1200 ms timeout, which adds up
  // to the 2400 ms below. The silence on 12 28 is enough to settle the names question, so 12 29 is
  // not sent.
  pedal.longNames = false;
  pedal.info.reset();
  auto ops = makeOps();
  const QorDetection found = run(ops->detect());
  EXPECT_EQ(pedal.received, (std::vector<Bytes>{hexBytes("12 28"), hexBytes("12 2A")}));
  EXPECT_EQ(finishedAt, 2400ms) << "two probes of 1.2 s";
  EXPECT_EQ(found.caps, (QorCapabilities{false, 5, 5, std::nullopt}));
  EXPECT_TRUE(found.names.empty());
  EXPECT_EQ(found.caps.label(), "stock");
  EXPECT_EQ(log, (Lines{"probe 12 28: no reply", "probe 12 2A: no reply (no Qor settings protocol)"}));
}

TEST_F(QorOpsTest, LongNamesRepliesDecideTheSlotCountsWhateverTheInfoSays) {
  // Caps 0x8800 is logged as upload resync and scenes, with nothing about long names or slot
  // counts. The 10 slots of both kinds therefore come from the number of entries in the name
  // replies.
  pedal.info = QorInfo{1, "EC-Qor0.5", 0x8800, 24, {}, 0};
  pedal.name(QorKind::clone, 2, "Plexi");
  auto ops = makeOps();
  const QorDetection found = run(ops->detect());
  EXPECT_TRUE(found.caps.longNames);
  EXPECT_EQ(found.caps.irSlots, 10);
  EXPECT_EQ(found.caps.cloneSlots, 10);
  ASSERT_EQ(found.names.at(QorKind::clone).size(), 10u);
  // Slots count from 1 and the list from 0, so slot 2 is entry 1.
  EXPECT_EQ(found.names.at(QorKind::clone)[1], (QorSlotName{2, true, "Plexi"}));
  EXPECT_EQ(found.caps.label(), "Ember Crate Qor 0.5");
  // The 24 is the fourth value of the info above; a 0 there gives 30, as the next test shows.
  EXPECT_EQ(found.caps.longNameMax(), 24);
  EXPECT_EQ(log, (Lines{"probe 12 28: 10 User IR names (Qor long names)",
                        "probe 12 29: 10 User Profile names (Qor long names)",
                        "probe 12 2A: EC-Qor0.5 (proto 1) caps 0x8800 [upload resync, scenes]"}));
}

TEST_F(QorOpsTest, SlotCountsAreClampedAndFallBackOnTheCapsBits) {
  // The name lists now claim 12 entries, and detection accepts no more than 10 of them.
  pedal.slotCount = 12;
  auto ops = makeOps();
  EXPECT_EQ(run(ops->detect()).caps.irSlots, 10) << "12 entries";

  // The same batch detects again, and the 10 IR slots found before must not carry over. Now the
  // name probe stays unanswered and the caps decide: 0x5 is logged as long names and 10 Clone
  // slots, so the clone count becomes 10 while the IR count falls back to the stock 5.
  pedal.longNames = false;
  pedal.info = QorInfo{1, "Qor0.9", 0x5, 0, {}, 0x2080};
  log.clear();
  const QorDetection found = run(ops->detect());
  EXPECT_EQ(found.caps, (QorCapabilities{true, 5, 10, pedal.info}));
  EXPECT_EQ(found.caps.longNameMax(), 30);
  EXPECT_EQ(log.back(),
            "probe 12 2A: Qor0.9 (proto 1) caps 0x5 [long names, 10 Clone slots] caps2 0x2080 [battery in the app, "
            "4 Global EQ slots]");
}

TEST_F(QorOpsTest, UnusableRepliesAreLoggedAndTheProbesGoOn) {
  // Both canned replies begin like the right message and fail in the parser: the first announces 2
  // entries but ends after 4 + 63 = 67 bytes, the second carries 2 as its version. An unreadable
  // 12 28 reply is still an answer, so 12 29 is probed here, unlike after silence.
  pedal.replies[hexBytes("12 28")] = cat(hexBytes("12 28 01 02"), Bytes(63, 0));
  pedal.replies[hexBytes("12 2A")] = cat(hexBytes("12 2A 02"), Bytes(30, 0));
  auto ops = makeOps();
  const QorDetection found = run(ops->detect());
  EXPECT_EQ(log, (Lines{"probe 12 28: bad reply (12 28 reply too short (67 bytes for 2 entries))",
                        "probe 12 29: 10 User Profile names (Qor long names)",
                        "probe 12 2A: unusable reply (12 2A protocol version 2 not supported (this app knows 1))"}));
  // Long names are reported although the 12 28 reply could not be read, while the IR side keeps
  // the stock 5 slots. The names map gets no IR entry at all, so a caller must look the kind up
  // before using at().
  EXPECT_TRUE(found.caps.longNames);
  EXPECT_EQ(found.caps.irSlots, 5);
  EXPECT_FALSE(found.caps.info);
  EXPECT_EQ(found.names.count(QorKind::ir), 0u);
}

TEST_F(QorOpsTest, TheLongNameCheckTriesThreeTimes) {
  auto ops = makeOps();
  // A try waits 2500 ms and the next one starts when it gives up, hence requests at 0, 2500 and
  // 5000 ms. Waking at 4900 ms falls after the second request and before the third, so the third
  // is the one that gets its reply, 20 ms later.
  pedal.silent = true;
  // The pedal wakes up during the third try.
  clock->schedule(4900ms, [this] { pedal.silent = false; });
  // Reduces the probe's result to a bool for run(). The lambda is itself a coroutine, so it takes
  // the batch as a parameter, which is kept in the coroutine frame; a capture would live in the
  // lambda object instead. The batch must outlive the task.
  const auto wakes = [](QorOps& o) -> QCoro::Task<bool> { co_return co_await o.probeLongNames(QorKind::clone); };
  EXPECT_TRUE(run(wakes(*ops)));
  EXPECT_EQ(sentAt(hexBytes("12 29")), (std::vector<Millis>{0ms, 2500ms, 5000ms}));
  EXPECT_EQ(log, (Lines{"probe 12 29: no reply within 2500 ms (try 1/3)", "probe 12 29: no reply within 2500 ms (try 2/3)",
                        "probe 12 29: reply on try 3 (20 ms)"}));

  // Silence through all three tries gives false and one line per try, with no fourth request.
  pedal.silent = true;
  log.clear();
  EXPECT_FALSE(run(wakes(*ops)));
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(log.back(), "probe 12 29: no reply within 2500 ms (try 3/3)");
}

// ---- reads ----

struct ReadCase {
  const char* what;
  std::string request;
  // One reply the read must accept and, below it, one for the same request that it must turn into
  // an empty result.
  Bytes good;
  Bytes bad;
  // The line a refused reply is logged with; empty for the reads that log nothing.
  std::string logged;
  // How long the read waits when nothing comes back.
  Millis timeout;
  // Reduces the read's optional to whether it holds a value, so that reads of different types fit
  // in one table.
  std::function<QCoro::Task<bool>(QorOps&)> read;
};

std::vector<ReadCase> readCases() {
  std::vector<std::uint8_t> identity(50);
  for (int i = 0; i < 50; ++i) identity[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  // The CRC of the 50 map bytes stands before the map, so it is computed here. The reply is 4 + 1
  // + 50 = 55 bytes long.
  const Bytes order = cat(cat(hexBytes("12 37 01 02"), Bytes{Crc8Smbus::ofBytes(identity)}), identity);
  // After the echoed slot 02 come ten bytes of slot state, then 04, the length of the name "Live".
  const Bytes geqSlot = cat(hexBytes("12 18 01 02 01 00 00 00 00 00 00 32 00 64 04"), Bytes{'L', 'i', 'v', 'e'});
  return {
      {"battery", "12 2D", hexBytes("12 2D 01 01 74 0E 00 FF 00 00 D4 0D"), hexBytes("12 2D 00 01 74 0E 00 FF 00 00 D4 0D"),
       "", 1500ms, [](QorOps& o) -> QCoro::Task<bool> { co_return (co_await o.readBattery()).has_value(); }},
      {"DSP load", "12 2B", cat(hexBytes("12 2B 01 03 2A"), Bytes(21, 0)), hexBytes("12 2B 01 03"), "", 1500ms,
       [](QorOps& o) -> QCoro::Task<bool> { co_return (co_await o.readDspLoad()).has_value(); }},
      {"tap info", "12 2C", hexBytes("12 2C 01 00 78 00 F4 01 1A 00 07 00 00 00"), cat(hexBytes("12 2C 02"), Bytes(11, 0)), "",
       1500ms, [](QorOps& o) -> QCoro::Task<bool> { co_return (co_await o.readTapInfo()).has_value(); }},
      {"stomp info", "12 2E", hexBytes("12 2E 01 01 03 50 51 02 04 00 80 00"), hexBytes("12 2E 01"), "", 1500ms,
       [](QorOps& o) -> QCoro::Task<bool> { co_return (co_await o.readStompInfo()).has_value(); }},
      {"tuner", "12 3F", cat(cat(hexBytes("12 3F 01 03 00 04"), Bytes(8, 0)), hexBytes("B8 01 07 00 01 00")),
       hexBytes("12 3F 01"), "12 3F: not a 12 3F reply", 600ms,
       [](QorOps& o) -> QCoro::Task<bool> { co_return (co_await o.readTuner()).has_value(); }},
      {"preset order", "12 37", order, hexBytes("12 37 01"), "12 37: 12 37: short reply", 1500ms,
       [](QorOps& o) -> QCoro::Task<bool> { co_return (co_await o.readPresetOrder()).has_value(); }},
      {"scene state", "12 32", hexBytes("12 32 01 00 00 00 00 00 52 53"), hexBytes("12 32 01"), "", 1500ms,
       [](QorOps& o) -> QCoro::Task<bool> { co_return (co_await o.readSceneState()).has_value(); }},
      {"scene data", "12 36", hexBytes("12 36 53 43 01 00 08 00 FF FF"), hexBytes("12"), "", 1500ms,
       [](QorOps& o) -> QCoro::Task<bool> { co_return (co_await o.readSceneData(0x36)).has_value(); }},
      {"Global EQ", "12 3A", hexBytes("12 3A 01 00 F4 00 00 00 00 32 00 64"), hexBytes("12 3A 02 00 00 00 00 00 00 00 00 00"),
       "12 3A: G-EQ: on = 2", 1500ms,
       [](QorOps& o) -> QCoro::Task<bool> {
         co_return (co_await o.readGlobalEq(std::make_shared<const QorEqModels>(testing::geqEqModels()))).has_value();
       }},
      {"Global EQ slots", "12 18 00", hexBytes("12 18 00 01 04 10 00 00"), hexBytes("12 18 00 02 04 10 00 00"),
       "12 18 00: 12 18 00: slots format 2 (made for a newer app)", 1500ms,
       [](QorOps& o) -> QCoro::Task<bool> { co_return (co_await o.readGeqSlotsInfo()).has_value(); }},
      {"Global EQ slot", "12 18 01 02", geqSlot, hexBytes("12 18 01 02 00"), "12 18 01 2: 12 18 01: short reply", 1500ms,
       [](QorOps& o) -> QCoro::Task<bool> { co_return (co_await o.readGeqSlot(2)).has_value(); }},
  };
}

TEST_F(QorOpsTest, EveryReadGivesItsValueAndNothingForABadOrMissingReply) {
  for (const ReadCase& c : readCases()) {
    SCOPED_TRACE(c.what);
    const Bytes request = hexBytes(c.request);
    auto ops = makeOps();
    // The log belongs to the fixture and outlives the batch of the previous case.
    log.clear();
    pedal.replies[request] = c.good;
    EXPECT_TRUE(run(c.read(*ops)));
    EXPECT_EQ(pedal.received.back(), request);

    // The bad reply must give an empty result and not an exception, which run() would rethrow. The
    // log was last cleared before the good read, so the comparison below also shows that the good
    // read logged nothing.
    pedal.replies[request] = c.bad;
    EXPECT_FALSE(run(c.read(*ops)));
    EXPECT_EQ(log, c.logged.empty() ? Lines{} : Lines{c.logged});

    pedal.replies.erase(request);
    // Earlier runs have already moved the clock, so the wait is measured from here. Virtual time
    // allows an exact comparison: 600 ms for the tuner, 1500 ms for the other reads.
    const Millis sent = clock->now();
    EXPECT_FALSE(run(c.read(*ops)));
    EXPECT_EQ(finishedAt - sent, c.timeout);
  }
}

TEST_F(QorOpsTest, StockNamesMarkCloneSlotsByTheirByte) {
  pedal.longNames = false;
  pedal.name(QorKind::clone, 1, "Twin", true);
  pedal.name(QorKind::clone, 3, "Gone", false);
  // The flag is false here just as for clone slot 3, so the different results below come from the
  // kind of list alone.
  pedal.name(QorKind::ir, 3, "Cab", false);
  auto ops = makeOps();
  const auto clones = run(ops->readStockNames(QorKind::clone)).value();
  ASSERT_EQ(clones.size(), 5u);
  EXPECT_EQ(clones[0], (QorSlotName{1, true, "Twin"}));
  EXPECT_EQ(clones[2], (QorSlotName{3, false, "Gone"}));
  const auto irs = run(ops->readStockNames(QorKind::ir)).value();
  EXPECT_EQ(irs[2], (QorSlotName{3, true, "Cab"})) << "the IR list has no used flag";
}

// ---- plain writes ----

struct WriteCase {
  const char* what;
  std::function<QCoro::Task<QorWriteResult>(QorOps&)> write;
  // The last message the pedal received, in hex; empty where the message is checked after the
  // loop.
  std::string message;
  std::string line;
};

TEST_F(QorOpsTest, PlainWritesSendTheirMessageAndLogTheAcknowledgement) {
  QorGeqState eq = QorGeqState::defaults(QorGeqModel::studio, testing::geqEqModels(), true);
  // This value travels in half steps: -6 is sent as -12, the signed byte F4. Values 5 and 7 go out
  // unscaled, 50 as 32 and 100 as 64.
  eq.values[0] = -6;
  QorSceneBlock block;
  block.slot = 7;
  block.enabled = true;
  // One value for the first scene, at parameter 2, gives the mask 04 (bit 2) and an empty mask 00
  // for the second scene. The value follows as a little-endian float: 0.5 is 00 00 00 3F.
  block.s1 = {{2, 0.5}};
  std::vector<int> identity(50);
  for (int i = 0; i < 50; ++i) identity[static_cast<std::size_t>(i)] = i;
  // Numbers wider than a byte go out low byte first: 440 is 0x1B8 and becomes B8 01. Switches and
  // EQ slots count from 0 in the message and from 1 in the log, so renaming slot 3 is logged as
  // slot 4.
  const WriteCase cases[] = {
      {"tap", [](QorOps& o) { return o.writeTap(); }, "11 2D", "11 2D tap: acked"},
      {"stomp", [](QorOps& o) { return o.writeStompFs(1, 7, true); }, "11 4D 01 07 01", "11 4D FS2 DLY on: acked"},
      {"scene", [](QorOps& o) { return o.writeSceneSelect(0); }, "11 32 00", "11 32 BASE: acked"},
      {"scene block", [block](QorOps& o) { return o.writeSceneBlock(block); }, "11 33 07 01 04 00 00 00 00 3F",
       "11 33 DLY on SC1 1 / SC2 0 value(s): acked"},
      {"tuner", [](QorOps& o) { return o.writeTunerOp(2, 440); }, "11 3E 02 B8 01", "11 3E op 2 440: acked"},
      {"tuner open", [](QorOps& o) { return o.writeTunerOp(1); }, "11 3E 01", "11 3E op 1: acked"},
      {"order", [identity](QorOps& o) { return o.writePresetOrder(0x1FF, identity); }, "",
       "11 37 preset order: acked"},
      {"eq", [eq](QorOps& o) { return o.writeGlobalEq(eq, std::make_shared<const QorEqModels>(testing::geqEqModels())); },
       "11 3A 01 00 F4 00 00 00 00 32 00 64", "11 3A G-EQ ON Studio EQ {0: -6, 1: 0, 2: 0, 3: 0, 4: 0, 5: 50, 6: 0, 7: 100}: acked"},
      {"eq slot", [](QorOps& o) { return o.writeGeqSlot(0, hexBytes("01 02 00 00 00 00 00 05 00 64")); },
       "11 18 01 00 01 02 00 00 00 00 00 05 00 64", "11 18 01 slot 1 1 2 0 0 0 0 0 5 0 100: acked"},
      {"eq rename", [](QorOps& o) { return o.renameGeqSlot(3, "Live"); }, "11 18 02 03 04 4C 69 76 65",
       "11 18 02 slot 4 \"Live\": acked"},
      {"eq recall", [](QorOps& o) { return o.recallGeqSlot(1); }, "11 18 03 01", "11 18 03 slot 2: acked"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto ops = makeOps();
    log.clear();
    const Millis began = clock->now();
    EXPECT_EQ(run(c.write(*ops)), (QorWriteResult{QorWriteStatus::acked, std::nullopt}));
    EXPECT_LT(finishedAt - began, 100ms) << "no commit notice is waited for";
    if (!c.message.empty()) {
      EXPECT_EQ(testing::spacedHex(pedal.received.back()), c.message);
    }
    EXPECT_EQ(log, Lines{c.line});
  }
  // The order write is looked up by its opcode, because later cases have sent other messages
  // since. Its token 0x1FF must arrive as FF.
  EXPECT_EQ(pedal.messages(0x11, 0x37).back(), cat(hexBytes("11 37 01 FF"), Bytes(identity.begin(), identity.end())))
      << "only the token's low byte is sent";
}

TEST_F(QorOpsTest, ARefusedPlainWriteGivesItsStatusAndBadInputSendsNothing) {
  // A refusal by the pedal comes back as a status with its code and does not throw, while the bad
  // arguments further down do throw.
  pedal.nakFor[0x4D] = 6;
  auto ops = makeOps();
  EXPECT_EQ(run(ops->writeStompFs(0, 2, false)), QorWriteResult::nak(6));
  EXPECT_EQ(log.back(), "11 4D FS1 DRV off: nak:6");

  // An unchanged count after the four calls shows that they failed before anything reached the
  // wire. Switch 2, slot 4 and scene 3 are out of range, and the order has 49 entries where 50 are
  // needed.
  const std::size_t before = wire->sent.size();
  EXPECT_THROW(run(ops->writeStompFs(2, 0, true)), std::runtime_error);
  EXPECT_THROW(run(ops->recallGeqSlot(4)), std::runtime_error);
  EXPECT_THROW(run(ops->writeSceneSelect(3)), std::runtime_error);
  EXPECT_THROW(run(ops->writePresetOrder(0, std::vector<int>(49, 0))), std::runtime_error);
  EXPECT_EQ(wire->sent.size(), before);
}

}  // namespace
}  // namespace zumbralo
