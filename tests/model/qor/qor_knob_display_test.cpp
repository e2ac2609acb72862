/*
 * Checks the two-way mapping between a knob's raw value and what the screen shows: text() and
 * toDisplay() lead outward, and fromDisplay() brings a typed number back to a value the knob can
 * hold. The earlier tests take one real delay parameter, mostly copy it and bend its range, step
 * or texts, and build a display from it with qorFxParamDisplay. The last two go through
 * qorFxKnobDisplay and qorPitchKnobDisplay, where block, effect id, layout and feature flags
 * decide whether a knob gets such a display at all. An empty result stands for no special display.
 */
#include "zumbralo/model/qor/qor_knob_display.h"

#include <gtest/gtest.h>

#include "tests/model/qor/qor_fixtures.h"

namespace zumbralo {
namespace {

using Json = nlohmann::ordered_json;

class QorKnobDisplayTest : public ::testing::Test {
 protected:
  QorFxModels fx = QorFxModels::fromJson(qorFixture("fx_models.json"))
                       .merged(QorFxModels::fromJson(qorFixture("chorus_models.json")));
  QorPitchModels pitch = QorPitchModels::fromJson(qorFixture("pitch_models.json"));
  // Reached through fx, so fx has to be declared first: members are initialised in declaration
  // order. Nothing checks for null here, so the fixture must hold effect 750 with a parameter 1.
  const QorFxParam& time = *fx.byFxId(750)->param(1);  // texts 1/16 … 1/1, "2.0 s", "Sync"
};

TEST_F(QorKnobDisplayTest, ANoteTimeShowsItsTextAndEditsAsTheNoteLength) {
  const auto d = qorFxParamDisplay(time);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->text(2), "1/4");
  EXPECT_DOUBLE_EQ(d->toDisplay(2), 0.25);
  // The number 6 is for showing only. It does not compete when a number is typed, or 100 would
  // land on 6 below instead of 5.
  EXPECT_DOUBLE_EQ(d->toDisplay(6), 6) << "a text without a number shows the knob value";
  EXPECT_DOUBLE_EQ(d->fromDisplay(0.3), 2) << "0.3 is nearest to 1/4";
  EXPECT_DOUBLE_EQ(d->fromDisplay(0.1), 1) << "0.1 is nearest to 1/8";
  EXPECT_DOUBLE_EQ(d->fromDisplay(1.8), 5) << "2.0 s stands for 2";
  EXPECT_DOUBLE_EQ(d->fromDisplay(100), 5) << "Sync has no number and is never chosen";
  EXPECT_EQ(d->decimals, 1) << "a listed time in seconds edits with one decimal";
}

// Typing 2 is 1 away from both the 1 at step 0 and the 3 at step 1, so the earlier step wins.
// Typing 3 fits steps 1 and 2 equally well and gives 1.
TEST_F(QorKnobDisplayTest, TiesGoToTheFirstStepValue) {
  QorFxParam p = time;
  p.texts = {{"0", "1"}, {"1", "3"}, {"2", "3"}};
  const auto d = qorFxParamDisplay(p);
  ASSERT_TRUE(d);
  EXPECT_DOUBLE_EQ(d->fromDisplay(2), 0);
  EXPECT_DOUBLE_EQ(d->fromDisplay(3), 1);
}

TEST_F(QorKnobDisplayTest, WithoutAnyNumberATypedValueGivesTheDefault) {
  QorFxParam p = time;
  // All seven steps need a wordy text here, since a step without one would count by its own
  // number. With nothing to compare, a typed 4 falls back to the default, 2, and not to step 4.
  p.texts = {{"0", "Dry"}, {"1", "Wet"}, {"2", "Both"}, {"3", "Sync"}, {"4", "Hold"}, {"5", "Loop"}, {"6", "Free"}};
  const auto d = qorFxParamDisplay(p);
  ASSERT_TRUE(d);
  EXPECT_DOUBLE_EQ(d->fromDisplay(4), 2);
  EXPECT_EQ(d->decimals, 0);
}

TEST_F(QorKnobDisplayTest, MillisecondTimesEditWithoutDecimals) {
  QorFxParam ms = time;
  ms.min = Number(20);
  ms.max = Number(2000);
  ms.step = Number(10);
  ms.kind = "ms";
  ms.texts = {};
  const auto d = qorFxParamDisplay(ms);
  ASSERT_TRUE(d);
  // Values snap to the grid that starts at min: (347 - 20) / 10 is 32.7, rounded to 33 steps,
  // which is 350. In the same way 333 gives 31 steps, or 330, and 5000 is held at max.
  EXPECT_EQ(d->text(347), "350ms");
  EXPECT_DOUBLE_EQ(d->toDisplay(347), 350);
  EXPECT_DOUBLE_EQ(d->fromDisplay(333), 330);
  EXPECT_DOUBLE_EQ(d->fromDisplay(5000), 2000);
  EXPECT_EQ(d->decimals, 0);
}

TEST_F(QorKnobDisplayTest, AFractionalGridReachesItsTopValue) {
  QorFxParam p = time;
  p.min = Number(0);
  p.max = Number(0.3);
  p.step = Number(0.1);
  p.kind = "x";
  p.texts = {{"0.3", "0.3 s"}, {"0.2", "0.2 s"}};
  const auto d = qorFxParamDisplay(p);
  ASSERT_TRUE(d);
  EXPECT_DOUBLE_EQ(d->fromDisplay(0.29), 0.3) << "3 × 0.1 lies a hair above 0.3 and is still listed";
  EXPECT_DOUBLE_EQ(d->fromDisplay(0.19), 0.2);
  // 0.05 lies halfway between the untexted steps 0 and 0.1, so the first one wins. If step 0 had
  // no number, the answer would be 0.1.
  EXPECT_DOUBLE_EQ(d->fromDisplay(0.05), 0) << "the untexted step 0 still has its number";
}

TEST_F(QorKnobDisplayTest, NoDisplayWithoutOwnTextsOrWithoutAPositiveStep) {
  EXPECT_FALSE(qorFxParamDisplay(*fx.byFxId(750)->param(7))) << "an on/off switch shows its plain value";
  QorFxParam stuck = time;
  stuck.step = Number(0);
  EXPECT_FALSE(qorFxParamDisplay(stuck)) << "a zero step would list values forever";
  stuck.step = Number(-1);
  EXPECT_FALSE(qorFxParamDisplay(stuck));
}

TEST_F(QorKnobDisplayTest, FxKnobDisplayCoversModelsAndStockExtrasOfFx2DelayAndReverb) {
  const QorFxLayout plain;
  // The last flag is off, yet the display is there: a model's own knobs do not depend on the
  // extra-knobs flag, which matters for stock effects such as 701 below.
  EXPECT_TRUE(qorFxKnobDisplay(fx, 7, 750, 1, plain, false));
  EXPECT_FALSE(qorFxKnobDisplay(fx, 8, 750, 1, plain, true)) << "750 is a delay, not a reverb";
  EXPECT_FALSE(qorFxKnobDisplay(fx, 7, 750, 7, plain, true)) << "the model's own switch has no texts";
  EXPECT_FALSE(qorFxKnobDisplay(fx, 5, 750, 1, plain, true)) << "the EQ block is not covered";

  EXPECT_FALSE(qorFxKnobDisplay(fx, 7, 701, 6, plain, false)) << "extra knobs off";
  const auto duck = qorFxKnobDisplay(fx, 7, 701, 6, plain, true);
  ASSERT_TRUE(duck);
  EXPECT_EQ(duck->text(0), "Off");
  EXPECT_EQ(duck->text(4), "4");
  EXPECT_DOUBLE_EQ(duck->fromDisplay(3.6), 4);

  EXPECT_FALSE(qorFxKnobDisplay(fx, 7, 701, 6, QorFxLayout{.emberCrate = true}, true))
      << "the Ember Crate without its extra-knobs feature has no stock extras";
  EXPECT_TRUE(qorFxKnobDisplay(fx, 7, 709, 6, QorFxLayout{.emberCrate = true, .extraKnobs = true}, true))
      << "its own delay list takes 709";
}

TEST_F(QorKnobDisplayTest, PitchKnobDisplayOnlyForPitchModels) {
  EXPECT_FALSE(qorPitchKnobDisplay(pitch, 6, 660, 1)) << "a plain mix knob has no texts";
  Json j = qorFixture("pitch_models.json");
  // The JSON library turns a braced list of pairs that each start with a string into an object, so
  // this is {"0": "Dry", "1": "Wet"}, not a list of lists.
  j["models"][0]["params"][1]["texts"] = {{"0", "Dry"}, {"1", "Wet"}};
  const QorPitchModels texted = QorPitchModels::fromJson(j);
  const auto d = qorPitchKnobDisplay(texted, 6, 660, 1);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->text(0), "Dry");
  // The text is looked up for 0.7 itself, not for the rounded 1, so the result is the number and
  // not "Wet".
  EXPECT_EQ(d->text(0.7), "1") << "an untexted value shows its rounded number";
  EXPECT_FALSE(qorPitchKnobDisplay(texted, 7, 660, 1));
  EXPECT_FALSE(qorPitchKnobDisplay(texted, 6, 750, 1));
}

}  // namespace
}  // namespace zumbralo
