// The module editor's model picker rules that need no view: the previous/next arrows, which wrap
// around the list, and whether the phone's header leaves the picker a row of its own because the
// model's name would not fit beside the title and the switches.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QFont>
#include <QString>

namespace zumbralo {

// The id `step` places from the selected one, wrapping; none when the list holds fewer than two
// ids or not the selected one (the arrows are not shown then).
std::optional<std::int64_t> steppedModel(const std::vector<std::int64_t>& ids, std::int64_t selected, int step);

struct PhonePickerRow {
  double maxWidth = 0;
  double titleWidth = 0;  // one line, in the title's style
  bool stompShown = false;
  bool sceneShown = false;
  bool dropdown = false;  // two ids or more
  bool arrows = false;
  double labelWidth = 0;  // the selected model's label on one line in the picker's font
  bool listBadge = false;  // the model carries an origin badge in the list
};
bool phonePickerOwnRow(const PhonePickerRow& row);

// The phone picker's label font (the compact trigger's: 15 px, 600, letter spacing 0.8).
QFont phonePickerFont();
double pickerLabelWidth(const QString& label);

}  // namespace zumbralo
