/*
 * Lets a preset row be dragged over others and reports where it was dropped. The row that was
 * pressed runs the whole gesture: pointerEvent() starts, moves and ends it, and hover() finds the
 * row under the pointer and calls dragOver() on it. That row stores its target in the shared
 * QorReorderDrag, whose changed signal makes the listening rows update their indicators and the
 * chip its hint. On release finishDrag() calls dropHere() on the last row hovered, which clears
 * the shared state before it calls onDrop. The scroller stands apart: it is fed pointer places
 * through update() and runs its own timer.
 */
#include "zumbralo/ui/qor/qor_preset_order_drag.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/image_blur.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/single_child.h"
#include "zumbralo/ui/kit/symbol_icon.h"
#include "zumbralo/ui/kit/ui_scale.h"

namespace zumbralo {

// ---- drag state ----

void QorReorderDrag::set(std::optional<int> dragging, std::optional<QorReorderTarget> target) {
  // dragOver() calls this on each pointer move, so without the check every pixel would make the
  // rows and the chip work again.
  if (dragging == dragging_ && target == target_) return;
  dragging_ = dragging;
  target_ = target;
  Q_EMIT changed();
}

// ---- auto-scroll ----

QorReorderScroller::QorReorderScroller(KitScrollView* controller, QString listKey)
    : controller_(controller), listKey_(std::move(listKey)) {}

QorReorderScroller::~QorReorderScroller() = default;

void QorReorderScroller::update(QPointF pointer) {
  if (!controller_ || controller_->height() <= 0) return;
  const double y = controller_->mapFromGlobal(pointer).y();
  speed_ = qorReorderScrollSpeed(y, controller_->height());
  if (speed_ == 0) {
    stop();
    return;
  }
  if (timer_) return;  // the running timer takes the new speed at its next tick
  position_ = controller_->offset();
  clock_ = ClockScope::of(controller_);
  timer_ = std::make_unique<Timer>(*clock_);
  timer_->startPeriodic(tick, [this] { step(); });
}

void QorReorderScroller::step() {
  if (!controller_) return stop();
  // position_ keeps the fraction that the whole-pixel offset loses: from 100 at 0.4 a tick it goes
  // 100.4, 100.8, 101.2, and the offset 100, 101, 101. Clamping position_ itself lets the list
  // turn back at once at an end.
  position_ = std::clamp(position_ + speed_, 0.0, static_cast<double>(controller_->maxOffset()));
  controller_->setOffset(static_cast<int>(std::lround(position_)));
}

void QorReorderScroller::stop() {
  speed_ = 0;
  timer_.reset();
}

// ---- indicator ----

namespace {

// How far the line bars reach past the row: the gap between two rows.
constexpr int kBarReach = 3;
constexpr double kBar = 3;
constexpr double kOutline = 2;
constexpr double kOutlineRadius = 4;
constexpr double kSwapIcon = 18;

bool isMouse(const QMouseEvent* event) {
  const QPointingDevice* device = event->pointingDevice();
  const auto type = device ? device->type() : QInputDevice::DeviceType::Unknown;
  // A touch or a pen that the platform turned into mouse events still holds first.
  return (type == QInputDevice::DeviceType::Mouse || type == QInputDevice::DeviceType::TouchPad) &&
         event->source() == Qt::MouseEventNotSynthesized;
}

// Gap n lies above row n, so a row touches two of them: row 3 has gaps 3 and 4.
bool belongsTo(const QorReorderTarget& target, int index) {
  return target.isSwap ? target.swapWith == index : (target.gap == index || target.gap == index + 1);
}

}  // namespace

// Drawn over a row and the gaps above and below it, beside the row in its parent (a child could
// not reach into the gaps), transparent to the pointer.
class QorReorderIndicator : public QWidget {
 public:
  QorReorderIndicator(QorReorderRow* row, Millis half) : QWidget(row->parentWidget()), row_(row), blink_(half) {
    setObjectName("qor-reorder-indicator");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    blink_.onTick([this] { update(); });
    // Each finished half starts the other way, 1 to 0.35 and back, for as long as the tween is
    // left running.
    blink_.onDone([this] { blink_.animateTo(blink_.target() >= 1 ? QorReorderRow::blinkLow : 1.0, clock_); });
    animate_ = half > Millis(0);
  }

  void showAs(QorReorderRow::Indicator kind) {
    kind_ = kind;
    if (kind == QorReorderRow::Indicator::none) {
      blink_.jumpTo(1);
      hide();
      return;
    }
    place();
    raise();
    show();
    update();
    // A switch between kinds while the blink runs leaves it in its phase; only a fresh one takes
    // the row's clock and starts from the low end.
    if (!animate_) {
      blink_.jumpTo(1);
    } else if (!blink_.isAnimating()) {
      clock_ = ClockScope::of(row_);
      blink_.jumpTo(QorReorderRow::blinkLow);
      blink_.animateTo(1, clock_);
    }
  }

  void place() {
    // Geometry is in the parent's coordinates, so it holds only while both share a parent. A row
    // at y 100 with height 40 gives an indicator at 97 with height 46.
    if (!row_ || parentWidget() != row_->parentWidget()) return;
    setGeometry(row_->geometry().adjusted(0, -kBarReach, 0, kBarReach));
  }

  double opacity() const { return blink_.value(); }
  bool blinking() const { return blink_.isAnimating(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!row_ || kind_ == QorReorderRow::Indicator::none) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity());
    // The list lies on the LCD in every colourway: its accent reads there, the face's may not.
    const QColor accent = qcolor(appTheme(this).screen.accent);
    const QRectF box(0, kBarReach, width(), row_->height());
    const QWidget* list = parentWidget();
    if (kind_ == QorReorderRow::Indicator::swap) {
      p.setPen(QPen(accent, kOutline));
      p.setBrush(Qt::NoBrush);
      const double inset = kOutline / 2;
      p.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), kOutlineRadius, kOutlineRadius);
      const qreal ratio = unitPixelRatio(this);
      QPixmap icon = symbolIcon("swap_horiz", accent, kSwapIcon, ratio);
      if (!icon.isNull()) {
        icon = icon.transformed(QTransform().rotate(90));
        icon.setDevicePixelRatio(ratio);
        const QRectF at(box.right() - 8 - kSwapIcon, box.center().y() - kSwapIcon / 2, kSwapIcon, kSwapIcon);
        p.drawPixmap(at, icon, QRectF(icon.rect()));
      }
      return;
    }
    // The bar lies in the gap next to the row; where the list ends there is no gap, and the bar
    // comes inside the row's edge instead of being cut away.
    double top = 0;
    if (kind_ == QorReorderRow::Indicator::lineAbove) {
      // Row at y 6: room 3, top 0, the bar fills the gap. Row at y 0: room 0, top 3, the bar lies
      // on the row's own first pixels.
      const int room = std::clamp(row_->y(), 0, kBarReach);
      top = box.top() - room;
    } else {
      // QRect's bottom is y + height - 1, hence the extra 1. In a list 200 high, a row at y 160
      // with height 40 has bottom 199 and room 0, so the bar starts at 40 where the row spans 3 to
      // 43.
      const int room = list ? std::clamp(list->height() - row_->geometry().bottom() - 1, 0, kBarReach) : kBarReach;
      top = box.bottom() + room - kBar;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawRoundedRect(QRectF(0, top, width(), kBar), kBar / 2, kBar / 2);
  }

 private:
  QPointer<QorReorderRow> row_;
  QorReorderRow::Indicator kind_ = QorReorderRow::Indicator::none;
  std::shared_ptr<Clock> clock_;
  Tween blink_;
  bool animate_ = true;
};

// While a drag runs: Escape gives it up, and so does the application going to the background (the
// release would never come).
class QorReorderCancelWatch : public QObject {
 public:
  // Filters the whole application, since the key goes to whatever has the focus, not to the row.
  explicit QorReorderCancelWatch(QorReorderRow* row) : QObject(row), row_(row) { qApp->installEventFilter(this); }
  ~QorReorderCancelWatch() override {
    if (qApp) qApp->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool escape = event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
    const bool away = watched == qApp && event->type() == QEvent::ApplicationStateChange &&
                      QGuiApplication::applicationState() != Qt::ApplicationActive;
    if ((escape || away) && row_ && row_->dragged()) {
      // finishDrag() only schedules this watch for deletion, so it is still alive for the return.
      // Escape is swallowed, so it does nothing else during a drag, while the state change goes on
      // to others.
      row_->finishDrag(false);
      return escape;
    }
    return false;
  }

 private:
  QPointer<QorReorderRow> row_;
};

// ---- row ----

QorReorderRow::QorReorderRow(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  if (params_.child) {
    holdChild(this, params_.child);
    // The filter sits on the child and the widgets below it, so the row sees a press before the
    // chip inside does.
    watch(params_.child);
  }
  installEventFilter(this);
  listen();
}

// The chip belongs to the window and the indicator to the row's parent, so neither would go with
// the row by itself. A drag cut short here clears the shared state but calls no onDragStop.
QorReorderRow::~QorReorderRow() {
  // Only what the row itself made goes: the rail's callbacks may already be gone with it.
  delete chip_;
  delete cancelWatch_;
  cancelWatch_ = nullptr;
  delete indicatorView_;
  if (dragged_ && drag_) drag_->set(std::nullopt, std::nullopt);
}

// Listens anew only when the drag object changed, but always works out the indicator, since a new
// index can move it to or from this row.
void QorReorderRow::setParams(Params params) {
  params.child = params_.child;
  const bool sameDrag = params.drag == params_.drag;
  params_ = std::move(params);
  if (!sameDrag) listen();
  rebuildIndicator();
}

void QorReorderRow::listen() {
  disconnect(listening_);
  drag_ = params_.drag;
  if (drag_) listening_ = connect(drag_, &QorReorderDrag::changed, this, [this] { rebuildIndicator(); });
}

void QorReorderRow::watch(QObject* object) {
  object->installEventFilter(this);
  for (QObject* child : object->children()) {
    if (child->isWidgetType()) watch(child);
  }
}

double QorReorderRow::indicatorOpacity() const { return indicatorView_ ? indicatorView_->opacity() : 0; }

bool QorReorderRow::blinking() const { return indicatorView_ && indicatorView_->blinking(); }

bool QorReorderRow::eventFilter(QObject* watched, QEvent* event) {
  const bool onSelf = watched == this;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      return pointerEvent(static_cast<QMouseEvent*>(event), onSelf);
    case QEvent::ChildAdded: {
      QObject* child = static_cast<QChildEvent*>(event)->child();
      if (!onSelf && child->isWidgetType()) watch(child);
      break;
    }
    case QEvent::Move:
    case QEvent::Resize:
      // The indicator is a sibling, so it does not follow the row by itself.
      if (onSelf && indicatorView_) indicatorView_->place();
      break;
    case QEvent::Hide:
      if (onSelf) {
        // Rows hidden by a rebuild of the list end their drag.
        if (dragged_) finishDrag(false);
        forgetPress();
        indicator_ = Indicator::none;
        if (indicatorView_) indicatorView_->showAs(Indicator::none);
      }
      break;
    case QEvent::Show:
      // rebuildIndicator() gives a hidden row none, so a target set meanwhile is caught up with
      // here.
      if (onSelf) rebuildIndicator();
      break;
    default: break;
  }
  return false;
}

// Returns true to keep the event from the widget it was meant for. Before a drag starts, presses,
// moves and releases inside the child pass on, so a plain click still works; while it runs, all
// three are kept.
bool QorReorderRow::pointerEvent(QMouseEvent* event, bool onSelf) {
  const QPointF global = event->globalPosition();
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      if (event->button() != Qt::LeftButton) return dragged_;
      if (dragged_) return true;
      // A press the child ignores comes again at the row itself, as Qt passes it up to the parent;
      // the flag keeps it from restarting the hold.
      if (!pressed_) {
        pressed_ = true;
        holdForm_ = !isMouse(event);
        pressedAt_ = pointer_ = global;
        if (holdForm_) {
          clock_ = ClockScope::of(this);
          hold_ = std::make_unique<Timer>(*clock_);
          hold_->start(longPress, [this] {
            if (pressed_ && !dragged_) startDrag(pointer_);
          });
        }
      }
      // Taken here when nothing inside took it, so that the pointer stays with the row.
      return onSelf;
    case QEvent::MouseMove: {
      if (!pressed_ && !dragged_) return false;
      pointer_ = global;
      if (dragged_) {
        moveDrag(global);
        return true;
      }
      const double moved = QLineF(pressedAt_, global).length();
      if (holdForm_) {
        // Moving before the hold is up is no drag: the touch scrolls or taps as it would.
        if (moved > QApplication::startDragDistance()) forgetPress();
        return false;
      }
      // With a drag distance of 10, 9 px is still a click and 10 starts the drag. The button check
      // ignores moves left over from a press whose release never came.
      if (!(event->buttons() & Qt::LeftButton) || moved < QApplication::startDragDistance()) return false;
      startDrag(global);
      if (dragged_) moveDrag(global);
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (event->button() != Qt::LeftButton) return dragged_;
      if (dragged_) {
        pointer_ = global;
        finishDrag(true);
        return true;
      }
      forgetPress();
      return false;
    default: return false;
  }
}

void QorReorderRow::forgetPress() {
  pressed_ = false;
  hold_.reset();
}

void QorReorderRow::startDrag(QPointF global) {
  if (!drag_) return forgetPress();
  hold_.reset();
  dragged_ = true;
  // Set before the chip is made, whose first size comes from the hint for this state.
  drag_->set(params_.index, std::nullopt);
  setGroupOpacity(this, draggedOpacity);
  chip_ = new QorReorderChip(params_.label, drag_, window());
  // A pointer at (100, 100) in the window puts the card at (112, 60); place() then takes off the
  // shadow, so the widget starts at (102, 50).
  chip_->place((window()->mapFromGlobal(global) + QPointF(chipOffset)).toPoint());
  chip_->show();
  cancelWatch_ = new QorReorderCancelWatch(this);
  hover(global);
}

void QorReorderRow::moveDrag(QPointF global) {
  if (chip_) chip_->place((window()->mapFromGlobal(global) + QPointF(chipOffset)).toPoint());
  hover(global);
  if (params_.onDragUpdate) {
    const auto onDragUpdate = params_.onDragUpdate;
    onDragUpdate(global);
  }
}

void QorReorderRow::hover(QPointF global) {
  QorReorderRow* row = rowAt(global);
  if (row != over_) {
    // The old row leaves first, so that it can only clear its own target, not the one the new row
    // is about to set.
    if (over_) over_->dragLeave();
    over_ = row;
  }
  if (over_) over_->dragOver(params_.index, over_->mapFromGlobal(global));
}

// Starts at the deepest widget under the pointer and climbs to the nearest row; null away from any
// row or outside the window. The result may be the dragged row itself.
QorReorderRow* QorReorderRow::rowAt(QPointF global) const {
  QWidget* top = window();
  // The chip and the indicators take no pointer, so the window looks through them.
  for (QWidget* w = top->childAt(top->mapFromGlobal(global).toPoint()); w; w = w->parentWidget()) {
    if (auto* row = qobject_cast<QorReorderRow*>(w)) return row;
  }
  return nullptr;
}

void QorReorderRow::finishDrag(bool drop) {
  if (!dragged_) return;
  const int index = params_.index;
  QPointer<QorReorderRow> over = over_;
  over_ = nullptr;
  // Cleared before anything is called, so that a Hide or a second release during the drop finds no
  // drag to end.
  dragged_ = false;
  forgetPress();
  // Later: a drag ends while Qt walks the window's children (a row hidden with its window).
  if (chip_) {
    chip_->hide();
    chip_->deleteLater();
    chip_ = nullptr;
  }
  if (cancelWatch_) cancelWatch_->deleteLater();
  cancelWatch_ = nullptr;
  setGroupOpacity(this, 1.0);
  // Copied before dropHere(): onDrop may rebuild the list and delete this row, so nothing below
  // may touch a member.
  const QPointer<QorReorderDrag> drag = drag_;
  const auto onDragStop = params_.onDragStop;
  if (over) {
    if (drop) {
      over->dropHere(index);
    } else {
      over->dragLeave();
    }
  }
  // The rail's callbacks only while its drag lives: it goes with the rail.
  if (!drag) return;
  // After a drop dropHere() has cleared this already and set() stays silent; it matters for a drag
  // given up or released away from a row.
  drag->set(std::nullopt, std::nullopt);
  if (onDragStop) onDragStop();
}

void QorReorderRow::dragOver(int dragged, QPointF pointer) {
  if (!drag_ || width() <= 0 || height() <= 0) return;
  const QorReorderTarget zone = qorReorderZone(params_.index, pointer.y(), height());
  std::optional<QorReorderTarget> target;
  // A zone that yields no order for this preset is stored as no target: no indicator shows and a
  // drop there does nothing.
  if (zone.orderFor(dragged)) target = zone;
  drag_->set(dragged, target);
}

void QorReorderRow::dragLeave() {
  if (!drag_) return;
  const std::optional<QorReorderTarget> target = drag_->target();
  // Clears only a target this row touches; the preset stays marked as dragged.
  if (target && belongsTo(*target, params_.index)) drag_->set(drag_->dragging(), std::nullopt);
}

void QorReorderRow::dropHere(int dragged) {
  if (!drag_) return;
  // The last dragOver() decided the target, not the place of the release. It is read before the
  // state is cleared, and clearing first takes the indicators down before onDrop runs.
  const std::optional<QorReorderTarget> taken = drag_->target();
  drag_->set(std::nullopt, std::nullopt);
  if (!taken || !params_.onDrop) return;
  const auto onDrop = params_.onDrop;
  onDrop(dragged, *taken);
}

void QorReorderRow::rebuildIndicator() {
  Indicator kind = Indicator::none;
  const std::optional<QorReorderTarget> target = drag_ ? drag_->target() : std::nullopt;
  const int index = params_.index;
  if (target && isVisible()) {
    if (target->isSwap && target->swapWith == index) {
      kind = Indicator::swap;
    } else if (!target->isSwap && target->gap == index) {
      kind = Indicator::lineAbove;
    } else if (!target->isSwap && index == 49 && target->gap == 50) {
      // Gap 4 is drawn by row 4 alone, above it; gap 50 has no row 50, so the last row draws it
      // below.
      kind = Indicator::lineBelow;
    }
  }
  if (kind == indicator_ && (kind == Indicator::none || indicatorView_)) return;
  indicator_ = kind;
  if (kind != Indicator::none && (!indicatorView_ || indicatorView_->parentWidget() != parentWidget())) {
    delete indicatorView_;
    if (!parentWidget()) return;
    indicatorView_ = new QorReorderIndicator(this, qorAnimDuration(params_.container, blinkHalf));
  }
  if (indicatorView_) indicatorView_->showAs(kind);
}

// ---- chip ----

namespace {

constexpr double kChipPadX = 12;
constexpr double kChipPadY = 8;
constexpr double kChipRadius = 8;

QFont chipLabelFont() { return kitFont(13, 600); }
QFont chipHintFont() { return kitFont(11, 400); }

}  // namespace

QorReorderChip::QorReorderChip(QString label, QorReorderDrag* drag, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), drag_(drag) {
  setObjectName("qor-reorder-chip");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (drag_) connect(drag_, &QorReorderDrag::changed, this, [this] { refit(); });
  refit();
}

QString QorReorderChip::hint() const {
  return QString::fromStdString(qorReorderHint(drag_ ? drag_->target() : std::nullopt));
}

void QorReorderChip::refit() {
  const QFontMetricsF labelMetrics(chipLabelFont());
  const QFontMetricsF hintMetrics(chipHintFont());
  const double textWidth = std::max(labelMetrics.horizontalAdvance(label_), hintMetrics.horizontalAdvance(hint()));
  // A text 100.4 wide gives 124.4, rounded up to 125, and the widget 145 with the shadow on both
  // sides.
  const double cardWidth = std::ceil(textWidth + 2 * kChipPadX);
  const double cardHeight = std::ceil(labelMetrics.height() + 2 + hintMetrics.height() + 2 * kChipPadY);
  resize(static_cast<int>(cardWidth) + 2 * shadow, static_cast<int>(cardHeight) + 2 * shadow);
  update();
}

void QorReorderChip::place(QPoint at) {
  move(at - QPoint(shadow, shadow));
  raise();
}

void QorReorderChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appTheme(this);
  const QRectF card = QRectF(rect()).adjusted(shadow, shadow, -shadow, -shadow);
  paintBlurred(p, QRectF(rect()), sigmaOfBlurRadius(8), [&](QPainter& q) {
    q.setPen(Qt::NoPen);
    q.setBrush(QColor(0, 0, 0, 110));
    q.drawRoundedRect(card.translated(0, 3), kChipRadius, kChipRadius);
  });
  p.setPen(QPen(qcolorAt(theme.accent, 0.8), 1));
  p.setBrush(qcolor(theme.face));
  p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kChipRadius, kChipRadius);
  const QFontMetricsF labelMetrics(chipLabelFont());
  const QFontMetricsF hintMetrics(chipHintFont());
  const QRectF text = card.adjusted(kChipPadX, kChipPadY, -kChipPadX, -kChipPadY);
  p.setFont(chipLabelFont());
  p.setPen(qcolor(theme.ink));
  p.drawText(QRectF(text.left(), text.top(), text.width(), labelMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
             label_);
  p.setFont(chipHintFont());
  p.setPen(qcolor(theme.inkMuted));
  p.drawText(QRectF(text.left(), text.top() + labelMetrics.height() + 2, text.width(), hintMetrics.height()),
             Qt::AlignLeft | Qt::AlignVCenter, hint());
}

}  // namespace zumbralo
