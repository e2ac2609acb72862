// The tempo arithmetic of the sync notes, which the tempo views, the delay readouts and the
// frames of tempo-synced parameters share: the pedal's tempo range, beats, the eleven note
// divisions and the delay time or rate of a note.
#pragma once

#include <optional>
#include <string>

namespace zumbralo {

// The tempo range of the pedal, in beats per minute.
inline constexpr int kQorMinBpm = 40;
inline constexpr int kQorMaxBpm = 260;

int qorClampBpm(int bpm);
// 60000 / the clamped tempo, integer division.
int qorMsPerBeat(int bpm);

// A note that lasts `a` / `b` quarter notes.
struct QorNoteDivision {
  int a = 1;
  int b = 1;
  bool operator==(const QorNoteDivision&) const = default;
};

// The sync notes, by index 0..10: "1/1", "1/2", "1/2D", "1/2T", "1/4", "1/4D", "1/4T", "1/8",
// "1/8D", "1/8T", "1/16".
// The index of a value: rounded when it lies in 0..10, else 4 (1/4), also for nothing.
int qorSyncNoteOf(std::optional<double> value);
// The length of a note; an index outside 0..10 is read as qorSyncNoteOf does.
QorNoteDivision qorSyncNoteDivision(int note);
// The label of a note; an index outside 0..10 is read as qorSyncNoteOf does.
std::string qorSyncNoteLabel(int note);
// How often the note repeats at the clamped tempo, in Hz.
double qorSyncRateHz(int bpm, int note);
// The note's length at the clamped tempo in ms, rounded half up, then kept within 20..maxMs.
int qorSyncDelayMs(int bpm, int note, int maxMs);

}  // namespace zumbralo
