// Restore runs of a few presets through DeviceQorWire, the device service, link health, the paced
// USB transport and the fake pedal, seed after seed, under the faults of the upload soak (frames
// lost on the way out, replies lost, late or doubled on the way back, silent spells, the pedal
// vanishing). The 12 4F read-back names no preset and the record write's acknowledgement names no
// frame, so a late reply could pass for the proof of another write: no run may end ok while the
// pedal does not hold a planned record, none may hang, and a stopped run, resumed on a clean link
// by a fresh plan of what still differs, ends ok.
//
// The default run: seeds 81 to 84, 3 runs each. A long run (see tests/device/soak_support.h):
//   ZUMB_SOAK_SEEDS=40 ZUMB_SOAK_FIRST_SEED=100 ZUMB_SOAK_UPLOADS=10
//     build/bin/zumbralo_state_tests --gtest_filter='QorRestoreSoak.*'
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/device/soak_support.h"
#include "tests/state/qor/fake_pedal_wire_env.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/backup/qor_backup_runner.h"
#include "zumbralo/qor/backup/qor_restore_plan.h"
#include "zumbralo/qor/qor_ops.h"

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

QCoro::Task<QorRestoreResult> restoreOver(FakePedalWireEnv& env, QorBackup backup, QorRestorePlan plan) {
  QorOps ops(env.session(), env.sharedClock);
  QorBackupRunner runner(ops, env.sharedClock, capabilities());
  runner.writeAckTimeout = 5s;
  co_return co_await runner.restore(backup, plan, 0, {}, {});
}

// The presets of the backup that the pedal does not hold as they are.
QorRestorePlan planOf(const QorBackup& backup, const std::map<int, Bytes>& held) {
  QorRestorePlan plan;
  for (const QorBackupPreset& p : backup.presets) {
    const auto at = held.find(p.index);
    if (at != held.end() && at->second == p.record) continue;
    plan.presets.push_back(p.index);
    plan.records[p.index] = p.record;
  }
  return plan;
}

bool holdsAll(const QorBackup& backup, const std::map<int, Bytes>& held) {
  return planOf(backup, held).presets.empty();
}

struct Resumes {
  long runs = 0;
  long failed = 0;
};

void runSeed(long seed, long runs, Table& table, Resumes& resumes) {
  FakePedalWireEnv env;
  Draws draws(static_cast<std::uint64_t>(seed));
  Held held(env.pedal);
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
      backup.presets.push_back({k, recordOf(seed, round, k, 1), {}, {}, false});
    }
    std::vector<std::unique_ptr<Timer>> spells;
    const bool faultFree = drawFaults(draws, env.pedal, env.clock, spells);
    auto outcome = env.start(restoreOver(env, backup, planOf(backup, held.now())));
    if (!env.runFor(outcome, runHangLimit)) {
      ++table.hangs;
      ADD_FAILURE() << "seed " << seed << ": run " << round << " did not end";
      ok = false;
      break;
    }
    clearFaults(env.pedal, spells);
    env.clock.advance(30s);  // what is still owed of this run arrives before the next begins
    if (!outcome->error.empty()) {
      table.note(false, notStored, outcome->error, faultFree);
    } else {
      const QorRestoreResult& r = *outcome->value;
      const bool all = holdsAll(backup, held.now());
      table.note(r.ok, all ? stored : r.ok ? storedWrong : notStored, r.ok ? "" : r.text, faultFree);
      if (r.ok) continue;
    }
    // Resumed on a clean link with a fresh plan of what still differs.
    if (!env.restoreLink()) {
      ADD_FAILURE() << "seed " << seed << ": the link could not be restored to resume run " << round;
      ok = false;
      break;
    }
    ++resumes.runs;
    auto resumed = env.start(restoreOver(env, backup, planOf(backup, held.now())));
    if (!env.runFor(resumed, runHangLimit)) {
      ++table.hangs;
      ADD_FAILURE() << "seed " << seed << ": the resumed run " << round << " did not end";
      ok = false;
      break;
    }
    env.clock.advance(30s);
    if (!resumed->error.empty() || !resumed->value->ok || !holdsAll(backup, held.now())) {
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
