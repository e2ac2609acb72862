/*
 * Describes the effects the NAM Qor plays and translates between the blocks and ids of a preset
 * record and the editor's effect ids. The parameter tables feed both the effect definitions and
 * the check of an edit, so a shown knob and a sent value share one range. namDecodeRecord goes
 * from a record to the editor's selection and values, converting legacy EQ, delay and reverb
 * blocks on the way. namParameterFrame and namEffectTypeFrame go the other way and build the frame
 * for an edit, or none where it reaches nothing. The notes tell the user what was converted.
 */
#include "zumbralo/model/nam_blocks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

// In these tables the first number is the algId, the parameter's index among the block's eight
// values, followed by minimum, maximum, step and default. Indices may have gaps: Release sits at 2
// and runs 10..500 ms in steps of 10.
constexpr NamParam kGate[] = {
    {"Threshold", 0, 0, 100, 1, 15, "", false},
    {"Release", 2, 10, 500, 10, 100, " ms", false},
};
constexpr NamParam kBoost[] = {
    {"Gain", 0, 0, 24, 0.5, 0, " dB", false},
    {"Tight", 1, 0, 1, 1, 0, "", true},
};
constexpr NamParam kStudioDelay[] = {
    {"Mix", 0, 0, 100, 1, 30, "", false},      {"Time", 1, 20, 1000, 1, 400, " ms", false},
    {"F.Back", 2, 0, 100, 1, 35, "", false},   {"Low Cut", 3, 0, 100, 1, 0, "", false},
    {"High Cut", 4, 0, 100, 1, 100, "", false}, {"Mod", 5, 0, 100, 1, 0, "", false},
    {"Trail", 7, 0, 1, 1, 0, "", true},
};
constexpr NamParam kTapeEcho[] = {
    {"Mix", 0, 0, 100, 1, 30, "", false},    {"Time", 1, 20, 1000, 1, 350, " ms", false},
    {"F.Back", 2, 0, 100, 1, 40, "", false}, {"Age", 3, 0, 100, 1, 40, "", false},
    {"Wow", 4, 0, 100, 1, 30, "", false},    {"Tone", 5, -50, 50, 1, 0, "", false},
    {"Trail", 7, 0, 1, 1, 0, "", true},
};
constexpr NamParam kRoom[] = {
    {"Mix", 0, 0, 100, 1, 30, "", false},
    {"Decay", 2, 0, 100, 1, 50, "", false},
    {"Trail", 7, 0, 1, 1, 0, "", true},
};
// Decay is value 1 here but value 2 in kRoom, so the two tables cannot be merged.
constexpr NamParam kSpring[] = {
    {"Mix", 0, 0, 100, 1, 30, "", false},
    {"Decay", 1, 0, 100, 1, 50, "", false},
    {"Trail", 7, 0, 1, 1, 0, "", true},
};
constexpr NamParam kModel[] = {
    {"Gain", 0, -12, 12, 0.5, 0, " dB", false},
    {"Volume", 1, -30, 12, 1, 0, " dB", false},
};

struct FxRow {
  std::int64_t editorId;
  std::uint32_t recordId;
};
constexpr std::array<FxRow, 4> kFxRecords{{{NamFx::studioDelay, NamRecordId::studioDelay},
                                           {NamFx::tapeEcho, NamRecordId::tapeEcho},
                                           {NamFx::room, NamRecordId::room},
                                           {NamFx::spring, NamRecordId::spring}}};

bool isSlotFx(std::int64_t editorId) { return editorId >= NamFx::firstSlot && editorId <= NamFx::lastSlot; }

const NamParam* paramIn(std::span<const NamParam> list, std::int64_t algId) {
  for (const NamParam& p : list) {
    if (p.algId == algId) return &p;
  }
  return nullptr;
}

// The parameters an edit of (block, editor id) reaches.
std::span<const NamParam> lookupList(int block, std::optional<std::int64_t> editorId) {
  if (!editorId) return {};
  if (block == 0 && *editorId == NamFx::gate) return kGate;
  if (block == 2 && *editorId == NamFx::boost) return kBoost;
  if (block == 9 && isSlotFx(*editorId)) return kModel;
  if ((block == 7 || block == 8) && namFxIdOf(*editorId)) return namParamsOf(*editorId);
  return {};
}

EffectDefinition definitionOf(std::int64_t id, std::string name, std::string description) {
  EffectDefinition d{id, std::move(name), std::move(description), {}};
  for (const NamParam& p : namParamsOf(id)) {
    EffectParameter e;
    e.name = p.name;
    e.algId = p.algId;
    e.defaultValue = Number(p.defaultValue);
    e.widgetType = p.isToggle ? WidgetType::toggle : WidgetType::knob;
    e.min = Number(p.min);
    e.max = Number(p.max);
    e.step = Number(p.step);
    if (*p.unit != '\0') e.unit = p.unit;
    d.alg.push_back(std::move(e));
  }
  return d;
}

// A record value as the editor shows it: finite, whole values as integers, others to 4 decimals.
Number shown(double v) {
  if (!std::isfinite(v)) return Number(std::int64_t{0});
  if (std::floor(v) == v) {
    // The bound lies below the largest int64, about 9.22e18; casting a larger double would be
    // undefined, so such a value stays a real.
    if (std::fabs(v) < 9.0e18) return Number(static_cast<std::int64_t>(v));
    return Number(v);
  }
  char text[64];
  // A value with a fraction is below 2^52 in size, so the text fits the buffer. 0.123456 becomes
  // "0.1235" and reads back as 0.1235.
  std::snprintf(text, sizeof text, "%.4f", v);
  return Number(std::strtod(text, nullptr));
}

// Writes one block into both maps of `out`. The library's definition picks which of the values are
// taken, and each keeps its algId as key; without a definition the block is still selected, with
// an empty parameter map.
void put(NamDecoded& out, const DataAssets& assets, int block, std::int64_t editorId, std::span<const double> values) {
  out.selected.set(block, editorId);
  OrderedMap<std::int64_t, Number> map;
  if (const EffectDefinition* definition = assets.library.find(editorId)) {
    for (const EffectParameter& p : definition->alg) {
      if (p.algId < 0 || static_cast<std::size_t>(p.algId) >= values.size()) continue;
      map.set(p.algId, shown(values[static_cast<std::size_t>(p.algId)]));
    }
  }
  out.parameters.set(block, std::move(map));
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Moves a value to the nearest step counted from the minimum, not from zero. Release at 137: (137
// - 10) / 10 = 12.7 rounds to 13, giving 10 + 130 = 140.
double NamParam::snap(double x) const {
  // NaN compares false with both bounds and would come through clamp unchanged.
  if (std::isnan(x)) return min;
  const double clamped = std::clamp(x, min, max);
  return std::clamp(min + std::round((clamped - min) / step) * step, min, max);
}

std::span<const NamParam> namParamsOf(std::int64_t editorId) {
  switch (editorId) {
    case NamFx::gate: return kGate;
    case NamFx::boost: return kBoost;
    case NamFx::studioDelay: return kStudioDelay;
    case NamFx::tapeEcho: return kTapeEcho;
    case NamFx::room: return kRoom;
    case NamFx::spring: return kSpring;
    default: return isSlotFx(editorId) ? std::span<const NamParam>(kModel) : std::span<const NamParam>();
  }
}

std::optional<std::string> namFixedFxName(std::int64_t editorId) {
  switch (editorId) {
    case NamFx::gate: return "Gate";
    case NamFx::boost: return "Boost";
    case NamFx::noBoost: return "No NAM block";
    case NamFx::noModel: return "No NAM model";
    case NamFx::studioDelay: return "Studio Delay";
    case NamFx::tapeEcho: return "Tape Echo";
    case NamFx::room: return "Room";
    case NamFx::spring: return "Spring";
    default: return std::nullopt;
  }
}

std::vector<EffectDefinition> namEffectDefinitions() {
  std::vector<EffectDefinition> out{
      definitionOf(NamFx::gate, "NAM Qor Gate", "Noise gate at the input, before BOOST and the NAM model."),
      definitionOf(NamFx::boost, "NAM Qor Boost",
                   "Clean boost into the NAM model: Gain 0..24 dB pushes the model harder; Tight cuts the lows "
                   "below 120 Hz first, for a tighter drive."),
      definitionOf(NamFx::noBoost, "NAM Qor no boost",
                   "This block holds an effect of the normal Qor, which the NAM Qor does not play. Pick Boost to "
                   "use the block."),
      definitionOf(NamFx::noModel, "NAM Qor no model",
                   "This preset names no NAM model (a normal-Qor preset): the pedal plays it dry. Pick a model "
                   "slot."),
      definitionOf(NamFx::studioDelay, "NAM Qor Studio Delay",
                   "Clean digital delay after the EQ: Low Cut / High Cut shape the repeats, Mod adds a slow "
                   "chorus-like wobble. Trail lets the repeats ring out when the block is switched off."),
      definitionOf(NamFx::tapeEcho, "NAM Qor Tape Echo",
                   "Tape echo: Age darkens and saturates the repeats, Wow adds the tape wobble and flutter, Tone "
                   "tilts them darker / thinner."),
      definitionOf(NamFx::room, "NAM Qor Room", "Room reverb at the end of the chain. Decay sets the room size."),
      definitionOf(NamFx::spring, "NAM Qor Spring", "Spring reverb, the amp-tank sound. Decay sets how long it rings."),
  };
  for (int s = 1; s <= 20; ++s) {
    out.push_back(definitionOf(namFxOfSlot(s), "NAM Qor model " + twoDigits(s),
                               "The NAM A2 model in slot " + twoDigits(s) +
                                   " (NAM models: Load / Name / Clear). Gain drives the model, Volume sets what "
                                   "comes out of it."));
  }
  return out;
}

// Slot 1 maps to firstSlot and slot 20 to firstSlot + 19; namEffectTypeFrame undoes this. Other
// slots throw, since the sum would no longer be the id of a model slot.
std::int64_t namFxOfSlot(int slot) {
  if (slot < 1 || slot > 20) throw RangeError::range("slot", slot, 1, 20);
  return NamFx::firstSlot - 1 + slot;
}

std::optional<std::int64_t> namEditorIdOfRecord(std::uint32_t recordId) {
  for (const FxRow& row : kFxRecords) {
    if (row.recordId == recordId) return row.editorId;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> namFxIdOf(std::int64_t editorId) {
  // Built once from the record-to-editor table, so the two directions cannot disagree.
  static const std::map<std::int64_t, std::uint32_t> byEditor = [] {
    std::map<std::int64_t, std::uint32_t> m;
    for (const FxRow& row : kFxRecords) m.emplace(*namEditorIdOfRecord(row.recordId), row.recordId);
    return m;
  }();
  const auto it = byEditor.find(editorId);
  if (it == byEditor.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<std::string, std::string>> namChainOf(const NamFeatures& features) {
  std::vector<std::pair<std::string, std::string>> chain{{"NR", "GATE"}, {"DRV", "BOOST"}, {"AMP", "NAM"}};
  if (features.ir) chain.emplace_back("IR", "IR");
  chain.emplace_back("EQ", "EQ");
  if (features.fx) {
    chain.emplace_back("DLY", "DLY");
    chain.emplace_back("RVB", "RVB");
  }
  return chain;
}

std::vector<int> namEditorModulesOf(const NamFeatures& features) {
  // With both features the list is 0, 2, 9, 4, 5, 7, 8, 10; with neither it is 0, 2, 9, 5, 10.
  // Block 9 stands right after 2, as NAM follows BOOST in namChainOf, so the list is not sorted
  // and needs a linear search.
  std::vector<int> modules{0, 2, 9};
  if (features.ir) modules.push_back(4);
  modules.push_back(5);
  if (features.fx) modules.insert(modules.end(), {7, 8});
  modules.push_back(10);
  return modules;
}

// Picks a module that the NAM editor can show: 3 becomes 9, the block that holds the model, and a
// module not in the list, such as 6 or a 4 without IR, falls back to 0, as does none.
int namEditorModuleOf(std::optional<int> module, const NamFeatures& features) {
  if (!module) return 0;
  if (*module == 3 || *module == 9) return 9;
  const std::vector<int> modules = namEditorModulesOf(features);
  return std::find(modules.begin(), modules.end(), *module) != modules.end() ? *module : 0;
}

std::vector<std::int64_t> namPickableIds(int block) {
  switch (block) {
    case 0: return {NamFx::gate};
    case 2: return {NamFx::boost};
    case 7: return {NamFx::studioDelay, NamFx::tapeEcho};
    case 8: return {NamFx::room, NamFx::spring};
    case 9: {
      std::vector<std::int64_t> models;
      for (std::int64_t id = NamFx::firstSlot; id <= NamFx::lastSlot; ++id) models.push_back(id);
      return models;
    }
    default: return {};
  }
}

std::string namSlotLabel(int slot, const std::vector<QorSlotName>& names) {
  std::string label = twoDigits(slot);
  const auto entry = std::find_if(names.begin(), names.end(), [slot](const QorSlotName& n) { return n.slot == slot; });
  if (entry != names.end()) label += " " + (entry->used ? entry->name : std::string("(empty)"));
  label.erase(label.find_last_not_of(' ') + 1);
  return label;
}

// Finds the parameter for this block and effect, snaps the value to its grid and frames it.
// Because snap clamps, an out-of-range value is sent as the nearest limit: a Boost Gain of 30 goes
// out as 24.
std::optional<std::string> namParameterFrame(int block, std::optional<std::int64_t> editorId, std::int64_t algId,
                                             double value) {
  const NamParam* param = paramIn(lookupList(block, editorId), algId);
  // A value that is not a number would pass the clamp as whatever the grid makes of it.
  if (!param || std::isnan(value)) return std::nullopt;
  return buildParameterWriteFrame(static_cast<std::uint32_t>(block), static_cast<std::uint32_t>(algId),
                                  param->snap(value));
}

std::optional<std::string> namEffectTypeFrame(int block, std::int64_t editorId) {
  std::optional<std::uint32_t> recordId;
  if (block == 9 && isSlotFx(editorId)) {
    recordId = namModelId(static_cast<int>(editorId - (NamFx::firstSlot - 1)));
  } else if (block == 2 && editorId == NamFx::boost) {
    recordId = NamRecordId::boost;
  } else if (const std::optional<std::uint32_t> fx = namFxIdOf(editorId)) {
    // The top byte of the record id tells delays (0x0B) from reverbs (0x0C), so a reverb is not
    // selected in block 7 nor a delay in block 8.
    if ((block == 7 && (*fx >> 24) == 0x0B) || (block == 8 && (*fx >> 24) == 0x0C)) recordId = fx;
  }
  if (!recordId) return std::nullopt;
  return buildEffectSelectFrame(static_cast<std::uint32_t>(block), *recordId);
}

// Makes values stored for another effect usable for Boost: the first is fitted to Gain, the second
// becomes an on/off Tight, and the rest are zeroed. {30, 0.7, 5} gives {24, 1, 0}; shorter input
// is padded to two values, and a NaN in either place gives 0.
std::vector<double> namBoostForeign(std::span<const double> values) {
  std::vector<double> out(std::max<std::size_t>(values.size(), 2), 0.0);
  if (!values.empty() && !std::isnan(values[0])) out[0] = kBoost[0].snap(values[0]);
  out[1] = values.size() >= 2 && values[1] > 0.5 ? 1.0 : 0.0;
  return out;
}

// The three fixed ids win over the model table; an id in neither gives none, and namDecodeRecord
// then leaves the EQ block out.
std::optional<std::int64_t> namEqFxOf(std::uint32_t eqRecordId, const DataAssets& assets) {
  switch (eqRecordId) {
    case 0x01000035: return 501;
    case 0x01000036: return 502;
    case 0x0100003A: return 503;
    default: break;
  }
  if (const QorEqModel* model = assets.qorEqModels.byEffectId(eqRecordId)) return model->fxId;
  return std::nullopt;
}

// Finds the cab by rebuilding a record id from each 12-character signature: the hex digits at
// index 3 and 5 form the low byte, and a last character '1' adds 0x00100000. With '1' at 3, 'A' at
// 5 and '1' at 11 the id is 0x0A100000 + 26 = 0x0A10001A. Keys of another length are passed over,
// but a bad digit in a key met before the match throws.
std::optional<std::int64_t> namCabFxOf(std::uint32_t irRecordId, const DataAssets& assets) {
  const ModuleSignatures* block = assets.signatures.byModule.find(4);
  if (!block) return std::nullopt;
  for (const auto& [key, editorId] : block->signatures) {
    if (key.size() != 12) continue;
    const int high = hexDigit(key[3]);
    const int low = hexDigit(key[5]);
    if (high < 0 || low < 0) throw FormatError("IR signature " + key + ": not a hex digit at 3 or 5");
    const std::uint32_t recordId = (key[11] == '1' ? 0x0A100000u : 0x0A000000u) + static_cast<std::uint32_t>(16 * high + low);
    if (recordId == irRecordId) return editorId;
  }
  return std::nullopt;
}

// Needs a record with at least ten ids and 80 parameter values, since blocks up to 9 are indexed
// without a test. Gate, Boost and model are set for each record; an EQ or cab without an editor
// effect is left out of both maps. The record itself is not changed: legacy values are converted
// into local copies.
NamDecoded namDecodeRecord(const QorPresetRecord& record, const DataAssets& assets, bool fx, bool ir) {
  const std::vector<std::uint32_t>& ids = record.ids();
  // Each block owns eight values in a row: block 9 has 72..79.
  auto p = [&record](int b) { return std::span<const double>(record.params()).subspan(static_cast<std::size_t>(8 * b), 8); };
  NamDecoded out;

  put(out, assets, 0, NamFx::gate, p(0));
  if (ids[2] == NamRecordId::boost) {
    put(out, assets, 2, NamFx::boost, p(2));
  } else {
    // A record with another effect in block 2 is still shown as Boost, with its values adapted.
    put(out, assets, 2, NamFx::boost, namBoostForeign(p(2)));
  }
  if (ids[9] >= NamRecordId::firstModel && ids[9] <= NamRecordId::firstModel + 19) {
    put(out, assets, 9, NamFx::firstSlot + (ids[9] - NamRecordId::firstModel), p(9));
  } else {
    put(out, assets, 9, NamFx::noModel, p(9));
  }

  const std::span<const double> eqValues = p(5);
  // When namEqLegacy gives a replacement, its id and its values must be used together; `eq` lives
  // on until put has copied the values its span points at.
  const std::optional<NamBlockValues> eq = namEqLegacy(ids[5], eqValues);
  const std::uint32_t eqId = eq ? eq->first : ids[5];
  if (const std::optional<std::int64_t> eqFx = namEqFxOf(eqId, assets)) {
    put(out, assets, 5, *eqFx, eq ? std::span<const double>(eq->second) : eqValues);
  }

  if (ir) {
    if (const std::optional<std::int64_t> cab = namCabFxOf(ids[4], assets)) put(out, assets, 4, *cab, p(4));
  }
  if (fx) {
    const NamBlockValues delay = namDlyLegacy(ids[7], p(7));
    const NamBlockValues reverb = namRvbLegacy(ids[8], p(8));
    // The dereference relies on the legacy conversions giving one of the four record ids in
    // kFxRecords.
    put(out, assets, 7, *namEditorIdOfRecord(delay.first), delay.second);
    put(out, assets, 8, *namEditorIdOfRecord(reverb.first), reverb.second);
  }
  return out;
}

std::optional<std::string> namFxLegacyNote(int block, std::uint32_t recordId) {
  const bool delay = block == 7;
  if ((recordId >> 24) != (delay ? 0x0Bu : 0x0Cu)) return std::nullopt;
  // Called without values, since only the id decides which effect is named here.
  const std::uint32_t target = delay ? namDlyLegacy(recordId, {}).first : namRvbLegacy(recordId, {}).first;
  if (target == recordId) return std::nullopt;
  const char* name = target == NamRecordId::studioDelay ? "Studio Delay"
                     : target == NamRecordId::tapeEcho  ? "Tape Echo"
                     : target == NamRecordId::spring    ? "Spring"
                                                        : "Room";
  return std::string("This preset holds another ") + (delay ? "delay" : "reverb") +
         " (normal Qor / stock): the NAM Qor plays it as " + name + ", Mix / " +
         (delay ? "Time / F.Back" : "Decay") + " kept, shown here. Save the preset to keep it that way.";
}

// Without a view there is no record to explain, so there is no note. The first check reads the
// current selection but the later ones the record, so picking a model or Boost removes the first
// note at once, while the EQ note stays for as long as the view's record holds the old id.
std::optional<std::string> namBlockNote(int block, const std::optional<NamPresetView>& view,
                                        const SelectedEffects& selected, bool fx) {
  if (!view) return std::nullopt;
  const std::int64_t* effect = selected.find(block);
  if ((block == 9 && effect && *effect == NamFx::noModel) || (block == 2 && effect && *effect == NamFx::noBoost)) {
    return "This preset was made for the normal Qor: on the NAM Qor its other blocks play nothing. Pick a model, or "
           "clear the User presets (Settings \u2192 NAM Qor \u2192 Switch firmware).";
  }
  const std::vector<std::uint32_t>& ids = view->record.ids();
  if (block == 5 && (ids[5] == NamRecordId::oldToneEq || ids[5] == NamRecordId::oldFiveBandEq)) {
    const bool tone = ids[5] == NamRecordId::oldToneEq;
    return std::string("This preset holds the old NAM ") + (tone ? "Tone" : "5-Band") +
           " EQ: the pedal plays it as " + (tone ? "Studio EQ" : "GT EQ 1") +
           ", shown here. Save the preset to keep it that way.";
  }
  if ((block == 7 || block == 8) && fx) return namFxLegacyNote(block, ids[static_cast<std::size_t>(block)]);
  return std::nullopt;
}

}  // namespace zumbralo
