// Two marks that screens lay on other views: ModelOriginBadge, a coloured tag telling where an
// effect model comes from (a pedal family's stock firmware or the Qor firmware), and
// ForcedOffCross, a cross over a chain block that the pedal switched off to protect its processor.
#pragma once

#include <optional>

#include <QColor>
#include <QLineF>
#include <QString>
#include <QWidget>

#include "zumbralo/model/device_capabilities.h"
#include "zumbralo/ui/kit/image_blur.h"
#include "zumbralo/ui/kit/shadow_layer.h"

namespace zumbralo {

class ModelOriginBadge : public QWidget {
  Q_OBJECT

 public:
  // `label` none: the compact form with the origin's short label, keyed "origin-badge-<origin>".
  explicit ModelOriginBadge(ModelOrigin origin, std::optional<QString> label = std::nullopt, QWidget* parent = nullptr);

  static QColor colorOf(ModelOrigin origin);
  // The text colour on the origin's colour: dark or white, whichever reads better.
  static QColor textColorOf(ModelOrigin origin);

  ModelOrigin origin() const { return origin_; }
  bool compact() const { return !label_; }
  QString text() const;
  QFont textFont() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QMarginsF padding() const;
  double radius() const { return compact() ? 6 : 7; }

  ModelOrigin origin_;
  std::optional<QString> label_;
  BlurCache blur_;
  ShadowLayer::Handle shadow_;
};

// The cross's lines over a box of `size`: none when the inset leaves no room.
struct ForcedOffCrossPainter {
  QColor color;
  double inset = 10;
  double strokeWidth = 3;

  static std::optional<std::pair<QLineF, QLineF>> diagonals(QSizeF size, double inset);
  void paint(QPainter& p, QSizeF size) const;
  // Repaints for another colour or inset.
  bool shouldRepaint(const ForcedOffCrossPainter& old) const { return old.color != color || old.inset != inset; }
};

class ForcedOffCross : public QWidget {
  Q_OBJECT

 public:
  ForcedOffCross(QWidget* child, double inset = 10, double strokeWidth = 3, QWidget* parent = nullptr);

  QWidget* child() const { return child_; }
  // The layer that carries the cross ("forced-off-cross").
  QWidget* crossLayer() const { return cross_; }
  ForcedOffCrossPainter painter() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* child_;
  QWidget* cross_;
  double inset_;
  double strokeWidth_;
};

}  // namespace zumbralo
