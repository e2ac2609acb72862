// Acknowledged Qor writes through a session over DeviceQorWire, the device service, link health,
// the paced USB transport and the fake pedal, seed after seed, with the faults of the upload soak
// (frames lost on the way out, replies lost, late or doubled on the way back, silent spells, the
// pedal vanishing). The pedal applies a message when its last frame arrives, with whatever of it
// reached it. No write may be reported acked unless the pedal applied exactly its frames, none
// may hang, and no frame of a write may reach the pedal after the write has ended.
//
// The default run: seeds 31 to 34, 100 writes each. A long run (see tests/device/soak_support.h):
//   ZUMB_SOAK_SEEDS=100 ZUMB_SOAK_UPLOADS=2000 build/bin/zumbralo_state_tests --gtest_filter='QorWriteSoak.*'
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/device/soak_support.h"
#include "tests/state/qor/fake_pedal_wire_env.h"
#include "zumbralo/protocol/qor_protocol.h"

namespace zumbralo::testing {
namespace {

using namespace std::chrono_literals;
using namespace soak;

constexpr Millis hangLimit{15min};

// Frames of `frames` that reached the pedal from `from` on.
long framesOfIn(const std::vector<std::string>& frames, const std::vector<std::string>& received, std::size_t from) {
  long n = 0;
  for (std::size_t i = from; i < received.size(); ++i) {
    n += std::find(frames.begin(), frames.end(), received[i]) != frames.end() ? 1 : 0;
  }
  return n;
}

struct LateFrames {
  long count = 0;
  std::vector<long> seeds;
};

void runSeed(long seed, long writes, Table& table, LateFrames& late) {
  FakePedalWireEnv env;
  Draws draws(static_cast<std::uint64_t>(seed));
  const long claimsBefore = table.counts[committed][notStored] + table.counts[committed][storedWrong];
  const long lateBefore = late.count;
  std::vector<std::string> previous;  // the frames of the write before, and where it ended
  std::size_t previousEnd = 0;
  bool ok = true;
  for (long i = 0; i < writes && ok; ++i) {
    if (!env.restoreLink()) {
      ADD_FAILURE() << "seed " << seed << ": the link could not be restored before write " << i;
      ok = false;
      break;
    }
    const Bytes message = randomMessage(draws, {0x11, 0x2D});
    const std::vector<std::string> frames = QorProtocol::frames(message);
    std::vector<std::unique_ptr<Timer>> spells;
    const bool faultFree = drawFaults(draws, env.pedal, env.clock, spells);
    const std::size_t commitsBefore = env.pedal.commits().size();
    QorSession session = env.session();
    auto write = env.start(session.write(message));
    if (!env.runFor(write, hangLimit)) {
      ++table.hangs;
      ADD_FAILURE() << "seed " << seed << ": write " << i << " did not end within " << hangLimit.count() << " ms";
      ok = false;
      break;
    }
    late.count += framesOfIn(previous, env.pedal.received(), previousEnd);
    const auto& commits = env.pedal.commits();
    const Held held = commits.size() == commitsBefore ? notStored : commits.back() == frames ? stored : storedWrong;
    const bool acked = write->error.empty() && write->value->ok();
    table.note(acked, held, acked ? "" : write->error.empty() ? write->value->text() : write->error, faultFree);
    clearFaults(env.pedal, spells);
    previous = frames;
    previousEnd = env.pedal.received().size();
  }
  env.clock.advance(30s);
  late.count += framesOfIn(previous, env.pedal.received(), previousEnd);
  const long claims = table.counts[committed][notStored] + table.counts[committed][storedWrong];
  if (!ok || claims != claimsBefore) table.badSeeds.push_back(seed);
  if (late.count != lateBefore) late.seeds.push_back(seed);
}

TEST(QorWriteSoak, NoWriteIsReportedAckedUnlessThePedalAppliedItsFrames) {
  const Seeds seeds = Seeds::fromEnvironment(31, 4, 100);
  Table table;
  LateFrames late;
  for (long s = 0; s < seeds.count; ++s) runSeed(seeds.first + s, seeds.perSeed, table, late);
  std::cout << table.text("write", "acked", seeds.first, seeds.count) << "  frames reaching the pedal after their write ended: "
            << late.count << "\n";
  EXPECT_EQ(table.counts[committed][notStored], 0) << "reported acked, not applied";
  EXPECT_EQ(table.counts[committed][storedWrong], 0) << "reported acked, applied wrong";
  EXPECT_EQ(table.hangs, 0);
  EXPECT_TRUE(table.badSeeds.empty());
  EXPECT_EQ(late.count, 0) << "first seed with late frames: " << (late.seeds.empty() ? -1 : late.seeds.front());
  EXPECT_GE(table.faultFreeCommitted * 100, table.faultFree * 95);
}

}  // namespace
}  // namespace zumbralo::testing
