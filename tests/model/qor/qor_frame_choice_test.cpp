/*
 * Pins which SysEx frame, if any, one edit becomes once the gates of a pedal are applied. A case
 * goes through frameOf, which spreads a Gates value over the arguments of parameterFrame, and is
 * compared with a computed write, with the stock command table, or with nullopt when nothing may
 * be sent. Effect numbers and knob ranges come from the shipped assets, so a change there can move
 * the expected values. The last test covers the switch values that make a time follow the tempo.
 */
#include "zumbralo/model/qor/qor_frame_choice.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/model/stock_pedal_fixtures.h"
#include "zumbralo/model/qor/qor_value_grid.h"
#include "zumbralo/protocol/sysex_frames.h"

namespace zumbralo {
namespace {

using fixtures::shippedAssets;

// The gates of one edit; every path off unless a case turns it on.
struct Gates {
  // Designated initializers must follow declaration order, so moving a field breaks the cases that
  // name several gates.
  bool chorusStereo = false;
  bool eqModels = false;
  // Three states: unset lets fxModels decide about the extra knobs, while an explicit false holds
  // them back even with fxModels on.
  std::optional<bool> fxExtras{};
  QorFxLayout layout{};
  bool fxModels = false;
  bool pitchModels = false;
  bool emberCrate = false;
  bool synced = false;
  bool tempoV3 = false;
};

std::optional<std::string> frameOf(int block, std::optional<std::int64_t> fx, std::int64_t alg, double value,
                                   const Gates& g) {
  // The gates go by position and seven of them are plain bools, so a swapped pair would still
  // compile and test the wrong path.
  return parameterFrame(shippedAssets(), block, fx, alg, value, g.chorusStereo, g.eqModels, g.fxExtras, g.layout,
                        g.fxModels, g.pitchModels, g.emberCrate, g.synced, g.tempoV3);
}

std::optional<std::string> stockCommand(int block, std::int64_t alg, double value) {
  // The table is keyed by the value's text and may have no entry. Two empty results compare equal,
  // which is why some cases also assert that the command exists.
  return shippedAssets().commands.parameterCommand(block, alg, formatParamValueKey(value));
}

QorBlockValues valuesOf(std::initializer_list<std::pair<std::int64_t, Number>> entries) {
  QorBlockValues values;
  for (const auto& [alg, v] : entries) values.set(alg, v);
  return values;
}

TEST(QorFrameChoice, TempoSyncedTimesSendTheirNote) {
  const Gates synced{.synced = true};
  EXPECT_EQ(frameOf(7, 701, 1, 7.4, synced), buildParameterWriteFrame(7, 1, 7)) << "a stock delay";
  EXPECT_EQ(frameOf(1, 104, 1, 10, synced), buildParameterWriteFrame(1, 1, 10));
  // 10 still went out as a note above, so 4 is a fixed fallback here and not a clamp to the
  // highest note.
  EXPECT_EQ(frameOf(6, 120, 0, 42, synced), buildParameterWriteFrame(6, 0, 4)) << "beyond the notes: a quarter";
  EXPECT_EQ(frameOf(7, 751, 1, 3, synced), std::nullopt) << "a Qor delay without the FX models";
  EXPECT_EQ(frameOf(7, 751, 1, 3, {.fxModels = true, .synced = true}), buildParameterWriteFrame(7, 1, 3));
  EXPECT_EQ(frameOf(8, 801, 1, 3, synced), stockCommand(8, 1, 3)) << "RVB has no tempo sync";
}

TEST(QorFrameChoice, ThePackedSwitchesOfTheNewDelays) {
  const Gates v3{.fxModels = true, .tempoV3 = true};
  // Knob 7 packs two switches into one number, so 3 must go out whole; read as the plain Trail
  // knob it would end at 1.
  EXPECT_EQ(frameOf(7, 751, 7, 3, v3), buildParameterWriteFrame(7, 7, 3));
  EXPECT_EQ(frameOf(7, 756, 7, 2.5, v3), buildParameterWriteFrame(7, 7, 1));
  // The Ember Crate opens the packed values by itself, without tempo version 3.
  EXPECT_EQ(frameOf(7, 753, 7, 2, {.fxModels = true, .emberCrate = true}), buildParameterWriteFrame(7, 7, 2));
  // Without tempo version 3, parameter 7 is the model's plain Trail knob.
  EXPECT_EQ(frameOf(7, 751, 7, 3, {.fxModels = true}), buildParameterWriteFrame(7, 7, 1));
  EXPECT_EQ(frameOf(7, 751, 7, 3, {.tempoV3 = true}), std::nullopt) << "no FX models";
  EXPECT_EQ(frameOf(7, 750, 7, 3, v3), stockCommand(7, 7, 3)) << "750 falls through";
}

TEST(QorFrameChoice, QorEqModels) {
  const DataAssets& assets = shippedAssets();
  // 3.3 lies 0.2 from 3.5 and 0.3 from 3.0, so the half-step grid picks 3.5. The next case clamps
  // -80 to the knob's lower end.
  EXPECT_EQ(frameOf(5, 551, 0, 3.3, {.eqModels = true}), buildParameterWriteFrame(5, 0, 3.5));
  EXPECT_EQ(frameOf(5, 551, 1, -80, {.eqModels = true}), buildParameterWriteFrame(5, 1, -50));
  EXPECT_EQ(frameOf(5, 551, 0, 3.3, {}), std::nullopt);
  EXPECT_EQ(frameOf(5, 551, 99, 3, {.eqModels = true}), std::nullopt) << "no such knob";
  EXPECT_EQ(frameOf(5, 501, 0, -3, {.eqModels = true}), stockCommand(5, 0, -3)) << "a stock EQ";
  // Without an existing command, the comparison above would pass on two empty results.
  ASSERT_TRUE(stockCommand(5, 0, -3));

  EXPECT_EQ(effectTypeFrame(assets, 5, 551, true), buildEffectSelectFrame(5, 0x010000C0));
  // The literal bytes catch an error in buildEffectSelectFrame, which the check above would miss
  // because it uses that function for the expected side.
  EXPECT_EQ(effectTypeFrame(assets, 5, 551, true),
            "8080f0050700010000000e01010407000500000000000000050000000000000c00000000000001f7");
  EXPECT_EQ(effectTypeFrame(assets, 5, 551, false), std::nullopt);
  EXPECT_EQ(effectTypeFrame(assets, 5, 501, true), assets.commands.effectType(5, 501));

  EXPECT_TRUE(qorEqReadOnly(assets, 5, 551, false));
  EXPECT_FALSE(qorEqReadOnly(assets, 5, 551, true));
  EXPECT_FALSE(qorEqReadOnly(assets, 5, 501, false));
  EXPECT_EQ(qorEqPickableIds(assets, 5, true), (std::vector<std::int64_t>{551, 552, 553, 554}));
  EXPECT_TRUE(qorEqPickableIds(assets, 5, false).empty());
  EXPECT_TRUE(qorEqPickableIds(assets, 6, true).empty());
}

TEST(QorFrameChoice, PitchModelsAndQorFxModels) {
  const DataAssets& assets = shippedAssets();
  EXPECT_EQ(frameOf(6, 651, 0, -3.4, {.pitchModels = true}), buildParameterWriteFrame(6, 0, -3));
  EXPECT_EQ(frameOf(6, 651, 0, -3.4, {.chorusStereo = true, .fxModels = true}), std::nullopt);
  // Taken as a note, 2 would go out as 2. The 0 shows that the knob's own range was applied
  // instead.
  EXPECT_EQ(frameOf(6, 651, 0, 2, {.pitchModels = true, .synced = true}), buildParameterWriteFrame(6, 0, 0))
      << "a pitch knob is never a note";
  // The trailing flags are the EQ, FX and pitch gates in that order; the next line opens the two
  // that do not matter for 651.
  EXPECT_EQ(effectTypeFrame(assets, 6, 651, false, false, true), buildEffectSelectFrame(6, 0x040000C0));
  EXPECT_EQ(effectTypeFrame(assets, 6, 651, true, true, false), std::nullopt);

  EXPECT_EQ(frameOf(7, 756, 1, 500, {.fxModels = true}),
            "8080f0000d00010000000e0101040800070000000000000001000000000000000000000f0a0403f7");
  EXPECT_EQ(frameOf(7, 756, 1, 500, {.fxExtras = true}), std::nullopt) << "the model needs the FX models";
  EXPECT_EQ(effectTypeFrame(assets, 7, 756, false, true), buildEffectSelectFrame(7, 0x0B0000C5));
  EXPECT_EQ(effectTypeFrame(assets, 7, 756, true, false, true), std::nullopt);

  // Extra knobs of stock effects: the FX2 chorus by its stereo flag, the others by the extras,
  // else by the FX models.
  EXPECT_EQ(frameOf(6, 106, 7, 1, {.chorusStereo = true}), buildParameterWriteFrame(6, 7, 1));
  // For this chorus only chorusStereo counts: the extras and the FX models together still leave
  // knob 7 to the stock table.
  EXPECT_EQ(frameOf(6, 106, 7, 1, {.fxExtras = true, .fxModels = true}), stockCommand(6, 7, 1));
  EXPECT_EQ(frameOf(7, 701, 5, 3, {.fxExtras = true}), buildParameterWriteFrame(7, 5, 3));
  EXPECT_EQ(frameOf(7, 701, 5, 3, {.fxModels = true}), buildParameterWriteFrame(7, 5, 3));
  EXPECT_EQ(frameOf(7, 701, 5, 3, {.fxExtras = false, .fxModels = true}), stockCommand(7, 5, 3));
}

TEST(QorFrameChoice, EmberCrateTogglesAndStockFallbacks) {
  const DataAssets& assets = shippedAssets();
  // 0.3 counts as on and is sent as 1, where rounding would have given 0.
  EXPECT_EQ(frameOf(7, 708, 5, 0.3, {.emberCrate = true}), buildParameterWriteFrame(7, 5, 1));
  EXPECT_EQ(frameOf(7, 708, 5, 0.3, {}), stockCommand(7, 5, 0.3));
  EXPECT_EQ(frameOf(7, 701, 1, 500, {}), stockCommand(7, 1, 500));
  ASSERT_TRUE(stockCommand(7, 1, 500));
  EXPECT_EQ(frameOf(3, std::nullopt, 0, 5, {}), stockCommand(3, 0, 5)) << "no effect known";
  EXPECT_EQ(effectTypeFrame(assets, 1, 101), assets.commands.effectType(1, 101));
  EXPECT_EQ(effectTypeFrame(assets, 1, 99999), std::nullopt);
}

TEST(QorFrameChoice, AValueThatIsNotANumberSendsNothing) {
  const Gates all{.chorusStereo = true, .eqModels = true, .fxExtras = true, .layout = {true, true, true, true},
                  .fxModels = true, .pitchModels = true, .emberCrate = true, .tempoV3 = true};
  // Sync gets its own copy because it would turn knob 1 of 701 into a note, and the last row needs
  // that knob to reach the stock table.
  Gates synced = all;
  synced.synced = true;
  // The rows aim in turn at a pitch knob, a note, a packed switch, a model knob, an extra knob, an
  // EQ knob, an Ember Crate toggle and the stock table.
  const struct {
    int block;
    std::int64_t fx, alg;
    const Gates* gates;
  } cases[] = {{6, 651, 0, &all}, {7, 701, 1, &synced}, {7, 751, 7, &all}, {7, 756, 1, &all},
               {7, 701, 5, &all}, {5, 551, 0, &all},    {7, 708, 5, &all}, {7, 701, 1, &all}};
  for (const auto& c : cases) {
    EXPECT_EQ(frameOf(c.block, c.fx, c.alg, std::nan(""), *c.gates), std::nullopt) << c.fx << " " << c.alg;
  }
  // Unlike NaN, an infinity has a nearest end of the range and is clamped to it.
  EXPECT_EQ(frameOf(7, 756, 1, INFINITY, {.fxModels = true}), buildParameterWriteFrame(7, 1, 2000));
  EXPECT_EQ(frameOf(5, 551, 0, -INFINITY, {.eqModels = true}), buildParameterWriteFrame(5, 0, -12));
}

TEST(QorFrameChoice, WhichTimesFollowTheTempo) {
  const DataAssets& assets = shippedAssets();
  // The value of knob 7 is read as bits: 3 has the sync bit 2 set, while 1 holds only the Trail
  // bit. The last two arguments are the Ember Crate and tempo version 3.
  EXPECT_TRUE(qorValueSynced(assets, 7, 751, 1, valuesOf({{7, 3}}), false, true));
  EXPECT_FALSE(qorValueSynced(assets, 7, 751, 1, valuesOf({{7, 1}}), false, true)) << "Trail only";
  EXPECT_FALSE(qorValueSynced(assets, 7, 751, 1, valuesOf({{7, 3}}), false, false)) << "no tempo version 3";
  EXPECT_TRUE(qorValueSynced(assets, 7, 751, 1, valuesOf({{7, 2}}), true, false)) << "the Ember Crate";
  EXPECT_TRUE(qorValueSynced(assets, 7, 708, 1, valuesOf({{6, 2}}), true, false)) << "any value but 0";
  EXPECT_FALSE(qorValueSynced(assets, 7, 708, 1, valuesOf({{6, 2}}), false, true)) << "exactly 1";
  EXPECT_TRUE(qorValueSynced(assets, 7, 708, 4, valuesOf({{5, 1}}), false, true));
  // NaN compares unequal to 0, so a bare "not 0" test would wrongly count this switch as on.
  EXPECT_FALSE(qorValueSynced(assets, 7, 708, 4, valuesOf({{5, NAN}}), true, true));
  EXPECT_FALSE(qorValueSynced(assets, 7, 701, 1, {}, false, true)) << "an absent switch";
  EXPECT_FALSE(qorValueSynced(assets, 8, 801, 1, valuesOf({{3, 1}}), true, true));

  EXPECT_TRUE(qorSyncLinksIn(assets, 7, std::nullopt, false, true).empty());
  EXPECT_TRUE(qorSyncLinksIn(assets, 7, 99999, true, true).empty()) << "not in the library";
  EXPECT_TRUE(qorSyncLinksIn(assets, 7, 701, false, false).empty());
  EXPECT_EQ(qorSyncLinksIn(assets, 7, 701, false, true), qorCvSyncLinks(7, 701));
}

}  // namespace
}  // namespace zumbralo
