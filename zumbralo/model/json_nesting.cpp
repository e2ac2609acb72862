#include "zumbralo/model/json_nesting.h"

#include <string>

#include <nlohmann/json.hpp>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

int jsonNestingDepth(std::string_view text, int limit) {
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

nlohmann::ordered_json parseJsonNested(std::string_view text, int limit) {
  if (jsonNestingDepth(text, limit) > limit)
    throw FormatError("nested deeper than " + std::to_string(limit) + " levels");
  try {
    return nlohmann::ordered_json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw FormatError(e.what());
  }
}

}  // namespace zumbralo
