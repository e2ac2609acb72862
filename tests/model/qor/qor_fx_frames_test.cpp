/*
 * Checks the parameter writes and model selects for Qor delays and reverbs and for the extra knobs
 * of stock effects, plus what the picker and the editor show for them. A knob is found by block,
 * effect and number together, its value is moved onto the knob's range and steps, and the result
 * becomes one frame; nullopt means that nothing is sent. The closing bool of most calls opens the
 * FX models, and the layout picks the variant of the table that the pedal uses.
 */
#include "zumbralo/model/qor/qor_fx_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/model/stock_pedal_fixtures.h"
#include "zumbralo/protocol/sysex_frames.h"

namespace zumbralo {
namespace {

using fixtures::shippedAssets;

constexpr QorFxLayout kPlain{};
constexpr QorFxLayout kEcXknobs{true, true, true, false};

// A delay with a knob on whole steps and one on half steps.
DataAssets withStepKnobs() {
  // The whole table is replaced in a local copy, which leaves 790 as its only model; nothing here
  // adds 790 to the effect library.
  DataAssets assets = shippedAssets();
  assets.qorFxModels = QorFxModels::fromJson(nlohmann::ordered_json::parse(R"({"models": [
    {"block": 7, "fxId": 790, "effectId": "0x0B0000D0", "index": 0, "name": "Steps", "key": "steps",
     "descriptionEn": null, "params": [
       {"name": "Time", "algId": 1, "min": 0, "max": 2000, "step": 1, "defaultValue": 500, "kind": "ms"},
       {"name": "Level", "algId": 2, "min": 0, "max": 20, "step": 0.5, "defaultValue": 10, "kind": "db"}]}
  ]})"));
  return assets;
}

TEST(QorFxFrames, TheLayoutOfEachPedal) {
  // Off the Ember Crate, only the second field is ever set here, and only with the first flag on.
  // The Ember Crate has that field set even without the flag; there the last flag sets the third
  // field and the middle flag the fourth.
  EXPECT_EQ(qorFxLayoutOf(DeviceModel::cinderVane, true, true, true), (QorFxLayout{false, true, false, false}));
  EXPECT_EQ(qorFxLayoutOf(DeviceModel::torvane2, false, false, false), kPlain);
  EXPECT_EQ(qorFxLayoutOf(DeviceModel::unknown, true, false, false), (QorFxLayout{false, true, false, false}));
  EXPECT_EQ(qorFxLayoutOf(DeviceModel::emberCrate, false, false, false), (QorFxLayout{true, true, false, false}));
  EXPECT_EQ(qorFxLayoutOf(DeviceModel::emberCrate, false, false, true), (QorFxLayout{true, true, true, false}));
  EXPECT_EQ(qorFxLayoutOf(DeviceModel::emberCrate, false, true, false), (QorFxLayout{true, true, false, true}));
  EXPECT_EQ(qorFxLayoutOf(DeviceModel::emberCrate, false, true, true), (QorFxLayout{true, true, true, true}));
}

TEST(QorFxFrames, AKnobOfAQorDelayIsOneParameterWrite) {
  // 500.0 is 43FA0000 as a float; the checksum over 01 00 0E and the payload is 0D.
  EXPECT_EQ(qorFxParameterFrame(shippedAssets(), 7, 756, 1, 500, kPlain, true),
            "8080f0000d00010000000e0101040800070000000000000001000000000000000000000f0a0403f7");
}

TEST(QorFxFrames, ValuesMoveToTheKnobsGrid) {
  const DataAssets assets = withStepKnobs();
  EXPECT_EQ(qorFxParameterFrame(assets, 7, 790, 1, 12.6, kPlain, true), buildParameterWriteFrame(7, 1, 13.0));
  // 12.6 is 25.2 half steps, which rounds to 25 and gives 12.5; the whole-step knob above takes
  // the same value to 13.
  EXPECT_EQ(qorFxParameterFrame(assets, 7, 790, 2, 12.6, kPlain, true), buildParameterWriteFrame(7, 2, 12.5));
  EXPECT_EQ(qorFxParameterFrame(assets, 7, 790, 2, 99, kPlain, true), buildParameterWriteFrame(7, 2, 20));
  EXPECT_EQ(qorFxParameterFrame(assets, 7, 790, 1, INFINITY, kPlain, true), buildParameterWriteFrame(7, 1, 2000));
  EXPECT_EQ(qorFxParameterFrame(assets, 7, 790, 1, -INFINITY, kPlain, true), buildParameterWriteFrame(7, 1, 0));
  // An infinity can be clamped to an end of the range, but NaN has no nearest step, so no frame is
  // built.
  EXPECT_EQ(qorFxParameterFrame(assets, 7, 790, 1, NAN, kPlain, true), std::nullopt);
}

TEST(QorFxFrames, ExtraKnobsOfStockEffects) {
  const DataAssets& assets = shippedAssets();
  // Extra knobs use their own grid as well: 7 ends at 5 here, and 2740 at 2500 on the next line.
  EXPECT_EQ(qorFxParameterFrame(assets, 7, 701, 5, 7, kPlain, true), buildParameterWriteFrame(7, 5, 5));
  EXPECT_EQ(qorFxParameterFrame(assets, 8, 801, 3, 2740, kPlain, true), buildParameterWriteFrame(8, 3, 2500));
  EXPECT_EQ(qorFxParameterFrame(assets, 7, 701, 5, 7, kPlain, false), std::nullopt);
  EXPECT_EQ(qorFxParameterFrame(assets, 7, 701, 0, 7, kPlain, true), std::nullopt) << "a stock knob";
  EXPECT_EQ(qorFxParameterFrame(assets, 8, 751, 1, 500, kPlain, true), std::nullopt) << "a DLY model in RVB";
  // A stock FX1 edit never gets a frame here, whatever the flags.
  for (std::int64_t fx : {101, 106, 119}) {
    // Numbers 0 to 7 are tried with every layout field and the models on, so a stray FX1 entry in
    // the table would show up.
    for (std::int64_t alg = 0; alg < 8; ++alg) {
      EXPECT_EQ(qorFxParameterFrame(assets, 1, fx, alg, 1, {true, true, true, true}, true), std::nullopt);
    }
  }
}

TEST(QorFxFrames, ModelSelectsAndWhatThePickerOffers) {
  const DataAssets& assets = shippedAssets();
  EXPECT_EQ(qorFxSelectFrame(assets, 7, 751, true), buildEffectSelectFrame(7, 0x0B0000C0));
  EXPECT_EQ(qorFxSelectFrame(assets, 8, 855, true), buildEffectSelectFrame(8, 0x0C0000C4));
  EXPECT_EQ(qorFxSelectFrame(assets, 7, 751, false), std::nullopt);
  EXPECT_EQ(qorFxSelectFrame(assets, 7, 701, true), std::nullopt) << "a stock delay";

  EXPECT_TRUE(qorFxIsNewModel(assets, 7, 751));
  EXPECT_FALSE(qorFxIsNewModel(assets, 8, 751));
  EXPECT_EQ(qorFxSelectFrame(assets, 8, 751, true), std::nullopt);
  // In block 8, 751 is no Qor model at all, so the closed gate does not lock it; in block 7 the
  // same number is locked.
  EXPECT_FALSE(qorFxReadOnly(assets, 8, 751, false));
  EXPECT_TRUE(qorFxReadOnly(assets, 7, 751, false));
  EXPECT_FALSE(qorFxReadOnly(assets, 7, 751, true));
  EXPECT_FALSE(qorFxReadOnly(assets, 7, 701, false));

  // The vectors are compared element by element, so the order of the offered models is fixed too.
  EXPECT_EQ(qorFxPickableIds(assets, 7, true), (std::vector<std::int64_t>{751, 752, 753, 754, 755, 756}));
  EXPECT_EQ(qorFxPickableIds(assets, 8, true), (std::vector<std::int64_t>{851, 852, 853, 854, 855}));
  EXPECT_TRUE(qorFxPickableIds(assets, 7, false).empty());
  EXPECT_TRUE(qorFxPickableIds(assets, 6, true).empty());
}

TEST(QorFxFrames, TheDefinitionsTheEditorShows) {
  const DataAssets& assets = shippedAssets();
  const EffectDefinition studio = *assets.library.find(751);
  // The plain layout hands the library's definition back unchanged. Another layout takes the
  // definition from the table in that layout, but leaves a stock effect such as 701 alone.
  EXPECT_EQ(qorFxModelDefinition(assets, 7, studio, kPlain), studio);
  EXPECT_EQ(qorFxModelDefinition(assets, 7, studio, kEcXknobs), assets.qorFxIn(kEcXknobs).byFxId(751)->definition());
  const EffectDefinition analog = *assets.library.find(701);
  EXPECT_EQ(qorFxModelDefinition(assets, 7, analog, kEcXknobs), analog);

  // Extra knobs appear only with the flag on and only for a stock effect that has them, so effect
  // 101 in block 1 stays as it is even with the flag.
  EXPECT_EQ(qorFxEditorDefinition(assets, 7, analog, false), analog);
  EXPECT_EQ(qorFxEditorDefinition(assets, 1, *assets.library.find(101), true), *assets.library.find(101));
  const EffectDefinition extended = qorFxEditorDefinition(assets, 7, analog, true);
  EXPECT_TRUE(std::any_of(extended.alg.begin(), extended.alg.end(),
                          [](const EffectParameter& p) { return p.name == "Echo Tone" && p.algId == 5; }));
}

}  // namespace
}  // namespace zumbralo
