// The MIDI map, EXP A–D and MIDI monitor replies of a custom-firmware pedal (12 39 00, 12 39 01,
// 12 3C, 12 3D, 12 3B): every parser refuses with a FormatError or gives a value that its builder
// writes back to a reply with the same value. Rows that arrive are then explained, matched and
// checked as the editor and the virtual pedal would, none of which may fail.
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/qor/midi/qor_midi_builtin.h"
#include "zumbralo/qor/midi/qor_midi_custom.h"
#include "zumbralo/qor/midi/qor_midi_monitor.h"
#include "zumbralo/qor/midi/qor_midi_protocol.h"
#include "zumbralo/qor/midi/qor_pedal_assign.h"

namespace {

using namespace zumbralo;
using fuzz::require;

// Everything the app does with rows it did not write itself.
void explain(const std::vector<QorMidiEntry>& rows, int options) {
  for (const QorMidiEntry& row : rows) {
    (void)qorMidiEntryLabel(row, true);
    (void)qorMidiTriggerLabel(row);
    (void)qorMidiRuleLabel(row, options);
    (void)qorMidiRowPreview(row, true, false);
    (void)qorMidiFitRange(row, false, true);
    (void)qorMidiSwitchLabel(row);
    (void)qorMidiMatch(rows, row.channel == 0 ? 1 : row.channel, row.lo, row.type, row.vcond & 0x7F);
  }
  const QorMidiCustomDraft draft = QorMidiCustomDraft::fromTable({1, options, rows, 0});
  require(draft.sameAs({1, options, draft.entries(), 0}), "a draft is the same as the map it writes");
  (void)qorMidiCustomIssues(draft, {.t2 = (options & 4) != 0, .unified = (options & 8) != 0});
  (void)qorMidiCheckTable(rows, options, {});
  (void)qorPedalTriggers(QorMidiTable{0, options, rows, 0}, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> reply(data, size);
  try {
    const QorMidiCustomState state = parseQorMidiCustomState(reply);
    require(parseQorMidiCustomState(buildQorMidiCustomStateReply(state)) == state, "12 39 00 round trip");
  } catch (const FormatError&) {
  }
  try {
    const QorMidiEntriesChunk chunk = parseQorMidiCustomEntries(reply);
    require(parseQorMidiCustomEntries(buildQorMidiCustomEntriesReply(chunk.rows, 0)).rows == chunk.rows,
            "12 39 01 round trip");
    explain(chunk.rows, chunk.start);
  } catch (const FormatError&) {
  }
  try {
    const QorMidiTableChunk chunk = parseQorMidiTableChunk(reply);
    const QorMidiTable table{chunk.id, chunk.options, chunk.rows, 0};
    const QorMidiTableChunk again = parseQorMidiTableChunk(buildQorMidiTableReply(table, 0));
    require(again.rows == chunk.rows && again.id == chunk.id && again.options == chunk.options, "12 3C round trip");
    explain(chunk.rows, chunk.options);
  } catch (const FormatError&) {
  }
  try {
    const QorPedalsRead read = parseQorPedalsReply(reply);
    const QorPedalsRead again = parseQorPedalsReply(buildQorPedalsReply(read.assigns, (read.flags & 4) != 0,
                                                                        (read.flags & 0x80) != 0));
    require(again.assigns == read.assigns, "12 3D round trip");
    require(parseQorPedalBlock(buildQorPedalBlock(read.assigns)) == read.assigns, "EXP block round trip");
    (void)parseQorPedalBlock(reply);
  } catch (const FormatError&) {
  }
  try {
    const QorMidiMonitorRead read = parseQorMidiMonitorReply(reply);
    require(parseQorMidiMonitorReply(buildQorMidiMonitorReply(read.entries, read.sequence)) == read,
            "12 3B round trip");
    const std::optional<QorMidiTable> stock = qorMidiBuiltIn(0, {.geqSlots = true, .tempoV3 = true});
    for (const QorMidiMonitorEntry& e : read.entries) {
      (void)e.messageLabel();
      (void)e.argIn(stock);
    }
  } catch (const FormatError&) {
  }
  return 0;
}
