// Acknowledged Qor writes through a session over DeviceQorWire, the device service, link health,
// the paced USB transport and the fake pedal, seed after seed, with the faults of the upload soak
// (frames lost on the way out, replies lost, late or doubled on the way back, silent spells, the
// pedal vanishing). The pedal applies a message when its last frame arrives, with whatever of it
// reached it, and may refuse a frame as busy. Each write is read back, as the controller judges
// its order and Global EQ writes, and half of them are read before as well; the replies of those
// reads may be late (up to the late limit), lost or doubled too. The writes draw from three
// messages per seed, so that the late reply of an earlier read can show what a later write asks
// for. No write may be reported done (acknowledged, or read back) unless the pedal holds it, none
// may hang, and no frame of a write may reach the pedal after the write has ended.
//
// The default run: seeds 31 to 34, 100 writes each. A long run (see tests/device/soak_support.h):
//   ZUMB_SOAK_SEEDS=100 ZUMB_SOAK_FIRST_SEED=100 ZUMB_SOAK_UPLOADS=2000 build/bin/zumbralo_state_tests --gtest_filter='QorWriteSoak.*'
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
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
const Bytes kRead{0x12, 0x2D};

// Frames of `frames` among `received` from `from` up to `to`.
long framesOfIn(const std::vector<std::string>& frames, const std::vector<std::string>& received, std::size_t from,
                std::size_t to) {
  long n = 0;
  for (std::size_t i = from; i < to; ++i) {
    n += std::find(frames.begin(), frames.end(), received[i]) != frames.end() ? 1 : 0;
  }
  return n;
}

struct LateFrames {
  long count = 0;
  std::vector<long> seeds;
};

// The seed's messages, and the pedal's answer to the read: [12 2D] and 1 + the index of the
// message it holds, or 0 when it holds none of them whole.
class Messages {
 public:
  explicit Messages(Draws& draws) {
    for (int i = 0; i < 3; ++i) {
      messages_.push_back(randomMessage(draws, {0x11, 0x2D}));
      frames_.push_back(QorProtocol::frames(messages_.back()));
    }
  }
  const Bytes& message(int i) const { return messages_[static_cast<std::size_t>(i)]; }
  const std::vector<std::string>& frames(int i) const { return frames_[static_cast<std::size_t>(i)]; }
  int count() const { return static_cast<int>(frames_.size()); }
  Bytes readReply(const FakePedal& pedal) const {
    const auto& commits = pedal.commits();
    const auto held = commits.empty() ? frames_.end() : std::find(frames_.begin(), frames_.end(), commits.back());
    return {0x12, 0x2D, static_cast<std::uint8_t>(held == frames_.end() ? 0 : held - frames_.begin() + 1)};
  }

 private:
  std::vector<Bytes> messages_;
  std::vector<std::vector<std::string>> frames_;
};

// On top of the line's faults drawn for the write: refusals of its frames by a pedal that goes on
// answering reads (busy writing to flash, 14 08 03), and late (up to the late limit, less the
// pedal's latency), lost and doubled replies of the reads. True when none was drawn.
bool drawQorFaults(Draws& draws, FakePedal& pedal) {
  auto line = std::make_shared<Draws>(draws.next());
  auto isRead = [](const std::string& frame) {
    const auto message = QorProtocol::appMessageOfFrame(frame);
    return message && message->size() >= 2 && (*message)[0] == 0x12;
  };
  bool none = true;
  auto pick = [&](int percent) {
    const bool drawn = draws.chance(percent);
    none = none && !drawn;
    return drawn;
  };
  if (pick(25)) {
    auto writeLate = pedal.faults.answerLate;
    pedal.faults.answerLate = [line, isRead, writeLate](const std::string& frame) {
      if (isRead(frame) && line->chance(40)) return line->between(400ms, 3990ms);
      return writeLate ? writeLate(frame) : Millis(0);
    };
  }
  if (pick(25)) {
    auto writeLost = pedal.faults.loseIncoming;
    pedal.faults.loseIncoming = [line, writeLost](const Bytes& message) {
      if (message.size() >= 2 && message[0] == 0x12 && message[1] == 0x2D && line->chance(40)) return true;
      return writeLost ? writeLost(message) : false;
    };
  }
  if (pick(15)) pedal.faults.doubleReply = [line](const std::string&) { return line->chance(30); };
  if (pick(20)) {
    pedal.faults.refuseChunk = [line](const std::string&) {
      return line->chance(25) ? std::optional<int>(3) : std::nullopt;
    };
  }
  return none;
}

struct Transfer {
  QorWriteResult written;
  std::optional<Bytes> readBack;
  // How many frames had reached the pedal when the write began and when it ended.
  std::size_t writeBegan = 0;
  std::size_t writeEnded = 0;
};

// A write between reads, each over a session of its own, as the controller's operations do.
QCoro::Task<Transfer> writeAndReadBack(FakePedalWireEnv& env, Bytes message, bool readFirst) {
  Transfer transfer;
  if (readFirst) {
    QorSession before = env.session();
    co_await before.request(kRead, kRead);
  }
  transfer.writeBegan = env.pedal.received().size();
  QorSession writing = env.session();
  transfer.written = co_await writing.write(std::move(message));
  transfer.writeEnded = env.pedal.received().size();
  QorSession after = env.session();
  transfer.readBack = co_await after.request(kRead, kRead);
  co_return transfer;
}

void runSeed(long seed, long writes, Table& table, LateFrames& late) {
  FakePedalWireEnv env;
  Draws draws(static_cast<std::uint64_t>(seed));
  const Messages messages(draws);
  env.pedal.answerRead = [&env, &messages](const Bytes& request) -> std::optional<Bytes> {
    if (request != kRead) return std::nullopt;
    return messages.readReply(env.pedal);
  };
  const long claimsBefore = table.counts[committed][notStored] + table.counts[committed][storedWrong];
  const long lateBefore = late.count;
  const std::vector<std::string>* previous = nullptr;  // the frames of the write before, and where it ended
  std::size_t previousEnd = 0;
  bool ok = true;
  for (long i = 0; i < writes && ok; ++i) {
    if (!env.restoreLink()) {
      ADD_FAILURE() << "seed " << seed << ": the link could not be restored before write " << i;
      ok = false;
      break;
    }
    const int which = draws.below(messages.count());
    const std::vector<std::string>& frames = messages.frames(which);
    const bool readFirst = draws.chance(50);
    std::vector<std::unique_ptr<Timer>> spells;
    const bool lineFaultFree = drawFaults(draws, env.pedal, env.clock, spells);
    const bool faultFree = drawQorFaults(draws, env.pedal) && lineFaultFree;
    const std::size_t commitsBefore = env.pedal.commits().size();
    auto transfer = env.start(writeAndReadBack(env, messages.message(which), readFirst));
    if (!env.runFor(transfer, hangLimit)) {
      ++table.hangs;
      ADD_FAILURE() << "seed " << seed << ": write " << i << " did not end within " << hangLimit.count() << " ms";
      ok = false;
      break;
    }
    if (!transfer->error.empty()) {
      ADD_FAILURE() << "seed " << seed << ": write " << i << " failed with " << transfer->error;
      ok = false;
      break;
    }
    const auto& received = env.pedal.received();
    if (previous) late.count += framesOfIn(*previous, received, previousEnd, transfer->value->writeBegan);
    const auto& commits = env.pedal.commits();
    const bool newCommit = commits.size() != commitsBefore;
    const bool holds = !commits.empty() && commits.back() == frames;
    const Held held = holds ? stored : newCommit ? storedWrong : notStored;
    const Transfer& t = *transfer->value;
    const bool acked = t.written.ok();
    // Done as the controller judges it: the read-back shows the message, or the write was acknowledged.
    const bool done = acked || (t.readBack && t.readBack->size() >= 3 && (*t.readBack)[2] == which + 1);
    // An acknowledgement claims that this write's own frames were applied, not an earlier write
    // of the same message.
    const Held claimed = acked && !newCommit ? notStored : held;
    table.note(done, done ? claimed : held, done ? "" : t.written.text(), faultFree);
    clearFaults(env.pedal, spells);
    previous = &frames;
    previousEnd = transfer->value->writeEnded;
  }
  env.clock.advance(30s);
  if (previous) late.count += framesOfIn(*previous, env.pedal.received(), previousEnd, env.pedal.received().size());
  const long claims = table.counts[committed][notStored] + table.counts[committed][storedWrong];
  if (!ok || claims != claimsBefore) table.badSeeds.push_back(seed);
  if (late.count != lateBefore) late.seeds.push_back(seed);
}

TEST(QorWriteSoak, NoWriteIsReportedDoneUnlessThePedalHoldsIt) {
  const Seeds seeds = Seeds::fromEnvironment(31, 4, 100);
  Table table;
  LateFrames late;
  for (long s = 0; s < seeds.count; ++s) runSeed(seeds.first + s, seeds.perSeed, table, late);
  std::cout << table.text("write", "done", seeds.first, seeds.count) << "  frames reaching the pedal after their write ended: "
            << late.count << "\n";
  EXPECT_EQ(table.counts[committed][notStored], 0) << "reported done, not held";
  EXPECT_EQ(table.counts[committed][storedWrong], 0) << "reported done, held wrong";
  EXPECT_EQ(table.hangs, 0);
  EXPECT_TRUE(table.badSeeds.empty());
  EXPECT_EQ(late.count, 0) << "first seed with late frames: " << (late.seeds.empty() ? -1 : late.seeds.front());
  EXPECT_GE(table.faultFreeCommitted * 100, table.faultFree * 95);
}

}  // namespace
}  // namespace zumbralo::testing
