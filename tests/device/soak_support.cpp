/*
 * Builds random messages, puts drawn faults on the fake pedal and counts how transfers ended
 * against what the pedal holds. For each transfer a soak draws faults, runs it, notes the outcome
 * in the table and clears the faults; the text is made at the end. All randomness comes from the
 * caller's Draws, so a seed repeats a run.
 */
#include "tests/device/soak_support.h"

namespace zumbralo::soak {

Bytes randomMessage(Draws& draws, Bytes head) {
  // 40 to 299 bytes, `head` included; a longer head is kept whole. The filling stays within 0 to
  // 127, the range of MIDI data bytes.
  const int size = 40 + draws.below(260);
  while (static_cast<int>(head.size()) < size) head.push_back(static_cast<std::uint8_t>(draws.below(128)));
  return head;
}

bool drawFaults(Draws& draws, FakePedal& pedal, Clock& clock, std::vector<std::unique_ptr<Timer>>& spells) {
  // The fault hooks outlive this call, so they share the sequence through the pointer. Its seed
  // takes one draw whether or not a fault follows.
  auto line = std::make_shared<Draws>(draws.next());
  bool none = true;
  // One draw per call; `none` stays true only while no call has hit.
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
  // Drawn even when acknowledgements are not repeated.
  pedal.repeatGap = draws.between(1ms, 10ms);
  if (pick(10)) pedal.faults.doubleAck = [line](const std::string&) { return line->chance(20); };
  if (pick(10)) {
    const Millis at = draws.between(0ms, 1500ms);
    // Starts within 1.5 s and lasts 0.5 to 4 s. The timers hold the pedal by reference, so it must
    // outlive `spells`.
    const Millis lasting = draws.between(500ms, 4000ms);
    spells.push_back(std::make_unique<Timer>(clock));
    spells.back()->start(at, [&pedal] { pedal.silent = true; });
    spells.push_back(std::make_unique<Timer>(clock));
    spells.back()->start(at + lasting, [&pedal] { pedal.silent = false; });
  }
  if (pick(5)) {
    const Millis at = draws.between(0ms, 1500ms);
    const Millis away = draws.between(200ms, 3000ms);
    spells.push_back(std::make_unique<Timer>(clock));
    spells.back()->start(at, [&pedal] { pedal.vanish(); });
    spells.push_back(std::make_unique<Timer>(clock));
    spells.back()->start(at + away, [&pedal] { pedal.reappear(); });
  }
  return none;
}

// drawFaults sets a hook only when it is drawn, so old ones stay until this runs. A pedal already
// silent or gone is left so; PedalLinkRig::restoreLink brings it back.
void clearFaults(FakePedal& pedal, std::vector<std::unique_ptr<Timer>>& spells) {
  spells.clear();
  pedal.faults = {};
  pedal.repeatAcks = false;
}

void Table::note(bool reportedCommitted, Held held, const std::string& failure, bool wasFaultFree) {
  ++transfers;
  // The enum values are the indexes: a failed transfer that the pedal stored counts in
  // counts[1][0]. Hangs and bad seeds are left to the caller.
  ++counts[reportedCommitted ? committed : failed][held];
  if (!reportedCommitted) ++failures[failure];
  if (wasFaultFree) {
    ++faultFree;
    if (reportedCommitted) ++faultFreeCommitted;
    if (!reportedCommitted) ++faultFreeFailures[failure];
  }
}

std::string Table::text(const std::string& what, const std::string& committedName, long firstSeed,
                        long seeds) const {
  std::ostringstream out;
  out << what << " soak: " << transfers << " " << what << "s, seeds " << firstSeed << " to "
      << firstSeed + seeds - 1 << "\n"
      << "                  stored  not stored  stored wrong\n";
  // Must keep the order of Reported, as the row number picks the counts.
  const std::string rows[] = {committedName, "failed"};
  for (int r = 0; r < 2; ++r) {
    // setw holds for one output only, but left stays in force, so right is set again for the
    // numbers.
    out << "  " << std::left << std::setw(12) << rows[r] << std::right;
    for (long n : counts[r]) out << "  " << std::setw(10) << n;
    out << "\n";
  }
  out << "  hangs: " << hangs << "; " << what << "s drawn without faults " << committedName << ": "
      << faultFreeCommitted << " of " << faultFree << "\n  failures:\n";
  for (const auto& [failure, n] : failures) out << "    " << n << "  " << failure << "\n";
  out << "  failures of " << what << "s drawn without faults (after faults of the one before):\n";
  for (const auto& [failure, n] : faultFreeFailures) out << "    " << n << "  " << failure << "\n";
  if (!badSeeds.empty()) {
    out << "  seeds with a false claim or a hang:";
    for (long s : badSeeds) out << " " << s;
    out << "\n";
  }
  return out.str();
}

}  // namespace zumbralo::soak
