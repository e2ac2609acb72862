// Preset writes and restore runs on the virtual pedals in virtual time: the slot and record
// writes with their read-back, the commit wait, refusals, the quiet line, knob repair through the
// edit buffer, the run's steps, stops, notes and summary, and a whole backup restored onto
// another pedal after which a fresh plan writes nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/qor/demo/mock_pedal_harness.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/qor/backup/qor_backup_runner.h"
#include "zumbralo/qor/backup/qor_preset_writes.h"
#include "zumbralo/qor/backup/qor_restore_plan.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/midi/qor_pedal_assign.h"
#include "zumbralo/qor/qor_ops.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::PedalHarness;

// The virtual pedal behind a wire that may change or drop what the pedal sends. `filter` sees
// each message with the first two bytes of the app message whose last frame went out before it,
// until that message's acknowledgement passed (empty otherwise).
class FilterWire final : public QorWire {
 public:
  // The listener captures this, so it must not outlive the wire; the subscription is held in
  // heard_ for that reason.
  explicit FilterWire(std::shared_ptr<MockQorPedal> pedal) : pedal_(std::move(pedal)) {
    heard_ = pedal_->messages().listen([this](const Bytes& m) {
      const bool ack = m.size() >= 2 && m[0] == 0x14 && m[1] == 0x08;
      std::optional<Bytes> out = m;
      // Runs before the waiting flag is cleared, so the filter still sees the acknowledgement
      // together with the message it answers.
      if (filter) out = filter(m, awaiting_ ? last_ : Bytes{});
      // Judged by what the pedal sent, so an acknowledgement that the filter drops or changes
      // still ends the wait.
      if (ack) awaiting_ = false;
      if (out) messages_.add(*out);
    });
  }
  Broadcast<Bytes>& messages() override { return messages_; }
  QCoro::Task<void> sendFrame(std::string frame) override {
    if (const std::optional<QorFragment> f = QorProtocol::parseFragment(frame)) {
      // Only the first fragment starts with the message code; later ones begin in the middle of
      // the payload. The code is therefore kept until the last fragment goes out.
      if (f->index == 0 && f->payload.size() >= 2) op_ = Bytes(f->payload.begin(), f->payload.begin() + 2);
      if (f->count < 2 || f->index == f->count - 1) {
        // Set before the frame is passed on, so that a reply arriving during the send is already
        // matched to this message.
        last_ = op_;
        awaiting_ = true;
        sentOps.push_back(op_);
      }
    }
    // A frame that does not parse as a fragment still reaches the pedal; it is just not recorded.
    return pedal_->sendFrame(std::move(frame));
  }
  bool isMock() const override { return true; }

  std::function<std::optional<Bytes>(const Bytes&, const Bytes&)> filter;
  // The first two bytes of every app message sent.
  std::vector<Bytes> sentOps;

 protected:
  // Runs the section at once without any lock, so this wire does not keep two sections apart.
  QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> section) override { co_await section(); }

 private:
  std::shared_ptr<MockQorPedal> pedal_;
  Broadcast<Bytes> messages_;
  Subscription heard_;
  // The code of the message now being sent; last_ takes it over only when that message is
  // complete.
  Bytes op_;
  Bytes last_;
  bool awaiting_ = false;
};

// The code of the write by record, which the qor10 pedal gets. The slot write below goes to
// qor104.
const Bytes k114F{0x11, 0x4F};
const Bytes k1134{0x11, 0x34};

// The commit notice is 12 1B with 02 as its third byte; other 12 1B messages do not count.
bool isCommit(const Bytes& m) { return m.size() >= 3 && m[0] == 0x12 && m[1] == 0x1B && m[2] == 0x02; }

QorPresetRecord recordNamed(const std::string& name, double value = 1.0) {
  return QorPresetRecord(name, 60, 120, 0b1101, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, std::vector<std::uint32_t>(10, 0),
                         std::vector<double>(80, value));
}

// One virtual pedal of a variant behind a filter wire, detected, with a runner over its ops.
struct Pedal {
  explicit Pedal(QorMockVariant variant) : h(variant), wire(std::make_shared<FilterWire>(h.pedal)) {
    // These writes go through the harness and not through the wire, so they do not appear in
    // sentOps.
    storeRecords();
    auto found = test_support::start(h.clock, ops.detect());
    // The clock is virtual: nothing moves until it is advanced, and a minute costs no real
    // waiting.
    h.clock->advance(60s);
    EXPECT_TRUE(found->done);
    caps = found->value->caps;
    runner = makeRunner();
  }

  std::unique_ptr<QorBackupRunner> makeRunner() {
    // The callbacks capture this, so a Pedal must stay where it was built while its runner is in
    // use.
    auto r = std::make_unique<QorBackupRunner>(ops, h.clock, caps, [this](const std::string& l) { log.push_back(l); });
    // A fixed time makes what the runner stamps the same on each run.
    r->now = [] { return QorBackupTime{std::chrono::seconds{1741007100}}; };
    r->progress = [this](const std::string& label, int done, int total) {
      steps.push_back(label);
      lastDone = done;
      lastTotal = total;
      // Keeps the first progress value only; -1 means that no step was reported yet, as 0 is a
      // possible first value.
      if (firstDone < 0) firstDone = done;
    };
    r->writeAckTimeout = 5s;
    return r;
  }

  void storeRecords() {
    for (int k = 0; k < 50; ++k) h.exchange(qorPresetRecordWrite(k, namFactoryRecord(k, false).encode()), 20ms);
  }

  // Drives a task to its end in virtual time and fails the test if it is unfinished or ended with
  // an error. T{} only lets the caller go on when there is no value.
  template <typename T>
  T run(QCoro::Task<T> task, Millis time = 900s) {
    auto out = test_support::start(h.clock, std::move(task));
    h.clock->advance(time);
    EXPECT_TRUE(out->done);
    EXPECT_EQ(out->error, "");
    return out->value ? std::move(*out->value) : T{};
  }

  QorBackup backup() { return run(runner->backup({}, std::nullopt, std::nullopt, "Cinder Vane", false)); }

  bool logged(const std::string& line) const { return std::count(log.begin(), log.end(), line) > 0; }
  int countLogged(const std::string& line) const {
    return static_cast<int>(std::count(log.begin(), log.end(), line));
  }

  PedalHarness h;
  std::shared_ptr<FilterWire> wire;
  // Built from wire and h, so it has to be declared after both; the runner uses it and comes later
  // still.
  QorOps ops{QorSession::forLink(wire, h.clock, QorLinkTiming::usb()), h.clock};
  QorCapabilities caps;
  std::unique_ptr<QorBackupRunner> runner;
  std::vector<std::string> log;
  std::vector<std::string> steps;
  int firstDone = -1;
  int lastDone = 0;
  int lastTotal = 0;
};

// The runner is taken by reference and must live until the task is done, which p.run sees to
// before it returns.
QCoro::Task<std::optional<Bytes>> readBack(QorBackupRunner& runner, int index) { co_return co_await runner.readRecord(index); }

TEST(QorPresetWriteChecked, BySlotAndByRecordThePedalHoldsThePreset) {
  for (const QorMockVariant variant : {QorMockVariant::qor104, QorMockVariant::qor10}) {
    Pedal p(variant);
    SCOPED_TRACE(p.caps.info->version);
    const Bytes record = recordNamed("Checked").encode();
    EXPECT_EQ(p.run(p.runner->writePresetChecked(4, record)), std::nullopt);
    EXPECT_EQ(p.run(readBack(*p.runner, 4)), record);
    const bool bySlot = variant == QorMockVariant::qor104;
    EXPECT_EQ(p.runner->slotWriteOn(), bySlot);
    // Counts over everything sent since detection began, so it also shows that detecting writes no
    // preset and that the write was not repeated.
    EXPECT_EQ(std::count(p.wire->sentOps.begin(), p.wire->sentOps.end(), bySlot ? k1134 : k114F), 1);
  }
}

TEST(QorPresetWriteChecked, APedalWithoutCommitNoticesIsWaitedForOnce) {
  Pedal p(QorMockVariant::qor10);
  p.wire->filter = [](const Bytes& m, const Bytes&) -> std::optional<Bytes> {
    // Only the notice is lost. The acknowledgement and the read-back still pass, so the write
    // itself succeeds.
    if (isCommit(m)) return std::nullopt;
    return m;
  };
  const Millis before = p.h.clock->now();
  auto first = test_support::start(p.h.clock, p.runner->writePresetChecked(1, recordNamed("One").encode()));
  // Just short of the 3000 ms that the runner waits for the notice, so the first write must still
  // be pending.
  p.h.clock->advance(2900ms);
  EXPECT_FALSE(first->done) << "waiting for the commit notice";
  p.h.clock->advance(60s);
  ASSERT_TRUE(first->done);
  EXPECT_EQ(*first->value, std::nullopt) << "a missing notice is no failure";
  EXPECT_GE(p.h.clock->now() - before, 3000ms);
  const Millis second = p.h.clock->now();
  auto again = test_support::start(p.h.clock, p.runner->writePresetChecked(2, recordNamed("Two").encode()));
  // Half the notice wait is enough for the second write only if the runner remembers that the
  // first notice never came.
  p.h.clock->advance(1500ms);
  EXPECT_TRUE(again->done) << "no wait for a notice the pedal does not send";
  EXPECT_EQ(*again->value, std::nullopt);
  (void)second;
  // The log line carries the preset index as sent, from zero, while labels such as P01 count from
  // one.
  EXPECT_EQ(p.countLogged("11 4F 1: no 12 1B 02 within 3000 ms"), 1);
  EXPECT_EQ(p.countLogged("11 4F 2: no 12 1B 02 within 3000 ms"), 0);
}

TEST(QorPresetWriteChecked, AReadBackThatStaysDifferentIsReported) {
  Pedal p(QorMockVariant::qor10);
  // The pedal keeps another name than the one written.
  p.wire->filter = [](const Bytes& m, const Bytes&) -> std::optional<Bytes> {
    // Changes each record the pedal sends back, so reading again cannot help. The pedal itself
    // keeps the right record.
    if (m.size() > 10 && m[0] == 0x12 && m[1] == 0x4F) {
      Bytes changed = m;
      // Flipping a bit makes the byte differ whatever it held; a fixed value could happen to
      // match.
      changed[8] ^= 1;
      return changed;
    }
    return m;
  };
  EXPECT_EQ(p.run(p.runner->writePresetChecked(0, recordNamed("Other").encode())),
            std::optional<std::string>("P01: the pedal reads back a different preset"));
  // Only the start of the line is compared; the list of differences after it is left open.
  EXPECT_TRUE(std::any_of(p.log.begin(), p.log.end(),
                          [](const std::string& l) { return l.rfind("P01: read-back differs: ", 0) == 0; }));
}

// The plan of one preset with its scenes and EXP A–D as the slot write carries them.
QorRestorePlan planWith(int index, const Bytes& record, bool scenes, bool pedals) {
  QorRestorePlan plan;
  plan.presets = {index};
  plan.records[index] = record;
  // A preset's scenes and EXP assignments count as part of the plan only when its index is in
  // these lists.
  if (scenes) plan.scenes = {index};
  if (pedals) plan.midiPedals = {index};
  return plan;
}

// Hands out the given number of scene values, 16 to a block, eight in s1 and then eight in s2. 4
// values give one block; 20 fill slot 0 and put four in slot 1. Ten slots end it at 160.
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

Bytes expBlock() {
  return buildQorPedalBlock({{0, QorPedalAssign{7, 2, QorPedalMode::continuous, 10, 90}}});
}

TEST(QorSlotWrite, ScenesAndExpGoWithTheRecord) {
  Pedal p(QorMockVariant::qor104);
  const Bytes record = recordNamed("Scened").encode();
  QorBackupPreset preset{5, record, buildQorSceneBlob(blocksOf(4)), expBlock(), false};
  const QorRestorePlan plan = planWith(5, record, true, true);
  QorSession& session = p.ops.session();
  EXPECT_EQ(p.run(p.runner->writeBySlot(session, plan, preset, record, record)), std::nullopt);
  // Four values fit in one block, so exactly one block of scenes is stored.
  EXPECT_EQ(p.h.pedal->storedScenes(5).size(), 1u);
  EXPECT_EQ(p.h.pedal->storedPedals(5).size(), 1u);

  // Blocks to drop leave their scenes and assignments out.
  const QorRestorePlan dropped = plan.withDropBlocks({{5, {0, 7}}});
  EXPECT_EQ(p.run(p.runner->writeBySlot(session, dropped, preset, record, record)), std::nullopt);
  EXPECT_TRUE(p.h.pedal->storedScenes(5).empty());
  EXPECT_TRUE(p.h.pedal->storedPedals(5).empty());
}

TEST(QorSlotWrite, Refusals) {
  Pedal p(QorMockVariant::qor104);
  QorSession& session = p.ops.session();
  const Bytes record = recordNamed("Crowded").encode();
  // Scenes that leave no room beside an EXP A–D block: NAK 3, the restore stops.
  QorSceneBlocks full;
  // Always builds one value more than the count just found to fit, so the loop ends with the
  // smallest set that does not. If 30 fits and 31 does not, full holds 31.
  for (int values = 1; MockQorPedal::roomFor(blocksOf(values)); ++values) full = blocksOf(values + 1);
  QorBackupPreset crowded{0, record, buildQorSceneBlob(full), expBlock(), false};
  // No filter is set yet: this refusal comes from the virtual pedal itself.
  EXPECT_EQ(p.run(p.runner->writeBySlot(session, planWith(0, record, true, true), crowded, record, record)),
            (QorSlotWriteOutcome{false, "P01: not written (its scenes leave no room for EXP A\u2013D)"}));

  // NAK 5: the record is on the pedal, its scenes and EXP A–D are not.
  p.wire->filter = [](const Bytes& m, const Bytes& op) -> std::optional<Bytes> {
    // The pedal accepts this write and would announce its commit, which would contradict the
    // refusal put in below, so the notice is dropped.
    if (op == k1134 && isCommit(m)) return std::nullopt;
    // Only the answer to the slot write is replaced; acknowledgements of other messages pass
    // unchanged.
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
  // Forgets the slot writes made above, so that the count below covers this call alone.
  p.wire->sentOps.clear();
  EXPECT_EQ(p.run(p.runner->writeBySlot(session, planWith(1, record, true, false), plain, record, record)),
            (QorSlotWriteOutcome{false, "P02: not written (11 34 nak:2)"}));
  // One slot write in all: status 2 is not retried.
  EXPECT_EQ(std::count(p.wire->sentOps.begin(), p.wire->sentOps.end(), k1134), 1);
}

// Measures inside the task, because the test advances the clock far past the end of the wait and
// could not tell when it ended.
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
  // Silence ends the wait after 600 ms. A message every 500 ms restarts it each time until the
  // limit of 4000 ms, while one every 700 ms leaves a gap long enough to end it before the first
  // message.
  for (const Case c : {Case{0ms, 600ms}, Case{500ms, 4000ms}, Case{700ms, 600ms}}) {
    SCOPED_TRACE(c.every.count());
    // A pedal that sends a message every `every` until the test ends it.
    auto talking = std::make_shared<bool>(c.every > 0ms);
    // The function reschedules itself through a weak pointer; a strong one would make it own
    // itself and never be freed.
    auto talk = std::make_shared<std::function<void()>>();
    *talk = [talking, talk = std::weak_ptr(talk), wire = p.wire, clock = p.h.clock, every = c.every] {
      if (!*talking) return;
      // Added directly to the wire's messages, past both the pedal and the filter.
      wire->messages().add(Bytes{0x12, 0x45, 0x01});
      if (const auto again = talk.lock()) clock->schedule(every, *again);
    };
    if (*talking) p.h.clock->schedule(c.every, *talk);
    auto waited = test_support::start(p.h.clock, timedQuietLine(*p.runner, p.h.clock));
    p.h.clock->advance(10s);
    *talking = false;
    // Lets the call that is still scheduled run once more, see the flag cleared and stop, before
    // the next case begins.
    p.h.clock->advance(2s);
    ASSERT_TRUE(waited->done);
    EXPECT_EQ(*waited->value, c.lasts);
  }
}

}  // namespace
}  // namespace zumbralo
