// Hands the state container's clock down the widget tree, as AppThemeScope hands down the theme:
// the kit's animations (fades, the switch's slide, the spinner) run on the clock of the nearest
// scope above them, so a test moves them with its VirtualClock.
//   auto* scope = new ClockScope(container.read(clockProvider), content);
//   Animation fade(ClockScope::of(this), 160ms);
// Main thread only.
#pragma once

#include <memory>

#include <QWidget>

#include "zumbralo/runtime/clock.h"

namespace zumbralo {

class ClockScope : public QWidget {
  Q_OBJECT

 public:
  // Holds `child` (may be null) filling the scope.
  explicit ClockScope(std::shared_ptr<Clock> clock, QWidget* child = nullptr, QWidget* parent = nullptr);

  const std::shared_ptr<Clock>& clock() const { return clock_; }

  // The clock of the nearest scope at or above `widget`; outside any scope, one real clock kept
  // for the whole run.
  static std::shared_ptr<Clock> of(const QWidget* widget);

 private:
  std::shared_ptr<Clock> clock_;
};

// The widget whose life outlasts every view a provider change can rebuild, and every dialog
// that starts a flow: the window's clock scope (or the window itself). A user flow (a dialog
// sequence, an upload, a save) opens its dialogs on it and finds its row again, instead of
// running on the row's widget.
QWidget* stableFlowContext(QWidget* context);

}  // namespace zumbralo
