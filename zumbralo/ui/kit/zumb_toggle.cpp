/*
 * Draws an on/off switch whose value belongs to its owner. A release only reports the opposite
 * value; the knob moves when the owner answers with setParams, which gives slide_ and fill_ a new
 * target. Their ticks repaint the switch, and those of fill_ also the glow, which lies on a layer
 * outside the widget. Lengths are mostly scaled from a switch 46 high through switchHeight(), so
 * painting, glow and size hint agree.
 */
#include "zumbralo/ui/kit/zumb_toggle.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/touch_targets.h"

namespace zumbralo {
namespace {

double glowSigmaFor(double h) { return sigmaOfBlurRadius(8 * h / 46); }

}  // namespace

ZumbToggle::ZumbToggle(Params params, QWidget* parent)
    : QWidget(parent),
      params_(std::move(params)),
      slide_(transition, cubicCurve(0.4, 0.15, 0.3, 1.0), params_.value ? 1 : 0),
      fill_(transition, {}, params_.value ? 1 : 0) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  slide_.onTick([this] { update(); });
  // The glow does not follow the knob, so only the fill's ticks have to repaint its layer.
  fill_.onTick([this] {
    update();
    glow_->update();
  });
  glow_.attach(this, {}, [this](QPainter& p, const QRectF& box) {
    // The on-fill's glow, where it reaches past the switch.
    const double h = switchHeight();
    const double e = 5 * h / 46;
    // This must stay the same rectangle as the on-fill in paintEvent, or the glow would not line
    // up with it.
    const QRectF fill = switchRect().translated(box.topLeft()).adjusted(0.85 * e, 0.85 * e, -0.85 * e, -0.85 * e);
    QColor colour = qcolor(appTheme(this).selectFill);
    colour.setAlphaF(0.35f);
    // The fade is put on the painter and not into the colour, so the cache key stays the same
    // while the fill runs.
    p.setOpacity(p.opacity() * fill_.value());
    blur_.paint(p, fill, glowSigmaFor(h), QString("toggle-glow/%1").arg(colour.rgba()), [&](QPainter& q) {
      q.setPen(Qt::NoPen);
      q.setBrush(colour);
      q.drawRoundedRect(fill, h / 2, h / 2);
    });
  });
  applyParams(false);
}

void ZumbToggle::setParams(Params params) {
  params_ = std::move(params);
  applyParams(true);
}

// Brings everything that depends on params_ up to date. The constructor jumps to the value; later
// changes animate on the clock looked up at that moment. The glow's reach and the fixed size are
// renewed too, since the height may have changed.
void ZumbToggle::applyParams(bool animate) {
  const bool enabled = static_cast<bool>(params_.onChanged);
  setEnabled(enabled);
  setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setGroupOpacity(this, enabled ? 1.0 : 0.4);
  const double target = params_.value ? 1 : 0;
  if (animate) {
    slide_.animateTo(target, ClockScope::of(this));
    fill_.animateTo(target, ClockScope::of(this));
  } else {
    slide_.jumpTo(target);
    fill_.jumpTo(target);
  }
  const double reach = 3 * glowSigmaFor(switchHeight());
  glow_->setReach({reach, reach, reach, reach});
  setFixedSize(sizeHint());
  updateGeometry();
  update();
  glow_->update();
}

double ZumbToggle::switchHeight() const {
  // Under TouchTargets a height of 26 becomes 30, and one of 40 stays 40; the width grows in
  // proportion.
  return TouchTargets::of(this) ? std::max(params_.height, 30.0) : params_.height;
}

double ZumbToggle::bandPadding() const {
  // Half of what is missing to the minimum height goes above the switch and half below; a taller
  // switch gets none.
  return TouchTargets::of(this) ? std::max((TouchTargets::minimumHeight - switchHeight()) / 2, 0.0) : 0;
}

QRectF ZumbToggle::switchRect() const { return {0, bandPadding(), switchWidth(), switchHeight()}; }

QRectF ZumbToggle::knobRect() const {
  // For a height of 26 the width is about 58.8, the margin e 2.8 and the knob 20.3. The travel t
  // is then 32.8, so the knob's left edge runs from 2.8 to 35.6 and ends with the same margin on
  // the right.
  const double h = switchHeight();
  const double e = 5 * h / 46;
  const double k = h - 2 * e;
  const double t = switchWidth() - k - 2 * e;
  return {e + slide_.value() * t, bandPadding() + e, k, k};
}

QSize ZumbToggle::sizeHint() const {
  return {static_cast<int>(std::ceil(switchWidth())),
          static_cast<int>(std::ceil(switchHeight() + 2 * bandPadding()))};
}

bool ZumbToggle::event(QEvent* event) {
  // TouchTargets can answer differently under another parent, and a fixed size does not follow the
  // hint by itself.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Polish) setFixedSize(sizeHint());
  return QWidget::event(event);
}

void ZumbToggle::paintEvent(QPaintEvent*) {
  const AppTheme& theme = appTheme(this);
  const Colour well = theme.colourway.well;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintLayer(p, size(), groupOpacity(this), [&](QPainter& q) {
    const double h = switchHeight();
    const double e = 5 * h / 46;
    const QRectF track = switchRect();
    const double radius = h / 2;
    q.setPen(QPen(qcolor(theme.colourway.divider), 1));
    q.setBrush(verticalGradient(track, {{0.0, qcolor(lerp(well, kBlack, 0.35))}, {1.0, qcolor(well)}}));
    const QRectF edge = track.adjusted(0.5, 0.5, -0.5, -0.5);
    q.drawRoundedRect(edge, radius - 0.5, radius - 0.5);
    q.setPen(Qt::NoPen);
    q.setBrush(verticalGradient(track, {{0.0, QColor(0, 0, 0, 0x66)}, {0.35, QColor(0, 0, 0, 0)}}));
    q.drawRoundedRect(track, radius, radius);

    if (fill_.value() > 0) {
      const QRectF on = track.adjusted(0.85 * e, 0.85 * e, -0.85 * e, -0.85 * e);
      q.save();
      q.setOpacity(q.opacity() * fill_.value());
      q.setBrush(verticalGradient(on, {{0.0, qcolor(theme.selectFillLo)}, {0.5, qcolor(theme.selectFill)},
                                       {1.0, qcolor(theme.selectFillHi)}}));
      // The radius exceeds half the inset height; Qt limits it, which leaves a full pill.
      q.drawRoundedRect(on, radius, radius);
      q.restore();
    }
    paintKnob(q, knobRect(), h / 46);
  });
}

void ZumbToggle::paintKnob(QPainter& p, const QRectF& knob, double scale) {
  const PedalColourway& w = appTheme(this).colourway;
  const double k = knob.width();
  // The shadow disc, blurred and moved down.
  const QRectF disc = knob.translated(0, 2.5 * scale);
  p.save();
  p.translate(disc.topLeft());
  const QRectF local(QPointF(0, 0), disc.size());
  blur_.paint(p, local, 2.5 * scale, "toggle-knob-shadow", [&](QPainter& q) {
    q.setPen(Qt::NoPen);
    q.setBrush(QColor(0, 0, 0, 0x73));
    q.drawEllipse(local);
  });
  p.restore();

  // The radius is a fraction of the knob's side.
  QRadialGradient ball(alignmentPoint(knob, -0.24, -0.4), 0.8 * k);
  ball.setColorAt(0, qcolor(w.knobHi));
  ball.setColorAt(0.55, qcolor(w.knob));
  ball.setColorAt(1, qcolor(w.knobLo));
  p.setPen(Qt::NoPen);
  p.setBrush(ball);
  p.drawEllipse(knob);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(qcolor(w.knobLo), 1));
  p.drawEllipse(knob.center(), k / 2 - 0.5, k / 2 - 0.5);
  p.setPen(QPen(QColor(255, 255, 255, 0x2E), 1.5));
  // This 1.5 wide ring spans 1 to 2.5 inside the rim, directly within the 1 wide ring before it.
  p.drawEllipse(knob.center(), k / 2 - 1.75, k / 2 - 1.75);
}

void ZumbToggle::mousePressEvent(QMouseEvent* event) {
  if (!params_.onChanged) return QWidget::mousePressEvent(event);
  // Accepting the press makes Qt send the matching release here.
  event->accept();
}

void ZumbToggle::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the widget cancels the tap. The band above and below the switch belongs to
  // the widget and counts as a hit.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  // Copies are taken because the handler may call setParams, which replaces the stored function
  // while it runs, or may destroy the switch. No member is touched after the call.
  const auto onChanged = params_.onChanged;
  const bool value = params_.value;
  if (onChanged) onChanged(!value);
}

}  // namespace zumbralo
