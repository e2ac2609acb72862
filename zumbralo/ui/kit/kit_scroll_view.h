// A vertical scroll view for the kit's menus and tall dialogs: the content keeps the view's
// width (less a gutter for the bar) and its own height, and a thin bar, always visible while the
// content is taller than the view, shows and moves the offset.
#pragma once

#include <optional>

#include <QColor>
#include <QWidget>

#include "zumbralo/runtime/clock.h"

namespace zumbralo {

class KitScrollBar;

class KitScrollView : public QWidget {
  Q_OBJECT

 public:
  struct Look {
    double thickness = 4;
    double radius = 2;
    double endMargin = 4;
    double sideMargin = 1;
    QColor thumb{};
    QColor track{};
  };

  explicit KitScrollView(QWidget* content, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }
  // Room kept free on the right of the content for the bar.
  void setGutter(double gutter);
  void setLook(Look look);
  const Look& look() const { return look_; }

  // The content's height at the view's width less the gutter.
  int contentHeight() const;
  int contentHeightFor(int width) const;
  bool scrolls() const { return contentHeight() > height(); }
  int offset() const { return offset_; }
  int maxOffset() const;
  void setOffset(int offset);
  // Scrolls so that the band y..y+h of the content sits in the middle of the view.
  void centreOn(int y, int h);

  KitScrollBar* bar() const { return bar_; }

  // Wheel events that follow one another within this gap are one gesture.
  static constexpr Millis kWheelGestureGap{300};
  // Whether a wheel gesture is scrolling a view around `widget` now: a control that comes under
  // the pointer while the page scrolls leaves the wheel to the page, so that scrolling past a knob
  // does not turn it.
  static bool wheelScrollsAround(const QWidget* widget);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void relayout();

  QWidget* content_;
  KitScrollBar* bar_;
  Look look_;
  double gutter_ = 0;
  int offset_ = 0;
  std::optional<Millis> lastWheel_;
};

class KitScrollBar : public QWidget {
  Q_OBJECT

 public:
  explicit KitScrollBar(KitScrollView* view);
  // The thumb's rectangle in the bar.
  QRectF thumbRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QRectF trackRect() const;
  void dragTo(double y);

  KitScrollView* view_;
  double grab_ = -1;  // where in the thumb a drag holds it
};

}  // namespace zumbralo
