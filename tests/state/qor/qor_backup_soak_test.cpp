// Whole-pedal backups of the stored records and their scenes through a session over
// DeviceQorWire, the device service, link health, the paced USB transport and the fake pedal, seed
// after seed, with the faults of the upload soak (frames lost on the way out, replies lost, late or
// doubled on the way back, silent spells, the pedal vanishing) in the record reads and in the
// scenes pass after them. The 12 4F replies name no preset, so a late reply to one preset's read
// could land under the next: no backup may be returned that differs from what the pedal holds,
// records or scenes, and none may hang.
//
// The default run: seeds 71 to 74, 4 backups each. A long run (see tests/device/soak_support.h):
//   ZUMB_SOAK_SEEDS=40 ZUMB_SOAK_FIRST_SEED=100 ZUMB_SOAK_UPLOADS=10
//     build/bin/zumbralo_state_tests --gtest_filter='QorBackupSoak.*'
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/device/soak_support.h"
#include "tests/state/qor/fake_pedal_wire_env.h"
#include "tests/state/qor/pass_spell.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/backup/qor_backup_runner.h"
#include "zumbralo/qor/qor_backup_replies.h"
#include "zumbralo/qor/qor_ops.h"

namespace zumbralo::testing {
namespace {

using namespace std::chrono_literals;
using namespace soak;

constexpr Millis backupHangLimit{30min};

// The pedal's 50 records, different for every preset and every round, so that one landing under
// another preset shows.
std::vector<Bytes> recordsOf(long seed, long round) {
  std::vector<Bytes> records;
  for (int k = 0; k < 50; ++k) {
    const QorPresetRecord base = namFactoryRecord(k, false);
    std::vector<double> params = base.params();
    params[0] = static_cast<double>((seed * 7 + round * 13 + k) % 90);
    records.push_back(base.copyWith({.params = params}).encode());
  }
  return records;
}

// The stored scenes of every preset: one block whose values tell seed, round and preset apart;
// every third preset keeps none.
std::vector<std::vector<QorSceneBlock>> scenesOf(long seed, long round) {
  std::vector<std::vector<QorSceneBlock>> scenes(50);
  for (int k = 0; k < 50; ++k) {
    if (k % 3 == 2) continue;
    QorSceneBlock block;
    block.slot = 3;
    block.enabled = true;
    block.s1 = {{0, static_cast<double>((seed * 11 + round * 5 + k) % 97)}, {1, static_cast<double>(k)}};
    scenes[static_cast<std::size_t>(k)].push_back(block);
  }
  return scenes;
}

// A pedal that reads back its stored scenes and no user slots.
QorCapabilities withScenes() {
  QorCapabilities caps;
  caps.irSlots = 0;
  caps.cloneSlots = 0;
  caps.info = QorInfo{1, "Qor1.0", 0x200000 | 0x8000, 30, {}, 0};
  return caps;
}

QCoro::Task<QorBackup> backupOver(FakePedalWireEnv& env) {
  QorOps ops(env.session(), env.sharedClock);
  QorBackupRunner runner(ops, env.sharedClock, withScenes());
  co_return co_await runner.backup({}, std::nullopt, std::nullopt, "Cinder Vane", false);
}

void runSeed(long seed, long backups, Table& table) {
  FakePedalWireEnv env;
  Draws draws(static_cast<std::uint64_t>(seed));
  std::vector<Bytes> records;
  std::vector<std::vector<QorSceneBlock>> scenes;
  PassSpell scenesSpell;
  env.pedal.answerRead = [&](const Bytes& r) -> std::optional<Bytes> {
    if (r.size() == 3 && r[0] == 0x12 && r[1] == 0x34 && r[2] < scenes.size()) {
      scenesSpell.start(env.pedal, env.clock);
      return buildQorStoredScenesReply(r[2], scenes[r[2]], 0x34);
    }
    if (r.size() < 6 || r[0] != 0x12 || r[1] != 0x4F) return std::nullopt;
    const std::uint32_t index = r[2] | r[3] << 8 | r[4] << 16 | static_cast<std::uint32_t>(r[5]) << 24;
    if (index >= records.size()) return std::nullopt;
    Bytes reply{0x12, 0x4F};
    reply.insert(reply.end(), records[index].begin(), records[index].end());
    return reply;
  };
  const long claimsBefore = table.counts[committed][storedWrong];
  bool ok = true;
  for (long i = 0; i < backups && ok; ++i) {
    if (!env.restoreLink()) {
      ADD_FAILURE() << "seed " << seed << ": the link could not be restored before backup " << i;
      ok = false;
      break;
    }
    records = recordsOf(seed, i);
    scenes = scenesOf(seed, i);
    std::vector<std::unique_ptr<Timer>> spells;
    const bool lineFree = drawFaults(draws, env.pedal, env.clock, spells);
    const bool faultFree = !scenesSpell.draw(draws, 25) && lineFree;
    auto outcome = env.start(backupOver(env));
    if (!env.runFor(outcome, backupHangLimit)) {
      ++table.hangs;
      ADD_FAILURE() << "seed " << seed << ": backup " << i << " did not end";
      ok = false;
      break;
    }
    clearFaults(env.pedal, spells);
    scenesSpell.clear();
    env.clock.advance(30s);  // what is still owed of this backup arrives before the next begins
    if (!outcome->error.empty()) {
      table.note(false, notStored, outcome->error, faultFree);
      continue;
    }
    bool same = outcome->value->presets.size() == 50;
    for (std::size_t k = 0; same && k < 50; ++k) {
      const QorBackupPreset& read = outcome->value->presets[k];
      std::optional<Bytes> held;
      if (!scenes[k].empty()) {
        const Bytes reply = buildQorStoredScenesReply(static_cast<int>(k), scenes[k], 0x34);
        held = Bytes(reply.begin() + 3, reply.end());
      }
      same = read.record == records[k] && read.scenes == held;
    }
    table.note(true, same ? stored : storedWrong, "", faultFree);
  }
  if (!ok || table.counts[committed][storedWrong] != claimsBefore) table.badSeeds.push_back(seed);
}

TEST(QorBackupSoak, NoBackupDiffersFromWhatThePedalHolds) {
  const Seeds seeds = Seeds::fromEnvironment(71, 4, 4);
  Table table;
  for (long s = 0; s < seeds.count; ++s) runSeed(seeds.first + s, seeds.perSeed, table);
  std::cout << table.text("backup", "complete", seeds.first, seeds.count);
  EXPECT_EQ(table.counts[committed][storedWrong], 0) << "returned, differs from the pedal";
  EXPECT_EQ(table.hangs, 0);
  EXPECT_TRUE(table.badSeeds.empty());
  EXPECT_GE(table.faultFreeCommitted * 100, table.faultFree * 80);
}

}  // namespace
}  // namespace zumbralo::testing
