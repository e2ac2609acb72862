// Restore runs of a few presets, some with scenes written through preset select and save, through
// DeviceQorWire, the device service, link health, the paced USB transport and the fake pedal, seed
// after seed, under the faults of the upload soak (frames lost on the way out, replies lost, late
// or doubled on the way back, silent spells, the pedal vanishing) in the record pass and in the
// scenes pass after it. The 12 4F read-back names no preset and the record write's acknowledgement
// names no frame, so a late reply could pass for the proof of another write: no run may end ok
// while the pedal does not hold a planned record, nor while a planned scenes pass never reached
// the pedal's save unless a note names it; none may hang, and a stopped run, resumed on a clean
// link by a fresh plan of what still differs, ends ok.
//
// The default run: seeds 81 to 84, 3 runs each. A long run (see tests/device/soak_support.h):
//   ZUMB_SOAK_SEEDS=40 ZUMB_SOAK_FIRST_SEED=100 ZUMB_SOAK_UPLOADS=10
//     build/bin/zumbralo_state_tests --gtest_filter='QorRestoreSoak.*'
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/device/soak_support.h"
#include "tests/state/qor/fake_pedal_wire_env.h"
#include "tests/state/qor/pass_spell.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/backup/qor_backup_runner.h"
#include "zumbralo/backup/qor_restore_plan.h"
#include "zumbralo/qor/qor_ops.h"
#include "zumbralo/qor/qor_scenes.h"

namespace zumbralo::testing {
namespace {

using namespace std::chrono_literals;
using namespace soak;

constexpr Millis runHangLimit{30min};
constexpr int kPresetsWritten = 6;

Bytes recordOf(long seed, long round, int k, int which) {
  const QorPresetRecord base = namFactoryRecord(k, false);
  std::vector<double> params = base.params();
  params[0] = static_cast<double>((seed * 7 + round * 13 + k * 3 + which * 41) % 90);
  return base.copyWith({.params = params}).encode();
}

// What the fake pedal holds per preset: its records at the start, then every 11 4F it committed,
// reassembled from the frames it kept (a write with frames lost stores what came, as the fake
// pedal does).
class Held {
 public:
  explicit Held(const FakePedal& pedal) : pedal_(pedal) {}
  void reset(std::map<int, Bytes> records) {
    records_ = std::move(records);
    seen_ = pedal_.commits().size();
  }
  const std::map<int, Bytes>& now() {
    const auto& commits = pedal_.commits();
    for (; seen_ < commits.size(); ++seen_) {
      Bytes message;
      for (const std::string& frame : commits[seen_]) {
        if (const std::optional<QorFragment> f = QorProtocol::parseFragment(frame)) {
          message.insert(message.end(), f->payload.begin(), f->payload.end());
        }
      }
      if (message.size() != 496 || message[0] != 0x11 || message[1] != 0x4F) continue;
      const int index = message[2] | message[3] << 8;
      Bytes record{0xFF, 0xFF, 0xFF, 0xFF};
      record.insert(record.end(), message.begin() + 6, message.end());
      records_[index] = std::move(record);
    }
    return records_;
  }

 private:
  const FakePedal& pedal_;
  std::map<int, Bytes> records_;
  std::size_t seen_ = 0;
};

QorCapabilities capabilities() {
  QorCapabilities caps;
  caps.info = QorInfo{1, "Qor1.0", 0x400, 30, {}, 0};  // STOMP: the masks are kept
  return caps;
}

// The stock select and save the restore runs its scenes pass with, as app messages of their own
// that the fake pedal acknowledges: [11 7E index] and [11 7F index]. The scenes pass begins with
// the first select.
const std::uint8_t kSelect = 0x7E;
const std::uint8_t kSave = 0x7F;

QCoro::Task<bool> sendPresetStep(QorSession& session, std::uint8_t op, int index) {
  Bytes message{0x11, op, static_cast<std::uint8_t>(index)};
  const QorWriteResult written = co_await session.write(std::move(message));
  co_return written.ok();
}

QCoro::Task<QorRestoreResult> restoreOver(FakePedalWireEnv& env, QorBackup backup, QorRestorePlan plan,
                                          PassSpell& scenesSpell) {
  QorOps ops(env.session(), env.sharedClock);
  QorBackupRunner runner(ops, env.sharedClock, capabilities());
  runner.writeAckTimeout = 5s;
  QorSession& session = ops.session();
  QorSelectPreset select = [&env, &session, &scenesSpell](int i) {
    scenesSpell.start(env.pedal, env.clock);
    return sendPresetStep(session, kSelect, i);
  };
  QorSavePreset save = [&session](int i, std::string) { return sendPresetStep(session, kSave, i); };
  co_return co_await runner.restore(backup, plan, 0, save, select);
}

// The presets whose scenes pass reached the pedal's save, from the messages it received since
// `from`: a save of the preset selected last.
std::set<int> savedSince(const FakePedal& pedal, std::size_t from) {
  std::set<int> saved;
  std::optional<int> selected;
  const std::vector<Bytes> messages = pedal.receivedMessages();
  for (std::size_t k = from; k < messages.size(); ++k) {
    const Bytes& m = messages[k];
    if (m.size() != 3 || m[0] != 0x11) continue;
    if (m[1] == kSelect) selected = m[2];
    if (m[1] == kSave && selected == m[2]) saved.insert(m[2]);
  }
  return saved;
}

// The presets of the backup that the pedal does not hold as they are, and those whose scenes are
// still to be saved.
QorRestorePlan planOf(const QorBackup& backup, const std::map<int, Bytes>& held, const std::set<int>& scenesDue) {
  QorRestorePlan plan;
  for (const QorBackupPreset& p : backup.presets) {
    const auto at = held.find(p.index);
    const bool recordHeld = at != held.end() && at->second == p.record;
    const bool withScenes = p.scenes.has_value();
    if (recordHeld && !(withScenes && scenesDue.count(p.index))) continue;
    plan.presets.push_back(p.index);
    plan.records[p.index] = p.record;
    if (withScenes) plan.scenes.push_back(p.index);
  }
  return plan;
}

bool holdsAll(const QorBackup& backup, const std::map<int, Bytes>& held) {
  return planOf(backup, held, {}).presets.empty();
}

// Every planned scenes pass reached the pedal's save, or the run's notes name it.
bool scenesAccounted(const QorRestorePlan& plan, const std::set<int>& saved, const QorRestoreResult& r) {
  return std::all_of(plan.scenes.begin(), plan.scenes.end(), [&](int i) {
    const std::string label = "P" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1);
    return saved.count(i) || std::count(r.notes.begin(), r.notes.end(), label + " scenes: not restored") > 0;
  });
}

// One scene block whose values tell seed, round and preset apart.
Bytes scenesOf(long seed, long round, int k) {
  QorSceneBlock block;
  block.slot = 3;
  block.enabled = true;
  block.s1 = {{0, static_cast<double>((seed * 3 + round * 7 + k) % 80)}};
  QorSceneBlocks blocks;
  blocks.set(3, block);
  return buildQorSceneBlob(blocks);
}

struct Resumes {
  long runs = 0;
  long failed = 0;
};

void runSeed(long seed, long runs, Table& table, Resumes& resumes) {
  FakePedalWireEnv env;
  Draws draws(static_cast<std::uint64_t>(seed));
  Held held(env.pedal);
  PassSpell scenesSpell;
  env.pedal.answerRead = [&held](const Bytes& r) -> std::optional<Bytes> {
    if (r.size() < 6 || r[0] != 0x12 || r[1] != 0x4F) return std::nullopt;
    const std::uint32_t index = r[2] | r[3] << 8 | r[4] << 16 | static_cast<std::uint32_t>(r[5]) << 24;
    const auto& now = held.now();
    const auto at = now.find(static_cast<int>(index));
    if (at == now.end()) return std::nullopt;
    Bytes reply{0x12, 0x4F};
    reply.insert(reply.end(), at->second.begin(), at->second.end());
    return reply;
  };
  const long claimsBefore = table.counts[committed][storedWrong];
  bool ok = true;
  for (long round = 0; round < runs && ok; ++round) {
    if (!env.restoreLink()) {
      ADD_FAILURE() << "seed " << seed << ": the link could not be restored before run " << round;
      ok = false;
      break;
    }
    std::map<int, Bytes> start;
    for (int k = 0; k < 50; ++k) start[k] = recordOf(seed, round, k, 0);
    held.reset(start);
    QorBackup backup;
    for (int j = 0; j < kPresetsWritten; ++j) {
      const int k = static_cast<int>((seed * 5 + round * 11 + j * 8) % 50);
      if (std::any_of(backup.presets.begin(), backup.presets.end(), [k](const QorBackupPreset& p) { return p.index == k; }))
        continue;
      std::optional<Bytes> scenes;
      if (j % 2 == 0) scenes = scenesOf(seed, round, k);
      backup.presets.push_back({k, recordOf(seed, round, k, 1), scenes, {}, false});
    }
    std::vector<std::unique_ptr<Timer>> spells;
    const bool lineFree = drawFaults(draws, env.pedal, env.clock, spells);
    const bool faultFree = !scenesSpell.draw(draws, 30) && lineFree;
    std::set<int> everyScene;
    for (const QorBackupPreset& p : backup.presets)
      if (p.scenes) everyScene.insert(p.index);
    const QorRestorePlan plan = planOf(backup, held.now(), everyScene);
    const std::size_t heardFrom = env.pedal.receivedMessages().size();
    auto outcome = env.start(restoreOver(env, backup, plan, scenesSpell));
    if (!env.runFor(outcome, runHangLimit)) {
      ++table.hangs;
      ADD_FAILURE() << "seed " << seed << ": run " << round << " did not end";
      ok = false;
      break;
    }
    clearFaults(env.pedal, spells);
    scenesSpell.clear();
    env.clock.advance(30s);  // what is still owed of this run arrives before the next begins
    const std::set<int> saved = savedSince(env.pedal, heardFrom);
    if (!outcome->error.empty()) {
      table.note(false, notStored, outcome->error, faultFree);
    } else {
      const QorRestoreResult& r = *outcome->value;
      const bool all = holdsAll(backup, held.now()) && scenesAccounted(plan, saved, r);
      table.note(r.ok, all ? stored : r.ok ? storedWrong : notStored, r.ok ? "" : r.text, faultFree);
      if (r.ok) continue;
    }
    std::set<int> scenesDue;
    for (const int i : everyScene)
      if (!saved.count(i)) scenesDue.insert(i);
    // Resumed on a clean link with a fresh plan of what still differs.
    if (!env.restoreLink()) {
      ADD_FAILURE() << "seed " << seed << ": the link could not be restored to resume run " << round;
      ok = false;
      break;
    }
    ++resumes.runs;
    const QorRestorePlan resumedPlan = planOf(backup, held.now(), scenesDue);
    const std::size_t resumedFrom = env.pedal.receivedMessages().size();
    auto resumed = env.start(restoreOver(env, backup, resumedPlan, scenesSpell));
    if (!env.runFor(resumed, runHangLimit)) {
      ++table.hangs;
      ADD_FAILURE() << "seed " << seed << ": the resumed run " << round << " did not end";
      ok = false;
      break;
    }
    env.clock.advance(30s);
    const std::set<int> savedOnResume = savedSince(env.pedal, resumedFrom);
    const bool resumedScenes = std::all_of(resumedPlan.scenes.begin(), resumedPlan.scenes.end(),
                                           [&](int i) { return savedOnResume.count(i) > 0; });
    if (!resumed->error.empty() || !resumed->value->ok || !holdsAll(backup, held.now()) || !resumedScenes) {
      ++resumes.failed;
      ADD_FAILURE() << "seed " << seed << ": the resumed run " << round << " did not end ok: "
                    << (resumed->error.empty() ? resumed->value->text : resumed->error);
    }
  }
  if (!ok || table.counts[committed][storedWrong] != claimsBefore) table.badSeeds.push_back(seed);
}

TEST(QorRestoreSoak, NoRunEndsOkUnlessThePedalHoldsEveryPlannedPreset) {
  const Seeds seeds = Seeds::fromEnvironment(81, 4, 3);
  Table table;
  Resumes resumes;
  for (long s = 0; s < seeds.count; ++s) runSeed(seeds.first + s, seeds.perSeed, table, resumes);
  std::cout << table.text("restore", "ok", seeds.first, seeds.count);
  std::cout << "resumed " << resumes.runs << ", of them not ok " << resumes.failed << "\n";
  EXPECT_EQ(table.counts[committed][storedWrong], 0) << "ended ok, the pedal does not hold a planned preset";
  EXPECT_EQ(table.hangs, 0);
  EXPECT_EQ(resumes.failed, 0);
  EXPECT_TRUE(table.badSeeds.empty());
}

}  // namespace
}  // namespace zumbralo::testing
