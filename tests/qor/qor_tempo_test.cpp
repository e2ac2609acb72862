/*
 * Checks the tap-tempo counter and the tempo conversions against fixed values. The counter is fed
 * explicit millisecond times, and each result depends on the taps before it, so the calls within a
 * tap test must keep their order. The conversions are plain calls that turn a tempo and a note or
 * division into a beat length, a rate or a delay.
 */
#include "zumbralo/qor/qor_tempo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace zumbralo {
namespace {

TEST(QorTapTempo, TapsWithinTwoSecondsGiveTheRoundedMeanTempo) {
  // The argument is how many intervals a tempo needs: with two, the third counted tap is the first
  // to give one.
  QorTapTempo tap(2);
  EXPECT_EQ(tap.tap(0), std::nullopt);
  EXPECT_EQ(tap.tap(50), std::nullopt) << "a bounce within 80 ms";
  EXPECT_EQ(tap.intervals(), std::vector<int>{});
  EXPECT_EQ(tap.tap(500), std::nullopt) << "one interval is not enough";
  EXPECT_EQ(tap.tap(1000), 120);
  // The bounce at 50 left the last tap at 0; had it counted, the older interval would be 450.
  EXPECT_EQ(tap.intervals(), (std::vector<int>{500, 500}));

  // Newest first, four kept: 60000 × 4 / (400 + 300 + 500 + 500), halves rounded up.
  EXPECT_EQ(tap.tap(1300), 138);
  EXPECT_EQ(tap.tap(1700), 141);
  EXPECT_EQ(tap.intervals(), (std::vector<int>{400, 300, 500, 500}));
  EXPECT_EQ(tap.tap(2100), 150);
  EXPECT_EQ(tap.intervals(), (std::vector<int>{400, 400, 300, 500}));

  // 4101 - 2100 = 2001 ms. This tap then serves as the first of a new series.
  EXPECT_EQ(tap.tap(4101), std::nullopt) << "a gap over 2 s starts over";
  EXPECT_EQ(tap.intervals(), std::vector<int>{});
  EXPECT_EQ(tap.tap(6101), std::nullopt);
  EXPECT_EQ(tap.tap(8101), 40) << "a gap of exactly 2 s counts; 30 BPM is clamped";
}

TEST(QorTapTempo, ATimeBeforeTheLastTapOrAResetStartsOver) {
  QorTapTempo tap(1);
  EXPECT_EQ(tap.tap(1000), std::nullopt);
  // A gap of exactly 80 ms is an interval, no longer a bounce: 60000 / 80 = 750.
  EXPECT_EQ(tap.tap(1080), 260) << "750 BPM is clamped";
  EXPECT_EQ(tap.tap(500), std::nullopt);
  EXPECT_EQ(tap.intervals(), std::vector<int>{});
  // The earlier time 500 became the new first tap, so the interval is 1000 - 500.
  EXPECT_EQ(tap.tap(1000), 120);
  tap.reset();
  // Without the reset this tap would end a 500 ms interval and give 120.
  EXPECT_EQ(tap.tap(1500), std::nullopt);
  EXPECT_EQ(tap.tap(2000), 120);
}

TEST(QorTempoArithmetic, TheTempoIsClampedFirst) {
  EXPECT_EQ(qorClampBpm(10), 40);
  EXPECT_EQ(qorClampBpm(300), 260);
  EXPECT_EQ(qorMsPerBeat(120), 500);
  EXPECT_EQ(qorMsPerBeat(0), 1500);
  // 60000 / 260 = 230.77; the fraction is dropped, not rounded.
  EXPECT_EQ(qorMsPerBeat(1000), 230);
  EXPECT_DOUBLE_EQ(qorSyncRateHz(120, 4), 2.0);
  // Note 9 is 1/8T, a third of a beat: 1.5 beats per second × 3.
  EXPECT_DOUBLE_EQ(qorSyncRateHz(90, 9), 4.5);
  EXPECT_EQ(qorSyncDelayMs(120, 7, 2000), 250);
  // Four beats of 1500 ms are 6000, cut to the maximum and not halved as qorTapDelayMs does.
  EXPECT_EQ(qorSyncDelayMs(40, 0, 2000), 2000);
  EXPECT_EQ(qorSyncDelayMs(100, 3, 2000), 800);
  EXPECT_EQ(qorSyncDelayMs(260, 10, 2000), 58);
  EXPECT_EQ(qorSyncDelayMs(260, 10, 10), 20) << "never below 20 ms";
}

TEST(QorSyncNotes, ValuesOutsideTheTableMeanAQuarter) {
  // The range is checked before rounding: 10.4 and -0.2 would round to 10 and 0, yet both fall
  // back to 4.
  const std::pair<std::optional<double>, int> cases[] = {
      {std::nullopt, 4}, {2.6, 3},  {10.0, 10}, {10.4, 4},
      {-0.2, 4},         {0.4, 0}, {std::numeric_limits<double>::quiet_NaN(), 4}};
  for (const auto& [value, note] : cases) EXPECT_EQ(qorSyncNoteOf(value), note) << value.value_or(-99);
  const char* labels[] = {"1/1", "1/2", "1/2D", "1/2T", "1/4", "1/4D", "1/4T", "1/8", "1/8D", "1/8T", "1/16"};
  for (int note = 0; note <= 10; ++note) EXPECT_EQ(qorSyncNoteLabel(note), labels[note]);
  EXPECT_EQ(qorSyncNoteLabel(11), "1/4");
}

TEST(QorTapDelay, TheDivisionAtTheTempoIsHalvedUntilTheDelayModelHoldsIt) {
  struct Case {
    int bpm;
    int model;
    std::optional<int> division;
    bool tempoV2;
    int ms;
  };
  // Halving comes before rounding: 375 / 2 = 187.5 gives 188.
  const Case cases[] = {
      {40, 1, 3, false, 188},      // 3000 → 1500 → 750 → 375 → 188
      {120, 0, 0, false, 500},     //
      {120, 14, 3, false, 1000},   // 2 beats; model 14 holds 2000 ms
      {60, 5, 1, false, 375},      // 750 → 375 (model 5 holds 500 ms)
      {90, 0, 0, false, 667},      // 666.67 rounded
      {480, 0, 2, false, 63},      // 62.5: halves go up
      {120, 0, 8, false, 500},     // division 8 needs tempo version 2: one beat
      {120, 0, 8, true, 83},       // 1/6 of a beat
      {120, 0, std::nullopt, true, 500},
      {120, 0, -1, true, 500},
      {300, 0, 0, false, 200},     // the tempo is not clamped to 260
      {6000, 0, 4, true, 20},      // at least 20 ms
      {0, 0, 0, false, 750},       // no tempo: counted as 40 BPM (1500 → 750)
      {-120, 0, 0, false, 750},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qorTapDelayMs(c.bpm, c.model, c.division, c.tempoV2), c.ms)
        << c.bpm << " BPM, model " << c.model << ", division " << c.division.value_or(-99);
  }
}

}  // namespace
}  // namespace zumbralo
