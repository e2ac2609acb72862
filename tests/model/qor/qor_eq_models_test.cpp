/*
 * Checks the reading of the Qor EQ models table and the knob rules built on it. Most tests start
 * from one JSON fixture, which fromJson turns into models that are then looked up by fxId or
 * effectId. Their parameters clamp a knob value, map it to a real one where they have a map, and
 * format it as text. The reading tests damage or blank single keys of the fixture: damage must end
 * in a FormatError, while null in an optional key is accepted.
 */
#include "zumbralo/model/qor/qor_eq_models.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {
namespace {

using Json = nlohmann::ordered_json;

// The path is built from ZUMB_SOURCE_DIR, so the working directory does not matter. If the file
// cannot be opened the text stays empty and Json::parse throws, which fails the test.
Json fixture(const std::string& name) {
  std::ifstream in(std::string(ZUMB_SOURCE_DIR) + "/tests/fixtures/qor/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

// `table` must stay declared first: members are initialised in order of declaration, and the two
// references point into its models. For the same reason a test must not add to or replace the
// models of `table`; those that need changes build their own.
class QorEqModelsTest : public ::testing::Test {
 protected:
  QorEqModels table = QorEqModels::fromJson(fixture("eq_models.json"));
  const QorEqModel& studio = *table.byFxId(510);
  const QorEqModel& tilt = *table.byFxId(513);
};

TEST_F(QorEqModelsTest, ReadsModelsAndParametersInAssetOrder) {
  ASSERT_EQ(table.models.size(), 2u);
  EXPECT_EQ(table.fxIds(), (std::vector<std::int64_t>{510, 513}));
  EXPECT_EQ(studio.name, "Studio EQ");
  EXPECT_EQ(studio.key, "studio");
  EXPECT_EQ(studio.descriptionEn, "Two cuts, two shelves and a sweepable mid.");
  EXPECT_EQ(tilt.descriptionEn, "") << "an absent description reads as empty";
  ASSERT_EQ(studio.params.size(), 6u);

  const QorEqParam& q = *studio.param(2);
  EXPECT_EQ(q.name, "Q");
  EXPECT_EQ(q.min, Number(0.1));
  EXPECT_EQ(q.max, Number(10)) << "an integer in the asset stays an integer";
  EXPECT_TRUE(q.max.isInteger());
  EXPECT_EQ(q.defaultValue, Number(0.7071));
  EXPECT_FALSE(q.map);
  EXPECT_TRUE(q.texts.empty());

  const QorEqParam& lowCut = *studio.param(0);
  ASSERT_TRUE(lowCut.map);
  EXPECT_EQ(lowCut.map->base, 20);
  EXPECT_EQ(lowCut.map->off, Number(0));
  EXPECT_FALSE(tilt.param(1)->map->off);
  EXPECT_EQ(studio.param(4)->texts, (std::map<std::string, std::string>{{"1", "24 dB/oct"}}));
  EXPECT_EQ(studio.param(9), nullptr);
}

TEST_F(QorEqModelsTest, EffectIdWithAndWithoutThe0xPrefixIsTheSameNumber) {
  EXPECT_EQ(studio.effectId, 0x0A000510u);
  EXPECT_EQ(tilt.effectId, 0x0A000513u);
  // Compares addresses: the lookup returns a pointer to the model inside the table, not to a copy.
  EXPECT_EQ(table.byEffectId(0x0A000513u), &tilt);
  EXPECT_EQ(table.byEffectId(0x0A000514u), nullptr);
  EXPECT_EQ(table.byFxId(501), nullptr);
}

TEST_F(QorEqModelsTest, LookupsGiveTheFirstMatch) {
  Json twice = fixture("eq_models.json");
  twice["models"].push_back(twice["models"][0]);
  // The copy at index 2 shares both ids with model 0, so only a new name can show which of the two
  // a lookup returned.
  twice["models"][2]["name"] = "Second";
  const QorEqModels doubled = QorEqModels::fromJson(twice);
  EXPECT_EQ(doubled.byFxId(510)->name, "Studio EQ");
  EXPECT_EQ(doubled.byEffectId(0x0A000510u)->name, "Studio EQ");
  EXPECT_EQ(doubled.fxIds(), (std::vector<std::int64_t>{510, 513, 510}));
}

TEST_F(QorEqModelsTest, DefinitionCarriesTheRangesAndMakesSwitchesToggles) {
  const EffectDefinition d = studio.definition();
  EXPECT_EQ(d.id, 510);
  EXPECT_EQ(d.name, "Studio EQ");
  EXPECT_EQ(d.descriptionEn, studio.descriptionEn);
  ASSERT_EQ(d.alg.size(), 6u);
  EXPECT_EQ(d.alg[1].name, "Bass");
  EXPECT_EQ(d.alg[1].algId, 1);
  EXPECT_EQ(d.alg[1].widgetType, WidgetType::knob);
  EXPECT_EQ(d.alg[1].min, Number(-12));
  EXPECT_EQ(d.alg[1].max, Number(12));
  EXPECT_EQ(d.alg[1].step, Number(0.5));
  EXPECT_EQ(d.alg[1].defaultValue, Number(0));
  EXPECT_FALSE(d.alg[1].unit);
  EXPECT_EQ(d.alg[4].widgetType, WidgetType::toggle);
  EXPECT_EQ(d.alg[5].widgetType, WidgetType::knob) << "a level is a knob";
}

TEST_F(QorEqModelsTest, TextsFollowTheKindOfTheParameter) {
  const QorEqParam& bass = *studio.param(1);
  const QorEqParam& q = *studio.param(2);
  const QorEqParam& slope = *studio.param(4);
  const QorEqParam& level = *studio.param(5);
  EXPECT_EQ(bass.text(3), "+3.0dB");
  EXPECT_EQ(bass.text(0), "0.0dB");
  EXPECT_EQ(bass.text(-1.5), "-1.5dB");
  EXPECT_EQ(bass.text(20), "+12.0dB") << "clamped to max";
  EXPECT_EQ(q.text(0.7071), "0.71");
  // Only "1" has a listed text here, so 0.4 falls back to the wording for a switch and reads as
  // off.
  EXPECT_EQ(slope.text(0.4), "Off");
  EXPECT_EQ(slope.text(1), "24 dB/oct") << "a listed text wins over the kind";
  EXPECT_EQ(level.text(49.5), "50");
  EXPECT_EQ(tilt.param(0)->text(0), "Flat") << "even a dB value shows its listed text";
  EXPECT_EQ(tilt.param(0)->text(0.5), "+0.5dB");
}

TEST_F(QorEqModelsTest, AnOffPointAtTheBottomSwitchesOffDownwardsAndElsewhereUpwards) {
  const QorEqParam& lowCut = *studio.param(0);  // off at min
  EXPECT_EQ(lowCut.real(0), std::nullopt);
  EXPECT_EQ(lowCut.real(-5), std::nullopt) << "clamped to min, so off";
  EXPECT_EQ(lowCut.text(0), "Off");
  ASSERT_TRUE(lowCut.real(10));
  EXPECT_DOUBLE_EQ(*lowCut.real(10), 40);  // 20 × 2^(0.1 × 10)
  EXPECT_EQ(lowCut.text(10), "40Hz");

  const QorEqParam& highCut = *studio.param(3);  // off at the top
  // The off point lies at 100, not at the minimum, so here the knob is off from that value upwards
  // and 0 is an ordinary 1 kHz.
  EXPECT_EQ(highCut.real(100), std::nullopt);
  EXPECT_EQ(highCut.text(100), "Off");
  EXPECT_EQ(highCut.text(0), "1.00kHz");
  EXPECT_EQ(highCut.text(80), "16.0kHz");  // 1000 × 2^4
}

TEST_F(QorEqModelsTest, MapUsesItsOwnSlopeBelowZeroAndIndexInvertsIt) {
  const QorEqMap& map = *tilt.param(1)->map;
  // The results show the two slopes: 10 steps up double the 1000 Hz, one octave or 0.1 per step,
  // while 10 steps down quarter it to 250 Hz, two octaves or 0.2 per step.
  EXPECT_DOUBLE_EQ(map.real(0), 1000);
  EXPECT_DOUBLE_EQ(map.real(10), 2000);
  EXPECT_DOUBLE_EQ(map.real(-10), 250);
  for (double v : {-10.0, -3.0, 0.0, 4.0, 10.0}) EXPECT_NEAR(map.index(map.real(v)), v, 1e-9) << v;
  // The inverse takes a logarithm, which for 0 would be minus infinity.
  EXPECT_TRUE(std::isfinite(map.index(0))) << "a zero frequency is taken as a tiny one";
  EXPECT_DOUBLE_EQ(*tilt.param(1)->real(-30), 250) << "knob values are clamped before mapping";
}

TEST(QorEqHzText, SwitchesUnitsAndPrecisionAtTheRoundingBoundaries) {
  // The unit changes where rounding would reach the next size, not at the round number: 999.5
  // would print as 1000Hz and becomes 1.00kHz, and 9995 would print as 10.00kHz and drops to one
  // decimal. 20.5 shows that halves round up.
  const std::pair<double, const char*> cases[] = {
      {20, "20Hz"},          {999.4, "999Hz"},       {999.5, "1.00kHz"},  {1000, "1.00kHz"},
      {2346, "2.35kHz"},     {9994, "9.99kHz"},      {9995, "10.0kHz"},   {12000, "12.0kHz"},
      {20.5, "21Hz"},
  };
  for (const auto& [hz, text] : cases) EXPECT_EQ(qorEqHzText(hz), text) << hz;
}

TEST(QorEqModelsReading, SnapUsesTheStepGrid) {
  QorEqParam p;
  p.min = Number(-12);
  p.max = Number(12);
  p.step = Number(0.5);
  // The grid starts at the minimum: (3.3 + 12) / 0.5 = 30.6 rounds to 31 steps, and -12 + 31 × 0.5
  // = 3.5.
  EXPECT_EQ(p.snap(3.3), Number(3.5));
  EXPECT_EQ(p.snap(40), Number(12.0));
}

TEST(QorEqModelsReading, MalformedAssetsFailWithAFormatError) {
  struct Case {
    const char* what;
    std::function<void(Json&)> breakIt;
  };
  // Each entry makes one change to a valid table, so a throw can be put down to that change alone.
  // Keep new entries to a single fault, or one may hide that another goes unnoticed.
  const Case cases[] = {
      {"top level is a list", [](Json& j) { j = Json::array(); }},
      {"no models", [](Json& j) { j.erase("models"); }},
      {"models not a list", [](Json& j) { j["models"] = Json::object(); }},
      {"model not an object", [](Json& j) { j["models"][0] = 5; }},
      {"fxId a text", [](Json& j) { j["models"][0]["fxId"] = "510"; }},
      {"fxId a real", [](Json& j) { j["models"][0]["fxId"] = 510.5; }},
      {"effectId a number", [](Json& j) { j["models"][0]["effectId"] = 0x0A000510; }},
      {"effectId not hex", [](Json& j) { j["models"][0]["effectId"] = "0x0A00051G"; }},
      {"effectId empty", [](Json& j) { j["models"][0]["effectId"] = "0x"; }},
      {"effectId over 32 bits", [](Json& j) { j["models"][0]["effectId"] = "0x10A000510"; }},
      {"index missing", [](Json& j) { j["models"][0].erase("index"); }},
      {"index a real", [](Json& j) { j["models"][0]["index"] = 0.5; }},
      {"name missing", [](Json& j) { j["models"][0].erase("name"); }},
      {"key a number", [](Json& j) { j["models"][0]["key"] = 1; }},
      {"description a number", [](Json& j) { j["models"][0]["descriptionEn"] = 1; }},
      {"params missing", [](Json& j) { j["models"][1].erase("params"); }},
      {"param min a text", [](Json& j) { j["models"][0]["params"][1]["min"] = "-12"; }},
      {"param step missing", [](Json& j) { j["models"][0]["params"][1].erase("step"); }},
      {"param kind missing", [](Json& j) { j["models"][0]["params"][1].erase("kind"); }},
      {"texts a list", [](Json& j) { j["models"][0]["params"][4]["texts"] = Json::array(); }},
      {"text a number", [](Json& j) { j["models"][0]["params"][4]["texts"]["0"] = 0; }},
      {"map k missing", [](Json& j) { j["models"][0]["params"][0]["map"].erase("k"); }},
      {"map off a text", [](Json& j) { j["models"][0]["params"][0]["map"]["off"] = "0"; }},
      // Numbers no knob has: snapping them, or listing their steps, would go out of bounds.
      {"param min beyond a knob's range", [](Json& j) { j["models"][0]["params"][1]["min"] = -1e300; }},
      {"param default beyond a knob's range", [](Json& j) { j["models"][0]["params"][1]["defaultValue"] = 16777217; }},
      {"param step too fine for the range", [](Json& j) { j["models"][0]["params"][1]["step"] = 1e-9; }},
      // Snapped to whole numbers, a max of 60.5 would give 61.
      {"whole min and step under a max that is not",
       [](Json& j) {
         j["models"][0]["params"][5]["max"] = 60.5;
         j["models"][0]["params"][5]["step"] = 0.0;
       }},
  };
  for (const auto& c : cases) {
    // Parsed again for each case, because breakIt changes the JSON in place and the damage would
    // carry over to the next one.
    Json j = fixture("eq_models.json");
    c.breakIt(j);
    EXPECT_THROW(QorEqModels::fromJson(j), FormatError) << c.what;
  }
}

TEST(QorEqModelsReading, OptionalKeysMayBeNull) {
  Json j = fixture("eq_models.json");
  // These four keys are set to null, not erased, and must read just like absent ones: an empty
  // text, no off point, no listed texts and no map.
  j["models"][0]["descriptionEn"] = nullptr;
  j["models"][0]["params"][0]["map"]["off"] = nullptr;
  j["models"][0]["params"][4]["texts"] = nullptr;
  j["models"][0]["params"][3]["map"] = nullptr;
  const QorEqModels t = QorEqModels::fromJson(j);
  EXPECT_EQ(t.models[0].descriptionEn, "");
  EXPECT_FALSE(t.models[0].params[0].map->off);
  EXPECT_TRUE(t.models[0].params[4].texts.empty());
  EXPECT_FALSE(t.models[0].params[3].map);
}

TEST(QorEqModelsReading, TheErrorNamesThePlace) {
  Json j = fixture("eq_models.json");
  j["models"][1]["params"][1]["max"] = "10";
  try {
    QorEqModels::fromJson(j);
    // Without this the test would pass when fromJson accepts the text "10" as a number, since the
    // check on the message runs only in the catch block.
    FAIL() << "no error";
  } catch (const FormatError& e) {
    // Each level of reading adds its place in front of the message. Both numbers are positions in
    // the arrays counted from 0, not fxId or algId.
    EXPECT_STREQ(e.what(), "qor_eq_models: model 1: param 1: \"max\" is not a number");
  }
}

}  // namespace
}  // namespace zumbralo
