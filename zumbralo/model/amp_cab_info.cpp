/*
 * Parses the background cards from JSON into two id-keyed tables and answers look-ups on them. The
 * provider starts the load, the load parses the asset's text, and the table parser runs the card
 * parser once for each amp and cab entry. Parsing is strict, but an exception raised anywhere in
 * it ends in the load, which then gives an empty table. One faulty card therefore hides all the
 * others too.
 */
#include "zumbralo/model/amp_cab_info.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "zumbralo/model/json_fields.h"
#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

namespace {

std::optional<std::string> optionalText(const OrderedJson& json, const std::string& key, const std::string& where) {
  const OrderedJson* v = jsonMemberOrNull(json, key);
  if (!v) return std::nullopt;
  return jsonText(*v, memberName(where, key));
}

// Whole numbers pass unchanged; a fraction is cut towards zero, so 12.9 gives 12 and -12.9 gives
// -12. The range test below is written as a negation so that NaN, for which both comparisons are
// false, is refused as well.
std::int64_t truncated(const OrderedJson& v, const std::string& what) {
  const Number n = jsonNumber(v, what);
  if (n.isInteger()) return n.toInt();
  const double d = std::trunc(n.toDouble());
  // Beyond this range the conversion would be undefined; such an id cannot be a model's.
  if (!(d >= -9.2e18 && d <= 9.2e18)) throw FormatError(what + " is out of range");
  return static_cast<std::int64_t>(d);
}

OrderedMap<std::int64_t, AmpCabInfo> entries(const OrderedJson& json, const std::string& key, bool isCab) {
  OrderedMap<std::int64_t, AmpCabInfo> out;
  const OrderedJson* table = jsonMemberOrNull(json, key);
  // A table that is not there counts as empty, so an asset may hold amps alone or cabs alone.
  if (!table) return out;
  requireJsonObject(*table, key);
  for (const auto& [idText, entry] : table->items()) {
    const std::int64_t id = decimalIntegerKey(idText, key);
    out.set(id, AmpCabInfo::fromJson(id, entry, isCab));
  }
  return out;
}

}  // namespace

// Absent look, basedOn and about become empty text, while year, heardOn, layout, back and speakers
// stay none, so for these a reader can tell a missing member from an empty one.
AmpCabInfo AmpCabInfo::fromJson(std::int64_t id, const nlohmann::ordered_json& json, bool isCab) {
  const std::string where = std::string(isCab ? "cab " : "amp ") + std::to_string(id);
  requireJsonObject(json, where);
  AmpCabInfo info;
  info.id = id;
  info.isCab = isCab;
  info.look = optionalText(json, isCab ? "grille" : "skin", where).value_or("");
  info.basedOn = optionalText(json, "basedOn", where).value_or("");
  info.year = optionalText(json, "year", where);
  if (const OrderedJson* tags = jsonMemberOrNull(json, "tags")) {
    for (const auto& t : requireJsonArray(*tags, memberName(where, "tags"))) {
      info.tags.push_back(jsonText(t, memberName(where, "tags") + " element"));
    }
  }
  info.about = optionalText(json, "about", where).value_or("");
  info.heardOn = optionalText(json, "heardOn", where);
  if (const OrderedJson* tips = jsonMemberOrNull(json, "tips")) {
    const std::string w = memberName(where, "tips") + " element";
    for (const auto& tip : requireJsonArray(*tips, memberName(where, "tips"))) {
      requireJsonArray(tip, w);
      // Checked before the two reads below; elements after the second are ignored.
      if (tip.size() < 2) throw FormatError(w + " must hold a label and a text");
      info.tips.emplace_back(jsonText(tip[0], w), jsonText(tip[1], w));
    }
  }
  if (const OrderedJson* pairs = jsonMemberOrNull(json, "pairs")) {
    for (const auto& p : requireJsonArray(*pairs, memberName(where, "pairs"))) {
      info.pairs.push_back(truncated(p, memberName(where, "pairs") + " element"));
    }
  }
  info.layout = optionalText(json, "layout", where);
  info.back = optionalText(json, "back", where);
  info.speakers = optionalText(json, "speakers", where);
  return info;
}

std::optional<SpeakerGrid> AmpCabInfo::speakerGrid() const {
  // Read by hand: std::regex matches recursively, one stack frame per character, and a long
  // layout text in the asset would overflow the stack.
  const std::string text = layout.value_or("");
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // The size test comes first because it guards the reads of characters 0 and 1. A missing layout
  // has become empty text and leaves here too.
  if (text.size() < 3 || !isDigit(text[0]) || text[1] != 'x') return std::nullopt;
  const char* first = text.data() + 2;
  const char* last = text.data() + text.size();
  // from_chars stops at the first character it cannot use, so without this check "2x12in" would
  // pass as size 12.
  if (!std::all_of(first, last, isDigit)) return std::nullopt;
  std::int64_t size = 0;
  if (std::from_chars(first, last, size).ec != std::errc()) return std::nullopt;  // a size no cabinet has
  const int n = text[0] - '0';
  // "1x12" gives one column and one row, "2x12" two columns and one row, "4x10" two columns and
  // two rows.
  return SpeakerGrid{n == 1 ? 1 : 2, size, n < 3 ? 1 : 2};
}

// The bundle is taken by value, so the coroutine shares its ownership while it is suspended in the
// read.
QCoro::Task<AmpCabInfoTable> AmpCabInfoTable::load(std::shared_ptr<AssetBundle> bundle) {
  try {
    const std::string text = co_await bundle->loadString("assets/data/amp_cab_info.json");
    co_return fromJson(OrderedJson::parse(text));
  } catch (const std::exception&) {
    co_return AmpCabInfoTable{};  // the cards are optional: a broken asset hides them all
  }
}

AmpCabInfoTable AmpCabInfoTable::fromJson(const nlohmann::ordered_json& json) {
  requireJsonObject(json, "amp_cab_info");
  AmpCabInfoTable table;
  table.amps = entries(json, "amps", false);
  table.cabs = entries(json, "cabs", true);
  return table;
}

// Returns a copy, which stays valid after the table is gone.
std::optional<AmpCabInfo> AmpCabInfoTable::byId(std::optional<std::int64_t> id) const {
  if (!id) return std::nullopt;
  if (const AmpCabInfo* amp = amps.find(*id)) return *amp;
  if (const AmpCabInfo* cab = cabs.find(*id)) return *cab;
  return std::nullopt;
}

const FutureProvider<AmpCabInfoTable> ampCabInfoProvider(
    "ampCabInfoProvider", [](Ref& ref) { return AmpCabInfoTable::load(ref.read(assetBundleProvider)); });

}  // namespace zumbralo
