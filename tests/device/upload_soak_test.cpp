// Slot uploads through the device service, the paced USB transport and the fake pedal, seed after
// seed, with faults of the line drawn at random: chunks lost on the way out, replies lost on the
// way back, late or doubled, silent spells, the pedal vanishing and coming back. The pedal stores
// what reaches it; no upload may be reported committed unless the pedal holds exactly its chunks,
// and none may hang. Each seed starts a new service and pedal and runs its uploads one after the
// other, so that what a failed upload leaves behind meets the next one (the user's retry).
//
// The default run: seeds 21 to 25, 150 uploads each (a few seconds under the sanitizers). A long
// run (see soak_support.h), some minutes in the optimised build:
//   ZUMB_SOAK_SEEDS=100 ZUMB_SOAK_FIRST_SEED=100 ZUMB_SOAK_UPLOADS=20000 build/bin/zumbralo_device_tests --gtest_filter='UploadSoak.*'
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/device/pedal_link_rig.h"
#include "tests/device/soak_support.h"
#include "zumbralo/device/device_service.h"
#include "zumbralo/protocol/qor_protocol.h"

namespace zumbralo::device_test {
namespace {

using namespace soak;

constexpr Millis hangLimit{15min};

// Runs one seed's uploads into `table`; false when one hung or the link could not be restored.
bool runSeed(long seed, long uploads, Table& table) {
  test_support::PedalLinkRig rig;
  Draws draws(static_cast<std::uint64_t>(seed));
  const long claimsBefore = table.counts[committed][notStored] + table.counts[committed][storedWrong];
  bool ok = true;
  for (long i = 0; i < uploads && ok; ++i) {
    if (!rig.restoreLink()) {
      ADD_FAILURE() << "seed " << seed << ": the link could not be restored before upload " << i;
      ok = false;
      break;
    }
    const bool clone = draws.chance(50);
    const std::vector<std::string> frames =
        QorProtocol::frames(randomMessage(draws, {0x11, static_cast<std::uint8_t>(clone ? 0x25 : 0x21)}));
    std::vector<std::unique_ptr<Timer>> spells;
    const bool faultFree = drawFaults(draws, rig.pedal, rig.clock, spells);
    const std::size_t commitsBefore = rig.pedal.commits().size();

    auto upload = clone ? rig.start(rig.service->uploadClone(frames, 1000ms)) : rig.start(rig.service->uploadIr(frames));
    if (!rig.runFor(upload, hangLimit)) {
      ++table.hangs;
      ADD_FAILURE() << "seed " << seed << ": upload " << i << " did not end within " << hangLimit.count() << " ms";
      ok = false;
      break;
    }
    const auto& commits = rig.pedal.commits();
    const Held held = commits.size() == commitsBefore ? notStored : commits.back() == frames ? stored : storedWrong;
    const bool reportedCommitted = upload->error.empty() && upload->value == IrWriteResult::committed;
    const std::string failure = reportedCommitted ? "" : upload->error.empty() ? name(*upload->value) : upload->error;
    table.note(reportedCommitted, held, failure, faultFree);
    clearFaults(rig.pedal, spells);
  }
  const long claims = table.counts[committed][notStored] + table.counts[committed][storedWrong];
  if (!ok || claims != claimsBefore) table.badSeeds.push_back(seed);
  return ok;
}

TEST(UploadSoak, NoUploadIsReportedCommittedUnlessThePedalHoldsItsChunks) {
  const Seeds seeds = Seeds::fromEnvironment(21, 5, 150);
  Table table;
  for (long s = 0; s < seeds.count; ++s) runSeed(seeds.first + s, seeds.perSeed, table);
  std::cout << table.text("upload", "committed", seeds.first, seeds.count);
  EXPECT_EQ(table.counts[committed][notStored], 0) << "reported committed, nothing stored";
  EXPECT_EQ(table.counts[committed][storedWrong], 0) << "reported committed, stored wrong";
  EXPECT_EQ(table.hangs, 0);
  EXPECT_TRUE(table.badSeeds.empty());
  // Refusing every upload would pass the checks above: those that met no fault must go through.
  EXPECT_GE(table.faultFreeCommitted * 100, table.faultFree * 95);
}

}  // namespace
}  // namespace zumbralo::device_test
