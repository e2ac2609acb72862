// The custom firmware's own DLY, RVB and FX2 models and the extra knobs it adds to stock
// effects, read from the "qor_fx_models" and "qor_chorus_models" assets, and adapted to the
// connected pedal's layout. Editors turn them into effect definitions; the frame builders and
// the demo pedal look their parameters up here. Held read-only by the data assets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zumbralo/model/effect_library.h"

namespace zumbralo {

// What the connected pedal offers of the table: the Ember Crate's own arrangement, the 0.97
// models, the stock extra knobs and the stereo chorus. All false is the plain table.
struct QorFxLayout {
  bool emberCrate = false;
  bool models097 = false;
  bool extraKnobs = false;
  bool chorusStereo = false;

  bool operator==(const QorFxLayout&) const = default;
  bool isPlain() const { return !emberCrate && !models097 && !extraKnobs && !chorusStereo; }
};

struct QorFxParam {
  std::string name;
  std::int64_t algId = 0;  // parameter number on the wire
  Number min;
  Number max;
  Number step;
  Number defaultValue;
  // How the value is shown: "onoff", "stereo", "ms", "off", "sens", …
  std::string kind;
  // Display texts by value key (formatParamValueKey).
  std::map<std::string, std::string> texts;

  bool operator==(const QorFxParam&) const = default;

  static QorFxParam fromJson(const nlohmann::ordered_json& json);

  QorFxParam withAlgId(std::int64_t id) const;
  EffectParameter toEffectParameter() const;
  std::string text(double value) const;
  // Whether the knob shows texts of its own rather than its plain value.
  bool hasOwnText() const;
};

struct QorFxModel {
  int block = 0;  // 0 NR, 1 FX1, 2 DRV, 3 AMP, 4 IR, 5 EQ, 6 FX2, 7 DLY, 8 RVB
  std::int64_t fxId = 0;
  std::uint32_t effectId = 0;  // what the pedal stores
  int index = 0;
  std::string name;
  std::string key;
  std::string descriptionEn;
  std::vector<QorFxParam> params;  // file order

  bool operator==(const QorFxModel&) const = default;

  static QorFxModel fromJson(const nlohmann::ordered_json& json);

  const QorFxParam* param(std::int64_t algId) const;
  EffectDefinition definition() const;
  QorFxModel inLayout(const QorFxLayout& layout) const;
};

// Stock effects of one block that get extra knobs.
struct QorFxStockBlock {
  int block = 0;
  std::vector<std::int64_t> stockFxIds;
  std::vector<QorFxParam> stockExtraParams;
  // Knobs that replace stockExtraParams for single effects; never read from the file.
  std::map<std::int64_t, std::vector<QorFxParam>> perEffect;

  bool operator==(const QorFxStockBlock&) const = default;

  static QorFxStockBlock fromJson(const nlohmann::ordered_json& json);

  const std::vector<QorFxParam>& paramsFor(std::int64_t fxId) const;
  const QorFxParam* extra(std::int64_t algId) const;
  const QorFxParam* extraOf(std::int64_t fxId, std::int64_t algId) const;
};

// Immutable once made, so that the per-layout tables it caches stay true to it; copies share
// that cache.
class QorFxModels {
 public:
  QorFxModels();
  QorFxModels(std::vector<QorFxModel> models, std::map<int, QorFxStockBlock> stockBlocks);
  QorFxModels(const QorFxModels&) = default;
  QorFxModels& operator=(const QorFxModels&) = default;
  // The moved-from table is left empty with a cache of its own.
  QorFxModels(QorFxModels&& o) noexcept;
  QorFxModels& operator=(QorFxModels&& o) noexcept;
  ~QorFxModels();

  // Entries with "stockExtraParams" are stock blocks, every other entry is a model. Throws
  // FormatError for a missing key, a value of the wrong type or an effect id that is not hex.
  static QorFxModels fromJson(const nlohmann::ordered_json& json);

  const std::vector<QorFxModel>& models() const { return models_; }
  const std::map<int, QorFxStockBlock>& stockBlocks() const { return stockBlocks_; }

  // This table's models followed by the other's; the other's stock block wins per block.
  QorFxModels merged(const QorFxModels& other) const;

  const QorFxModel* byFxId(std::int64_t fxId) const;
  const QorFxModel* byEffectId(std::uint32_t effectId) const;
  std::vector<std::int64_t> fxIdsOf(int block) const;
  const QorFxParam* paramOf(int block, std::int64_t fxId, std::int64_t algId) const;
  bool isExtendedStock(int block, std::int64_t fxId) const;
  const QorFxParam* stockExtra(int block, std::int64_t fxId, std::int64_t algId) const;
  EffectDefinition withStockExtras(int block, const EffectDefinition& definition) const;

  // The table as offered in a layout. Made once per layout and kept: the reference stays valid
  // while this table (or a copy of it) lives, and an equal layout gives the same object.
  const QorFxModels& inLayout(const QorFxLayout& layout) const;

  bool operator==(const QorFxModels& o) const {
    return models_ == o.models_ && stockBlocks_ == o.stockBlocks_;
  }

 private:
  struct LayoutCache;

  std::vector<QorFxModel> models_;
  std::map<int, QorFxStockBlock> stockBlocks_;
  std::shared_ptr<LayoutCache> cache_;  // never null
};

// The number a display text stands for ("1/4" 0.25, "1.2kHz" 1200, "Dark 3" -3, "Flat" 0), or
// none when the text holds none.
std::optional<double> qorFxTextNumber(const std::string& text);

// The Ember Crate's extra-knob stock blocks, made from the table's own.
std::map<int, QorFxStockBlock> qorEcXknobsStock(const std::map<int, QorFxStockBlock>& stockBlocks);

}  // namespace zumbralo

template <>
struct std::hash<zumbralo::QorFxLayout> {
  std::size_t operator()(const zumbralo::QorFxLayout& l) const noexcept {
    return (l.emberCrate ? 1u : 0u) | (l.models097 ? 2u : 0u) | (l.extraKnobs ? 4u : 0u) | (l.chorusStereo ? 8u : 0u);
  }
};
