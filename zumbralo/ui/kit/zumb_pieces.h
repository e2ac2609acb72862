// Small controls the screens share: a tappable LED, a drag handle, a busy spinner and a cell that
// puts a caption under a control.
#pragma once

#include <functional>
#include <memory>

#include <QColor>
#include <QString>
#include <QWidget>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/ui/kit/image_blur.h"
#include "zumbralo/ui/kit/shadow_layer.h"

namespace zumbralo {

enum class LedStyle { lcd };

// A pill that lights like an LED. It shows no text: its label is for screen readers.
class LedButton : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    bool on = false;
    QString label{};              // the accessible name
    std::function<void()> onTap{};  // none: drawn at half opacity, taps ignored
    double height = 14;
    LedStyle style = LedStyle::lcd;
    QColor color{};               // of the lit LED
  };

  explicit LedButton(Params params, QWidget* parent = nullptr);
  void setParams(Params params);
  const Params& params() const { return params_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void applyParams();
  double glowSigma() const;

  Params params_;
  BlurCache blur_;
  ShadowLayer::Handle glow_;
};

// Two rows of eight dots, 40 × 10; an invisible grip keeps its size.
class DragGrip : public QWidget {
  Q_OBJECT

 public:
  DragGrip(bool visible, QColor color, QWidget* parent = nullptr);
  void setLook(bool visible, QColor color);

  QSize sizeHint() const override { return {40, 10}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool dotsVisible_;
  QColor color_;
};

// A 270° arc that turns once every 900 ms for as long as the spinner is shown, on the clock of
// its ClockScope.
class ZumbSpinner : public QWidget {
  Q_OBJECT

 public:
  static constexpr Millis period{900};

  explicit ZumbSpinner(double size = 22, QWidget* parent = nullptr);

  // 0..1: how far round the arc's start has turned.
  double phase() const;
  bool isSpinning() const { return static_cast<bool>(frames_); }

  QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  double size_;
  std::shared_ptr<Clock> clock_;
  Millis startedAt_{0};
  std::unique_ptr<Timer> frames_;
};

// A control above its upper-cased label, with a blank line of the kit's large text on top so
// that cells with and without a value line up.
class PanelCell : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    QString label{};
    double height = 120;      // of the control area
    double sidePadding = 8;
  };

  PanelCell(QWidget* child, Params params, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }
  QString shownLabel() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* child_;
  Params params_;
  QWidget* label_;
};

}  // namespace zumbralo
