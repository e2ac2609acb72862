/*
 * Pure arithmetic behind the model picker: the id a step away in a list, and whether the selected
 * label fits the phone header's leftover width, measured in the font the picker draws with.
 */
#include "zumbralo/ui/editor/model_picker_rules.h"

#include <algorithm>

#include <QFontMetricsF>

#include "zumbralo/ui/kit/kit_paint.h"

namespace zumbralo {

std::optional<std::int64_t> steppedModel(const std::vector<std::int64_t>& ids, std::int64_t selected, int step) {
  const auto it = std::find(ids.begin(), ids.end(), selected);
  if (ids.size() < 2 || it == ids.end()) return std::nullopt;
  const auto n = static_cast<std::ptrdiff_t>(ids.size());
  // The second modulo lifts a negative remainder: from index 0 of 3, step -1 gives -1, then 2.
  const std::ptrdiff_t at = ((it - ids.begin() + step) % n + n) % n;
  return ids[static_cast<std::size_t>(at)];
}

bool phonePickerOwnRow(const PhonePickerRow& row) {
  // Each compact header switch takes 58 with the gap after it, the last without its 8.
  const int toggles = 1 + (row.stompShown ? 1 : 0) + (row.sceneShown ? 1 : 0);
  // With all three switches they take 3 * 58 - 8 = 166.
  const double available = row.maxWidth - 32 - row.titleWidth - 8 - (toggles * 58 - 8) - (row.dropdown ? 45 : 0) -
                           (row.arrows ? 56 : 0);
  const double needed = row.labelWidth + (row.dropdown && row.listBadge ? 70 : 0);
  return available < needed;
}

QFont phonePickerFont() { return kitFont(15, 600, 0.8); }

double pickerLabelWidth(const QString& label) { return QFontMetricsF(phonePickerFont()).horizontalAdvance(label); }

}  // namespace zumbralo
