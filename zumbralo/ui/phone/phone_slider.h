// The touch slider of the phone and tablet layouts and of the preset bar's rows (PhoneSlider), and
// the look of the phone bar's chips, which the tuner chips share. The slider keeps no value: it
// shows the one it is given and reports the integer under the pointer when that differs.
#pragma once

#include <functional>
#include <optional>

#include <QFont>
#include <QPointF>
#include <QWidget>

#include "zumbralo/theme/app_theme.h"
#include "zumbralo/ui/kit/bar_chip.h"
#include "zumbralo/ui/kit/lcd_panel.h"

namespace zumbralo {

// Where the knob's travel lies in a slider `width` wide: 11 in from each end, so the knob (radius
// 11) never leaves the slider. A slider no wider than the knob has no travel.
struct PhoneSliderTrack {
  static constexpr double inset = 11;
  double width = 0;

  bool hasTravel() const { return width > 2 * inset; }
  double travel() const { return hasTravel() ? width - 2 * inset : 0; }
  // The knob's centre for a fraction (clamped to 0..1); the left end without travel.
  double knobX(double fraction) const;
  // The value under the pointer at `x`, rounded half away from zero; none without travel.
  std::optional<int> valueAt(double x, int minimum, int maximum) const;
};

// (value − minimum) / (maximum − minimum); 0 when the range is empty.
double phoneSliderFraction(int value, int minimum, int maximum);

class PhoneSlider : public QWidget {
  Q_OBJECT

 public:
  static constexpr double baseHeight = 30;  // before the touch height
  static constexpr double stroke = 8;
  static constexpr double knobRadius = 11;

  struct Params {
    int value = 0;
    int minimum = 0;
    int maximum = 100;
    std::function<void(int)> onChanged{};
    bool enabled = true;
  };

  explicit PhoneSlider(Params params, QWidget* parent = nullptr);
  void setParams(Params params);
  const Params& params() const { return params_; }

  // Where the knob's centre is drawn now.
  QPointF knobCentre() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void applyParams();
  void report(double x);

  Params params_;
  bool dragging_ = false;
};

// A labelled slider row: the label in its box, a PhoneSlider over the free width, 8 pixels and the
// value's field in its box: the phone's master and preset volume rows and the preset bar's rows.
// The row keeps no value: its owner passes each new one in, in place, so that a drag goes on.
class PhoneSliderRow : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    QString label{};
    QFont labelFont{};
    std::function<QColor(const AppTheme&)> labelInk{};
    double labelWidth = 82;
    double fieldWidth = 44;
    QString sliderKey{};
    QString fieldKey{};
    BoxDecoration decoration{};  // none: the value sits in an LCD readout
    std::optional<double> fieldHeight{};
    double fontSize = 15;
    int value = 0;
    int minimum = 0;
    int maximum = 100;
    bool enabled = true;
    std::function<void(int)> onChanged{};
  };

  explicit PhoneSliderRow(Params params, QWidget* parent = nullptr);
  void setValue(int value, bool enabled);
  const Params& params() const { return params_; }
  PhoneSlider* slider() const { return slider_; }
  LcdValueField* field() const { return field_; }

 private:
  Params params_;
  PhoneSlider* slider_;
  LcdValueField* field_;
};

// The phone rows' captions ("MASTER VOL", "PRESET VOL"): 11 px, medium, letter spacing 1.2.
QFont phoneRowCaptionFont();


}  // namespace zumbralo
