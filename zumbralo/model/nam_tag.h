// Whether a firmware version text names a build of the NAM edition of the custom firmware.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "zumbralo/protocol/text.h"

namespace zumbralo {

// True when the text, trimmed and upper-cased, starts with "NAM" or "-NAM" or contains "-NAM".
inline bool namTagOf(std::string_view tag) {
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!tag.empty() && blank(tag.front())) tag.remove_prefix(1);
  while (!tag.empty() && blank(tag.back())) tag.remove_suffix(1);
  const std::string text = asciiUpper(tag);
  return text.starts_with("NAM") || text.starts_with("-NAM") || text.find("-NAM") != std::string::npos;
}

}  // namespace zumbralo
