/*
 * Checks which effect ids a block offers for picking: the stock list of the capabilities first,
 * then what four flags add, with no id twice. A sweep over families, blocks and flag combinations
 * holds the general rules, and the next test names the ids that single flags bring. The last two
 * work on copies of the shipped assets, with a command taken out or the models replaced, to show
 * where the additions depend on the command library and how a repeated id is treated.
 */
#include "zumbralo/model/qor/qor_pickable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/model/stock_pedal_fixtures.h"

namespace zumbralo {
namespace {

using fixtures::shippedAssets;
using Ids = std::vector<std::int64_t>;

// The unknown family is swept too, so the rules must also hold when the pedal has not been
// recognised.
constexpr DeviceModel kFamilies[] = {DeviceModel::cinderVane, DeviceModel::emberCrate, DeviceModel::torvane2,
                                     DeviceModel::unknown};

bool contains(const Ids& ids, std::int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// The assets with one effect of a block taken out of the command library.
DataAssets withoutCommand(int block, std::int64_t effect) {
  // A copy, so the assets that the other tests share stay whole. The block must be in the command
  // library, as the result of find() is used unchecked.
  DataAssets assets = shippedAssets();
  OrderedMap<std::int64_t, std::string> kept;
  for (const auto& [id, frame] : *assets.commands.effectTypes.find(block)) {
    if (id != effect) kept.set(id, frame);
  }
  assets.commands.effectTypes.set(block, kept);
  return assets;
}

TEST(QorPickable, TheStockListComesFirstAndNoIdTwice) {
  const DataAssets& assets = shippedAssets();
  for (DeviceModel family : kFamilies) {
    for (int block = 0; block <= 8; ++block) {
      const Ids stock = assets.capabilities.availableEffectIds(assets.commands, family, block);
      // Each of the four low bits is one flag, so 0 to 15 covers every combination: 10, binary
      // 1010, switches on the second and the fourth.
      for (int flags = 0; flags < 16; ++flags) {
        SCOPED_TRACE(name(family) + " block " + std::to_string(block) + " flags " + std::to_string(flags));
        const Ids ids = qorPickableEffectIds(assets, family, block, flags & 1, flags & 2, flags & 4, flags & 8);
        // This must stop the test on failure: std::equal below reads as many ids from the result
        // as the stock list has, and would run past the end of a shorter one.
        ASSERT_GE(ids.size(), stock.size());
        EXPECT_TRUE(std::equal(stock.begin(), stock.end(), ids.begin()));
        EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), ids.size());
        if (flags == 0) { EXPECT_EQ(ids, stock); }
      }
    }
  }
}

TEST(QorPickable, WhatEachFlagAdds) {
  const DataAssets& assets = shippedAssets();
  const auto cv = DeviceModel::cinderVane;
  const Ids dly = qorPickableEffectIds(assets, cv, 7, true, true, true, true);
  const Ids stockDly = assets.capabilities.availableEffectIds(assets.commands, cv, 7);
  Ids expected = stockDly;
  // The order counts here as well as the content: 751 to 756 come before 710 to 718, although
  // their numbers are higher.
  for (std::int64_t id : {751, 752, 753, 754, 755, 756, 710, 711, 712, 713, 714, 715, 716, 717, 718}) {
    expected.push_back(id);
  }
  EXPECT_EQ(dly, expected) << "the Qor delays, then the other pedals' delays";
  EXPECT_TRUE(contains(qorPickableEffectIds(assets, cv, 5, true, false, false, false), 551));
  // All flags but the first are on, so 551 depends on that one alone.
  EXPECT_FALSE(contains(qorPickableEffectIds(assets, cv, 5, false, true, true, true), 551));
  EXPECT_TRUE(contains(qorPickableEffectIds(assets, cv, 6, false, false, false, true), 651));
  EXPECT_FALSE(contains(qorPickableEffectIds(assets, cv, 1, false, false, false, true), 651)) << "FX2 only";
  EXPECT_TRUE(contains(qorPickableEffectIds(assets, cv, 1, false, false, true, false), 119));
  EXPECT_FALSE(contains(qorPickableEffectIds(assets, cv, 1, false, false, false, false), 119));
}

TEST(QorPickable, TheOtherPedalsDelaysNeedNoStockCommand) {
  // 711 is still offered in block 7 without its command, while 119 in block 1 disappears with its
  // own. The third flag therefore checks the command library for one block and not for the other.
  const DataAssets noDelay = withoutCommand(7, 711);
  EXPECT_TRUE(contains(qorPickableEffectIds(noDelay, DeviceModel::cinderVane, 7, false, false, true, false), 711));
  const DataAssets noChorus = withoutCommand(1, 119);
  EXPECT_FALSE(contains(qorPickableEffectIds(noChorus, DeviceModel::cinderVane, 1, false, false, true, false), 119));
}

TEST(QorPickable, AnIdOfferedTwiceKeepsItsFirstPlace) {
  DataAssets assets = shippedAssets();
  assets.qorFxModels = QorFxModels::fromJson(nlohmann::ordered_json::parse(R"({"models": [
    {"block": 7, "fxId": 705, "effectId": "0x0B0000D0", "index": 0, "name": "Twice", "key": "twice",
     "descriptionEn": null, "params": []},
    {"block": 7, "fxId": 790, "effectId": "0x0B0000D1", "index": 1, "name": "New", "key": "new",
     "descriptionEn": null, "params": []}
  ]})"));
  const Ids stock = assets.capabilities.availableEffectIds(assets.commands, DeviceModel::cinderVane, 7);
  // Without 705 in the stock list, the model of that id would simply be a new one and the test
  // would prove nothing about repeated ids.
  ASSERT_TRUE(contains(stock, 705));
  Ids expected = stock;
  // Only 790 is new. 705 keeps its stock position and is not added again at the end.
  expected.push_back(790);
  EXPECT_EQ(qorPickableEffectIds(assets, DeviceModel::cinderVane, 7, false, true, false, false), expected);
}

}  // namespace
}  // namespace zumbralo
