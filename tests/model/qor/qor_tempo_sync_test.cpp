/*
 * Checks how a delay time or modulation rate is tied to a tempo-sync switch, and how a synced
 * value, which then holds a note index, turns back into plain milliseconds or hertz. Small
 * builders make parameters, definitions and block values for the free functions under test, so no
 * state passes between tests. The links of a block and effect come first, followed by the on/off
 * rules for plain and packed switches. The definition rewrite, the list of synced blocks and the
 * unsync arithmetic rest on both, and the final test pins the note arithmetic alone.
 */
#include "zumbralo/model/qor/qor_tempo_sync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zumbralo/model/qor/qor_sync_notes.h"

namespace zumbralo {
namespace {

using Links = std::vector<QorSyncLink>;

EffectParameter knob(std::string name, std::int64_t alg) {
  EffectParameter p;
  p.name = std::move(name);
  p.algId = alg;
  p.defaultValue = Number(0);
  return p;
}

// Inserted switches are compared with this as whole parameters, so widget type, mask and the zero
// default taken from knob all have to match.
EffectParameter toggleOf(std::string name, std::int64_t alg, std::optional<std::int64_t> mask = std::nullopt) {
  EffectParameter p = knob(std::move(name), alg);
  p.widgetType = WidgetType::toggle;
  p.mask = mask;
  return p;
}

EffectDefinition definitionOf(std::int64_t id, std::vector<EffectParameter> alg) {
  return EffectDefinition{id, "Effect " + std::to_string(id), "", std::move(alg)};
}

// Joins name and id, as in Trail@7, so one comparison covers order, spelling and ids, and two
// parameters sharing an id stay distinguishable.
std::vector<std::string> namesOf(const EffectDefinition& d) {
  std::vector<std::string> names;
  for (const auto& p : d.alg) names.push_back(p.name + "@" + std::to_string(p.algId));
  return names;
}

QorBlockValues valuesOf(std::initializer_list<std::pair<std::int64_t, Number>> entries) {
  QorBlockValues values;
  for (const auto& [alg, v] : entries) values.set(alg, v);
  return values;
}

// The result of find is dereferenced unchecked, so the id must be present in values.
double at(const QorBlockValues& values, std::int64_t alg) { return values.find(alg)->toDouble(); }

TEST(QorTempoSync, TheCinderVaneLinks) {
  EXPECT_EQ(qorCvSyncLinks(1, 104), (Links{{1, 6, std::nullopt}}));
  EXPECT_EQ(qorCvSyncLinks(6, 126), (Links{{0, 3, std::nullopt}})) << "FX2 has the FX1 links";
  // One effect can carry two independent links: the time at 1 follows switch 6 and the rate at 4
  // follows switch 5.
  EXPECT_EQ(qorCvSyncLinks(7, 708), (Links{{1, 6, std::nullopt}, {4, 5, std::nullopt}}));
  EXPECT_EQ(qorCvSyncLinks(7, 714), (Links{{1, 3, std::nullopt}}));
  EXPECT_EQ(qorCvSyncLinks(7, 753), (Links{{1, 7, 2}})) << "the switch is bit 1 of the packed Trail";
  EXPECT_TRUE(qorCvSyncLinks(7, 702).empty()) << "the slapback has no tempo sync";
  EXPECT_TRUE(qorCvSyncLinks(1, 105).empty());
  EXPECT_TRUE(qorCvSyncLinks(8, 801).empty());
  EXPECT_TRUE(qorCvSyncLinks(7, std::nullopt).empty());
}

TEST(QorTempoSync, ParametersThatOnlyTempoVersion3Has) {
  // An id alone decides nothing: 4 counts for delay 712 but not for 708, where it is the Rate, so
  // block, effect and id are looked up together.
  const struct {
    int block;
    std::optional<std::int64_t> fx;
    std::int64_t alg;
    bool only;
  } cases[] = {
      {7, 701, 3, true},  {7, 701, 1, false}, {7, 708, 7, true},  {7, 708, 5, true}, {7, 708, 4, false},
      {7, 712, 4, true},  {7, 709, 4, false}, {1, 104, 6, true},  {6, 104, 6, true}, {7, 751, 7, true},
      {8, 801, 7, false}, {7, std::nullopt, 7, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qorCvTempoV3Param(c.block, c.fx, c.alg), c.only) << c.block << " " << c.fx.value_or(-1) << " " << c.alg;
  }
}

TEST(QorTempoSync, LinkTexts) {
  EXPECT_EQ((QorSyncLink{1, 7, 2}).text(), "d1 <- d7 & 2");
  EXPECT_EQ((QorSyncLink{4, 5, std::nullopt}).text(), "d4 <- d5");
}

TEST(QorTempoSync, PackedSwitchValues) {
  const double inf = std::numeric_limits<double>::infinity();
  // Exactly 2 and 3 pass through as packed values. Other finite values act as a plain switch that
  // is on from 0.5 up, so 2.5 and 7 both give 1, while 0.4, -1, infinities, NaN and an absent
  // value give 0.
  const struct {
    std::optional<double> v;
    int packed;
  } cases[] = {{2.0, 2}, {2.5, 1}, {0.4, 0}, {7, 1}, {inf, 0}, {-inf, 0}, {std::nan(""), 0}, {std::nullopt, 0},
               {3, 3},   {0, 0},   {1, 1},   {0.5, 1}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(qorPackedValue(c.v), c.packed) << c.v.value_or(-99);
  EXPECT_TRUE(qorPackedBit(3, 2));
  EXPECT_FALSE(qorPackedBit(1, 2));
  EXPECT_FALSE(qorPackedBit(7, 2)) << "7 packs to 1";
  EXPECT_EQ(qorPackedWith(1, 2, true), 3);
  EXPECT_EQ(qorPackedWith(3, 2, false), 1);
  EXPECT_EQ(qorPackedWith(std::nullopt, 1, true), 1);
  // The 2.5 first packs to 1, and adding bit 2 makes 3; truncating it to 2 instead would have lost
  // bit 1.
  EXPECT_EQ(qorPackedWith(2.5, 2, true), 3);
}

TEST(QorTempoSync, WhenASwitchIsOn) {
  EXPECT_FALSE(qorSyncOn(2, std::nullopt));
  // Passing false drops the demand for exactly 1, so a plain 2 counts as on; infinity still does
  // not.
  EXPECT_TRUE(qorSyncOn(2, std::nullopt, false));
  EXPECT_TRUE(qorSyncOn(2, 2));
  EXPECT_TRUE(qorSyncOn(1, std::nullopt));
  EXPECT_FALSE(qorSyncOn(std::nullopt, std::nullopt, false));
  EXPECT_FALSE(qorSyncOn(std::numeric_limits<double>::infinity(), std::nullopt, false));
  EXPECT_FALSE(qorSyncOn(std::nan(""), 2));

  // Time is switched by id 7 through mask 2: 3 & 2 is nonzero, so it is synced, while 1 & 2 is
  // zero.
  EffectParameter time = knob("Time", 1).copyWith(std::nullopt, 7, 2);
  EXPECT_TRUE(qorParamSynced(time, valuesOf({{7, 3}}), true));
  EXPECT_FALSE(qorParamSynced(time, valuesOf({{7, 1}}), true)) << "only Trail is on";
  EXPECT_FALSE(qorParamSynced(knob("Time", 1), valuesOf({{7, 3}}), false)) << "no sync toggle";
  EXPECT_FALSE(qorParamSynced(time, {}, false)) << "an absent switch is off";

  // The id asked for is the driven time or rate, not the switch. Switch 5 finds the link of 4,
  // whereas 1 depends on switch 6, which is absent here.
  const Links modDelay = qorCvSyncLinks(7, 708);
  EXPECT_EQ(qorSyncedLinkOf(modDelay, 4, valuesOf({{5, 1}})), (QorSyncLink{4, 5, std::nullopt}));
  EXPECT_EQ(qorSyncedLinkOf(modDelay, 4, valuesOf({{5, 2}})), std::nullopt) << "exact";
  EXPECT_EQ(qorSyncedLinkOf(modDelay, 1, valuesOf({{5, 1}})), std::nullopt) << "the other switch";
}

TEST(QorTempoSync, TheEmberCrateLinks) {
  // Effect 130 takes its links from the sync toggles its own parameters name; Depth names none and
  // yields no link. Effects 708 and 752 take fixed links: one definition names switch 9, the other
  // is empty, and neither changes the result.
  EffectDefinition chorus = definitionOf(
      130, {knob("Rate", 1).copyWith(std::nullopt, 4), knob("Depth", 2), knob("Delay", 3).copyWith(std::nullopt, 5)});
  EXPECT_EQ(qorEcSyncLinks(1, chorus), (Links{{1, 4, std::nullopt}, {3, 5, std::nullopt}}));
  EXPECT_EQ(qorEcSyncLinks(7, definitionOf(708, {knob("Time", 1).copyWith(std::nullopt, 9)})), qorCvSyncLinks(7, 708))
      << "the Mod Delay keeps the Cinder Vane's links";
  EXPECT_EQ(qorEcSyncLinks(7, definitionOf(752, {})), (Links{{1, 7, 2}}));
  EXPECT_TRUE(qorEcSyncLinks(7, definitionOf(701, {knob("Time", 1)})).empty());
}

TEST(QorTempoSync, TempoVersion3Definitions) {
  const EffectDefinition reverb = definitionOf(801, {knob("Mix", 0), knob(" TRAILS ", 7)});
  EXPECT_EQ(namesOf(qorCvTempoV3Definition(8, reverb)), (std::vector<std::string>{"Mix@0", "Trail@7"}));

  // Two trail parameters, at 4 and 7, collapse into a single one at 7.
  const EffectDefinition analog = definitionOf(701, {knob("Time", 1), knob("Trail", 4), knob("trail", 7)});
  EXPECT_EQ(namesOf(qorCvTempoV3Definition(7, analog)), (std::vector<std::string>{"Time@1", "Trail@7"}));

  // Extra sits on id 5, which the rate switch needs, so it is replaced, while the time switch is
  // added at 6 ahead of Trail.
  const EffectDefinition modDelay =
      definitionOf(708, {knob("Mix", 0), knob("Time", 1), knob("F.B", 2), knob("Depth", 3), knob("Rate", 4),
                         knob("Extra", 5), knob("Trail", 7)});
  const EffectDefinition mod3 = qorCvTempoV3Definition(7, modDelay);
  EXPECT_EQ(namesOf(mod3), (std::vector<std::string>{"Mix@0", "Time@1", "F.B@2", "Depth@3", "Rate@4", "S-Sync@5",
                                                     "D-Sync@6", "Trail@7"}));
  EXPECT_EQ(mod3.alg[1].syncToggleAlgId, 6);
  EXPECT_EQ(mod3.alg[4].syncToggleAlgId, 5);
  EXPECT_EQ(mod3.alg[5], toggleOf("S-Sync", 5));
  EXPECT_EQ(mod3.name, modDelay.name);

  const EffectDefinition studio =
      definitionOf(751, {knob("Mix", 0), knob("Time", 1), knob("F.B", 2), knob("Tone", 3), knob("Trail", 7)});
  // Sync and Trail share the stored value 7 and are told apart by masks 2 and 1. Time has to carry
  // mask 2 as well, or Trail alone would count as sync.
  const EffectDefinition studio3 = qorCvTempoV3Definition(7, studio);
  EXPECT_EQ(namesOf(studio3),
            (std::vector<std::string>{"Mix@0", "Time@1", "F.B@2", "Sync@7", "Tone@3", "Trail@7"}));
  EXPECT_EQ(studio3.alg[1].syncToggleAlgId, 7);
  EXPECT_EQ(studio3.alg[1].syncToggleMask, 2);
  EXPECT_EQ(studio3.alg[3], toggleOf("Sync", 7, 2));
  EXPECT_EQ(studio3.alg[5], toggleOf("Trail", 7, 1));

  const EffectDefinition digital = definitionOf(712, {knob("Time", 1), knob("Trail", 4)});
  EXPECT_EQ(qorCvTempoV3Definition(7, digital), digital);
  EXPECT_EQ(qorCvTempoV3Definition(1, analog), analog) << "only DLY and RVB change";

  // Delay 751 and reverb 852 get the version 3 layout here, but 801 and 701 come back untouched,
  // although the Cinder Vane rewrite above changes both.
  EXPECT_EQ(qorEcQorFxDefinition(7, studio), studio3);
  EXPECT_EQ(namesOf(qorEcQorFxDefinition(8, definitionOf(852, {knob("trail", 7)}))),
            (std::vector<std::string>{"Trail@7"}));
  EXPECT_EQ(qorEcQorFxDefinition(8, reverb), reverb) << "a stock reverb";
  EXPECT_EQ(qorEcQorFxDefinition(7, analog), analog);

  EXPECT_TRUE(qorCvTempoV3Keeps(7, studio, studio3.alg[3])) << "a packed switch";
  EXPECT_TRUE(qorCvTempoV3Keeps(8, reverb, knob("Trail", 7)));
  EXPECT_TRUE(qorCvTempoV3Keeps(7, digital, knob("Trail", 4)));
  EXPECT_TRUE(qorCvTempoV3Keeps(7, analog, knob("Sync", 3)));
  EXPECT_TRUE(qorCvTempoV3Keeps(1, definitionOf(104, {}), knob("Sync", 6)));
  EXPECT_FALSE(qorCvTempoV3Keeps(7, analog, knob("Time", 1)));
  EXPECT_FALSE(qorCvTempoV3Keeps(7, studio, knob("Time", 1))) << "751's switch is packed, not plain";
}

TEST(QorTempoSync, BlocksWithASyncedTime) {
  SelectedEffects effects;
  effects.set(1, 104);
  effects.set(6, 120);
  effects.set(7, 751);
  ParameterValues values;
  values.set(1, valuesOf({{6, 1}}));
  values.set(6, valuesOf({{2, 0}}));
  values.set(7, valuesOf({{7, 3}}));
  EXPECT_EQ(qorSyncedBlocks(effects, values), (std::vector<std::string>{"FX1", "DLY"}));
  values.set(6, valuesOf({{2, 1}}));
  values.set(7, valuesOf({{7, 1}}));
  EXPECT_EQ(qorSyncedBlocks(effects, values), (std::vector<std::string>{"FX1", "FX2"}));
  EXPECT_TRUE(qorSyncedBlocks(effects, {}).empty());
}

TEST(QorTempoSync, PlainValuesOfSyncedTimes) {
  // Note 4 lasts one beat, 60000 / 120 = 500 ms, and the packed 3 without bit 2 leaves 1.
  const auto studio = qorUnsyncParams(7, 751, valuesOf({{0, 40}, {1, 4}, {7, 3}}), 120);
  ASSERT_TRUE(studio);
  EXPECT_EQ(at(*studio, 7), 1) << "Trail stays, Sync goes";
  EXPECT_EQ(at(*studio, 1), 500);
  EXPECT_EQ(at(*studio, 0), 40);
  EXPECT_FALSE(studio->find(0)->isInteger()) << "real numbers";

  // Note 0 lasts four beats, 4 x 1500 = 6000 ms at 40 BPM, so the results expose the ceiling of
  // each effect: 500 for 706, 2000 for 756 and 1000 for 701.
  EXPECT_EQ(at(*qorUnsyncParams(7, 706, valuesOf({{1, 0}, {3, 1}}), 40), 1), 500) << "6000 ms, clamped";
  EXPECT_EQ(at(*qorUnsyncParams(7, 706, valuesOf({{1, 0}, {3, 1}}), 40), 3), 0);
  EXPECT_EQ(at(*qorUnsyncParams(7, 756, valuesOf({{1, 0}, {7, 2}}), 40), 1), 2000);
  EXPECT_EQ(at(*qorUnsyncParams(7, 701, valuesOf({{1, 0}, {3, 1}}), 20), 1), 1000) << "the tempo clamps to 40";
  EXPECT_EQ(at(*qorUnsyncParams(7, 701, valuesOf({{3, 1}}), 120), 1), 500) << "an absent note is a quarter";

  // A rate is beats per second divided by the note's length in beats. Note 10 is a quarter beat,
  // so 2 / 0.25 = 8 Hz, and note 0 gives 2 / 4 = 0.5. At 260 BPM note 10 would reach 17.3, which
  // the limit cuts to 10.
  EXPECT_DOUBLE_EQ(at(*qorUnsyncParams(1, 104, valuesOf({{1, 10}, {6, 1}}), 120), 1), 8);
  EXPECT_DOUBLE_EQ(at(*qorUnsyncParams(1, 104, valuesOf({{1, 0}, {6, 1}}), 120), 1), 0.5);
  EXPECT_DOUBLE_EQ(at(*qorUnsyncParams(6, 104, valuesOf({{1, 10}, {6, 1}}), 260), 1), 10) << "at most 10 Hz";
  // Note 3 is 4/3 of a beat, so (100 / 60) / (4 / 3) = 1.25.
  EXPECT_DOUBLE_EQ(at(*qorUnsyncParams(1, 104, valuesOf({{1, 3}, {6, 1}}), 100), 1), 1.25);

  // Both links are resolved in one call, each from its own note. Time takes note 7, half a beat or
  // 250 ms; Rate takes note 4 and becomes 0.15, not the 2 that the formula for effect 104 would
  // give.
  const auto modDelay = qorUnsyncParams(7, 708, valuesOf({{1, 7}, {4, 4}, {5, 1}, {6, 1}}), 120);
  ASSERT_TRUE(modDelay);
  EXPECT_DOUBLE_EQ(at(*modDelay, 4), 0.15);
  EXPECT_EQ(at(*modDelay, 1), 250);
  EXPECT_EQ(at(*modDelay, 5), 0);
  EXPECT_EQ(at(*modDelay, 6), 0);

  // An empty optional marks that nothing was synced, as opposed to a block whose values came back
  // altered.
  EXPECT_EQ(qorUnsyncParams(7, 751, valuesOf({{1, 4}}), 120), std::nullopt) << "an absent switch is off";
  EXPECT_EQ(qorUnsyncParams(7, 751, valuesOf({{1, 4}, {7, 1}}), 120), std::nullopt);
  EXPECT_EQ(qorUnsyncParams(7, 702, valuesOf({{1, 4}, {3, 1}}), 120), std::nullopt) << "no links";
  EXPECT_EQ(qorUnsyncParams(7, std::nullopt, valuesOf({{3, 1}}), 120), std::nullopt);
}

TEST(QorSyncNotes, DelayTimesRoundHalfUp) {
  EXPECT_EQ(qorSyncDelayMs(64, 9, 1000), 313) << "60000 / (64 x 3) = 312.5";
  EXPECT_EQ(qorSyncDelayMs(120, 4, 1000), 500);
  EXPECT_EQ(qorSyncDelayMs(260, 10, 1000), 58);
  // The 20 ms floor holds even when the ceiling passed in is lower, here 10.
  EXPECT_EQ(qorSyncDelayMs(260, 10, 10), 20) << "never below 20 ms";
  EXPECT_EQ(qorSyncNoteDivision(3), (QorNoteDivision{4, 3}));
  EXPECT_EQ(qorSyncNoteDivision(11), (QorNoteDivision{1, 1}));
}

}  // namespace
}  // namespace zumbralo
