// Preset writes and restore runs on the virtual pedals in virtual time: the slot and record
// writes with their read-back, the commit wait, refusals, the quiet line, knob repair through the
// edit buffer, the run's steps, stops, notes and summary, and a whole backup restored onto
// another pedal after which a fresh plan writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

#include "tests/model/stock_pedal_fixtures.h"
#include "tests/qor/demo/mock_pedal_harness.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/model/nam_factory_model.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/backup/qor_backup_runner.h"
#include "zumbralo/backup/qor_cross_backup.h"
#include "zumbralo/backup/qor_preset_writes.h"
#include "zumbralo/backup/qor_restore_plan.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/midi/qor_midi_transfer.h"
#include "zumbralo/qor/midi/qor_pedal_assign.h"
#include "zumbralo/qor/qor_geq.h"
#include "zumbralo/qor/qor_ops.h"
#include "zumbralo/qor/qor_setting.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::PedalHarness;

// The virtual pedal behind a wire that may change or drop what the pedal sends. `filter` sees
// each message with the first two bytes of the app message whose last frame went out before it,
// until that message's acknowledgement passed (empty otherwise).
class FilterWire final : public QorWire {
 public:
  // Hooks into the pedal's own message stream, so whatever the pedal sends passes the lambda
  // before it reaches this wire's listeners. Messages run through three stages: the cut link, the
  // filter, then delivery at once or after the round trip.
  FilterWire(std::shared_ptr<MockQorPedal> pedal, std::shared_ptr<Clock> clock)
      : pedal_(std::move(pedal)), clock_(std::move(clock)) {
    heard_ = pedal_->messages().listen([this](const Bytes& m) {
      // Judged on the message as the pedal sent it, before the filter runs. A filter that rewrites
      // the status of 14 08 or drops it therefore still ends the waiting.
      const bool ack = m.size() >= 2 && m[0] == 0x14 && m[1] == 0x08;
      std::optional<Bytes> out = m;
      if (down) out.reset();
      // A link that is down has already emptied `out`, so the filter isn't called then. It runs
      // before `awaiting_` is cleared, which is how a filter can tell that an acknowledgement
      // belongs to, say, 11 34.
      if (out && filter) out = filter(m, awaiting_ ? last_ : Bytes{});
      if (ack) awaiting_ = false;
      if (!out) return;
      if (roundTrip > Millis(0)) {
        // The message is copied into the callback, since `out` is gone by the time the clock
        // fires. With a round trip of 0 the listeners are called from within the pedal's own
        // notification instead.
        clock_->schedule(roundTrip, [this, message = *out] { messages_.add(message); });
      } else {
        messages_.add(*out);
      }
    });
  }
  Broadcast<Bytes>& messages() override { return messages_; }
  // Follows app messages across their frames. Only the frame with index 0 carries the two op
  // bytes, so they are kept in `op_` until the last frame goes out. In a message of 3 frames,
  // `op_` is set at index 0, and `last_`, `awaiting_` and the `sentOps` entry follow at index 2.
  QCoro::Task<void> sendFrame(std::string frame) override {
    if (const std::optional<QorFragment> f = QorProtocol::parseFragment(frame)) {
      if (f->index == 0 && f->payload.size() >= 2) op_ = Bytes(f->payload.begin(), f->payload.begin() + 2);
      // Called before `down` is looked at, so a hook that sets `down` here cuts off the very frame
      // it is looking at. The tests that lose the link depend on this order.
      if (f->index == 0 && onFirstFrame) onFirstFrame(f->payload);
      // A count below 2 is a message of a single frame, which is complete at once.
      if (f->count < 2 || f->index == f->count - 1) {
        last_ = op_;
        awaiting_ = true;
        // Noted before the check for a lost link: `sentOps` holds what was sent, also when the
        // pedal got nothing of it. A message that is sent again counts again.
        sentOps.push_back(op_);
      }
    }
    if (down) co_return;  // the link is gone: nothing reaches the pedal
    co_await pedal_->sendFrame(std::move(frame));
  }
  bool isMock() const override { return true; }

  // Returning nullopt drops the message, and a returned message replaces the pedal's. An empty
  // function lets everything through unchanged.
  std::function<std::optional<Bytes>(const Bytes&, const Bytes&)> filter;
  // Added to every answer of the pedal: the round trip of a slower link.
  Millis roundTrip{0};
  // Sees the payload of each message's first frame.
  std::function<void(const Bytes&)> onFirstFrame;
  // Cuts both directions: frames are dropped in sendFrame() and the pedal's messages in the
  // listener. Setting it back to false restores the link without any other step.
  bool down = false;
  // The first two bytes of every app message sent.
  std::vector<Bytes> sentOps;

 protected:
  // Runs the section directly, without a queue or lock.
  QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> section) override { co_await section(); }

 private:
  std::shared_ptr<MockQorPedal> pedal_;
  std::shared_ptr<Clock> clock_;
  Broadcast<Bytes> messages_;
  Subscription heard_;
  // The op of the message being sent, while `last_` is that of the last message sent completely.
  // Two fields are needed because answers may still come in for the previous message once a new
  // one has begun.
  Bytes op_;
  Bytes last_;
  bool awaiting_ = false;
};

const Bytes k114F{0x11, 0x4F};
const Bytes k1134{0x11, 0x34};

// The commit notice the runner waits for after a write, 12 1B 02. The length is tested first, so
// shorter messages are simply no match.
bool isCommit(const Bytes& m) { return m.size() >= 3 && m[0] == 0x12 && m[1] == 0x1B && m[2] == 0x02; }

// The 80 parameters are 10 blocks of 8 values, all set to `value`. Two records made here differ
// just by name and value, and equal arguments give equal bytes, which lets tests compare whole
// records.
QorPresetRecord namedRecord(const std::string& name, double value = 1.0) {
  return QorPresetRecord(name, 60, 120, 0b1101, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, std::vector<std::uint32_t>(10, 0),
                         std::vector<double>(80, value));
}

// One virtual pedal of a variant behind a filter wire, detected, with a runner over its ops.
struct Pedal {
  // The round trip is set and the 50 records are stored before detection, so detection already
  // runs over the link the test asked for. The 60 s are virtual: the clock is moved on until the
  // coroutine must have ended, then its result is read.
  explicit Pedal(QorMockVariant variant, QorLinkTiming timing = QorLinkTiming::usb(), Millis roundTrip = Millis(0))
      : h(variant), wire(std::make_shared<FilterWire>(h.pedal, h.clock)), ops(QorSession::forLink(wire, h.clock, timing), h.clock) {
    wire->roundTrip = roundTrip;
    storeRecords();
    auto found = test_support::start(h.clock, ops.detect());
    h.clock->advance(60s);
    EXPECT_TRUE(found->done);
    caps = found->value->caps;
    runner = makeRunner();
  }

  // Detects the pedal again after its info changed, with a runner for what it now announces.
  void redetect() {
    auto found = test_support::start(h.clock, ops.detect());
    h.clock->advance(60s);
    EXPECT_TRUE(found->done);
    caps = found->value->caps;
    runner = makeRunner();
  }

  // The callbacks capture this Pedal, so it has to stay where it is while a runner exists. `log`,
  // `steps` and the counters belong to the Pedal and carry on from one runner to the next; a test
  // that wants to look at one run alone clears them itself.
  std::unique_ptr<QorBackupRunner> makeRunner() {
    auto r = std::make_unique<QorBackupRunner>(ops, h.clock, caps, [this](const std::string& l) { log.push_back(l); });
    // A fixed time, so that backups don't depend on the day the tests run.
    r->now = [] { return QorBackupTime{std::chrono::seconds{1741007100}}; };
    r->progress = [this](const std::string& label, int done, int total) {
      steps.push_back(label);
      lastDone = done;
      lastTotal = total;
      // Keeps the first number reported, with -1 standing for no report yet. Nothing sets it back,
      // so it describes the first run of this Pedal.
      if (firstDone < 0) firstDone = done;
    };
    r->writeAckTimeout = 5s;
    return r;
  }

  // Gives every virtual pedal the same 50 presets to start with. A plan between two of them then
  // lists just what a test changed, such as 0, 5, 22, 23 and 40 after changeThePedal().
  void storeRecords() {
    for (int k = 0; k < 50; ++k) h.exchange(qorPresetRecordWrite(k, namFactoryRecord(k, false).encode()), 20ms);
  }

  // Starts the task and moves the clock on by `time`, in which the task has to finish without an
  // error. If it has no value, the failed expectations report it and the caller gets a default T.
  // Because the clock goes past the task's end, durations are measured inside a coroutine, as
  // timedRestore() does.
  template <typename T>
  T run(QCoro::Task<T> task, Millis time = 900s) {
    auto out = test_support::start(h.clock, std::move(task));
    h.clock->advance(time);
    EXPECT_TRUE(out->done);
    EXPECT_EQ(out->error, "");
    return out->value ? std::move(*out->value) : T{};
  }

  QorBackup backup() { return run(runner->backup({}, std::nullopt, std::nullopt, "Cinder Vane", false)); }

  // Compares whole lines, so a test has to spell out the complete log text. Tests that know just
  // the beginning search `log` themselves.
  bool logged(const std::string& line) const { return std::count(log.begin(), log.end(), line) > 0; }
  int countLogged(const std::string& line) const {
    return static_cast<int>(std::count(log.begin(), log.end(), line));
  }

  // The order of these members matters, as they are built from top to bottom: `wire` needs the
  // pedal and clock of `h`, and `ops` needs `wire` and the clock.
  PedalHarness h;
  std::shared_ptr<FilterWire> wire;
  QorOps ops;
  QorCapabilities caps;
  std::unique_ptr<QorBackupRunner> runner;
  std::vector<std::string> log;
  std::vector<std::string> steps;
  int firstDone = -1;
  int lastDone = 0;
  int lastTotal = 0;
};

QCoro::Task<std::optional<Bytes>> readBack(QorBackupRunner& runner, int index) { co_return co_await runner.readRecord(index); }

TEST(QorPresetWriteChecked, BySlotAndByRecordThePedalHoldsThePreset) {
  // The two variants take the two ways of writing: qor104 gets its preset by slot with 11 34,
  // qor10 as a record with 11 4F.
  for (const QorMockVariant variant : {QorMockVariant::qor104, QorMockVariant::qor10}) {
    Pedal p(variant);
    SCOPED_TRACE(p.caps.info->version);
    const Bytes record = namedRecord("Checked").encode();
    EXPECT_EQ(p.run(p.runner->writePresetChecked(4, record)), std::nullopt);
    EXPECT_EQ(p.run(readBack(*p.runner, 4)), record);
    const bool bySlot = variant == QorMockVariant::qor104;
    EXPECT_EQ(p.runner->slotWriteOn(), bySlot);
    // Exactly one write: the first read-back already matched, so nothing was sent a second time.
    EXPECT_EQ(std::count(p.wire->sentOps.begin(), p.wire->sentOps.end(), bySlot ? k1134 : k114F), 1);
  }
}

TEST(QorPresetWriteChecked, APedalWithoutCommitNoticesIsWaitedForOnce) {
  Pedal p(QorMockVariant::qor10);
  // Swallows the commit notice but leaves the acknowledgement, so the write itself succeeds and
  // just the wait for the notice runs out.
  p.wire->filter = [](const Bytes& m, const Bytes&) -> std::optional<Bytes> {
    if (isCommit(m)) return std::nullopt;
    return m;
  };
  const Millis before = p.h.clock->now();
  auto first = test_support::start(p.h.clock, p.runner->writePresetChecked(1, namedRecord("One").encode()));
  // Just below the 3000 ms the runner waits for the notice, so the write must still be open here.
  p.h.clock->advance(2900ms);
  EXPECT_FALSE(first->done) << "waiting for the commit notice";
  p.h.clock->advance(60s);
  ASSERT_TRUE(first->done);
  EXPECT_EQ(*first->value, std::nullopt) << "a missing notice is no failure";
  EXPECT_GE(p.h.clock->now() - before, 3000ms);
  const Millis second = p.h.clock->now();
  auto again = test_support::start(p.h.clock, p.runner->writePresetChecked(2, namedRecord("Two").encode()));
  // Half of the 3000 ms: the second write can't be done by now if it waited for a notice again.
  // The runner has learned from the first write that none comes.
  p.h.clock->advance(1500ms);
  EXPECT_TRUE(again->done) << "no wait for a notice the pedal does not send";
  EXPECT_EQ(*again->value, std::nullopt);
  (void)second;
  // This log text names the preset by its index from 0, whereas labels such as P01 count from 1.
  // The 1 here is the preset called P02 elsewhere.
  EXPECT_EQ(p.countLogged("11 4F 1: no 12 1B 02 within 3000 ms"), 1);
  EXPECT_EQ(p.countLogged("11 4F 2: no 12 1B 02 within 3000 ms"), 0);
}

TEST(QorPresetWriteChecked, AReadBackThatStaysDifferentIsReported) {
  Pedal p(QorMockVariant::qor10);
  // The pedal keeps another name than the one written.
  p.wire->filter = [](const Bytes& m, const Bytes&) -> std::optional<Bytes> {
    // Only the answer on its way back is changed; the pedal holds the record as written. Each
    // further read gets the same flipped bit, so asking again doesn't help. The length keeps short
    // messages out.
    if (m.size() > 10 && m[0] == 0x12 && m[1] == 0x4F) {
      Bytes changed = m;
      changed[8] ^= 1;
      return changed;
    }
    return m;
  };
  EXPECT_EQ(p.run(p.runner->writePresetChecked(0, namedRecord("Other").encode())),
            std::optional<std::string>("P01: the pedal reads back a different preset"));
  EXPECT_TRUE(std::any_of(p.log.begin(), p.log.end(),
                          [](const std::string& l) { return l.rfind("P01: read-back differs: ", 0) == 0; }));
}

// The plan of one preset with its scenes and EXP A–D as the slot write carries them.
QorRestorePlan planWith(int index, const Bytes& record, bool scenes, bool pedals) {
  QorRestorePlan plan;
  plan.presets = {index};
  plan.records[index] = record;
  if (scenes) plan.scenes = {index};
  if (pedals) plan.midiPedals = {index};
  return plan;
}

// Spreads `values` scene values over the slots, 16 to a slot: the first 8 go into s1, the next 8
// into s2, each holding its place from 1 to 16. blocksOf(20) fills slot 0 completely and puts 1 to
// 4 into s1 of slot 1. Past 160 the ten slots are full and the rest is ignored.
QorSceneBlocks blocksOf(int values) {
  QorSceneBlocks blocks;
  for (int slot = 0; slot < 10 && values > 0; ++slot) {
    QorSceneBlock block;
    block.slot = slot;
    block.sc1 = true;
    block.sc2 = false;
    for (int k = 0; k < 16 && values > 0; ++k, --values) (k < 8 ? block.s1 : block.s2)[k % 8] = k + 1;
    blocks.set(slot, block);
  }
  return blocks;
}

// One assignment, on block 7. Together with blocksOf(), which starts at slot 0, it tells the tests
// which blocks must be dropped to leave nothing.
Bytes expBlock() {
  return buildQorPedalBlock({{0, QorPedalAssign{7, 2, QorPedalMode::continuous, 10, 90}}});
}

TEST(QorSlotWrite, ScenesAndExpGoWithTheRecord) {
  Pedal p(QorMockVariant::qor104);
  const Bytes record = namedRecord("Scened").encode();
  QorBackupPreset preset{5, record, buildQorSceneBlob(blocksOf(4)), expBlock(), false};
  const QorRestorePlan plan = planWith(5, record, true, true);
  QorSession& session = p.ops.session();
  // Scenes and assignments travel in the same 11 34 as the record, so no select or save callback
  // is involved. The counts below are 1 because blocksOf(4) fits into slot 0 and expBlock() holds
  // one assignment.
  EXPECT_EQ(p.run(p.runner->writeBySlot(session, plan, preset, record, record)), std::nullopt);
  EXPECT_EQ(p.h.pedal->storedScenes(5).size(), 1u);
  EXPECT_EQ(p.h.pedal->storedPedals(5).size(), 1u);

  // Blocks to drop leave their scenes and assignments out.
  const QorRestorePlan dropped = plan.withDropBlocks({{5, {0, 7}}});
  // Slot 0 holds all the scenes and block 7 the sole assignment, so dropping both leaves nothing.
  // The write replaces what the previous one stored, rather than leaving the old scenes and
  // assignments standing.
  EXPECT_EQ(p.run(p.runner->writeBySlot(session, dropped, preset, record, record)), std::nullopt);
  EXPECT_TRUE(p.h.pedal->storedScenes(5).empty());
  EXPECT_TRUE(p.h.pedal->storedPedals(5).empty());
}

TEST(QorSlotWrite, Refusals) {
  Pedal p(QorMockVariant::qor104);
  QorSession& session = p.ops.session();
  const Bytes record = namedRecord("Crowded").encode();
  // Scenes that leave no room beside an EXP A–D block: NAK 3, the restore stops.
  QorSceneBlocks full;
  // Finds the smallest number of values the pedal has no room for. If n still fits, the pass with
  // n sets `full` to n + 1 values, and the next test ends the loop. roomFor() has to turn false by
  // 160 values, since blocksOf() doesn't grow beyond that.
  for (int values = 1; MockQorPedal::roomFor(blocksOf(values)); ++values) full = blocksOf(values + 1);
  QorBackupPreset crowded{0, record, buildQorSceneBlob(full), expBlock(), false};
  // The first field of the outcome tells whether the record is on the pedal: false here, so the
  // restore has to stop, and true for status 5 below, where the run can go on with the scenes.
  EXPECT_EQ(p.run(p.runner->writeBySlot(session, planWith(0, record, true, true), crowded, record, record)),
            (QorSlotWriteOutcome{false, "P01: not written (its scenes leave no room for EXP A\u2013D)"}));

  // NAK 5: the record is on the pedal, its scenes and EXP A–D are not.
  p.wire->filter = [](const Bytes& m, const Bytes& op) -> std::optional<Bytes> {
    // The virtual pedal does take the write and would announce its commit. The notice has to go
    // along with the changed status, or the runner would hear a refusal and a commit for the same
    // write.
    if (op == k1134 && isCommit(m)) return std::nullopt;
    if (op == k1134 && m.size() == 3 && m[0] == 0x14) return Bytes{0x14, 0x08, 0x05};
    return m;
  };
  QorBackupPreset plain{1, record, buildQorSceneBlob(blocksOf(2)), std::nullopt, false};
  EXPECT_EQ(p.run(p.runner->writeBySlot(session, planWith(1, record, true, false), plain, record, record)),
            (QorSlotWriteOutcome{true, "11 34 status 5 (record written, scenes / EXP A\u2013D not)"}));
  // Any other refusal is tried no more and stops.
  p.wire->filter = [](const Bytes& m, const Bytes& op) -> std::optional<Bytes> {
    if (op == k1134 && isCommit(m)) return std::nullopt;
    if (op == k1134 && m.size() == 3 && m[0] == 0x14) return Bytes{0x14, 0x08, 0x02};
    return m;
  };
  // Forgets the earlier writes, so that the count at the end covers this refused one alone.
  p.wire->sentOps.clear();
  EXPECT_EQ(p.run(p.runner->writeBySlot(session, planWith(1, record, true, false), plain, record, record)),
            (QorSlotWriteOutcome{false, "P02: not written (11 34 nak:2)"}));
  EXPECT_EQ(std::count(p.wire->sentOps.begin(), p.wire->sentOps.end(), k1134), 1);
}

// A record of the other family is refused before anything reaches the pedal, by slot or whole.
TEST(QorSlotWrite, ARecordOfAnotherFamilyIsNeverSent) {
  // This variant takes records of another size than the 494 bytes of a plain one. The size check
  // comes ahead of both ways of writing, and a restore passes its text on unchanged.
  Pedal p(QorMockVariant::emberCrateQor104);
  const Bytes record = namedRecord("Plain").encode();
  ASSERT_EQ(record.size(), 494u);
  QorBackupPreset preset{2, record, buildQorSceneBlob(blocksOf(4)), std::nullopt, false};
  EXPECT_EQ(p.run(p.runner->writeBySlot(p.ops.session(), planWith(2, record, true, false), preset, record, record)),
            (QorSlotWriteOutcome{false, "P03: not written (a record of 494 bytes does not fit this pedal)"}));
  EXPECT_EQ(p.run(p.runner->writePresetChecked(2, record)),
            std::optional<std::string>("P03: not written (a record of 494 bytes does not fit this pedal)"));
  QorBackup backup;
  backup.presets = {preset};
  const QorRestoreResult r = p.run(p.runner->restore(backup, planWith(2, record, false, false), 0, {}, {}));
  // The third field is a position in plan.presets, not a preset index: the run stopped at the
  // first entry, hence 0, although that entry is preset 2, shown as P03.
  EXPECT_EQ(r, (QorRestoreResult{false, "P03: not written (a record of 494 bytes does not fit this pedal)", 0, {}}));
  EXPECT_EQ(std::count(p.wire->sentOps.begin(), p.wire->sentOps.end(), k1134), 0);
  EXPECT_EQ(std::count(p.wire->sentOps.begin(), p.wire->sentOps.end(), k114F), 0);
}

// Measures from inside the coroutine, because the test moves the clock well past the end of the
// wait.
QCoro::Task<Millis> timedQuietLine(QorBackupRunner& runner, std::shared_ptr<Clock> clock) {
  const Millis from = clock->now();
  co_await runner.quietLineWait();
  co_return clock->now() - from;
}

TEST(QorQuietLine, EndsAfterSilenceOrAtTheLatestAfterFourSeconds) {
  Pedal p(QorMockVariant::qor104);
  struct Case {
    Millis every;
    Millis lasts;
  };
  // Silence of 600 ms ends the wait. Without messages that is after 600 ms. A message every 500 ms
  // keeps breaking the silence, so the limit of 4000 ms ends it. With one every 700 ms the first
  // message comes too late, and the wait is over at 600 ms.
  for (const Case c : {Case{0ms, 600ms}, Case{500ms, 4000ms}, Case{700ms, 600ms}}) {
    SCOPED_TRACE(c.every.count());
    // A pedal that sends a message every `every` until the test ends it.
    auto talking = std::make_shared<bool>(c.every > 0ms);
    // The function schedules itself again, so it needs a handle to itself. It captures a weak
    // pointer, since a shared one would make it own itself and keep it alive for good.
    auto talk = std::make_shared<std::function<void()>>();
    *talk = [talking, talk = std::weak_ptr(talk), wire = p.wire, clock = p.h.clock, every = c.every] {
      if (!*talking) return;
      // Put straight into the wire's stream, so neither the filter nor the round trip shifts the
      // interval.
      wire->messages().add(Bytes{0x12, 0x45, 0x01});
      if (const auto again = talk.lock()) clock->schedule(every, *again);
    };
    // Scheduled right before the wait starts, at the same clock time, so the first message comes
    // one full interval into the wait.
    if (*talking) p.h.clock->schedule(c.every, *talk);
    auto waited = test_support::start(p.h.clock, timedQuietLine(*p.runner, p.h.clock));
    p.h.clock->advance(10s);
    *talking = false;
    // Lets the call that is still scheduled run, see the flag and end the chain.
    p.h.clock->advance(2s);
    ASSERT_TRUE(waited->done);
    EXPECT_EQ(*waited->value, c.lasts);
  }
}

// ---- the run ----

QorBackup presetsBackup(const std::vector<std::pair<int, std::string>>& presets) {
  // Presets with neither scenes nor EXP data, and all 80 values at the default 1.0. The knob test
  // relies on that 1.0 when it computes the changed bytes.
  QorBackup b;
  for (const auto& [index, name] : presets) b.presets.push_back({index, namedRecord(name).encode(), {}, {}, false});
  return b;
}

QorRestorePlan presetsPlan(const QorBackup& b) {
  QorRestorePlan plan;
  for (const QorBackupPreset& p : b.presets) {
    plan.presets.push_back(p.index);
    plan.records[p.index] = p.record;
  }
  return plan;
}

// The callbacks are plain lambdas that return this coroutine's task. The value, pointer and index
// are parameters, so they live in the coroutine's own frame and don't depend on a lambda's
// captures.
QCoro::Task<bool> answers(bool value, std::vector<int>* asked, int index) {
  asked->push_back(index);
  co_return value;
}

TEST(QorRestoreRun, PresetsOnlyCountTheirStepsAndSummary) {
  Pedal p(QorMockVariant::qor10);
  const QorBackup backup = presetsBackup({{0, "First"}, {7, "Eighth"}});
  QorRestorePlan plan = presetsPlan(backup);
  const QorRestoreResult r = p.run(p.runner->restore(backup, plan, 0, {}, {}));
  EXPECT_EQ(r, (QorRestoreResult{true, "Restored 2 preset(s)", 0, {}}));
  // Labels count presets from 1, so index 7 appears as P08.
  EXPECT_EQ(p.steps, (std::vector<std::string>{"Writing P01 First", "Writing P08 Eighth"}));
  EXPECT_EQ(p.lastTotal, 2);
  EXPECT_EQ(p.run(readBack(*p.runner, 7)), backup.presets[1].record);

  // Scenes that only select and save could write: a note without the callbacks, no step.
  QorBackup scened = backup;
  scened.presets[1].scenes = buildQorSceneBlob(blocksOf(2));
  plan.scenes = {7};
  plan.notes = {"from the plan"};
  p.steps.clear();
  const QorRestoreResult noCallbacks = p.run(p.runner->restore(scened, plan, 0, {}, {}));
  EXPECT_TRUE(noCallbacks.ok);
  EXPECT_EQ(noCallbacks.notes,
            (std::vector<std::string>{"from the plan", "Scenes: not restored (no preset select / save)"}));
  // The total counts two presets and one scene step. Without the callbacks the scene step isn't
  // started, so the last report stays at 2 of 3 although the run is ok.
  EXPECT_EQ(p.lastTotal, 3);
  EXPECT_EQ(p.lastDone, 2);
}

TEST(QorRestoreRun, AStartAboveZeroSkipsTheSectionsButCountsThem) {
  Pedal p(QorMockVariant::qor10);
  const QorBackup backup = presetsBackup({{0, "A"}, {1, "B"}, {2, "C"}});
  QorRestorePlan plan = presetsPlan(backup);
  plan.settings = {{6, 1}};
  // The start is a position in plan.presets: 2 skips A and B and begins with C. Settings belong to
  // the sections written before the presets, which an earlier run is taken to have done.
  const QorRestoreResult r = p.run(p.runner->restore(backup, plan, 2, {}, {}));
  EXPECT_EQ(r.text, "Restored 1 preset(s), 1 Qor setting(s)");
  // The setting counts as one step and C as the second. A and B add nothing, otherwise the first
  // report would be 4.
  EXPECT_EQ(p.firstDone, 2) << "the skipped setting, then P03";
  EXPECT_EQ(p.steps, std::vector<std::string>{"Writing P03 C"});
  // 11 2A writes a setting. The summary names the setting although this run sent none.
  EXPECT_EQ(std::count(p.wire->sentOps.begin(), p.wire->sentOps.end(), (Bytes{0x11, 0x2A})), 0);
}

TEST(QorRestoreRun, WhatThePedalRefusesIsANoteAndNotCounted) {
  Pedal p(QorMockVariant::qor10);
  p.wire->filter = [](const Bytes& m, const Bytes& op) -> std::optional<Bytes> {
    // Turns the acknowledgement of a setting write into status 3. The op is compared so that
    // acknowledgements of the preset write still pass as they are.
    if (op == Bytes{0x11, 0x2A} && m.size() == 3 && m[0] == 0x14) return Bytes{0x14, 0x08, 0x03};
    return m;
  };
  const QorBackup backup = presetsBackup({{4, "Kept"}});
  QorRestorePlan plan = presetsPlan(backup);
  plan.settings = {{6, 1}};
  const QorRestoreResult r = p.run(p.runner->restore(backup, plan, 0, {}, {}));
  EXPECT_TRUE(r.ok);
  // A refused setting doesn't stop the run: the preset is written, and the setting appears in the
  // notes instead of the summary. Its step was still announced, and ahead of the presets.
  EXPECT_EQ(r.text, "Restored 1 preset(s)");
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_EQ(r.notes[0].rfind("Qor setting STOMP mode: STOMP mode: refused (", 0), 0u) << r.notes[0];
  EXPECT_EQ(p.steps.front(), "Qor settings");

  // The same for a Global EQ the pedal refuses.
  p.wire->filter = [](const Bytes& m, const Bytes& op) -> std::optional<Bytes> {
    if (op == Bytes{0x11, 0x3A} && m.size() == 3 && m[0] == 0x14) return Bytes{0x14, 0x08, 0x03};
    return m;
  };
  QorRestorePlan eq;
  eq.globalEq = qorGeqDefaultPayload();
  const QorRestoreResult refused = p.run(p.runner->restore(backup, eq, 0, {}, {}));
  EXPECT_EQ(refused, (QorRestoreResult{true, "Restored 0 preset(s)", 0, {"Global EQ: refused (nak:3)"}}));
  // Takes the filter away, so the same plan now succeeds and the Global EQ moves from the notes
  // into the summary.
  p.wire->filter = {};
  const QorRestoreResult taken = p.run(p.runner->restore(backup, eq, 0, {}, {}));
  EXPECT_EQ(taken.text, "Restored 0 preset(s), the Global EQ");
}

TEST(QorRestoreRun, AKnobThePedalChangedIsWrittenAgainThroughTheEditBuffer) {
  for (const bool callbacks : {true, false}) {
    SCOPED_TRACE(callbacks ? "with select and save" : "without them");
    Pedal p(QorMockVariant::qor10);
    // The pedal keeps value 2 of block 3 of P04 as 4.0 until the edit buffer is saved.
    auto changing = std::make_shared<bool>(true);
    const Bytes written = namedRecord("Knobbed").encode();
    // The position of the value within the 12 4F message: 2 op bytes, then 3 blocks of 32 bytes (8
    // floats of 4 bytes) and 2 floats of 4 bytes. That is 2 + 96 + 8 = 106 bytes after the place
    // where the parameters begin in the record.
    const std::size_t at = *qorRecordParamsAt(written) + 2 + 32 * 3 + 4 * 2;
    auto asked = std::make_shared<int>(-1);
    // Remembers which preset was asked for last, so that the filter changes the answers for P04
    // and leaves those for P01 alone.
    p.wire->onFirstFrame = [asked](const Bytes& payload) {
      if (payload.size() >= 3 && payload[0] == 0x12 && payload[1] == 0x4F) *asked = payload[2];
    };
    p.wire->filter = [changing, asked, at](const Bytes& m, const Bytes&) -> std::optional<Bytes> {
      if (*changing && *asked == 3 && m.size() > at + 4 && m[0] == 0x12 && m[1] == 0x4F) {
        Bytes changed = m;
        changed[at + 3] = 0x40;  // 1.0f (00 00 80 3F) becomes 4.0f
        changed[at + 2] = 0x80;
        return changed;
      }
      return m;
    };
    const QorBackup backup = presetsBackup({{0, "Other"}, {3, "Knobbed"}});
    const QorRestorePlan plan = presetsPlan(backup);
    std::vector<int> selected;
    std::vector<int> saved;
    QorSelectPreset select;
    QorSavePreset save;
    if (callbacks) {
      select = [&selected](int i) { return answers(true, &selected, i); };
      // Saving ends the change, as if the pedal now kept the value set in the edit buffer. Without
      // this the read-back after the repair would differ again.
      save = [&saved, changing](int i, std::string) {
        *changing = false;
        return answers(true, &saved, i);
      };
    }
    // The save callback comes before the select callback in this call. Both are empty functions in
    // the second pass of the loop, which leaves the runner no way to use the edit buffer.
    const QorRestoreResult r = p.run(p.runner->restore(backup, plan, 0, save, select));
    if (callbacks) {
      EXPECT_EQ(r.text, "Restored 2 preset(s)");
      // Just P04 is selected and saved. P01 read back equal and needs no repair.
      EXPECT_EQ(selected, std::vector<int>{3});
      EXPECT_EQ(saved, std::vector<int>{3});
      EXPECT_TRUE(p.logged("P04: the pedal changed module 3 #2 (-> 1) on 11 4F: written again through the edit buffer"));
    } else {
      // Without the callbacks the run asks once more, still finds the difference and stops at
      // position 1 of the plan. P01 before it stays written.
      EXPECT_EQ(r, (QorRestoreResult{false, "P04: the pedal reads back a different preset; the restore stopped here", 1,
                                     {}}));
      EXPECT_TRUE(p.logged("P04: the read-back differs, asking again"));
    }
  }
}

TEST(QorRestoreRun, PinnedValuesAreWrittenThroughTheEditBufferAlsoWhenTheReadBackMatches) {
  Pedal p(QorMockVariant::qor10);
  const QorBackup backup = presetsBackup({{2, "Synced"}});
  // Pins name values as pairs of block and value, here value 1 of block 7. They are handed over
  // regardless of the record, so the edit buffer is used although the read-back has no difference.
  p.runner->pins = [](const Bytes&) { return std::vector<std::pair<int, int>>{{7, 1}}; };
  std::vector<int> selected;
  std::vector<int> saved;
  const std::size_t before = p.wire->sentOps.size();
  const QorRestoreResult r =
      p.run(p.runner->restore(backup, presetsPlan(backup), 0, [&saved](int i, std::string) { return answers(true, &saved, i); },
                              [&selected](int i) { return answers(true, &selected, i); }));
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_EQ(selected, std::vector<int>{2});
  EXPECT_EQ(saved, std::vector<int>{2}) << "saved once";
  // The record write and the parameter frame, each an app message of its own.
  EXPECT_GE(p.wire->sentOps.size() - before, 2u);
}

TEST(QorRestoreRun, AStatus5SlotWriteFallsBackToTheRecordAndTheSecondPass) {
  Pedal p(QorMockVariant::qor104);
  // Status 5 means that the record was written without its scenes. The runner then writes the
  // record with 11 4F and leaves the scenes to a second pass, which selects the preset, sends 11
  // 33 for the scene block and saves.
  p.wire->filter = [](const Bytes& m, const Bytes& op) -> std::optional<Bytes> {
    if (op == k1134 && isCommit(m)) return std::nullopt;
    if (op == k1134 && m.size() == 3 && m[0] == 0x14) return Bytes{0x14, 0x08, 0x05};
    return m;
  };
  QorBackup backup = presetsBackup({{1, "Scened"}});
  backup.presets[0].scenes = buildQorSceneBlob(blocksOf(3));
  QorRestorePlan plan = presetsPlan(backup);
  plan.scenes = {1};
  std::vector<int> selected;
  std::vector<int> saved;
  const QorRestoreResult r =
      p.run(p.runner->restore(backup, plan, 0, [&saved](int i, std::string) { return answers(true, &saved, i); },
                              [&selected](int i) { return answers(true, &selected, i); }));
  EXPECT_EQ(r.text, "Restored 1 preset(s)");
  EXPECT_TRUE(p.logged("P02: 11 34 status 5 (record written, scenes / EXP A\u2013D not); written the old way (11 4F + "
                       "select / save)"));
  // The scenes get a step of their own here, because the slot write didn't carry them.
  EXPECT_EQ(p.steps, (std::vector<std::string>{"Writing P02 Scened", "Scenes of P02"}));
  EXPECT_EQ(selected, std::vector<int>{1});
  EXPECT_EQ(saved, std::vector<int>{1});
  // blocksOf(3) fits into one slot, so one 11 33 is enough.
  EXPECT_EQ(std::count(p.wire->sentOps.begin(), p.wire->sentOps.end(), (Bytes{0x11, 0x33})), 1) << "the scene block";
}

// The link goes at the first scene block of the second pass: the run ends there, not ok, and
// nothing else goes out but the read that found the pedal gone. A pedal that only refuses a
// preset's scenes still answers that read: the run notes it and goes on.
TEST(QorRestoreRun, ASecondPassThatLosesTheLinkStopsThere) {
  for (const bool lost : {true, false}) {
    SCOPED_TRACE(lost ? "the link lost" : "the scenes refused");
    Pedal p(QorMockVariant::qor10);
    QorBackup backup = presetsBackup({{1, "One"}, {4, "Four"}, {6, "Six"}});
    for (QorBackupPreset& preset : backup.presets) preset.scenes = buildQorSceneBlob(blocksOf(3));
    QorRestorePlan plan = presetsPlan(backup);
    plan.scenes = {1, 4, 6};
    plan.midiPedals = {4};
    backup.presets[1].midiPedals = expBlock();
    std::vector<Bytes> afterCut;
    // With `lost`, the first 11 33 sets the link down before its frame is passed on, and from then
    // on every message is recorded. Without it the condition stays false, so `afterCut` remains
    // empty and the link stays up.
    p.wire->onFirstFrame = [&](const Bytes& payload) {
      if (p.wire->down || (lost && payload.size() >= 2 && payload[0] == 0x11 && payload[1] == 0x33)) {
        p.wire->down = lost;
        afterCut.push_back(Bytes(payload.begin(), payload.begin() + 2));
      }
    };
    if (!lost) {
      p.wire->filter = [](const Bytes& m, const Bytes& op) -> std::optional<Bytes> {
        // Refuses the scene blocks alone. Reads are still answered, and that is what tells the
        // runner that the pedal is there and the run may go on.
        if (op == Bytes{0x11, 0x33} && m.size() == 3 && m[0] == 0x14) return Bytes{0x14, 0x08, 0x02};
        return m;
      };
    }
    std::vector<int> selected;
    std::vector<int> saved;
    const QorRestoreResult r =
        p.run(p.runner->restore(backup, plan, 0, [&saved](int i, std::string) { return answers(true, &saved, i); },
                                [&selected](int i) { return answers(true, &selected, i); }));
    // Saving comes after the scene blocks, so neither a lost link nor a refusal may lead to a
    // save.
    EXPECT_TRUE(saved.empty()) << "no scenes were taken";
    if (lost) {
      EXPECT_EQ(r, (QorRestoreResult{false, "P02 scenes: not restored (no answer from the pedal); the restore stopped here",
                                     0, {}}));
      // The second pass ended with its first preset: P05 and P07 aren't even selected.
      EXPECT_EQ(selected, std::vector<int>{1});
      // The cut scene block (sent again while unanswered), then the reads that found the pedal gone.
      const Bytes block{0x11, 0x33};
      const Bytes read{0x12, 0x4F};
      const auto firstRead = std::find(afterCut.begin(), afterCut.end(), read);
      EXPECT_TRUE(std::all_of(afterCut.begin(), firstRead, [&](const Bytes& op) { return op == block; }));
      // The read is tried three times before the pedal counts as gone, and nothing may follow it.
      EXPECT_EQ(std::vector<Bytes>(firstRead, afterCut.end()), std::vector<Bytes>(3, read));
    } else {
      EXPECT_TRUE(r.ok) << r.text;
      // P05 has an EXP block in the plan besides its scenes, so its note names both. Each preset
      // gets a note and the next one is still tried.
      EXPECT_EQ(r.notes, (std::vector<std::string>{"P02 scenes: not restored", "P05 scenes + EXP A\u2013D: not restored",
                                                   "P07 scenes: not restored"}));
      EXPECT_EQ(selected, (std::vector<int>{1, 4, 6}));
    }
  }
}

// The sections a restore chooses from a whole backup.
const std::set<std::string> kSections{"presets", "scenes", "qorSettings", "globalEq", "irs",
                                      "clones",  "midiPedals", "midiMap", "order"};

// Kept out of the coroutine below: GCC 12 refuses braced lists inside coroutine bodies.
Bytes sceneSlotWrite() {
  // Carries the same record that changeThePedal() writes to preset 5 beforehand, so the scenes and
  // the assignment are all it adds.
  const QorPedalAssigns assigns{{0, QorPedalAssign{7, 2, QorPedalMode::continuous, 10, 90}}};
  return qorSlotWrite(5, namedRecord("Changed 5", 5).encode(), qorPedalData(assigns), buildQorSceneBlob(blocksOf(3)), 3,
                      1);
}
std::vector<QorMidiEntry> customEntries() { return {QorMidiEntry{1, 0, 20, 20, 0, 2, 0, 1}}; }

// Brings a pedal into a state that differs from a fresh one in each section the restore tests look
// at. Just the upload's result is returned; whether the other writes were taken shows in the
// backup read afterwards and in the plan made from it.
QCoro::Task<bool> changeThePedal(QorOps& ops, QorCapabilities caps) {
  const std::vector<int> changed{0, 5, 22, 23, 40};
  for (const int k : changed) {
    (void)co_await ops.session().write(qorPresetRecordWrite(k, namedRecord("Changed " + std::to_string(k), k).encode()));
  }
  Bytes withScenes = sceneSlotWrite();
  (void)co_await ops.session().write(std::move(withScenes));
  (void)co_await ops.writeSetting(QorSetting::stompMode, 1, caps.info);
  Bytes eq = qorGeqDefaultPayload();
  // One changed byte makes the slot differ from the default payload, so a plan has a Global EQ
  // slot to write.
  eq[0] = 1;
  (void)co_await ops.writeGeqSlot(2, eq);
  (void)co_await ops.renameGeqSlot(2, "Live");
  std::vector<QorMidiEntry> entries = customEntries();
  (void)co_await qorWriteMidiCustom(ops.session(), ops.session(), std::move(entries), 1);
  const QorOpResult uploaded = co_await ops.upload(QorKind::ir, 2, Bytes(2048, 0x21), "Room", caps);
  co_return uploaded.ok;
}

TEST(QorRestoreRun, AWholeBackupRestoredOntoAnotherPedalLeavesNothingToWrite) {
  Pedal from(QorMockVariant::qor104);
  // Changes one pedal and leaves the other as it starts, so the plan must consist of exactly these
  // changes.
  ASSERT_TRUE(from.run(changeThePedal(from.ops, from.caps)));
  const QorBackup backup = from.backup();
  ASSERT_EQ(backup.irs.size(), 1u);

  Pedal to(QorMockVariant::qor104);
  const QorBackup fresh = to.backup();
  const QorRestorePlan plan = qorRestorePlan(backup, fresh, kSections, to.caps, {}, {}, false);
  EXPECT_EQ(plan.presets, (std::vector<int>{0, 5, 22, 23, 40}));
  EXPECT_EQ(plan.scenes, std::vector<int>{5});
  EXPECT_EQ(plan.midiPedals, std::vector<int>{5});
  EXPECT_TRUE(plan.midiMap);
  // Setting 6 with value 1 is the STOMP mode that changeThePedal() switched on.
  EXPECT_EQ(plan.settings, (std::vector<std::pair<int, int>>{{6, 1}}));
  EXPECT_EQ(plan.uploads.size(), 1u);
  EXPECT_FALSE(plan.geqSlots.empty());
  std::vector<int> asked;
  // No callbacks are passed: this variant takes scenes and EXP A–D with the slot write, so nothing
  // has to be selected or saved.
  const QorRestoreResult r = to.run(to.runner->restore(backup, plan, 0, {}, {}));
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.text, "Restored 5 preset(s), 1 IR / Clone slot(s), 1 Qor setting(s), the Global EQ");
  EXPECT_EQ(to.lastDone, to.lastTotal);

  to.runner = to.makeRunner();
  const QorBackup after = to.backup();
  const QorRestorePlan again = qorRestorePlan(backup, after, kSections, to.caps, {}, {}, false);
  // The plan is made from a new backup of the target, so an empty one shows that the pedal holds
  // everything the source backup has in these sections. On failure the first line of the
  // description names what is left.
  EXPECT_TRUE(again.isEmpty()) << (again.describe().empty() ? "" : again.describe().front());
}

TEST(QorRestoreRun, ARunStoppedByALostLinkIsResumedByAFreshPlan) {
  Pedal from(QorMockVariant::qor104);
  ASSERT_TRUE(from.run(changeThePedal(from.ops, from.caps)));
  const QorBackup backup = from.backup();
  Pedal to(QorMockVariant::qor104);
  const QorRestorePlan plan = qorRestorePlan(backup, to.backup(), {"presets"}, to.caps, {}, {}, false);
  ASSERT_EQ(plan.presets, (std::vector<int>{0, 5, 22, 23, 40}));
  // The third byte of 11 34 is the preset's index. The link goes down as the write of 22 starts,
  // so 0 and 5 are on the pedal and 22 isn't touched.
  to.wire->onFirstFrame = [&to](const Bytes& payload) {
    if (payload.size() > 3 && payload[0] == 0x11 && payload[1] == 0x34 && payload[2] == 22) to.wire->down = true;
  };
  const QorRestoreResult stopped = to.run(to.runner->restore(backup, plan, 0, {}, {}));
  // Position 2 in the plan, after the two presets that were written. The pedal didn't answer,
  // which is reported as noAck rather than as a refusal.
  EXPECT_EQ(stopped, (QorRestoreResult{false, "P23: not written (11 34 noAck)", 2, {}}));

  // The hook has to go as well as the cut itself, or the resumed write of 22 would take the link
  // down again.
  to.wire->onFirstFrame = {};
  to.wire->down = false;
  to.runner = to.makeRunner();
  // Resuming needs no memory of the stopped run: a new backup already holds 0 and 5, so the plan
  // leaves them out and the run can start at 0.
  const QorRestorePlan resumed = qorRestorePlan(backup, to.backup(), {"presets"}, to.caps, {}, {}, false);
  EXPECT_EQ(resumed.presets, (std::vector<int>{22, 23, 40}));
  EXPECT_TRUE(to.run(to.runner->restore(backup, resumed, 0, {}, {})).ok);
  to.runner = to.makeRunner();
  EXPECT_TRUE(qorRestorePlan(backup, to.backup(), {"presets"}, to.caps, {}, {}, false).isEmpty());
}

TEST(QorRestoreRun, AnEmberCrateBackupIsRestoredOntoACinderVane) {
  const DataAssets& assets = fixtures::shippedAssets();
  Pedal ember(QorMockVariant::emberCrateQor104);
  std::vector<Bytes> written;
  for (int k = 0; k < 3; ++k) {
    fixtures::PresetRecord r = fixtures::recordOf(assets, {{0, 1}, {2, 201}, {3, 301}, {7, 701}}, assets.libraryWithStockExtras);
    r.name = "Ember " + std::to_string(k);
    r.version = 1;
    r.fs1Mask = 0b100;
    r.fs2Mask = k == 1 ? 0b100 : 0;
    // A part that only the Ember Crate's records should carry here. The test checks below that the
    // converted records have none.
    r.ecState = std::array<std::uint8_t, 8>{1, 0, 0, 0, 1, 0, 0, 0};
    written.push_back(r.encode());
    ember.h.exchange(qorPresetRecordWrite(10 + k, written.back()), 50ms);
  }
  QorBackup source = ember.run(ember.runner->backup({}, std::nullopt, std::nullopt, "Ember Crate", true));
  // Checked before the next line, which takes the presets at 10 to 12 by their position and needs
  // at least 13 of them.
  ASSERT_EQ(source.presets.size(), 50u);
  source.presets = {source.presets.begin() + 10, source.presets.begin() + 13};

  Pedal vane(QorMockVariant::qor104);
  const QorBackup fresh = vane.backup();
  // Places the three presets one after another from slot 20 on, which gives the 20, 21 and 22
  // expected in the plan.
  const auto [pairs, slotNotes] = qorRestoreSlots(source, 20, std::nullopt);
  // Offers the same effects whatever it is asked about, so the conversion has a fixed set to
  // choose from.
  const PickableEffects all = [](std::int64_t) {
    return std::vector<std::int64_t>{1, 201, 202, 301, 302, 416, 417, 701, 705, 710, 801, 808, 901, 902};
  };
  const QorCrossBackup cross = qorCrossBackup(assets, source, fresh, pairs, true, DeviceModel::emberCrate,
                                              CrossPedalOptions{all}, true, DeviceModel::cinderVane);
  ASSERT_EQ(cross.backup.presets.size(), 3u) << (cross.notes.empty() ? "" : cross.notes.front());
  EXPECT_EQ(cross.backup.pedal.model, "Cinder Vane");
  const QorRestorePlan plan = qorRestorePlan(cross.backup, fresh, {"presets"}, vane.caps, {}, {}, false)
                                  .withDropBlocks(cross.dropBlocks);
  EXPECT_EQ(plan.presets, (std::vector<int>{20, 21, 22}));
  const QorRestoreResult r = vane.run(vane.runner->restore(cross.backup, plan, 0, {}, {}));
  EXPECT_EQ(r.text, "Restored 3 preset(s)");
  for (const QorBackupPreset& p : cross.backup.presets) {
    // What counts is the converted record: it has lost the Ember Crate state, and the pedal must
    // return it byte for byte.
    EXPECT_FALSE(QorPresetRecord::decode(p.record).ecState()) << p.label();
    EXPECT_EQ(vane.run(readBack(*vane.runner, p.index)), p.record) << p.label();
  }
}

TEST(QorRestoreRun, AFailedUploadStopsTheRunBeforeThePresets) {
  Pedal p(QorMockVariant::qor104);
  // The pedal refuses every frame of the upload's writes.
  auto refusing = std::make_shared<bool>(false);
  // The flag decides, not the op passed to the filter, so acknowledgements of every frame of an
  // upload are refused, including those before its last frame.
  p.wire->filter = [refusing](const Bytes& m, const Bytes&) -> std::optional<Bytes> {
    if (*refusing && m.size() == 3 && m[0] == 0x14 && m[1] == 0x08) return Bytes{0x14, 0x08, 0x02};
    return m;
  };
  const QorBackup backup = presetsBackup({{0, "Never"}});
  QorRestorePlan plan = presetsPlan(backup);
  plan.uploads = {{QorKind::ir, 3, "Hall", Bytes(2048, 0x33)}};
  // Set anew with each message: true for 11 xx writes other than 11 4F and 11 34. Preset writes
  // would be accepted, so finding none below shows that the run stopped and not that the pedal
  // refused them.
  p.wire->onFirstFrame = [refusing](const Bytes& payload) {
    *refusing = payload.size() >= 2 && payload[0] == 0x11 && payload[1] != 0x4F && payload[1] != 0x34;
  };
  const QorRestoreResult r = p.run(p.runner->restore(backup, plan, 0, {}, {}));
  EXPECT_FALSE(r.ok);
  // No preset was begun, so a resumed run has to start at 0.
  EXPECT_EQ(r.stoppedAt, 0);
  EXPECT_EQ(r.text, "User IR 3: upload 11 21: refused by the pedal (status 2). Nothing was written.");
  EXPECT_EQ(std::count(p.wire->sentOps.begin(), p.wire->sentOps.end(), k114F), 0) << "no preset written";
  EXPECT_EQ(std::count(p.wire->sentOps.begin(), p.wire->sentOps.end(), k1134), 0);
}

TEST(QorRestoreRun, WithoutStompTheMasksAreSentAndTheReadBackIsComparedWithout) {
  Pedal p(QorMockVariant::qor10);
  QorInfo info = *p.h.pedal->info();
  // Takes bit 0x400 out of the announced abilities. The runner was built from what the first
  // detection found, so the pedal has to be detected again before this has an effect.
  info.caps &= ~0x400u;
  p.h.pedal->setInfo(info);
  p.redetect();
  ASSERT_FALSE(p.caps.info->caps & 0x400);
  const Bytes record = QorPresetRecord::decode(namedRecord("Masked").encode()).copyWith({.fs1Mask = 0b100u}).encode();
  QorBackup backup;
  backup.presets = {{6, record, std::nullopt, std::nullopt, false}};
  std::vector<Bytes> sent;
  p.wire->onFirstFrame = [&sent](const Bytes& payload) { sent.push_back(payload); };
  const QorRestoreResult r = p.run(p.runner->restore(backup, presetsPlan(backup), 0, {}, {}));
  EXPECT_TRUE(r.ok) << r.text;
  const Bytes message = qorPresetRecordWrite(6, record);
  // A frame holds the beginning of the message, so it is compared over its own length with the
  // complete write.
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const Bytes& first) {
    return std::equal(first.begin(), first.end(), message.begin());
  })) << "written with its masks";
  const std::optional<Bytes> held = p.run(readBack(*p.runner, 6));
  ASSERT_TRUE(held);
  // The pedal dropped the mask, so the bytes read back differ from the record that was sent. The
  // run is ok all the same, because the comparison leaves the masks out for such a pedal.
  EXPECT_EQ(QorPresetRecord::decode(*held).fs1Mask(), 0u);
}

TEST(QorRestoreRun, NamModelsLoadFirstAndAFailedOneStops) {
  Pedal p(QorMockVariant::namQor);
  const QorBackup backup = presetsBackup({{0, "Never"}});
  QorRestorePlan plan = presetsPlan(backup);
  NamBackupModel model;
  model.slot = 5;
  model.name = "Plexi";
  const Bytes file = namFactoryModel();
  // The model file is split at byte 4096: the first part is the dsp data, everything after it the
  // mcu data.
  model.dsp = Bytes(file.begin(), file.begin() + 4096);
  model.mcu = Bytes(file.begin() + 4096, file.end());
  plan.namModels = {model};
  // The store refuses every frame of the upload.
  p.wire->filter = [](const Bytes& m, const Bytes& op) -> std::optional<Bytes> {
    // The op is empty when no message waits for its acknowledgement, so that has to be tested
    // before its first byte is read.
    if (!op.empty() && op[0] == 0x11 && m.size() == 3 && m[0] == 0x14 && m[1] == 0x08) return Bytes{0x14, 0x08, 0x02};
    return m;
  };
  const QorRestoreResult r = p.run(p.runner->restore(backup, plan, 0, {}, {}));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.stoppedAt, 0);
  // Just the beginning is compared: the slot with two digits and the name. The rest is the reason
  // given by the upload.
  EXPECT_EQ(r.text.rfind("NAM model 05 \"Plexi\": ", 0), 0u) << r.text;
  EXPECT_EQ(std::count(p.wire->sentOps.begin(), p.wire->sentOps.end(), k114F), 0) << "no preset written";

  // From a start above 0 no model is loaded, but the summary counts the plan's.
  p.wire->filter = {};
  p.steps.clear();
  const QorBackup two = presetsBackup({{0, "A"}, {1, "B"}});
  QorRestorePlan resumed = presetsPlan(two);
  resumed.namModels = {model};
  // Starting at position 1 skips the models and preset A. The steps show a single write, while the
  // summary names the model the plan holds.
  const QorRestoreResult later = p.run(p.runner->restore(two, resumed, 1, {}, {}));
  EXPECT_EQ(later.text, "1 NAM model(s) loaded, restored 1 preset(s)");
  EXPECT_EQ(p.steps, std::vector<std::string>{"Writing P02 B"});
}

// Reports the time from the start of the restore to its end, and the result through `ok`. The
// backup and plan are taken by reference, so the caller has to keep both until the task is done.
QCoro::Task<Millis> timedRestore(QorBackupRunner& runner, std::shared_ptr<Clock> clock, const QorBackup& backup,
                                 const QorRestorePlan& plan, bool* ok) {
  const Millis from = clock->now();
  const QorRestoreResult r = co_await runner.restore(backup, plan, 0, {}, {});
  *ok = r.ok;
  co_return clock->now() - from;
}

// A whole restore over BLE, each answer of the pedal one round trip after its frame: its time in
// virtual time against the 180 s the IO gate lets one operation hold the link.
TEST(QorRestoreRun, AWholeRestoreOverBleStaysWithinTheGatesHold) {
  Pedal from(QorMockVariant::qor104);
  ASSERT_TRUE(from.run(changeThePedal(from.ops, from.caps)));
  QorBackup backup = from.backup();
  for (QorBackupPreset& p : backup.presets) {
    // Every record gets a new name and value, so none matches what the target holds and all 50
    // must be written. Even indexes get scenes too, which makes 25 larger writes.
    p.record = namedRecord("All " + std::to_string(p.index), p.index + 0.5).encode();
    if (p.index % 2 == 0) p.scenes = buildQorSceneBlob(blocksOf(6));
  }
  for (const Millis roundTrip : {30ms, 60ms}) {
    Pedal to(QorMockVariant::qor104, QorLinkTiming::ble(), roundTrip);
    // The target's backup is read over the same slow link but before the measurement, so `took`
    // covers the restore alone.
    const QorRestorePlan plan = qorRestorePlan(backup, to.backup(), kSections, to.caps, {}, {}, false);
    ASSERT_EQ(plan.presets.size(), 50u);
    bool ok = false;
    // The clock may run for 3600 s, far beyond the limit, so a restore that is too slow still
    // finishes and fails below with its real time.
    const Millis took = to.run(timedRestore(*to.runner, to.h.clock, backup, plan, &ok), 3600s);
    EXPECT_TRUE(ok);
    std::cout << "a whole restore over BLE, " << roundTrip.count() << " ms a round trip: " << took.count() / 1000
              << " s\n";
    EXPECT_LT(took, 180s);
  }
}

// The time of one whole backup, measured like the restore. The number of presets is handed out so
// the test can tell a complete backup from a short one that was merely fast.
QCoro::Task<Millis> timedBackup(QorBackupRunner& runner, std::shared_ptr<Clock> clock, std::size_t* presets) {
  const Millis from = clock->now();
  const QorBackup b = co_await runner.backup({}, std::nullopt, std::nullopt, "Cinder Vane", false);
  *presets = b.presets.size();
  co_return clock->now() - from;
}

// The backup read before a restore, over BLE at the same round trips.
TEST(QorRestoreRun, AWholeBackupOverBleStaysWithinTheGatesHold) {
  for (const Millis roundTrip : {30ms, 60ms}) {
    Pedal p(QorMockVariant::qor104, QorLinkTiming::ble(), roundTrip);
    // The changes go over the slow link too, before the measurement, so the backup has scenes, an
    // IR and a custom MIDI map to read besides the presets.
    ASSERT_TRUE(p.run(changeThePedal(p.ops, p.caps)));
    std::size_t presets = 0;
    const Millis took = p.run(timedBackup(*p.runner, p.h.clock, &presets), 3600s);
    EXPECT_EQ(presets, 50u);
    std::cout << "a whole backup over BLE, " << roundTrip.count() << " ms a round trip: " << took.count() / 1000
              << " s\n";
    EXPECT_LT(took, 180s);
  }
}

}  // namespace
}  // namespace zumbralo
