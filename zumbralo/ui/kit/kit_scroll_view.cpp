/*
 * Scrolls one content widget by moving it to a negative y inside the view, next to a hand-painted
 * bar that reads its geometry from the view. Wheel steps, centring and bar drags all end in
 * setOffset, which clamps to the content's present height and moves the content. relayout sizes
 * content and bar and clamps again; it runs on resizes, on the content's layout requests and when
 * gutter or look change. The bar keeps only the point where a drag holds the thumb, so the offset
 * lives in one place.
 */
#include "zumbralo/ui/kit/kit_scroll_view.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/ui_scale.h"

namespace zumbralo {

KitScrollView::KitScrollView(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
  content_->setParent(this);
  // The view places its content by hand, so it must hear the content's layout requests itself;
  // without the filter a text that grew would keep its old height.
  content_->installEventFilter(this);
  bar_ = new KitScrollBar(this);
  relayout();
}

void KitScrollView::setGutter(double gutter) {
  gutter_ = gutter;
  relayout();
}

void KitScrollView::setLook(Look look) {
  look_ = look;
  relayout();
  bar_->update();
}

int KitScrollView::contentHeightFor(int width) const {
  int h = content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
  return std::max({h, content_->minimumSizeHint().height(), content_->minimumHeight()});
}

int KitScrollView::contentHeight() const {
  // Must stay the same width as in relayout, or the scroll range would no longer match the content
  // as placed.
  return contentHeightFor(std::max(0, width() - static_cast<int>(std::ceil(gutter_))));
}

int KitScrollView::maxOffset() const { return std::max(0, contentHeight() - height()); }

void KitScrollView::setOffset(int offset) {
  offset = std::clamp(offset, 0, maxOffset());
  if (offset == offset_) return;
  offset_ = offset;
  content_->move(0, -offset_);
  bar_->update();
}

// A band at y 300, 40 high, in a view of 200 asks for offset 220; near either end the clamp wins
// and the band sits off centre.
void KitScrollView::centreOn(int y, int h) { setOffset(y + h / 2 - height() / 2); }

bool KitScrollView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_ && event->type() == QEvent::LayoutRequest) relayout();
  return QWidget::eventFilter(watched, event);
}

void KitScrollView::resizeEvent(QResizeEvent*) { relayout(); }

void KitScrollView::wheelEvent(QWheelEvent* event) {
  if (!scrolls()) return event->ignore();
  const QPoint pixels = event->pixelDelta();
  // A notch of 120 moves 48 pixels. Multiplying first keeps small angles: 30 gives 12, while 48 /
  // 120 alone would be 0.
  const int dy = !pixels.isNull() ? pixels.y() : event->angleDelta().y() * 48 / 120;
  setOffset(offset_ - dy);
  // Noted even when the offset was already at its end, so the gesture still counts for
  // wheelScrollsAround.
  lastWheel_ = ClockScope::of(this)->now();
  event->accept();
}

bool KitScrollView::wheelScrollsAround(const QWidget* widget) {
  for (const QWidget* w = widget ? enclosingWidget(widget) : nullptr; w; w = enclosingWidget(w)) {
    const auto* view = qobject_cast<const KitScrollView*>(w);
    if (view && view->lastWheel_ && ClockScope::of(view)->now() - *view->lastWheel_ < kWheelGestureGap) return true;
  }
  return false;
}

void KitScrollView::relayout() {
  const int contentWidth = std::max(0, width() - static_cast<int>(std::ceil(gutter_)));
  const int h = contentHeightFor(contentWidth);
  // Content that shrank may leave the old offset too large: at offset 300, content now 400 high in
  // a view of 200 gives 200. offset_ is then read back from where the content landed.
  content_->setGeometry(0, -std::clamp(offset_, 0, std::max(0, h - height())), contentWidth, h);
  offset_ = -content_->y();
  const double barWidth = look_.thickness + 2 * look_.sideMargin;
  bar_->setGeometry(width() - static_cast<int>(std::ceil(barWidth)), 0, static_cast<int>(std::ceil(barWidth)), height());
  bar_->setVisible(h > height());
  bar_->raise();
  bar_->update();
}

// ---- bar ----

KitScrollBar::KitScrollBar(KitScrollView* view) : QWidget(view), view_(view) {}

QRectF KitScrollBar::trackRect() const {
  const auto& look = view_->look();
  return QRectF(width() - look.sideMargin - look.thickness, look.endMargin, look.thickness,
                std::max(0.0, height() - 2 * look.endMargin));
}

QRectF KitScrollBar::thumbRect() const {
  const QRectF track = trackRect();
  const double content = std::max(1, view_->contentHeight());
  const double visible = std::min(1.0, view_->height() / content);
  // With the default look, a view of 200 over content of 800 has a track of 192 and a thumb of 48.
  // Tall content stops shrinking it at twice the thickness, or at the track's own height.
  const double length = std::max(track.height() * visible, std::min(track.height(), 2 * view_->look().thickness));
  const double range = view_->maxOffset();
  const double at = range > 0 ? view_->offset() / range : 0;
  return QRectF(track.left(), track.top() + at * (track.height() - length), track.width(), length);
}

void KitScrollBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  p.setPen(Qt::NoPen);
  const auto& look = view_->look();
  p.setBrush(look.track);
  p.drawRoundedRect(trackRect(), look.radius, look.radius);
  p.setBrush(look.thumb);
  p.drawRoundedRect(thumbRect(), look.radius, look.radius);
}

void KitScrollBar::dragTo(double y) {
  const QRectF track = trackRect();
  const double length = thumbRect().height();
  const double free = track.height() - length;
  if (free <= 0) return;
  // The inverse of thumbRect: the thumb's top within the free track, as a share of 0 to 1, becomes
  // the same share of maxOffset.
  const double at = std::clamp((y - grab_ - track.top()) / free, 0.0, 1.0);
  view_->setOffset(static_cast<int>(std::lround(at * view_->maxOffset())));
}

void KitScrollBar::mousePressEvent(QMouseEvent* event) {
  const QRectF thumb = thumbRect();
  const double y = event->position().y();
  // A press on the track brings the thumb's middle there, and the drag goes on from it.
  grab_ = y >= thumb.top() && y <= thumb.bottom() ? y - thumb.top() : thumb.height() / 2;
  dragTo(y);
  event->accept();
}

void KitScrollBar::mouseMoveEvent(QMouseEvent* event) {
  if (grab_ >= 0) dragTo(event->position().y());
}

void KitScrollBar::mouseReleaseEvent(QMouseEvent*) { grab_ = -1; }

}  // namespace zumbralo
