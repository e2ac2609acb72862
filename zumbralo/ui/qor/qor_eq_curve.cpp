/*
 * Paints an EQ's frequency response and turns the mouse on it into parameter changes. The plot
 * widget forwards its events to the curve, which hit-tests them against handles worked out afresh
 * from the current parameters. The curve does not store a value it reports, so the picture moves
 * only once the host has handed the value back. Drag and hover state is shared between the two:
 * the curve writes it, the plot reads it for the cursor and the filled handle. A drag runs press,
 * moves, release, with a cancel as its other end.
 */
#include "zumbralo/ui/qor/qor_eq_curve.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/lcd_panel.h"

namespace zumbralo {

namespace {

constexpr int kEqBlock = 5;
// One more than the 240 steps the response loop divides by, so that both ends of the range get a
// point; change the two together.
constexpr int kResponsePoints = 241;

// Scales the alpha the colour already has instead of replacing it: 0.5 with a factor of 0.12 gives
// 0.06.
QColor withAlpha(QColor colour, double alpha) {
  colour.setAlphaF(static_cast<float>(colour.alphaF() * alpha));
  return colour;
}

}  // namespace

// The plot inside the panel: paints the curve and hands the pointer to its curve.
class EqCurvePlot : public QWidget {
 public:
  explicit EqCurvePlot(EqCurve* curve) : curve_(curve) {
    setObjectName("eq-curve-plot");
    // Without tracking, Qt sends moves only while a button is held, and hovering would never light
    // a handle.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
  }

 protected:
  void paintEvent(QPaintEvent*) override;
  // A press that misses every handle is ignored, so Qt offers it to the parent widget.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton || !curve_->pointerDown(event->position())) {
      event->ignore();
      return;
    }
    event->accept();
    updateCursor();
  }
  // The hovered band is left as it was during a drag, so passing over another handle does not
  // light it.
  void mouseMoveEvent(QMouseEvent* event) override {
    if (curve_->dragged_) {
      curve_->pointerMove(event->position());
    } else {
      curve_->hover(event->position());
    }
    updateCursor();
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) curve_->pointerUp();
    updateCursor();
  }
  // A second press in Qt's double-click time comes as a double click: the curve keeps its own time.
  void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
  void wheelEvent(QWheelEvent* event) override {
    // Only the sign counts: a delta of 15 and one of 120 both make one Q step. A purely horizontal
    // wheel gives 0 and is passed on.
    const int dy = event->angleDelta().y();
    // A wheel that is scrolling the page goes on scrolling it past the curve.
    if (dy == 0 || KitScrollView::wheelScrollsAround(this) || !curve_->wheel(event->position(), dy > 0)) {
      event->ignore();
      return;
    }
    event->accept();
  }
  void leaveEvent(QEvent*) override {
    curve_->hover(std::nullopt);
    updateCursor();
  }
  bool event(QEvent* e) override {
    // Losing the mouse grab ends the drag without counting a click; values already reported stand.
    if (e->type() == QEvent::UngrabMouse) curve_->cancelDrag();
    return QWidget::event(e);
  }

 private:
  void updateCursor() {
    if (curve_->dragged_) {
      setCursor(Qt::ClosedHandCursor);
    } else if (curve_->hovered_) {
      setCursor(Qt::OpenHandCursor);
    } else {
      unsetCursor();
    }
  }

  EqCurve* curve_;
};

// Paints back to front, so handles and labels lie over the response and the response over the
// grid. With the EQ off, the response and handles take the dim colour.
void EqCurvePlot::paintEvent(QPaintEvent*) {
  const EqCurve::Params& p = curve_->params_;
  const EqCurveGeo geo = curve_->geo();
  if (!p.model || !geo.usable()) return;
  const AppTheme& theme = appTheme(this);
  const QColor line = qcolor(theme.screen.line);
  const QColor dim = qcolor(theme.lcdDim);
  const QColor curveColour = p.on ? qcolor(theme.module(kEqBlock)) : dim;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);

  // 1, 2: the grid with its labels.
  const double top = geo.y(EqCurveGeo::topDb), bottom = geo.y(EqCurveGeo::bottomDb);
  painter.setFont(kitFont(9, 400));
  for (const EqGridLine& g : eqCurveHzGrid(p.compact)) {
    const double x = geo.x(g.value);
    painter.setPen(QPen(line, 1));
    painter.drawLine(QPointF(x, top), QPointF(x, bottom));
    if (g.label.empty()) continue;
    painter.setPen(dim);
    const QString text = QString::fromStdString(g.label);
    const double tw = painter.fontMetrics().horizontalAdvance(text);
    painter.drawText(QRectF(x - tw / 2 - 2, geo.h - 8 - 7, tw + 4, 14), Qt::AlignCenter, text);
  }
  for (const EqGridLine& g : eqCurveDbGrid(p.compact)) {
    const double y = geo.y(g.value);
    // The 0 dB line is drawn stronger, as it is the edge the response is filled to.
    painter.setPen(QPen(g.value == 0 ? withAlpha(dim, 0.55) : line, 1));
    painter.drawLine(QPointF(EqCurveGeo::left, y), QPointF(geo.w - EqCurveGeo::right, y));
    if (g.label.empty()) continue;
    painter.setPen(dim);
    painter.drawText(QRectF(0, y - 7, 29, 14), Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(g.label));
  }
  // 3: the units.
  painter.setFont(kitFont(8, 400));
  painter.setPen(dim);
  painter.drawText(QRectF(0, 5 - 6, 29, 12), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("dB"));
  painter.drawText(QRectF(0, geo.h - 8 - 6, geo.w - 4, 12), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Hz"));

  // 4: the response, filled to 0 dB and stroked.
  const EqValues defaults = curve_->defaults();
  const std::vector<Biquad> sections = p.model->sections(p.values, defaults);
  QPolygonF points;
  points.reserve(kResponsePoints);
  for (int i = 0; i < kResponsePoints; ++i) {
    // Equal steps of i are equal ratios of frequency: i = 0 gives the lowest, i = 80 ten times it,
    // i = 160 a hundred times and i = 240 a thousand times.
    const double f = EqCurveGeo::minHz * std::pow(1000.0, i / 240.0);
    points << QPointF(geo.x(f), geo.y(eqResponseDb(sections, f)));
  }
  QPainterPath fill;
  fill.addPolygon(points);
  // Runs back along 0 dB from right to left, so boosts are filled downwards and cuts upwards.
  fill.lineTo(geo.x(EqCurveGeo::maxHz), geo.y(0));
  fill.lineTo(geo.x(EqCurveGeo::minHz), geo.y(0));
  fill.closeSubpath();
  painter.fillPath(fill, withAlpha(curveColour, 0.12));
  QPen stroke(curveColour, 2.5);
  stroke.setJoinStyle(Qt::RoundJoin);
  stroke.setCapStyle(Qt::RoundCap);
  painter.setPen(stroke);
  painter.drawPolyline(points);

  // 5, 6: the handles left to right, and their labels above or below.
  std::vector<EqHandle> handles = curve_->handles();
  // Sorted before labels and texts are collected: the last loop uses one index for handles,
  // labels, texts and places. Handles at the same x keep their band order.
  std::stable_sort(handles.begin(), handles.end(), [](const EqHandle& a, const EqHandle& b) { return a.at.x < b.at.x; });
  const double radius = p.compact ? 8 : 6.5;
  // The dragged band wins over the hovered one, so at most one handle is filled.
  const std::optional<int> lit = curve_->dragged_ ? curve_->dragged_ : curve_->hovered_;
  const QColor ground = qcolor(theme.screen.background);
  const QFont labelFont = kitFont(p.compact ? 10 : 9.5, 600);
  const QFontMetricsF metrics(labelFont);
  std::vector<EqLabelIn> labels;
  std::vector<QString> texts;
  for (const EqHandle& h : handles) {
    const EqBand& band = p.model->bands[static_cast<std::size_t>(h.band)];
    const QColor colour = h.off ? dim : curveColour;
    painter.setPen(QPen(colour, 2));
    painter.setBrush(lit == h.band ? colour : ground);
    painter.drawEllipse(QPointF(h.at.x, h.at.y), radius, radius);
    // The suffix is added before measuring, so the label placement reckons with the longer text.
    const QString text = QString::fromStdString(band.label + (h.off ? " OFF" : ""));
    texts.push_back(text);
    labels.push_back({.x = h.at.x, .y = h.at.y, .width = metrics.horizontalAdvance(text), .radius = radius});
  }
  const std::vector<EqLabelPlace> places = eqCurveLabelPlaces(labels, geo.w);
  painter.setFont(labelFont);
  for (std::size_t i = 0; i < places.size(); ++i) {
    painter.setPen(handles[i].off ? dim : curveColour);
    const double tw = labels[i].width;
    painter.drawText(QRectF(places[i].centerX - tw / 2 - 1, places[i].centerY - 8, tw + 2, 16), Qt::AlignCenter,
                     texts[i]);
  }
}

// The plot must exist before the panel, which takes it as its content.
EqCurve::EqCurve(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  setObjectName("eq-curve");
  setFixedHeight(static_cast<int>(params_.height));
  plot_ = new EqCurvePlot(this);
  panel_ = new LcdPanel(plot_, {.radius = 10, .bezel = bezel});
  bareColumn(this)->addWidget(panel_);
}

// Clears drag and hover only when the curve stops being interactive; otherwise new values may
// arrive in the middle of a drag, which is what happens when the host answers a reported change.
void EqCurve::setParams(Params params) {
  params_ = std::move(params);
  setFixedHeight(static_cast<int>(params_.height));
  if (!params_.interactive) {
    dragged_.reset();
    hovered_.reset();
  }
  plot_->update();
}

// Read from the plot's size on each call, so a resize needs no bookkeeping.
EqCurveGeo EqCurve::geo() const { return {.w = static_cast<double>(plot_->width()), .h = static_cast<double>(plot_->height())}; }

EqValues EqCurve::defaults() const {
  EqValues out;
  for (const auto& [algId, parameter] : params_.parameters) out[algId] = parameter.defaultValue.toDouble();
  return out;
}

std::vector<EqHandle> EqCurve::handles() const {
  const EqCurveGeo g = geo();
  if (!params_.model || !g.usable()) return {};
  return eqCurveHandles(*params_.model, params_.values, defaults(), g);
}

// The host's value comes first, then the parameter's default, and 0 for an id known to neither.
double EqCurve::valueOf(std::int64_t algId) const {
  if (auto it = params_.values.find(algId); it != params_.values.end()) return it->second;
  if (auto it = params_.parameters.find(algId); it != params_.parameters.end()) return it->second.defaultValue.toDouble();
  return 0;
}

// The comparison is made after snapping, so pointer moves that land on the value already held
// report nothing.
void EqCurve::setValue(std::int64_t algId, double value) {
  const auto found = params_.parameters.find(algId);
  if (found == params_.parameters.end()) return;
  const std::optional<double> snapped = eqCurveSnap(found->second, value);
  if (!snapped || *snapped == valueOf(algId) || !params_.onChanged) return;
  params_.onChanged(algId, *snapped);
}

// Sends the default as it stands, without the snapping and the check for a change that setValue
// makes.
void EqCurve::resetGain(int band) {
  const EqBand& b = params_.model->bands[static_cast<std::size_t>(band)];
  if (!eqBandMovesGain(b)) return;
  const auto found = params_.parameters.find(b.gain->algId);
  if (found == params_.parameters.end() || !params_.onChanged) return;
  params_.onChanged(b.gain->algId, found->second.defaultValue.toDouble());
}

// Returns whether a handle was hit. Nothing is reported yet: the press only records where the drag
// starts from.
bool EqCurve::pointerDown(QPointF at) {
  if (!params_.interactive || !params_.model) return false;
  const std::vector<EqHandle> hs = handles();
  const std::optional<int> hit = eqCurveHit(hs, {at.x(), at.y()}, params_.compact);
  if (!hit) return false;
  const auto handle = std::find_if(hs.begin(), hs.end(), [&](const EqHandle& h) { return h.band == *hit; });
  const EqBand& band = params_.model->bands[static_cast<std::size_t>(*hit)];
  dragged_ = hit;
  dragStart_ = at;
  travelled_ = 0;
  // The gain at the press is the base of the whole drag, so rounding by the snap does not add up
  // from move to move.
  startGain_ = band.gain ? EqCurveModel::real(band.gain, params_.values, defaults(), 0) : 0;
  // Keeps the handle from jumping under the pointer: pressed at x = 103 on a handle at 100, the
  // offset is 3, and a move to 120 puts the handle at 117.
  grab_ = at - QPointF(handle->at.x, handle->at.y);
  plot_->update();
  return true;
}

void EqCurve::pointerMove(QPointF at) {
  if (!dragged_ || !params_.model) return;
  const QPointF d = at - dragStart_;
  // Keeps the greatest distance, not the present one: 10 px out and back to 2 still counts as 10,
  // so the band follows back to its start and the release is no click.
  travelled_ = std::max(travelled_, std::hypot(d.x(), d.y()));
  if (travelled_ < moveThreshold) return;
  const EqCurveGeo g = geo();
  if (!g.usable()) return;
  // A copy: reporting a value may give the curve new parameters.
  const EqBand band = params_.model->bands[static_cast<std::size_t>(*dragged_)];
  if (band.frequency) {
    const double hz = g.hz(at.x() - grab_.x());
    setValue(band.frequency->algId, band.frequency->fromReal(hz));
  }
  if (eqBandMovesGain(band)) {
    // Adds the pointer's change in dB to the starting gain: from 3 dB, pressed where the scale
    // reads 4 and moved to 6, the result is 5.
    const double gain = startGain_ + g.db(at.y()) - g.db(dragStart_.y());
    setValue(band.gain->algId, band.gain->fromReal(gain));
  }
}

// The drag is cleared before the gain is reset, so the host's answer finds no drag under way. A
// press that never reached the threshold counts as a click.
void EqCurve::pointerUp() {
  if (!dragged_) return;
  const int band = *dragged_;
  dragged_.reset();
  if (travelled_ < moveThreshold) {
    const Millis now = ClockScope::of(this)->now();
    // Both clicks must be on one band and less than 400 ms apart: 1000 and 1300 ms reset the gain,
    // 1000 and 1400 do not. Forgetting the pair afterwards keeps a third click from resetting
    // again.
    if (lastClickBand_ == band && lastClickAt_ && now - *lastClickAt_ < doubleClick) {
      lastClickAt_.reset();
      lastClickBand_.reset();
      resetGain(band);
    } else {
      lastClickAt_ = now;
      lastClickBand_ = band;
    }
  }
  plot_->update();
}

void EqCurve::cancelDrag() {
  if (!dragged_) return;
  dragged_.reset();
  plot_->update();
}

// True means a band with a Q was under the pointer, even if its value did not change; the event is
// then kept from the page.
bool EqCurve::wheel(QPointF at, bool up) {
  if (!params_.interactive || !params_.model) return false;
  const std::optional<int> hit = eqCurveHit(handles(), {at.x(), at.y()}, params_.compact);
  if (!hit) return false;
  const EqBand band = params_.model->bands[static_cast<std::size_t>(*hit)];
  if (!band.q) return false;
  const double q = EqCurveModel::real(band.q, params_.values, defaults(), band.defaultQ);
  // Steps by ratio, so that up and down cancel out before snapping: 1.0 goes to 1.12 and back to
  // 1.0.
  setValue(band.q->algId, band.q->fromReal(up ? q * qStep : q / qStep));
  return true;
}

// An empty position means the pointer has left. Repaints only when the band changes, as moves come
// in quick succession.
void EqCurve::hover(std::optional<QPointF> at) {
  std::optional<int> next;
  if (at && params_.interactive && params_.model) next = eqCurveHit(handles(), {at->x(), at->y()}, params_.compact);
  if (next == hovered_) return;
  hovered_ = next;
  plot_->update();
}

}  // namespace zumbralo
