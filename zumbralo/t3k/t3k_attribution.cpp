/*
 * Remembers which tone each user slot was loaded from, and hands that back only while the slot's
 * current name still agrees with it. An attribution is built from a tone and a model, put into a
 * table under its slot key, and the whole table is written to the preferences as one JSON text,
 * which build reads back. Every change goes through replace, which updates the notifier's state
 * first and the store second. A lookup that finds a mismatched name leaves the entry in the table,
 * so it stays until it is overwritten or removed.
 */
#include "zumbralo/t3k/t3k_attribution.h"

#include <cmath>
#include <limits>
#include <utility>

#include <QString>
#include <nlohmann/json.hpp>

#include "zumbralo/json/json_nesting.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/t3k/t3k_text.h"

namespace zumbralo {
namespace {

// Treats a null member like an absent one, so the nulls toJson writes for missing links read back
// as none. The pointer refers into `json` and is valid only while that value lives unchanged.
const nlohmann::json* memberOf(const nlohmann::json& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<std::string> optionalText(const nlohmann::json& json, const char* key) {
  const nlohmann::json* value = memberOf(json, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) throw FormatError(std::string("attribution: \"") + key + "\" is not a string");
  return value->get<std::string>();
}

// The fallback stands in only for an absent or null member; a stored empty string is kept as it
// is.
std::string text(const nlohmann::json& json, const char* key, std::string fallback = {}) {
  std::optional<std::string> value = optionalText(json, key);
  return value ? std::move(*value) : std::move(fallback);
}

// Whole numbers and floats are both accepted: 42 and 42.9 give 42, an absent member gives 0, and
// the string "42" throws. Unsigned is tested first because nlohmann's is_number_integer is also
// true for unsigned values.
std::int64_t integer(const nlohmann::json& json, const char* key) {
  const nlohmann::json* value = memberOf(json, key);
  if (!value) return 0;
  if (value->is_number_unsigned()) {
    const auto n = value->get<std::uint64_t>();
    // A larger unsigned value falls through to the throw at the end instead of wrapping to a
    // negative id.
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(n);
  } else if (value->is_number_integer()) {
    return value->get<std::int64_t>();
  } else if (value->is_number_float()) {
    // The integer part, where one fits; 2^63 itself does not.
    const double whole = std::trunc(value->get<double>());
    // The range is checked before the cast, because converting a double that does not fit is
    // undefined behaviour. The lower bound, -2^63, fits exactly and is let in.
    if (std::isfinite(whole) && whole >= -9.2233720368547758e18 && whole < 9.2233720368547758e18) {
      return static_cast<std::int64_t>(whole);
    }
  }
  throw FormatError(std::string("attribution: \"") + key + "\" is not a number");
}

nlohmann::json optionalJson(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

T3kAttribution T3kAttribution::of(const T3kTone& tone, const T3kModel& model, const std::string& slotName) {
  return T3kAttribution{
      .toneId = tone.id,
      .toneTitle = tone.title,
      .tonePage = tone.pageUrl(),
      .modelName = model.name,
      .creatorName = tone.user.name(),
      .creatorUsername = tone.user.username,
      .creatorUrl = tone.user.url,
      .avatarUrl = tone.user.avatarUrl,
      .license = tone.license.value_or(""),
      .format = tone.format,
      .slotName = slotName,
  };
}

// The member names must stay those toJson writes: a renamed one would not fail, it would quietly
// read as its default from tables already saved.
T3kAttribution T3kAttribution::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) throw FormatError("attribution: not an object");
  return T3kAttribution{
      .toneId = integer(json, "toneId"),
      .toneTitle = text(json, "toneTitle"),
      .tonePage = text(json, "tonePage", t3kHomePage()),
      .modelName = text(json, "modelName"),
      .creatorName = text(json, "creatorName"),
      .creatorUsername = text(json, "creatorUsername"),
      .creatorUrl = optionalText(json, "creatorUrl"),
      .avatarUrl = optionalText(json, "avatarUrl"),
      .license = text(json, "license"),
      .format = text(json, "format"),
      .slotName = text(json, "slotName"),
  };
}

nlohmann::json T3kAttribution::toJson() const {
  nlohmann::json json = nlohmann::json::object();
  json["toneId"] = toneId;
  json["toneTitle"] = toneTitle;
  json["tonePage"] = tonePage;
  json["modelName"] = modelName;
  json["creatorName"] = creatorName;
  json["creatorUsername"] = creatorUsername;
  json["creatorUrl"] = optionalJson(creatorUrl);
  json["avatarUrl"] = optionalJson(avatarUrl);
  json["license"] = license;
  json["format"] = format;
  json["slotName"] = slotName;
  return json;
}

T3kLicense T3kAttribution::licenseInfo() const { return T3kLicense::of(license, tonePage); }

bool T3kAttribution::matchesSlotName(const std::optional<std::string>& currentName) const {
  const std::string current = t3kTrimmed(currentName.value_or(""));
  const std::string stored = t3kTrimmed(slotName);
  // Without this, two empty names would pass the equality test below and tie a tone to an unnamed
  // slot.
  if (current.empty() || stored.empty()) return false;
  if (current == stored) return true;
  // Length is counted in code points, so an accented letter counts once although it takes several
  // bytes. With "Plexi Lead Bright" stored, "Plexi Lead" (10) matches as its start, while "Plexi"
  // (5) is too short to count as a cut name.
  if (QString::fromStdString(current).toUcs4().size() >= 10) return stored.starts_with(current);
  return false;
}

// The number goes into the key unchanged. These keys are also the member names of the saved table,
// so another format would orphan the entries already stored.
std::string t3kSlotKey(QorKind kind, int slot) {
  return std::string(kind == QorKind::ir ? "ir" : "clone") + ":" + std::to_string(slot);
}

std::optional<T3kAttribution> t3kAttributionFor(const T3kAttributionTable& table, QorKind kind, int slot,
                                                const std::optional<std::string>& currentName) {
  const auto it = table.find(t3kSlotKey(kind, slot));
  if (it == table.end() || !it->second.matchesSlotName(currentName)) return std::nullopt;
  return it->second;
}

std::optional<T3kAttributionTable> t3kDecodeAttributionTable(const std::string& text) {
  if (!jsonNestingWithin(text)) return std::nullopt;
  // With exceptions turned off, malformed text gives a discarded value, which the next line turns
  // into none.
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  T3kAttributionTable table;
  for (const auto& [key, value] : json.items()) {
    if (!value.is_object()) continue;
    try {
      table.insert_or_assign(key, T3kAttribution::fromJson(value));
    } catch (const FormatError&) {
      // One damaged entry is dropped alone; the next save writes the others back.
    }
  }
  return table;
}

std::string t3kEncodeAttributionTable(const T3kAttributionTable& table) {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [key, attribution] : table) json[key] = attribution.toJson();
  return json.dump();
}

const Provider<std::shared_ptr<PreferencesStore>> t3kPreferencesProvider(
    "t3kPreferencesProvider", [](Ref&) -> std::shared_ptr<PreferencesStore> { return std::make_shared<MemoryPreferencesStore>(); });

T3kAttributionTable T3kAttributionNotifier::build(Ref& ref) {
  // The store answers at once, so the load ends before anyone can change the table.
  const std::shared_ptr<PreferencesStore> store = ref.read(t3kPreferencesProvider);
  const std::optional<std::string> stored = store->getString(kT3kSlotAttributionKey);
  if (!stored) return {};
  // Text that cannot be decoded counts as an empty table; it remains in the store until a change
  // is saved over it.
  return t3kDecodeAttributionTable(*stored).value_or(T3kAttributionTable{});
}

// Works on a copy, so the state changes only through replace. An earlier entry for the same slot
// is overwritten.
void T3kAttributionNotifier::put(QorKind kind, int slot, T3kAttribution attribution) {
  T3kAttributionTable next = state();
  next.insert_or_assign(t3kSlotKey(kind, slot), std::move(attribution));
  replace(std::move(next));
}

void T3kAttributionNotifier::remove(QorKind kind, int slot) {
  T3kAttributionTable next = state();
  if (next.erase(t3kSlotKey(kind, slot)) == 0) return;
  replace(std::move(next));
}

void T3kAttributionNotifier::clearAll() { replace({}); }

void T3kAttributionNotifier::replace(T3kAttributionTable table) {
  const std::shared_ptr<PreferencesStore> store = ref().read(t3kPreferencesProvider);
  // The text and the empty flag are taken before the table is moved into the state; read
  // afterwards, they would describe a moved-from map.
  const std::string text = table.empty() ? std::string() : t3kEncodeAttributionTable(table);
  const bool empty = table.empty();
  setState(std::move(table));
  try {
    if (empty) {
      store->remove(kT3kSlotAttributionKey);
    } else {
      store->setString(kT3kSlotAttributionKey, text);
    }
  } catch (const PreferencesWriteError&) {
    // The table stays in effect for this run; the next change tries again.
  }
}

const NotifierProvider<T3kAttributionNotifier> t3kAttributionProvider("t3kAttributionProvider");

}  // namespace zumbralo
