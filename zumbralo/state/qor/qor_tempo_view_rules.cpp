/*
 * Turns the last known tempo and the pedal's state into the strings, the visibility answer and the
 * sizes that a tempo display needs. The functions keep no state of their own, so they can be
 * called in any order. A synced note appears only when the tempo carries tap details and those
 * yield a note; the global marker comes from the same details.
 */
#include "zumbralo/state/qor/qor_tempo_view_rules.h"

#include <algorithm>
#include <cmath>

#include "zumbralo/model/qor/qor_sync_notes.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {
namespace {

constexpr int kGlobalSyncBit = 0x04;
constexpr const char* kGlobalPrefix = "G · ";

bool globalSync(const QorTapInfo& tap) { return tap.syncFlags && (*tap.syncFlags & kGlobalSyncBit) != 0; }

}  // namespace

std::string qorTempoText(const std::optional<QorTempo>& tempo) { return tempo ? std::to_string(tempo->bpm) : "---"; }

std::optional<std::string> qorTempoDelayNote(const std::optional<QorTempo>& tempo) {
  if (!tempo || !tempo->tap) return std::nullopt;
  const std::optional<int> note = tempo->tap->dlySyncedNote();
  if (!note) return std::nullopt;
  const std::string label = qorSyncNoteLabel(*note);
  return globalSync(*tempo->tap) ? kGlobalPrefix + label : label;
}

std::string qorTempoReadoutLabel(const std::optional<QorTempo>& tempo) {
  std::string label = "Tempo " + (tempo ? std::to_string(tempo->bpm) : std::string("unknown")) + " BPM";
  if (!tempo || !tempo->tap) return label;
  const std::optional<int> note = tempo->tap->dlySyncedNote();
  if (!note) return label;
  label += ", delay " + qorSyncNoteLabel(*note);
  if (globalSync(*tempo->tap)) label += " (global)";
  return label;
}

bool qorTempoVisible(const QorState& state) {
  if (state.probing) return false;
  return state.caps && qorSupportsTapTempo(state.caps->info);
}

std::optional<std::string> qorPresetBpmUnusedNote(bool global, std::optional<int> presetBpm, std::optional<int> bpm) {
  if (!global || !presetBpm) return std::nullopt;
  // With no BPM in play there is nothing to compare, so the note still appears: 100 against 100
  // gives none, 100 against 120 gives one.
  if (bpm && *bpm == *presetBpm) return std::nullopt;
  return "preset's own " + std::to_string(*presetBpm) + " not used";
}

QorTempoOverlaySizes qorTempoOverlaySizes(double width, double height) {
  const double shortest = std::max(0.0, std::min(width, height));
  QorTempoOverlaySizes s;
  // A 300 by 500 space gives 0.36 * 300 = 108 and a caption of 17.28; a shorter side of 100 gives
  // 36, raised to 64.
  s.bpm = std::clamp(0.36 * shortest, 64.0, 200.0);
  s.caption = std::clamp(0.16 * s.bpm, 14.0, 30.0);
  s.maxWidth = std::max(0.0, width - 32);
  return s;
}

}  // namespace zumbralo
