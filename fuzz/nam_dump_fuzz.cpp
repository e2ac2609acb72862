// The pedal's current preset read as a NAM record, and that record decoded into the editor's
// effects and values under each pair of features. The first byte says what the rest is: even, a
// state-dump frame text as the pedal link hands it over; odd, the bytes of a stored record, which
// the target wraps as a 12 41 dump (the record's bytes from 20 on) in one joined frame, so that
// fuzzed records reach the decoder. Neither reader throws, every value the decoder stores is
// finite, and the selected effects are the edition's own ids or the library's EQ and cab models.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/shipped_assets.h"
#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/nam_blocks.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/protocol/sysex_frames.h"

namespace {

using namespace zumbralo;

// One frame that carries the whole message, as the link's reassembly joins the chunks.
std::string joinedFrame(const Bytes& message) {
  const std::vector<std::string> chunks = SysexChunkUpload::buildChunks(message);
  if (chunks.size() == 1) return chunks.front();
  std::string text = "8080F0" + chunks.front().substr(6, 4) + "000100000000";
  for (const std::string& chunk : chunks) text += chunk.substr(22, chunk.size() - 24);
  return text + "F7";
}

void check(const NamDecoded& decoded, const DataAssets& assets) {
  for (const auto& [block, values] : decoded.parameters) {
    fuzz::require(decoded.selected.contains(block), "values only for a selected block");
    for (const auto& [algId, value] : values) fuzz::require(std::isfinite(value.toDouble()), "a finite value");
  }
  for (const auto& [block, id] : decoded.selected) {
    fuzz::require(block != 1 && block != 3 && block != 6, "blocks 1, 3 and 6 never decoded");
    fuzz::require(assets.library.find(id) != nullptr, "a selected id the library knows");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const bool record = (in.byte() & 1) != 0;
  std::string dump;
  if (record) {
    Bytes bytes = in.rest();
    if (bytes.size() < 20) return 0;
    Bytes message(bytes.begin() + 18, bytes.end());
    message[0] = 0x12;
    message[1] = 0x41;
    try {
      dump = joinedFrame(message);
    } catch (const std::invalid_argument&) {
      return 0;  // longer than a message can be
    }
  } else {
    dump = in.restText();
  }
  const std::optional<NamPresetView> view = namViewOfDump(dump);
  if (!view) return 0;
  const DataAssets& assets = fuzz::shippedAssets();
  for (int features = 0; features < 4; ++features) {
    check(namDecodeRecord(view->record, assets, (features & 1) != 0, (features & 2) != 0), assets);
  }
  return 0;
}
