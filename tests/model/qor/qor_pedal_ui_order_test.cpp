// The pedals' screen order: the shipped table against the effect tables, the reader's tolerance
// of broken tables, and the parameter map a knob turned on the pedal makes.
#include "zumbralo/model/qor/qor_pedal_ui_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/model/stock_pedal_fixtures.h"

namespace zumbralo {
namespace {

using fixtures::shippedAssets;

// A file that cannot be opened gives an empty text, which the reader turns into an empty table.
// The size check in the first test then fails before any family is looked up.
std::string shippedText() {
  std::ifstream in(std::string(ZUMB_SOURCE_DIR) + "/assets/data/qor_pedal_ui_order.json");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The effects a family offers in a block: its own and the user slots, the other pedals' models
// the custom firmware adds, and the custom firmware's own models.
std::set<std::int64_t> offeredEffects(const DataAssets& assets, DeviceModel model, int block) {
  // The sources can overlap, so the ids are gathered in a set; their order does not matter for the
  // comparison with the table.
  const std::vector<std::int64_t> listed =
      assets.capabilities.availableEffectIds(assets.commands, model, block, /*otherPedalModels=*/true);
  std::set<std::int64_t> ids(listed.begin(), listed.end());
  for (const std::int64_t id : assets.qorFxModels.fxIdsOf(block)) ids.insert(id);
  for (const std::int64_t id : assets.qorPitchModels.models.fxIdsOf(block)) ids.insert(id);
  // The EQ models' fxIds() takes no block, unlike fxIdsOf above, so the block has to be checked
  // here. Without the check their ids would be expected in all blocks.
  if (block == 5) {
    for (const std::int64_t id : assets.qorEqModels.fxIds()) ids.insert(id);
  }
  return ids;
}

bool isSwitch(const EffectParameter& p) {
  return p.widgetType == WidgetType::toggle || p.widgetType == WidgetType::select;
}

// The rule of the asset generator: the Cinder Vane by algorithm id; the other two knobs first,
// then switches and selects, each by algorithm id.
std::vector<std::int64_t> screenOrder(const std::string& family, const EffectDefinition& effect) {
  std::vector<std::int64_t> knobs;
  std::vector<std::int64_t> switches;
  // With knobs 3 and 1 and a switch 0, the Cinder Vane gives 0, 1, 3, because its switches go in
  // with the knobs; the other families give 1, 3, 0.
  for (const EffectParameter& p : effect.alg) (family != "cv" && isSwitch(p) ? switches : knobs).push_back(p.algId);
  std::sort(knobs.begin(), knobs.end());
  std::sort(switches.begin(), switches.end());
  knobs.insert(knobs.end(), switches.begin(), switches.end());
  return knobs;
}

TEST(QorPedalUiOrder, TheShippedTableListsEveryOfferedEffectWithEachOfItsAlgorithmIdsOnce) {
  const DataAssets& assets = shippedAssets();
  const QorPedalUiOrder order = readQorPedalUiOrder(shippedText());
  const std::vector<std::pair<std::string, DeviceModel>> families = {
      {"cv", DeviceModel::cinderVane}, {"ec", DeviceModel::emberCrate}, {"t2", DeviceModel::torvane2}};
  // This has to stop the test on failure: the at() calls below throw for a family that is not in
  // the table.
  ASSERT_EQ(order.table.size(), 3u);
  for (const auto& [family, model] : families) {
    const QorPedalUiOrder::Blocks& blocks = order.table.at(family);
    for (int block = 0; block <= 9; ++block) {
      SCOPED_TRACE(family + " block " + std::to_string(block));
      const std::set<std::int64_t> offered = offeredEffects(assets, model, block);
      std::set<std::int64_t> listed;
      // A block may be left out of the table, which counts as listing nothing. That passes only if
      // the family offers nothing in that block either.
      if (const auto it = blocks.find(block); it != blocks.end()) {
        for (const auto& [effect, ids] : it->second) listed.insert(effect);
      }
      // Equality of the sets works both ways: an offered effect without an order fails, and so
      // does an order for an effect that is not offered.
      EXPECT_EQ(listed, offered);
      for (const std::int64_t effect : listed) {
        const EffectDefinition* definition = assets.library.find(effect);
        ASSERT_NE(definition, nullptr) << effect;
        // The lists are compared in full, so a repeated, missing or misplaced algorithm id fails.
        // The expected list is built anew from the effect's definition and not taken from the
        // asset.
        EXPECT_EQ(blocks.at(block).at(effect), screenOrder(family, *definition)) << effect;
      }
    }
  }
  // The two families with a table of their own differ from the plain order somewhere.
  EXPECT_NE(order.table.at("ec").at(5).at(552), order.table.at("cv").at(5).at(552));
}

TEST(QorPedalUiOrder, AnyDepartureFromTheLayoutGivesTheEmptyTable) {
  // The faults go from the whole text down to a single id. In the "t2" row the first family is
  // well formed, yet it is lost with the faulty one. The last id is 2^64 - 1, too large for a
  // signed 64-bit integer, and has to be refused instead of wrapping to -1.
  const std::vector<std::string> broken = {
      "",
      "not json",
      "[1, 2]",
      R"({"ec": {"3": []}})",
      R"({"ec": {"3": {"301": {"0": 1}}}})",
      R"({"ec": {"x3": {"301": [1]}}})",
      R"({"ec": {"3": {"301.0": [1]}}})",
      R"({"ec": {"3": {"301": [1, 2.5]}}})",
      R"({"ec": {"3": {"301": [1, "2"]}}})",
      R"({"t2": {"3": {"301": [1]}}, "cv": {"0": {"1": [null]}}})",
      R"({"ec": {"3": {"301": [18446744073709551615]}}})",
  };
  for (const std::string& text : broken) EXPECT_TRUE(readQorPedalUiOrder(text).table.empty()) << text;
}

TEST(QorPedalUiOrder, OtherFamiliesAndFamiliesThatAreNoObjectsAreSkipped) {
  // Nothing inside "zz" is checked, so its odd layout does no harm, and "cv" is passed over as a
  // plain number. The block key "-1" counts as a whole number, so it does not empty the table
  // either.
  const QorPedalUiOrder order =
      readQorPedalUiOrder(R"({"zz": {"no": "layout"}, "cv": 3, "ec": {"3": {"301": [5, 2, 9]}, "-1": {}}})");
  ASSERT_EQ(order.table.size(), 1u);
  // The position is an index into [5, 2, 9]: 0 gives 5 and 2 gives 9, while -1 and 3 fall outside
  // and give nothing.
  EXPECT_EQ(order.algIdOf("ec", 3, 301, 0), 5);
  EXPECT_EQ(order.algIdOf("ec", 3, 301, 2), 9);
  for (const std::int64_t position : {-1, 3}) EXPECT_EQ(order.algIdOf("ec", 3, 301, position), std::nullopt);
  EXPECT_EQ(order.algIdOf("ec", 3, 302, 0), std::nullopt);
  EXPECT_EQ(order.algIdOf("ec", 4, 301, 0), std::nullopt);
  EXPECT_EQ(order.algIdOf("t2", 3, 301, 0), std::nullopt);
}

// ---- a knob turned on the pedal ----

ParameterValues paramsOf(std::vector<std::tuple<std::int64_t, std::int64_t, Number>> entries) {
  ParameterValues params;
  for (const auto& [block, alg, value] : entries) {
    OrderedMap<std::int64_t, Number> values;
    // Entries of one block are gathered: the values set so far are copied, extended and put back.
    // Otherwise {3, 2, 7} after {3, 5, 40} would throw away parameter 5.
    if (const auto* kept = params.find(block)) values = *kept;
    values.set(alg, value);
    params.set(block, values);
  }
  return params;
}

SelectedEffects selectedOf(std::vector<std::pair<std::int64_t, std::int64_t>> entries) {
  SelectedEffects selected;
  for (const auto& [block, effect] : entries) selected.set(block, effect);
  return selected;
}

TEST(QorParamsWithNotify, APushChangesTheOneParameterItsPositionNames) {
  // Block 0 is filed under effect 1, and the selection below names no effect for it. The gate is
  // still found, so block 0 does not need a selection: position 0 leads to algorithm id 1.
  const QorPedalUiOrder order = readQorPedalUiOrder(R"({"ec": {"3": {"301": [5, 2, 9]}, "0": {"1": [1, 0]}}})");
  const ParameterValues params = paramsOf({{3, 5, 40}, {3, 2, 7}, {0, 0, 10}, {0, 1, 20}, {7, 1, 300}});
  const SelectedEffects selected = selectedOf({{3, 301}, {7, 701}});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A push has three outcomes: no map at all when it cannot be applied, a map equal to the old one
  // when the value is as good as the same, or a map with one value changed.
  struct Case {
    std::string family;
    std::int64_t block;
    std::int64_t position;
    double value;
    std::optional<std::tuple<std::int64_t, std::int64_t, Number>> written;  // none: nothing
    bool unchanged = false;
  };
  // For "ec" the position goes through the list, so position 1 writes algorithm id 2. "cv" has no
  // list here and the position itself is the id, while "t2" without a list writes nothing. A whole
  // value is stored as an integer, 55 and not 55.0. 40.00004 is too close to the stored 40 to
  // count as a change, but 40.0002 is written.
  const std::vector<Case> cases = {
      {"ec", 3, 0, 55, std::tuple<std::int64_t, std::int64_t, Number>{3, 5, Number(std::int64_t{55})}},
      {"ec", 3, 1, 6.5, std::tuple<std::int64_t, std::int64_t, Number>{3, 2, Number(6.5)}},
      {"ec", 3, 2, 1, std::nullopt},   // algorithm 9 is not among the block's parameters
      {"ec", 3, 3, 1, std::nullopt},   // beyond the list
      {"t2", 3, 0, 1, std::nullopt},   // no list for this family
      {"cv", 3, 2, 8, std::tuple<std::int64_t, std::int64_t, Number>{3, 2, Number(std::int64_t{8})}},
      {"ec", 0, 0, 11, std::tuple<std::int64_t, std::int64_t, Number>{0, 1, Number(std::int64_t{11})}},  // the gate
      {"ec", 4, 0, 1, std::nullopt},   // nothing selected in a block other than 0
      {"cv", 7, 1, 350, std::nullopt},  // the delay block goes its own way
      {"ec", 3, 0, nan, std::nullopt},
      {"ec", 3, 0, inf, std::nullopt},
      {"ec", 3, 0, 40.00004, std::nullopt, true},
      {"ec", 3, 0, 40.0002, std::tuple<std::int64_t, std::int64_t, Number>{3, 5, Number(40.0002)}},
      {"ec", 3, 1, 7.0, std::tuple<std::int64_t, std::int64_t, Number>{3, 2, Number(7.0)}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family + " " + std::to_string(c.block) + "/" + std::to_string(c.position) + " = " +
                 std::to_string(c.value));
    const std::optional<ParameterValues> next =
        qorParamsWithNotify(c.family, c.block, order, params, selected, c.position, c.value);
    // Tested before c.written, because the 40.00004 row has no written value and would otherwise
    // be taken for a push that gives no map.
    if (c.unchanged) {
      EXPECT_EQ(next, params);
      continue;
    }
    if (!c.written) {
      EXPECT_EQ(next, std::nullopt);
      continue;
    }
    ASSERT_TRUE(next);
    const auto& [block, alg, value] = *c.written;
    // The expectation starts from a copy of all parameters, so the comparison also shows that the
    // other blocks and the block's other values stay as they were.
    ParameterValues expected = params;
    OrderedMap<std::int64_t, Number> values = *params.find(block);
    values.set(alg, value);
    expected.set(block, values);
    EXPECT_EQ(*next, expected);
  }
}

}  // namespace
}  // namespace zumbralo
