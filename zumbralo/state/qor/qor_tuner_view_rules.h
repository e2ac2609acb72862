// What the tuner view shows of the tuner's state, worked out once per rebuild: whether the pedal's
// tuner is live, the note and whether it is in tune, the A4 reference with the steps the family
// allows, the output switch, the status line and the texts of the readouts and of the needle's
// scale.
#pragma once

#include <optional>
#include <string>

#include "zumbralo/model/device_model.h"
#include "zumbralo/state/qor/qor_tuner_state.h"

namespace zumbralo {

struct QorTunerShown {
  bool live = false;
  std::optional<QorTunerNote> note;
  bool inTune = false;
  int a4 = 440;
  int a4Low = 430;
  int a4High = 450;
  bool a4Saved = false;
  bool bypass = false;
  bool bassAssisted = false;
  bool error = false;
  // Opening, the error, "The pedal's tuner is closed" or "Play a string"; none while a note shows.
  std::optional<std::string> status;

  bool canLowerA4() const { return live && a4 > a4Low; }
  bool canRaiseA4() const { return live && a4 < a4High; }
  // The line over the needle before it is set in capitals: the bass assist, else the status,
  // else "In tune" for a note in tune, else nothing.
  std::string statusLine() const;

  bool operator==(const QorTunerShown&) const = default;
};

// Cents within this of the note count as in tune.
inline constexpr double kQorInTuneCents = 3.0;

QorTunerShown qorTunerShownOf(const QorTunerState& state, DeviceModel family);

// "A", "A#", … "G#" for 0..11; "" for anything else.
std::string qorTunerNoteName(int note);
// "— ¢" without a note, else the sign ("+" from 0 up, "−" below) and one decimal: "+3.0 ¢".
std::string qorTunerCentsText(const std::optional<QorTunerNote>& note);
// "— Hz" without a frequency, else one decimal from 100 Hz up and two below: "99.99 Hz".
std::string qorTunerHzText(std::optional<double> hz);
// Where the needle's scale puts `cents` (clamped to ±50) on a canvas `width` wide: 8 px in from
// each side.
double qorTunerNeedleX(double cents, double width);

}  // namespace zumbralo
