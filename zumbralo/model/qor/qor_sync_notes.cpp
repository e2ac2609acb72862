/*
 * Turns a tempo and a note index into a rate or a delay time. Tempos are clamped and indexes
 * checked before use, so neither a zero divisor nor a read outside the table can occur.
 */
#include "zumbralo/model/qor/qor_sync_notes.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <iterator>

namespace zumbralo {
namespace {

struct SyncNote {
  const char* label;
  QorNoteDivision beats;
};

// The position is the stored parameter value, so the order must stay. Dotted notes last 3/2 and
// triplets 2/3 of the plain note.
constexpr SyncNote kSyncNotes[] = {
    {"1/1", {4, 1}},  {"1/2", {2, 1}},  {"1/2D", {3, 1}}, {"1/2T", {4, 3}}, {"1/4", {1, 1}},  {"1/4D", {3, 2}},
    {"1/4T", {2, 3}}, {"1/8", {1, 2}},  {"1/8D", {3, 4}}, {"1/8T", {1, 3}}, {"1/16", {1, 4}},
};
constexpr int kDefaultNote = 4;

int noteIndex(int note) { return note >= 0 && note < static_cast<int>(std::size(kSyncNotes)) ? note : kDefaultNote; }

}  // namespace

int qorClampBpm(int bpm) { return std::clamp(bpm, kQorMinBpm, kQorMaxBpm); }

int qorMsPerBeat(int bpm) { return 60000 / qorClampBpm(bpm); }

int qorSyncNoteOf(std::optional<double> value) {
  // The negated test also sends NaN to the default; 2.5 gives 3, but 10.4 gives 4.
  if (!value || !(*value >= 0 && *value <= 10)) return kDefaultNote;
  return static_cast<int>(std::round(*value));
}

QorNoteDivision qorSyncNoteDivision(int note) { return kSyncNotes[noteIndex(note)].beats; }

std::string qorSyncNoteLabel(int note) { return kSyncNotes[noteIndex(note)].label; }

double qorSyncRateHz(int bpm, int note) {
  const QorNoteDivision d = qorSyncNoteDivision(note);
  return static_cast<double>(qorClampBpm(bpm) * d.b) / (60.0 * d.a);
}

int qorSyncDelayMs(int bpm, int note, int maxMs) {
  // In whole numbers, so that a length of exactly half a millisecond always rounds up.
  const QorNoteDivision d = qorSyncNoteDivision(note);
  const std::int64_t den = std::int64_t{qorClampBpm(bpm)} * d.b;
  // Adding half the divisor rounds up: 64 bpm and 1/4 give (120000 + 64) / 128 = 938 for 937.5 ms.
  const std::int64_t ms = (2 * 60000 * std::int64_t{d.a} + den) / (2 * den);
  return static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(ms, 20), std::max(maxMs, 20)));
}

}  // namespace zumbralo
