// The whole interface is drawn at 90 %: every size and layout threshold of the views is in units
// of 1/0.9 logical pixels, so a 1280 × 800 window offers 1422.2 × 888.9 units.
//
// The scale is one factor applied once, before the application object exists
// (`applyAppUiScale`): Qt then lays out and paints every window in units. `UiScale` marks the
// place of the scale in the view tree and holds the application shell.
#pragma once

#include <QSizeF>
#include <QWidget>

namespace zumbralo {

inline constexpr double appUiScale = 0.9;

// Scales every window of the run by `appUiScale` (on top of a factor the user set for Qt).
// Call before the QApplication is made.
void applyAppUiScale();

class UiScale : public QWidget {
  Q_OBJECT

 public:
  explicit UiScale(QWidget* child, QWidget* parent = nullptr);

  // The units a window of `logicalPixels` offers.
  static QSizeF unitsFor(QSizeF logicalPixels) { return logicalPixels / appUiScale; }
};

}  // namespace zumbralo
