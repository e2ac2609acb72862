/*
 * Maps a knob turned on the pedal to the parameter it changes in the editor. The asset is parsed
 * into nested maps of family, block and effect, each ending in a list of algorithm ids indexed by
 * screen position. A push then finds the selected effect, translates its position through that
 * list and yields a changed copy of the parameters. The inputs are never modified, and a push that
 * cannot be resolved gives none.
 */
#include "zumbralo/model/qor/qor_pedal_ui_order.h"

#include <array>
#include <cmath>
#include <exception>

#include "zumbralo/model/json_fields.h"

namespace zumbralo {
namespace {

constexpr std::array<const char*, 3> kFamilies = {"cv", "ec", "t2"};
constexpr const char* kAsset = "qor_pedal_ui_order";
constexpr std::int64_t kDelayBlock = 7;
// A pushed value this close to a whole number is that number, when the editor keeps a whole one.
constexpr double kWholeTolerance = 0.0001;
// Beyond this a double holds no fractions any more, and an int64 may not hold it.
constexpr double kWholeLimit = 9.0e15;

bool isFamily(const std::string& key) {
  for (const char* family : kFamilies) {
    if (key == family) return true;
  }
  return false;
}

}  // namespace

// Each level is looked up with find, so a miss adds no empty entries. With the list {4, 0, 2},
// position 0 gives 4, position 2 gives 2, and position 3 or -1 gives none.
std::optional<std::int64_t> QorPedalUiOrder::algIdOf(const std::string& family, std::int64_t block,
                                                     std::int64_t effect, std::int64_t position) const {
  const auto f = table.find(family);
  if (f == table.end()) return std::nullopt;
  const auto b = f->second.find(block);
  if (b == f->second.end()) return std::nullopt;
  const auto e = b->second.find(effect);
  if (e == b->second.end()) return std::nullopt;
  if (position < 0 || position >= static_cast<std::int64_t>(e->second.size())) return std::nullopt;
  return e->second[static_cast<std::size_t>(position)];
}

QorPedalUiOrder QorPedalUiOrder::fromJson(const nlohmann::ordered_json& json) {
  requireJsonObject(json, kAsset);
  QorPedalUiOrder order;
  for (const auto& [family, blocks] : json.items()) {
    if (!isFamily(family) || !blocks.is_object()) continue;
    const std::string inFamily = memberName(kAsset, family);
    // The family gets its entry here even when its object is empty; algIdOf then finds no block in
    // it and gives none.
    Blocks& byBlock = order.table[family];
    for (const auto& [blockKey, effects] : blocks.items()) {
      const std::string inBlock = memberName(inFamily, blockKey);
      const std::int64_t block = decimalIntegerKey(blockKey, inFamily);
      requireJsonObject(effects, inBlock);
      Effects& byEffect = byBlock[block];
      for (const auto& [effectKey, ids] : effects.items()) {
        const std::string inEffect = memberName(inBlock, effectKey);
        const std::int64_t effect = decimalIntegerKey(effectKey, inBlock);
        requireJsonArray(ids, inEffect);
        std::vector<std::int64_t> algIds;
        // The element's place in the array is its screen position, so the ids must keep the file's
        // order.
        for (const auto& id : ids) algIds.push_back(jsonInteger(id, inEffect + " element"));
        byEffect[effect] = std::move(algIds);
      }
    }
  }
  return order;
}

QorPedalUiOrder readQorPedalUiOrder(std::string_view text) {
  try {
    return QorPedalUiOrder::fromJson(parseAssetJson(text, std::string("assets/data/") + kAsset + ".json"));
  } catch (const std::exception&) {
    return {};
  }
}

std::optional<ParameterValues> qorParamsWithNotify(const std::string& family, std::int64_t block,
                                                   const QorPedalUiOrder& order, const ParameterValues& params,
                                                   const SelectedEffects& selected, std::int64_t position,
                                                   double value) {
  // Effect 1 stands only for block 0 without a selection; any other unselected block returns
  // below.
  std::int64_t effect = 1;
  if (const std::int64_t* chosen = selected.find(block)) {
    effect = *chosen;
  } else if (block != 0) {
    // Block 0 without a selection holds the gate.
    return std::nullopt;
  }
  if (block == kDelayBlock || !std::isfinite(value)) return std::nullopt;
  // For "cv" the position is itself the algorithm id and the table is not consulted. An id the
  // effect lacks is caught by the lookup in the stored values below.
  const std::optional<std::int64_t> algId = family == "cv" ? std::optional<std::int64_t>(position)
                                                           : order.algIdOf(family, block, effect, position);
  if (!algId) return std::nullopt;
  const OrderedMap<std::int64_t, Number>* values = params.find(block);
  if (!values) return std::nullopt;
  const Number* stored = values->find(*algId);
  if (!stored) return std::nullopt;
  Number pushed(value);
  const double whole = std::round(value);
  // Only a parameter stored as an integer is rounded. Stored as 50, a push of 49.99996 becomes the
  // integer 50, while 49.9 is off by more than the tolerance and stays a fraction. The limit is
  // tested before the cast, which is undefined for a double outside the int64 range.
  if (stored->isInteger() && std::abs(value - whole) <= kWholeTolerance && std::abs(whole) < kWholeLimit) {
    pushed = Number(static_cast<std::int64_t>(whole));
  }
  if (stored->toDouble() == pushed.toDouble()) return params;
  // The block's values are copied whole, so its other parameters survive when the block is
  // replaced in the new map.
  OrderedMap<std::int64_t, Number> changed = *values;
  changed.set(*algId, pushed);
  ParameterValues next = params;
  next.set(block, std::move(changed));
  return next;
}

}  // namespace zumbralo
