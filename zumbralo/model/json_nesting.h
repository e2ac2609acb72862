// JSON text from outside read with a bound on how deep arrays and objects nest, so that a file of
// thousands of nested brackets is refused before any reader (or the value's destruction) recurses
// through it.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zumbralo {

inline constexpr int kJsonNestingLimit = 64;

// The deepest nesting of arrays and objects in the text, brackets inside strings not counted;
// stops counting past `limit`.
int jsonNestingDepth(std::string_view text, int limit = kJsonNestingLimit);

// The text as JSON that keeps member order. A text nested deeper than `limit` is the FormatError
// "nested deeper than <limit> levels"; text that is not JSON the FormatError of the JSON reader's
// own words.
nlohmann::ordered_json parseJsonNested(std::string_view text, int limit = kJsonNestingLimit);

}  // namespace zumbralo
