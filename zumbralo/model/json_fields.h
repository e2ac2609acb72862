// Typed reads of the data assets' JSON. Each read either yields a value of the kind the table
// demands or throws a FormatError that names where in the asset the fault is, so a broken asset
// stops the load with a message that points at the entry to fix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zumbralo/model/effect_library.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {

using OrderedJson = nlohmann::ordered_json;

// The text of the asset at `path` parsed as JSON, with an object at the top level. Text that is
// not JSON fails with a FormatError in the JSON reader's own words; another top level with one
// that names the asset.
OrderedJson parseAssetJson(std::string_view text, const std::string& path);

// `what` names the value in messages ("effect_library: effect 101").
const OrderedJson& requireJsonObject(const OrderedJson& value, const std::string& what);
const OrderedJson& requireJsonArray(const OrderedJson& value, const std::string& what);

// The member `key` of an object, or null when it is missing.
const OrderedJson* jsonMember(const OrderedJson& object, const std::string& key);
// The member `key` of an object; a missing one fails.
const OrderedJson& requireJsonMember(const OrderedJson& object, const std::string& key, const std::string& where);
// The member `key` when it is present and not null.
const OrderedJson* jsonMemberOrNull(const OrderedJson& object, const std::string& key);

std::string jsonText(const OrderedJson& value, const std::string& what);
// A JSON integer (a real such as 3.0 is not one).
std::int64_t jsonInteger(const OrderedJson& value, const std::string& what);
// A JSON number; an integer stays an integer.
Number jsonNumber(const OrderedJson& value, const std::string& what);

// A key that must be a decimal integer: an optional minus sign and digits, nothing else.
std::int64_t decimalIntegerKey(const std::string& key, const std::string& where);


// "where: \"key\"" — the name of a member in messages.
std::string memberName(const std::string& where, const std::string& key);

}  // namespace zumbralo
