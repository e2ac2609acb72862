/*
 * Checks the JSON of a model asset while reading it, so that a value of the wrong kind stops the
 * load with a FormatError. Callers pass a text for the place, and named() joins it with the key to
 * point at the exact entry. The typed reads build on member() and optionalMember(); knobNumber()
 * and requireKnobGrid() also limit the values, and hexId() and decimalKey() read integers from
 * text. Returned references and pointers lead into the caller's JSON, which must outlive them.
 */
#include "zumbralo/model/qor/qor_asset_fields.h"

#include <cmath>
#include <limits>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

namespace {

std::string named(const std::string& where, const std::string& key) { return where + ": \"" + key + "\""; }

}  // namespace

const QorAssetFields::Json& QorAssetFields::object(const Json& value, const std::string& what) {
  if (!value.is_object()) throw FormatError(what + " is not an object");
  return value;
}

const QorAssetFields::Json& QorAssetFields::list(const Json& value, const std::string& what) {
  if (!value.is_array()) throw FormatError(what + " is not a list");
  return value;
}

const QorAssetFields::Json& QorAssetFields::member(const Json& object, const std::string& key,
                                                   const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) throw FormatError(named(where, key) + " is missing");
  return *it;
}

// A null counts as absent here, whereas member() returns it and the typed read then rejects it.
const QorAssetFields::Json* QorAssetFields::optionalMember(const Json& object, const std::string& key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string QorAssetFields::text(const Json& object, const std::string& key, const std::string& where) {
  const Json& v = member(object, key, where);
  if (!v.is_string()) throw FormatError(named(where, key) + " is not a text");
  return v.get<std::string>();
}

std::int64_t QorAssetFields::integer(const Json& object, const std::string& key, const std::string& where) {
  const Json& v = member(object, key, where);
  // nlohmann holds a parsed non-negative integer as unsigned. One above the signed maximum would
  // turn negative in the conversion, so the range is tested first.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw FormatError(named(where, key) + " is out of range");
    }
    return static_cast<std::int64_t>(u);
  }
  if (!v.is_number_integer()) throw FormatError(named(where, key) + " is not an integer");
  return v.get<std::int64_t>();
}

Number QorAssetFields::number(const Json& value, const std::string& what) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      // Too large for a signed 64-bit integer, so it continues as a double and may lose its last
      // digits.
      return Number(static_cast<double>(u));
    }
    return Number(static_cast<std::int64_t>(u));
  }
  if (value.is_number_integer()) return Number(value.get<std::int64_t>());
  if (value.is_number_float()) return Number(value.get<double>());
  throw FormatError(what + " is not a number");
}

Number QorAssetFields::number(const Json& object, const std::string& key, const std::string& where) {
  return number(member(object, key, where), named(where, key));
}

Number QorAssetFields::knobNumber(const Json& object, const std::string& key, const std::string& where) {
  const Number n = number(object, key, where);
  // Written as a negated <= so that a NaN fails too; the two limits themselves pass.
  if (!(std::abs(n.toDouble()) <= knobLimit)) {
    throw FormatError(named(where, key) + " lies outside a knob's range of ±16,777,216");
  }
  return n;
}

void QorAssetFields::requireKnobGrid(const Number& min, const Number& max, const Number& step,
                                     const std::string& where) {
  const double st = step.toDouble();
  // A step of 0 or below skips the division and the count. 0..100 with step 0.001 makes 100,000
  // steps and fails; 0..32768 with step 0.5 makes exactly 65,536 and passes.
  if (st > 0 && (max.toDouble() - min.toDouble()) / st > knobSteps) {
    throw FormatError(where + ": \"step\" divides the range into more than 65,536 steps");
  }
  const auto whole = [](double x) { return std::floor(x) == x; };
  if (whole(min.toDouble()) && whole(st) && !whole(max.toDouble())) {
    throw FormatError(where + ": \"max\" is not a whole number, though \"min\" and \"step\" are");
  }
}

std::map<std::string, std::string> QorAssetFields::optionalTexts(const Json& object, const std::string& key,
                                                                 const std::string& where) {
  std::map<std::string, std::string> texts;
  const Json* v = optionalMember(object, key);
  if (!v) return texts;
  if (!v->is_object()) throw FormatError(named(where, key) + " is not an object");
  for (const auto& [k, text] : v->items()) {
    if (!text.is_string()) throw FormatError(named(where, key) + ": \"" + k + "\" is not a text");
    texts[k] = text.get<std::string>();
  }
  return texts;
}

std::uint32_t QorAssetFields::hexId(const std::string& digits, const std::string& what) {
  if (digits.empty()) throw FormatError(what + " is not hexadecimal: \"" + digits + "\"");
  std::uint64_t value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      throw FormatError(what + " is not hexadecimal: \"" + digits + "\"");
    }
    // Appends one digit: "1F" gives 1 · 16 + 15 = 31. Because the limit is checked after each
    // digit, value is within 32 bits before the next multiplication, which therefore cannot
    // overflow 64 bits however long the text is.
    value = value * 16 + static_cast<std::uint64_t>(d);
    // A wider id would be cut when the pedal stores it, and select a different effect.
    if (value > 0xFFFFFFFFull) throw FormatError(what + " does not fit in 32 bits: \"" + digits + "\"");
  }
  return static_cast<std::uint32_t>(value);
}

std::int64_t QorAssetFields::decimalKey(const std::string& key, const std::string& what) {
  std::size_t i = (!key.empty() && key[0] == '-') ? 1 : 0;
  // Catches both an empty key and a lone minus sign.
  if (i == key.size()) throw FormatError(what + ": key \"" + key + "\" is not a decimal integer");
  // stoll itself would accept leading spaces, a plus sign or trailing letters, so "5a" would
  // silently become key 5. After this loop only a number too large for it can make it fail.
  for (std::size_t j = i; j < key.size(); ++j) {
    if (key[j] < '0' || key[j] > '9') throw FormatError(what + ": key \"" + key + "\" is not a decimal integer");
  }
  try {
    return std::stoll(key);
  } catch (const std::out_of_range&) {
    throw FormatError(what + ": key \"" + key + "\" is out of range");
  }
}

}  // namespace zumbralo
