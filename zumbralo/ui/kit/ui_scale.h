// The whole interface is drawn at 90 %: every size and layout threshold of the views is in units
// of 1/0.9 logical pixels, so a 1280 × 800 window offers 1422.2 × 888.9 units and the smallest,
// 960 × 640, offers 1066.7 × 711.1.
//
// UiScale is the one place of that scale: it lays its child out in a box 1/0.9 times its own size
// and draws that box scaled to fill it, anchored at the top left (the child is shown by a proxy
// in a graphics scene, which maps the pointer and the keyboard back to it). Nothing below it
// knows of the scale. A part of the tree that must be drawn larger (the tablet zoom) sits in a
// UiScale of its own factor.
#pragma once

#include <QGraphicsView>
#include <QSizeF>

class QGraphicsProxyWidget;

namespace zumbralo {

inline constexpr double appUiScale = 0.9;

class UiScale : public QGraphicsView {
  Q_OBJECT

 public:
  explicit UiScale(QWidget* child, QWidget* parent = nullptr, double factor = appUiScale);

  QWidget* child() const { return child_; }
  double factor() const { return factor_; }
  void setFactor(double factor);
  // Takes the child out of the scene and gives it back without a parent, hidden; the scale then
  // holds nothing (deleting it no longer deletes the child).
  QWidget* releaseChild();
  // The units a box of `logicalPixels` offers.
  static QSizeF unitsFor(QSizeF logicalPixels) { return logicalPixels / appUiScale; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* child_;
  QGraphicsProxyWidget* proxy_;
  double factor_;
};

// The widget a view sits in: its parent, or for the child of a UiScale (the top of the scaled
// tree) the UiScale itself, so that a lookup of the nearest scope passes through the scale.
const QWidget* enclosingWidget(const QWidget* widget);

// The device pixels in one unit of `widget`: its window's device pixel ratio, times the factor of
// each UiScale it is drawn through. Pictures made for the widget (icons, cached layers) are made at
// this ratio, so that they meet the screen's pixels one to one instead of being scaled down soft.
qreal unitPixelRatio(const QWidget* widget);

}  // namespace zumbralo
