// The one bound on how deep arrays and objects of outside JSON may nest. Every reader of a file,
// a reply or a document from outside checks the text against it before parsing: the JSON library
// parses deep text fine, but printing, copying or comparing the value recurses once per level, so
// a reply of a few hundred kilobytes could overflow the stack. Stored and foreign documents nest
// a handful of levels; the limit leaves room for the deepest of them many times over.
//   if (!jsonNestingWithin(text)) return std::nullopt;   // then parse
#pragma once

#include <string_view>

namespace zumbralo {

inline constexpr int kJsonNestingLimit = 64;

// The deepest nesting of arrays and objects in the text, brackets inside strings not counted (the
// text need not be valid JSON); stops counting past `limit`.
int jsonNestingDepth(std::string_view text, int limit = kJsonNestingLimit);

// No array or object in the text opens deeper than `limit` levels.
inline bool jsonNestingWithin(std::string_view text, int limit = kJsonNestingLimit) {
  return jsonNestingDepth(text, limit) <= limit;
}

}  // namespace zumbralo
