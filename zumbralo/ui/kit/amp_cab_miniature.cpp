/*
 * Draws a small cabinet or amp head with plain painter calls, scaled from the size it is given.
 * The widget looks up the skin or grille once, in its constructor, and that choice decides its
 * proportions, its size hints and which painter runs. When the lookup finds nothing, the widget
 * fixes itself at 0 × 0 and painting returns at once.
 */
#include "zumbralo/ui/kit/amp_cab_miniature.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"

namespace zumbralo {
namespace {

constexpr QRgb kConeLine = 0x55000000;
constexpr Colour kGrilleGrey{0xFF888888};
// The miniature's width when its owner gives it none.
constexpr int kPreferredWidth = 48;

}  // namespace

CabPainter CabPainter::of(const CabGrille& grille, const std::optional<SpeakerGrid>& grid) {
  if (!grid) return CabPainter(grille, 1, 1, 12);
  return CabPainter(grille, grid->columns, grid->rows, grid->size);
}

double CabPainter::radiusFactor() const {
  if (inch_ <= 8) return 0.36;
  if (inch_ == 10) return 0.40;
  return 0.44;
}

std::vector<CabPainter::Cone> CabPainter::cones(QSizeF size) const {
  const double inset = std::min(size.width(), size.height()) * 0.1;
  const double cellW = (size.width() - 2 * inset) / cols_;
  const double cellH = (size.height() - 2 * inset) / rows_;
  const double radius = std::min(cellW, cellH) * radiusFactor();
  std::vector<Cone> out;
  for (int i = 0; i < cols_; ++i) {
    for (int j = 0; j < rows_; ++j) {
      out.push_back({QPointF(inset + (i + 0.5) * cellW, inset + (j + 0.5) * cellH), radius});
    }
  }
  return out;
}

void CabPainter::paint(QPainter& p, QSizeF size) const {
  const QRectF box(QPointF(0, 0), size);
  // The same inset as in `cones`; if the two differ, the cones no longer sit centred on the cloth.
  const double inset = std::min(size.width(), size.height()) * 0.1;
  const QRectF cloth = box.adjusted(inset, inset, -inset, -inset);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(grille_->cabinet));
  p.drawRoundedRect(box, 3, 3);
  p.fillRect(cloth, qcolor(grille_->cloth));
  p.setClipRect(cloth);
  p.setPen(QPen(QColor::fromRgba(kConeLine), 1));
  p.setBrush(Qt::NoBrush);
  for (const Cone& cone : cones(size)) p.drawEllipse(cone.centre, cone.radius, cone.radius);
  // The edge runs outside the cloth, so the clip must go before it is drawn. `restore` brings back
  // whatever clip the caller had.
  p.setClipping(false);
  p.setPen(QPen(qcolor(grille_->edge), 1));
  p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
  p.restore();
}

void paintMiniHead(QPainter& p, QSizeF size, const AmpSkin& skin) {
  const double w = size.width();
  const double h = size.height();
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(skin.tolex));
  p.drawRoundedRect(QRectF(0, 0, w, h), 3, 3);
  const QRectF panel(0.08 * w, 0.14 * h, 0.84 * w, 0.34 * h);
  p.fillRect(panel, qcolor(skin.colourway.face));
  p.setBrush(qcolor(skin.colourway.knob));
  const double r = 0.28 * panel.height();
  // Six knobs stand in the middle of six equal parts of the panel. At 48 × 30 the panel is 40.32
  // wide, so they are 6.72 apart with a radius of about 2.86 and do not touch.
  for (int i = 0; i < 6; ++i) p.drawEllipse(QPointF(panel.left() + (i + 0.5) * panel.width() / 6, panel.center().y()), r, r);
  p.fillRect(QRectF(0.08 * w, 0.58 * h, 0.84 * w, 0.30 * h), qcolor(lerp(skin.tolex, kGrilleGrey, 0.25)));
  p.setPen(QPen(qcolor(skin.trim), 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(0.75, 0.75, w - 1.5, h - 1.5), 3, 3);
  p.restore();
}

// The grille and the skin are kept by pointer, so what `byId` returns must outlive the widget.
AmpCabMiniature::AmpCabMiniature(const AmpCabInfo& info, QWidget* parent) : QWidget(parent) {
  if (info.isCab) {
    if (const CabGrille* grille = CabGrille::byId(info.look)) cab_ = CabPainter::of(*grille, info.speakerGrid());
  } else {
    head_ = AmpSkin::byId(info.look);
  }
  if (drawsNothing()) {
    setFixedSize(0, 0);
  } else {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
}

double AmpCabMiniature::aspectRatio() const {
  if (cab_) return cab_->cols() == 2 && cab_->rows() == 1 ? 1.5 : 1.0;
  return head_ ? 1.6 : 0;
}

int AmpCabMiniature::heightForWidth(int width) const {
  const double ratio = aspectRatio();
  return ratio > 0 ? static_cast<int>(std::lround(width / ratio)) : 0;
}

QSize AmpCabMiniature::sizeHint() const {
  if (drawsNothing()) return {0, 0};
  return {kPreferredWidth, heightForWidth(kPreferredWidth)};
}

void AmpCabMiniature::paintEvent(QPaintEvent*) {
  if (drawsNothing()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  // The picture keeps its proportions inside whatever box the owner gives it, centred.
  const double ratio = aspectRatio();
  // Fits by width first, then by height if that is too tall. A head in a 48 × 20 box would need
  // 30, so it becomes 32 × 20 and moves 8 to the right.
  QSizeF size(width(), width() / ratio);
  if (size.height() > height()) size = QSizeF(height() * ratio, height());
  p.translate((width() - size.width()) / 2, (height() - size.height()) / 2);
  if (cab_) {
    cab_->paint(p, size);
  } else {
    paintMiniHead(p, size, *head_);
  }
}

}  // namespace zumbralo
