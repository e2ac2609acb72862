// A MIDI map file's bytes, of any encoding, read into the Custom map editor's state: decoding
// never fails, and the import never throws; with problems the draft is the one before, else it
// holds exactly the file's entries.
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/qor/midi/qor_midi_file.h"
#include "zumbralo/state/qor/qor_midi_custom_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  const std::string text = qorMidiFileText(std::span<const std::uint8_t>(data, size));
  QorMidiCustomEditorState before;
  QorMidiCustomDraft draft;
  draft.name = "Before";
  before.draft = draft.addRow(draft.newRow());
  const auto [after, problems] = qorMidiImportInto(before, text);
  const QorMidiMapRead read = qorMidiMapFromJson(text);
  if (!problems.empty()) {
    fuzz::require(after.draft == before.draft, "a file with problems changed the draft");
    fuzz::require(after.isError, "a refused file is an error");
  } else {
    fuzz::require(read.map.has_value(), "an import without problems without a map");
    // The preset selection moves to the front; every other entry keeps its place among the rows.
    const QorMidiTable table{1, read.map->options, read.map->entries, 0};
    fuzz::require(after.draft == QorMidiCustomDraft::fromTable(table, read.map->name), "the draft is not the file's");
    fuzz::require(after.draft->entries().size() == read.map->entries.size(), "the draft lost or gained entries");
  }
  return 0;
}
