// Preset documents the user imports: the checks of the file's pedal and firmware, and the preset
// reader under every layout, with and without the stored record. The reader refuses the file or
// gives a preset within the documented ranges, which writes back as a document.
//
// The same input then gives a preset as the editor holds it (effects of the library, knob values
// within their ranges, blocks on and off, volume, tempo, chain order, amp or clone mode,
// footswitch masks and a name), which is exported as the app exports it, written out as bytes
// and imported again: the import must give the same preset, without a warning. Fields, in
// order: flags (bit 0 clone mode), volume, tempo, the footswitch masks, the chain order, then per
// block its on/off byte, its effect (two bytes, an index into the library; 0xFFFF none) and a
// value byte per knob; the rest of the input is the name.
#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/shipped_assets.h"
#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/device_file_checks.h"
#include "zumbralo/model/json_nesting.h"
#include "zumbralo/model/preset_document.h"
#include "zumbralo/model/preset_json.h"

using namespace zumbralo;
using fuzz::require;

namespace {

constexpr std::array<const char*, 9> kBlocks{"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"};
constexpr std::int64_t kClone = 9;

// A knob value from one byte: within the range of every knob of the effect that stores at the
// same place, an integer where the knob steps by whole numbers, or none when no value fits all.
std::optional<Number> valueOf(const EffectDefinition& effect, std::int64_t algId, std::uint8_t byte) {
  double lo = -1000, hi = 1000;
  bool integer = true;
  for (const EffectParameter& p : effect.alg) {
    if (p.algId != algId) continue;
    if (p.min) lo = std::max(lo, p.min->toDouble());
    if (p.max) hi = std::min(hi, p.max->toDouble());
    integer = integer && p.defaultValue.isInteger() && (!p.step || p.step->isInteger());
  }
  if (lo > hi) return std::nullopt;
  const double at = lo + (hi - lo) * byte / 255.0;
  if (integer) {
    const double whole = std::clamp(std::round(at), std::ceil(lo), std::floor(hi));
    if (whole < lo || whole > hi) return std::nullopt;
    return Number(static_cast<std::int64_t>(whole));
  }
  return Number(at);
}

template <typename K, typename V>
std::map<K, V> unordered(const OrderedMap<K, V>& map) {
  return std::map<K, V>(map.begin(), map.end());
}

void exportedThenImported(fuzz::FuzzInput& in, const DataAssets& assets) {
  const EffectLibrary& library = assets.libraryWithStockExtras;
  const std::vector<EffectDefinition>& effects = library.effects();
  if (effects.empty()) return;
  const bool clone = (in.byte() & 1) != 0;
  const int volume = in.byte() % 101;
  const int bpm = 40 + in.byte() % 221;
  const int fs1 = (in.byte() | (in.byte() << 8)) & 0x1FF;
  const int fs2 = (in.byte() | (in.byte() << 8)) & 0x1FF;
  std::vector<std::string> chain(kBlocks.begin(), kBlocks.end());
  for (std::size_t i = chain.size(); i > 1; --i) std::swap(chain[i - 1], chain[in.byte() % i]);

  OrderedMap<std::string, bool> states;
  SelectedEffects selected;
  ParameterValues values;
  for (std::size_t block = 0; block <= kBlocks.size(); ++block) {
    const std::int64_t module = block < kBlocks.size() ? assets.modules.idOf(kBlocks[block]).value_or(-1) : kClone;
    if (block < kBlocks.size()) states.set(kBlocks[block], (in.byte() & 1) != 0);
    const int index = in.byte() | (in.byte() << 8);
    if (index == 0xFFFF) continue;
    const EffectDefinition& effect = effects[static_cast<std::size_t>(index) % effects.size()];
    OrderedMap<std::int64_t, Number> knobs;
    bool fits = true;
    for (const EffectParameter& p : effect.alg) {
      if (knobs.contains(p.algId)) continue;
      const std::optional<Number> v = valueOf(effect, p.algId, in.byte());
      if (!v) fits = false;
      if (v) knobs.set(p.algId, *v);
    }
    if (!fits) continue;
    selected.set(module, effect.id);
    values.set(module, knobs);
  }
  std::string name = in.restText();
  const auto first = name.find_first_not_of(" \t\r\n");
  name = first == std::string::npos ? "" : name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
  if (!fuzz::isUtf8(name)) return;  // the editor's names are text

  const DecodedPresetState state(clone, volume, bpm, states, chain, fs1, fs2);
  const nlohmann::ordered_json document =
      presetToJson(assets, nullptr, values, name, std::nullopt, selected, state, true);
  const Bytes bytes = encodePresetDocument(document);
  const auto parsed = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
  require(!parsed.is_discarded(), "an exported document is not JSON");
  ImportedPreset back;
  try {
    back = importedPresetFromJson(parsed, assets, QorFxLayout{}, nullptr, false);
  } catch (const std::exception& e) {
    fuzz::fail(std::string("an exported document is refused: ") + e.what());
  }
  if (!back.warnings.empty()) fuzz::fail("an exported document imports with the warning: " + back.warnings.front());
  require(back.isCloneMode == clone, "the amp mode");
  require(back.presetVolume == volume && back.presetBpm == bpm, "the volume or tempo");
  require(back.fs1Mask == fs1 && back.fs2Mask == fs2, "the footswitch masks");
  require(back.signalChain == chain, "the chain order");
  require(back.presetName == (name.empty() ? std::nullopt : std::optional<std::string>(name)), "the name");
  std::map<std::int64_t, bool> wantedStates;
  for (const char* block : kBlocks) wantedStates[assets.modules.idOf(block).value_or(-1)] = *states.find(block);
  require(unordered(back.moduleStates) == wantedStates, "the blocks' on/off");
  // The clone's entry is written in clone mode only.
  std::map<std::int64_t, std::int64_t> wantedEffects = unordered(selected);
  std::map<std::int64_t, OrderedMap<std::int64_t, Number>> wantedValues = unordered(values);
  if (!clone) {
    wantedEffects.erase(kClone);
    wantedValues.erase(kClone);
  }
  require(unordered(back.selectedEffects) == wantedEffects, "the effects");
  require(unordered(back.parameters) == wantedValues, "the knob values");
  require(back.unknownEffects.empty(), "an exported effect is unknown");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const DataAssets& assets = fuzz::shippedAssets();
  // A file is refused past the nesting bound before it is parsed, as the app reads it.
  nlohmann::ordered_json json;
  try {
    json = parseJsonNested(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const FormatError&) {
    return 0;
  }
  const DeviceModel file = presetFileDevice(json);
  (void)presetFileHasEcExtras(json);
  (void)namPresetDocIsNam(json);
  (void)crossDeviceRefusal(DeviceModel::torvane2, file, std::nullopt, "T2-Qor1.0", "preset");
  for (const QorFxLayout layout : {QorFxLayout{}, QorFxLayout{true, true, true, false}}) {
    for (const bool useRecord : {false, true}) {
      try {
        const ImportedPreset p = importedPresetFromJson(json, assets, layout, nullptr, useRecord);
        if (p.presetVolume < 0 || p.presetVolume > 100 || p.presetBpm < 40 || p.presetBpm > 260) __builtin_trap();
        if ((p.fs1Mask && (*p.fs1Mask < 0 || *p.fs1Mask > 511)) || (p.fs2Mask && (*p.fs2Mask < 0 || *p.fs2Mask > 511))) {
          __builtin_trap();
        }
        if (!useRecord && p.exactValues != 0) __builtin_trap();
      } catch (const FormatError&) {
      } catch (const JsonTypeError&) {
      }
    }
  }
  (void)encodePresetDocument(json);
  fuzz::FuzzInput in(data, size);
  exportedThenImported(in, assets);
  return 0;
}
