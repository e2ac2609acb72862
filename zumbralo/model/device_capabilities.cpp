/*
 * Turns the capabilities asset into per-model tables and answers questions from them: which pedal
 * a device name belongs to, which effects a block can offer, and where an effect comes from. The
 * parser fills the tables once, and the const queries only look things up. A missing table has a
 * meaning of its own: without an effects list a block is not restricted, and without a stock list
 * no origin is given. The origin text and the list badge both rest on the same origin lookup, so
 * they cannot disagree.
 */
#include "zumbralo/model/device_capabilities.h"

#include <algorithm>

#include <QString>

#include "zumbralo/model/json_fields.h"

namespace zumbralo {

std::string label(ModelOrigin origin) {
  // With no default case a compiler can warn when an origin is added but not handled; the return
  // after the switch serves qor and keeps every path returning a value.
  switch (origin) {
    case ModelOrigin::cinderVane: return "CV";
    case ModelOrigin::emberCrate: return "EC";
    case ModelOrigin::torvane2: return "T2";
    case ModelOrigin::qor: break;
  }
  return "QOR";
}

std::string name(ModelOrigin origin) {
  switch (origin) {
    case ModelOrigin::cinderVane: return "ModelOrigin.cinderVane";
    case ModelOrigin::emberCrate: return "ModelOrigin.emberCrate";
    case ModelOrigin::torvane2: return "ModelOrigin.torvane2";
    case ModelOrigin::qor: break;
  }
  return "ModelOrigin.qor";
}

namespace {

const std::string kAsset = "device_capabilities";

// Device names may carry any letters, so the lower case is Unicode's, not just ASCII's.
std::string lowered(const std::string& text) {
  return QString::fromStdString(text).toLower().toStdString();
}

std::vector<std::string> patterns(const OrderedJson& match, const std::string& key, const std::string& where) {
  const std::string w = memberName(where, key);
  std::vector<std::string> out;
  for (const auto& p : requireJsonArray(requireJsonMember(match, key, where), w)) {
    // Patterns are lowered once here and the device name in detect, both by the same function; a
    // pattern left in mixed case would never match.
    out.push_back(lowered(jsonText(p, w + " element")));
  }
  return out;
}

std::vector<std::int64_t> integers(const OrderedJson& list, const std::string& where) {
  std::vector<std::int64_t> out;
  // Order and duplicates are kept as the asset has them, since the order of the qorModels lists
  // decides the order of the ids offered.
  for (const auto& v : requireJsonArray(list, where)) out.push_back(jsonInteger(v, where + " element"));
  return out;
}

// An optional per-block table: absent, or anything but an object, means the model has none.
std::optional<OrderedMap<std::int64_t, std::vector<std::int64_t>>> blockTable(const OrderedJson& entry,
                                                                              const std::string& key,
                                                                              const std::string& where) {
  const OrderedJson* table = jsonMember(entry, key);
  if (!table || !table->is_object()) return std::nullopt;
  const std::string w = memberName(where, key);
  OrderedMap<std::int64_t, std::vector<std::int64_t>> out;
  for (const auto& [module, list] : table->items()) {
    // JSON keys are text, so the block number is parsed from the key. Only the table as a whole is
    // optional: once it is an object, each list in it must be an array of integers.
    out.set(decimalIntegerKey(module, w), integers(list, w + " " + module));
  }
  return out;
}

DeviceCapabilities::EffectSets asSets(const OrderedMap<std::int64_t, std::vector<std::int64_t>>& table) {
  DeviceCapabilities::EffectSets sets;
  // The effects and stock tables are only asked whether they contain an id, so the order can be
  // given up for a quick lookup.
  for (const auto& [module, ids] : table) sets.set(module, std::set<std::int64_t>(ids.begin(), ids.end()));
  return sets;
}

std::optional<DeviceModel> assetModel(const std::string& key) {
  // Only the three pedal words name models; `unknown` has none.
  return deviceModelFromStoredWord(key);
}

ModelOrigin originOfModel(DeviceModel m) {
  switch (m) {
    case DeviceModel::cinderVane: return ModelOrigin::cinderVane;
    case DeviceModel::emberCrate: return ModelOrigin::emberCrate;
    // Every other model lands here, `unknown` included, so a caller that may hold `unknown` has to
    // rule it out first, as listBadge does.
    default: return ModelOrigin::torvane2;
  }
}

bool isUserSlotEffect(std::int64_t effectId) {
  // The ranges include both ends, and 421 lies between the first two without belonging to either.
  return (effectId >= 416 && effectId <= 420) || (effectId >= 422 && effectId <= 426) ||
         (effectId >= 901 && effectId <= 910);
}

}  // namespace

DeviceCapabilities DeviceCapabilities::fromJson(const nlohmann::ordered_json& json) {
  requireJsonObject(json, kAsset);
  const std::string modelsWhere = memberName(kAsset, "models");
  const OrderedJson& models = requireJsonObject(requireJsonMember(json, "models", kAsset), modelsWhere);
  DeviceCapabilities caps;
  for (const auto& [key, entry] : models.items()) {
    const std::optional<DeviceModel> model = assetModel(key);
    if (!model) continue;  // not a pedal of the family: skipped without a look
    const std::string where = kAsset + " model " + key;
    requireJsonObject(entry, where);
    const std::string matchWhere = memberName(where, "match");
    const OrderedJson& match = requireJsonObject(requireJsonMember(entry, "match", where), matchWhere);
    NamePatterns names;
    names.ble = patterns(match, "ble", matchWhere);
    names.usb = patterns(match, "usb", matchWhere);
    const std::string display =
        jsonText(requireJsonMember(entry, "displayName", where), memberName(where, "displayName"));
    auto effects = blockTable(entry, "effects", where);
    auto stock = blockTable(entry, "stock", where);
    auto qorModels = blockTable(entry, "qorModels", where);

    // A missing table is left unset, not stored empty. The difference counts: a block without an
    // effects list allows every selectable id, while a block with an empty list allows none.
    if (effects) caps.effects.set(*model, asSets(*effects));
    caps.match.set(*model, std::move(names));
    caps.displayNames.set(*model, display);
    if (stock) caps.stock.set(*model, asSets(*stock));
    if (qorModels) caps.qorModels.set(*model, std::move(*qorModels));
  }
  return caps;
}

DeviceModel DeviceCapabilities::detect(TransportKind kind, const std::string& deviceName) const {
  const std::string lowerName = lowered(deviceName);
  // Models are tried in asset order and the first pattern found anywhere in the name wins. If an
  // earlier model has "crate" and a later one "crate x", the name "Crate X 01" goes to the earlier
  // one, so overlapping patterns depend on that order.
  for (const auto& [model, names] : match) {
    const auto& list = kind == TransportKind::usb ? names.usb : names.ble;
    for (const auto& pattern : list) {
      if (lowerName.find(pattern) != std::string::npos) return model;
    }
  }
  return DeviceModel::unknown;
}

std::string DeviceCapabilities::displayName(DeviceModel model) const {
  const std::string* shown = displayNames.find(model);
  // A model without an entry in the asset, such as `unknown`, falls back to its built-in label.
  return shown ? *shown : label(model);
}

std::vector<std::int64_t> DeviceCapabilities::availableEffectIds(const CommandLibrary& commands, DeviceModel model,
                                                                 std::int64_t moduleId, bool otherPedalModels) const {
  // Starts from the ids that have a select frame and narrows them to the model's list, then
  // appends the custom models if asked. With selectable 1, 2, 3, 5, allowed 1, 3 and custom 5, 3,
  // 9 the result is 1, 3, 5: 3 is already there and 9 has no frame.
  const std::vector<std::int64_t> selectable = commands.effectIdsFor(moduleId);
  std::vector<std::int64_t> out;
  const EffectSets* sets = effects.find(model);
  const std::set<std::int64_t>* allowed = sets ? sets->find(moduleId) : nullptr;
  for (std::int64_t id : selectable) {
    if (!allowed || allowed->count(id)) out.push_back(id);
  }
  if (!otherPedalModels) return out;
  for (std::int64_t id : qorModelIds(model, moduleId)) {
    // Checked against the growing result, so an id repeated in the custom list is added once. The
    // binary search below relies on `selectable` being in ascending order.
    const bool listed = std::find(out.begin(), out.end(), id) != out.end();
    // An id without an effect-select frame could not be picked on the pedal.
    const bool hasFrame = std::binary_search(selectable.begin(), selectable.end(), id);
    if (!listed && hasFrame) out.push_back(id);
  }
  return out;
}

std::vector<std::int64_t> DeviceCapabilities::qorModelIds(DeviceModel model, std::int64_t moduleId) const {
  const auto* table = qorModels.find(model);
  const auto* ids = table ? table->find(moduleId) : nullptr;
  // No table for the model and no list for the block both give an empty list.
  return ids ? *ids : std::vector<std::int64_t>{};
}

std::optional<ModelOrigin> DeviceCapabilities::originOf(DeviceModel model, std::int64_t moduleId,
                                                        std::int64_t effectId) const {
  if (isUserSlotEffect(effectId)) return std::nullopt;
  const EffectSets* own = stock.find(model);
  // Without a stock list for this block nothing can be told apart, so the answer is none; going on
  // would mark stock effects as custom. This also covers `unknown`, which never gets a stock
  // table.
  if (!own || !own->contains(moduleId)) return std::nullopt;
  // The Torvane 2 is asked only for itself: its own effects never count as native elsewhere.
  for (DeviceModel candidate : {model, DeviceModel::cinderVane, DeviceModel::emberCrate}) {
    const EffectSets* sets = stock.find(candidate);
    const std::set<std::int64_t>* ids = sets ? sets->find(moduleId) : nullptr;
    // The model itself is the first candidate, so an effect found in several stock lists counts as
    // its own: on an Ember Crate, one shared with the Cinder Vane gives emberCrate.
    if (ids && ids->count(effectId)) return originOfModel(candidate);
  }
  return ModelOrigin::qor;
}

std::optional<std::string> DeviceCapabilities::modelOrigin(DeviceModel model, std::int64_t moduleId,
                                                           std::int64_t effectId) const {
  const std::optional<ModelOrigin> origin = originOf(model, moduleId, effectId);
  if (!origin) return std::nullopt;
  switch (*origin) {
    case ModelOrigin::cinderVane: return "Native " + displayName(DeviceModel::cinderVane);
    case ModelOrigin::emberCrate: return "Native " + displayName(DeviceModel::emberCrate);
    case ModelOrigin::torvane2: return "Native " + displayName(DeviceModel::torvane2);
    case ModelOrigin::qor: break;
  }
  return "Custom implemented by Qor";
}

std::optional<ModelOrigin> DeviceCapabilities::listBadge(DeviceModel model, std::int64_t moduleId,
                                                         std::int64_t effectId) const {
  const std::optional<ModelOrigin> origin = originOf(model, moduleId, effectId);
  // An effect native to the connected pedal gets no badge, while a Cinder Vane effect on an Ember
  // Crate keeps its cinderVane origin. The check for `unknown` is needed because originOfModel
  // would turn it into torvane2.
  if (origin && model != DeviceModel::unknown && *origin == originOfModel(model)) return std::nullopt;
  return origin;
}

}  // namespace zumbralo
