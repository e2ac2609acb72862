/*
 * Checks the nesting depth on the raw text before handing it to the JSON parser, so text that is
 * too deep is refused without being parsed.
 */
#include "zumbralo/model/json_nesting.h"

#include <string>

#include <nlohmann/json.hpp>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

nlohmann::ordered_json parseJsonNested(std::string_view text, int limit) {
  if (!jsonNestingWithin(text, limit))
    throw FormatError("nested deeper than " + std::to_string(limit) + " levels");
  try {
    return nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw FormatError(e.what());
  }
}

}  // namespace zumbralo
