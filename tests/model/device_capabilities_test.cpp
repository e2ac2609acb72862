/*
 * Exercises DeviceCapabilities, which turns a JSON asset of pedal models into look-ups for
 * detection, display names, offered effects and effect origins. The fixture parses the shared
 * document() for its tests, while commands() supplies the effect ids that have a frame. The
 * expected values depend on both tables together, so an id added to either one can change several
 * tests. The malformed cases start from the same document and damage one spot at a time.
 */
#include "zumbralo/model/device_capabilities.h"

#include <gtest/gtest.h>

#include <functional>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {
namespace {

using Json = nlohmann::ordered_json;
using Ids = std::vector<std::int64_t>;

// Three pedals whose tables differ in the ways the look-ups must tell apart.
Json document() {
  // Two oddities here must load without an error: the Ember Crate's "effects" is a text, and the
  // unknown pedalOfTomorrow has a number for "match". If fromJson refused either, the fixture
  // could not be built. The key order matters as well, because ordered_json keeps it and detection
  // goes by it.
  return Json::parse(R"({
    "models": {
      "cinderVane": {
        "match": {"ble": ["CV Wireless"], "usb": ["Cinder"]},
        "displayName": "Cinder Vane",
        "effects": {"7": [751, 701, 702]},
        "stock": {"7": [701, 702, 416, 905]},
        "qorModels": {"7": [760, 751, 770]}
      },
      "emberCrate": {
        "match": {"ble": ["EC Wireless"], "usb": ["Ember Crate", "Ember"]},
        "displayName": "Ember Crate",
        "stock": {"7": [701]},
        "effects": "not a table"
      },
      "pedalOfTomorrow": {"match": 5},
      "torvane2": {
        "match": {"ble": ["T2 Wireless"], "usb": ["Torvane"]},
        "displayName": "Torvane II",
        "stock": {"7": [703], "8": [801]}
      }
    }
  })");
}

CommandLibrary commands() {
  CommandLibrary lib;
  OrderedMap<std::int64_t, std::string> dly;
  // The ids go in out of ascending order, so the sorted results expected from availableEffectIds
  // cannot come from insertion order. 770 is left out on purpose of the look-up: it stands in
  // qorModels but has no frame here.
  for (std::int64_t id : {760, 703, 702, 701, 751}) dly.set(id, "8080F0F7");
  lib.effectTypes.set(7, dly);
  return lib;
}

class DeviceCapabilitiesTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each TEST_F, so a test never sees a caps object
  // changed by another.
  DeviceCapabilities caps = DeviceCapabilities::fromJson(document());
};

TEST_F(DeviceCapabilitiesTest, DetectsByCaseInsensitiveContainmentPerLink) {
  const struct {
    TransportKind kind;
    const char* name;
    DeviceModel model;
  } cases[] = {
      {TransportKind::usb, "EMBER CRATE MIDI 1", DeviceModel::emberCrate},
      {TransportKind::ble, "EMBER CRATE MIDI 1", DeviceModel::unknown},  // only BLE patterns are tried
      {TransportKind::ble, "my ec wireless", DeviceModel::emberCrate},
      {TransportKind::usb, "my ec wireless", DeviceModel::unknown},
      {TransportKind::usb, "Torvane 2:0", DeviceModel::torvane2},
      {TransportKind::usb, "Cinder Ember box", DeviceModel::cinderVane},  // the first model in the asset wins
      {TransportKind::usb, "Some keyboard", DeviceModel::unknown},
      {TransportKind::usb, "", DeviceModel::unknown},
  };
  // The name is the only input that tells failing rows apart, so it is printed. "Cinder Ember box"
  // contains both "Cinder" and "Ember"; cinderVane is expected because it stands before emberCrate
  // in the document.
  for (const auto& c : cases) EXPECT_EQ(caps.detect(c.kind, c.name), c.model) << c.name;
}

TEST(DeviceCapabilities, AnEmptyPatternMatchesEveryName) {
  const auto caps = DeviceCapabilities::fromJson(Json::parse(R"({"models": {
    "torvane2": {"match": {"ble": [], "usb": [""]}, "displayName": "T"}}})"));
  EXPECT_EQ(caps.detect(TransportKind::usb, "anything at all"), DeviceModel::torvane2);
  // A list without patterns has nothing to match, so the same name stays unknown over BLE.
  EXPECT_EQ(caps.detect(TransportKind::ble, "anything at all"), DeviceModel::unknown);
}

TEST_F(DeviceCapabilitiesTest, KeepsTheAssetsModelsInOrderAndSkipsOthers) {
  std::vector<DeviceModel> order;
  for (const auto& entry : caps.match) order.push_back(entry.first);
  // pedalOfTomorrow stands between emberCrate and torvane2 in the document, and dropping it must
  // not disturb the order of the rest.
  EXPECT_EQ(order, (std::vector<DeviceModel>{DeviceModel::cinderVane, DeviceModel::emberCrate, DeviceModel::torvane2}));
  // The patterns are held in lower case although the asset writes "Ember Crate"; code that
  // compares against them directly must lower the name first.
  EXPECT_EQ(caps.match.find(DeviceModel::emberCrate)->usb, (std::vector<std::string>{"ember crate", "ember"}));
  EXPECT_FALSE(caps.effects.contains(DeviceModel::emberCrate)) << "a table that is not an object is no table";
  EXPECT_FALSE(caps.qorModels.contains(DeviceModel::torvane2));
}

TEST_F(DeviceCapabilitiesTest, DisplayNamesComeFromTheAssetElseTheFixedNames) {
  EXPECT_EQ(caps.displayName(DeviceModel::torvane2), "Torvane II");
  EXPECT_EQ(caps.displayName(DeviceModel::unknown), "Unknown device");
  // A default-constructed object has no asset names, so the fixed ones show through: "Torvane 2"
  // here, against the asset's "Torvane II" above.
  const DeviceCapabilities empty;
  EXPECT_EQ(empty.displayName(DeviceModel::torvane2), "Torvane 2");
  EXPECT_EQ(empty.displayName(DeviceModel::cinderVane), "Cinder Vane");
}

TEST_F(DeviceCapabilitiesTest, AvailableEffectIds) {
  const CommandLibrary lib = commands();
  // The model's list filters the selectable ids, which stay ascending.
  EXPECT_EQ(caps.availableEffectIds(lib, DeviceModel::cinderVane, 7), (Ids{701, 702, 751}));
  // Without a list for the model every selectable id is offered.
  EXPECT_EQ(caps.availableEffectIds(lib, DeviceModel::emberCrate, 7), (Ids{701, 702, 703, 751, 760}));
  // The command library has no types for module 8, so there is nothing to filter.
  EXPECT_TRUE(caps.availableEffectIds(lib, DeviceModel::cinderVane, 8).empty());
  // Other pedals' models follow in their own order; 751 is allowed already and 770 has no frame.
  EXPECT_EQ(caps.availableEffectIds(lib, DeviceModel::cinderVane, 7, true), (Ids{701, 702, 751, 760}));
  // qorModelIds gives the asset's list as written, neither sorted nor checked for frames: 770 is
  // still in it, although availableEffectIds drops it.
  EXPECT_EQ(caps.qorModelIds(DeviceModel::cinderVane, 7), (Ids{760, 751, 770}));
  EXPECT_TRUE(caps.qorModelIds(DeviceModel::torvane2, 7).empty());
}

TEST_F(DeviceCapabilitiesTest, OriginsAndBadges) {
  // The pedal's own stock list is tried before the others. On the Ember Crate, 701 is in both its
  // own list and the Cinder Vane's and counts as its own; 702 is only in the Cinder Vane's. The
  // badge repeats the origin only where it differs from the pedal itself, so native effects have
  // none. The text uses the asset's display name, hence "Torvane II".
  const struct {
    DeviceModel model;
    std::int64_t module;
    std::int64_t effect;
    std::optional<ModelOrigin> origin;
    std::optional<std::string> text;
    std::optional<ModelOrigin> badge;
  } cases[] = {
      // A Cinder Vane effect on a Torvane 2 that lacks it is native to the Cinder Vane, and foreign.
      {DeviceModel::torvane2, 7, 702, ModelOrigin::cinderVane, "Native Cinder Vane", ModelOrigin::cinderVane},
      {DeviceModel::cinderVane, 7, 702, ModelOrigin::cinderVane, "Native Cinder Vane", std::nullopt},
      {DeviceModel::torvane2, 7, 703, ModelOrigin::torvane2, "Native Torvane II", std::nullopt},
      // The Torvane 2 is never asked on behalf of another pedal.
      {DeviceModel::cinderVane, 7, 703, ModelOrigin::qor, "Custom implemented by Qor", ModelOrigin::qor},
      {DeviceModel::emberCrate, 7, 703, ModelOrigin::qor, "Custom implemented by Qor", ModelOrigin::qor},
      {DeviceModel::emberCrate, 7, 702, ModelOrigin::cinderVane, "Native Cinder Vane", ModelOrigin::cinderVane},
      {DeviceModel::emberCrate, 7, 701, ModelOrigin::emberCrate, "Native Ember Crate", std::nullopt},
      // User IR and clone slots have no origin, even when a stock list holds them.
      {DeviceModel::cinderVane, 7, 416, std::nullopt, std::nullopt, std::nullopt},
      {DeviceModel::cinderVane, 7, 905, std::nullopt, std::nullopt, std::nullopt},
      // No stock table for the block or the model: no origin.
      {DeviceModel::emberCrate, 8, 801, std::nullopt, std::nullopt, std::nullopt},
      {DeviceModel::unknown, 7, 701, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Three expectations share a row, and the trace adds model, module and effect to the message
    // of whichever fails.
    SCOPED_TRACE(name(c.model) + " " + std::to_string(c.module) + "/" + std::to_string(c.effect));
    EXPECT_EQ(caps.originOf(c.model, c.module, c.effect), c.origin);
    EXPECT_EQ(caps.modelOrigin(c.model, c.module, c.effect), c.text);
    EXPECT_EQ(caps.listBadge(c.model, c.module, c.effect), c.badge);
  }
}

TEST(DeviceCapabilities, OriginLabels) {
  const struct {
    ModelOrigin origin;
    const char* label;
    const char* name;
  } cases[] = {{ModelOrigin::cinderVane, "CV", "ModelOrigin.cinderVane"},
               {ModelOrigin::emberCrate, "EC", "ModelOrigin.emberCrate"},
               {ModelOrigin::torvane2, "T2", "ModelOrigin.torvane2"},
               {ModelOrigin::qor, "QOR", "ModelOrigin.qor"}};
  // The struct's own label and name are reached through c, so the unqualified calls still mean the
  // free functions.
  for (const auto& c : cases) {
    EXPECT_EQ(label(c.origin), c.label);
    EXPECT_EQ(name(c.origin), c.name);
  }
}

TEST(DeviceCapabilities, MalformedDocumentsFail) {
  // Tolerance ends at the table: a whole "effects" that is a text counts as absent, but inside a
  // table that is an object, a bad key, list or id is an error. The "DLY" row uses an empty list,
  // so only the key can cause its failure.
  const struct {
    const char* what;
    std::function<void(Json&)> breakIt;
  } cases[] = {
      {"no models", [](Json& j) { j.erase("models"); }},
      {"model not an object", [](Json& j) { j["models"]["torvane2"] = 2; }},
      {"no match", [](Json& j) { j["models"]["cinderVane"].erase("match"); }},
      {"no ble", [](Json& j) { j["models"]["cinderVane"]["match"].erase("ble"); }},
      {"no usb", [](Json& j) { j["models"]["emberCrate"]["match"].erase("usb"); }},
      {"pattern not a text", [](Json& j) { j["models"]["emberCrate"]["match"]["usb"][1] = 3; }},
      {"no display name", [](Json& j) { j["models"]["torvane2"].erase("displayName"); }},
      {"module key not an integer", [](Json& j) { j["models"]["torvane2"]["stock"]["DLY"] = Json::array(); }},
      {"effect id not an integer", [](Json& j) { j["models"]["cinderVane"]["qorModels"]["7"][0] = "760"; }},
      {"effect list not a list", [](Json& j) { j["models"]["cinderVane"]["effects"]["7"] = 701; }},
  };
  for (const auto& c : cases) {
    // A new copy for each row keeps the damage of one case from causing the failure expected of
    // the next.
    Json j = document();
    c.breakIt(j);
    EXPECT_THROW(DeviceCapabilities::fromJson(j), FormatError) << c.what;
  }
}

}  // namespace
}  // namespace zumbralo
