/*
 * Loads a table of EQ models from JSON and answers what a parameter's knob value means. fromJson
 * runs readModel, readParam and readMap, which extend the place text for errors, and a FormatError
 * ends the load without a partial table. Afterwards QorEqParam::text resolves a value through
 * real() and the map, while definition() restates a model as an EffectDefinition without maps or
 * texts. The lookups return the first match as a pointer into the table, which must stay alive and
 * unchanged while the pointer is used.
 */
#include "zumbralo/model/qor/qor_eq_models.h"

#include <algorithm>
#include <cmath>

#include "zumbralo/model/qor/qor_asset_fields.h"
#include "zumbralo/model/qor/qor_value_grid.h"
#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

namespace {

using Json = nlohmann::ordered_json;
using F = QorAssetFields;

std::string fixed(double v, int decimals) { return qorFixed(v, decimals); }

QorEqMap readMap(const Json& json, const std::string& where) {
  F::object(json, where);
  QorEqMap map;
  map.base = F::number(json, "base", where).toDouble();
  map.k = F::number(json, "k", where).toDouble();
  map.k_neg = F::number(json, "k_neg", where).toDouble();
  if (const Json* off = F::optionalMember(json, "off")) map.off = F::number(*off, where + ": \"off\"");
  return map;
}

QorEqParam readParam(const Json& json, const std::string& where) {
  F::object(json, where);
  QorEqParam p;
  p.name = F::text(json, "name", where);
  p.algId = F::integer(json, "algId", where);
  p.min = F::knobNumber(json, "min", where);
  p.max = F::knobNumber(json, "max", where);
  p.step = F::knobNumber(json, "step", where);
  p.defaultValue = F::knobNumber(json, "defaultValue", where);
  F::requireKnobGrid(p.min, p.max, p.step, where);
  p.kind = F::text(json, "kind", where);
  p.texts = F::optionalTexts(json, "texts", where);
  if (const Json* map = F::optionalMember(json, "map")) p.map = readMap(*map, where + ": \"map\"");
  return p;
}

QorEqModel readModel(const Json& json, const std::string& where) {
  F::object(json, where);
  QorEqModel m;
  m.fxId = F::integer(json, "fxId", where);
  std::string id = F::text(json, "effectId", where);
  // hexId accepts digits alone: "0x1F" becomes "1F", read as 31.
  if (auto at = id.find("0x"); at != std::string::npos) id.erase(at, 2);
  m.effectId = F::hexId(id, where + ": \"effectId\"");
  // Read for its check alone: the value is not kept, yet a missing or non-integer index stops the
  // load.
  F::integer(json, "index", where);
  m.name = F::text(json, "name", where);
  m.key = F::text(json, "key", where);
  if (const Json* d = F::optionalMember(json, "descriptionEn")) {
    if (!d->is_string()) throw FormatError(where + ": \"descriptionEn\" is not a text");
    m.descriptionEn = d->get<std::string>();
  }
  const Json& params = F::list(F::member(json, "params", where), where + ": \"params\"");
  for (std::size_t i = 0; i < params.size(); ++i) {
    m.params.push_back(readParam(params[i], where + ": param " + std::to_string(i)));
  }
  return m;
}

}  // namespace

// Exponential in the knob value, with a slope of its own below 0; both sides meet at base. With
// base 1000, k 0.01 and k_neg 0.02, 100 gives 2000 and -50 gives 500.
double QorEqMap::real(double v) const {
  return v >= 0 ? base * std::exp2(k * v) : base * std::exp2(k_neg * v);
}

// Inverse of real() for a positive base and slopes: the sign of the exponent picks the side. With
// base 1000 and k 0.01, 2000 gives exponent 1 and index 100. The floor of 1e-9 keeps the logarithm
// finite for a typed 0 or negative number.
double QorEqMap::index(double r) const {
  const double e = std::log2(std::max(r, 1e-9) / base);
  return e >= 0 ? e / k : e / k_neg;
}

std::optional<double> QorEqParam::real(double v) const {
  // The inner max keeps the bounds in the order std::clamp needs; a range given backwards
  // collapses to min.
  const double clamped = std::clamp(v, min.toDouble(), std::max(min.toDouble(), max.toDouble()));
  if (!map) return clamped;
  if (map->off) {
    const double off = map->off->toDouble();
    // An off point at the bottom of the range switches off downwards, anywhere else upwards.
    const bool isOff = off <= min.toDouble() ? clamped <= off : clamped >= off;
    // With a range of 0..100, an off point of 0 switches off just 0, and one of 95 switches off
    // 95..100.
    if (isOff) return std::nullopt;
  }
  return map->real(clamped);
}

std::string QorEqParam::text(double v) const {
  // A listed text wins over the off state and the kind, and is looked up with v as given, not
  // clamped.
  if (auto it = texts.find(formatParamValueKey(v)); it != texts.end()) return it->second;
  const std::optional<double> r = real(v);
  if (!r) return "Off";
  if (kind == "db") return (*r > 0 ? "+" : "") + fixed(*r, 1) + "dB";
  if (kind == "q") return fixed(*r, 2);
  if (kind == "onoff") return v >= 0.5 ? "On" : "Off";
  if (kind == "vol") return fixed(std::round(v), 0);
  // A kind not named above is shown as a frequency.
  return qorEqHzText(*r);
}

Number QorEqParam::snap(double v) const { return qorSnapValue(v, min, max, step); }

const QorEqParam* QorEqModel::param(std::int64_t algId) const {
  for (const auto& p : params) {
    if (p.algId == algId) return &p;
  }
  return nullptr;
}

EffectDefinition QorEqModel::definition() const {
  EffectDefinition d;
  d.id = fxId;
  d.name = name;
  d.descriptionEn = descriptionEn;
  for (const auto& p : params) {
    EffectParameter e;
    e.name = p.name;
    e.algId = p.algId;
    e.defaultValue = p.defaultValue;
    e.widgetType = p.kind == "onoff" ? WidgetType::toggle : WidgetType::knob;
    e.min = p.min;
    e.max = p.max;
    e.step = p.step;
    d.alg.push_back(std::move(e));
  }
  return d;
}

QorEqModels QorEqModels::fromJson(const nlohmann::ordered_json& json) {
  F::object(json, "qor_eq_models");
  const Json& models = F::list(F::member(json, "models", "qor_eq_models"), "qor_eq_models: \"models\"");
  QorEqModels table;
  for (std::size_t i = 0; i < models.size(); ++i) {
    table.models.push_back(readModel(models[i], "qor_eq_models: model " + std::to_string(i)));
  }
  return table;
}

const QorEqModel* QorEqModels::byFxId(std::int64_t fxId) const {
  for (const auto& m : models) {
    if (m.fxId == fxId) return &m;
  }
  return nullptr;
}

const QorEqModel* QorEqModels::byEffectId(std::uint32_t effectId) const {
  for (const auto& m : models) {
    if (m.effectId == effectId) return &m;
  }
  return nullptr;
}

std::vector<std::int64_t> QorEqModels::fxIds() const {
  std::vector<std::int64_t> ids;
  for (const auto& m : models) ids.push_back(m.fxId);
  return ids;
}

std::string qorEqHzText(double x) {
  // The limits sit just below the round numbers because of rounding: 9996 would read 10.00kHz with
  // two decimals and reads 10.0kHz instead, and 999.6 reads 1.00kHz, not 1000Hz.
  if (x >= 9995) return fixed(x / 1000, 1) + "kHz";
  if (x >= 999.5) return fixed(x / 1000, 2) + "kHz";
  return fixed(std::round(x), 0) + "Hz";
}

}  // namespace zumbralo
