// What the soaks of acknowledged transfers share: repeatable draws, the faults of the line drawn
// for one transfer on the fake pedal, the multi-seed settings read from the environment, and the
// table of outcomes (reported committed or failed, against what the pedal stored).
//
//   ZUMB_SOAK_SEEDS        seeds to run (default: the test's own)
//   ZUMB_SOAK_FIRST_SEED   the first seed; the others follow it (default: the test's own)
//   ZUMB_SOAK_UPLOADS      transfers per seed (default: the test's own)
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/device/fake_pedal.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo::soak {

using namespace std::chrono_literals;

inline long envNumber(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::strtol(text, nullptr, 10);
}

struct Seeds {
  long first;
  long count;
  long perSeed;

  static Seeds fromEnvironment(long first, long count, long perSeed) {
    return {envNumber("ZUMB_SOAK_FIRST_SEED", first), envNumber("ZUMB_SOAK_SEEDS", count),
            envNumber("ZUMB_SOAK_UPLOADS", perSeed)};
  }
};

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

// A message of 3 to 17 chunks, different for every transfer, starting with `head`.
Bytes randomMessage(Draws& draws, Bytes head);

// Faults for one transfer on `pedal`; true when none was drawn. The faults of single frames and
// messages are drawn as they happen from a sequence of the transfer's own, so that what the code
// under test sends never shifts the faults of later transfers: frames lost on the way out,
// replies lost or late on the way back, acknowledgements doubled (the copy 1 to 10 ms later),
// silent spells and the pedal vanishing and coming back. The spells' timers go to `spells`.
bool drawFaults(Draws& draws, FakePedal& pedal, Clock& clock, std::vector<std::unique_ptr<Timer>>& spells);
// No faults on `pedal` any more.
void clearFaults(FakePedal& pedal, std::vector<std::unique_ptr<Timer>>& spells);

enum Reported { committed, failed };
enum Held { stored, notStored, storedWrong };

struct Table {
  std::array<std::array<long, 3>, 2> counts{};
  long transfers = 0;
  long hangs = 0;
  long faultFree = 0;
  long faultFreeCommitted = 0;
  std::map<std::string, long> failures;  // by result or error
  std::map<std::string, long> faultFreeFailures;
  // Seeds with a transfer reported committed that the pedal does not hold, or a hang.
  std::vector<long> badSeeds;

  // `failure` is empty for a transfer reported committed.
  void note(bool reportedCommitted, Held held, const std::string& failure, bool wasFaultFree);
  // `what`: "upload", "write"; `committedName`: the name of the success row.
  std::string text(const std::string& what, const std::string& committedName, long firstSeed, long seeds) const;
};

}  // namespace zumbralo::soak
