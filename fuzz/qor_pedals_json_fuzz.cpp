// The "midiPedals" value of a preset document: [10 bytes, one per block 0..9: 0 no effect, else the
// n-th effect of the shipped library whose id lies in the block's hundred (the Clone: 9xx)], then
// the JSON text. Any value reads without an exception into assignments the pedal can take: EXP
// 0..3, slot 0..9, knob 0..7, min and max 0..100, at most one outcome per member. What is read,
// written again, reads back the same and without a warning.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/shipped_assets.h"
#include "fuzz/support/fuzz_preset_value.h"
#include "fuzz/support/fuzz_support.h"
#include "zumbralo/state/qor/qor_pedals_json.h"

using namespace zumbralo;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const DataAssets& assets = fuzz::shippedAssets();
  const std::optional<fuzz::PresetValueInput> input = fuzz::presetValueInput(assets, data, size);
  if (!input) return 0;
  const SelectedEffects& selected = input->selected;
  const nlohmann::ordered_json& value = input->value;

  const QorPedalsJsonRead read = qorPedalsFromJson(value, selected, assets);
  require(read.warnings.size() + read.assigns.size() <= (value.is_object() ? value.size() : 0),
          "one outcome per member");
  for (const auto& [exp, a] : read.assigns) {
    require(exp >= 0 && exp <= 3, "EXP A..D");
    require(a.slot >= 0 && a.slot <= 9 && a.knob >= 0 && a.knob <= 7, "a block and knob of the pedal");
    require(a.min >= 0 && a.min <= 100 && a.max >= 0 && a.max <= 100, "a range in percent");
    require(static_cast<int>(a.mode) >= 0 && static_cast<int>(a.mode) <= 2, "a mode");
  }
  for (const std::string& warning : read.warnings) {
    require(warning.starts_with("midiPedals: ") && warning.ends_with("\u2014 skipped"), "a warning of a skipped member");
  }

  const std::optional<nlohmann::ordered_json> written = qorPedalsToJson(read.assigns, selected, assets);
  require(written.has_value() == !read.assigns.empty(), "nothing written for nothing assigned");
  const QorPedalsJsonRead again =
      qorPedalsFromJson(nlohmann::ordered_json::parse(written ? written->dump() : "{}"), selected, assets);
  require(again.warnings.empty(), "a written value reads without a warning");
  require(again.assigns == read.assigns, "written and read back the same");
  return 0;
}
