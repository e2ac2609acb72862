/*
 * Paints small controls whose theme colours and group opacity are looked up at paint time, so a
 * repaint is enough to follow a change around them. LedButton sends both construction and
 * setParams() through applyParams(), which derives enabled state, size and glow from one set of
 * parameters; the glow layer must be attached before that. ZumbSpinner takes a clock when shown,
 * repaints on a timer and computes its angle from elapsed time, so a late frame does not slow the
 * turn. PanelCell paints nothing itself and stacks text lines around the control it is given.
 */
#include "zumbralo/ui/kit/zumb_pieces.h"

#include <cmath>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "zumbralo/runtime/animation.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"

namespace zumbralo {
namespace {

// One line of text drawn in a fixed font, centred; its colour asked at paint time.
class LineText : public QWidget {
 public:
  LineText(QString text, QFont font, std::function<QColor(const QWidget*)> colour)
      : text_(std::move(text)), font_(std::move(font)), colour_(std::move(colour)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    const QFontMetricsF m(font_);
    // Rounded up, so a fraction of a pixel does not cause the text to be elided at its own
    // preferred size.
    return {static_cast<int>(std::ceil(m.horizontalAdvance(text_))), static_cast<int>(std::ceil(m.height()))};
  }
  // A minimum width of zero lets a layout squeeze the line below its text, and painting then
  // shortens it with an ellipsis.
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
  const QString& text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setOpacity(groupOpacity(this));
    p.setFont(font_);
    p.setPen(colour_(this));
    const QString shown = QFontMetricsF(font_).elidedText(text_, Qt::ElideRight, width());
    p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, shown);
  }

 private:
  QString text_;
  QFont font_;
  std::function<QColor(const QWidget*)> colour_;
};

}  // namespace

// ---- LedButton ----

LedButton::LedButton(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  glow_.attach(this, {}, [this](QPainter& p, const QRectF& box) {
    if (!params_.on) return;
    QColor colour = params_.color;
    colour.setAlphaF(0.45f);
    const double h = box.height();
    // The key includes the colour with its alpha, so glows of different colours are asked for
    // under different keys.
    blur_.paint(p, box, glowSigma(), QString("led/%1").arg(colour.rgba()), [&](QPainter& q) {
      q.setPen(Qt::NoPen);
      q.setBrush(colour);
      q.drawRoundedRect(box, h / 2, h / 2);
    });
  });
  applyParams();
}

void LedButton::setParams(Params params) {
  params_ = std::move(params);
  applyParams();
}

double LedButton::glowSigma() const { return sigmaOfBlurRadius(0.6 * params_.height); }

void LedButton::applyParams() {
  // Having a tap handler is what makes the LED enabled; there is no separate switch for it.
  const bool enabled = static_cast<bool>(params_.onTap);
  setEnabled(enabled);
  setAccessibleName(params_.label);
  setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setGroupOpacity(this, enabled ? 1.0 : 0.5);
  // A Gaussian blur has all but vanished three sigmas out, so this margin leaves room for the glow
  // without a visible cut.
  const double reach = 3 * glowSigma();
  glow_->setReach({reach, reach, reach, reach});
  setFixedSize(sizeHint());
  // The glow is drawn by a layer of its own, so repainting the button alone would leave an old
  // glow in place.
  glow_->update();
  update();
}

// The default height of 14 gives 22.4 by 14, rounded up to 23 by 14.
QSize LedButton::sizeHint() const {
  const double h = params_.height;
  return {static_cast<int>(std::ceil(1.6 * h)), static_cast<int>(std::ceil(h))};
}

void LedButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  const double h = height();
  // Half of the 1.5 pixel pen lies outside the path, so an inset of 0.75 keeps the outline within
  // the widget. The corner radius shrinks by the same amount.
  const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
  if (params_.on) {
    p.setBrush(params_.color);
    p.setPen(QPen(params_.color, 1.5));
  } else {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(qcolor(appTheme(this).screen.line), 1.5));
  }
  p.drawRoundedRect(box, h / 2 - 0.75, h / 2 - 0.75);
}

void LedButton::mousePressEvent(QMouseEvent* event) {
  if (!params_.onTap) return QWidget::mousePressEvent(event);
  // Accepting the press makes this widget the one that gets the matching release, where the tap is
  // carried out.
  event->accept();
}

void LedButton::mouseReleaseEvent(QMouseEvent* event) {
  // Sliding off the LED before letting go cancels the tap.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  // The handler may call setParams(), which replaces params_.onTap while it is running; the copy
  // keeps it alive.
  const auto action = params_.onTap;
  if (action) action();
}

// ---- DragGrip ----

DragGrip::DragGrip(bool visible, QColor color, QWidget* parent)
    : QWidget(parent), dotsVisible_(visible), color_(color) {
  setFixedSize(40, 10);
}

void DragGrip::setLook(bool visible, QColor color) {
  dotsVisible_ = visible;
  color_ = color;
  update();
}

void DragGrip::paintEvent(QPaintEvent*) {
  if (!dotsVisible_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  p.setPen(Qt::NoPen);
  p.setBrush(color_);
  for (int row = 0; row < 2; ++row) {
    // Each dot is 2 wide and centred in a 5 by 5 cell, so eight columns and two rows fill the 40
    // by 10 widget exactly.
    for (int col = 0; col < 8; ++col) p.drawEllipse(QRectF(col * 5 + 1.5, row * 5 + 1.5, 2, 2));
  }
}

// ---- ZumbSpinner ----

ZumbSpinner::ZumbSpinner(double size, QWidget* parent) : QWidget(parent), size_(size) {
  setFixedSize(sizeHint());
}

QSize ZumbSpinner::sizeHint() const {
  const int side = static_cast<int>(std::ceil(size_));
  return {side, side};
}

// With 2025 ms elapsed the remainder of 900 is 225, giving 0.25. Before the first show there is no
// clock and the phase is 0.
double ZumbSpinner::phase() const {
  if (!clock_) return 0;
  const auto elapsed = (clock_->now() - startedAt_).count() % period.count();
  return static_cast<double>(elapsed) / static_cast<double>(period.count());
}

void ZumbSpinner::showEvent(QShowEvent*) {
  // A spinner that is already running keeps its start time, so a repeated show event does not make
  // the arc jump.
  if (frames_) return;
  // Looked up on show and not in the constructor, when the spinner may not yet have been placed
  // under its scope.
  clock_ = ClockScope::of(this);
  startedAt_ = clock_->now();
  frames_ = std::make_unique<Timer>(*clock_);
  frames_->startPeriodic(Animation::frameInterval, [this] { update(); });
}

// Dropping the timer stops the repaints of a hidden spinner. The next show takes a new start time
// and begins again at phase 0.
void ZumbSpinner::hideEvent(QHideEvent*) { frames_.reset(); }

void ZumbSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  const double side = std::min(width(), height());
  // Inset and pen width are both 12% of the side, so the stroke's outer edge stays 6% inside: at
  // size 22 the pen is 2.64 wide and the gap 1.32.
  const double inset = 0.12 * side;
  const QRectF box = QRectF(QPointF((width() - side) / 2, (height() - side) / 2), QSizeF(side, side))
                         .adjusted(inset, inset, -inset, -inset);
  QPen pen(qcolor(appTheme(this).accent), 0.12 * side);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // Qt counts angles counter-clockwise; the arc starts phase × 360° clockwise from 3 o'clock.
  QPainterPath arc;
  // At phase 0.25 the start is -90, which is 6 o'clock, and the sweep of -270 runs clockwise from
  // there to 3 o'clock.
  const double start = -phase() * 360;
  arc.arcMoveTo(box, start);
  arc.arcTo(box, start, -270);
  p.drawPath(arc);
}

// ---- PanelCell ----

PanelCell::PanelCell(QWidget* child, Params params, QWidget* parent)
    : QWidget(parent), child_(child), params_(std::move(params)) {
  auto* column = new QVBoxLayout(this);
  const int side = qRound(params_.sidePadding);
  column->setContentsMargins(side, 8, side, 8);
  column->setSpacing(0);
  // A single space takes up the full line height of this font while showing nothing.
  column->addWidget(new LineText(" ", kitFont(18, 600), [](const QWidget* w) { return inheritedInk(w); }));
  auto* box = new QWidget;
  box->setFixedHeight(static_cast<int>(std::ceil(params_.height + 4)));
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(0, 0, 0, 0);
  // Adding the child to the layout makes it a descendant of this cell, which then deletes it.
  // Without a child the area keeps its height.
  if (child_) boxLayout->addWidget(child_, 0, Qt::AlignCenter);
  column->addWidget(box);
  label_ = new LineText(params_.label.toUpper(), kitLabelFont(13.5, 500, 1.2),
                        [](const QWidget* w) { return qcolor(appTheme(w).labelInk); });
  column->addWidget(label_);
}

// The cast holds because the constructor makes label_ a LineText, a type the header cannot name.
// The text returned is the upper-cased one.
QString PanelCell::shownLabel() const { return static_cast<LineText*>(label_)->text(); }

void PanelCell::paintEvent(QPaintEvent*) {}

}  // namespace zumbralo
