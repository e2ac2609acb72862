// JSON text from outside parsed under the shared bound on its nesting, for the readers that
// report a damaged file as a FormatError.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "zumbralo/json/json_nesting.h"

namespace zumbralo {

// The text as JSON that keeps member order. A text nested deeper than `limit` is the FormatError
// "nested deeper than <limit> levels"; text that is not JSON the FormatError of the JSON reader's
// own words.
nlohmann::ordered_json parseJsonNested(std::string_view text, int limit = kJsonNestingLimit);

}  // namespace zumbralo
