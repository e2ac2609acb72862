/*
 * Writes a decoded preset as JSON and reads such a document back. Effects and knobs are stored by
 * name, so the import resolves them against an effect library, fills gaps with defaults and clamps
 * values. Unknown names and repaired values become warnings, while a module or setting of the
 * wrong JSON type mostly throws. The document can also carry the raw record in base64; its values
 * replace those read by name at the end, because they are exact.
 */
#include "zumbralo/model/preset_json.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QByteArray>

#include "zumbralo/model/qor/qor_sync_notes.h"
#include "zumbralo/model/qor/qor_tempo_sync.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/model/utf16_units.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {

namespace {

using Json = nlohmann::ordered_json;

// The order of this list is the order of the modules in the exported document.
constexpr std::array<const char*, 9> kModuleNames{"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"};
// The clone's effect and knobs are kept under this id, its on/off state under the AMP module's id.
// That leaves the AMP id free for the amp model that stays selected under a clone.
constexpr std::int64_t kCloneModule = 9;

[[noreturn]] void typeError(const std::string& what, const std::string& expected) {
  throw JsonTypeError(what + " is not " + expected);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A JSON number as the reader keeps it: integers stay integers.
Number numberOf(const Json& value) {
  if (value.is_number_integer()) return Number(value.get<std::int64_t>());
  return Number(value.get<double>());
}

// A missing or null value gives the fallback as it is. Clamping comes before rounding, so with
// whole limits the result stays in range and fits an int: for 40 to 260, 39.6 gives 40 and 1e300
// gives 260.
double clampRound(const Json* value, double fallback, double lo, double hi, const char* key) {
  if (value == nullptr || value->is_null()) return fallback;
  if (!value->is_number()) typeError(quoted(key), "a number");
  return std::round(std::clamp(value->get<double>(), lo, hi));
}

const Json* member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

// Integers print without a decimal point and whole reals with one, 5 against 5.0, so a warning
// shows the number as the document would.
std::string numberText(const Number& value) {
  if (value.isInteger()) return std::to_string(value.toInt());
  return Json(value.toDouble()).dump();
}

// The comparison is exact, including case, and the first of several equal names wins.
std::optional<std::int64_t> effectIdByName(const EffectLibrary& library, const std::string& name) {
  for (const EffectDefinition& d : library.effects()) {
    if (d.name == name) return d.id;
  }
  return std::nullopt;
}

std::string base64Of(const Bytes& bytes) {
  const QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  return raw.toBase64().toStdString();
}

Bytes bytesOfBase64(const std::string& text) {
  // Qt skips invalid characters by default; the abort option makes damaged text fail instead of
  // decoding to other bytes.
  const auto result = QByteArray::fromBase64Encoding(QByteArray::fromStdString(text),
                                                     QByteArray::AbortOnBase64DecodingErrors);
  if (!result) throw FormatError("record: not base64");
  return Bytes(result.decoded.begin(), result.decoded.end());
}

// Fields that `changes` leaves unset keep this preset's value. The argument is taken by value, so
// its contents can be moved into the copy.
ImportedPreset ImportedPreset::copyWith(Changes changes) const {
  ImportedPreset copy = *this;
  if (changes.selectedEffects) copy.selectedEffects = std::move(*changes.selectedEffects);
  if (changes.parameters) copy.parameters = std::move(*changes.parameters);
  if (changes.warnings) copy.warnings = std::move(*changes.warnings);
  if (changes.exactValues) copy.exactValues = *changes.exactValues;
  return copy;
}

Json presetToJson(const DataAssets& assets, const EffectLibrary* library, const ParameterValues& parameters,
                  const std::string& presetName, const std::optional<Bytes>& record,
                  const SelectedEffects& selectedEffects, const DecodedPresetState& state, bool footswitch) {
  const EffectLibrary& lib = library != nullptr ? *library : assets.libraryWithStockExtras;
  // Gives the effect's name and its knobs by name, in the order of the library's definition. With
  // nothing selected, or an id the library does not know, the name is null and the knobs are
  // empty; a knob without a decoded value is left out.
  auto effectOf = [&](std::int64_t moduleId) {
    const EffectDefinition* definition = nullptr;
    if (const std::int64_t* effect = selectedEffects.find(moduleId)) definition = lib.find(*effect);
    Json values = Json::object();
    if (definition == nullptr) return std::pair<Json, Json>(Json(nullptr), values);
    const auto* knobs = parameters.find(moduleId);
    for (const EffectParameter& p : definition->alg) {
      if (knobs == nullptr) break;
      if (const Number* v = knobs->find(p.algId)) values[p.name] = v->toJson();
    }
    return std::pair<Json, Json>(Json(definition->name), values);
  };
  // A module missing from the state reads as off.
  auto enabledOf = [&](const std::string& name) {
    const bool* on = state.moduleStates.find(name);
    return on != nullptr && *on;
  };

  Json modules = Json::object();
  for (const char* name : kModuleNames) {
    // In clone mode the AMP turn writes an entry called "Clone": effect and knobs come from module
    // 9, "enabled" still from the AMP state. A name without an id becomes -1, for which the
    // selection is expected to hold nothing.
    const bool cloneSlot = std::string_view(name) == "AMP" && state.isCloneMode;
    const std::int64_t id = cloneSlot ? kCloneModule : assets.modules.idOf(name).value_or(-1);
    auto [effect, values] = effectOf(id);
    Json entry = Json::object();
    entry["enabled"] = enabledOf(name);
    entry["effect"] = effect;
    entry["parameters"] = values;
    modules[cloneSlot ? "Clone" : name] = entry;
  }
  Json doc = Json::object();
  doc["version"] = "1.0";
  doc["presetName"] = presetName;
  doc["ampMode"] = state.isCloneMode ? "Clone" : "Normal";
  doc["presetVolume"] = state.presetVolume;
  doc["presetBpm"] = state.presetBpm;
  doc["modules"] = modules;
  doc["signalChain"] = state.chainOrder;
  // The "Clone" entry has taken the place of "AMP", so the amp model underneath would be lost
  // without this entry. It has no "enabled", since the on/off state is already in "Clone".
  if (state.isCloneMode) {
    auto [effect, values] = effectOf(assets.modules.idOf("AMP").value_or(3));
    if (!effect.is_null()) {
      Json under = Json::object();
      under["effect"] = effect;
      under["parameters"] = values;
      doc["ampUnderClone"] = under;
    }
  }
  if (footswitch) doc["footswitch"] = Json{{"fs1", state.fs1Mask}, {"fs2", state.fs2Mask}};
  if (record) doc["record"] = base64Of(*record);
  return doc;
}

namespace {

// Whether the sync switch of `p` is on as the block imports it: the file's value clamped to the
// switch's range as the reader stores it, or the switch's default when the file has none. A
// switch stored clamped to 1 from 9 is on, so the time beside it is a note, as the pedal and the
// next export read it.
bool syncedAsImported(const std::vector<EffectParameter>& alg, const EffectParameter& p,
                      const std::map<std::string, const Json*>& byUpperName) {
  // The import calls this for each parameter before limiting its value, because the answer decides
  // whether the value is a note or a time.
  if (!p.syncToggleAlgId) return false;
  for (const EffectParameter& q : alg) {
    if (q.algId != *p.syncToggleAlgId) continue;
    const auto it = byUpperName.find(asciiUpper(q.name));
    if (it == byUpperName.end() || it->second->is_null()) return qorSyncOn(q.defaultValue.toDouble(), p.syncToggleMask);
    // The answer does not matter here: the import loop refuses the same switch value with a type
    // error.
    if (!it->second->is_number()) return false;
    double value = it->second->get<double>();
    if (q.min && q.max) value = std::clamp(value, q.min->toDouble(), q.max->toDouble());
    return qorSyncOn(value, p.syncToggleMask);
  }
  return false;
}

}  // namespace

// Later steps rely on earlier ones: the clone mode decides how AMP is read, the selected effect
// decides which parameters exist, and the record replaces values of parameters already imported.
ImportedPreset importedPresetFromJson(const Json& json, const DataAssets& assets, const QorFxLayout& layout,
                                      const EffectLibrary* library, bool useRecord) {
  if (!json.is_object()) typeError("the preset", "an object");
  const Json* version = member(json, "version");
  // The version must be the text "1.0"; the number 1.0 is refused, and the message shows it as
  // JSON.
  if (version == nullptr || !version->is_string() || version->get<std::string>() != "1.0") {
    const std::string text = version == nullptr ? "null" : version->is_string() ? version->get<std::string>() : version->dump();
    throw FormatError("Unsupported preset version: " + text);
  }
  const EffectLibrary& lib = library != nullptr ? *library : assets.libraryWithStockExtras;
  ImportedPreset out;
  const Json* mode = member(json, "ampMode");
  out.isCloneMode = mode != nullptr && mode->is_string() && mode->get<std::string>() == "Clone";
  out.presetVolume = static_cast<int>(clampRound(member(json, "presetVolume"), 75, 0, 100, "presetVolume"));
  out.presetBpm = static_cast<int>(clampRound(member(json, "presetBpm"), 120, 40, 260, "presetBpm"));

  // A working copy, so that the amp under the clone can be put in as "AMP" without touching the
  // caller's document. In clone mode it replaces an "AMP" already in the modules.
  Json working = Json::object();
  if (const Json* modules = member(json, "modules"); modules != nullptr && !modules->is_null()) {
    if (!modules->is_object()) typeError(quoted("modules"), "an object");
    working = *modules;
  }
  if (const Json* under = member(json, "ampUnderClone"); under != nullptr && under->is_object() && out.isCloneMode) {
    working["AMP"] = *under;
  }

  for (const auto& [name, value] : working.items()) {
    if (!value.is_object()) typeError("module " + quoted(name), "an object");
    // "Clone" is looked up as AMP because both share one on/off state; `target` then sends its
    // effect and knobs to module 9.
    const std::optional<std::int64_t> lookedUp = assets.modules.idOf(name == "Clone" ? "AMP" : name);
    if (!lookedUp) {
      out.warnings.push_back("Unknown module " + quoted(name) + " — skipped");
      continue;
    }
    const std::int64_t target = name == "Clone" ? kCloneModule : *lookedUp;
    // In clone mode the state belongs to "Clone". An exported amp under the clone has no "enabled"
    // and would read as on, and as it is appended after "Clone" it would overwrite the clone's
    // state.
    if (!(name == "AMP" && out.isCloneMode)) {
      const Json* enabled = member(value, "enabled");
      bool on = true;
      if (enabled != nullptr && !enabled->is_null()) {
        if (!enabled->is_boolean()) typeError(name + ".enabled", "a boolean");
        on = enabled->get<bool>();
      }
      out.moduleStates.set(*lookedUp, on);
    }
    const Json* effect = member(value, "effect");
    // The on/off state is already stored at this point, so a module without an effect still keeps
    // its switch.
    if (effect == nullptr || effect->is_null()) continue;
    if (!effect->is_string()) typeError(name + ".effect", "a string");
    const std::string effectName = effect->get<std::string>();
    const std::optional<std::int64_t> effectId = effectIdByName(lib, effectName);
    if (!effectId) {
      // The name is kept for the caller, and the module's parameters are skipped because there is
      // no definition to read them by.
      out.unknownEffects.set(target, effectName);
      out.warnings.push_back(name + ": unknown effect " + quoted(effectName) + " — default model");
      continue;
    }
    out.selectedEffects.set(target, *effectId);
    std::map<std::string, const Json*> byUpperName;
    if (const Json* params = member(value, "parameters"); params != nullptr && !params->is_null()) {
      if (!params->is_object()) typeError(name + ".parameters", "an object");
      // Names match without regard to case, and of two keys that differ only in case the later one
      // wins. The pointers refer into `working`, which must not change while this map is in use.
      for (const auto& [key, v] : params->items()) byUpperName[asciiUpper(key)] = &v;
    }
    OrderedMap<std::int64_t, Number> values;
    // The definition drives the loop: each of its parameters ends up with a value, and keys of the
    // file that it does not know are ignored without a warning.
    for (const EffectParameter& p : lib.find(*effectId)->alg) {
      const auto it = byUpperName.find(asciiUpper(p.name));
      const Json* v = it == byUpperName.end() ? nullptr : it->second;
      // While its sync switch is on, a time holds a note (0..10), not milliseconds or hertz.
      const bool synced = syncedAsImported(lib.find(*effectId)->alg, p, byUpperName);
      if (v == nullptr || v->is_null()) {
        // A synced time without a value takes the note the pedal reads its default as.
        const Number fallback = synced ? Number(std::int64_t{qorSyncNoteOf(p.defaultValue.toDouble())}) : p.defaultValue;
        out.warnings.push_back(name + "." + p.name + " missing — using default " + numberText(fallback));
        values.set(p.algId, fallback);
        continue;
      }
      if (!v->is_number()) typeError(name + "." + p.name, "a number");
      Number number = numberOf(*v);
      const std::optional<Number> low = synced ? std::optional<Number>(Number(std::int64_t{0})) : p.min;
      const std::optional<Number> high = synced ? std::optional<Number>(Number(std::int64_t{10})) : p.max;
      // Limits apply only when both are known. A synced time of 12 becomes 10 with a warning,
      // whatever its own range in milliseconds is. A value inside the range is kept as written,
      // without rounding.
      if (low && high) {
        const double x = number.toDouble();
        const Number* bound = x < low->toDouble() ? &*low : x > high->toDouble() ? &*high : nullptr;
        if (bound != nullptr) {
          out.warnings.push_back(name + "." + p.name + " clamped from " + numberText(number) + " to " +
                                 numberText(*bound));
          number = *bound;
        }
      }
      values.set(p.algId, number);
    }
    out.parameters.set(target, values);
  }

  const Json* recordText = member(json, "record");
  // The record changes knob values only; the effects and switches read by name stay. If it cannot
  // be decoded, a warning is added and the values read by name remain.
  if (useRecord && recordText != nullptr && recordText->is_string()) {
    std::optional<QorPresetRecord> record;
    try {
      record = QorPresetRecord::decode(bytesOfBase64(recordText->get<std::string>()));
    } catch (const FormatError&) {
      out.warnings.push_back("record: damaged, ignored");
    }
    if (record) {
      const QorFxModels& models = assets.qorFxIn(layout);
      const std::vector<double>& p = record->params();
      // Results go into a copy, since the loop walks `out.parameters` itself.
      ParameterValues updated = out.parameters;
      for (const auto& [m, knobs] : out.parameters) {
        const std::int64_t* e = out.selectedEffects.find(m);
        // The record's parameters are addressed as module * 8 + knob for modules up to 8, so the
        // clone's module 9 would fall behind the last index used, 8 * 8 + 7 = 71.
        if (m > 8 || e == nullptr) continue;
        OrderedMap<std::int64_t, Number> moduleValues = knobs;
        for (const auto& [k, ignored] : knobs) {
          (void)ignored;
          bool known = models.paramOf(static_cast<int>(m), *e, k) != nullptr;
          // The equaliser's knobs may be known to a table of their own, so module 5 gets a second
          // lookup.
          if (!known && m == 5) {
            const QorEqModel* eq = assets.qorEqModels.byFxId(*e);
            known = eq != nullptr && eq->param(k) != nullptr;
          }
          // The index is flat, so a knob number above 7 would read the next module: module 2 with
          // knob 8 gives 24, the first value of module 3.
          if (!known || k < 0 || k > 7) continue;
          double value = p[static_cast<std::size_t>(m * 8 + k)];
          if (layout.extraKnobs && layout.emberCrate && models.isExtendedStock(static_cast<int>(m), *e)) {
            const auto block = models.stockBlocks().find(static_cast<int>(m));
            // An extra knob of an extended stock effect takes the record's value only while
            // parameter 7 (module 0, knob 7) is 909.0. Otherwise it becomes 0, which is still
            // counted as an exact value.
            if (block != models.stockBlocks().end() && block->second.extraOf(*e, k) != nullptr && p[7] != 909.0) {
              value = 0;
            }
          }
          moduleValues.set(k, Number(value));
          ++out.exactValues;
        }
        updated.set(m, moduleValues);
      }
      out.parameters = std::move(updated);
    }
  }

  if (const Json* fs = member(json, "footswitch"); fs != nullptr && fs->is_object()) {
    if (const Json* fs1 = member(*fs, "fs1"); fs1 != nullptr && fs1->is_number_integer()) {
      // The mask keeps the low nine bits, so 0x3FF becomes 0x1FF and 512 becomes 0. A value that
      // is no integer is ignored and leaves the field at its default.
      out.fs1Mask = static_cast<int>(fs1->get<std::int64_t>() & 0x1FF);
    }
    if (const Json* fs2 = member(*fs, "fs2"); fs2 != nullptr && fs2->is_number_integer()) {
      out.fs2Mask = static_cast<int>(fs2->get<std::int64_t>() & 0x1FF);
    }
  }
  if (const Json* name = member(json, "presetName"); name != nullptr && name->is_string()) {
    std::string text = name->get<std::string>();
    const auto first = text.find_first_not_of(" \t\r\n");
    // " Lead " gives "Lead": first is 1, last is 4, so the length is 4 - 1 + 1 = 4. A name of
    // blanks alone leaves presetName unset.
    if (first != std::string::npos) out.presetName = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  }
  if (const Json* chain = member(json, "signalChain"); chain != nullptr && !chain->is_null()) {
    if (!chain->is_array()) typeError(quoted("signalChain"), "an array");
    // An entry that is no text is kept as its JSON text, so the number 3 becomes "3" and the chain
    // keeps its length.
    for (const Json& entry : *chain) out.signalChain.push_back(entry.is_string() ? entry.get<std::string>() : entry.dump());
  }
  return out;
}

// Rebuilds a stored record from a 12 41 message: four FF bytes, the name, zeros up to byte 20,
// then the message without its two leading bytes, 20 + 474 = 494 bytes in all. A message of
// another size or form gives no record.
std::optional<Bytes> presetRecordOfDump(const std::optional<Bytes>& message, const std::string& name) {
  if (!message || message->size() != 476 || (*message)[0] != 0x12 || (*message)[1] != 0x41) return std::nullopt;
  Bytes record{0xFF, 0xFF, 0xFF, 0xFF};
  const std::vector<std::uint32_t> units = utf16Units(name);
  for (std::size_t i = 0; i < std::min<std::size_t>(units.size(), 10); ++i) {
    // At most ten characters fit, and one outside printable ASCII becomes a blank. "Lead" fills
    // bytes 4 to 7, and the resize below sets bytes 8 to 19 to zero.
    record.push_back(units[i] >= 32 && units[i] <= 126 ? static_cast<std::uint8_t>(units[i]) : 32);
  }
  record.resize(20, 0);
  record.insert(record.end(), message->begin() + 2, message->end());
  try {
    (void)QorPresetRecord::decode(record);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  return record;
}

}  // namespace zumbralo

namespace zumbralo {

// The text is indented by two spaces, and characters outside ASCII stay UTF-8 instead of becoming
// escapes.
Bytes encodePresetDocument(const nlohmann::ordered_json& document) {
  // nlohmann's printer already keeps the integer/real distinction and prints a whole real with
  // ".0"; an ill-formed UTF-8 name is replaced rather than failing the export.
  const std::string text = document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  return Bytes(text.begin(), text.end());
}

}  // namespace zumbralo
