/*
 * Turns the tuner's state into plain values for the view. qorTunerShownOf decodes the flag bits of
 * the last reading, narrows the A4 range for one family and settles on a single status text, while
 * the functions after it format or place one value each. Results depend on the arguments alone, so
 * equal input gives equal output.
 */
#include "zumbralo/state/qor/qor_tuner_view_rules.h"

#include <algorithm>
#include <cmath>

#include "zumbralo/model/qor/qor_value_grid.h"

namespace zumbralo {
namespace {

constexpr int kLiveBit = 0x01;
constexpr int kBypassBit = 0x10;
constexpr int kA4SavedBit = 0x20;

}  // namespace

std::string QorTunerShown::statusLine() const {
  if (bassAssisted) return "Bass (averaged)";
  if (status) return *status;
  if (inTune) return "In tune";
  return {};
}

QorTunerShown qorTunerShownOf(const QorTunerState& state, DeviceModel family) {
  QorTunerShown s;
  const std::optional<QorTunerReading>& r = state.reading;
  s.live = r && (r->flags & kLiveBit) != 0;
  s.note = state.shownNote();
  s.inTune = s.note && std::abs(s.note->cents) <= kQorInTuneCents;
  s.a4 = r ? r->a4 : 440;
  if (family == DeviceModel::emberCrate) {
    s.a4Low = 435;
    s.a4High = 445;
  }
  // Before any reading the family decides: true for emberCrate and torvane2, false otherwise.
  s.a4Saved = r ? (r->flags & kA4SavedBit) != 0 : family == DeviceModel::emberCrate || family == DeviceModel::torvane2;
  s.bypass = r && (r->flags & kBypassBit) != 0;
  s.bassAssisted = state.bassAssisted();
  s.error = state.error.has_value();
  // The first match wins, so a new open request hides an older error, and an error hides the
  // closed text.
  if (state.opening) {
    s.status = "Opening the pedal's tuner…";
  } else if (state.error) {
    s.status = *state.error;
  } else if (!s.live) {
    s.status = "The pedal's tuner is closed";
  } else if (!s.note) {
    s.status = "Play a string";
  }
  return s;
}

std::string qorTunerNoteName(int note) {
  static const char* const names[] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};
  if (note < 0 || note > 11) return {};
  return names[note];
}

std::string qorTunerCentsText(const std::optional<QorTunerNote>& note) {
  if (!note) return "— ¢";
  const std::string sign = note->cents >= 0 ? "+" : "−";
  return sign + qorFixed(std::abs(note->cents), 1) + " ¢";
}

std::string qorTunerHzText(std::optional<double> hz) {
  if (!hz || !std::isfinite(*hz)) return "— Hz";
  return qorFixed(*hz, *hz >= 100 ? 1 : 2) + " Hz";
}

double qorTunerNeedleX(double cents, double width) {
  // A NaN would pass through clamp unchanged, so non-finite cents become 0, the middle.
  const double c = std::clamp(std::isfinite(cents) ? cents : 0.0, -50.0, 50.0);
  // For width 216, −50 gives 8, 0 gives 108 and +50 gives 208.
  return (c + 50) / 100 * (width - 16) + 8;
}

}  // namespace zumbralo
