// Whole backups of the virtual pedals in virtual time: the sections each firmware offers, the
// progress count, a cancel, and that what was read goes through the file and back unchanged.
#include <algorithm>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/qor/demo/mock_pedal_harness.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/backup/qor_backup_runner.h"
#include "zumbralo/backup/qor_preset_writes.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/qor_backup_replies.h"
#include "zumbralo/qor/qor_ops.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::PedalHarness;

// Holds one virtual pedal, the operations on it and what a backup reported. run() stores the
// records, detects the pedal and backs it up in that order. The labels and the log are appended to
// and never cleared, so an object serves one run.
struct BackupOf {
  explicit BackupOf(QorMockVariant variant) : h(variant) {}
  // Takes a callable that builds the pedal. For a QorMockVariant both constructors match equally
  // well, and the one that is no template then wins.
  template <typename Make>
  explicit BackupOf(Make make) : h(make) {}

  // Stores a record in each of the 50 user presets, as a restore would.
  void storeRecords() {
    // qorPresetRecordWrite takes the indexes 0 to 49 and throws on 50, so the loop ends exactly at
    // the last user preset.
    for (int k = 0; k < 50; ++k) h.exchange(qorPresetRecordWrite(k, namFactoryRecord(k, false).encode()), 20ms);
  }

  // Detects the pedal, then reads it whole.
  std::shared_ptr<test_support::Outcome<QorBackup>> run(const std::string& model, bool emberCrate,
                                                        std::function<bool()> cancel = {},
                                                        std::function<QCoro::Task<bool>(int)> select = {}) {
    storeRecords();
    // The hook comes after the record writes, so what a test puts into the pedal is there when the
    // backup reads it.
    if (afterStore) afterStore();
    auto found = test_support::start(h.clock, ops.detect());
    // The task moves on as the virtual clock does. Detection has to be through within these 60 s,
    // because its capabilities are read just below.
    h.clock->advance(60s);
    EXPECT_TRUE(found->done);
    // Kept as a member because the backup task uses the runner while the clock advances. Its
    // callbacks capture this, so the object must stay where it is.
    runner = std::make_unique<QorBackupRunner>(ops, h.clock, found->value->caps,
                                               [this](const std::string& l) { log.push_back(l); });
    // A constant time in place of the wall clock keeps runs repeatable.
    runner->now = [] { return QorBackupTime{std::chrono::seconds{1741007100}}; };
    // The labels pile up, while of the counts just the latest pair is kept. At the end the two
    // must be equal, so a step left out of the count or counted twice shows as a difference.
    runner->progress = [this](const std::string& label, int done, int total) {
      labels.push_back(label);
      lastDone = done;
      lastTotal = total;
    };
    runner->cancelled = std::move(cancel);
    auto out = test_support::start(h.clock, runner->backup(std::move(select), std::nullopt, std::nullopt, model, emberCrate));
    h.clock->advance(600s);
    EXPECT_TRUE(out->done);
    return out;
  }

  // Returns "-" for a key that is absent, so a missing section fails the comparison with its state
  // instead of throwing.
  std::string section(const QorBackup& b, const std::string& key) const {
    for (const auto& [k, v] : b.sections)
      if (k == key) return v;
    return "-";
  }

  // Declared ahead of ops, which is initialised from h.pedal and h.clock: members are built in the
  // order of their declaration.
  PedalHarness h;
  // Runs once the records are stored, before the backup.
  std::function<void()> afterStore;
  QorOps ops{QorSession::forLink(h.pedal, h.clock, QorLinkTiming::usb()), h.clock};
  std::unique_ptr<QorBackupRunner> runner;
  std::vector<std::string> log;
  std::vector<std::string> labels;
  int lastDone = 0;
  int lastTotal = 0;
};

// The pedal's 12 3D answer for a preset whose scenes fill its scene area says there is no room for
// EXP A–D: the backup keeps that in memory for the restore plan, never in the file.
TEST(QorBackupRun, APresetWhoseScenesLeaveNoRoomForExpIsMarked) {
  BackupOf p(QorMockVariant::qor15);
  // Values added one by one until the blob still fits the scene area but 26 more bytes do not.
  QorSceneBlocks full;
  for (int slot = 0; slot < 10 && MockQorPedal::roomFor(full); ++slot) {
    QorSceneBlock block;
    block.slot = slot;
    block.sc1 = true;
    block.sc2 = false;
    // The room is checked before each value is added, so filling stops at the first value that
    // leaves too little. Values 0 to 7 go to s1 and 8 to 15 to s2: k = 10 sets s2[2] to 11.
    for (int k = 0; k < 16 && MockQorPedal::roomFor(full); ++k) {
      (k < 8 ? block.s1 : block.s2)[k % 8] = k + 1;
      full.set(slot, block);
    }
  }
  // Both halves of the precondition: the blob itself is within 616 bytes, yet roomFor already
  // refuses it. A larger blob would test scenes that do not fit at all.
  ASSERT_LE(buildQorSceneBlob(full).size(), 616u);
  ASSERT_FALSE(MockQorPedal::roomFor(full));
  // Put straight into the pedal's storage for index 3, which is P04. The other presets keep their
  // scenes and serve as the counter-check.
  p.afterStore = [&] { p.h.pedal->storedScenesByPreset()[3] = full; };
  auto out = p.run("Cinder Vane", false);
  ASSERT_EQ(out->error, "");
  const QorBackup& b = *out->value;
  // Compares the flag of each preset with its index, so a flag missing on P04 and a flag set
  // elsewhere both fail.
  for (const QorBackupPreset& preset : b.presets) EXPECT_EQ(preset.pedalsNoRoom, preset.index == 3) << preset.label();
  EXPECT_FALSE(b.presets[3].midiPedals);
  const auto [back, problems] = QorBackup::parse(b.encode());
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->presets[3].pedalsNoRoom);
}

// Backs up four pedal variants and takes from each pedal's own info whether it offers read-back.
// The sections must follow from that, and the encoded file must parse to equal contents.
TEST(QorBackupRun, EachFirmwareGivesTheSectionsItOffers) {
  struct Case {
    QorMockVariant variant;
    const char* model;
    bool emberCrate;
  };
  const Case cases[] = {
      {QorMockVariant::qor15, "Cinder Vane", false},
      {QorMockVariant::qor09, "Cinder Vane", false},
      {QorMockVariant::emberCrateQor10, "Ember Crate", true},
      {QorMockVariant::torvane2Qor15, "Torvane 2", false},
  };
  for (const Case& c : cases) {
    BackupOf p(c.variant);
    auto out = p.run(c.model, c.emberCrate);
    // Has to stop the test on an error, since the value is dereferenced next.
    ASSERT_EQ(out->error, "") << c.model;
    const QorBackup& b = *out->value;
    EXPECT_EQ(b.presets.size(), 50u);
    EXPECT_EQ(p.lastDone, p.lastTotal) << "every step counted";
    EXPECT_EQ(p.labels.front(), "Reading preset P01");
    const std::optional<QorInfo> info = p.h.pedal->info();
    // Worked out from the pedal's info rather than listed in the table. The presets must be
    // complete either way; scenes and IRs are unavailable without read-back.
    const bool readBack = qorSupportsBackupReadBack(info);
    EXPECT_EQ(p.section(b, "presets"), "complete");
    if (!readBack) {
      EXPECT_EQ(p.section(b, "scenes"), "unavailable");
      EXPECT_EQ(p.section(b, "irs"), "unavailable");
      // For an Ember Crate without read-back the state of the clones section is left open here.
      if (!c.emberCrate) {
        EXPECT_EQ(p.section(b, "clones"), "unavailable");
      }
    }
    // The file holds what was read.
    const auto [back, problems] = QorBackup::parse(b.encode());
    // Comparing with an empty list prints the problems on failure and stops before back is
    // dereferenced.
    ASSERT_EQ(problems, std::vector<std::string>{});
    EXPECT_EQ(back->presets, b.presets);
    EXPECT_EQ(back->pedal, b.pedal);
    EXPECT_EQ(back->sections, b.sections);
    EXPECT_EQ(back->irs, b.irs);
    EXPECT_EQ(back->clones, b.clones);
    // Compares presence alone, not the contents of the map.
    EXPECT_EQ(back->midiMap.has_value(), b.midiMap.has_value());
    EXPECT_EQ(back->qorSettings, b.qorSettings);
    EXPECT_EQ(back->globalEq, b.globalEq);
    EXPECT_EQ(back->order, b.order);
  }
}

// The pedal comes from a factory callable. Its backup must carry the edition and the model list,
// and the list must survive the file; the Global EQ is unavailable.
TEST(QorBackupRun, ANamPedalKeepsItsModels) {
  BackupOf p([](auto c) { return MockQorPedal::namQor(c, false, true); });
  auto out = p.run("Cinder Vane", false);
  ASSERT_EQ(out->error, "");
  const QorBackup& b = *out->value;
  EXPECT_EQ(b.pedal.edition, "nam");
  ASSERT_TRUE(b.namModels);
  EXPECT_EQ(b.namModels->name, "NAM A2 demo");
  EXPECT_EQ(p.section(b, "globalEq"), "unavailable");
  EXPECT_EQ(p.lastDone, p.lastTotal);
  const auto [back, problems] = QorBackup::parse(b.encode());
  ASSERT_TRUE(back) << (problems.empty() ? "" : problems.front());
  EXPECT_EQ(back->namModels, b.namModels);
  // Reads the raw JSON, because the parsed backup would not show which format number was written.
  EXPECT_EQ(nlohmann::ordered_json::parse(b.encode())["format"], 2);
}

TEST(QorBackupRun, ACancelEndsTheBackupAtTheNextStep) {
  int asked = 0;
  BackupOf p(QorMockVariant::qor15);
  // Answers true on the third question alone. The error together with exactly three labels shows
  // that this one answer ends the run and no fourth step is announced.
  auto out = p.run("Cinder Vane", false, [&] { return ++asked == 3; });
  EXPECT_EQ(out->error, "Backup cancelled");
  EXPECT_EQ(p.labels.size(), 3u);
}

// Counts the request and refuses it. The counter is reached through a pointer, so it has to
// outlive the task.
QCoro::Task<bool> selectsNothing(int* asked, int) {
  ++*asked;
  co_return false;
}

// A Cinder Vane firmware before 1.0 with scenes that switch blocks on and off keeps those scenes
// out of its stored-scenes reply: each preset read through the edit buffer is one more step, and
// only when the pedal may select presets at all.
TEST(QorBackupRun, OnOffScenesThroughTheEditBufferAddAStepPerPreset) {
  // extraSteps is the difference from a run with the same version and no select function, so
  // whatever the version itself changes cancels out.
  struct Case {
    const char* version;  // none: the variant's own
    bool select;
    int extraSteps;
  };
  const Case cases[] = {
      {nullptr, true, 0},
      {"Qor0.9.9", false, 0},
      {"Qor0.9.9", true, 50},
  };
  const auto backupOf = [](const char* version, bool select, std::vector<std::string>* labels, int* asked) {
    BackupOf p(QorMockVariant::qor15);
    QorInfo info = p.h.pedal->info().value();
    // Added in each run of this test, so the cases differ in version and select alone.
    info.caps2 |= 0x8;
    if (version) info.version = version;
    // Must come before run(), where detection takes the capabilities from the pedal.
    p.h.pedal->setInfo(info);
    // Left empty when select is false: that is how the runner learns that it may not select
    // presets.
    std::function<QCoro::Task<bool>(int)> selectFn;
    // The lambda is no coroutine itself; it calls one that takes its arguments by value. The task
    // therefore does not depend on captures held in the function object.
    if (select) selectFn = [asked](int index) { return selectsNothing(asked, index); };
    auto out = p.run("Cinder Vane", false, {}, std::move(selectFn));
    EXPECT_EQ(out->error, "");
    EXPECT_EQ(p.lastDone, p.lastTotal) << "every step counted";
    *labels = p.labels;
    return p.lastTotal;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version ? c.version : "own version") + (c.select ? ", select" : ""));
    std::vector<std::string> labels, plainLabels;
    int asked = 0, plainAsked = 0;
    const int total = backupOf(c.version, c.select, &labels, &asked);
    // The baseline. For Qor0.9.9 with select the difference must be 50, one step for each user
    // preset; in the second case both runs are alike and it is 0.
    const int plain = backupOf(c.version, false, &plainLabels, &plainAsked);
    EXPECT_EQ(total - plain, c.extraSteps);
    const bool listed = std::find(labels.begin(), labels.end(),
                                  "Reading the on/off scenes of P01 (the pedal selects it)") != labels.end();
    EXPECT_EQ(listed, c.extraSteps > 0);
    // At most one selection for each extra step. Where no steps are added, this means the select
    // function is not called at all.
    EXPECT_LE(asked, c.extraSteps);
  }
}

}  // namespace
}  // namespace zumbralo

namespace zumbralo {
namespace {

// The virtual pedal behind a link that may change or drop each message the pedal sends, and
// counts what the app sent.
class FilteredWire final : public QorWire {
 public:
  using Filter = std::function<std::optional<Bytes>(Bytes)>;
  FilteredWire(std::shared_ptr<MockQorPedal> pedal, Filter filter) : pedal_(std::move(pedal)), filter_(std::move(filter)) {
    subscription_ = pedal_->messages().listen([this](const Bytes& m) {
      // The filter takes its argument by value, so it may edit the message without touching the
      // pedal's own. An empty result drops the message.
      if (std::optional<Bytes> out = filter_(m)) messages_.add(*out);
    });
  }
  Broadcast<Bytes>& messages() override { return messages_; }
  QCoro::Task<void> sendFrame(std::string frame) override {
    // Read before the frame is moved on in the next statement. A frame without an app message of
    // two bytes or more is not counted but still sent.
    if (const auto m = QorProtocol::appMessageOfFrame(frame); m && m->size() >= 2) ++sent[{(*m)[0], (*m)[1]}];
    return pedal_->sendFrame(std::move(frame));
  }
  // Reports a real link although the pedal behind it is virtual.
  bool isMock() const override { return false; }
  // Keyed by the first two bytes of the app message. Looking up a key that was not sent gives 0.
  std::map<std::pair<int, int>, int> sent;

 protected:
  // Runs the section at once, without a lock. The function is a parameter by value, so it lives in
  // the coroutine frame until the section ends.
  QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> section) override { co_await section(); }

 private:
  std::shared_ptr<MockQorPedal> pedal_;
  Filter filter_;
  Broadcast<Bytes> messages_;
  // Declared last, so it is destroyed before filter_ and messages_, which its listener uses.
  Subscription subscription_;
};

// The length is compared first, so a message shorter than the head gives false and is not read
// past its end.
bool startsWith(const Bytes& m, std::initializer_list<std::uint8_t> head) {
  return m.size() >= head.size() && std::equal(head.begin(), head.end(), m.begin());
}

// Like BackupOf, but the operations reach the pedal through a FilteredWire, so a test can alter or
// drop replies and count requests.
struct FilteredBackup {
  explicit FilteredBackup(FilteredWire::Filter filter, QorMockVariant variant = QorMockVariant::qor15)
      : pedal(create(variant, clock)), wire(std::make_shared<FilteredWire>(pedal, std::move(filter))) {}

  std::shared_ptr<test_support::Outcome<QorBackup>> run() {
    for (int k = 0; k < 50; ++k) {
      // The frames go to the pedal directly and so stay out of the wire's counts. The pedal's
      // answers still pass the filter.
      for (const std::string& f : QorProtocol::frames(qorPresetRecordWrite(k, namFactoryRecord(k, false).encode()))) {
        (void)pedal->sendFrame(f);
      }
      clock->advance(20ms);
    }
    auto found = test_support::start(clock, ops.detect());
    clock->advance(60s);
    runner = std::make_unique<QorBackupRunner>(ops, clock, found->value->caps,
                                               [this](const std::string& l) { log.push_back(l); });
    runner->progress = [this](const std::string& label, int done, int total) {
      labels.push_back(label);
      lastDone = done;
      lastTotal = total;
    };
    // Drops what detection sent, so the counts a test reads belong to the backup alone.
    wire->sent.clear();
    auto out = test_support::start(clock, runner->backup({}, std::nullopt, std::nullopt, "Cinder Vane", false));
    // Virtual time has to cover the waits for replies that the filter swallows.
    clock->advance(900s);
    EXPECT_TRUE(out->done);
    return out;
  }

  // The order matters: the pedal is built from the clock, the wire from the pedal, and ops from
  // the wire and the clock.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<MockQorPedal> pedal;
  std::shared_ptr<FilteredWire> wire;
  QorOps ops{QorSession::forLink(wire, clock, QorLinkTiming::usb()), clock};
  std::unique_ptr<QorBackupRunner> runner;
  std::vector<std::string> log;
  std::vector<std::string> labels;
  int lastDone = 0, lastTotal = 0;
};

// Each case swallows one kind of reply. The backup must then end with an error naming what is
// missing, not return a result with a gap.
TEST(QorBackupRun, WhatEndsABackup) {
  struct Case {
    const char* what;
    FilteredWire::Filter filter;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no record of P07",
       [](Bytes m) -> std::optional<Bytes> {
         // The preset is recognised by the name in its record: index 6 is P07. The length check
         // keeps short messages with the same head away from the decoder.
         if (startsWith(m, {0x12, 0x4F}) && m.size() > 10 && QorPresetRecord::decode(m).name() == namFactoryRecord(6, false).name())
           return std::nullopt;
         return m;
       },
       "P07: no answer from the pedal (12 4F)"},
      {"no stored scenes of P07",
       [](Bytes m) -> std::optional<Bytes> {
         // Here the third byte carries the preset index, so nothing needs decoding.
         if (startsWith(m, {0x12, 0x34, 6})) return std::nullopt;
         return m;
       },
       "P7: no scene read-back (12 34)"},
      {"no Global EQ",
       [](Bytes m) -> std::optional<Bytes> {
         if (startsWith(m, {0x12, 0x3A})) return std::nullopt;
         return m;
       },
       "Global EQ: no answer (12 3A)"},
  };
  for (const Case& c : cases) {
    FilteredBackup p(c.filter);
    EXPECT_EQ(p.run()->error, c.error) << c.what;
  }
}

TEST(QorBackupRun, APedalThatKeepsNoExpPerPresetIsAskedOnce) {
  FilteredBackup p([](Bytes m) -> std::optional<Bytes> {
    // Clears the top bit and keeps the others: 0x83 becomes 0x03.
    if (startsWith(m, {0x12, 0x3D}) && m.size() > 3) m[3] &= 0x7F;  // flags without "stored per preset"
    return m;
  });
  auto out = p.run();
  ASSERT_EQ(out->error, "");
  std::string midiPedals;
  for (const auto& [k, v] : out->value->sections)
    if (k == "midiPedals") midiPedals = v;
  EXPECT_EQ(midiPedals, "unavailable");
  // One request for 50 presets: the first answer settles it for the rest. The extra parentheses
  // keep the comma in the braces from splitting the macro's arguments.
  EXPECT_EQ((p.wire->sent[{0x12, 0x3D}]), 1);
  EXPECT_EQ(p.lastDone, p.lastTotal);
}

// The name read decides which slots are read back; every slot of the kind still counts a step.
TEST(QorBackupRun, OnlyTheSlotsListedAsUsedAreReadBack) {
  // Backs up a pedal with the first irUsed IR slots marked as used. Returns the number of 12 38
  // requests and stores the number of progress steps in irSteps.
  const auto slotReads = [](int irUsed, int* irSteps) {
    FilteredBackup p([](Bytes m) -> std::optional<Bytes> { return m; });
    // Sets the unused slots too, so the result does not depend on how the pedal starts out.
    for (int k = 0; k < 10; ++k) p.pedal->setSlotUsed(QorKind::ir, k, k < irUsed);
    auto out = p.run();
    EXPECT_EQ(out->error, "");
    EXPECT_EQ(p.lastDone, p.lastTotal);
    *irSteps = static_cast<int>(std::count(p.labels.begin(), p.labels.end(), "Reading User IR data"));
    return p.wire->sent[{0x12, 0x38}];
  };
  int none = 0, three = 0, all = 0;
  // The requests sent with no IR slot in use, taken off below so that those for IR slots remain.
  const int readsNone = slotReads(0, &none);
  const int readsThree = slotReads(3, &three);
  const int readsAll = slotReads(10, &all);
  EXPECT_EQ(none, 10);
  EXPECT_EQ(three, 10);
  EXPECT_EQ(all, 10);
  // The slots the pedal lists as used hold nothing here, so each is asked once: three of ten.
  EXPECT_GT(readsThree, readsNone);
  // Cross-multiplied to avoid a division: with r requests for a used slot, both sides are 30 r.
  EXPECT_EQ((readsThree - readsNone) * 10, (readsAll - readsNone) * 3);
}

}  // namespace
}  // namespace zumbralo
