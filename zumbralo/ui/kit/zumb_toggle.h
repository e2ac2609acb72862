// ZumbToggle: the kit's on/off switch. The owner passes the value in and hears a tap as
// onChanged(!value); a new value slides the knob and fades the on-fill over 160 ms on the
// clock of the switch's ClockScope.
#pragma once

#include <functional>

#include <QWidget>

#include "zumbralo/ui/kit/image_blur.h"
#include "zumbralo/ui/kit/shadow_layer.h"
#include "zumbralo/ui/kit/tween.h"

namespace zumbralo {

class ZumbToggle : public QWidget {
  Q_OBJECT

 public:
  static constexpr Millis transition{160};

  struct Params {
    bool value = false;
    std::function<void(bool)> onChanged{};  // none: disabled
    double height = 26;
  };

  explicit ZumbToggle(Params params, QWidget* parent = nullptr);
  void setParams(Params params);
  const Params& params() const { return params_; }

  // The switch's own height (30 at least under TouchTargets) and the band it sits in.
  double switchHeight() const;
  double bandPadding() const;
  double switchWidth() const { return 104 * switchHeight() / 46; }
  // The switch's rectangle in the widget.
  QRectF switchRect() const;
  // The knob's rectangle now, and how visible the on-fill is (0..1).
  QRectF knobRect() const;
  double fillOpacity() const { return fill_.value(); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void applyParams(bool animate);
  void paintKnob(QPainter& p, const QRectF& knob, double scale);

  Params params_;
  Tween slide_;
  Tween fill_;
  BlurCache blur_;
  ShadowLayer::Handle glow_;
};

}  // namespace zumbralo
