// The pedal's screen as the application draws it: LcdPanel, a dark panel in the current screen
// theme's colours with a glare and scan lines, optionally in a black bezel and glowing;
// LcdReadout, a small panel for one value; and LcdValueField, a whole number on such a panel that
// a double tap turns into a field where the user types a new value.
#pragma once

#include <functional>
#include <optional>

#include <QMarginsF>
#include <QWidget>

#include "zumbralo/ui/kit/image_blur.h"
#include "zumbralo/ui/kit/shadow_layer.h"
#include "zumbralo/ui/kit/zumb_field.h"

namespace zumbralo {

class LcdPanel : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    QMarginsF padding{};
    double radius = 10;
    double bezel = 0;  // 0: no bezel
    bool glow = false;
  };

  LcdPanel(QWidget* child, Params params, QWidget* parent = nullptr);

  QWidget* child() const { return child_; }
  const Params& params() const { return params_; }
  // The screen's corner radius: the panel's less the bezel, 2 at least.
  static double screenRadius(double radius, double bezel);
  // The screen's rectangle in the panel.
  QRectF screenRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // Content that wraps (a chain's cards) is as tall as it needs at the width it is given.
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int bezelWidth() const;
  void paintShadow(QPainter& p, const QRectF& box);
  // Gives the content the screen theme's ink (again when the theme changed).
  void applyInk();

  QWidget* child_;
  Params params_;
  QWidget* scan_;
  QWidget* content_;
  BlurCache blur_;
  ShadowLayer::Handle shadow_;
  int inkOf_ = -1;
};

// An LcdPanel with padding 9 × 1, radius 6, no bezel and no glow.
class LcdReadout : public LcdPanel {
  Q_OBJECT

 public:
  explicit LcdReadout(QWidget* child, QWidget* parent = nullptr);
};

// Paints the box behind an LcdValueField that its owner decorates.
using BoxDecoration = std::function<void(QPainter&, const QRectF&)>;

class LcdValueField : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    BoxDecoration decoration{};       // none: the value sits in an LcdReadout
    std::optional<double> height{};   // of the decorated box
    int value = 0;
    int min = 0;
    int max = 100;
    std::function<void(int)> onChanged{};
    bool editable = true;
    double fontSize = 15;
  };

  explicit LcdValueField(Params params, QWidget* parent = nullptr);
  void setParams(Params params);
  const Params& params() const { return params_; }

  bool editing() const { return editing_; }
  TextEditingController& controller() { return controller_; }
  ZumbField* field() const { return field_; }
  // The text shown while not editing, and its colour.
  QString shownText() const;
  QColor shownColor() const;

  // Shows the field with the value's text; only when editable.
  void startEdit();
  // Ends editing and takes the typed value (only while editing): a whole number different from
  // the value reaches onChanged; anything that is not a number changes nothing.
  void commit();
  // Ends editing without a change (only while editing).
  void cancel();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void build();
  void showState();

  Params params_;
  TextEditingController controller_;
  bool editing_ = false;
  QWidget* box_ = nullptr;
  QWidget* readout_ = nullptr;
  ZumbField* field_ = nullptr;
};

}  // namespace zumbralo
