// What the tuner view shows of a tuner state: the A4 steps each family allows, the status line,
// what counts as in tune, and the texts of the readouts.
#include "zumbralo/state/qor/qor_tuner_view_rules.h"

#include <gtest/gtest.h>

namespace zumbralo {
namespace {

// Builds the state of an open tuner. Bit 0 of the flags marks it live and bit 1 says a note is
// present, so liveState(442, std::nullopt, 0, 0x30) ends up with flags 0x31. The octave is 4
// whenever there is a note, and absent otherwise.
QorTunerState liveState(int a4, std::optional<int> note = std::nullopt, double cents = 0, int extraFlags = 0) {
  QorTunerState s;
  QorTunerReading r;
  r.flags = 0x01 | (note ? 0x02 : 0) | extraFlags;
  r.note = note;
  r.octave = note ? std::optional<int>(4) : std::nullopt;
  r.cents = cents;
  r.a4 = a4;
  s.reading = r;
  return s;
}

TEST(QorTunerViewRules, TheA4StepsStopAtTheFamilysLimitsAndNeedALiveTuner) {
  struct Case {
    const char* what;
    DeviceModel family;
    int a4;
    bool live;
    bool down, up;
  };
  // 445 appears for two families on purpose: it is the Ember Crate's top, where raising stops, but
  // lies inside the Cinder Vane's 430 to 450, where both steps stay allowed.
  for (const Case& c : {Case{"Cinder Vane at its top", DeviceModel::cinderVane, 450, true, true, false},
                        Case{"Cinder Vane at its bottom", DeviceModel::cinderVane, 430, true, false, true},
                        Case{"Cinder Vane at 445", DeviceModel::cinderVane, 445, true, true, true},
                        Case{"Ember Crate at its top", DeviceModel::emberCrate, 445, true, true, false},
                        Case{"Ember Crate at its bottom", DeviceModel::emberCrate, 435, true, false, true},
                        Case{"Torvane 2 at 440", DeviceModel::torvane2, 440, true, true, true},
                        Case{"closed tuner", DeviceModel::cinderVane, 440, false, false, false}}) {
    SCOPED_TRACE(c.what);
    QorTunerState state = liveState(c.a4);
    // Clearing the flags drops the live bit but leaves the reading and its A4 of 440 in place, so
    // the refused steps can only come from the tuner being closed, not from a limit.
    if (!c.live) state.reading->flags = 0;
    const QorTunerShown s = qorTunerShownOf(state, c.family);
    EXPECT_EQ(s.canLowerA4(), c.down);
    EXPECT_EQ(s.canRaiseA4(), c.up);
  }
}

TEST(QorTunerViewRules, WithoutAReadingA4Is440AndSavedOnlyOnTheFamiliesThatKeepIt) {
  for (auto [family, saved] : {std::pair{DeviceModel::cinderVane, false}, std::pair{DeviceModel::emberCrate, true},
                               std::pair{DeviceModel::torvane2, true}}) {
    const QorTunerShown s = qorTunerShownOf(QorTunerState{}, family);
    EXPECT_EQ(s.a4, 440);
    EXPECT_EQ(s.a4Saved, saved);
    EXPECT_FALSE(s.bypass);
  }
  // 0x30 sets bits 4 and 5. The Cinder Vane shows its A4 as not saved when there is no reading, so
  // a true value here has to come from the flags.
  const QorTunerShown withBits = qorTunerShownOf(liveState(442, std::nullopt, 0, 0x30), DeviceModel::cinderVane);
  EXPECT_TRUE(withBits.a4Saved);
  EXPECT_TRUE(withBits.bypass);
  EXPECT_FALSE(qorTunerShownOf(liveState(442), DeviceModel::emberCrate).a4Saved) << "a reading's bit 5 decides";
}

TEST(QorTunerViewRules, TheStatusLineGoesFromOpeningToErrorToClosedToPlayAString) {
  QorTunerState opening;
  opening.opening = true;
  // The error is set together with opening to prove the order: opening hides an error that is
  // still there.
  opening.error = "late";
  EXPECT_EQ(qorTunerShownOf(opening, DeviceModel::cinderVane).statusLine(), "Opening the pedal's tuner…");
  QorTunerState failed;
  failed.error = "The pedal did not report its tuner open.";
  const QorTunerShown f = qorTunerShownOf(failed, DeviceModel::cinderVane);
  EXPECT_EQ(f.statusLine(), "The pedal did not report its tuner open.");
  EXPECT_TRUE(f.error);
  EXPECT_EQ(qorTunerShownOf(QorTunerState{}, DeviceModel::cinderVane).statusLine(), "The pedal's tuner is closed");
  EXPECT_EQ(qorTunerShownOf(liveState(440), DeviceModel::cinderVane).statusLine(), "Play a string");
  // Note 0 is a real note, so its presence must be tested through the optional and not by its
  // value. Two cents off reads as in tune; twelve leaves the line empty.
  EXPECT_EQ(qorTunerShownOf(liveState(440, 0, 2.0), DeviceModel::cinderVane).statusLine(), "In tune");
  EXPECT_EQ(qorTunerShownOf(liveState(440, 0, 12.0), DeviceModel::cinderVane).statusLine(), "");

  QorTunerState bass = liveState(440);
  // The reading itself has no note, yet the view shows one, so the bass frequency alone is enough
  // to fill it and to replace "Play a string".
  bass.bassHz = 41.2;
  const QorTunerShown b = qorTunerShownOf(bass, DeviceModel::cinderVane);
  EXPECT_TRUE(b.bassAssisted);
  EXPECT_TRUE(b.note);
  EXPECT_EQ(b.statusLine(), "Bass (averaged)");
}

// The limit is inclusive and the same on both sides. The value 3.0 is exact in a double, so the
// boundary cases do not depend on rounding.
TEST(QorTunerViewRules, ThreeCentsAreInTuneAndThreePointOneAreNot) {
  for (auto [cents, inTune] : {std::pair{3.0, true}, std::pair{-3.0, true}, std::pair{3.1, false},
                               std::pair{-3.1, false}, std::pair{0.0, true}}) {
    SCOPED_TRACE(cents);
    EXPECT_EQ(qorTunerShownOf(liveState(440, 5, cents), DeviceModel::cinderVane).inTune, inTune);
  }
}

TEST(QorTunerViewRules, ReadoutTexts) {
  EXPECT_EQ(qorTunerCentsText(std::nullopt), "— ¢");
  EXPECT_EQ(qorTunerCentsText(QorTunerNote{3.0, 0, 4}), "+3.0 ¢");
  EXPECT_EQ(qorTunerCentsText(QorTunerNote{0.0, 0, 4}), "+0.0 ¢");
  // The minus is the typographic sign, not the ASCII hyphen, so a plain printf of the number would
  // not match. −12.46 rounds to one decimal as 12.5, and zero takes a plus.
  EXPECT_EQ(qorTunerCentsText(QorTunerNote{-12.46, 0, 4}), "−12.5 ¢");
  EXPECT_EQ(qorTunerHzText(std::nullopt), "— Hz");
  EXPECT_EQ(qorTunerHzText(99.99), "99.99 Hz");
  // Below 100 Hz there are two decimals, from 100 Hz on just one.
  EXPECT_EQ(qorTunerHzText(100.0), "100.0 Hz");
  EXPECT_EQ(qorTunerHzText(41.2), "41.20 Hz");
  EXPECT_EQ(qorTunerHzText(329.628), "329.6 Hz");
  EXPECT_EQ(qorTunerNoteName(0), "A");
  EXPECT_EQ(qorTunerNoteName(1), "A#");
  EXPECT_EQ(qorTunerNoteName(11), "G#");
  // Names count semitones up from A, so 11 is the last valid index and 12 gives an empty text
  // instead of wrapping round to A.
  EXPECT_EQ(qorTunerNoteName(12), "");
  // At width 216 the needle runs from 8 to 208, two units per cent around the centre at 108. 80
  // cents would land at 268 without the clamp.
  EXPECT_DOUBLE_EQ(qorTunerNeedleX(-50, 216), 8);
  EXPECT_DOUBLE_EQ(qorTunerNeedleX(0, 216), 108);
  EXPECT_DOUBLE_EQ(qorTunerNeedleX(80, 216), 208) << "clamped to +50";
}

}  // namespace
}  // namespace zumbralo
