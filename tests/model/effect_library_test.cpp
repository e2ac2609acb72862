/*
 * Tests how the effect library is read from JSON, looked up by id and extended.
 * EffectLibrary::fromJson builds definitions holding parameters, and converts problems in the
 * asset into FormatError. The order of the document is kept, and the ids() helper exposes it to
 * the tests. Extending a library or copying a parameter gives a new object and leaves the source
 * unchanged.
 */
#include "zumbralo/model/effect_library.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {
namespace {

using Json = nlohmann::ordered_json;

// Lists the ids in the order the library holds them, so that one comparison covers both content
// and order.
std::vector<std::int64_t> ids(const EffectLibrary& library) {
  std::vector<std::int64_t> out;
  for (const auto& d : library.effects()) out.push_back(d.id);
  return out;
}

EffectParameter param(const char* json) {
  return EffectParameter::fromJson(Json::parse(json));
}

TEST(EffectLibrary, ReadsDefinitionsInDocumentOrder) {
  // The keys are deliberately unsorted and one is negative: a key is any decimal integer, and the
  // library must not sort by it.
  const auto library = EffectLibrary::fromJson(Json::parse(R"({
    "801": {"name": "Hall", "descriptionEn": "Big room.",
            "alg": [{"name": "Mode", "algId": 0, "defaultValue": 1, "widgetType": 2, "options": ["Small", "Large"]},
                    {"name": "Time", "algId": 1, "defaultValue": 0.5, "widgetType": 0,
                     "min": 0, "max": 10.5, "step": 0.5, "unit": "s", "syncToggleAlgId": 3}]},
    "-3": {"name": "Negative id"},
    "101": {"name": "Bare", "descriptionEn": null, "alg": null}
  })"));
  EXPECT_EQ(ids(library), (std::vector<std::int64_t>{801, -3, 101}));

  const EffectDefinition* hall = library.find(801);
  // find returns a null pointer for an id it does not hold, so the test has to stop here before
  // the pointer is used. The size check below does the same for the indexing of alg.
  ASSERT_TRUE(hall);
  EXPECT_EQ(hall->name, "Hall");
  EXPECT_EQ(hall->descriptionEn, "Big room.");
  ASSERT_EQ(hall->alg.size(), 2u);
  EXPECT_EQ(hall->alg[0].widgetType, WidgetType::select);
  EXPECT_EQ(hall->alg[0].options, (std::vector<std::string>{"Small", "Large"}));
  const EffectParameter& time = hall->alg[1];
  // Number keeps whether the asset wrote an integer or a real, so the comparison is made against a
  // Number and not a plain double.
  EXPECT_EQ(time.defaultValue, Number(0.5));
  EXPECT_EQ(time.max, Number(10.5));
  EXPECT_EQ(time.unit, "s");
  EXPECT_EQ(time.syncToggleAlgId, 3);
  EXPECT_FALSE(time.syncToggleMask) << "never read from the asset";
  EXPECT_FALSE(time.mask);

  const EffectDefinition* bare = library.find(101);
  ASSERT_TRUE(bare);
  // A null description becomes an empty text and a null alg an empty list, so users of a
  // definition need no null check for either.
  EXPECT_EQ(bare->descriptionEn, "");
  EXPECT_TRUE(bare->alg.empty());
  EXPECT_TRUE(library.find(-3)->alg.empty()) << "a missing alg is no parameters";
  EXPECT_EQ(library.find(999), nullptr);
}

TEST(EffectParameter, KeepsIntegersAndRealsApartAndLeavesAbsentBoundsAbsent) {
  const auto integer = param(R"({"name": "A", "algId": 0, "defaultValue": 3, "widgetType": 0})");
  EXPECT_TRUE(integer.defaultValue.isInteger());
  EXPECT_EQ(integer.defaultValue.toInt(), 3);
  // Absent bounds stay empty rather than becoming 0, since 0 is a real bound, as the "min" of
  // "Time" shows.
  EXPECT_FALSE(integer.min);
  EXPECT_FALSE(integer.max);
  EXPECT_FALSE(integer.step);
  EXPECT_FALSE(integer.unit);
  EXPECT_FALSE(integer.options);

  const auto real = param(R"({"name": "B", "algId": 1, "defaultValue": 0.5, "widgetType": 1, "min": null})");
  EXPECT_FALSE(real.defaultValue.isInteger());
  EXPECT_DOUBLE_EQ(real.defaultValue.toDouble(), 0.5);
  EXPECT_FALSE(real.min) << "null is absent";
}

TEST(EffectParameter, WidgetTypeCodes) {
  const struct {
    int code;
    WidgetType type;
    const char* name;
  } cases[] = {{0, WidgetType::knob, "WidgetType.knob"},
               {1, WidgetType::toggle, "WidgetType.toggle"},
               {2, WidgetType::select, "WidgetType.select"},
               {3, WidgetType::eqBand, "WidgetType.eqBand"}};
  for (const auto& c : cases) {
    EXPECT_EQ(WidgetTypes::fromCode(c.code), c.type);
    EXPECT_EQ(WidgetTypes::code(c.type), c.code);
    EXPECT_EQ(WidgetTypes::name(c.type), c.name);
  }
  // One code just above the range and one just below it. The exception's text is compared too, so
  // a plain EXPECT_THROW would not do; ADD_FAILURE covers the case where nothing is thrown.
  for (int bad : {4, -1}) {
    try {
      WidgetTypes::fromCode(bad);
      ADD_FAILURE() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "unknown widgetType: " + std::to_string(bad));
    }
  }
}

TEST(EffectLibrary, UnknownWidgetCodeIsAFormatErrorNamingTheAssetAndPlace) {
  for (const int code : {4, -1}) {
    // The raw string breaks off at the value of widgetType, and the last piece closes the
    // parameter, the list, the effect and the document in turn.
    const std::string json = R"({"7": {"name": "X", "alg": [
      {"name": "P", "algId": 0, "defaultValue": 0, "widgetType": )" + std::to_string(code) + "}]}}";
    try {
      EffectLibrary::fromJson(Json::parse(json));
      ADD_FAILURE() << code;
    } catch (const FormatError& e) {
      // The reader wraps the message of WidgetTypes::fromCode and puts the path in front of it:
      // asset, effect id, parameter name, field. The exception also changes type, from
      // invalid_argument to FormatError, so callers of fromJson can catch one type for a bad
      // asset.
      EXPECT_EQ(std::string(e.what()), "effect_library: effect 7: effect parameter \"P\": \"widgetType\": "
                                       "unknown widgetType: " + std::to_string(code));
    }
  }
}

TEST(EffectLibrary, MalformedEntriesFail) {
  // The rows without a note each break one parameter field. In order: name missing, algId not
  // whole, defaultValue a text, widgetType missing, max a text, unit a number, options a text, an
  // option that is a number, syncToggleAlgId not whole. The last row has an array where the
  // document should be an object.
  const char* cases[] = {
      R"({"x7": {"name": "X"}})",                         // key not a decimal integer
      R"({"7.0": {"name": "X"}})",                        // nor is a real
      R"({"7": {"descriptionEn": "no name"}})",           // missing name
      R"({"7": {"name": 7}})",                            // name not a text
      R"({"7": "Hall"})",                                 // definition not an object
      R"({"7": {"name": "X", "descriptionEn": 1}})",      // description not a text
      R"({"7": {"name": "X", "alg": {}}})",               // alg not an array
      R"({"7": {"name": "X", "alg": [3]}})",              // parameter not an object
      R"({"7": {"name": "X", "alg": [{"algId": 0, "defaultValue": 0, "widgetType": 0}]}})",
      R"({"7": {"name": "X", "alg": [{"name": "P", "algId": 0.5, "defaultValue": 0, "widgetType": 0}]}})",
      R"({"7": {"name": "X", "alg": [{"name": "P", "algId": 0, "defaultValue": "0", "widgetType": 0}]}})",
      R"({"7": {"name": "X", "alg": [{"name": "P", "algId": 0, "defaultValue": 0}]}})",
      R"({"7": {"name": "X", "alg": [{"name": "P", "algId": 0, "defaultValue": 0, "widgetType": 0, "max": "9"}]}})",
      R"({"7": {"name": "X", "alg": [{"name": "P", "algId": 0, "defaultValue": 0, "widgetType": 0, "unit": 1}]}})",
      R"({"7": {"name": "X", "alg": [{"name": "P", "algId": 0, "defaultValue": 0, "widgetType": 2, "options": "A"}]}})",
      R"({"7": {"name": "X", "alg": [{"name": "P", "algId": 0, "defaultValue": 0, "widgetType": 2, "options": ["A", 2]}]}})",
      R"({"7": {"name": "X", "alg": [{"name": "P", "algId": 0, "defaultValue": 0, "widgetType": 0, "syncToggleAlgId": 1.5}]}})",
      R"([])",
  };
  for (const char* json : cases) {
    // The texts are valid JSON, so the error comes from the library's reader; a parse error would
    // be another type and fail the test.
    EXPECT_THROW(EffectLibrary::fromJson(Json::parse(json)), FormatError) << json;
  }
}

TEST(EffectLibrary, WithEffectsReplacesInPlaceAppendsNewAndLeavesTheOriginal) {
  const EffectLibrary stock({{1, "One", "", {}}, {2, "Two", "", {}}, {3, "Three", "", {}}});
  // The new id 4 is given before the replacement for 2, yet 2 keeps its second place and 4 goes to
  // the end. The place of an existing id therefore does not depend on the order of the argument.
  const EffectLibrary extended = stock.withEffects({{4, "Four", "", {}}, {2, "Two (custom)", "", {}}});
  EXPECT_EQ(ids(extended), (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(extended.find(2)->name, "Two (custom)");
  EXPECT_EQ(extended.find(4)->name, "Four");
  EXPECT_EQ(stock.find(2)->name, "Two") << "the library it was called on is unchanged";
  EXPECT_EQ(stock.size(), 3u);
  EXPECT_EQ(stock.find(4), nullptr);
}

TEST(EffectParameter, CopyWithReplacesOnlyWhatIsGiven) {
  EffectParameter p = param(R"({"name": "Trail", "algId": 7, "defaultValue": 0, "widgetType": 1, "syncToggleAlgId": 7})");
  // The two masks are set by hand because fromJson does not fill them; without this the copy would
  // have nothing to preserve.
  p.syncToggleMask = 2;
  p.mask = 1;
  const EffectParameter renamed = p.copyWith("Trails");
  EXPECT_EQ(renamed.name, "Trails");
  EXPECT_EQ(renamed.syncToggleAlgId, 7);
  EXPECT_EQ(renamed.syncToggleMask, 2);
  EXPECT_EQ(renamed.mask, 1);
  EXPECT_EQ(renamed.algId, 7);

  // The arguments are name, syncToggleAlgId and syncToggleMask. An empty optional means "keep", so
  // the name stays "Trail" while the pair 7 and 2 becomes 5 and 4.
  const EffectParameter resynced = p.copyWith(std::nullopt, 5, 4);
  EXPECT_EQ(resynced.name, "Trail");
  EXPECT_EQ(resynced.syncToggleAlgId, 5);
  EXPECT_EQ(resynced.syncToggleMask, 4);
}

}  // namespace
}  // namespace zumbralo
