// Thousands of slot uploads through the device service, the paced USB transport and the fake
// pedal, with faults of the line drawn at random from a fixed seed: chunks lost on the way out,
// replies lost on the way back or late, every acknowledgement twice, silent spells, the pedal
// vanishing and coming back. The pedal stores what reaches it; no upload may be reported
// committed unless the pedal holds exactly its chunks, and none may hang.
//
// ZUMB_SOAK_UPLOADS sets the number of uploads (default 1000, some 8 s under the sanitizers),
// ZUMB_SOAK_SEED the seed (default 21).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/device/device_service_fixture.h"
#include "zumbralo/device/device_service.h"
#include "zumbralo/protocol/qor_protocol.h"

namespace zumbralo::device_test {
namespace {

long envNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::strtol(text, nullptr, 10);
}

// splitmix64: the same draws on every platform, unlike the standard distributions.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  Millis between(Millis low, Millis high) { return low + Millis(below(static_cast<int>((high - low).count()) + 1)); }

 private:
  std::uint64_t state_;
};

enum Reported { committed, failed };
enum Held { stored, notStored, storedWrong };

struct Table {
  std::array<std::array<long, 3>, 2> counts{};
  long hangs = 0;
  long faultFree = 0;
  long faultFreeCommitted = 0;
  std::map<std::string, long> failures;  // by result or error
  std::map<std::string, long> faultFreeFailures;

  std::string text(long uploads, long seed) const {
    std::ostringstream out;
    out << "upload soak: " << uploads << " uploads, seed " << seed << "\n"
        << "               stored  not stored  stored wrong\n";
    const char* rows[] = {"committed", "failed   "};
    for (int r = 0; r < 2; ++r) {
      out << "  " << rows[r];
      for (long n : counts[r]) out << "  " << std::setw(10) << n;
      out << "\n";
    }
    out << "  hangs: " << hangs << "; uploads drawn without faults committed: " << faultFreeCommitted << " of "
        << faultFree << "\n  failures:\n";
    for (const auto& [what, n] : failures) out << "    " << n << "  " << what << "\n";
    out << "  failures of uploads drawn without faults (after faults of the upload before):\n";
    for (const auto& [what, n] : faultFreeFailures) out << "    " << n << "  " << what << "\n";
    return out.str();
  }
};

class UploadSoak : public DeviceServiceFixture {
 protected:
  // Runs until the task is done or `limit` of virtual time has passed; false: it hung.
  template <typename T>
  bool runFor(const std::shared_ptr<Outcome<T>>& outcome, Millis limit) {
    const Millis until = clock.now() + limit;
    while (!outcome->done && clock.now() < until) clock.advance(step);
    return outcome->done;
  }

  // A message of 3 to 17 chunks, different for every upload.
  static std::vector<std::string> framesOf(Draws& draws, bool clone) {
    Bytes message{0x11, static_cast<std::uint8_t>(clone ? 0x25 : 0x21)};
    const int size = 40 + draws.below(260);
    while (static_cast<int>(message.size()) < size) message.push_back(static_cast<std::uint8_t>(draws.below(128)));
    return QorProtocol::frames(message);
  }

  // Faults for one upload; true when none was drawn. The faults of single frames and messages
  // are drawn as they happen from a sequence of the upload's own, so that what the code under
  // test sends never shifts the faults of later uploads.
  bool drawFaults(Draws& draws, std::vector<std::unique_ptr<Timer>>& spells) {
    auto line = std::make_shared<Draws>(draws.next());
    bool none = true;
    auto pick = [&](int percent) {
      const bool drawn = draws.chance(percent);
      none = none && !drawn;
      return drawn;
    };
    if (pick(15)) pedal.faults.loseOutgoing = [line](const std::string&) { return line->chance(10); };
    if (pick(15)) pedal.faults.loseIncoming = [line](const Bytes&) { return line->chance(10); };
    if (pick(15)) {
      pedal.faults.answerLate = [line](const std::string&) {
        return line->chance(25) ? line->between(400ms, 3000ms) : Millis(0);
      };
    }
    pedal.repeatAcks = pick(10);
    if (pick(10)) {
      const Millis at = draws.between(0ms, 1500ms);
      const Millis lasting = draws.between(500ms, 4000ms);
      spells.push_back(std::make_unique<Timer>(clock));
      spells.back()->start(at, [this] { pedal.silent = true; });
      spells.push_back(std::make_unique<Timer>(clock));
      spells.back()->start(at + lasting, [this] { pedal.silent = false; });
    }
    if (pick(5)) {
      const Millis at = draws.between(0ms, 1500ms);
      const Millis away = draws.between(200ms, 3000ms);
      spells.push_back(std::make_unique<Timer>(clock));
      spells.back()->start(at, [this] { pedal.vanish(); });
      spells.push_back(std::make_unique<Timer>(clock));
      spells.back()->start(at + away, [this] { pedal.reappear(); });
    }
    return none;
  }

  // The pedal answers again and the link is connected and armed, as the app's recovery leaves it.
  void restoreLink() {
    const bool vanished = !pedal.present();
    pedal.reappear();
    pedal.silent = false;
    if (!vanished && pedal.midi().isOpen(pedal.deviceId()) && service->health().phase() != LinkPhase::lost) return;
    auto connected = start(service->connect());
    ASSERT_TRUE(runFor(connected, 1min));
    ASSERT_EQ(connected->error, "");
  }

  static constexpr Millis step{10};
  static constexpr Millis hangLimit{15min};
};

TEST_F(UploadSoak, NoUploadIsReportedCommittedUnlessThePedalHoldsItsChunks) {
  const long uploads = envNumber("ZUMB_SOAK_UPLOADS", 1000);
  const long seed = envNumber("ZUMB_SOAK_SEED", 21);
  open();
  Draws draws(static_cast<std::uint64_t>(seed));
  Table table;
  for (long i = 0; i < uploads; ++i) {
    restoreLink();
    if (HasFatalFailure()) return;
    const bool clone = draws.chance(50);
    const std::vector<std::string> frames = framesOf(draws, clone);
    std::vector<std::unique_ptr<Timer>> spells;
    const bool faultFree = drawFaults(draws, spells);
    const std::size_t commitsBefore = pedal.commits().size();

    auto upload = clone ? start(service->uploadClone(frames, 1000ms)) : start(service->uploadIr(frames));
    if (!runFor(upload, hangLimit)) {
      ++table.hangs;
      ADD_FAILURE() << "upload " << i << " did not end within " << hangLimit.count() << " ms";
      break;
    }
    const auto& commits = pedal.commits();
    const Held held = commits.size() == commitsBefore ? notStored : commits.back() == frames ? stored : storedWrong;
    const bool reportedCommitted = upload->error.empty() && upload->value == IrWriteResult::committed;
    ++table.counts[reportedCommitted ? committed : failed][held];
    const std::string failure = reportedCommitted ? "" : upload->error.empty() ? name(*upload->value) : upload->error;
    if (!reportedCommitted) ++table.failures[failure];
    if (faultFree) {
      ++table.faultFree;
      if (reportedCommitted) ++table.faultFreeCommitted;
      if (!reportedCommitted) ++table.faultFreeFailures[failure];
    }

    spells.clear();
    pedal.faults = {};
    pedal.repeatAcks = false;
  }
  std::cout << table.text(uploads, seed);
  EXPECT_EQ(table.counts[committed][notStored], 0) << "reported committed, nothing stored";
  EXPECT_EQ(table.counts[committed][storedWrong], 0) << "reported committed, stored wrong";
  EXPECT_EQ(table.hangs, 0);
  // Refusing every upload would pass the checks above: those that met no fault must go through.
  EXPECT_GE(table.faultFreeCommitted * 100, table.faultFree * 95);
}

}  // namespace
}  // namespace zumbralo::device_test
