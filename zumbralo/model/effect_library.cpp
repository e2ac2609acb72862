/*
 * Turns the effect asset into an in-memory library looked up by effect id. Loading runs from the
 * library through each definition to its parameters, and a FormatError caught on the way up gains
 * the name of the effect and of the asset. Both fromJson and the constructor add entries through
 * store, which keeps the definitions in effects_ and their positions in index_; the two must
 * change together. An effect stored again under the same id takes over the earlier one's position.
 */
#include "zumbralo/model/effect_library.h"

#include <stdexcept>

#include "zumbralo/model/json_fields.h"
#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

WidgetType WidgetTypes::fromCode(std::int64_t code) {
  switch (code) {
    case 0: return WidgetType::knob;
    case 1: return WidgetType::toggle;
    case 2: return WidgetType::select;
    case 3: return WidgetType::eqBand;
    // The parameter loader catches this and throws it again as a FormatError, so a new code needs
    // a case here before an asset can use it.
    default: throw std::invalid_argument("unknown widgetType: " + std::to_string(code));
  }
}

int WidgetTypes::code(WidgetType t) {
  // The cast reverses fromCode only while the enumerators' values equal the codes listed there.
  return static_cast<int>(t);
}

std::string WidgetTypes::name(WidgetType t) {
  switch (t) {
    case WidgetType::knob: return "WidgetType.knob";
    case WidgetType::toggle: return "WidgetType.toggle";
    case WidgetType::select: return "WidgetType.select";
    case WidgetType::eqBand: return "WidgetType.eqBand";
  }
  return "WidgetType.knob";
}

namespace {

std::optional<Number> optionalNumber(const OrderedJson& json, const std::string& key, const std::string& where) {
  const OrderedJson* v = jsonMemberOrNull(json, key);
  if (!v) return std::nullopt;
  return jsonNumber(*v, memberName(where, key));
}

}  // namespace

EffectParameter EffectParameter::fromJson(const nlohmann::ordered_json& json) {
  const std::string where = "effect parameter";
  requireJsonObject(json, where);
  EffectParameter p;
  p.name = jsonText(requireJsonMember(json, "name", where), memberName(where, "name"));
  // Once the name is known, later messages quote it, so a broken field can be found among many
  // parameters.
  const std::string named = "effect parameter \"" + p.name + "\"";
  p.algId = jsonInteger(requireJsonMember(json, "algId", named), memberName(named, "algId"));
  p.defaultValue = jsonNumber(requireJsonMember(json, "defaultValue", named), memberName(named, "defaultValue"));
  const std::string widgetWhere = memberName(named, "widgetType");
  const std::int64_t widgetCode = jsonInteger(requireJsonMember(json, "widgetType", named), widgetWhere);
  try {
    p.widgetType = WidgetTypes::fromCode(widgetCode);
  } catch (const std::invalid_argument& e) {
    // An unknown code is a broken asset like any other: it ends the load with the place to fix.
    throw FormatError(widgetWhere + ": " + e.what());
  }
  p.min = optionalNumber(json, "min", named);
  p.max = optionalNumber(json, "max", named);
  p.step = optionalNumber(json, "step", named);
  if (const OrderedJson* unit = jsonMemberOrNull(json, "unit")) p.unit = jsonText(*unit, memberName(named, "unit"));
  if (const OrderedJson* options = jsonMemberOrNull(json, "options")) {
    // Checked here rather than when a view first shows the choices: a broken label then stops
    // the load instead of failing later inside a screen.
    std::vector<std::string> labels;
    // An absent member leaves `options` unset, while an empty array sets it to an empty list.
    for (const auto& label : requireJsonArray(*options, memberName(named, "options"))) {
      labels.push_back(jsonText(label, memberName(named, "options") + " element"));
    }
    p.options = std::move(labels);
  }
  if (const OrderedJson* sync = jsonMemberOrNull(json, "syncToggleAlgId")) {
    p.syncToggleAlgId = jsonInteger(*sync, memberName(named, "syncToggleAlgId"));
  }
  return p;
}

EffectParameter EffectParameter::copyWith(std::optional<std::string> newName, std::optional<std::int64_t> newSyncToggleAlgId,
                                          std::optional<std::int64_t> newSyncToggleMask) const {
  EffectParameter p = *this;
  // An empty argument means "keep", so this method can replace a sync setting but cannot clear
  // one. syncToggleMask is not read in fromJson; here it can be set on a copy.
  if (newName) p.name = std::move(*newName);
  if (newSyncToggleAlgId) p.syncToggleAlgId = newSyncToggleAlgId;
  if (newSyncToggleMask) p.syncToggleMask = newSyncToggleMask;
  return p;
}

EffectDefinition EffectDefinition::fromJson(std::int64_t id, const nlohmann::ordered_json& json) {
  const std::string where = "effect " + std::to_string(id);
  requireJsonObject(json, where);
  EffectDefinition d;
  // The id comes from the key in the asset, not from a member of the effect's own object.
  d.id = id;
  d.name = jsonText(requireJsonMember(json, "name", where), memberName(where, "name"));
  if (const OrderedJson* description = jsonMemberOrNull(json, "descriptionEn")) {
    d.descriptionEn = jsonText(*description, memberName(where, "descriptionEn"));
  }
  // An effect without "alg" is accepted and has no parameters.
  if (const OrderedJson* alg = jsonMemberOrNull(json, "alg")) {
    for (const auto& parameter : requireJsonArray(*alg, memberName(where, "alg"))) {
      requireJsonObject(parameter, memberName(where, "alg") + " element");
      try {
        d.alg.push_back(EffectParameter::fromJson(parameter));
      } catch (const FormatError& e) {
        throw FormatError(where + ": " + e.what());  // say which effect holds the broken parameter
      }
    }
  }
  return d;
}

EffectLibrary::EffectLibrary(std::vector<EffectDefinition> effects) {
  // Going through store means that of two definitions with one id, the later wins.
  for (auto& d : effects) store(std::move(d));
}

EffectLibrary EffectLibrary::fromJson(const nlohmann::ordered_json& json) {
  const std::string where = "effect_library";
  requireJsonObject(json, where);
  EffectLibrary library;
  for (const auto& [key, value] : json.items()) {
    // Stays outside the try because it already receives `where`; inside, the asset's name could
    // appear twice in the message.
    const std::int64_t id = decimalIntegerKey(key, where);
    try {
      library.store(EffectDefinition::fromJson(id, value));
    } catch (const FormatError& e) {
      throw FormatError(where + ": " + e.what());  // the load names the asset it stopped at
    }
  }
  return library;
}

EffectLibrary EffectLibrary::withEffects(const std::vector<EffectDefinition>& definitions) const {
  // Works on a copy, so this library and pointers obtained from it are unaffected.
  EffectLibrary next = *this;
  for (const auto& d : definitions) next.store(d);
  return next;
}

const EffectDefinition* EffectLibrary::find(std::int64_t id) const {
  auto it = index_.find(id);
  // The pointer leads into this library's own storage, so it must not be kept beyond the library's
  // life.
  return it == index_.end() ? nullptr : &effects_[it->second];
}

void EffectLibrary::store(EffectDefinition definition) {
  auto it = index_.find(definition.id);
  if (it != index_.end()) {
    // Replacing in place leaves the positions of all other entries, and so index_, valid.
    effects_[it->second] = std::move(definition);
    return;
  }
  // The size before the append is the new entry's position, so this must come before push_back. It
  // also reads the id before the definition is moved away.
  index_.emplace(definition.id, effects_.size());
  effects_.push_back(std::move(definition));
}

}  // namespace zumbralo
