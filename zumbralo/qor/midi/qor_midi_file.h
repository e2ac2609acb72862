// The MIDI map file ("<name>.cvmidimap.json"): a small JSON document a person can read and edit by
// hand, holding a map's name, options and entries (for a draft, the preset selection first). The
// writer gives the file's text; the reader checks every field, collects every problem with the
// entry number it belongs to ("entry 3: channel must be …"), and gives no map at all when there is
// any problem, so a bad file never changes the editor.
//
// The reader never throws on the file's content:
//   const QorMidiMapRead read = qorMidiMapFromJson(text);
//   if (!read.map) showProblems(read.problems);
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zumbralo/qor/midi/qor_midi_protocol.h"

namespace zumbralo {

// The map a file holds.
struct QorMidiMapFile {
  std::string name;
  // Bit 0 first PC is 1, bit 1 level range 0..127.
  int options = 0;
  std::vector<QorMidiEntry> entries;

  bool operator==(const QorMidiMapFile&) const = default;
};

struct QorMidiMapRead {
  // None when there is any problem.
  std::optional<QorMidiMapFile> map;
  // In the order found; empty when the map was read.
  std::vector<std::string> problems;
};

// The file's text, indented by two blanks; each entry carries a "what" for people, named for the
// pedal's tempo v3 flag.
std::string qorMidiMapToJson(std::string_view name, int options, std::span<const QorMidiEntry> entries,
                             bool tempoV3 = false);
// The name trimmed, its runs of characters other than letters, digits, ".", "_" and "-" made one
// "-"; "custom" when nothing is left; then ".cvmidimap.json".
std::string qorMidiMapFileName(std::string_view name);
// The name trimmed; beyond 10 characters its first 10 without trailing blanks.
std::string qorMidiMapNameClamp(std::string_view name);
QorMidiMapRead qorMidiMapFromJson(std::string_view text);

}  // namespace zumbralo
