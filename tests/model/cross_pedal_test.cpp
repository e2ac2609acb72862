// Moving presets between the pedal models, on the shipped data assets.
#include "zumbralo/model/cross_pedal.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "tests/model/stock_pedal_fixtures.h"
#include "zumbralo/model/device_file_checks.h"

namespace zumbralo {
namespace {

using fixtures::shippedAssets;
using Knobs = OrderedMap<std::int64_t, Number>;

Knobs knobsOf(std::initializer_list<std::pair<std::int64_t, Number>> entries) {
  Knobs knobs;
  // Knobs are set in the order in which they are listed, and a number listed twice keeps its last
  // value.
  for (const auto& [k, v] : entries) knobs.set(k, v);
  return knobs;
}

ImportedPreset presetWith(std::initializer_list<std::tuple<std::int64_t, std::int64_t, Knobs>> blocks) {
  ImportedPreset preset;
  for (const auto& [module, effect, knobs] : blocks) {
    preset.selectedEffects.set(module, effect);
    preset.parameters.set(module, knobs);
  }
  // Any value other than zero would do: it shows whether a conversion resets the field to 0 or an
  // untouched preset keeps it.
  preset.exactValues = 12;
  return preset;
}

// Every effect is pickable everywhere unless a block is listed.
PickableEffects pickableExcept(std::map<std::int64_t, std::vector<std::int64_t>> lists) {
  // The map is captured by value because the returned function outlives the argument. A listed
  // block gets exactly its list; the others share one list that mixes the ids of several blocks,
  // so the conversion has to pick out what fits.
  return [lists](std::int64_t module) {
    if (auto it = lists.find(module); it != lists.end()) return it->second;
    return std::vector<std::int64_t>{701, 705, 710, 801, 808, 416, 417, 423, 901, 902, 201, 202};
  };
}

// Names come from the shipped library, so the expected notes follow a renamed effect. The id must
// exist there, as the result of find is used unchecked.
std::string nameOf(std::int64_t effect) { return shippedAssets().libraryWithStockExtras.find(effect)->name; }

// The module must still have knobs in the result. The reference points into that result and is
// good only as long as it lives.
const Knobs& knobsAt(const CrossPedalImport& result, std::int64_t module) {
  return *result.preset.parameters.find(module);
}

// Knobs 4 and 7 would be moved or dropped between the layouts, so an equal preset shows that no
// conversion ran. An unknown model on either side is enough to skip it.
TEST(CrossPedalPreset, SameOrUnknownModelLeavesThePresetAlone) {
  const ImportedPreset preset = presetWith({{7, 701, knobsOf({{4, 1}, {7, 1}})}});
  for (const auto& [source, target] : {std::pair{DeviceModel::cinderVane, DeviceModel::cinderVane},
                                       std::pair{DeviceModel::unknown, DeviceModel::emberCrate},
                                       std::pair{DeviceModel::emberCrate, DeviceModel::unknown}}) {
    const CrossPedalImport r = crossPedalPreset(preset, shippedAssets(), source, {pickableExcept({})}, target);
    EXPECT_EQ(r.preset, preset);
    EXPECT_TRUE(r.notes.empty());
    EXPECT_TRUE(r.replaced.empty());
  }
}

// A user slot exists on both pedals but can hold a different file on each. The selection and its
// knobs therefore stay, and the note tells the user that the sound may differ. Unlike an untouched
// preset, a converted one has exactValues set to 0.
TEST(CrossPedalPreset, UserSlotsKeepTheirKnobsWithANote) {
  const ImportedPreset preset = presetWith({{4, 423, knobsOf({{1, 40}})}});
  const CrossPedalImport r =
      crossPedalPreset(preset, shippedAssets(), DeviceModel::cinderVane, {pickableExcept({})}, DeviceModel::emberCrate);
  EXPECT_EQ(r.notes, std::vector<std::string>{"IR: User IR 7 — the Ember Crate plays its own file in that slot"});
  EXPECT_EQ(knobsAt(r, 4), knobsOf({{1, 40}}));
  EXPECT_EQ(r.preset.exactValues, 0);
}

// Each case converts one block; the notes are those of that block alone.
struct KnobCase {
  const char* what;
  DeviceModel source;
  DeviceModel target;
  // After the pickable effects come three flags: the source file has the Ember Crate extra knobs,
  // the target Ember Crate has them, and the target Cinder Vane or Torvane 2 has its own extra
  // knobs.
  CrossPedalOptions options;
  std::int64_t module;
  std::int64_t effect;
  Knobs before;
  Knobs after;
  std::vector<std::string> notes;
};

// The same knob has different numbers on the two layouts. For delay 701, Trail is knob 7 on the
// Cinder Vane and 4 on the Ember Crate, while Tone and Duck are 5 and 6 on both. A value that
// cannot be carried over gets a note only if it was set: without the extras Tone 3 is reported,
// but Duck 0 and Trail 0 are not.
TEST(CrossPedalPreset, KnobsOfTheStockDelaysAndReverbs) {
  const std::string dly = "DLY " + nameOf(701);
  // For reverb 801 the numbers change in a circle: 3 becomes 7, 7 becomes 6 and 6 becomes 3. With
  // 11, 22 and 1 at knobs 3, 6 and 7, the result has 11 at 7, 22 at 3 and 1 at 6. Renaming them
  // one after another in the same map would overwrite a value that is still to be moved. The way
  // back must restore the first numbers.
  const std::vector<KnobCase> cases = {
      {"delay to an Ember Crate with the extra knobs", DeviceModel::cinderVane, DeviceModel::emberCrate,
       {pickableExcept({}), false, true, false}, 7, 701, knobsOf({{1, 50}, {5, 3}, {6, 0}, {7, 1}}),
       knobsOf({{1, 50}, {5, 3}, {6, 0}, {4, 1}}), {}},
      {"delay to an Ember Crate without them", DeviceModel::cinderVane, DeviceModel::emberCrate,
       {pickableExcept({}), false, false, false}, 7, 701, knobsOf({{1, 50}, {5, 3}, {6, 0}, {7, 0}}),
       knobsOf({{1, 50}, {4, 0}}), {dly + ": Tone 3 — no such knob on the Ember Crate, left at stock"}},
      {"Ember Crate delay with Trail on to a Torvane 2 without extra knobs", DeviceModel::emberCrate,
       DeviceModel::torvane2, {pickableExcept({}), false, false, false}, 7, 701,
       knobsOf({{1, 50}, {4, 1}, {5, 9}, {6, 8}}), knobsOf({{1, 50}, {5, 0}, {6, 0}}),
       {dly + ": Trail on — this Torvane 2 has no Trail knob, off"}},
      {"the same from a file with the Ember Crate extras, onto extra knobs", DeviceModel::emberCrate,
       DeviceModel::torvane2, {pickableExcept({}), true, false, true}, 7, 701,
       knobsOf({{1, 50}, {4, 1}, {5, 9}}), knobsOf({{1, 50}, {5, 9}, {6, 0}, {7, 1}}), {}},
      {"delay 710 loses Tone and Duck on the way to a Cinder Vane", DeviceModel::emberCrate, DeviceModel::cinderVane,
       {pickableExcept({}), false, false, true}, 7, 710, knobsOf({{1, 20}, {5, 4}, {6, 7}}), knobsOf({{1, 20}}),
       {"DLY " + nameOf(710) + ": Tone, Duck — no such knob on the Cinder Vane, left out"}},
      {"reverb whose Ember Crate Trail is knob 6", DeviceModel::cinderVane, DeviceModel::emberCrate,
       {pickableExcept({}), false, true, false}, 8, 801, knobsOf({{1, 30}, {3, 11}, {6, 22}, {7, 1}}),
       knobsOf({{1, 30}, {7, 11}, {3, 22}, {6, 1}}), {}},
      {"that reverb back to a Cinder Vane with the extra knobs", DeviceModel::emberCrate, DeviceModel::cinderVane,
       {pickableExcept({}), true, false, true}, 8, 801, knobsOf({{1, 30}, {7, 11}, {3, 22}, {6, 1}}),
       knobsOf({{1, 30}, {7, 1}, {3, 11}, {6, 22}}), {}},
      {"a reverb with Trail at knob 2, from a file without the extras", DeviceModel::emberCrate,
       DeviceModel::cinderVane, {pickableExcept({}), false, false, false}, 8, 808,
       knobsOf({{1, 30}, {2, 1}, {3, 5}}), knobsOf({{1, 30}, {3, 0}, {6, 0}}),
       {"RVB " + nameOf(808) + ": Trail on — this Cinder Vane has no Trail knob, off"}},
  };
  for (const KnobCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CrossPedalImport r =
        crossPedalPreset(presetWith({{c.module, c.effect, c.before}}), shippedAssets(), c.source, c.options, c.target);
    // In a file without the extras, knobs 5 and 6 of delay 701 mean nothing. Their 9 and 8 are
    // therefore not carried over, and the target gets 0 for both, with no note.
    EXPECT_EQ(knobsAt(r, c.module), c.after);
    EXPECT_EQ(r.notes, c.notes);
    EXPECT_TRUE(r.replaced.empty());
  }
}

TEST(CrossPedalPreset, ModelsTheTargetLacksAreReplacedOrLeftOut) {
  // Neither 202 nor 705 exists on the Cinder Vane. Both have knob 1 at 9, which must not leak into
  // a replacement.
  const ImportedPreset preset = presetWith({{2, 202, knobsOf({{1, 9}})}, {7, 705, knobsOf({{1, 9}})}});
  // The first pickable id is not simply taken: for block 2 the choice passes over 423 and lands on
  // 201. Block 7 is offered only 901, which does not fit, so it is left out.
  const PickableEffects pickable = pickableExcept({{2, {423, 201}}, {7, {901}}});
  const CrossPedalImport r =
      crossPedalPreset(preset, shippedAssets(), DeviceModel::emberCrate, {pickable}, DeviceModel::cinderVane);
  // The set holds both outcomes, the block with another model and the block that was dropped,
  // since stored values for either no longer apply.
  EXPECT_EQ(r.replaced, (std::set<std::int64_t>{2, 7}));
  EXPECT_EQ(*r.preset.selectedEffects.find(2), 201);
  EXPECT_FALSE(r.preset.selectedEffects.contains(7));
  EXPECT_FALSE(r.preset.parameters.contains(7));
  // The replacement starts from the library's default for each of its parameters.
  Knobs defaults;
  for (const EffectParameter& p : shippedAssets().libraryWithStockExtras.find(201)->alg) {
    defaults.set(p.algId, p.defaultValue);
  }
  EXPECT_EQ(knobsAt(r, 2), defaults);
  EXPECT_EQ(r.notes, (std::vector<std::string>{
                         "DRV: " + nameOf(202) + " is not on the Cinder Vane — " + nameOf(201) + ", default knobs",
                         "DLY: " + nameOf(705) + " is not on the Cinder Vane — left out"}));

  // Scene values and pedal assignments name their block by text. The lower-case dly still has to
  // match block 7, while AMP was not replaced and stays.
  const nlohmann::ordered_json scenes = {{"dly", {{"1", 2}}}, {"AMP", {{"1", 3}}}};
  const nlohmann::ordered_json pedals = {{"A", {{"module", "DLY"}, {"param", "Mix"}}},
                                         {"B", {{"module", "AMP"}, {"param", 2}}},
                                         {"C", nullptr}};
  const KeptBlockValues kept = dropReplacedBlocks(scenes, pedals, r.replaced);
  EXPECT_EQ(kept.scenes, (nlohmann::ordered_json{{"AMP", {{"1", 3}}}}));
  // An assignment that is null names no block and is kept as it is.
  EXPECT_EQ(kept.midiPedals, (nlohmann::ordered_json{{"B", {{"module", "AMP"}, {"param", 2}}}, {"C", nullptr}}));
  EXPECT_EQ(kept.notes, (std::vector<std::string>{"the scene values of dly", "EXP A (DLY Mix)"}));

  // Values that are not JSON objects have no blocks to look through and pass unchanged.
  const KeptBlockValues untouched = dropReplacedBlocks(nlohmann::ordered_json::array({1}), "x", r.replaced);
  EXPECT_EQ(untouched.scenes, nlohmann::ordered_json::array({1}));
  EXPECT_EQ(untouched.midiPedals, "x");
  EXPECT_TRUE(dropReplacedBlocks(scenes, pedals, {}).notes.empty());
}

TEST(CrossPedalPreset, CloneIsConvertedBetweenAmpAndIr) {
  // The blocks are added in the order 4, 9, 3, but the notes must come as AMP, Clone, IR. Their
  // order is thus fixed by the conversion and does not depend on the preset.
  const ImportedPreset preset = presetWith({{4, 417, {}}, {9, 902, {}}, {3, 416, {}}});
  const CrossPedalImport r =
      crossPedalPreset(preset, shippedAssets(), DeviceModel::torvane2, {pickableExcept({})}, DeviceModel::cinderVane);
  ASSERT_EQ(r.notes.size(), 3u);
  EXPECT_EQ(r.notes[0], "AMP: User IR 1 — the Cinder Vane plays its own file in that slot");
  EXPECT_EQ(r.notes[1], "Clone: Clone 2 — the Cinder Vane plays its own file in that slot");
  EXPECT_EQ(r.notes[2], "IR: User IR 2 — the Cinder Vane plays its own file in that slot");
}

TEST(CrossPedalPreset, DefaultModelsSkipTheCloneAndUnknownBlocksWithoutAModel) {
  // Block 7 already has a model, so it must not show up among the replaced ones.
  ImportedPreset preset = presetWith({{7, 705, knobsOf({{1, 1}})}});
  preset.unknownEffects.set(2, "Mystery");
  preset.unknownEffects.set(9, "Clone X");
  preset.unknownEffects.set(5, "Nothing");
  // Block 2 passes over 901 and takes 201. Block 5 is offered only an id that the library lacks,
  // so it stays empty. Block 9 could pick 901 or 902 from the common list but is skipped as the
  // Clone block.
  const auto [converted, replaced] =
      withDefaultModels(preset, shippedAssets(), pickableExcept({{2, {901, 201}}, {5, {999999}}}));
  EXPECT_EQ(replaced, std::set<std::int64_t>{2});
  EXPECT_EQ(*converted.selectedEffects.find(2), 201);
  EXPECT_FALSE(converted.selectedEffects.contains(9));
  EXPECT_FALSE(converted.selectedEffects.contains(5));
  // The unknown names stay in the preset even where a default model was filled in.
  EXPECT_EQ(converted.unknownEffects, preset.unknownEffects);
}

TEST(CrossPedalPreset, EmberCrateExtraKnobsAddedOrDropped) {
  const ImportedPreset preset = presetWith({{7, 701, knobsOf({{1, 50}, {5, 4}})}, {8, 801, knobsOf({{1, 2}})}});
  // Adding only fills gaps: knob 5 keeps its 4, and the missing knob 6 gets 0.
  const auto [added, none] = ecXknobsForTarget(preset, shippedAssets(), true, true);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(*added.parameters.find(7)->find(5), Number(4));
  EXPECT_EQ(*added.parameters.find(7)->find(6), Number(0));
  EXPECT_TRUE(added.parameters.find(8)->contains(3));

  // Reverb 801 has none of its extra knobs set, so only the delay loses something and there is one
  // note.
  const auto [dropped, notes] = ecXknobsForTarget(preset, shippedAssets(), true, false);
  EXPECT_EQ(*dropped.parameters.find(7), knobsOf({{1, 50}}));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].starts_with("DLY " + nameOf(701) + ": "));
  EXPECT_TRUE(notes[0].ends_with(" 4 — this Ember Crate has no such knob (needs Ember Crate Qor 1.0), left out"));

  // With the first flag off nothing is dropped, even though knob 5 is set and the second flag is
  // off too.
  const auto [same, noNotes] = ecXknobsForTarget(preset, shippedAssets(), false, false);
  EXPECT_EQ(same, preset);
  EXPECT_TRUE(noNotes.empty());
}

TEST(CrossPedalPreset, LabelsAndSlots) {
  EXPECT_EQ(pedalLabel(DeviceModel::unknown), "Cinder Vane");
  EXPECT_TRUE(ecLayout(DeviceModel::emberCrate));
  EXPECT_FALSE(ecLayout(DeviceModel::torvane2));
  // An extra slot depends on the effect as well as on the block: 708 is a delay like 701 but has
  // none. Reverb knob 6 becomes 3 for 801 and stays 6 for 802.
  EXPECT_EQ(ecExtraSlot(7, 708, 5), std::nullopt);
  EXPECT_EQ(ecExtraSlot(7, 701, 6), 6);
  EXPECT_EQ(ecExtraSlot(8, 801, 6), 3);
  EXPECT_EQ(ecExtraSlot(8, 802, 6), 6);
  EXPECT_EQ(ecExtraSlot(8, 802, 3), 7);
  EXPECT_EQ(ecExtraSlot(6, 601, 5), std::nullopt);
  EXPECT_EQ(ecReverbTrailSlot(808), 2);
  EXPECT_EQ(ecReverbTrailSlot(701), std::nullopt);
}

}  // namespace
}  // namespace zumbralo
