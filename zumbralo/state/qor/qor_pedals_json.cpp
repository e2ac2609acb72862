/*
 * Converts the EXP assignments to and from the JSON form used in a preset document. Writing names
 * the module by its slot and the knob by the parameter name of the effect selected there, with
 * "idx N" when no name is found. Reading reverses this against the effects selected now, so the
 * same text can lead to another knob, or to none, in another preset. An entry that cannot be
 * placed is skipped with a warning and the rest are still read.
 */
#include "zumbralo/state/qor/qor_pedals_json.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

namespace zumbralo {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kCloneSlot = 9;
// The position is the slot number, shared by both directions: "NR" is slot 0 and "Clone" is
// kCloneSlot, 9. Reordering the names would change the meaning of stored documents.
constexpr std::array<const char*, 10> kModules = {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB", "Clone"};
constexpr std::array<QorPedalMode, 3> kModes = {QorPedalMode::continuous, QorPedalMode::toggle, QorPedalMode::momentary};

// Going through unsigned char matters: std::toupper is undefined for negative values, which the
// bytes of a non-ASCII name can be where char is signed.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// A string as it stands; anything else (a missing value is null) as its JSON text.
std::string textOf(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// Returns a reference, so the null for a missing key is static and outlives the call.
const Json& memberOf(const Json& object, const char* key) {
  static const Json kNull;
  const auto it = object.find(key);
  return it == object.end() ? kNull : *it;
}

// Case is ignored, so "dly" and "DLY" both give slot 7.
std::optional<int> slotOf(const std::string& module) {
  if (module == "Clone") return kCloneSlot;
  const std::string wanted = upper(module);
  for (int i = 0; i < static_cast<int>(kModules.size()); ++i) {
    if (wanted == upper(kModules[static_cast<std::size_t>(i)])) return i;
  }
  return std::nullopt;
}

const EffectDefinition* effectOf(int slot, const SelectedEffects& selected, const DataAssets& assets) {
  const std::int64_t* id = selected.find(slot);
  return id ? assets.library.find(*id) : nullptr;
}

// "idx N" with N 0..7, as the writer names a knob it cannot name otherwise.
std::optional<int> idxKnob(const std::string& param) {
  // "idx 5" gives 5, while "idx 8" and "idx 10" give none.
  const std::string text = upper(param);
  if (text.size() != 5 || text.compare(0, 4, "IDX ") != 0 || text[4] < '0' || text[4] > '7') return std::nullopt;
  return text[4] - '0';
}

// The number rounded half away from zero after it is clamped, so that no value is too large to
// convert; `otherwise` for anything that is not a number.
int percentOf(const Json& value, int otherwise) {
  if (!value.is_number()) return otherwise;
  const double clamped = std::clamp(value.get<double>(), 0.0, 100.0);
  return static_cast<int>(std::round(clamped));
}

}  // namespace

// For EXP index 1 the key is "B". When no entry is left, the result is none and not an empty
// object.
std::optional<Json> qorPedalsToJson(const QorPedalAssigns& assigns, const SelectedEffects& selected,
                                    const DataAssets& assets) {
  Json out = Json::object();
  for (const auto& [exp, assign] : assigns) {
    if (exp < 0 || exp > 3) continue;
    const int slot = std::clamp(assign.slot, 0, kCloneSlot);
    std::string param = "idx " + std::to_string(assign.knob);
    if (const EffectDefinition* effect = effectOf(assign.slot, selected, assets)) {
      const auto named = std::find_if(effect->alg.begin(), effect->alg.end(),
                                      [&](const EffectParameter& p) { return p.algId == assign.knob; });
      if (named != effect->alg.end()) param = named->name;
    }
    Json entry = Json::object();
    entry["module"] = kModules[static_cast<std::size_t>(slot)];
    entry["param"] = param;
    entry["mode"] = name(assign.mode);
    entry["min"] = std::clamp(assign.min, 0, 100);
    entry["max"] = std::clamp(assign.max, 0, 100);
    out[std::string(1, static_cast<char>('A' + exp))] = std::move(entry);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// A value that is no object gives an empty result without a warning. Letters are read in either
// case, so if both "a" and "A" occur, the later entry wins.
QorPedalsJsonRead qorPedalsFromJson(const Json& value, const SelectedEffects& selected, const DataAssets& assets) {
  QorPedalsJsonRead read;
  if (!value.is_object()) return read;
  for (const auto& [key, entry] : value.items()) {
    const std::string letter = upper(key);
    if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'D' || !entry.is_object()) {
      read.warnings.push_back("midiPedals: unknown EXP \"" + key + "\" \u2014 skipped");
      continue;
    }
    const int exp = letter[0] - 'A';
    const std::string module = textOf(memberOf(entry, "module"));
    const Json& paramValue = memberOf(entry, "param");
    const std::string param = textOf(paramValue);
    const std::optional<int> slot = slotOf(module);
    std::optional<int> knob;
    if (slot) {
      if (const EffectDefinition* effect = effectOf(*slot, selected, assets); effect && paramValue.is_string()) {
        const std::string wanted = upper(param);
        const auto named = std::find_if(effect->alg.begin(), effect->alg.end(),
                                        [&](const EffectParameter& p) { return upper(p.name) == wanted; });
        // A parameter found by name whose algId lies outside 0 to 7 cannot be assigned; it is
        // skipped here and not tried as "idx N".
        if (named != effect->alg.end() && named->algId >= 0 && named->algId <= 7) knob = static_cast<int>(named->algId);
        if (named != effect->alg.end() && !knob) {
          read.warnings.push_back("midiPedals: " + key + " \u2192 " + module + " " + param +
                                  " not in this preset \u2014 skipped");
          continue;
        }
      }
      // Reached when the slot has no known effect or the effect has no parameter of that name.
      if (!knob && paramValue.is_string()) knob = idxKnob(param);
    }
    if (!slot || !knob) {
      read.warnings.push_back("midiPedals: " + key + " \u2192 " + module + " " + param +
                              " not in this preset \u2014 skipped");
      continue;
    }
    // A missing or unknown mode falls back to continuous without a warning; unlike the letters,
    // modes must match in case.
    QorPedalMode mode = QorPedalMode::continuous;
    const Json& modeValue = memberOf(entry, "mode");
    for (const QorPedalMode m : kModes) {
      if (modeValue.is_string() && modeValue.get<std::string>() == name(m)) mode = m;
    }
    // Out-of-range limits are clamped, not refused: 250 becomes 100 and 12.5 becomes 13. The two
    // are not compared, so a min above max stays as written.
    read.assigns[exp] = QorPedalAssign{.slot = *slot,
                                       .knob = *knob,
                                       .mode = mode,
                                       .min = percentOf(memberOf(entry, "min"), 0),
                                       .max = percentOf(memberOf(entry, "max"), 100)};
  }
  return read;
}

}  // namespace zumbralo
