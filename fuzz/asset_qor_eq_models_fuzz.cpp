// The "qor_eq_models" asset: a clear FormatError, or models whose every knob can be shown,
// snapped and turned into an effect definition without fault, whatever the numbers of the file.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/qor/qor_eq_models.h"

using namespace zumbralo;
using fuzz::require;

namespace {

bool within(const Number& snapped, const QorEqParam& p) {
  const double v = snapped.toDouble();
  const double lo = p.min.toDouble();
  const double hi = p.max.toDouble();
  // A range read upside down, or not a number, has no inside to be held to.
  if (!(lo <= hi) || std::isnan(v)) return true;
  return v >= lo - 1e-4 * std::abs(lo) - 1e-4 && v <= hi + 1e-4 * std::abs(hi) + 1e-4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto json =
      fuzz::assetJson(std::string_view(reinterpret_cast<const char*>(data), data ? size : 0), "qor_eq_models");
  if (!json) return 0;
  QorEqModels models;
  try {
    models = QorEqModels::fromJson(*json);
  } catch (const FormatError&) {
    return 0;
  }
  for (const auto& m : models.models) {
    require(models.byFxId(m.fxId) != nullptr && models.byEffectId(m.effectId) != nullptr, "a model is not found");
    const EffectDefinition d = m.definition();
    require(d.alg.size() == m.params.size(), "a definition lost a knob");
    for (const auto& p : m.params) {
      for (double v : {p.min.toDouble(), p.max.toDouble(), p.defaultValue.toDouble(),
                       (p.min.toDouble() + p.max.toDouble()) / 2, -1.0, 0.0, 0.5, 1e9}) {
        (void)p.text(v);
        require(within(p.snap(v), p), "a snapped value left the knob's range");
        if (const auto r = p.real(v); r && p.map) (void)p.map->index(*r);
      }
    }
  }
  return 0;
}
