/*
 * Checks how a library of pedal effects is adapted to the Ember Crate, and how messages pushed by
 * that pedal change a GlobalSettings value. The first tests feed effect definitions through the
 * editor, decode and extra-knob views and compare the result as short strings, so order, ids and
 * sync links are checked together. The next ones ask which parameters count as toggles and which
 * of them get their own write frame. The last test applies raw push bytes to settings and expects
 * an empty result for messages that don't fit.
 */
#include "zumbralo/model/ember_crate.h"

#include <gtest/gtest.h>

#include "tests/model/stock_pedal_fixtures.h"
#include "zumbralo/protocol/sysex_frames.h"

namespace zumbralo {
namespace {

using fixtures::shippedAssets;
using Bytes = std::vector<std::uint8_t>;

// Builds a parameter from the four fields these tests vary; the rest keep the defaults of
// EffectParameter. Leaving out the last two arguments gives a knob without a sync link.
EffectParameter param(std::string name, std::int64_t algId, WidgetType widget = WidgetType::knob,
                      std::optional<std::int64_t> sync = std::nullopt) {
  EffectParameter p;
  p.name = std::move(name);
  p.algId = algId;
  p.widgetType = widget;
  p.syncToggleAlgId = sync;
  return p;
}

// "name@algId", with "~n" for a sync link.
std::vector<std::string> shape(const EffectDefinition& d) {
  std::vector<std::string> out;
  for (const auto& p : d.alg) {
    // The link is added only when the optional is set, so Time with id 1 linked to 6 becomes
    // "Time@1~6" and Mix becomes "Mix@0". The widget type isn't part of the string, so a wrong
    // widget doesn't show in these comparisons.
    out.push_back(p.name + "@" + std::to_string(p.algId) +
                  (p.syncToggleAlgId ? "~" + std::to_string(*p.syncToggleAlgId) : ""));
  }
  return out;
}

// Ids 5 and 6 are free here while 7 is taken by a toggle with another name. The editor view and
// the decode library treat that occupied id differently, and the first two tests rely on it.
const EffectDefinition modDelay{
    708, "Mod Delay", "Modulated repeats.",
    {param("Mix", 0), param("Time", 1, WidgetType::knob, 6), param("Rate", 4), param("Own Trail", 7, WidgetType::toggle)}};

TEST(EmberCrate, TheEditorShowsTheTogglesInPlace) {
  const EffectDefinition shown = emberCrateEditorDefinition(modDelay);
  // The two sync toggles go in by id between Rate and id 7, Rate gains a link to 5, and the toggle
  // at 7 is shown as Trail instead of Own Trail.
  EXPECT_EQ(shape(shown), (std::vector<std::string>{"Mix@0", "Time@1~6", "Rate@4~5", "S-Sync@5", "D-Sync@6", "Trail@7"}));
  EXPECT_EQ(shown.descriptionEn, "Modulated repeats.");

  const EffectDefinition room{801, "Room", "", {param("Mix", 0), param("Tone", 4), param("Low", 6)}};
  // Trail takes over id 6 from the knob Low, so the list keeps its length of three.
  EXPECT_EQ(shape(emberCrateEditorDefinition(room)), (std::vector<std::string>{"Mix@0", "Tone@4", "Trail@6"}));
  const EffectDefinition comp{101, "COMP 1", "", {param("Sustain", 0)}};
  EXPECT_EQ(emberCrateEditorDefinition(comp), comp) << "no toggles: unchanged";
}

TEST(EmberCrate, TheDecodeLibraryAddsTogglesOnlyWhereTheirPlaceIsFree) {
  DataAssets assets;
  assets.libraryWithStockExtras = EffectLibrary({modDelay, {801, "Room", "", {param("Mix", 0)}}});
  const EffectLibrary decode = emberCrateDecodeLibrary(assets);
  // Unlike the editor view, the parameter already at 7 keeps its name, Rate gets no link to 5, and
  // the two toggles are appended at the end rather than sorted in by id.
  EXPECT_EQ(shape(*decode.find(708)),
            (std::vector<std::string>{"Mix@0", "Time@1~6", "Rate@4", "Own Trail@7", "S-Sync@5", "D-Sync@6"}));
  EXPECT_EQ(shape(*decode.find(801)), (std::vector<std::string>{"Mix@0", "Trail@6"}));
  EXPECT_FALSE(decode.find(809)) << "an effect the assets lack stays out";
  EXPECT_EQ(*assets.libraryWithStockExtras.find(708), modDelay) << "the assets' library is left alone";
}

TEST(EmberCrate, TheExtraKnobLibraryOfTheShippedAssets) {
  const DataAssets& a = shippedAssets();
  const EffectLibrary shown = emberCrateXknobsLibrary(a);
  EXPECT_EQ(shape(*shown.find(708)),
            (std::vector<std::string>{"Mix@0", "Time@1~6", "F.Back@2", "Depth@3", "Rate@4~5", "S-Sync@5", "D-Sync@6",
                                      "Trail@7"}))
      << "the Mod Delay keeps its own switches and gets no extra knobs";
  // Trail keeps id 4 and the extra knobs follow at 5 and 6, so no id is used twice.
  EXPECT_EQ(shape(*shown.find(702)), (std::vector<std::string>{"Mix@0", "Time@1", "F.Back@2", "Tone@3", "Trail@4",
                                                               "Echo Tone@5", "Duck@6"}))
      << "the Ember Crate's delays take Echo Tone and Duck, no Trails";
  // The list isn't sorted by id: High Cut@7 comes before Low Cut@3, which fills the gap between
  // Decay@2 and Tone@4.
  EXPECT_EQ(shape(*shown.find(801)), (std::vector<std::string>{"Mix@0", "Pre-Delay@1", "Decay@2", "Tone@4", "Trail@6",
                                                               "High Cut@7", "Low Cut@3"}));
  EXPECT_EQ(*shown.find(101), *a.libraryWithStockExtras.find(101)) << "other effects as in the extended library";
}

TEST(EmberCrate, OnlyATempoToggleOfADelayOrReverbGetsItsOwnFrame) {
  // The value is reduced to on or off: 0.4 is written as 1.0, while 0.0 in the next check stays
  // 0.0. The effect id 708 only decides whether a frame exists; the expected frame is built from
  // 7, 7 and the value.
  EXPECT_EQ(emberCrateParameterFrame(7, 708, 7, 0.4), buildParameterWriteFrame(7, 7, 1.0));
  EXPECT_EQ(emberCrateParameterFrame(8, 805, 6, 0.0), buildParameterWriteFrame(8, 6, 0.0));
  // The same effect and toggle as in the first check, so the first argument alone causes the
  // refusal.
  EXPECT_FALSE(emberCrateParameterFrame(6, 708, 7, 1)) << "FX2";
  EXPECT_FALSE(emberCrateParameterFrame(7, 708, 4, 1)) << "not a toggle";
  EXPECT_FALSE(emberCrateParameterFrame(7, 701, 3, 1)) << "no pending toggles";
  // The id of Trail depends on the effect: 2 for 809, but 7 for 708 and 6 for 801. That is why
  // asking 809 for id 6 finds nothing.
  EXPECT_EQ(emberCratePendingParam(809, 2)->name, "Trail");
  EXPECT_EQ(emberCratePendingParam(809, 2)->widgetType, WidgetType::toggle);
  EXPECT_FALSE(emberCratePendingParam(809, 6));
}

TEST(EmberCrate, WhichParametersAreTempoToggles) {
  const EffectDefinition d{
      700, "Test", "",
      {param(" D-Sync ", 1, WidgetType::toggle), param("Sync", 2), param("TRAIL", 3, WidgetType::toggle),
       param("Trails", 4, WidgetType::toggle), param("Time", 5, WidgetType::knob, 6), param("Follow", 6, WidgetType::toggle)}};
  // The numbers are positions in d.alg, not ids: position 5 is Follow, whose id is 6. Reordering
  // the parameters above means renumbering this table.
  const std::pair<std::size_t, bool> cases[] = {
      {0, true},   // trimmed, ends in -sync
      {1, false},  // a knob, however named
      {2, true},   // trail in any case
      {3, false},  // trails is not trail
      {4, false},  // the knob the switch drives
      {5, true},   // named by Time's sync link
  };
  for (const auto& [index, tempo] : cases) EXPECT_EQ(isEmberCrateTempoParam(d, d.alg[index]), tempo) << d.alg[index].name;
}

TEST(EmberCrate, WhichParametersOnlyTheEmberCrateTakes) {
  const DataAssets& a = shippedAssets();
  // This pair of calls differs only in the last flag, which turns the answer from true to false
  // for the same parameter; the pair for 710 does the same with id 4.
  EXPECT_TRUE(qorEmberCrateOnlyParam(a, 701, 3, 7, false)) << "the delay's Sync switch";
  EXPECT_FALSE(qorEmberCrateOnlyParam(a, 701, 3, 7, true)) << "the Cinder Vane's tempo sync has it too";
  EXPECT_TRUE(qorEmberCrateOnlyParam(a, 710, 4, 7, false));
  EXPECT_FALSE(qorEmberCrateOnlyParam(a, 710, 4, 7, true));
  EXPECT_FALSE(qorEmberCrateOnlyParam(a, 701, 1, 7, false)) << "a knob";
  EXPECT_FALSE(qorEmberCrateOnlyParam(a, std::nullopt, 3, 7, false));
  EXPECT_FALSE(qorEmberCrateOnlyParam(a, 99999, 3, 7, false));
  EXPECT_FALSE(qorEmberCrateOnlyParam(a, 701, 5, 7, false)) << "Echo Tone, an extra knob";
}

TEST(EmberCrate, GlobalControlPushes) {
  GlobalSettings base;
  // The six values are all different, so a derived target shows which position it was read from.
  base.ecFunctions = std::vector<int>{7, 8, 9, 10, 11, 12};
  base.ecExpTargets = std::vector<int>{5, 6};

  GlobalSettings bare;
  const auto fifth = ecApplyPush(bare, Bytes{0x12, 0x16, 5, 4});
  ASSERT_TRUE(fifth);
  EXPECT_EQ(fifth->ecFunctions, (std::vector<int>{0, 0, 0, 0, 0, 4})) << "padded to six entries";

  // The setting value is the seventh byte, here 2. Type 2 then selects function entry 2, which is
  // 9, and the second target is entry 4, which is 11.
  const auto type = ecApplyPush(base, Bytes{0x12, 0x11, 0x01, 0x05, 0, 0, 2});
  ASSERT_TRUE(type);
  EXPECT_EQ(type->expFsType, 2);
  EXPECT_EQ(type->expFsTarget, 9) << "re-derived from the lists";
  EXPECT_EQ(type->expFsTarget2, 11);

  // Only entry 1 of the targets changes, from 6 to 3. The first target follows that entry under
  // the unchanged type, so it becomes 3 as well.
  const auto target = ecApplyPush(base, Bytes{0x12, 0x17, 1, 3});
  ASSERT_TRUE(target);
  EXPECT_EQ(target->ecExpTargets, (std::vector<int>{5, 3}));
  EXPECT_EQ(target->expFsTarget, 3);

  EXPECT_EQ(ecApplyPush(base, Bytes{0x12, 0x11, 0x03, 0x02, 0, 0, 4})->backlight, 4);
  // The two bytes before the value are 9 and 9 and don't affect the result.
  EXPECT_EQ(ecApplyPush(base, Bytes{0x12, 0x11, 0x06, 0x04, 9, 9, 1})->reamp, 1);
  EXPECT_EQ(ecApplyPush(base, Bytes{0x12, 0x11, 0x05, 0x02, 0, 0, 1})->powerConfirm, 1);

  const Bytes ignored[] = {
      {0x12, 0x16, 6, 1},               // no seventh function
      {0x12, 0x17, 2, 1},               // no third target
      {0x12, 0x11, 0x08, 0x04, 0, 0, 1},  // the lists are not set by a setting push
      {0x12, 0x11, 0x03, 0x02, 0, 0},   // a setting push of six bytes
      {0x12, 0x16, 1},                  // too short
      {0x11, 0x16, 1, 1},               // not a read reply
      {0x12, 0x18, 0, 0},               // another push
      {},
  };
  for (const Bytes& m : ignored) EXPECT_FALSE(ecApplyPush(base, m)) << m.size();
}

}  // namespace
}  // namespace zumbralo
