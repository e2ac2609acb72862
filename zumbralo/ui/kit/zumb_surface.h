// The kit's two grounds: the raised plate ZumbSurface (panels, dialogs, menus) and the recessed
// well ZumbRecess (fields, banners, tracks). Each holds one child inside its padding and gives
// the text and icons below it their colour: the theme's ink on a plate, the well's ink in a well.
// What the plate holds is cut to its rounded rectangle: a list scrolled to its end or a row's
// fill never shows past the plate's corners.
#pragma once

#include <optional>

#include <QColor>
#include <QMarginsF>
#include <QWidget>

#include "zumbralo/ui/kit/image_blur.h"
#include "zumbralo/ui/kit/shadow_layer.h"

namespace zumbralo {

struct AppTheme;

// The plate's look: its drop shadow, dark lower edge, face gradient and sheen line.
class PlatePainter {
 public:
  struct Shadow {
    int alpha{};      // of black
    double offset{};  // downward
    double sigma{};
    bool operator==(const Shadow&) const = default;
  };
  // The drop shadow of an elevation; none at 0.
  static std::optional<Shadow> shadowOf(int elevation);
  // How far the shadow and the lower edge reach past the plate.
  static QMarginsF reachOf(int elevation);

  // The shadow and the dark edge, under the plate (`box` is the plate's rectangle).
  static void paintUnder(QPainter& p, const QRectF& box, const AppTheme& theme, double radius, int elevation,
                         BlurCache& blur);
  // The face and its sheen line.
  static void paintFace(QPainter& p, const QRectF& box, const AppTheme& theme, double radius);
};

// The well's look: a darkening gradient, an inner shadow along the top, an optional strip down
// the left edge and a rim that lights toward the bottom.
class RecessPainter {
 public:
  static void paint(QPainter& p, const QRectF& box, const AppTheme& theme, double radius,
                    std::optional<QColor> stripColor, BlurCache& blur);
};

class ZumbSurface : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    QMarginsF padding{};
    double radius = 16;
    int elevation = 1;
  };

  ZumbSurface(QWidget* child, Params params, QWidget* parent = nullptr);

  void setParams(Params params);
  const Params& params() const { return params_; }
  QWidget* child() const { return child_; }
  // The drop shadow this surface casts, none at elevation 0.
  std::optional<PlatePainter::Shadow> shadow() const { return PlatePainter::shadowOf(params_.elevation); }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyInk();
  // Masks each child widget (the content, shadows placed here) to the plate's rounded rectangle
  // where it reaches into the corners.
  void clip(QWidget* child) const;

  QWidget* child_;
  Params params_;
  BlurCache blur_;
  const AppTheme* inkOf_ = nullptr;
  ShadowLayer::Handle shadow_;
};

class ZumbRecess : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    double radius = 8;
    QMarginsF padding{};
    std::optional<QColor> stripColor{};
  };

  ZumbRecess(QWidget* child, Params params, QWidget* parent = nullptr);

  void setParams(Params params);
  const Params& params() const { return params_; }
  QWidget* child() const { return child_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyInk();

  QWidget* child_;
  Params params_;
  BlurCache blur_;
  const AppTheme* inkOf_ = nullptr;
};

// Lays `child` out over `host` inside `padding`.
void holdChildPadded(QWidget* host, QWidget* child, QMarginsF padding);

}  // namespace zumbralo
