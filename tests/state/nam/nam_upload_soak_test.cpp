// Model uploads of the NAM store's operations through a session over DeviceQorWire, the device
// service, link health, the paced USB transport and the fake pedal's model store, seed after seed,
// with the faults of the upload soak (frames lost on the way out, replies lost, late or doubled on
// the way back, silent spells, the pedal vanishing). Each seed draws its uploads from three models
// and four slots, so that what a failed upload leaves meets the next one. No upload may be
// reported loaded unless the slot holds that file, none may hang, and no frame of an upload may
// reach the pedal after its result.
//
// The default run: seeds 61 to 64, 12 uploads each. A long run (see tests/device/soak_support.h):
//   ZUMB_SOAK_SEEDS=40 ZUMB_SOAK_FIRST_SEED=100 ZUMB_SOAK_UPLOADS=40
//     build/bin/zumbralo_state_tests --gtest_filter='NamUploadSoak.*'
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nam_a2r_converter/src/nam3_file.h"
#include "tests/device/soak_support.h"
#include "tests/state/nam/fake_pedal_nam_store.h"
#include "tests/state/qor/fake_pedal_wire_env.h"
#include "zumbralo/model/nam_factory_model.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/nam/nam_store_ops.h"
#include "zumbralo/protocol/qor_protocol.h"

namespace zumbralo::testing {
namespace {

using namespace std::chrono_literals;
using namespace soak;

constexpr Millis hangLimit{15min};

Bytes modelFile(int seed, const std::string& name) {
  nam_a2r::Nam3File file = nam_a2r::parseNam3(namFactoryModel());
  file.model.head.at(0) += seed;
  return nam_a2r::packNam3(file.model, name, std::nullopt, file.split);
}

// The file as the store keeps it: cut to the store's split, under the clean name.
Bytes asStored(const Bytes& file, const std::array<int, 3>& split, const std::string& name) {
  return nam_a2r::renameNam3(nam_a2r::resplitNam3(file, split), namCleanName(name));
}

QCoro::Task<NamOpResult> uploadOver(FakePedalWireEnv& env, int slot, Bytes file, std::string name) {
  QorSession session = env.session();
  NamStoreOps ops(session, env.sharedClock);
  co_return co_await ops.upload(slot, std::move(file), std::move(name));
}

struct Late {
  long frames = 0;
  std::vector<long> seeds;
};

void runSeed(long seed, long uploads, Table& table, Late& late) {
  FakePedalWireEnv env;
  FakePedalNamStore store(env.pedal);
  Draws draws(static_cast<std::uint64_t>(seed));
  const std::vector<std::string> names = {"Plexi", "Tweed", "Lead"};
  std::vector<Bytes> files;
  for (int i = 0; i < 3; ++i) files.push_back(modelFile(static_cast<int>(seed) * 3 + i + 1, names[static_cast<std::size_t>(i)]));
  const long claimsBefore = table.counts[committed][notStored] + table.counts[committed][storedWrong];
  const long lateBefore = late.frames;
  bool ok = true;
  for (long i = 0; i < uploads && ok; ++i) {
    if (!env.restoreLink()) {
      ADD_FAILURE() << "seed " << seed << ": the link could not be restored before upload " << i;
      ok = false;
      break;
    }
    const int which = draws.below(3);
    const int slot = 2 + draws.below(4);
    const std::string& name = names[static_cast<std::size_t>(which)];
    const Bytes expected = asStored(files[static_cast<std::size_t>(which)], store.info.split, name);
    std::set<std::string> frames;
    for (const Bytes& page : {Bytes(expected.begin() + kNamPageSize, expected.end()),
                              Bytes(expected.begin(), expected.begin() + kNamPageSize)})
      for (const std::string& f : QorProtocol::frames(namUploadMessage(slot, page, name))) frames.insert(f);

    std::vector<std::unique_ptr<Timer>> spells;
    const bool faultFree = drawFaults(draws, env.pedal, env.clock, spells);
    auto outcome = env.start(uploadOver(env, slot, files[static_cast<std::size_t>(which)], name));
    if (!env.runFor(outcome, hangLimit)) {
      ++table.hangs;
      ADD_FAILURE() << "seed " << seed << ": upload " << i << " did not end within " << hangLimit.count() << " ms";
      ok = false;
      break;
    }
    if (!outcome->error.empty()) {
      ADD_FAILURE() << "seed " << seed << ": upload " << i << " failed with " << outcome->error;
      ok = false;
      break;
    }
    const std::size_t ended = env.pedal.received().size();
    clearFaults(env.pedal, spells);
    // Whatever the link still held of the upload would reach the pedal now.
    env.clock.advance(30s);
    const auto& received = env.pedal.received();
    for (std::size_t k = ended; k < received.size(); ++k) late.frames += frames.count(received[k]) ? 1 : 0;

    const FakePedalNamStore::Slot& held = store.slot(slot - 1);
    const bool pair = store.isPair(slot - 1);
    const bool holds = pair && *held.dsp == Bytes(expected.begin(), expected.begin() + kNamPageSize) &&
                       *held.mcu == Bytes(expected.begin() + kNamPageSize, expected.end());
    const NamOpResult& r = *outcome->value;
    table.note(r.ok, holds ? stored : pair ? storedWrong : notStored, r.ok ? "" : r.message, faultFree);
  }
  const long claims = table.counts[committed][notStored] + table.counts[committed][storedWrong];
  if (!ok || claims != claimsBefore) table.badSeeds.push_back(seed);
  if (late.frames != lateBefore) late.seeds.push_back(seed);
}

TEST(NamUploadSoak, NoUploadIsReportedLoadedUnlessTheSlotHoldsTheFile) {
  const Seeds seeds = Seeds::fromEnvironment(61, 4, 12);
  Table table;
  Late late;
  for (long s = 0; s < seeds.count; ++s) runSeed(seeds.first + s, seeds.perSeed, table, late);
  std::cout << table.text("upload", "loaded", seeds.first, seeds.count)
            << "  frames of an upload reaching the pedal after its result: " << late.frames << "\n";
  EXPECT_EQ(table.counts[committed][notStored], 0) << "reported loaded, not held";
  EXPECT_EQ(table.counts[committed][storedWrong], 0) << "reported loaded, held wrong";
  EXPECT_EQ(table.hangs, 0);
  EXPECT_TRUE(table.badSeeds.empty());
  EXPECT_EQ(late.frames, 0) << "first seed with late frames: " << (late.seeds.empty() ? -1 : late.seeds.front());
  EXPECT_GE(table.faultFreeCommitted * 100, table.faultFree * 80);
}

}  // namespace
}  // namespace zumbralo::testing
