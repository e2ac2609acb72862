// The tempo controls' texts and sizes: the BPM text, the delay's synced note and the spoken label,
// when the controls show, the note of an unused preset BPM and the outside-tempo card's sizes.
#include "zumbralo/state/qor/qor_tempo_view_rules.h"

#include <gtest/gtest.h>

#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {
namespace {

// Checks the pure functions that turn a tempo reading or the pedal's state into texts, visibility
// and sizes, with no container or clock. The helper builds a tempo with a tap reading, whose note
// and flags decide whether the delay's note appears beside the BPM.
QorTempo tempoOf(int bpm, std::optional<int> syncNote, int syncFlags) {
  QorTempo t;
  t.bpm = bpm;
  QorTapInfo tap;
  tap.syncNote = syncNote;
  tap.syncFlags = syncFlags;
  t.tap = tap;
  return t;
}

TEST(QorTempoViewRules, TheDelayNoteOnlyWhileTheDelayFollowsTheTempo) {
  struct Case {
    const char* what;
    std::optional<QorTempo> tempo;
    std::optional<std::string> note;
    std::string label;
  };
  // Bit 0x02 makes the note appear and 0x04 marks it as the global one: flags 0x06 with note 9
  // give "G · 1/8T", while 0x01 alone gives no note.
  for (const Case& c : {Case{"no tempo", std::nullopt, std::nullopt, "Tempo unknown BPM"},
                        Case{"no reading", QorTempo{.bpm = 90, .delayMs = {}, .tap = {}, .pending = true}, std::nullopt,
                             "Tempo 90 BPM"},
                        Case{"synced", tempoOf(120, 7, 0x02), "1/8", "Tempo 120 BPM, delay 1/8"},
                        Case{"synced to the global note", tempoOf(120, 9, 0x06), "G · 1/8T", "Tempo 120 BPM, delay 1/8T (global)"},
                        Case{"linked but not following", tempoOf(120, 7, 0x01), std::nullopt, "Tempo 120 BPM"}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(qorTempoDelayNote(c.tempo), c.note);
    EXPECT_EQ(qorTempoReadoutLabel(c.tempo), c.label);
  }
  EXPECT_EQ(qorTempoText(std::nullopt), "---");
  EXPECT_EQ(qorTempoText(tempoOf(87, std::nullopt, 0)), "87");
}

TEST(QorTempoViewRules, TheControlsShowOnceProbedOnAPedalWithTapTempo) {
  QorState state;
  EXPECT_FALSE(qorTempoVisible(state));
  state.caps = QorCapabilities{};
  state.caps->info = QorInfo{1, "Qor1.0", 0x200, 30, {}, 0};
  EXPECT_TRUE(qorTempoVisible(state));
  // A running probe hides the controls even though the capabilities are already known.
  state.probing = true;
  EXPECT_FALSE(qorTempoVisible(state));
  state.probing = false;
  state.caps->info->caps = 0;
  EXPECT_FALSE(qorTempoVisible(state));
}

TEST(QorTempoViewRules, OverlaySizesAndTheUnusedNote) {
  const QorTempoOverlaySizes small = qorTempoOverlaySizes(100, 100);
  EXPECT_DOUBLE_EQ(small.bpm, 64);
  EXPECT_DOUBLE_EQ(small.caption, 14);
  const QorTempoOverlaySizes big = qorTempoOverlaySizes(2000, 1000);
  EXPECT_DOUBLE_EQ(big.bpm, 200);
  EXPECT_DOUBLE_EQ(big.caption, 30);
  // The width leaves 32 free: 2000 - 32 = 1968.
  EXPECT_DOUBLE_EQ(big.maxWidth, 1968);
  // No note when the first argument is false, even with two different tempos, nor when the
  // preset's BPM is missing.
  EXPECT_EQ(qorPresetBpmUnusedNote(false, 100, 120), std::nullopt);
  EXPECT_EQ(qorPresetBpmUnusedNote(true, std::nullopt, 120), std::nullopt);
}

}  // namespace
}  // namespace zumbralo
