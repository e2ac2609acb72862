/*
 * Reads the table of ready-made frames from JSON into nested ordered maps and looks frames up in
 * them. Two templates do the reading, one for integer keys and one for text keys; they nest by
 * taking each other, or a plain text reader, as the reader of their values. The look-ups walk the
 * same levels and give none as soon as one level lacks the key. After parsing, the look-ups change
 * nothing.
 */
#include "zumbralo/model/command_library.h"

#include <algorithm>

#include "zumbralo/model/json_fields.h"

namespace zumbralo {

namespace {

const std::string kAsset = "command_library";

// An object whose keys are decimal integers, each value read by `read`.
template <typename V, typename Read>
OrderedMap<std::int64_t, V> integerKeyed(const OrderedJson& json, const std::string& where, Read read) {
  requireJsonObject(json, where);
  OrderedMap<std::int64_t, V> out;
  for (const auto& [key, value] : json.items()) {
    // The place text grows by one key at each level, so an error deep inside can name its path,
    // such as "command_library effectTypes 3 12".
    out.set(decimalIntegerKey(key, where), read(value, where + " " + key));
  }
  return out;
}

// Works like integerKeyed, but takes keys as they stand and puts them in quotes in the place text.
template <typename V, typename Read>
OrderedMap<std::string, V> textKeyed(const OrderedJson& json, const std::string& where, Read read) {
  requireJsonObject(json, where);
  OrderedMap<std::string, V> out;
  for (const auto& [key, value] : json.items()) out.set(key, read(value, where + " \"" + key + "\""));
  return out;
}

// Gives jsonText the two-argument form of a reader, so it can be handed to the templates as the
// innermost level.
std::string frame(const OrderedJson& json, const std::string& where) {
  return jsonText(json, where);
}

// Has the signature of a reader itself, which lets integerKeyed and textKeyed use it for their
// inner maps.
OrderedMap<std::int64_t, std::string> framesByInteger(const OrderedJson& json, const std::string& where) {
  return integerKeyed<std::string>(json, where, frame);
}

OrderedMap<std::string, std::string> framesByText(const OrderedJson& json, const std::string& where) {
  return textKeyed<std::string>(json, where, frame);
}

}  // namespace

// The library is filled in a local and returned at the end, so an exception part of the way leaves
// the caller no half-filled one.
CommandLibrary CommandLibrary::fromJson(const nlohmann::ordered_json& json) {
  requireJsonObject(json, kAsset);
  // The return type is spelled out because a lambda would otherwise return a copy of the member,
  // and the reference ampModes below would outlive it.
  auto member = [&json](const char* key) -> const OrderedJson& { return requireJsonMember(json, key, kAsset); };
  auto where = [](const char* key) { return kAsset + " " + key; };
  CommandLibrary lib;

  // Both frames are required: a module that lists just one of them is an error, not a module with
  // a gap.
  lib.moduleStates = integerKeyed<ModuleStateFrames>(
      member("moduleStates"), where("moduleStates"), [](const OrderedJson& v, const std::string& w) {
        requireJsonObject(v, w);
        return ModuleStateFrames{jsonText(requireJsonMember(v, "on", w), memberName(w, "on")),
                                 jsonText(requireJsonMember(v, "off", w), memberName(w, "off"))};
      });

  const std::string ampWhere = where("ampModes");
  const OrderedJson& ampModes = requireJsonObject(member("ampModes"), ampWhere);
  lib.factoryAmpMode = jsonText(requireJsonMember(ampModes, "factory", ampWhere), memberName(ampWhere, "factory"));
  lib.cloneAmpMode = jsonText(requireJsonMember(ampModes, "clone", ampWhere), memberName(ampWhere, "clone"));

  // Two levels: the outer keys are module ids, and framesByInteger reads each module's effect ids.
  lib.effectTypes =
      integerKeyed<OrderedMap<std::int64_t, std::string>>(member("effectTypes"), where("effectTypes"), framesByInteger);

  // Three levels: the lambda reads the algorithm ids of one module, and framesByText the value
  // keys of one algorithm.
  lib.parameters = integerKeyed<OrderedMap<std::int64_t, OrderedMap<std::string, std::string>>>(
      member("parameters"), where("parameters"), [](const OrderedJson& v, const std::string& w) {
        return integerKeyed<OrderedMap<std::string, std::string>>(v, w, framesByText);
      });

  lib.chainOrderCommands = framesByText(member("chainOrderCommands"), where("chainOrderCommands"));

  lib.globalCommands = textKeyed<OrderedMap<std::int64_t, std::string>>(member("globalCommands"),
                                                                        where("globalCommands"), framesByInteger);

  lib.presetCommands = textKeyed<OrderedMap<std::string, std::string>>(member("presetCommands"),
                                                                       where("presetCommands"), framesByText);
  return lib;
}

// Returns a copy of the frame, or none for an unlisted module.
std::optional<std::string> CommandLibrary::moduleOn(std::int64_t moduleId) const {
  const auto* frames = moduleStates.find(moduleId);
  return frames ? std::optional(frames->on) : std::nullopt;
}

std::optional<std::string> CommandLibrary::moduleOff(std::int64_t moduleId) const {
  const auto* frames = moduleStates.find(moduleId);
  return frames ? std::optional(frames->off) : std::nullopt;
}

// A missing module leaves block null, the second look-up is then skipped, and the result is none,
// just as for a missing effect.
std::optional<std::string> CommandLibrary::effectType(std::int64_t moduleId, std::int64_t effectId) const {
  const auto* block = effectTypes.find(moduleId);
  const std::string* frame = block ? block->find(effectId) : nullptr;
  return frame ? std::optional(*frame) : std::nullopt;
}

std::vector<std::int64_t> CommandLibrary::effectIdsFor(std::int64_t moduleId) const {
  std::vector<std::int64_t> ids;
  if (const auto* block = effectTypes.find(moduleId)) {
    for (const auto& entry : *block) ids.push_back(entry.first);
  }
  // The map holds the ids in document order, so the ascending order has to be made here.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The value key is compared as text, so it must be written just as in the asset: "1" does not find
// "1.0".
std::optional<std::string> CommandLibrary::parameterCommand(std::int64_t moduleId, std::int64_t algId,
                                                            const std::string& valueKey) const {
  const auto* block = parameters.find(moduleId);
  const auto* values = block ? block->find(algId) : nullptr;
  const std::string* frame = values ? values->find(valueKey) : nullptr;
  return frame ? std::optional(*frame) : std::nullopt;
}

// The key must be the flat module names joined with "-", as chainKey makes it; the amp block's
// four names appear singly in it.
std::optional<std::string> CommandLibrary::chainOrderCommand(const std::string& chainKey) const {
  const std::string* frame = chainOrderCommands.find(chainKey);
  return frame ? std::optional(*frame) : std::nullopt;
}

std::optional<std::string> CommandLibrary::globalCommand(const std::string& command, std::int64_t value) const {
  const auto* values = globalCommands.find(command);
  const std::string* frame = values ? values->find(value) : nullptr;
  return frame ? std::optional(*frame) : std::nullopt;
}

// The inner key is the preset's label, so it depends on how PresetRef writes labels. A bank other
// than user reads the factory table.
std::optional<std::string> CommandLibrary::presetSelect(PresetBank bank, int number) const {
  const auto* table = presetCommands.find(bank == PresetBank::user ? "user" : "factory");
  const std::string* frame = table ? table->find(PresetRef{bank, number}.label()) : nullptr;
  return frame ? std::optional(*frame) : std::nullopt;
}

}  // namespace zumbralo
