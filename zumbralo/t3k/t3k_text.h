// How the model service's client reads the loosely typed members of the service's JSON: a text
// counts only when it holds more than blanks, an integer may come as a number or a decimal text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace zumbralo {

// The text without the white space around it (Unicode white space, as the service's texts may
// hold any).
std::string t3kTrimmed(std::string_view text);

// The string itself when it is a JSON string whose trimmed form is not empty, else none.
std::optional<std::string> t3kTextOf(const nlohmann::json& value);

// A JSON integer as it is; another number: its integer part; a string: its decimal integer
// (blanks around it and one sign allowed); none for anything else, and for a number or text
// outside the 64-bit range.
std::optional<std::int64_t> t3kIntegerOf(const nlohmann::json& value);

// A decimal integer text (blanks around it and one sign allowed), none when it is anything else
// or outside the 64-bit range.
std::optional<std::int64_t> t3kParseInteger(std::string_view text);

}  // namespace zumbralo
