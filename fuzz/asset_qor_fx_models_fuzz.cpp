// The "qor_fx_models" asset, merged with a "qor_chorus_models" asset as the load does: the input
// is the FX JSON, and optionally a zero byte and the chorus JSON. Either a clear FormatError, or
// a table whose every layout, knob text, knob display and stock-extras library can be made
// without fault, whatever the numbers of the file.
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/qor/qor_fx_models.h"
#include "zumbralo/model/qor/qor_knob_display.h"

using namespace zumbralo;
using fuzz::require;

namespace {

void exerciseParam(const QorFxParam& p) {
  for (double v : {p.min.toDouble(), p.max.toDouble(), p.defaultValue.toDouble(), 0.0, 1.0, -1.0}) (void)p.text(v);
  (void)p.toEffectParameter();
  for (const auto& [key, text] : p.texts) (void)qorFxTextNumber(text);
  if (const auto display = qorFxParamDisplay(p)) {
    for (double v : {p.min.toDouble(), p.max.toDouble(), p.defaultValue.toDouble()}) {
      (void)display->text(v);
      (void)display->fromDisplay(display->toDisplay(v));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), data ? size : 0);
  const std::size_t split = text.find('\0');
  const auto fxJson = fuzz::assetJson(text.substr(0, split), "qor_fx_models");
  if (!fxJson) return 0;
  QorFxModels fx;
  try {
    fx = QorFxModels::fromJson(*fxJson);
    if (split != std::string_view::npos) {
      const auto chorusJson = fuzz::assetJson(text.substr(split + 1), "qor_chorus_models");
      if (!chorusJson) return 0;
      fx = fx.merged(QorFxModels::fromJson(*chorusJson));
    }
  } catch (const FormatError&) {
    return 0;
  }

  // The stock effects the table extends, as a library of one knob each.
  std::vector<EffectDefinition> stock;
  EffectParameter level;
  level.name = "Level";
  level.algId = 1;
  for (const auto& [block, entry] : fx.stockBlocks()) {
    for (std::int64_t id : entry.stockFxIds) stock.push_back({id, "stock", "", {level}});
  }
  const EffectLibrary library(stock);
  (void)DataAssets::withStockFxExtras(library, fx);

  for (int bits = 0; bits < 16; ++bits) {
    const QorFxLayout layout{bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8)};
    const QorFxModels& table = fx.inLayout(layout);
    require(&table == &fx.inLayout(layout), "a layout's table was made twice");
    for (const auto& m : table.models()) {
      (void)m.definition();
      for (const auto& p : m.params) {
        exerciseParam(p);
        (void)qorFxKnobDisplay(fx, m.block, m.fxId, p.algId, layout, true);
      }
    }
    for (const auto& [block, entry] : table.stockBlocks()) {
      for (const auto& p : entry.stockExtraParams) exerciseParam(p);
      for (std::int64_t id : entry.stockFxIds) {
        for (const auto& p : entry.paramsFor(id)) (void)qorFxKnobDisplay(fx, block, id, p.algId, layout, true);
      }
    }
  }
  return 0;
}
