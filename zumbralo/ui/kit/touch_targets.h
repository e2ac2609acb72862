// Marks a touch layout: controls below a TouchTargets raise hit heights under 44 to 44.
#pragma once

#include <QWidget>

namespace zumbralo {

class TouchTargets : public QWidget {
  Q_OBJECT

 public:
  static constexpr double minimumHeight = 44;

  // Holds `child` (may be null) filling the marker.
  explicit TouchTargets(QWidget* child = nullptr, QWidget* parent = nullptr);

  // Whether a TouchTargets lies at or above `widget`.
  static bool of(const QWidget* widget);
  // 44 under the marker when `h` is below 44; otherwise `h` (a NaN stays NaN).
  static double height(const QWidget* widget, double h);
};

}  // namespace zumbralo
