// Who made the tone that a user slot holds and under which licence, kept per slot in the
// preferences for as long as the slot still carries the name it got with the tone. Slots are
// keyed by kind and number ("ir:3", "clone:7"), the number the slot views show.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "zumbralo/platform/preferences_store.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/t3k/t3k_models.h"

namespace zumbralo {

// The preference that holds the table.
inline constexpr const char* kT3kSlotAttributionKey = "t3k_slot_attribution";

struct T3kAttribution {
  std::int64_t toneId = 0;
  std::string toneTitle;
  std::string tonePage;
  std::string modelName;
  std::string creatorName;
  std::string creatorUsername;
  std::optional<std::string> creatorUrl;
  std::optional<std::string> avatarUrl;
  // The licence code as the service gives it.
  std::string license;
  std::string format;
  // The name the slot was given when the tone was loaded.
  std::string slotName;

  static T3kAttribution of(const T3kTone& tone, const T3kModel& model, const std::string& slotName);
  // Absent or null members take their defaults (a missing page: the service's home page); a
  // member of another type throws `FormatError`.
  static T3kAttribution fromJson(const nlohmann::json& json);
  // All eleven members, the two optional links as null when none.
  nlohmann::json toJson() const;

  T3kLicense licenseInfo() const;
  // Whether the slot's current name is still the one this tone gave it: equal once trimmed, or,
  // for a current name of 10 characters or more, the start of the stored one (the pedal cuts a
  // name to its own limit). An empty name on either side never matches.
  bool matchesSlotName(const std::optional<std::string>& currentName) const;

  bool operator==(const T3kAttribution&) const = default;
};

// "ir:3", "clone:7".
std::string t3kSlotKey(QorKind kind, int slot);

using T3kAttributionTable = std::map<std::string, T3kAttribution>;

// The table's entry for the slot while it matches the slot's current name, else none.
std::optional<T3kAttribution> t3kAttributionFor(const T3kAttributionTable& table, QorKind kind, int slot,
                                                const std::optional<std::string>& currentName);

// The stored table: a JSON object of slot keys to attributions. None for text that is not JSON
// or not an object; a member that is not an object, or an attribution with a mistyped member, is
// skipped, so that one damaged entry never costs the others.
std::optional<T3kAttributionTable> t3kDecodeAttributionTable(const std::string& text);
std::string t3kEncodeAttributionTable(const T3kAttributionTable& table);

// The preferences store the table lives in; the application puts the user's own in its place.
extern const Provider<std::shared_ptr<PreferencesStore>> t3kPreferencesProvider;

// The table, loaded from the preference when first read. Every change replaces the table at once
// and then stores it whole (an empty table removes the preference); a store that cannot keep it
// leaves the change in effect for this run.
class T3kAttributionNotifier : public Notifier<T3kAttributionTable> {
 public:
  T3kAttributionTable build(Ref& ref) override;
  void put(QorKind kind, int slot, T3kAttribution attribution);
  // Nothing happens (and nothing is stored) when the slot has no entry.
  void remove(QorKind kind, int slot);
  void clearAll();

 private:
  void replace(T3kAttributionTable table);
};

extern const NotifierProvider<T3kAttributionNotifier> t3kAttributionProvider;

}  // namespace zumbralo
