// A MIDI map file the user picks: the reader gives a map or its problems and never throws; a map
// it reads, written again, reads back the same.
#include <cstdint>
#include <string_view>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/qor/midi/qor_midi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const QorMidiMapRead read = qorMidiMapFromJson(text);
  fuzz::require(read.map.has_value() == read.problems.empty(), "a map or its problems");
  if (read.map) {
    const QorMidiMapRead again =
        qorMidiMapFromJson(qorMidiMapToJson(read.map->name, read.map->options, read.map->entries, true));
    fuzz::require(again.map == read.map, "a map read back is the same");
    (void)qorMidiMapFileName(read.map->name);
  }
  return 0;
}
