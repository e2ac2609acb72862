// The restore's stock-path callbacks: the tempo-sync values it writes again after a record, and
// the select and save frames on the virtual pedal with their pauses in virtual time.
#include "tests/model/stock_pedal_fixtures.h"
#include "tests/state/qor/qor_controller_env.h"
#include "zumbralo/state/qor/qor_restore_callbacks.h"

namespace zumbralo::testing {
namespace {

// Spreads sparse values over ten blocks of eight parameters each and leaves the rest 0. The value
// at {7, 3} lands at 7 * 8 + 3 = 59. Indexes are not checked, so blocks must stay within 0..9 and
// parameters within 0..7.
QorPresetRecord pinRecordWith(std::map<int, std::uint32_t> fxIds, std::map<std::pair<int, int>, double> values) {
  std::vector<std::uint32_t> ids(10, 0);
  for (const auto& [block, fx] : fxIds) ids[static_cast<std::size_t>(block)] = fx;
  std::vector<double> params(80, 0.0);
  for (const auto& [at, v] : values) params[static_cast<std::size_t>(at.first * 8 + at.second)] = v;
  return QorPresetRecord("Pins", 50, 120, 0x3FF, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, ids, params);
}

TEST(QorRestorePinSlotsTest, PinsTheSyncedSwitchThenTimeAndTheDelaysThatWouldReadAsNotes) {
  using Pins = std::vector<std::pair<int, int>>;
  struct Case {
    const char* name;
    std::map<int, std::uint32_t> fxIds;
    std::map<std::pair<int, int>, double> values;
    // Block and parameter pairs, compared in order: a block's switch comes before its time.
    Pins pins;
  };
  // A free modulation gives no pins, but a delay can be pinned with its sync off. Its plain switch
  // is pinned at 0 and 1 but not at 0.5; the packed value is pinned at 1 and 3 but not at 5, which
  // is 4 + 1 and so has bit 2 clear.
  const Case cases[] = {
      // 104: rate 1, sync switch 6.
      {"FX1 modulation synced", {{1, 104}}, {{{1, 6}, 1}}, {{1, 6}, {1, 1}}},
      {"FX1 modulation free", {{1, 104}}, {{{1, 6}, 0}}, {}},
      {"FX2 modulation synced", {{6, 104}}, {{{6, 6}, 1}}, {{6, 6}, {6, 1}}},
      // 701: time 1, sync switch 3, no mask.
      {"delay synced", {{7, 701}}, {{{7, 3}, 1}}, {{7, 3}, {7, 1}}},
      {"delay switch exactly 0", {{7, 701}}, {{{7, 3}, 0}}, {{7, 3}, {7, 1}}},
      {"delay switch half way", {{7, 701}}, {{{7, 3}, 0.5}}, {}},
      // 753: time 1, trail and sync packed in 7 (sync is bit 2).
      {"packed delay trail only", {{7, 753}}, {{{7, 7}, 1}}, {{7, 7}, {7, 1}}},
      {"packed delay synced", {{7, 753}}, {{{7, 7}, 3}}, {{7, 7}, {7, 1}}},
      {"packed delay 5, sync bit off", {{7, 753}}, {{{7, 7}, 5}}, {}},
      {"no effect ids", {}, {{{7, 3}, 1}}, {}},
      {"FX1, FX2 then DLY", {{7, 701}, {6, 104}, {1, 104}}, {{{1, 6}, 1}, {{6, 6}, 1}, {{7, 3}, 1}},
       {{1, 6}, {1, 1}, {6, 6}, {6, 1}, {7, 3}, {7, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same ids go into the record and the argument, so the two agree. Being a map, fxIds is
    // sorted by block, whatever order a case lists them in.
    EXPECT_EQ(qorRestorePinSlots(c.fxIds, pinRecordWith(c.fxIds, c.values)), c.pins);
  }
}

class QorRestoreCallbacksTest : public QorControllerEnv {
 protected:
  // Detection runs on virtual time, so it is started first and the clock moved afterwards. A
  // failed assertion here keeps the test body from running.
  void SetUp() override {
    openVirtualWire(QorMockVariant::qor15);
    auto found = begin(controller().detect());
    clock->advance(30s);
    ASSERT_TRUE(found->done);
    ASSERT_TRUE(state().isQor());
  }

  // Runs `call` inside one Qor operation: whether it answered true, and how long it took.
  std::pair<bool, Millis> timed(std::function<QCoro::Task<bool>(QorOps&)> call) {
    // Shared with the operation, which may outlive this call if 30 s are not enough. It begins as
    // false and 0 ms, the same as an immediate failure, so the check of run->done is needed to
    // tell an unfinished operation apart.
    auto answer = std::make_shared<std::pair<bool, Millis>>();
    QorOp op = [this, call, answer](QorOps& ops, QorCapabilities) -> QCoro::Task<QorOpResult> {
      // Taken inside the operation, so time spent before it begins is not counted.
      const Millis start = clock->now();
      answer->first = co_await call(ops);
      answer->second = clock->now() - start;
      // The operation reports success whatever the callback said; the callback's own answer
      // travels only through the shared pair.
      co_return QorOpResult{true, "done", std::nullopt, QorOpCode::done};
    };
    auto run = begin(controller().runQorOp("Callbacks", std::move(op)));
    clock->advance(30s);
    EXPECT_TRUE(run->done);
    return *answer;
  }

  // Borrowed, not owned: the empty deleter leaves the shipped assets alone when the last pointer
  // goes.
  std::shared_ptr<const DataAssets> assets{&fixtures::shippedAssets(), [](const DataAssets*) {}};
};

TEST_F(QorRestoreCallbacksTest, SelectAndSaveWaitTheirPauseAfterAnAcknowledgedWrite) {
  const auto [selected, selectTook] = timed([this](QorOps& ops) { return qorRestoreSelect(ops.session(), clock, assets)(4); });
  EXPECT_TRUE(selected);
  // A lower bound, since the time the write takes comes on top of the pause.
  EXPECT_GE(selectTook, 300ms);
  const auto [saved, saveTook] =
      timed([this](QorOps& ops) { return qorRestoreSave(ops.session(), clock, assets)(4, "Lead"); });
  EXPECT_TRUE(saved);
  EXPECT_GE(saveTook, 600ms);
}

TEST_F(QorRestoreCallbacksTest, AFrameWithoutAMessageFailsAtOnceUnsent) {
  for (const std::optional<std::string>& frame : {std::optional<std::string>(), std::optional<std::string>("zz")}) {
    const auto [ok, took] =
        timed([this, frame](QorOps& ops) { return qorSendStockFrame(ops.session(), clock, frame, 300ms); });
    EXPECT_FALSE(ok);
    // Exactly 0 ms on the virtual clock: the 300 ms pause was not waited out either.
    EXPECT_EQ(took, 0ms);
  }
  // A preset number the pedal has not: no frame to send.
  const auto [saved, took] = timed([this](QorOps& ops) { return qorRestoreSave(ops.session(), clock, assets)(50, "X"); });
  EXPECT_FALSE(saved);
  EXPECT_EQ(took, 0ms);
}

}  // namespace
}  // namespace zumbralo::testing
