// Typed reads of the custom firmware's model assets. A value of the wrong kind, or a required
// key that is missing, throws a FormatError naming the place ("qor_eq_models: model 2: \"min\"
// is not a number"), which stops the data-asset load.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "zumbralo/model/effect_library.h"

namespace zumbralo {

struct QorAssetFields {
  using Json = nlohmann::ordered_json;

  static const Json& object(const Json& value, const std::string& what);
  static const Json& list(const Json& value, const std::string& what);
  // The member `key`; a missing one fails.
  static const Json& member(const Json& object, const std::string& key, const std::string& where);
  // The member `key`, or null when it is missing or null.
  static const Json* optionalMember(const Json& object, const std::string& key);

  static std::string text(const Json& object, const std::string& key, const std::string& where);
  // A JSON integer (3.0 is not one).
  static std::int64_t integer(const Json& object, const std::string& key, const std::string& where);
  // A JSON number; an integer stays an integer.
  static Number number(const Json& value, const std::string& what);
  static Number number(const Json& object, const std::string& key, const std::string& where);
  // A number of a knob (its min, max, step or default): within ±2^24, the range in which every
  // whole value survives the 32-bit float that a parameter write carries. Larger numbers are no
  // knob's, and snapping them to whole numbers would leave the 64-bit range.
  static constexpr double knobLimit = 16777216;
  static Number knobNumber(const Json& object, const std::string& key, const std::string& where);
  // A knob turns through at most this many steps from min to max: its display lists them all.
  // A knob whose min and step are whole numbers snaps to whole numbers, so its max must be one
  // too: a max of 10.5 would snap to 11, beyond the knob's range.
  static constexpr double knobSteps = 65536;
  static void requireKnobGrid(const Number& min, const Number& max, const Number& step, const std::string& where);

  // An object whose values are texts, or empty when the key is missing or null.
  static std::map<std::string, std::string> optionalTexts(const Json& object, const std::string& key,
                                                          const std::string& where);

  // A 32-bit id written in hexadecimal digits, after the caller removed any "0x".
  static std::uint32_t hexId(const std::string& digits, const std::string& what);
  // A key that must be a decimal integer: an optional minus sign and digits.
  static std::int64_t decimalKey(const std::string& key, const std::string& what);
};

}  // namespace zumbralo
