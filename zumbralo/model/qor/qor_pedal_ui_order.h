// The order in which each pedal numbers the knobs of an effect on its own screen, read from the
// "qor_pedal_ui_order" asset, and the parameter map a knob turned on the pedal (a 12 48 push of
// block, screen position and value) makes of the editor's current parameters. The Cinder Vane
// numbers its screen by algorithm id, so only the Ember Crate and the Torvane 2 need the table.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "zumbralo/model/state_dump_decoders.h"

namespace zumbralo {

struct QorPedalUiOrder {
  // Family key ("cv", "ec", "t2") -> block -> effect id -> algorithm ids in screen order.
  using Effects = std::map<std::int64_t, std::vector<std::int64_t>>;
  using Blocks = std::map<std::int64_t, Effects>;
  std::map<std::string, Blocks> table;

  // The algorithm id at that screen position; none when the table has no list there or the
  // position lies outside it.
  std::optional<std::int64_t> algIdOf(const std::string& family, std::int64_t block, std::int64_t effect,
                                       std::int64_t position) const;

  // Keys other than the three families, and family values that are not objects, are skipped;
  // any other departure from the layout (a block that is not an object, an effect that is not a
  // list, a key that is not a decimal number, an element that is not an integer) throws a
  // FormatError.
  static QorPedalUiOrder fromJson(const nlohmann::ordered_json& json);

  bool operator==(const QorPedalUiOrder&) const = default;
};

// The asset's text as a table: the empty table for text that is not JSON, is not an object or
// breaks the layout. Never throws.
QorPedalUiOrder readQorPedalUiOrder(std::string_view text);

// The parameters after a knob push (family key, block, screen position, value): a copy with the
// one value changed, `params` itself when it already holds the value, or none when the push
// names no parameter the editor holds (the DLY block, whose time goes its own way, a value that
// is not a number, a position the table does not know).
std::optional<ParameterValues> qorParamsWithNotify(const std::string& family, std::int64_t block,
                                                   const QorPedalUiOrder& order, const ParameterValues& params,
                                                   const SelectedEffects& selected, std::int64_t position,
                                                   double value);

}  // namespace zumbralo
