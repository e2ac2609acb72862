/*
 * Frames a dialog's content and runs the life of the layer that shows it. openZumbDialog() puts
 * the layer in the overlay, builds the page and hands it over; the layer then fades in a picture
 * of the page and swaps in the live widgets when the fade ends. Closing goes the other way: the
 * answer is given at once, a picture fades out, and the layer deletes itself through the clock.
 * The closing flag and the callback emptied on use make sure that one answer at most goes out.
 */
#include "zumbralo/ui/kit/zumb_dialog.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/overlay_host.h"
#include "zumbralo/ui/kit/single_child.h"
#include "zumbralo/ui/kit/ui_scale.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {

// ---- frame ----

ZumbDialog::ZumbDialog(QWidget* child, Params params, QWidget* parent)
    : QWidget(parent), child_(child ? child : new QWidget), params_(params) {
  scroll_ = new KitScrollView(child_);
  QWidget* body = scroll_;
  if (params_.footer) {
    body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The stretch gives spare height to the scrolling part, so the footer stays at the foot of the
    // plate.
    column->addWidget(scroll_, 1);
    column->addWidget(params_.footer);
    params_.footer->installEventFilter(this);
  }
  plate_ = new ZumbSurface(body, {.padding = params_.padding, .radius = 18, .elevation = 2}, this);
  child_->installEventFilter(this);
  // Must come last: relayout() uses both the scroll view and the plate.
  relayout();
}

double ZumbDialog::footerHeight(int width) const {
  const QWidget* footer = params_.footer;
  if (!footer) return 0;
  const int h = footer->hasHeightForWidth() ? footer->heightForWidth(width) : footer->sizeHint().height();
  // Covers a footer whose hint is below its own minimum, and the negative height Qt gives when
  // there is no valid hint.
  return std::max({h, footer->minimumSizeHint().height(), footer->minimumHeight(), 0});
}

bool ZumbDialog::scrolls() const {
  const int w = static_cast<int>(std::lround(plate_->width() - params_.padding.left() - params_.padding.right()));
  const double natural = scroll_->contentHeightFor(w) + footerHeight(w);
  return natural + params_.padding.top() + params_.padding.bottom() > height() - 2 * verticalMargin;
}

bool ZumbDialog::event(QEvent* event) {
  if (event->type() == themeChangeEvent()) relayout();  // the scroll bar's colours
  return QWidget::event(event);
}

// The filter only listens. A LayoutRequest means that the content or footer may have changed
// height, so the plate is measured again; the event still reaches its widget.
bool ZumbDialog::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == child_ || (watched && watched == params_.footer)) && event->type() == QEvent::LayoutRequest) relayout();
  return QWidget::eventFilter(watched, event);
}

void ZumbDialog::resizeEvent(QResizeEvent*) { relayout(); }

// In a window of 800 × 600 with the default parameters, the plate is 480 wide at x 160, its
// content 432 wide, and the room 552 high. A natural height of 700 is measured again at 424, to
// spare the bar's 8, and the plate is held to 552 at y 24.
void ZumbDialog::relayout() {
  const double W = width(), H = height();
  const QMarginsF& pad = params_.padding;
  const double w = std::max(0.0, std::min(params_.maxWidth, W - 2 * sideMargin(W)));
  const int contentWidth = std::max(0, static_cast<int>(std::lround(w - pad.left() - pad.right())));
  const double room = std::max(0.0, H - 2 * verticalMargin);
  const double footer = footerHeight(contentWidth);
  double natural = scroll_->contentHeightFor(contentWidth) + footer + pad.top() + pad.bottom();
  constexpr double kGutter = 8;
  if (natural > room) {
    // The bar takes a strip on the right of the content; the content is as tall as that width makes it.
    natural = scroll_->contentHeightFor(std::max(0, contentWidth - static_cast<int>(kGutter))) + footer + pad.top() +
              pad.bottom();
  }
  const bool scrolling = natural > room;
  const AppTheme& theme = appTheme(this);
  scroll_->setLook({.thumb = qcolor(theme.inkDim), .track = qcolorAt(theme.colourway.divider, 0.5)});
  scroll_->setGutter(scrolling ? kGutter : 0);
  const double h = std::min(natural, room);
  plate_->setGeometry(static_cast<int>(std::lround((W - w) / 2)), static_cast<int>(std::lround((H - h) / 2)),
                      static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
}

// ---- layer ----

DialogLayer::DialogLayer(std::shared_ptr<Clock> clock, ZumbDialogOptions options, std::function<void(std::any)> onPopped)
    : clock_(std::move(clock)), options_(options), onPopped_(std::move(onPopped)), fade_(options.transition) {
  setObjectName("zumb-dialog-layer");
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::StrongFocus);
  holder_ = new ClockScope(clock_, nullptr, this);
  // While hidden, the page gets no clicks; the layer paints its picture instead.
  holder_->hide();
  fade_.onTick([this] { update(); });
  fade_.onDone([this] { settle(); });
}

// Whoever waits for the answer hears an empty one if the layer is destroyed before any pop; after
// a pop this does nothing.
DialogLayer::~DialogLayer() { answer({}); }

void DialogLayer::setPage(QWidget* page) {
  page_ = page;
  holdChild(holder_, page_);
  // Drawn once now: that lays the page out at the layer's size although it is not shown yet.
  takeSnapshot();
  // The builder may already have popped the layer, in which case it must not fade in.
  if (!closing_) fade_.animateTo(1, clock_);
  // Keys go to the focused widget, so without this Esc would not reach the layer until something
  // in it was clicked.
  setFocus();
}

DialogLayer* DialogLayer::enclosing(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* layer = qobject_cast<const DialogLayer*>(w)) return const_cast<DialogLayer*>(layer);
  }
  return nullptr;
}

void DialogLayer::answer(std::any value) {
  // The callback leaves the member before it runs, so a second answer made from inside it finds
  // nothing to call. The explicit null is needed because a moved-from function has no defined
  // content.
  auto onPopped = std::move(onPopped_);
  onPopped_ = nullptr;
  if (onPopped) onPopped(std::move(value));
}

void DialogLayer::pop(std::any value) {
  if (closing_) return;
  // Set before the answer goes out, so that a pop from inside the callback returns at once.
  closing_ = true;
  answer(std::move(value));
  // During the fade-in the holder is still hidden and the picture at hand goes on being used; the
  // fade then turns back from the value it has reached.
  if (holder_->isVisible()) {
    takeSnapshot();
    holder_->hide();
  }
  // The tween does nothing when told to go where it already stands, so its done callback would not
  // come and the layer would stay; settle() is called directly.
  if (fade_.value() <= 0 && !fade_.isAnimating()) {
    settle();  // closed before it began to show: nothing to fade
  } else {
    fade_.animateTo(0, clock_);
  }
  update();
}

void DialogLayer::takeSnapshot() {
  holder_->setGeometry(rect());
  const qreal dpr = unitPixelRatio(this);
  // The image is sized in device pixels: 1000 × 600 units at a ratio of 1.8 make 1800 × 1080.
  // Setting the same ratio on it lets paintEvent() draw it in units.
  snapshot_ = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
  snapshot_.setDevicePixelRatio(dpr);
  // A new QImage holds undefined pixels, and the page need not cover them all.
  snapshot_.fill(Qt::transparent);
  holder_->render(&snapshot_, QPoint(), QRegion(), QWidget::DrawChildren);
}

void DialogLayer::settle() {
  if (closing_) {
    // Gone once faded out; not from inside the animation that ends here.
    clock_->schedule(Millis(0), [layer = QPointer<DialogLayer>(this)] { delete layer.data(); });
    return;
  }
  snapshot_ = QImage();
  holder_->setGeometry(rect());
  holder_->show();
  update();
}

void DialogLayer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const double v = fade_.value();
  p.fillRect(rect(), qcolorAt(Colour(barrierColour), v));
  if (holder_->isVisible()) return;
  // An image of zero size is null, so a page set while the layer had no size gets its picture at
  // the first paint.
  if (snapshot_.isNull() && !closing_ && page_) takeSnapshot();
  p.setOpacity(v);
  p.drawImage(QPointF(0, 0), snapshot_);
}

void DialogLayer::mousePressEvent(QMouseEvent* event) {
  // Accepted even when it closes nothing, so that the press does not travel on to the widgets
  // under the dialog.
  event->accept();
  if (options_.barrierDismissible && !held_) pop();
}

void DialogLayer::wheelEvent(QWheelEvent* event) {
  // Nothing under the barrier scrolls.
  event->accept();
}

void DialogLayer::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) return QWidget::keyPressEvent(event);
  // Not passed on: the page under the dialog hears no keys.
  event->accept();
  if (options_.escapeDismissible && !held_) pop();
}

void DialogLayer::resizeEvent(QResizeEvent*) { holder_->setGeometry(rect()); }

// Walks the window's circular focus chain until it meets a usable widget inside the layer or is
// back at the start. It returns true even when none is found, since false would let Tab leave the
// dialog. During a fade the holder is hidden, so its controls are passed over.
bool DialogLayer::focusNextPrevChild(bool next) {
  QWidget* const start = QApplication::focusWidget() ? QApplication::focusWidget() : this;
  QWidget* w = start;
  do {
    w = next ? w->nextInFocusChain() : w->previousInFocusChain();
    if (w != this && isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
  } while (w && w != start);
  return true;
}

DialogLayer* openZumbDialog(QWidget* context, ZumbDialogOptions options, const std::function<QWidget*(DialogLayer*)>& build,
                            std::function<void(std::any)> deliver) {
  std::shared_ptr<Clock> clock = ClockScope::of(context);
  auto onPopped = [clock, deliver = std::move(deliver)](std::any value) {
    // The closure owns copies of the callback and the value, so delivery works after the layer is
    // gone.
    clock->schedule(Millis(0), [deliver, value = std::move(value)]() mutable { deliver(std::move(value)); });
  };
  auto* layer = new DialogLayer(clock, options, onPopped);
  OverlayHost::of(context)->addLayer(layer);
  QWidget* page = nullptr;
  try {
    page = build(layer);
  } catch (...) {
    // The destructor answers with an empty value, so `deliver` is still scheduled although the
    // exception goes on to the caller.
    delete layer;
    throw;
  }
  // Valid even if the builder popped the layer, as its deletion waits for the clock.
  layer->setPage(page);
  return layer;
}

}  // namespace zumbralo
