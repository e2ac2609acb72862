// What the tempo controls show of the pedal's tempo: the BPM text, the delay's synced note, the
// readout's spoken label, when the tempo controls are offered at all, the note under a global
// tempo that the preset's own BPM is not in use, and the sizes of the card that announces a tempo
// changed from outside.
#pragma once

#include <optional>
#include <string>

#include "zumbralo/state/qor/qor_tempo_state.h"

namespace zumbralo {

struct QorState;

// "---" before any tempo, else the BPM as a whole number.
std::string qorTempoText(const std::optional<QorTempo>& tempo);
// The delay's synced note ("1/8", "G · 1/8" when the sync is the global one), or none.
std::optional<std::string> qorTempoDelayNote(const std::optional<QorTempo>& tempo);
// "Tempo 120 BPM, delay 1/8 (global)"; "Tempo unknown BPM" before any tempo.
std::string qorTempoReadoutLabel(const std::optional<QorTempo>& tempo);
// The tempo controls show once the pedal is probed and its firmware has tap tempo.
bool qorTempoVisible(const QorState& state);
// Under a global tempo: "preset's own 100 not used" when the preset's own BPM differs from the one
// in play (or none is in play); nothing otherwise.
std::optional<std::string> qorPresetBpmUnusedNote(bool global, std::optional<int> presetBpm, std::optional<int> bpm);

struct QorTempoOverlaySizes {
  double bpm = 0;      // the number's font size
  double caption = 0;  // "BPM" and the source label's base size
  double maxWidth = 0;
};
// From the space available: the number at 0.36 of its shorter side within 64..200, the caption at
// 0.16 of that within 14..30, the card at most 32 narrower than the space.
QorTempoOverlaySizes qorTempoOverlaySizes(double width, double height);

}  // namespace zumbralo
