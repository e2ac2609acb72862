/*
 * Draws the pedal's battery as a small icon and shows its tooltip in a bubble on hover or click.
 * The indicator follows the battery provider: it creates, updates or drops the icon and shrinks to
 * nothing when there is no battery. The icon turns the battery and theme into a painter value on
 * each paint, and that value does the drawing. Blinking and hiding the tip run on timers from the
 * shared clock. The bubble belongs to the window rather than the indicator, so the indicator has
 * to remove it itself.
 */
#include "zumbralo/ui/qor/qor_battery_views.h"

#include <algorithm>

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/qor/qor_toolbar_rules.h"
#include "zumbralo/theme/app_theme.h"
#include "zumbralo/theme/colour.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/click_press.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/provider_binding.h"

namespace zumbralo {

namespace {

constexpr Colour kWeak{0xFFF5A623};
constexpr Colour kEmpty{0xFFFF5449};
constexpr Colour kCharge{0xFFB9EA52};

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The points are offsets from the icon's top left corner `o`, within its 25 by 12 area, so the
// charging and full looks put the bolt in the same place.
QPainterPath boltPath(QPointF o) {
  QPainterPath bolt;
  bolt.moveTo(o + QPointF(12.8, 1.8));
  for (const QPointF p : {QPointF(7.8, 6.8), QPointF(11, 6.8), QPointF(9.8, 10.2), QPointF(14.8, 5.2),
                          QPointF(11.6, 5.2)}) {
    bolt.lineTo(o + p);
  }
  bolt.closeSubpath();
  return bolt;
}

QString iconKey(const QorBattery& battery) {
  const QorBatteryLook look = battery.look();
  // Takes what follows the first dot of the look's name. A name of the form "X.bars" with 3 bars
  // shown gives "qor-battery-bars3". A name without a dot is used whole, since npos + 1 wraps to
  // 0.
  std::string key = "qor-battery-" + name(look).substr(name(look).find('.') + 1);
  if (look == QorBatteryLook::bars) key += std::to_string(battery.shownBars());
  return qs(key);
}

// The tooltip: a dark bubble over the window, deaf to the pointer.
class BatteryTip : public QWidget {
 public:
  BatteryTip(const QString& text, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* bubble = new QWidget(this);
    bubble->setObjectName("qor-battery-tip");
    auto* layout = new QHBoxLayout(bubble);
    layout->setContentsMargins(10, 7, 10, 7);
    label_ = new KitText({.spans = {{text}},
                          .font = kitLabelFont(13, 400),
                          .ink = [](const AppTheme&) { return QColor(0xF2, 0xF2, 0xF2); },
                          .maxLines = 0,
                          .align = Qt::AlignHCenter});
    layout->addWidget(label_);
    bubble_ = bubble;
    bubble->installEventFilter(this);
  }
  void place(QPointF topLeft) {
    const int w = static_cast<int>(kQorBatteryTipWidth);
    // The width is fixed and the text wraps, so the height has to be asked for that width. A
    // layout without such a dependency answers -1, and the size hint is used instead. The bubble
    // is in no layout of its own parent, so it gets its geometry by hand.
    const int bubbleHeight = bubble_->layout()->heightForWidth(w);
    const int h = bubbleHeight > 0 ? bubbleHeight : bubble_->sizeHint().height();
    setGeometry(QRect(topLeft.toPoint(), QSize(w, h)));
    bubble_->setGeometry(0, 0, w, h);
  }
  QString text() const { return label_->text(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Paints the background from the filter, before the bubble handles its own paint event.
    // Returning false lets that event go on, and the label, being a child, is drawn on top.
    if (watched == bubble_ && event->type() == QEvent::Paint) {
      QPainter p(bubble_);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(20, 20, 22, 230));
      p.drawRoundedRect(QRectF(bubble_->rect()), 8, 8);
    }
    return false;
  }

 private:
  QWidget* bubble_;
  KitText* label_;
};

}  // namespace

// ---- painter ----

QorBatteryPainter QorBatteryPainter::of(const QorBattery& battery, const AppTheme& theme, double blink) {
  const Colour well = theme.colourway.well;
  // The fixed colours are adjusted against the well they are drawn on, so that they stay visible
  // in themes whose well is close to them.
  const auto readable = [&](Colour c) { return qcolor(ensureContrast(c, well, theme.wellInk, 2)); };
  return {.look = battery.look(),
          .bars = battery.shownBars(),
          .ink = qcolor(theme.wellInk),
          .weak = readable(kWeak),
          .empty = readable(kEmpty),
          .charge = readable(kCharge),
          .well = qcolor(well),
          .blink = blink};
}

QColor QorBatteryPainter::outline() const {
  // Charging and two or more bars keep the plain ink; one bar or none turns to the weak colour.
  // The blink factor scales the alpha, so 0.25 leaves a quarter of the colour's own opacity.
  QColor body = ink;
  if (look == QorBatteryLook::low) {
    body = empty;
  } else if (look == QorBatteryLook::full) {
    body = charge;
  } else if (look == QorBatteryLook::bars && bars <= 1) {
    body = weak;
  }
  body.setAlphaF(body.alphaF() * blink);
  return body;
}

void QorBatteryPainter::paint(QPainter& p, QPointF o) const {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QColor body = outline();
  // The 1.5 wide stroke is centred on this rectangle, so insetting it by 0.75 puts the outer edge
  // at exactly 0 to 23 across and 0 to 12 down. The terminal takes the remaining 23 to 25, which
  // fills the icon's fixed size.
  const QRectF shell(o + QPointF(0.75, 0.75), o + QPointF(22.25, 11.25));
  const QRectF terminal(o.x() + 23, o.y() + (12 - 6) / 2.0, 2, 6);
  if (look == QorBatteryLook::full) {
    QPainterPath filled;
    // A fill has no stroke to widen it, so the shell grows by half the stroke to match the
    // outlined looks. The bolt is then painted in the well's colour and looks cut out.
    filled.addRoundedRect(shell.adjusted(-0.75, -0.75, 0.75, 0.75), 2.5, 2.5);
    p.fillPath(filled, body);
    p.fillRect(terminal, body);
    p.fillPath(boltPath(o), well);
    p.restore();
    return;
  }
  p.setPen(QPen(body, 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(shell, 2.5, 2.5);
  p.fillRect(terminal, body);
  if (look == QorBatteryLook::charging) {
    p.fillPath(boltPath(o), charge);
  } else if (look == QorBatteryLook::low) {
    p.fillRect(QRectF(o + QPointF(10.75, 3), o + QPointF(12.25, 7)), body);
    p.fillRect(QRectF(o + QPointF(10.75, 8), o + QPointF(12.25, 9.5)), body);
  } else if (look == QorBatteryLook::bars) {
    for (int i = 0; i < std::clamp(bars, 0, 4); ++i) {
      // The bars start at 2.6, 7.4, 12.2 and 17, each 4 wide. The fourth ends at 21, just inside
      // the outline's inner edge at 21.5, so the clamp to 4 keeps a larger count from running over
      // it.
      const double x = 2.6 + 4.8 * i;
      p.fillRect(QRectF(o + QPointF(x, 2), o + QPointF(x + 4, 10)), body);
    }
  }
  p.restore();
}

// ---- icon ----

QorBatteryIcon::QorBatteryIcon(std::shared_ptr<Clock> clock, QorBattery battery, QWidget* parent)
    : QWidget(parent), clock_(std::move(clock)), battery_(battery), halves_(*clock_), stop_(*clock_) {
  setFixedSize(25, 12);
  setObjectName(iconKey(battery_));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // An icon created with a low battery starts blinking at once; setBattery() would see no change
  // of look in that case.
  lookChanged(false);
}

QorBatteryIcon::~QorBatteryIcon() = default;

void QorBatteryIcon::setBattery(const QorBattery& battery) {
  const bool wasLow = battery_.look() == QorBatteryLook::low;
  battery_ = battery;
  setObjectName(iconKey(battery_));
  // Only entering or leaving the low look counts. A new reading that is still low must not start
  // the 10 seconds again, or frequent readings would keep the icon blinking.
  if (wasLow != (battery_.look() == QorBatteryLook::low)) lookChanged(wasLow);
  update();
}

void QorBatteryIcon::lookChanged(bool) {
  if (battery_.look() != QorBatteryLook::low) {
    stopBlink();
    return;
  }
  // Half a second at full strength, half a second at a quarter, for 10 s; then steady.
  blinking_ = true;
  dim_ = false;
  // `dim_` starts false, so the first half second is at full strength and the flag flips at 0.5 s,
  // 1 s and so on.
  halves_.startPeriodic(Millis(500), [this] {
    dim_ = !dim_;
    update();
  });
  stop_.start(Millis(10000), [this] { stopBlink(); });
}

void QorBatteryIcon::stopBlink() {
  halves_.stop();
  stop_.stop();
  blinking_ = false;
  // The stop may come during a dim half; without this reset the icon could stay faint.
  dim_ = false;
  update();
}

QorBatteryPainter QorBatteryIcon::painter() const {
  // Only the low look asks for the blink factor; the others are painted at full strength.
  return QorBatteryPainter::of(battery_, appTheme(this), battery_.look() == QorBatteryLook::low ? blinkFactor() : 1);
}

void QorBatteryIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setOpacity(groupOpacity(this));
  painter().paint(p, QPointF(0, 0));
}

// ---- indicator ----

QorBatteryIndicator::QorBatteryIndicator(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), clock_(container.read(clockProvider)), autoHide_(*clock_) {
  setObjectName("qor-battery");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 0, 0, 0);
  row->setSpacing(0);
  bindProvider(this, container, qorBatteryShownProvider, [this](const auto&) { refresh(); }, false);
  refresh();
}

QorBatteryIndicator::~QorBatteryIndicator() {
  // The tip is a child of the window and would outlive the indicator. The timer goes first so that
  // it cannot call back into an object being destroyed.
  autoHide_.stop();
  removeTip();
}

QSize QorBatteryIndicator::sizeHint() const {
  return icon_ && container_.read(qorBatteryShownProvider) ? QSize(static_cast<int>(width), 16) : QSize(0, 0);
}

void QorBatteryIndicator::refresh() {
  const std::optional<QorBattery> battery = container_.read(qorBatteryShownProvider);
  if (!battery) {
    if (icon_) icon_->deleteLater();
    // Cleared before setOpen(), which treats a missing icon as a reason to stay closed. Size 0 by
    // 0 then frees the place in the toolbar.
    icon_ = nullptr;
    setOpen(false);
    setAccessibleName(QString());
    setFixedSize(0, 0);
    return;
  }
  if (!icon_) {
    icon_ = new QorBatteryIcon(clock_, *battery);
    layout()->addWidget(icon_);
  } else {
    icon_->setBattery(*battery);
  }
  setAccessibleName(qs(battery->tooltip()));
  setFixedSize(static_cast<int>(width), 16);
  // An open tip is made again so that it shows the new reading.
  if (open_) placeTip();
}

void QorBatteryIndicator::setOpen(bool open, std::optional<Millis> autoHide) {
  // Each call drops the earlier countdown, so the time limit of a click cannot close a tip that
  // hovering opened later.
  autoHide_.stop();
  open_ = open && icon_ != nullptr;
  if (!open_) {
    removeTip();
    return;
  }
  placeTip();
  if (autoHide) autoHide_.start(*autoHide, [this] { setOpen(false); });
}

void QorBatteryIndicator::placeTip() {
  QWidget* top = window();
  const std::optional<QorBattery> battery = container_.read(qorBatteryShownProvider);
  if (!top || !battery) return;
  removeTip();
  auto* tip = new BatteryTip(qs(battery->tooltip()), top);
  tip_ = tip;
  // Half way along the indicator, 8 px under it, kept inside the window.
  const QPointF anchor = QPointF(mapTo(top, QPoint(static_cast<int>(width / 2), height()))) + QPointF(0, 8);
  tip->place(QPointF(qorBatteryTipLeft(anchor.x(), top->width()), anchor.y()));
  tip->show();
  tip->raise();
}

void QorBatteryIndicator::removeTip() {
  if (tip_) {
    tip_->hide();
    tip_->deleteLater();
  }
  tip_ = nullptr;
}

void QorBatteryIndicator::enterEvent(QEnterEvent*) {
  autoHide_.stop();
  // Hovering sets no time limit: the tip stays until the pointer leaves, a click closes it or the
  // battery goes.
  setOpen(true);
}

void QorBatteryIndicator::leaveEvent(QEvent*) {
  autoHide_.stop();
  setOpen(false);
}

// Qt sends the release to the widget that took the press, so the press is handled here for the
// toggle below to work.
void QorBatteryIndicator::mousePressEvent(QMouseEvent* event) { takeClickPress(event); }

void QorBatteryIndicator::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Toggles: a click while hovering closes the tip that entering opened, and the next one opens it
  // again for `tapShows`.
  setOpen(!open_, tapShows);
}

}  // namespace zumbralo
