/*
 * Draws and runs two push buttons whose whole state comes from their Params. setParams() and the
 * constructor both go through applyParams(), which derives enabling, cursor, opacity and
 * accessible name from whether there is an action. Sizes also depend on where the button sits in
 * the widget tree, so event() refreshes them when the parent changes or the widget is polished. A
 * press is recorded or accepted first, and the action runs on a left release inside the button.
 */
#include "zumbralo/ui/kit/zumb_button.h"

#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/symbol_icon.h"
#include "zumbralo/ui/kit/touch_targets.h"
#include "zumbralo/ui/kit/ui_scale.h"

namespace zumbralo {
namespace {

// The touch sizes are looked up from the widget itself, so an answer got before it had its final
// parent may no longer hold after these events.
bool isSizeEvent(QEvent::Type type) { return type == QEvent::ParentChange || type == QEvent::Polish; }

// What a screen reader learns of an icon button: a button named by its semantic label, which it
// can press while the button is enabled.
class IconButtonAccessible : public QAccessibleWidget {
 public:
  explicit IconButtonAccessible(ZumbIconButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
  // The action is copied out first, because running it may replace the parameters or delete the
  // button. Names other than the press action go to the base class.
  void doAction(const QString& name) override {
    if (name != pressAction()) return QAccessibleWidget::doAction(name);
    auto* button = static_cast<ZumbIconButton*>(widget());
    const auto action = button->params().onPressed;
    if (action && button->isEnabled()) action();
  }
};

// Qt asks a factory about objects of many classes; null leaves the others, ZumbButton among them,
// to the next factory or to Qt's default.
QAccessibleInterface* kitAccessible(const QString&, QObject* object) {
  if (auto* button = qobject_cast<ZumbIconButton*>(object)) return new IconButtonAccessible(button);
  return nullptr;
}

}  // namespace

// ---- ZumbButton ----

ZumbButton::ZumbButton(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  applyParams();
}

void ZumbButton::setParams(Params params) {
  params_ = std::move(params);
  applyParams();
}

void ZumbButton::applyParams() {
  const bool enabled = static_cast<bool>(params_.onPressed);
  // A disabled widget gets no mouse release, so a button that loses its action while held down
  // would otherwise stay drawn as pressed.
  if (!enabled) setPressed(false);
  setEnabled(enabled);
  setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setGroupOpacity(this, enabled ? 1.0 : 0.45);
  setAccessibleName(params_.label);
  // The widget's height is whole, while painting keeps the fractional faceHeight(); rounding up
  // keeps the face from being cut off at the bottom.
  setFixedHeight(static_cast<int>(std::ceil(faceHeight())));
  updateGeometry();
  update();
}

double ZumbButton::faceHeight() const { return TouchTargets::height(this, params_.height); }

QFont ZumbButton::labelFont() const {
  const double size = 19 * scale();
  return kitFont(size, 600, 0.12 * size);
}

FootswitchPainter ZumbButton::face() const {
  const AppTheme& theme = appTheme(this);
  return params_.footswitch ? FootswitchPainter::fs(theme, false, pressed_) : FootswitchPainter::plain(theme, pressed_);
}

// At a face height of 54 the box runs from 0 to 51, and from 2 to 51 when pressed. Only the top
// moves, so the centred label sinks by 1.
QRectF ZumbButton::labelRect() const {
  const double s = scale();
  const double top = pressed_ ? 2 * s : 0;
  return QRectF(26 * s, top, width() - 52 * s, faceHeight() - 3 * s - top);
}

QSize ZumbButton::sizeHint() const {
  const double s = scale();
  const double text = QFontMetricsF(labelFont()).horizontalAdvance(params_.label);
  // The 52 is the two side insets of 26 in labelRect(); the two must change together or labels
  // would be elided at their own hint. At scale 1 a text 100 wide gives 152, while one 40 wide
  // gives 92 and takes the default minimum of 104.
  const double w = std::max(params_.minWidth, text + 52 * s);
  return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(faceHeight()))};
}

// The height is fixed by applyParams(), so a new hint alone would not change it; it has to be set
// again here.
bool ZumbButton::event(QEvent* event) {
  if (isSizeEvent(event->type())) {
    setFixedHeight(static_cast<int>(std::ceil(faceHeight())));
    updateGeometry();
  }
  return QWidget::event(event);
}

void ZumbButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const AppTheme& theme = appTheme(this);
  paintLayer(p, size(), groupOpacity(this), [&](QPainter& q) {
    face().paintFace(q, QSizeF(width(), faceHeight()));
    q.setPen(qcolor(params_.footswitch ? theme.fsInk : theme.ink));
    q.setFont(labelFont());
    const QRectF box = labelRect();
    const QString text = QFontMetricsF(q.font()).elidedText(params_.label, Qt::ElideRight, box.width());
    q.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
  });
}

void ZumbButton::setPressed(bool pressed) {
  if (pressed_ == pressed) return;
  pressed_ = pressed;
  update();
}

void ZumbButton::mousePressEvent(QMouseEvent* event) {
  // The base class ignores the event, which passes the press on to the parent.
  if (event->button() != Qt::LeftButton || !params_.onPressed) return QWidget::mousePressEvent(event);
  setPressed(true);
}

// Coming back inside does not restore the press, since only mousePressEvent() sets it; the release
// then does nothing.
void ZumbButton::mouseMoveEvent(QMouseEvent* event) {
  // Leaving the button cancels the press.
  if (pressed_ && !rect().contains(event->position().toPoint())) setPressed(false);
}

void ZumbButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) return;
  setPressed(false);
  if (!rect().contains(event->position().toPoint())) return;
  // The action may replace the button's parameters or delete the button.
  const auto action = params_.onPressed;
  // The local copy keeps the function and its captures alive while it runs. No member may be
  // touched after this call.
  if (action) action();
}

// ---- ZumbIconButton ----

ZumbIconButton::ZumbIconButton(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  // The static runs its initialiser once per process, so the factory is installed with the first
  // icon button and not again for later ones.
  static const bool accessible = [] {
    QAccessible::installFactory(kitAccessible);
    return true;
  }();
  (void)accessible;
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  applyParams();
}

void ZumbIconButton::setParams(Params params) {
  params_ = std::move(params);
  applyParams();
}

// No height is fixed here, unlike in ZumbButton: the fixed size policy makes a layout use
// sizeHint() as it is.
void ZumbIconButton::applyParams() {
  const bool enabled = static_cast<bool>(params_.onPressed);
  setEnabled(enabled);
  setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setGroupOpacity(this, enabled ? 1.0 : 0.4);
  setAccessibleName(params_.semanticLabel);
  updateGeometry();
  update();
}

QColor ZumbIconButton::iconColor() const { return params_.color ? *params_.color : inheritedInk(this); }

QSize ZumbIconButton::sizeHint() const {
  const QMarginsF& m = params_.padding;
  double w = params_.size + m.left() + m.right();
  double h = params_.size + m.top() + m.bottom();
  // An icon of 24 with the default padding asks for 40 × 40; under touch targets each side is
  // raised to the minimum if it is smaller, and the icon keeps its size.
  if (TouchTargets::of(this)) {
    w = std::max(w, TouchTargets::minimumHeight);
    h = std::max(h, TouchTargets::minimumHeight);
  }
  return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

bool ZumbIconButton::event(QEvent* event) {
  if (isSizeEvent(event->type())) updateGeometry();
  return QWidget::event(event);
}

void ZumbIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QColor colour = iconColor();
  const qreal dpr = unitPixelRatio(this);
  // The key holds all that the pixmap is made from, so it is made again only when the icon,
  // colour, size or pixel ratio differs from the last paint. Anything new passed to symbolIcon()
  // must join the key.
  const QString key = QString("%1/%2/%3/%4").arg(params_.icon).arg(colour.rgba()).arg(params_.size).arg(dpr);
  if (key != iconKey_) {
    icon_ = symbolIcon(params_.icon, colour, params_.size, dpr);
    iconKey_ = key;
  }
  const QMarginsF& m = params_.padding;
  // The icon sits inside the padding, centred in whatever room the box has beyond it.
  const QRectF inner = QRectF(rect()).marginsRemoved(m);
  // In a box of 48 with padding 8, the inner part runs from 8 to 40, its centre is 24, and the
  // 24-wide icon spans 12 to 36.
  const QRectF box(inner.center() - QPointF(params_.size / 2, params_.size / 2), QSizeF(params_.size, params_.size));
  p.setOpacity(groupOpacity(this));
  // The source rectangle is in the pixmap's own pixels, the target in widget units.
  p.drawPixmap(box, icon_, QRectF(QPointF(0, 0), QSizeF(icon_.size())));
}

void ZumbIconButton::mousePressEvent(QMouseEvent* event) {
  if (!params_.onPressed) return QWidget::mousePressEvent(event);
  // Accepting the press makes this widget receive the matching release, even one outside it, which
  // the test in mouseReleaseEvent() then drops.
  event->accept();
}

void ZumbIconButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  const auto action = params_.onPressed;
  if (action) action();
}

}  // namespace zumbralo
