// What the main page hands to its layouts: the look of its bars (the top bar, and on phones and
// tablets the bottom bar too) and its logo at a given height.
#pragma once

#include <functional>
#include <memory>

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include "zumbralo/ui/kit/image_blur.h"
#include "zumbralo/ui/kit/shadow_layer.h"

class QLayout;
class QPainter;

namespace zumbralo {

struct AppTheme;

struct BarDecoration {
  std::function<void(QPainter&, const QRectF& box, const AppTheme& theme)> paint{};
  QColor shadow{};  // none when transparent
  QPointF shadowOffset{};
  double shadowBlur = 0;  // the box shadow's blur radius
};

// The decoration as the kit's bars take it (without a shadow), in the theme of `themed`, once set.
std::function<void(QPainter&, const QRectF&)> boxDecorationOf(BarDecoration decoration,
                                                               std::shared_ptr<QPointer<QWidget>> themed);

// The page's bars: the edge gradient, a 1 px top line in the colourway's sheen, a 2 px bottom
// line in its divider, and a shadow 3 down with blur 6.
BarDecoration mainBarDecoration();

// A bar painted with a decoration, its shadow cast below it.
class DecoratedBar : public QWidget {
  Q_OBJECT

 public:
  explicit DecoratedBar(BarDecoration decoration, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  BarDecoration decoration_;
  BlurCache blur_;
  ShadowLayer::Handle shadow_;
};

using LogoBuilder = std::function<QWidget*(double height)>;

// The logo picture in the colourway's label colour and the accent "QOR" beside it, `height`
// high; scaled down, never up, to the width it is given, aligned left. On a preview build the
// lime "NEXT" band lies across it.
class MainPageLogo : public QWidget {
  Q_OBJECT

 public:
  explicit MainPageLogo(double height, bool nextBand, QWidget* parent = nullptr);
  double logoHeight() const { return height_; }
  // The row's own width at its height.
  double naturalWidth() const;
  // The picture's width: a wordmark 1485.74 : 233.92.
  static double pictureWidth(double height) { return height * 1485.74 / 233.92; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, static_cast<int>(height_)}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Scaled down to the width it is given, never up, and centred in its height.
  void fitRow(QPainter& p) const;
  void paintRow(QPainter& p) const;
  void paintNextBand(QPainter& p) const;

  double height_;
  bool nextBand_;
  ShadowLayer::Handle band_;
};

// The page's logo builder: MainPageLogo with the band of a preview build.
LogoBuilder mainPageLogoBuilder();

// Calls `fn` after every resize of `widget`, for as long as the widget lives.
void onResize(QWidget* widget, std::function<void()> fn);

// Empties a layout, each widget going as `discardWidget` sends it.
void clearLayout(QLayout* layout);

// Takes a widget out of the tree at once and deletes it once its own events are over (it may be
// the one whose press brought this about).
void discardWidget(QWidget* widget);

}  // namespace zumbralo
