/*
 * Turns asset text into a JSON object and reads typed values out of it, throwing a FormatError
 * wherever the shape or kind is not what the caller asked for. The require functions hand back the
 * reference they were given, so a check can wrap a lookup in one expression. The lookups point
 * into the caller's document, which must outlive the result. `what` and `where` serve only to word
 * failures, and memberName joins a place and a key into one form for them.
 */
#include "zumbralo/model/json_fields.h"

#include <charconv>
#include <limits>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

OrderedJson parseAssetJson(std::string_view text, const std::string& path) {
  OrderedJson json;
  try {
    json = OrderedJson::parse(text);
  } catch (const OrderedJson::exception& e) {
    // The JSON reader's own words, as a format error like every other broken asset. Not only
    // syntax errors: a number beyond a double's range ("1e400") fails as out of range.
    throw FormatError(e.what());
  }
  if (!json.is_object()) throw FormatError(path + " does not hold a JSON object");
  return json;
}

const OrderedJson& requireJsonObject(const OrderedJson& value, const std::string& what) {
  if (!value.is_object()) throw FormatError(what + " must be a JSON object");
  return value;
}

const OrderedJson& requireJsonArray(const OrderedJson& value, const std::string& what) {
  if (!value.is_array()) throw FormatError(what + " must be a JSON array");
  return value;
}

const OrderedJson* jsonMember(const OrderedJson& object, const std::string& key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const OrderedJson& requireJsonMember(const OrderedJson& object, const std::string& key, const std::string& where) {
  const OrderedJson* member = jsonMember(object, key);
  if (!member) throw FormatError(memberName(where, key) + " is missing");
  return *member;
}

const OrderedJson* jsonMemberOrNull(const OrderedJson& object, const std::string& key) {
  const OrderedJson* member = jsonMember(object, key);
  return member && !member->is_null() ? member : nullptr;
}

std::string jsonText(const OrderedJson& value, const std::string& what) {
  if (!value.is_string()) throw FormatError(what + " must be a text");
  return value.get<std::string>();
}

std::int64_t jsonInteger(const OrderedJson& value, const std::string& what) {
  // The unsigned case comes first because the JSON library also counts unsigned values as
  // integers; read straight as int64, 9223372036854775808 would turn negative instead of failing
  // here.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw FormatError(what + " is too large");
    }
    return static_cast<std::int64_t>(u);
  }
  if (!value.is_number_integer()) throw FormatError(what + " must be an integer");
  return value.get<std::int64_t>();
}

Number jsonNumber(const OrderedJson& value, const std::string& what) {
  if (value.is_number_float()) return Number(value.get<double>());
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    // Unlike jsonInteger, a value above the int64 range does not fail but becomes a double, which
    // may round it: 18446744073709551615 turns into 18446744073709551616.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return Number(static_cast<double>(u));
    return Number(static_cast<std::int64_t>(u));
  }
  if (!value.is_number_integer()) throw FormatError(what + " must be a number");
  return Number(value.get<std::int64_t>());
}

std::int64_t decimalIntegerKey(const std::string& key, const std::string& where) {
  const char* first = key.data();
  const char* last = key.data() + key.size();
  const bool negative = first != last && *first == '-';
  const char* digits = negative ? first + 1 : first;
  // An empty key and a lone "-" both leave no digits and fail here. Leading zeros pass, so "07"
  // and "7" give the same id.
  bool ok = digits != last;
  // from_chars stops quietly at the first foreign character, so without this scan "12x" would read
  // as 12.
  for (const char* c = digits; ok && c != last; ++c) ok = *c >= '0' && *c <= '9';
  std::int64_t value = 0;
  // from_chars takes the sign itself and reports numbers that do not fit.
  if (ok) ok = std::from_chars(first, last, value).ec == std::errc();
  if (!ok) throw FormatError(where + ": the key \"" + key + "\" is not a decimal integer");
  return value;
}

std::string memberName(const std::string& where, const std::string& key) {
  return where + ": \"" + key + "\"";
}

}  // namespace zumbralo
