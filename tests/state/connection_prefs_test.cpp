/*
 * Checks ConnectionPrefs against an in-memory store from both sides: raw keys are written and read
 * back through the class, then the class writes and the raw keys are inspected. The key names and
 * words used here are therefore pinned as the stored format. Writes are coroutines, so one helper
 * runs them and turns a failure into text that can be compared. The last two tests build their own
 * objects, one around a store that refuses writes and one around a provider container without and
 * then with an override.
 */
#include "zumbralo/state/connection_prefs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace zumbralo {
namespace {

// Runs a write to its end (the store is synchronous) and gives its error text, empty for none.
std::string finish(QCoro::Task<void> write) {
  // Owned jointly with the coroutine, so a write still suspended when this function returns keeps
  // a valid place for its result. No value means not finished, an empty string means success,
  // other text is the exception's message.
  auto error = std::make_shared<std::optional<std::string>>();
  // The lambda captures nothing and takes both objects as parameters, because a coroutine keeps
  // its parameters in its own frame while captures would die with the lambda object at the end of
  // this statement.
  detach(
      [](QCoro::Task<void> task, std::shared_ptr<std::optional<std::string>> out) -> QCoro::Task<void> {
        // A detached task has no awaiter to receive an exception, so it is turned into text here.
        try {
          co_await std::move(task);
          *out = "";
        } catch (const std::exception& e) {
          *out = e.what();
        }
      }(std::move(write), error));
  // A fatal assertion cannot be used in a function that returns a value, so this records the
  // failure and goes on with an empty text.
  if (!*error) ADD_FAILURE() << "the write did not finish at once";
  return error->value_or("");
}

class ConnectionPrefsTest : public ::testing::Test {
 protected:
  // Must stay above prefs, which is built from it: members are initialized in declaration order.
  std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
  ConnectionPrefs prefs{store};
};

// One row: stored fills a store that starts empty, and expected has no value where no automatic
// connection should come out.
struct ProfileCase {
  const char* what;
  std::function<void(PreferencesStore&)> stored;
  std::optional<ConnectionProfile> expected;
};

TEST_F(ConnectionPrefsTest, AProfileNeedsAutoConnectOnAndACompleteLink) {
  const auto on = [](PreferencesStore& s) { s.setBool("auto_connect", true); };
  const ProfileCase cases[] = {
      {"nothing stored", [](PreferencesStore&) {}, std::nullopt},
      {"a BLE link without a name",
       [&](PreferencesStore& s) {
         on(s);
         s.setString("transport", "ble");
       },
       std::nullopt},
      {"a BLE link with an empty name",
       [&](PreferencesStore& s) {
         // The identifier is present, yet an empty name still counts as a missing one.
         on(s);
         s.setString("transport", "ble");
         s.setString("ble_name", "");
         s.setString("ble_id", "AA:BB");
       },
       std::nullopt},
      {"a BLE link with a name",
       [&](PreferencesStore& s) {
         on(s);
         s.setString("transport", "ble");
         s.setString("ble_name", "Ember Crate BLE");
       },
       ConnectionProfile{TransportKind::ble, "Ember Crate BLE", std::nullopt}},
      {"a BLE link with the picked device",
       [&](PreferencesStore& s) {
         on(s);
         s.setString("transport", "ble");
         s.setString("ble_name", "Ember Crate BLE");
         s.setString("ble_id", "AA:BB");
       },
       ConnectionProfile{TransportKind::ble, "Ember Crate BLE", "AA:BB"}},
      {"a USB link ignores a BLE name left stored",
       [&](PreferencesStore& s) {
         on(s);
         s.setString("transport", "usb");
         s.setString("ble_name", "Ember Crate BLE");
       },
       ConnectionProfile{TransportKind::usb, std::nullopt, std::nullopt}},
      {"auto-connect off",
       [](PreferencesStore& s) {
         s.setBool("auto_connect", false);
         s.setString("transport", "usb");
       },
       std::nullopt},
      {"auto-connect stored as text",
       [](PreferencesStore& s) {
         // The type of the stored value counts: the text "true" does not switch auto-connect on as
         // the bool does.
         s.setString("auto_connect", "true");
         s.setString("transport", "usb");
       },
       std::nullopt},
      {"a link of another spelling",
       [&](PreferencesStore& s) {
         on(s);
         // The word is compared by exact case, so "USB" is not taken for "usb".
         s.setString("transport", "USB");
       },
       std::nullopt},
  };
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows must not share a store. The row with an empty name stores the identifier AA:BB, and the
    // next row, which stores a name alone, expects a profile without an identifier.
    auto fresh = std::make_shared<MemoryPreferencesStore>();
    c.stored(*fresh);
    EXPECT_EQ(ConnectionPrefs(fresh).autoConnectProfile(), c.expected);
  }
}

// kind, name and id are the arguments of the save, storedName and storedId the raw keys
// afterwards, and profile what reading them back gives.
struct SaveCase {
  const char* what;
  TransportKind kind;
  std::optional<std::string> name;
  std::optional<std::string> id;
  std::optional<std::string> storedName;
  std::optional<std::string> storedId;
  std::optional<ConnectionProfile> profile;
};

TEST_F(ConnectionPrefsTest, SavingAProfileKeepsTheBleDeviceOnlyForABleLink) {
  const SaveCase cases[] = {
      {"BLE with the picked device", TransportKind::ble, "Ember Crate BLE", "AA:BB", "Ember Crate BLE", "AA:BB",
       ConnectionProfile{TransportKind::ble, "Ember Crate BLE", "AA:BB"}},
      {"BLE by name alone drops an earlier device's identifier", TransportKind::ble, "Torvane 2", std::nullopt,
       "Torvane 2", std::nullopt, ConnectionProfile{TransportKind::ble, "Torvane 2", std::nullopt}},
      {"BLE with an empty name", TransportKind::ble, "", "AA:BB", std::nullopt, std::nullopt, std::nullopt},
      {"USB with a name", TransportKind::usb, "Ember Crate BLE", "AA:BB", std::nullopt, std::nullopt,
       ConnectionProfile{TransportKind::usb, std::nullopt, std::nullopt}},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.what);
    // An earlier BLE profile is in place each time.
    store->setString("ble_name", "Old pedal");
    // Without these old values, a save that merely skipped the BLE keys would look the same as one
    // that removes them.
    store->setString("ble_id", "OLD");
    EXPECT_EQ(finish(prefs.saveProfile(c.kind, c.name, c.id)), "");
    // Holds for the BLE row with an empty name too: there the missing name, not the flag, leaves
    // the profile empty.
    EXPECT_EQ(store->getBool("auto_connect"), true);
    EXPECT_EQ(store->getString("transport"), c.kind == TransportKind::ble ? "ble" : "usb");
    EXPECT_EQ(store->getString("ble_name"), c.storedName);
    EXPECT_EQ(store->getString("ble_id"), c.storedId);
    EXPECT_EQ(prefs.autoConnectProfile(), c.profile);
  }
}

// Clearing writes false to auto_connect and leaves the other three keys alone, so the link stays
// on record while the profile reads as empty.
TEST_F(ConnectionPrefsTest, ClearingAutoConnectKeepsTheLinkForTheNextSave) {
  finish(prefs.saveProfile(TransportKind::ble, "Ember Crate BLE", "AA:BB"));
  EXPECT_EQ(finish(prefs.clearAutoConnect()), "");
  EXPECT_EQ(prefs.autoConnectProfile(), std::nullopt);
  EXPECT_EQ(store->getBool("auto_connect"), false);
  EXPECT_EQ(store->getString("transport"), "ble");
  EXPECT_EQ(store->getString("ble_name"), "Ember Crate BLE");
  EXPECT_EQ(store->getString("ble_id"), "AA:BB");

  // A save after a clear has to turn the flag back on, not just rewrite the link.
  finish(prefs.saveProfile(TransportKind::ble, "Ember Crate BLE", "AA:BB"));
  EXPECT_EQ(prefs.autoConnectProfile(), (ConnectionProfile{TransportKind::ble, "Ember Crate BLE", "AA:BB"}));
}

TEST_F(ConnectionPrefsTest, TheOverrideIsOneOfThreeExactWords) {
  const std::pair<const char*, std::optional<DeviceModel>> cases[] = {
      {"cinderVane", DeviceModel::cinderVane}, {"emberCrate", DeviceModel::emberCrate},
      {"torvane2", DeviceModel::torvane2},     {"EmberCrate", std::nullopt},
      {"unknown", std::nullopt},               {"", std::nullopt},
  };
  // Checked before the loop, while the key has not been written.
  EXPECT_EQ(prefs.modelOverride(), std::nullopt);
  for (const auto& [word, model] : cases) {
    SCOPED_TRACE(word);
    store->setString("device_model_override", word);
    EXPECT_EQ(prefs.modelOverride(), model);
  }
  // A value of the wrong type under this key reads as no override and raises no error.
  store->setBool("device_model_override", true);
  EXPECT_EQ(prefs.modelOverride(), std::nullopt);
}

TEST_F(ConnectionPrefsTest, SavingTheOverrideStoresItsWordAndUnknownOrNothingRemovesIt) {
  for (DeviceModel model : {DeviceModel::cinderVane, DeviceModel::emberCrate, DeviceModel::torvane2}) {
    SCOPED_TRACE(name(model));
    EXPECT_EQ(finish(prefs.saveModelOverride(model)), "");
    // Reading back alone would not notice a changed spelling on both sides, so the raw word is
    // compared as well.
    EXPECT_EQ(store->getString("device_model_override"), storedWord(model));
    EXPECT_EQ(prefs.modelOverride(), model);
  }
  finish(prefs.saveModelOverride(DeviceModel::unknown));
  EXPECT_EQ(store->getString("device_model_override"), std::nullopt);

  // Puts a word back first, so that the save with an empty optional has something to remove.
  finish(prefs.saveModelOverride(DeviceModel::torvane2));
  finish(prefs.saveModelOverride(std::nullopt));
  EXPECT_EQ(store->getString("device_model_override"), std::nullopt);
}

TEST(ConnectionPrefsFailures, WriteErrorsReachTheCaller) {
  // A store whose writes fail, as a full disk or a read-only settings file would.
  auto store = std::make_shared<MemoryPreferencesStore>();
  store->setWritable(false);
  ConnectionPrefs prefs(store);
  // The message names the key that could not be written. For a save of a profile that is
  // auto_connect, not transport.
  EXPECT_EQ(finish(prefs.saveProfile(TransportKind::usb, std::nullopt)), "preferences: cannot write auto_connect");
  EXPECT_EQ(finish(prefs.clearAutoConnect()), "preferences: cannot write auto_connect");
  EXPECT_EQ(finish(prefs.saveModelOverride(DeviceModel::emberCrate)),
            "preferences: cannot write device_model_override");
  // Removing the override is a write too.
  EXPECT_EQ(finish(prefs.saveModelOverride(DeviceModel::unknown)), "preferences: cannot remove device_model_override");
  // No override could ever be stored in this store, so an absent key does not turn the failed
  // removal into a success.
  EXPECT_EQ(finish(prefs.saveModelOverride(std::nullopt)), "preferences: cannot remove device_model_override");
}

TEST(ConnectionPrefsProvider, OnlyTheRootContainerCanGiveIt) {
  ProviderContainer bare;
  try {
    bare.read(connectionPrefsProvider);
    // Reached if the read does not throw; FAIL then returns from the test.
    FAIL() << "read without an override";
  } catch (const UnimplementedError& e) {
    EXPECT_STREQ(e.what(), "connectionPrefsProvider must be overridden in the root scope");
  }

  auto prefs = std::make_shared<ConnectionPrefs>(std::make_shared<MemoryPreferencesStore>());
  ProviderContainer root({connectionPrefsProvider.overrideWithValue(prefs)});
  // Compares shared pointers, so the container must hand out the very object it was given.
  EXPECT_EQ(root.read(connectionPrefsProvider), prefs);
}

}  // namespace
}  // namespace zumbralo
