#include "zumbralo/model/qor/qor_frame_choice.h"

#include "zumbralo/model/qor/qor_value_grid.h"

namespace zumbralo {

std::optional<std::string> parameterFrame(const DataAssets& assets, int block, std::optional<std::int64_t>,
                                          std::int64_t algId, double value, bool, bool, std::optional<bool>,
                                          const QorFxLayout&, bool, bool, bool, bool, bool) {
  return assets.commands.parameterCommand(block, algId, formatParamValueKey(value));
}

std::optional<std::string> effectTypeFrame(const DataAssets& assets, int block, std::int64_t effectId, bool, bool,
                                           bool) {
  return assets.commands.effectType(block, effectId);
}

bool qorValueSynced(const DataAssets&, int, std::optional<std::int64_t>, std::int64_t,
                    const OrderedMap<std::int64_t, Number>&, bool, bool) {
  return false;
}

}  // namespace zumbralo
