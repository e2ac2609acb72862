// The rules of moving the user presets: where a dragged row would land (a swap with a row, or an
// insertion on the line between two rows), the move permutation that gives, the lines that
// describe it, the drag chip's hint, the auto-scroll's speed near a list's edges, and the backup
// file written before an order goes to the pedal.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QDateTime>

#include "zumbralo/model/preset_ref.h"

namespace zumbralo {

// Where a dragged preset would land: on line `gap` (0..50, line g just above position g, 50 below
// P50) or swapped with position `swapWith`.
struct QorReorderTarget {
  int gap = -1;
  int swapWith = -1;
  bool isSwap = false;

  static QorReorderTarget insertAt(int gap) { return {gap, -1, false}; }
  static QorReorderTarget swapWithRow(int index) { return {-1, index, true}; }

  // The move permutation (entry i: the position whose preset goes to i) of dropping the preset
  // at `from` here; none when nothing would change.
  std::optional<std::vector<int>> orderFor(int from) const;

  bool operator==(const QorReorderTarget&) const = default;
};

struct QorReorderTargetHash {
  std::size_t operator()(const QorReorderTarget& t) const;
};

// The drop zone of a pointer `y` down a row `height` high: the upper 30 % inserts above the row,
// the lower 30 % below it, the rest (both bounds included) swaps; a row without height swaps.
QorReorderTarget qorReorderZone(int index, double y, double height);

// "P03 Clean", or "P03" for a preset without a name.
std::string qorReorderName(int index, const std::map<PresetRef, std::string>& names);
// The confirmation's lines: "P01 Lead  ↔  P50 Pad" for a swap; for an insertion the move and the
// presets that shift ("P02–P05 move up by one"). Empty when the drop changes nothing.
std::vector<std::string> qorReorderLines(int from, const QorReorderTarget& target,
                                         const std::map<PresetRef, std::string>& names);
// The drag chip's hint: "Move to…", "Swap with P07", "Insert before P01", "Insert after P50",
// "Insert between P04 and P05".
std::string qorReorderHint(const std::optional<QorReorderTarget>& target);

// Pixels per 16 ms tick of the auto-scroll for a pointer `y` down a list `height` high: growing to
// 13 at either edge within 48 px of it (negative upwards), 0 in between, uncapped beyond.
double qorReorderScrollSpeed(double y, double height);

// "preset-order-20240506-100405.json" for that local time.
std::string qorPresetOrderFileName(const QDateTime& local);

struct QorPresetOrderBackupInput {
  std::vector<int> order;
  // P01..P50's names before the move ("" where none is known).
  std::vector<std::string> namesBefore;
  std::optional<std::string> qorVersion;
  std::optional<std::string> currentBefore;
  QDateTime created;
};
// The backup document, two-space indented JSON in its fixed key order.
std::string qorPresetOrderBackupText(const QorPresetOrderBackupInput& input);

}  // namespace zumbralo
