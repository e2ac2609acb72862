/*
 * Paints the kit's raised plate and recessed well, and cuts what a plate holds to its rounded
 * shape. What reaches past the plate's rectangle is drawn by paintUnder through the attached
 * shadow layer, while the face is drawn by the widget's own paint event. New parameters re-pad the
 * child through holdChildPadded and repaint; a plate must also mask its children again and give
 * the layer a new reach. Text colour is set from both events and painting, whichever first sees
 * another theme.
 */
#include "zumbralo/ui/kit/zumb_surface.h"

#include <algorithm>
#include <cmath>

#include <QChildEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"

namespace zumbralo {
namespace {

QPainterPath rounded(const QRectF& box, double radius) {
  QPainterPath path;
  path.addRoundedRect(box, radius, radius);
  return path;
}

// Layout margins are whole pixels, so fractional padding is rounded side by side: 7.5 becomes 8.
QMargins roundedMargins(QMarginsF m) {
  return {qRound(m.left()), qRound(m.top()), qRound(m.right()), qRound(m.bottom())};
}

}  // namespace

// The first call creates the layout and places the child in it; later calls find that layout and
// change only its margins, so another child passed then is not added. The host must not already
// have a layout of another kind, because Qt keeps the first one. A null child leaves an empty,
// padded host.
void holdChildPadded(QWidget* host, QWidget* child, QMarginsF padding) {
  auto* layout = qobject_cast<QVBoxLayout*>(host->layout());
  if (!layout) {
    layout = new QVBoxLayout(host);
    layout->setSpacing(0);
    if (child) layout->addWidget(child);
  }
  layout->setContentsMargins(roundedMargins(padding));
}

// ---- plate ----

std::optional<PlatePainter::Shadow> PlatePainter::shadowOf(int elevation) {
  if (elevation <= 0) return std::nullopt;
  // Elevation 1 gives alpha 48, offset 5 and sigma 7. From elevation 6 on the alpha would be 288
  // or more and is held at 255, while offset and sigma keep growing.
  return Shadow{std::clamp(static_cast<int>(std::lround(48.0 * elevation)), 0, 255), 5.0 * elevation, 7.0 * elevation};
}

QMarginsF PlatePainter::reachOf(int elevation) {
  // The dark edge: a 2.5 wide stroke 1.5 below the plate.
  QMarginsF reach(1.25, 1.25, 1.25, 2.75);
  if (const auto shadow = shadowOf(elevation)) {
    // A Gaussian blur has all but faded at three sigmas. At elevation 1 that is 21, so the reach
    // is 21 at the sides, 16 above and 26 below, since the shadow sits 5 lower. The maximum keeps
    // room for the dark edge.
    const double spread = 3 * shadow->sigma;
    reach = QMarginsF(std::max(reach.left(), spread), std::max(reach.top(), spread - shadow->offset),
                      std::max(reach.right(), spread), std::max(reach.bottom(), spread + shadow->offset));
  }
  return reach;
}

void PlatePainter::paintUnder(QPainter& p, const QRectF& box, const AppTheme& theme, double radius, int elevation,
                              BlurCache& blur) {
  if (const auto shadow = shadowOf(elevation)) {
    const QRectF shifted = box.translated(0, shadow->offset);
    const QColor colour(0, 0, 0, shadow->alpha);
    // The shadow is black with an alpha that follows from the elevation, so the theme has no place
    // in the key.
    const QString key = QString("plate/%1/%2").arg(radius).arg(elevation);
    // Drawn at the origin and moved, so that the cached layer serves the plate wherever it sits.
    const QRectF local(QPointF(0, 0), shifted.size());
    p.save();
    p.translate(shifted.topLeft());
    blur.paint(p, local, shadow->sigma, key, [&](QPainter& q) {
      q.setPen(Qt::NoPen);
      q.setBrush(colour);
      q.drawRoundedRect(local, radius, radius);
    });
    p.restore();
  }
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(qcolor(theme.divider), 2.5));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(box.translated(0, 1.5), radius, radius);
  p.restore();
}

void PlatePainter::paintFace(QPainter& p, const QRectF& box, const AppTheme& theme, double radius) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(gradientIn(theme.faceGradient, box));
  p.drawRoundedRect(box, radius, radius);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(qcolor(theme.colourway.sheen), 1.2));
  // The inset is half the 1.2 pen, which keeps the whole line inside the plate. The radius shrinks
  // by the same amount to stay parallel to the corner, and stops at 0 for nearly square plates.
  p.drawRoundedRect(box.adjusted(0.6, 0.6, -0.6, -0.6), std::max(0.0, radius - 0.6), std::max(0.0, radius - 0.6));
  p.restore();
}

// ---- well ----

void RecessPainter::paint(QPainter& p, const QRectF& box, const AppTheme& theme, double radius,
                          std::optional<QColor> stripColor, BlurCache& blur) {
  const Colour well = theme.colourway.well;
  const QPainterPath shape = rounded(box, radius);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(verticalGradient(box, {{0.0, qcolor(lerp(well, kBlack, 0.3))}, {1.0, qcolor(well)}}));
  p.drawPath(shape);

  // The clip must be set before the shadow and the strip, as both are drawn as shapes that run
  // past the rounded corners.
  p.setClipPath(shape);
  // The inner shadow: everything outside the well moved 3 down, blurred, seen through the well.
  const QRectF local(QPointF(0, 0), box.size());
  p.save();
  p.translate(box.topLeft());
  blur.paint(p, local, 3.5, QString("recess/%1").arg(radius), [&](QPainter& q) {
    QPainterPath outside;
    // The rectangle extends a whole well to each side, so the dark has no outer edge of its own
    // near the well. With the hole 3 lower, a band 3 high stays dark inside the top edge, and the
    // bottom edge gets the least shadow.
    outside.addRect(local.adjusted(-local.width(), -local.height(), local.width(), local.height()));
    outside = outside.subtracted(rounded(local.translated(0, 3), radius));
    q.setPen(Qt::NoPen);
    q.setBrush(QColor(0, 0, 0, 0xB3));
    q.drawPath(outside);
  });
  p.restore();
  if (stripColor) p.fillRect(QRectF(box.left(), box.top(), 3, box.height()), *stripColor);
  p.setClipping(false);

  QLinearGradient rim(box.topLeft(), box.bottomLeft());
  rim.setColorAt(0.0, QColor(255, 255, 255, 0));
  rim.setColorAt(0.55, QColor(255, 255, 255, 0));
  rim.setColorAt(1.0, qcolor(theme.colourway.sheen));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QBrush(rim), 1));
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, radius - 0.5), std::max(0.0, radius - 0.5));
  p.restore();
}

// ---- widgets ----

ZumbSurface::ZumbSurface(QWidget* child, Params params, QWidget* parent) : QWidget(parent), child_(child) {
  // Adding the child delivers ChildAdded at once, so event() and clip() run here while params_
  // still holds its defaults; later moves and resizes set the mask again.
  holdChildPadded(this, child_, params.padding);
  params_ = params;
  // The painter reads params_ when it runs, so setParams has only to renew the reach and ask for a
  // repaint.
  shadow_.attach(this, PlatePainter::reachOf(params_.elevation), [this](QPainter& p, const QRectF& box) {
    PlatePainter::paintUnder(p, box, appTheme(this), params_.radius, params_.elevation, blur_);
  });
}

void ZumbSurface::setParams(Params params) {
  params_ = params;
  // A new radius alone moves and resizes no child, so the filter would not notice it and the masks
  // are renewed here.
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) clip(child);
  holdChildPadded(this, child_, params_.padding);
  shadow_->setReach(PlatePainter::reachOf(params_.elevation));
  shadow_->update();
  update();
}

bool ZumbSurface::event(QEvent* event) {
  // Children can also arrive from outside the constructor, so each child widget is hooked as it is
  // added. Qt keeps one entry for a filter installed twice, so a child that leaves and returns is
  // still handled once.
  if (event->type() == QEvent::ChildAdded) {
    if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
      child->installEventFilter(this);
      clip(child);
    }
  }
  if (event->type() == QEvent::Polish || event->type() == QEvent::ParentChange || event->type() == themeChangeEvent()) {
    applyInk();
  }
  return QWidget::event(event);
}

bool ZumbSurface::eventFilter(QObject* watched, QEvent* event) {
  // The filter stays on a child that has moved to another parent, hence the parent test. The cast
  // relies on event() installing this filter on widgets alone.
  if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && watched->parent() == this) {
    clip(static_cast<QWidget*>(watched));
  }
  return QWidget::eventFilter(watched, event);
}

void ZumbSurface::resizeEvent(QResizeEvent*) {
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) clip(child);
}

void ZumbSurface::clip(QWidget* child) const {
  const QRegion plate(rounded(QRectF(rect()), params_.radius).toFillPolygon().toPolygon());
  // A mask is in the child's own coordinates, so the plate is shifted back by the child's
  // position. On a 100 by 100 plate of radius 16, a 60 by 60 child at (20, 20) touches no corner
  // and needs no mask.
  const QRegion shown = plate.translated(-child->pos()).intersected(child->rect());
  if (shown == QRegion(child->rect())) {
    child->clearMask();
  } else {
    child->setMask(shown);
  }
}

void ZumbSurface::applyInk() {
  const AppTheme& theme = appTheme(this);
  // The theme is recognised by its address, which spares setInk on every paint; values changed
  // inside the same theme object do not count as a new theme.
  if (inkOf_ == &theme) return;
  inkOf_ = &theme;
  setInk(this, qcolor(theme.ink));
}

void ZumbSurface::paintEvent(QPaintEvent*) {
  // A theme scope above repaints on a new theme; the ink follows it here.
  applyInk();
  const AppTheme& theme = appTheme(this);
  QPainter p(this);
  PlatePainter::paintFace(p, QRectF(rect()), theme, params_.radius);
}

void ZumbSurface::mousePressEvent(QMouseEvent* event) {
  // The plate is solid: a press on it never reaches what lies behind (a dialog's barrier).
  event->accept();
}

ZumbRecess::ZumbRecess(QWidget* child, Params params, QWidget* parent) : QWidget(parent), child_(child) {
  holdChildPadded(this, child_, params.padding);
  params_ = std::move(params);
}

void ZumbRecess::setParams(Params params) {
  params_ = std::move(params);
  holdChildPadded(this, child_, params_.padding);
  update();
}

bool ZumbRecess::event(QEvent* event) {
  if (event->type() == QEvent::Polish || event->type() == QEvent::ParentChange || event->type() == themeChangeEvent()) {
    applyInk();
  }
  return QWidget::event(event);
}

void ZumbRecess::applyInk() {
  const AppTheme& theme = appTheme(this);
  if (inkOf_ == &theme) return;
  inkOf_ = &theme;
  setInk(this, qcolor(theme.wellInk));
}

void ZumbRecess::paintEvent(QPaintEvent*) {
  applyInk();
  const AppTheme& theme = appTheme(this);
  QPainter p(this);
  // Its fill, shadow and rim as one layer, so a translucent well does not show its own parts.
  paintLayer(p, size(), groupOpacity(this), [&](QPainter& q) {
    RecessPainter::paint(q, QRectF(rect()), theme, params_.radius, params_.stripColor, blur_);
  });
}

}  // namespace zumbralo
