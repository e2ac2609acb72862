// A MIDI monitor reply (12 3B) of any bytes through the parser and then the monitor's merge, against
// every built-in map of every family and each option word 0..3, from the first state after a build
// and from a state that has seen a later sequence: the parser only refuses with a FormatError, and
// every merged pedal sits at an EXP index 0..3 with a position in 0..1.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/qor/midi/qor_midi_builtin.h"
#include "zumbralo/qor/midi/qor_midi_monitor.h"
#include "zumbralo/qor/midi/qor_midi_protocol.h"
#include "zumbralo/state/qor/qor_midi_monitor_state.h"

namespace {

using namespace zumbralo;
using fuzz::require;

const std::vector<std::optional<QorMidiTable>>& tables() {
  static const std::vector<std::optional<QorMidiTable>> all = [] {
    std::vector<std::optional<QorMidiTable>> t = {std::nullopt,
                                                  qorMidiStockTable(),
                                                  qorMidiGenericTable(),
                                                  qorMidiPralinovaTable(),
                                                  qorEcMidiStockTable(),
                                                  qorEcMidiGenericTable(),
                                                  qorEcMidiPralinovaTable()};
    for (const int id : {0, 2, 3}) {
      for (const bool a : {false, true}) {
        for (const bool b : {false, true}) {
          t.push_back(qorT2MidiBuiltIn(id, a, b));
          t.push_back(qorEcMidiBuiltIn(id, a, b));
        }
      }
      t.push_back(qorMidiUnifiedTables(id));
    }
    return t;
  }();
  return all;
}

void check(const QorMidiMonitorState& s, const QorMidiMonitorRead& read) {
  require(s.entries == read.entries, "the merged state holds the reply's entries");
  for (const auto& [index, value] : s.live) {
    require(index >= 0 && index <= 3, "an EXP index is 0..3");
    if (value.position) require(*value.position >= 0.0 && *value.position <= 1.0, "a position is 0..1");
  }
  for (const int index : s.moved) require(index >= 0 && index <= 3, "a moved EXP index is 0..3");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QorMidiMonitorRead read;
  try {
    read = parseQorMidiMonitorReply(std::span<const std::uint8_t>(data, size));
  } catch (const FormatError&) {
    return 0;
  }
  QorMidiMonitorState later;
  later.sequence = read.sequence + 3;
  later.live[2] = QorPedalLive{0.5, true};
  for (const std::optional<QorMidiTable>& table : tables()) {
    for (int options = 0; options <= 3; ++options) {
      check(qorMidiMonitorMerge({}, read, table, options), read);
      check(qorMidiMonitorMerge(later, read, table, options), read);
    }
  }
  return 0;
}
