/*
 * Reads the FX asset into models and per-block stock extras, then derives a variant of the whole
 * table for each pedal layout on demand. Each entry becomes either a model or a stock block, and
 * lookups try a model of the block first and its stock extras second. inLayout builds a variant
 * once, under a lock, and keeps it in a cache that moves along with the table it was built from.
 * Variants must be derived from the base table, since applying a layout twice would shift the
 * delay indexes twice. The free functions at the end parse display texts and work out the Ember
 * Crate's extra knobs.
 */
#include "zumbralo/model/qor/qor_fx_models.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "zumbralo/model/qor/qor_asset_fields.h"
#include "zumbralo/model/qor/qor_value_grid.h"
#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

namespace {

using Json = nlohmann::ordered_json;
using F = QorAssetFields;

int smallInteger(const Json& json, const std::string& key, const std::string& where) {
  const std::int64_t v = F::integer(json, key, where);
  // Checked before the cast, so an oversized number is reported instead of being cut down to a
  // different int.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
    throw FormatError(where + ": \"" + key + "\" is out of range");
  }
  return static_cast<int>(v);
}

QorFxParam readParam(const Json& json, const std::string& where) {
  F::object(json, where);
  QorFxParam p;
  p.name = F::text(json, "name", where);
  p.algId = F::integer(json, "algId", where);
  // Both name and number must match; a "Trail" at another number keeps its name.
  if (p.name == "Trail" && p.algId == 7) p.name = "Trails";
  p.min = F::knobNumber(json, "min", where);
  p.max = F::knobNumber(json, "max", where);
  p.step = F::knobNumber(json, "step", where);
  p.defaultValue = F::knobNumber(json, "defaultValue", where);
  // Needs all three numbers, so it follows them. Later snapping uses this grid without checking it
  // again.
  F::requireKnobGrid(p.min, p.max, p.step, where);
  p.kind = F::text(json, "kind", where);
  p.texts = F::optionalTexts(json, "texts", where);
  return p;
}

std::vector<QorFxParam> readParams(const Json& json, const std::string& key, const std::string& where) {
  const Json& list = F::list(F::member(json, key, where), where + ": \"" + key + "\"");
  std::vector<QorFxParam> params;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The position goes into the error text, which then reads like: qor FX models: entry 3:
    // "params" 0.
    params.push_back(readParam(list[i], where + ": \"" + key + "\" " + std::to_string(i)));
  }
  return params;
}

QorFxModel readModel(const Json& json, const std::string& where) {
  F::object(json, where);
  QorFxModel m;
  m.block = smallInteger(json, "block", where);
  m.fxId = F::integer(json, "fxId", where);
  std::string id = F::text(json, "effectId", where);
  // The prefix is optional: "0x1A" and "1A" both reach hexId as "1A".
  if (id.rfind("0x", 0) == 0) id.erase(0, 2);
  m.effectId = F::hexId(id, where + ": \"effectId\"");
  m.index = smallInteger(json, "index", where);
  m.name = F::text(json, "name", where);
  m.key = F::text(json, "key", where);
  // A model without a description is still playable: missing or null reads as "".
  if (const Json* description = F::optionalMember(json, "descriptionEn")) {
    if (!description->is_string()) throw FormatError(where + ": \"descriptionEn\" is not a text");
    m.descriptionEn = description->get<std::string>();
  }
  m.params = readParams(json, "params", where);
  return m;
}

QorFxStockBlock readStockBlock(const Json& json, const std::string& where) {
  F::object(json, where);
  QorFxStockBlock b;
  b.block = smallInteger(json, "block", where);
  const Json& ids = F::list(F::member(json, "stockFxIds", where), where + ": \"stockFxIds\"");
  for (const auto& id : ids) {
    if (!id.is_number_integer()) throw FormatError(where + ": \"stockFxIds\" holds a value that is not an integer");
    b.stockFxIds.push_back(id.get<std::int64_t>());
  }
  b.stockExtraParams = readParams(json, "stockExtraParams", where);
  return b;
}

const QorFxParam* firstWithAlgId(const std::vector<QorFxParam>& params, std::int64_t algId) {
  for (const auto& p : params) {
    if (p.algId == algId) return &p;
  }
  return nullptr;
}

// The knob that takes the place of parameter 6 of model 755 on firmware with the 0.97 models.
QorFxParam sensParam() {
  QorFxParam p;
  p.name = "Sens";
  p.algId = 6;
  p.min = Number(-50);
  p.max = Number(50);
  p.step = Number(1);
  p.defaultValue = Number(0);
  p.kind = "sens";
  return p;
}

// ---- parsing of display texts ----

std::string trimmed(const std::string& s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool allDigits(const std::string& s) {
  // An empty side of a fraction is not a number, so "/4" is refused.
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Returns how many digits follow, not where they end; 0 when `at` is the end of the text.
std::size_t digitsFrom(const std::string& s, std::size_t at) {
  std::size_t i = at;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  return i - at;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// QorFxParam

QorFxParam QorFxParam::fromJson(const nlohmann::ordered_json& json) { return readParam(json, "qor FX parameter"); }

QorFxParam QorFxParam::withAlgId(std::int64_t id) const {
  QorFxParam p = *this;
  p.algId = id;
  return p;
}

EffectParameter QorFxParam::toEffectParameter() const {
  EffectParameter e;
  e.name = name;
  e.algId = algId;
  e.defaultValue = defaultValue;
  // Of the kinds, "onoff" and "stereo" become toggles and "ms" sets the unit. The display texts
  // are not carried over.
  e.widgetType = (kind == "onoff" || kind == "stereo") ? WidgetType::toggle : WidgetType::knob;
  e.min = min;
  e.max = max;
  e.step = step;
  if (kind == "ms") e.unit = "ms";
  return e;
}

std::string QorFxParam::text(double value) const {
  // Snapping first makes the text describe the value a write would send, and lets it match a key
  // in `texts`.
  const Number snapped = qorSnapValue(value, min, max, step);
  const double v = snapped.toDouble();
  if (auto it = texts.find(formatParamValueKey(v)); it != texts.end()) return it->second;
  // Reached when no own text matches. The fraction is rounded away, halves away from zero, so a
  // snapped 2.5 shows as "3".
  const auto a = static_cast<std::int64_t>(std::round(v));
  if (kind == "ms") return std::to_string(a) + "ms";
  if (kind == "off") return a == 0 ? "Off" : std::to_string(a);
  if (kind == "onoff") return a != 0 ? "On" : "Off";
  return std::to_string(a);
}

// Toggle kinds do not count unless they bring texts of their own.
bool QorFxParam::hasOwnText() const { return !texts.empty() || kind == "ms" || kind == "off"; }

// ---------------------------------------------------------------------------------------------
// QorFxModel

QorFxModel QorFxModel::fromJson(const nlohmann::ordered_json& json) { return readModel(json, "qor FX model"); }

const QorFxParam* QorFxModel::param(std::int64_t algId) const { return firstWithAlgId(params, algId); }

EffectDefinition QorFxModel::definition() const {
  EffectDefinition d;
  d.id = fxId;
  d.name = name;
  d.descriptionEn = descriptionEn;
  for (const auto& p : params) d.alg.push_back(p.toEffectParameter());
  return d;
}

QorFxModel QorFxModel::inLayout(const QorFxLayout& layout) const {
  const bool sens = layout.models097 && fxId == 755;
  if (!layout.emberCrate && !sens) return *this;
  QorFxModel m = *this;
  // A delay with index 2 gets index 11 on the Ember Crate; reverbs keep theirs.
  if (layout.emberCrate && block == 7) m.index += 9;
  if (sens) {
    for (auto& p : m.params) {
      // Replaced in place, so the knob order stays. A model without parameter 6 gains nothing.
      if (p.algId == 6) p = sensParam();
    }
  }
  return m;
}

// ---------------------------------------------------------------------------------------------
// QorFxStockBlock

QorFxStockBlock QorFxStockBlock::fromJson(const nlohmann::ordered_json& json) {
  return readStockBlock(json, "qor FX stock block");
}

const std::vector<QorFxParam>& QorFxStockBlock::paramsFor(std::int64_t fxId) const {
  auto it = perEffect.find(fxId);
  // An effect's own list replaces the shared one completely; the two are not combined.
  return it != perEffect.end() ? it->second : stockExtraParams;
}

// Looks at the shared list alone; extraOf is the lookup that respects an effect's own list.
const QorFxParam* QorFxStockBlock::extra(std::int64_t algId) const { return firstWithAlgId(stockExtraParams, algId); }

const QorFxParam* QorFxStockBlock::extraOf(std::int64_t fxId, std::int64_t algId) const {
  return firstWithAlgId(paramsFor(fxId), algId);
}

// ---------------------------------------------------------------------------------------------
// QorFxModels

struct QorFxModels::LayoutCache {
  // Guards `tables`, including the building of a new one.
  std::mutex mutex;
  // An empty pointer means not built yet. The tables stay where they are while others are added,
  // which the references returned by inLayout depend on.
  std::unordered_map<QorFxLayout, std::unique_ptr<QorFxModels>> tables;
};

QorFxModels::QorFxModels() : cache_(std::make_shared<LayoutCache>()) {}

QorFxModels::QorFxModels(std::vector<QorFxModel> models, std::map<int, QorFxStockBlock> stockBlocks)
    : models_(std::move(models)), stockBlocks_(std::move(stockBlocks)), cache_(std::make_shared<LayoutCache>()) {}

// The cache goes along with the models because its tables were built from them. The source is left
// empty but with a new cache, so its inLayout can still lock.
QorFxModels::QorFxModels(QorFxModels&& o) noexcept
    : models_(std::move(o.models_)), stockBlocks_(std::move(o.stockBlocks_)), cache_(std::move(o.cache_)) {
  o.models_.clear();
  o.stockBlocks_.clear();
  o.cache_ = std::make_shared<LayoutCache>();
}

QorFxModels& QorFxModels::operator=(QorFxModels&& o) noexcept {
  // Without this test, assigning an object to itself would clear its tables. An assignment also
  // lets go of the old cache, so do not keep references from this object's inLayout across it.
  if (this != &o) {
    models_ = std::move(o.models_);
    stockBlocks_ = std::move(o.stockBlocks_);
    cache_ = std::move(o.cache_);
    o.models_.clear();
    o.stockBlocks_.clear();
    o.cache_ = std::make_shared<LayoutCache>();
  }
  return *this;
}

QorFxModels::~QorFxModels() = default;

QorFxModels QorFxModels::fromJson(const nlohmann::ordered_json& json) {
  const std::string where = "qor FX models";
  F::object(json, where);
  const Json& entries = F::list(F::member(json, "models", where), where + ": \"models\"");
  std::vector<QorFxModel> models;
  std::map<int, QorFxStockBlock> stockBlocks;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string at = where + ": entry " + std::to_string(i);
    const Json& entry = F::object(entries[i], at);
    // The presence of this key alone decides how the entry is read. A later entry for the same
    // block replaces the earlier one.
    if (entry.contains("stockExtraParams")) {
      QorFxStockBlock b = readStockBlock(entry, at);
      const int block = b.block;
      stockBlocks.insert_or_assign(block, std::move(b));
    } else {
      models.push_back(readModel(entry, at));
    }
  }
  return QorFxModels(std::move(models), std::move(stockBlocks));
}

// Duplicates resolve in opposite ways: for a repeated fxId this table's model is found first, but
// for a repeated block the other table's stock entry wins. The result starts with an empty cache.
QorFxModels QorFxModels::merged(const QorFxModels& other) const {
  std::vector<QorFxModel> models = models_;
  models.insert(models.end(), other.models_.begin(), other.models_.end());
  std::map<int, QorFxStockBlock> blocks = stockBlocks_;
  for (const auto& [block, entry] : other.stockBlocks_) blocks.insert_or_assign(block, entry);
  return QorFxModels(std::move(models), std::move(blocks));
}

const QorFxModel* QorFxModels::byFxId(std::int64_t fxId) const {
  for (const auto& m : models_) {
    if (m.fxId == fxId) return &m;
  }
  return nullptr;
}

const QorFxModel* QorFxModels::byEffectId(std::uint32_t effectId) const {
  for (const auto& m : models_) {
    if (m.effectId == effectId) return &m;
  }
  return nullptr;
}

std::vector<std::int64_t> QorFxModels::fxIdsOf(int block) const {
  std::vector<std::int64_t> ids;
  for (const auto& m : models_) {
    if (m.block == block) ids.push_back(m.fxId);
  }
  return ids;
}

const QorFxParam* QorFxModels::paramOf(int block, std::int64_t fxId, std::int64_t algId) const {
  const QorFxModel* m = byFxId(fxId);
  // For a model of this block the answer is final, so an unknown number gives null and does not
  // fall back to the stock extras.
  if (m && m->block == block) return m->param(algId);
  return stockExtra(block, fxId, algId);
}

bool QorFxModels::isExtendedStock(int block, std::int64_t fxId) const {
  auto it = stockBlocks_.find(block);
  if (it == stockBlocks_.end()) return false;
  for (auto id : it->second.stockFxIds) {
    if (id == fxId) return true;
  }
  return false;
}

const QorFxParam* QorFxModels::stockExtra(int block, std::int64_t fxId, std::int64_t algId) const {
  if (!isExtendedStock(block, fxId)) return nullptr;
  // at() cannot throw here, because isExtendedStock has just found the block.
  return stockBlocks_.at(block).extraOf(fxId, algId);
}

EffectDefinition QorFxModels::withStockExtras(int block, const EffectDefinition& definition) const {
  if (!isExtendedStock(block, definition.id)) return definition;
  const std::vector<QorFxParam>& extras = stockBlocks_.at(block).paramsFor(definition.id);
  EffectDefinition d;
  d.id = definition.id;
  d.name = definition.name;
  d.descriptionEn = definition.descriptionEn;
  // An extra knob replaces a stock parameter with the same number.
  for (const auto& p : definition.alg) {
    if (!firstWithAlgId(extras, p.algId)) d.alg.push_back(p);
  }
  // Extras go last, so a replaced knob also changes place: stock 1, 3, 4 with extras 3 and 6 gives
  // 1, 4, 3, 6.
  for (const auto& e : extras) d.alg.push_back(e.toEffectParameter());
  return d;
}

const QorFxModels& QorFxModels::inLayout(const QorFxLayout& layout) const {
  if (layout.isPlain()) return *this;
  std::lock_guard lock(cache_->mutex);
  // Creates an empty slot on first use. If building throws, the slot stays empty and the next call
  // tries again.
  auto& slot = cache_->tables[layout];
  if (slot) return *slot;

  std::vector<QorFxModel> models;
  models.reserve(models_.size());
  for (const auto& m : models_) models.push_back(m.inLayout(layout));

  std::map<int, QorFxStockBlock> blocks;
  if (layout.emberCrate) {
    // On the Ember Crate only what its own features unlock has extra knobs.
    if (layout.extraKnobs) blocks = qorEcXknobsStock(stockBlocks_);
    if (layout.chorusStereo) {
      // Block 6 is taken over as it stands. It cannot overwrite an extra-knob entry, since
      // qorEcXknobsStock yields blocks 7 and 8 at most.
      if (auto it = stockBlocks_.find(6); it != stockBlocks_.end()) blocks.insert_or_assign(6, it->second);
    }
  } else {
    blocks = stockBlocks_;
  }
  slot = std::make_unique<QorFxModels>(std::move(models), std::move(blocks));
  return *slot;
}

// ---------------------------------------------------------------------------------------------

std::optional<double> qorFxTextNumber(const std::string& input) {
  std::string s = trimmed(input);
  if (s == "Flat") return 0.0;
  // "1/8" gives 0.125. Both sides must be plain digits, so a space or a dot beside them gives
  // none.
  if (auto slash = s.find('/'); slash != std::string::npos) {
    const std::string num = s.substr(0, slash);
    const std::string den = s.substr(slash + 1);
    if (!allDigits(num) || !allDigits(den)) return std::nullopt;
    const double d = qorParseDecimal(den);
    // A zero denominator stands for no note length, not an infinite one.
    if (d == 0) return std::nullopt;
    return qorParseDecimal(num) / d;
  }

  // Texts around "Flat" form one signed scale: "Dark 3.5" gives -3.5, "Flat" 0 and "Thin 3.5"
  // gives 3.5.
  bool dark = false;
  std::size_t i = 0;
  if (s.rfind("Dark ", 0) == 0) {
    dark = true;
    i = 5;
  } else if (s.rfind("Thin ", 0) == 0) {
    i = 5;
  }
  const std::size_t numberStart = i;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  const std::size_t whole = digitsFrom(s, i);
  if (whole == 0) return std::nullopt;
  i += whole;
  // A point needs digits on both sides, so ".5" and "5." give none.
  if (i < s.size() && s[i] == '.') {
    const std::size_t fraction = digitsFrom(s, i + 1);
    if (fraction == 0) return std::nullopt;
    i += 1 + fraction;
  }
  const double value = qorParseDecimal(s.substr(numberStart, i - numberStart));
  while (i < s.size() && s[i] == ' ') ++i;
  const std::string unit = s.substr(i);
  // Anything left over that is not one of these units rejects the whole text, so "12dB" gives
  // none.
  if (!unit.empty() && unit != "kHz" && unit != "Hz" && unit != "ms" && unit != "s") return std::nullopt;
  if (dark) return -value;
  // kHz is the one unit that is scaled: "1.2 kHz" gives 1200, while "500ms" gives 500 and "2s"
  // gives 2.
  if (unit == "kHz") return value * 1000;
  return value;
}

std::map<int, QorFxStockBlock> qorEcXknobsStock(const std::map<int, QorFxStockBlock>& stockBlocks) {
  std::map<int, QorFxStockBlock> result;
  if (auto it = stockBlocks.find(7); it != stockBlocks.end()) {
    QorFxStockBlock delays;
    delays.block = 7;
    for (std::int64_t id = 701; id <= 718; ++id) {
      // The delays are this fixed range without 708, whatever ids the asset's own block lists.
      if (id != 708) delays.stockFxIds.push_back(id);
    }
    for (std::int64_t algId : {5, 6}) {
      // Each knob is taken over independently; a missing one is skipped and the block is still
      // added.
      if (const QorFxParam* p = it->second.extra(algId)) delays.stockExtraParams.push_back(*p);
    }
    result.emplace(7, std::move(delays));
  }
  if (auto it = stockBlocks.find(8); it != stockBlocks.end()) {
    const QorFxParam* a = it->second.extra(3);
    const QorFxParam* b = it->second.extra(6);
    // The reverb knobs are renumbered as a pair, so if either is missing the reverbs get no entry
    // at all.
    if (a && b) {
      QorFxStockBlock reverbs;
      reverbs.block = 8;
      reverbs.stockFxIds = it->second.stockFxIds;
      reverbs.stockExtraParams = {a->withAlgId(7), *b};
      // These four get their own numbering: source knob 3 moves to 7 as for the rest, but source
      // knob 6 moves to 3 instead of staying at 6. Looking up number 3 for 805 therefore finds the
      // source's knob 6.
      for (std::int64_t id : {801, 805, 806, 810}) reverbs.perEffect[id] = {a->withAlgId(7), b->withAlgId(3)};
      result.emplace(8, std::move(reverbs));
    }
  }
  return result;
}

}  // namespace zumbralo
