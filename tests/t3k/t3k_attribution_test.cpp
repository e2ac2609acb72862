/*
 * Checks the record that ties a pedal slot to the T3K tone it was filled from, and the table of
 * such records kept as one text preference. The first tests work on plain values: matching a
 * slot's current name, making a record from a pick, and reading JSON back, damaged JSON included.
 * The later ones go through a provider container whose preferences store is overridden, so that
 * each change can be compared in the table and in the stored text. The last test keeps only a
 * settings file between containers, which stands for restarting the app.
 */
#include "zumbralo/t3k/t3k_attribution.h"

#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/t3k/t3k_pick.h"

namespace zumbralo {
namespace {

// The sample record for the whole file. Only the slot name varies, so two samples that compare
// unequal differ in that alone. The avatar is left out on purpose: the JSON test needs a member
// without a value.
T3kAttribution plexi(std::string slotName = "Plexi Crunch Standard") {
  return T3kAttribution{.toneId = 9001,
                        .toneTitle = "Plexi Crunch",
                        .tonePage = "https://t3k.example.com/tones/9001",
                        .modelName = "Plexi Crunch Standard",
                        .creatorName = "Ada",
                        .creatorUsername = "ada",
                        .creatorUrl = "https://t3k.example.com/ada",
                        .avatarUrl = std::nullopt,
                        .license = "cc-by",
                        .format = "nam",
                        .slotName = std::move(slotName)};
}

TEST(T3kAttribution, SlotKeysNameTheKindAndTheNumber) {
  EXPECT_EQ(t3kSlotKey(QorKind::ir, 3), "ir:3");
  EXPECT_EQ(t3kSlotKey(QorKind::clone, 7), "clone:7");
}

TEST(T3kAttribution, AStoredNameMatchesTheSlotWhileThePedalStillShowsIt) {
  const T3kAttribution stored = plexi();
  // The stored name has 21 characters. Blanks around the current name are ignored, and a shortened
  // name still counts when it is the start of the stored one and at least 10 characters long:
  // "Plexi Crun" has 10 and passes, "Plexi Cru" has 9 and fails.
  const struct {
    std::optional<std::string> current;
    bool matches;
  } cases[] = {
      {"Plexi Crunch Standard", true},
      {"  Plexi Crunch Standard \t", true},
      {"Plexi Crun", true},     // 10 characters: the pedal's cut
      {"Plexi Crunc", true},
      {"Plexi Cru", false},     // 9 characters
      {"Plexi", false},
      {"", false},
      {"   ", false},
      {std::nullopt, false},
      {"Plexi Crun X", false},  // longer, but not the start of the stored name
  };
  for (const auto& c : cases) EXPECT_EQ(stored.matchesSlotName(c.current), c.matches) << c.current.value_or("<none>");
  // An empty stored name does not match a real one, and blanks around the stored name are dropped
  // too. "Shor" is a start of "Short" but has only 4 characters, so a short name must match whole.
  EXPECT_FALSE(plexi("").matchesSlotName("Plexi Crunch Standard"));
  EXPECT_TRUE(plexi(" Short ").matchesSlotName("Short"));
  EXPECT_FALSE(plexi("Short").matchesSlotName("Shor"));
}

TEST(T3kAttribution, TheTableAnswersOnlyForAMatchingName) {
  const T3kAttributionTable table{{"clone:2", plexi()}};
  // The lookup goes by key first and by name second. The shortened name finds the entry and
  // returns the whole record, full slot name included.
  EXPECT_EQ(t3kAttributionFor(table, QorKind::clone, 2, "Plexi Crun"), plexi());
  // Here the entry exists but its name no longer fits, so it is withheld; the two lookups below
  // miss on the key itself, "ir:2" and "clone:3".
  EXPECT_FALSE(t3kAttributionFor(table, QorKind::clone, 2, "Other"));
  EXPECT_FALSE(t3kAttributionFor(table, QorKind::ir, 2, "Plexi Crun"));
  EXPECT_FALSE(t3kAttributionFor(table, QorKind::clone, 3, "Plexi Crun"));
}

TEST(T3kAttribution, IsMadeFromThePickedToneAndModel) {
  T3kTone tone;
  tone.id = 42;
  tone.title = "Room";
  tone.format = "ir";
  tone.user.username = "bo";
  tone.user.displayName = "Bo Brand";
  tone.user.avatarUrl = "https://cdn.example.com/bo.png";
  T3kModel model;
  model.name = "Room 1";
  const T3kPick pick{.kind = QorKind::ir, .tone = tone, .model = model};
  const T3kAttribution made = pick.attributionFor("Room 1");
  EXPECT_EQ(made.toneId, 42);
  EXPECT_EQ(made.tonePage, tone.pageUrl());
  // The display name is used for the creator when there is one, and the username is kept
  // separately.
  EXPECT_EQ(made.creatorName, "Bo Brand");
  EXPECT_EQ(made.creatorUsername, "bo");
  // The tone was given neither a creator link nor a license. The missing link stays without a
  // value, while the missing license reads as empty text.
  EXPECT_EQ(made.creatorUrl, std::nullopt);
  EXPECT_EQ(made.avatarUrl, "https://cdn.example.com/bo.png");
  EXPECT_EQ(made.license, "");
  EXPECT_EQ(made.format, "ir");
  EXPECT_EQ(made.slotName, "Room 1");
}

TEST(T3kAttribution, JsonFormKeepsEveryMemberAndReadsDefaults) {
  const nlohmann::json json = plexi().toJson();
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  // One key for each of the eleven members the sample sets. A member without a value is written as
  // null, not left out, so a new member has to raise this count.
  EXPECT_EQ(keys.size(), 11u);
  EXPECT_TRUE(json["avatarUrl"].is_null());
  EXPECT_EQ(T3kAttribution::fromJson(json), plexi());

  // A null reads like a missing key, so both sides end up with the same defaults.
  EXPECT_EQ(T3kAttribution::fromJson(nlohmann::json::parse(R"({"creatorUrl": null, "tonePage": null})")),
            T3kAttribution::fromJson(nlohmann::json::object()));
  // A fractional id is cut, not rounded: 12.9 gives 12. The members that are missing take their
  // defaults, checked below.
  const T3kAttribution bare = T3kAttribution::fromJson(nlohmann::json::parse(R"({"toneId": 12.9})"));
  EXPECT_EQ(bare.toneId, 12);
  EXPECT_EQ(bare.tonePage, t3kHomePage());
  EXPECT_EQ(bare.licenseInfo().link, T3kLicense::of("", t3kHomePage()).link);
  EXPECT_EQ(bare.creatorUrl, std::nullopt);
  EXPECT_EQ(bare.toneTitle, "");

  // A value of the wrong type is refused and does not fall back to the default. 1e300 is a number,
  // but far too large for an integer id.
  for (const char* bad : {R"({"toneTitle": 5})", R"({"toneId": "5"})", R"({"creatorUrl": true})", R"({"toneId": 1e300})"}) {
    EXPECT_THROW(T3kAttribution::fromJson(nlohmann::json::parse(bad)), FormatError) << bad;
  }
}

TEST(T3kAttribution, AStoredTableLosesOnlyItsDamagedEntries) {
  const std::string good = plexi().toJson().dump();
  // Two kinds of damage: an object with a member of the wrong type, and a value that is no object
  // at all. Each costs only its own entry.
  const std::string text = R"({"ir:1": {"toneTitle": 5}, "ir:2": "a string", "clone:3": )" + good + "}";
  const std::optional<T3kAttributionTable> table = t3kDecodeAttributionTable(text);
  ASSERT_TRUE(table);
  EXPECT_EQ(*table, (T3kAttributionTable{{"clone:3", plexi()}}));
  // A text that is not a JSON object gives no table, which callers can tell apart from an empty
  // one.
  for (const char* refused : {"", "not json", "[1, 2]", "\"text\""}) EXPECT_FALSE(t3kDecodeAttributionTable(refused)) << refused;
  // Nesting this deep costs the whole table, the good "clone:3" entry included, unlike the damaged
  // entries above.
  EXPECT_FALSE(t3kDecodeAttributionTable(R"({"clone:3": )" + good + R"(, "ir:1": )" + std::string(100'000, '[') +
                                         std::string(100'000, ']') + "}"));
  const T3kAttributionTable two{{"clone:3", plexi()}, {"ir:1", plexi("Room")}};
  EXPECT_EQ(t3kDecodeAttributionTable(t3kEncodeAttributionTable(two)), two);
}

// The store stays reachable beside the container, so a test can read what the notifier wrote. It
// must be declared before the container, because members are initialised in that order and
// makeContainer() uses it.
struct AttributionNotifierTest : testing::Test {
  std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
  std::unique_ptr<ProviderContainer> container = makeContainer();

  std::unique_ptr<ProviderContainer> makeContainer() {
    return std::make_unique<ProviderContainer>(
        std::vector<Override>{t3kPreferencesProvider.overrideWithValue(std::shared_ptr<PreferencesStore>(store))});
  }
  T3kAttributionNotifier& notifier() { return container->notifier(t3kAttributionProvider); }
  T3kAttributionTable table() { return container->read(t3kAttributionProvider); }
};

TEST_F(AttributionNotifierTest, PutAndRemoveStoreTheTableAndAnEmptyTableRemovesThePreference) {
  notifier().put(QorKind::clone, 2, plexi());
  EXPECT_EQ(table().size(), 1u);
  ASSERT_TRUE(store->getString(kT3kSlotAttributionKey));
  EXPECT_EQ(t3kDecodeAttributionTable(*store->getString(kT3kSlotAttributionKey)), table());

  // A second put for the same slot replaces the entry.
  notifier().put(QorKind::clone, 2, plexi("Newer"));
  EXPECT_EQ(table().at("clone:2").slotName, "Newer");

  const int writes = store->writes();
  notifier().remove(QorKind::ir, 9);  // no entry: nothing written
  EXPECT_EQ(store->writes(), writes);

  // Removing the last entry deletes the preference itself; no empty table is left in the store.
  notifier().remove(QorKind::clone, 2);
  EXPECT_TRUE(table().empty());
  EXPECT_FALSE(store->getString(kT3kSlotAttributionKey));

  notifier().put(QorKind::ir, 1, plexi());
  notifier().put(QorKind::clone, 1, plexi());
  notifier().clearAll();
  EXPECT_TRUE(table().empty());
  EXPECT_FALSE(store->getString(kT3kSlotAttributionKey));
}

TEST_F(AttributionNotifierTest, AStoreThatCannotKeepTheTableLeavesTheChangeInEffect) {
  // The failed write does not undo the change in memory. Each put stores the whole table, so the
  // next one that succeeds brings slot 4 along with slot 5, which makes two stored entries.
  store->setWritable(false);
  notifier().put(QorKind::ir, 4, plexi());
  EXPECT_EQ(table().size(), 1u);
  store->setWritable(true);
  notifier().put(QorKind::ir, 5, plexi());
  EXPECT_EQ(t3kDecodeAttributionTable(store->getString(kT3kSlotAttributionKey).value_or(""))->size(), 2u);
}

TEST_F(AttributionNotifierTest, LoadsTheStoredTableOnceAndLeavesAnUnreadablePreferenceAlone) {
  // Written straight to the store before the table is first read, so the load meets a text it
  // cannot parse.
  store->setString(kT3kSlotAttributionKey, "{oops");
  EXPECT_TRUE(table().empty());
  EXPECT_EQ(store->getString(kT3kSlotAttributionKey), "{oops");  // not overwritten by the load
}

TEST(T3kAttributionSettings, SurvivesARestartAndADamagedEntryKeepsTheOthers) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string path = dir.filePath("prefs.ini").toStdString();
  // Each call opens a new store on the same path and a new container, so only the file carries
  // entries from one block to the next.
  const auto containerOver = [&path] {
    std::shared_ptr<PreferencesStore> store = std::make_shared<SettingsPreferencesStore>(path);
    return std::make_unique<ProviderContainer>(std::vector<Override>{t3kPreferencesProvider.overrideWithValue(store)});
  };
  {
    auto first = containerOver();
    first->notifier(t3kAttributionProvider).put(QorKind::clone, 1, plexi());
    first->notifier(t3kAttributionProvider).put(QorKind::ir, 6, plexi("Room"));
  }
  {
    auto second = containerOver();
    EXPECT_EQ(second->read(t3kAttributionProvider),
              (T3kAttributionTable{{"clone:1", plexi()}, {"ir:6", plexi("Room")}}));
  }
  {
    // One entry damaged on disk: the others load, and the next change writes them back.
    auto store = std::make_shared<SettingsPreferencesStore>(path);
    nlohmann::json json = nlohmann::json::parse(*store->getString(kT3kSlotAttributionKey));
    json["ir:6"]["toneTitle"] = 5;
    store->setString(kT3kSlotAttributionKey, json.dump());
  }
  {
    auto third = containerOver();
    EXPECT_EQ(third->read(t3kAttributionProvider), (T3kAttributionTable{{"clone:1", plexi()}}));
    third->notifier(t3kAttributionProvider).put(QorKind::ir, 2, plexi("Cab"));
  }
  auto fourth = containerOver();
  // The two are "clone:1", which survived the damage to its neighbour, and the new "ir:2". The
  // damaged "ir:6" left the file when the table was written back.
  EXPECT_EQ(fourth->read(t3kAttributionProvider).size(), 2u);
}

}  // namespace
}  // namespace zumbralo
