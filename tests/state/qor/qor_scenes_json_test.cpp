// The "scenes" value of the preset document over an effect library of our own: what is written,
// what is read back, and every kind of entry that cannot be used.

#include <gtest/gtest.h>

#include <limits>

#include "zumbralo/state/qor/qor_scenes_json.h"

namespace zumbralo {
namespace {

using Json = nlohmann::ordered_json;

// The defaults make a knob with an integer step of 1 and the range 0 to 100, so a test parameter
// names only what differs. Whether the step is an integer or a double matters: the writing test
// gets 5 for Gain but 3.0 for Tone.
EffectParameter param(std::string name, std::int64_t algId, WidgetType type = WidgetType::knob,
                      std::optional<Number> step = Number(std::int64_t{1}), std::optional<Number> min = Number(0),
                      std::optional<Number> max = Number(100)) {
  EffectParameter p;
  p.name = std::move(name);
  p.algId = algId;
  p.widgetType = type;
  p.step = step;
  p.min = min;
  p.max = max;
  return p;
}

// DRV 201: Gain, Tone (step 0.5), a Mode select and a knob at alg id 8. DLY 701: Time. EQ 501:
// a band without a minimum.
DataAssets ownAssets() {
  EffectDefinition drv{201, "Drive", "", {}};
  // Far has the same type, step and range as Gain, so when the reader drops it only the alg id 8
  // can be the reason.
  drv.alg = {param("Gain", 0), param("Tone", 1, WidgetType::knob, Number(0.5)), param("Mode", 2, WidgetType::select),
             param("Far", 8)};
  EffectDefinition dly{701, "Delay", "", {param("Time", 1, WidgetType::knob, Number(1), Number(20), Number(1000))}};
  EffectDefinition eq{501, "EQ", "", {param("Low", 0, WidgetType::eqBand, Number(1), std::nullopt, Number(50))}};
  DataAssets assets;
  assets.library = EffectLibrary({drv, dly, eq});
  return assets;
}

// Pairs are block index and effect id. A block that is not listed has no effect, which is how the
// FX1 case below gets its note.
SelectedEffects selectedOf(std::initializer_list<std::pair<std::int64_t, std::int64_t>> ids) {
  SelectedEffects selected;
  for (const auto& [block, id] : ids) selected.set(block, id);
  return selected;
}

// The block starts enabled, with both on/off marks left unset; the writer then leaves "onOff" out
// altogether.
QorSceneBlock block(int slot, std::map<int, double> s1 = {}, std::map<int, double> s2 = {}) {
  QorSceneBlock b;
  b.slot = slot;
  b.enabled = true;
  b.s1 = std::move(s1);
  b.s2 = std::move(s2);
  return b;
}

// Marks the blocks as read, which a default state does not do. An entry in models ties a block to
// an effect id: {2, 202} against the selected 201 makes the values of block 2 stale, while a block
// without an entry counts as current.
QorScenesState stateOf(std::vector<QorSceneBlock> blocks, std::map<int, std::int64_t> models = {}) {
  QorScenesState state;
  state.blocksRead = true;
  for (const QorSceneBlock& b : blocks) state.blocks.set(b.slot, b);
  state.models = std::move(models);
  return state;
}

// Effect 201 sits in blocks 2 and 9, so DRV and the clone share parameter names and a mix-up of
// the two blocks would show.
const SelectedEffects kSelected = selectedOf({{2, 201}, {5, 501}, {7, 701}, {9, 201}});

TEST(QorScenesJson, WritesNumbersAsTheParameterStepSays) {
  const DataAssets assets = ownAssets();
  QorSceneBlock dly = block(7, {}, {{1, 450.0}});
  dly.sc2 = false;
  // DLY is handed over before DRV, yet DRV must come out first: the order follows the block index,
  // not the order of insertion.
  const std::optional<Json> written =
      qorScenesToJson(stateOf({dly, block(2, {{0, 5.0}, {1, 0.25}}, {{1, 3.0}, {0, 7.5}})}), kSelected, assets);
  ASSERT_TRUE(written);
  // The text is compared because key order and number form are part of the result. Under Gain's
  // integer step 5.0 becomes 5 but 7.5 keeps its fraction; under Tone's step of 0.5 a whole 3.0
  // stays 3.0.
  EXPECT_EQ(written->dump(),
            R"({"DRV":{"enabled":true,"SC1":{"Gain":5,"Tone":0.25},"SC2":{"Gain":7.5,"Tone":3.0}},)"
            R"("DLY":{"enabled":true,"SC1":{},"SC2":{"Time":450},"onOff":{"SC2":false}}})");
}

TEST(QorScenesJson, BlocksWithNothingToSayGiveNone) {
  const DataAssets assets = ownAssets();
  QorSceneBlock off = block(2, {{0, 5.0}});
  off.enabled = false;
  EXPECT_FALSE(qorScenesToJson(stateOf({off}), kSelected, assets)) << "switched off";
  EXPECT_FALSE(qorScenesToJson(stateOf({block(2, {{0, 5.0}})}, {{2, 202}}), kSelected, assets)) << "stale";
  EXPECT_FALSE(qorScenesToJson(QorScenesState{}, kSelected, assets)) << "not read";

  // An on/off mark does not depend on the effect model. It keeps the stale block in the document,
  // while the value 5.0 is dropped and SC1 and SC2 are written empty.
  QorSceneBlock staleWithOnOff = block(2, {{0, 5.0}});
  staleWithOnOff.sc2 = true;
  const std::optional<Json> written = qorScenesToJson(stateOf({staleWithOnOff}, {{2, 202}}), kSelected, assets);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->dump(), R"({"DRV":{"enabled":true,"SC1":{},"SC2":{},"onOff":{"SC2":true}}})");
}

TEST(QorScenesJson, AnExportedValueReadsBackEqual) {
  const DataAssets assets = ownAssets();
  // The values lie within their ranges, some at the edge: 20 is the minimum of Time and 99.5 is
  // just below the maximum of Tone. Clamping on the way back must therefore change nothing.
  QorSceneBlock drv = block(2, {{0, 5.0}, {1, 0.5}}, {{1, 99.5}});
  drv.sc1 = true;
  const QorSceneBlock clone = block(9, {{0, 12.0}});
  QorSceneBlock dly = block(7, {{1, 20.0}});
  dly.sc2 = false;
  const QorScenesState state = stateOf({drv, clone, dly});
  const std::optional<Json> written = qorScenesToJson(state, kSelected, assets);
  ASSERT_TRUE(written);
  // Goes through text and a new parse, so a loss in the number format would show up as well.
  const QorScenesRead read = qorScenesFromJson(Json::parse(written->dump()), kSelected, assets);
  EXPECT_TRUE(read.notes.empty());
  QorSceneBlocks expected;
  for (const int index : {2, 7, 9}) expected.set(index, *state.block(index));
  ASSERT_EQ(read.blocks.size(), expected.size());
  for (const auto& [index, b] : expected) EXPECT_EQ(*read.blocks.find(index), b) << index;
}

TEST(QorScenesJson, ReadingSkipsWhatCannotBeUsed) {
  const DataAssets assets = ownAssets();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string why;
    Json scenes;
    std::map<int, QorSceneBlock> blocks;
    std::vector<std::string> notes;
  };
  // Expected without sc1 although its JSON says "onOff": {"SC1": true}: the reader takes no on/off
  // for the clone.
  QorSceneBlock clone = block(9, {{0, 10.0}});
  // Only sc1 is set, because the SC2 of that case is the number 0 and not a boolean.
  QorSceneBlock dlyOnOff = block(7);
  dlyOnOff.sc1 = true;
  // JSON text has no notation for infinity, so this document is built in memory instead of being
  // parsed.
  Json infinite = Json::object();
  infinite["DRV"] = Json::object({{"SC1", Json::object({{"Gain", inf}, {"Tone", 2}})}});
  // An entry that cannot be used costs only itself. In the clamping case Gain 140 becomes 100 and
  // Tone -3 becomes 0, while the string and the boolean in SC2 are dropped without a note and the
  // block stays. Notes come only for a block that is unknown, malformed or without an effect.
  const std::vector<Case> cases = {
      {"not an object", Json::array({1, 2}), {}, {}},
      {"a key that names no block", Json::parse(R"({"Wah": {"SC1": {}}})"), {},
       {"scenes: unknown module \"Wah\" \u2014 skipped"}},
      {"a block that is no object", Json::parse(R"({"DRV": 3})"), {}, {"scenes: unknown module \"DRV\" \u2014 skipped"}},
      {"no effect in the block", Json::parse(R"({"FX1": {"SC1": {"Gain": 1}}})"), {},
       {"scenes: FX1 has no effect in this preset \u2014 skipped"}},
      {"switched off", Json::parse(R"({"DRV": {"enabled": false, "SC1": {"Gain": 1}}})"), {}, {}},
      {"clone in any case, never an on/off",
       Json::parse(R"({"clone": {"SC1": {"gain": 10}, "onOff": {"SC1": true}}})"), {{9, clone}}, {}},
      {"above the maximum, below the minimum, of a bad type",
       Json::parse(R"({"DRV": {"SC1": {"Gain": 140, "Tone": -3}, "SC2": {"Gain": "7", "Tone": true}}})"),
       {{2, block(2, {{0, 100.0}, {1, 0.0}})}}, {}},
      {"a select, alg id 8 and unknown names", Json::parse(R"({"DRV": {"SC1": {"Mode": 1, "Far": 5, "Drive": 3}}})"),
       {{2, block(2)}}, {}},
      {"a band without a minimum is not clamped", Json::parse(R"({"EQ": {"SC2": {"Low": -80}}})"),
       {{5, block(5, {}, {{0, -80.0}})}}, {}},
      {"a later key equal in upper case wins", Json::parse(R"({"DRV": {"SC1": {"gain": 1, "GAIN": 2}}})"),
       {{2, block(2, {{0, 2.0}})}}, {}},
      {"on/off of booleans only", Json::parse(R"({"DLY": {"onOff": {"SC1": true, "SC2": 0}}})"), {{7, dlyOnOff}}, {}},
      {"a value that is not finite", infinite, {{2, block(2, {{1, 2.0}})}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const QorScenesRead read = qorScenesFromJson(c.scenes, kSelected, assets);
    EXPECT_EQ(read.notes, c.notes);
    ASSERT_EQ(read.blocks.size(), c.blocks.size());
    for (const auto& [index, b] : c.blocks) {
      // Stops the test before an absent block is dereferenced on the next line.
      ASSERT_TRUE(read.blocks.find(index));
      EXPECT_EQ(*read.blocks.find(index), b);
    }
  }
}

}  // namespace
}  // namespace zumbralo
