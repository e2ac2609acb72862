/*
 * Checks how the JSON table of Qor effects is read, merged, searched and adapted to a pedal's
 * layout. Reading sorts the entries into new models and per-block lists of extra knobs for stock
 * effects, and the lookups, definitions and knob texts work from those two groups. inLayout
 * derives an adapted table, keeps it in a cache and hands it out by reference, so object identity
 * and lifetime are tested along with content. The reading tests damage a valid fixture in one
 * place at a time and expect a FormatError.
 */
#include "zumbralo/model/qor/qor_fx_models.h"

#include <functional>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "tests/model/qor/qor_fixtures.h"
#include "zumbralo/model/qor/qor_pitch_models.h"
#include "zumbralo/protocol/bytes.h"

namespace zumbralo {
namespace {

using Json = nlohmann::ordered_json;
using Ids = std::vector<std::int64_t>;

// Joins name and number, as in "Tone@5", so that one vector comparison covers which knobs there
// are, their numbers and their order.
std::vector<std::string> namesOf(const std::vector<QorFxParam>& params) {
  std::vector<std::string> names;
  for (const auto& p : params) names.push_back(p.name + "@" + std::to_string(p.algId));
  return names;
}

std::vector<std::string> namesOf(const std::vector<EffectParameter>& params) {
  std::vector<std::string> names;
  for (const auto& p : params) names.push_back(p.name + "@" + std::to_string(p.algId));
  return names;
}

// The number and the default value stay unset, since the callers test only range, kind and texts.
// The keys of texts are knob values written as text.
QorFxParam param(Number min, Number max, Number step, std::string kind, std::map<std::string, std::string> texts = {}) {
  QorFxParam p;
  p.name = "P";
  p.min = min;
  p.max = max;
  p.step = step;
  p.kind = std::move(kind);
  p.texts = std::move(texts);
  return p;
}

class QorFxModelsTest : public ::testing::Test {
 protected:
  // Must stay declared before the merged table: members are initialized in declaration order, and
  // the next one is built from this one.
  QorFxModels fx = QorFxModels::fromJson(qorFixture("fx_models.json"));
  QorFxModels all = fx.merged(QorFxModels::fromJson(qorFixture("chorus_models.json")));
};

TEST_F(QorFxModelsTest, SplitsEntriesIntoModelsAndStockBlocks) {
  // The JSON list mixes both kinds of entry. Its entry 2 is a stock block, yet models()[2] is 850,
  // so positions in models() do not match positions in the file.
  ASSERT_EQ(fx.models().size(), 3u);
  EXPECT_EQ(fx.models()[0].fxId, 750);
  EXPECT_EQ(fx.models()[2].fxId, 850);
  EXPECT_EQ(fx.fxIdsOf(7), (Ids{750, 755}));
  EXPECT_EQ(fx.fxIdsOf(8), (Ids{850}));
  // A block without models gives an empty list, not an error.
  EXPECT_EQ(fx.fxIdsOf(6), Ids{});

  const QorFxModel& tape = fx.models()[0];
  EXPECT_EQ(tape.block, 7);
  EXPECT_EQ(tape.index, 0);
  EXPECT_EQ(tape.name, "Tape Echo");
  EXPECT_EQ(tape.key, "tape");
  EXPECT_EQ(tape.descriptionEn, "A worn tape loop.");
  EXPECT_EQ(tape.params[0].texts.at("2"), "1/4");
  EXPECT_EQ(fx.byFxId(755)->descriptionEn, "") << "a null description reads as empty";

  ASSERT_EQ(fx.stockBlocks().size(), 2u);
  const QorFxStockBlock& delays = fx.stockBlocks().at(7);
  EXPECT_EQ(delays.block, 7);
  EXPECT_EQ(delays.stockFxIds, (Ids{701, 702, 703}));
  EXPECT_EQ(namesOf(delays.stockExtraParams), (std::vector<std::string>{"Tone@5", "Duck@6", "Trails@7"}));
  EXPECT_TRUE(delays.perEffect.empty());
}

TEST_F(QorFxModelsTest, EffectIdWithAndWithoutThe0xPrefixIsTheSameNumber) {
  EXPECT_EQ(fx.byFxId(750)->effectId, 0x07000750u);
  EXPECT_EQ(fx.byFxId(755)->effectId, 0x07000755u);
  EXPECT_EQ(fx.byEffectId(0x07000755u)->fxId, 755);
  // An unknown effect id gives a null pointer, so callers have to check before they use the
  // result.
  EXPECT_EQ(fx.byEffectId(0x07000756u), nullptr);
}

TEST_F(QorFxModelsTest, ATrailSwitchAtSevenIsNamedTrails) {
  EXPECT_EQ(fx.byFxId(750)->param(7)->name, "Trails");
  EXPECT_EQ(fx.byFxId(755)->param(4)->name, "Trail") << "only alg id 7 is renamed";
  EXPECT_EQ(fx.stockBlocks().at(8).extra(7)->name, "Trails") << "stock extra knobs too";
}

TEST_F(QorFxModelsTest, MergeAppendsModelsAndTheOtherStockBlockWinsPerBlock) {
  // The second table gets three parts: the chorus entries, a changed copy of the delay block that
  // fx also has, and one pitch model.
  Json other = qorFixture("chorus_models.json");
  Json delays = qorFixture("fx_models.json")["models"][2];
  // The braces make a JSON array with one element, which is the form the reader demands; a bare
  // number would be refused.
  delays["stockFxIds"] = {709};
  other["models"].push_back(delays);
  other["models"].push_back(qorFixture("pitch_models.json")["models"][0]);
  const QorFxModels merged = fx.merged(QorFxModels::fromJson(other));

  // Three models come from fx and one is the added pitch model 660; stock blocks do not count as
  // models.
  EXPECT_EQ(merged.models().size(), 4u);
  EXPECT_EQ(merged.models().back().fxId, 660);
  // The block is replaced as a whole and the id lists are not joined: 701 to 703 are gone and only
  // 709 is left. Block 8, which the other table lacks, stays as it was.
  EXPECT_EQ(merged.stockBlocks().at(7).stockFxIds, Ids{709});
  EXPECT_EQ(merged.stockBlocks().at(8), fx.stockBlocks().at(8));
  EXPECT_EQ(merged.stockBlocks().at(6).stockFxIds, (Ids{601, 602}));
  EXPECT_EQ(fx.stockBlocks().at(7).stockFxIds, (Ids{701, 702, 703})) << "the table merged into is unchanged";
}

TEST_F(QorFxModelsTest, ParamOfPrefersTheModelOfThatBlockElseTheStockExtra) {
  EXPECT_EQ(all.paramOf(7, 750, 1)->name, "Time");
  // The stock extras of block 7 do have a knob 5, so a fallback would return Tone for a model that
  // has no such knob.
  EXPECT_EQ(all.paramOf(7, 750, 5), nullptr) << "a model's missing knob does not fall back";
  EXPECT_EQ(all.paramOf(8, 750, 1), nullptr) << "750 is no model of block 8 nor an extended stock reverb";
  EXPECT_EQ(all.paramOf(7, 702, 6)->name, "Duck");
  EXPECT_EQ(all.paramOf(7, 704, 6), nullptr) << "704 is not listed";
  EXPECT_EQ(all.paramOf(6, 601, 5)->kind, "stereo");

  EXPECT_TRUE(all.isExtendedStock(8, 805));
  EXPECT_FALSE(all.isExtendedStock(7, 805));
  // Block 5 has no stock entry at all, and the answer is still a plain false.
  EXPECT_FALSE(all.isExtendedStock(5, 501));
  EXPECT_EQ(all.stockExtra(8, 805, 3)->name, "High Cut");
  // Block 8 does have an extra knob 3, but 803 is not among the effects that it extends.
  EXPECT_EQ(all.stockExtra(8, 803, 3), nullptr);
}

TEST_F(QorFxModelsTest, StockBlockPerEffectListsReplaceTheDefaultList) {
  QorFxStockBlock b = fx.stockBlocks().at(8);
  // Element 1 of the default list is Low Cut, normally number 6. Effect 805 gets a list of its own
  // in which that knob is number 3.
  b.perEffect[805] = {b.stockExtraParams[1].withAlgId(3)};
  EXPECT_EQ(namesOf(b.paramsFor(805)), std::vector<std::string>{"Low Cut@3"});
  EXPECT_EQ(namesOf(b.paramsFor(801)), (std::vector<std::string>{"High Cut@3", "Low Cut@6", "Trails@7"}));
  EXPECT_EQ(b.extraOf(805, 3)->name, "Low Cut");
  // The own list replaces the default one completely, so number 6 is gone for 805 although the
  // default list still has it.
  EXPECT_EQ(b.extraOf(805, 6), nullptr);
  EXPECT_EQ(b.extra(3)->name, "High Cut") << "extra reads the default list only";
}

TEST_F(QorFxModelsTest, WithStockExtrasReplacesStockKnobsOfTheSameNumberAndAppendsTheRest) {
  EffectDefinition stock;
  stock.id = 702;
  stock.name = "Digital";
  stock.descriptionEn = "Clean repeats.";
  // Old Tone sits in the middle on purpose: it shares number 5 with an extra knob and has to give
  // way to it.
  for (auto [name, algId] : {std::pair{"Mix", 0}, {"Time", 1}, {"Old Tone", 5}, {"Feedback", 2}}) {
    EffectParameter p;
    p.name = name;
    p.algId = algId;
    stock.alg.push_back(p);
  }
  const EffectDefinition extended = all.withStockExtras(7, stock);
  EXPECT_EQ(extended.id, 702);
  EXPECT_EQ(extended.name, "Digital");
  EXPECT_EQ(extended.descriptionEn, "Clean repeats.");
  // The remaining stock knobs keep their order and the extras follow at the end, so Tone does not
  // take over the place of Old Tone.
  EXPECT_EQ(namesOf(extended.alg),
            (std::vector<std::string>{"Mix@0", "Time@1", "Feedback@2", "Tone@5", "Duck@6", "Trails@7"}));

  EXPECT_EQ(all.withStockExtras(8, stock), stock) << "702 is no stock reverb";
  // The same definition under another number, in the right block this time, shows that the id list
  // decides and not the block alone.
  stock.id = 704;
  EXPECT_EQ(all.withStockExtras(7, stock), stock) << "704 is not listed";
}

TEST_F(QorFxModelsTest, DefinitionsMakeSwitchesTogglesAndGiveTimesTheirUnit) {
  const EffectDefinition d = fx.byFxId(750)->definition();
  EXPECT_EQ(d.id, 750);
  EXPECT_EQ(d.name, "Tape Echo");
  EXPECT_EQ(d.descriptionEn, "A worn tape loop.");
  ASSERT_EQ(d.alg.size(), 2u);
  EXPECT_EQ(d.alg[0].widgetType, WidgetType::knob);
  EXPECT_EQ(d.alg[0].min, Number(0));
  EXPECT_EQ(d.alg[0].max, Number(6));
  EXPECT_EQ(d.alg[0].step, Number(1));
  EXPECT_EQ(d.alg[0].defaultValue, Number(2));
  EXPECT_EQ(d.alg[1].widgetType, WidgetType::toggle);

  const std::pair<const char*, WidgetType> kinds[] = {
      {"onoff", WidgetType::toggle}, {"stereo", WidgetType::toggle}, {"ms", WidgetType::knob}, {"off", WidgetType::knob}};
  for (const auto& [kind, widget] : kinds) {
    // The range is 0 to 1 for all four kinds, so the widget can only come from the kind; "off"
    // stays a knob.
    const EffectParameter e = param(0, 1, 1, kind).toEffectParameter();
    EXPECT_EQ(e.widgetType, widget) << kind;
    EXPECT_EQ(e.unit, std::string(kind) == "ms" ? std::optional<std::string>("ms") : std::nullopt) << kind;
    EXPECT_FALSE(e.options || e.syncToggleAlgId || e.syncToggleMask || e.mask);
  }
}

TEST(QorFxParamText, SnapsThenUsesTheListedTextOrTheKind) {
  struct Case {
    QorFxParam p;
    double value;
    const char* text;
  };
  // The value is clamped and snapped before it is turned into text. 0.49 rounds to 0 and reads
  // Off, while 0.5 rounds up to On. 1.234567 snaps to 1.25 on quarter steps and is shown without
  // decimals as 1. A listed text wins over the kind: 2.2 snaps to 2 and reads "1/4", but 3 has no
  // entry and falls back to "3ms".
  const Case cases[] = {
      {param(0, 1, 1, "onoff"), 0.49, "Off"},
      {param(0, 1, 1, "onoff"), 0.5, "On"},
      {param(0, 10, 0.25, "x"), 1.234567, "1"},
      {param(0, 2000, 1, "ms"), 349.6, "350ms"},
      {param(0, 2000, 1, "ms"), 5000, "2000ms"},
      {param(0, 10, 1, "off"), 0.2, "Off"},
      {param(0, 10, 1, "off"), 3, "3"},
      {param(-5, 5, 1, "sens"), -2.6, "-3"},
      {param(0, 1, 0.5, "x", {{"0.5", "Half"}}), 0.6, "Half"},
      {param(0, 4, 1, "ms", {{"2", "1/4"}}), 2.2, "1/4"},
      {param(0, 4, 1, "ms", {{"2", "1/4"}}), 3, "3ms"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.p.text(c.value), c.text) << c.p.kind << " " << c.value;
}

TEST(QorFxParamText, OwnTextsComeFromTextsOrTheTimeAndOffKinds) {
  EXPECT_TRUE(param(0, 1, 1, "ms").hasOwnText());
  EXPECT_TRUE(param(0, 1, 1, "off").hasOwnText());
  EXPECT_TRUE(param(0, 1, 1, "x", {{"0", "Dry"}}).hasOwnText());
  // An on/off knob still reads Off or On through text(), but that does not count as a text of its
  // own.
  EXPECT_FALSE(param(0, 1, 1, "onoff").hasOwnText());
}

TEST(QorFxTextNumber, ReadsNotesTimesAndFrequencies) {
  // A leading Dark makes the number negative, and Thin leaves it positive. kHz multiplies by 1000,
  // while ms and s keep their number, so 350ms is 350 and 2.0 s is 2. After a word the unit is not
  // scaled: "Dark 1.2kHz" gives -1.2. Division by zero, a trailing point, an unknown unit and
  // spaces around the slash give no number.
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"Dark 3", -3.0},  {"Thin 2.5", 2.5},     {"1.2kHz", 1200.0}, {"1.2 kHz", 1200.0}, {"1/4", 0.25},
      {"3/8", 0.375},    {"Flat", 0.0},         {" 350ms ", 350.0}, {"2.0 s", 2.0},       {"-12", -12.0},
      {"+3", 3.0},       {"800 Hz", 800.0},     {"Sync", std::nullopt}, {"", std::nullopt}, {"1/0", std::nullopt},
      {"1.", std::nullopt}, {"5 dB", std::nullopt}, {"Dark", std::nullopt}, {"1 / 4", std::nullopt},
      {"Dark 1.2kHz", -1.2},
  };
  // The doubles are compared exactly, so 1.2 kHz has to come out as 1200.0 without a rounding
  // error.
  for (const auto& [text, number] : cases) EXPECT_EQ(qorFxTextNumber(text), number) << "\"" << text << "\"";
}

// ---- layouts ----

TEST_F(QorFxModelsTest, ThePlainLayoutIsTheTableItselfAndEqualLayoutsShareOneResult) {
  // Addresses are compared, not contents. For the plain layout the reference is the table itself
  // and is valid only as long as that table.
  EXPECT_EQ(&all.inLayout(QorFxLayout{}), &all);
  const QorFxLayout ec{.emberCrate = true, .extraKnobs = true};
  const QorFxModels& once = all.inLayout(ec);
  EXPECT_EQ(&all.inLayout(QorFxLayout{.emberCrate = true, .extraKnobs = true}), &once);
  EXPECT_NE(&all.inLayout(QorFxLayout{.emberCrate = true}), &once);
  const QorFxModels copy = all;
  // The copy is a different object, so the same address can only come from a cache that both of
  // them hold.
  EXPECT_EQ(&copy.inLayout(ec), &once) << "copies share the cache";
}

TEST_F(QorFxModelsTest, ALayoutResultOutlivesTheTableItWasMadeFromWhileACopyLives) {
  // Held by pointer so that the table can be destroyed in the middle of the test while the
  // reference taken from it stays in use.
  auto table = std::make_unique<QorFxModels>(all);
  const QorFxModels keep = *table;
  const QorFxModels& ec = table->inLayout(QorFxLayout{.emberCrate = true});
  // From here on only the copy keeps the cache alive; if the cache belonged to one table alone,
  // the reference would dangle.
  table.reset();
  EXPECT_EQ(ec.byFxId(750)->index, 9);
  EXPECT_EQ(&keep.inLayout(QorFxLayout{.emberCrate = true}), &ec);
}

TEST_F(QorFxModelsTest, OffTheEmberCrateTheStockBlocksStayAndOnlyModel755Changes) {
  const QorFxModels& t = all.inLayout(QorFxLayout{.models097 = true});
  EXPECT_EQ(t.stockBlocks(), all.stockBlocks());
  EXPECT_EQ(*t.byFxId(750), *all.byFxId(750));
  const QorFxModel& mod = *t.byFxId(755);
  // Knob 6 was Depth and is now Sens, under the same number, so a write to knob 6 means something
  // else in this layout.
  EXPECT_EQ(namesOf(mod.params), (std::vector<std::string>{"Mix@0", "Sens@6", "Trail@4"}));
  const QorFxParam& sens = *mod.param(6);
  EXPECT_EQ(sens.min, Number(-50));
  EXPECT_EQ(sens.max, Number(50));
  EXPECT_EQ(sens.step, Number(1));
  EXPECT_EQ(sens.defaultValue, Number(0));
  EXPECT_EQ(sens.kind, "sens");
  EXPECT_TRUE(sens.texts.empty());
  EXPECT_EQ(mod.index, 5);

  EXPECT_EQ(all.byFxId(755)->param(6)->name, "Depth") << "the plain layout keeps its own knob";
  // The extra-knobs field by itself does not swap the knob; only models097 does.
  EXPECT_EQ(all.inLayout(QorFxLayout{.extraKnobs = true}).byFxId(755)->param(6)->name, "Depth");
}

TEST_F(QorFxModelsTest, TheEmberCrateMovesDelayIndexesAndHasNoStockExtrasWithoutItsFeatures) {
  const QorFxModels& t = all.inLayout(QorFxLayout{.emberCrate = true});
  // Delay indexes go up by 9: 750 moves from 0 to 9 and 755 from 5 to 14.
  EXPECT_EQ(t.byFxId(750)->index, 9);
  EXPECT_EQ(t.byFxId(755)->index, 14);
  EXPECT_EQ(t.byFxId(850)->index, 2) << "reverbs keep their index";
  // The plain table does have stock blocks, but on the Ember Crate they appear only with
  // extraKnobs or chorusStereo.
  EXPECT_TRUE(t.stockBlocks().empty());
  EXPECT_EQ(t.stockExtra(7, 701, 5), nullptr);
  EXPECT_FALSE(t.isExtendedStock(6, 601));

  // The two changes add up: 755 gets the moved index and the Sens knob together.
  const QorFxModels& both = all.inLayout(QorFxLayout{.emberCrate = true, .models097 = true});
  EXPECT_EQ(both.byFxId(755)->index, 14);
  EXPECT_EQ(both.byFxId(755)->param(6)->name, "Sens");
}

TEST_F(QorFxModelsTest, TheEmberCrateExtraKnobsAndChorusComeFromTheTablesOwnBlocks) {
  const QorFxModels& knobs = all.inLayout(QorFxLayout{.emberCrate = true, .extraKnobs = true});
  EXPECT_EQ(knobs.stockBlocks(), qorEcXknobsStock(all.stockBlocks()));
  // The chorus block has its own field, so the extra knobs do not bring it along.
  EXPECT_FALSE(knobs.stockBlocks().contains(6));

  const QorFxModels& chorus = all.inLayout(QorFxLayout{.emberCrate = true, .chorusStereo = true});
  ASSERT_EQ(chorus.stockBlocks().size(), 1u);
  EXPECT_EQ(chorus.stockBlocks().at(6), all.stockBlocks().at(6));

  const QorFxModels& full = all.inLayout(QorFxLayout{.emberCrate = true, .extraKnobs = true, .chorusStereo = true});
  // Delays and reverbs come from the extra knobs, and the chorus block from chorusStereo.
  EXPECT_EQ(full.stockBlocks().size(), 3u);
  EXPECT_EQ(fx.inLayout(QorFxLayout{.emberCrate = true, .chorusStereo = true}).stockBlocks().size(), 0u)
      << "no chorus block in the table, none in the layout";
}

TEST(QorEcXknobsStock, BuildsTheEmberCrateDelayAndReverbBlocks) {
  const QorFxModels fx = QorFxModels::fromJson(qorFixture("fx_models.json"));
  const auto blocks = qorEcXknobsStock(fx.stockBlocks());
  ASSERT_EQ(blocks.size(), 2u);

  const QorFxStockBlock& delays = blocks.at(7);
  // The list covers 701 to 718 without 708, and is much longer than the three delays named in the
  // source block.
  EXPECT_EQ(delays.stockFxIds,
            (Ids{701, 702, 703, 704, 705, 706, 707, 709, 710, 711, 712, 713, 714, 715, 716, 717, 718}));
  // Trails at 7 is in the source list but is dropped here.
  EXPECT_EQ(namesOf(delays.stockExtraParams), (std::vector<std::string>{"Tone@5", "Duck@6"}));
  EXPECT_TRUE(delays.perEffect.empty());

  const QorFxStockBlock& reverbs = blocks.at(8);
  EXPECT_EQ(reverbs.stockFxIds, (Ids{801, 802, 805}));
  // High Cut moves from number 3 to 7. That frees 3, which the four effects below use for Low Cut
  // in place of 6.
  EXPECT_EQ(namesOf(reverbs.stockExtraParams), (std::vector<std::string>{"High Cut@7", "Low Cut@6"}));
  EXPECT_EQ(reverbs.perEffect.size(), 4u);
  for (std::int64_t id : {801, 805, 806, 810}) {
    EXPECT_EQ(namesOf(reverbs.paramsFor(id)), (std::vector<std::string>{"High Cut@7", "Low Cut@3"})) << id;
  }
  EXPECT_EQ(namesOf(reverbs.paramsFor(802)), (std::vector<std::string>{"High Cut@7", "Low Cut@6"}));
}

TEST(QorEcXknobsStock, LeavesOutWhatItsSourceLacks) {
  QorFxModels fx = QorFxModels::fromJson(qorFixture("fx_models.json"));
  auto source = fx.stockBlocks();
  source.at(7).stockExtraParams.erase(source.at(7).stockExtraParams.begin());  // no Tone at 5
  source.at(8).stockExtraParams.erase(source.at(8).stockExtraParams.begin() + 1);  // no Low Cut at 6
  const auto blocks = qorEcXknobsStock(source);
  // A missing knob only shortens the delay list, whereas the reverb block is left out entirely
  // once its Low Cut is missing.
  EXPECT_EQ(namesOf(blocks.at(7).stockExtraParams), std::vector<std::string>{"Duck@6"});
  EXPECT_FALSE(blocks.contains(8));
  EXPECT_TRUE(qorEcXknobsStock({}).empty());
}

TEST(QorFxLayoutHash, EqualLayoutsHashEquallyAndTheSixteenDiffer) {
  std::set<std::size_t> hashes;
  // The four low bits of the counter set one field each, so 0 to 15 covers every layout.
  for (int bits = 0; bits < 16; ++bits) {
    const QorFxLayout l{bool(bits & 1), bool(bits & 2), bool(bits & 4), bool(bits & 8)};
    EXPECT_EQ(std::hash<QorFxLayout>{}(l), std::hash<QorFxLayout>{}(QorFxLayout(l)));
    hashes.insert(std::hash<QorFxLayout>{}(l));
  }
  // A hash may collide in general; here sixteen distinct results are demanded, so each field has
  // to affect the value.
  EXPECT_EQ(hashes.size(), 16u);
}

// ---- reading errors ----

TEST(QorFxModelsReading, MalformedAssetsFailWithAFormatError) {
  struct Case {
    const char* what;
    std::function<void(Json&)> breakIt;
  };
  // Entry 0 is a model and entry 2 a stock block, so the readers of both kinds are reached. The id
  // with nine hex digits checks the 32-bit limit, and -2e7 checks that the knob limit of 16777216
  // holds for negative numbers too.
  const Case cases[] = {
      {"top level is a list", [](Json& j) { j = Json::array(); }},
      {"no models", [](Json& j) { j.erase("models"); }},
      {"entry not an object", [](Json& j) { j["models"][0] = "x"; }},
      {"block a text", [](Json& j) { j["models"][0]["block"] = "7"; }},
      {"fxId missing", [](Json& j) { j["models"][0].erase("fxId"); }},
      {"effectId not hex", [](Json& j) { j["models"][0]["effectId"] = "delay"; }},
      {"effectId over 32 bits", [](Json& j) { j["models"][0]["effectId"] = "0x107000750"; }},
      {"effectId with 0x inside", [](Json& j) { j["models"][0]["effectId"] = "07000x750"; }},
      {"index missing", [](Json& j) { j["models"][0].erase("index"); }},
      {"description a number", [](Json& j) { j["models"][0]["descriptionEn"] = 3; }},
      {"params null", [](Json& j) { j["models"][0]["params"] = nullptr; }},
      {"param algId a real", [](Json& j) { j["models"][0]["params"][0]["algId"] = 1.5; }},
      {"param default a text", [](Json& j) { j["models"][0]["params"][0]["defaultValue"] = "2"; }},
      {"param texts value a number", [](Json& j) { j["models"][0]["params"][0]["texts"]["0"] = 16; }},
      {"stock ids not a list", [](Json& j) { j["models"][2]["stockFxIds"] = 701; }},
      {"stock id a text", [](Json& j) { j["models"][2]["stockFxIds"][0] = "701"; }},
      {"stock ids missing", [](Json& j) { j["models"][2].erase("stockFxIds"); }},
      {"stock extras not a list", [](Json& j) { j["models"][2]["stockExtraParams"] = Json::object(); }},
      {"stock extra without kind", [](Json& j) { j["models"][2]["stockExtraParams"][0].erase("kind"); }},
      // Numbers no knob has: snapping them, or listing their steps, would go out of bounds.
      {"param max beyond a knob's range", [](Json& j) { j["models"][0]["params"][0]["max"] = 1e300; }},
      {"stock extra step beyond a knob's range", [](Json& j) { j["models"][2]["stockExtraParams"][0]["step"] = -2e7; }},
      {"whole min and step under a max that is not", [](Json& j) { j["models"][0]["params"][0]["max"] = 6.5; }},
      {"param of more than 65,536 steps",
       [](Json& j) {
         // From 0 to 65537 in steps of 1 is one step too many, while each number is well inside
         // the knob limits, so only the step count can fail.
         j["models"][0]["params"][0]["min"] = 0;
         j["models"][0]["params"][0]["max"] = 65537;
         j["models"][0]["params"][0]["step"] = 1;
       }},
  };
  for (const auto& c : cases) {
    // Read afresh for each case, so that damage from one case cannot cause the error expected in
    // the next.
    Json j = qorFixture("fx_models.json");
    c.breakIt(j);
    EXPECT_THROW(QorFxModels::fromJson(j), FormatError) << c.what;
  }
}

TEST(QorFxModelsReading, AMissingDescriptionReadsAsEmpty) {
  Json j = qorFixture("fx_models.json");
  // Leaving the key out is allowed, as is null; a description of another type is an error.
  j["models"][0].erase("descriptionEn");
  const QorFxModels fx = QorFxModels::fromJson(j);
  EXPECT_EQ(fx.byFxId(750)->descriptionEn, "");
  EXPECT_EQ(fx.byFxId(750)->definition().descriptionEn, "");

  Json pitch = qorFixture("pitch_models.json");
  pitch["models"][0].erase("descriptionEn");
  EXPECT_EQ(QorPitchModels::fromJson(pitch).definitions()[0].descriptionEn, "");
}

TEST(QorFxModelsReading, SingleEntriesReadOnTheirOwn) {
  const Json entries = qorFixture("fx_models.json")["models"];
  EXPECT_EQ(QorFxModel::fromJson(entries[0]).params.size(), 2u);
  EXPECT_EQ(QorFxStockBlock::fromJson(entries[2]).stockFxIds, (Ids{701, 702, 703}));
  EXPECT_EQ(QorFxParam::fromJson(entries[0]["params"][1]).name, "Trails");
  EXPECT_THROW(QorFxParam::fromJson(Json::array()), FormatError);
}

TEST(QorFxModelsReading, AKnobReachesTheEdgesOfItsLimits) {
  Json p = qorFixture("fx_models.json")["models"][0]["params"][0];
  // The lowest number a knob may have, with a maximum exactly 65,536 steps above it, so both
  // limits are met but not passed.
  p["min"] = -16777216;
  p["max"] = -16777216 + 65536;
  p["step"] = 1;
  // This lies far above the knob's own maximum of -16711680 and is still accepted, so the default
  // is held to the general limit and not to the knob's range.
  p["defaultValue"] = 16777216;
  const QorFxParam read = QorFxParam::fromJson(p);
  EXPECT_EQ(read.min, Number(-16777216));
  EXPECT_EQ(read.defaultValue, Number(16777216));
  // One step more than allowed, with nothing else changed.
  p["max"] = -16777216 + 65537;
  try {
    QorFxParam::fromJson(p);
    // Without this, a read that raised no error would let the test pass without checking the
    // message.
    FAIL() << "no error";
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "qor FX parameter: \"step\" divides the range into more than 65,536 steps");
  }
}

}  // namespace
}  // namespace zumbralo
