/*
 * Draws the dial in units of a 206-wide square whose origin is the dial's centre, so the radii and
 * pen widths scale with the view. KnobPainter::paint sets up that space and lays down track, value
 * arc, optional scene rings and body in this order, later layers covering earlier ones. Rotation
 * runs from 0 to 300 degrees and drives the arcs, the ring markers and the turned body alike.
 * Nothing is kept between frames except the shared notch path and the blurred glows in the
 * caller's cache.
 */
#include "zumbralo/ui/kit/knob_painter.h"

#include <cmath>
#include <numbers>

#include <QRadialGradient>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"

namespace zumbralo {

namespace {

constexpr double kRadians = std::numbers::pi / 180;

QPen roundPen(const QColor& colour, double width) {
  QPen pen(colour, width);
  pen.setCapStyle(Qt::RoundCap);
  return pen;
}

// Qt counts arc angles counter-clockwise in sixteenths of a degree; the dial counts clockwise
// with y down, as the screen does.
void strokeArc(QPainter& p, double radius, double sweep, const QPen& pen) {
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // Negating both angles turns the dial's clockwise ones into Qt's. The start of -240 becomes 240
  // * 16 = 3840, the lower left, and a sweep of 150 becomes -2400, which ends at the top; the full
  // 300 leaves a gap of 60 degrees at the bottom.
  p.drawArc(KnobPainter::circle(radius), static_cast<int>(std::lround(-KnobPainter::kTrackStart * 16)),
            static_cast<int>(std::lround(-sweep * 16)));
}

void fillCircle(QPainter& p, QPointF centre, double radius, const QBrush& brush) {
  p.setPen(Qt::NoPen);
  p.setBrush(brush);
  p.drawEllipse(centre, radius, radius);
}

void strokeCircle(QPainter& p, QPointF centre, double radius, const QPen& pen) {
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(centre, radius, radius);
}

// A normal blur of what `draw` paints within `area`: kept in the cache under `key` (which names
// everything the content depends on) when there is one.
void glow(QPainter& p, BlurCache* cache, const QRectF& area, double sigma, const QString& key, const PaintFn& draw) {
  if (cache) {
    // Keys name rotations and colours; a knob that keeps changing must not keep every layer.
    if (cache->size() > 48) cache->clear();
    cache->paint(p, area, sigma, key, draw);
  } else {
    paintBlurred(p, area, sigma, draw);
  }
}

// Alpha is part of the key, so colours that differ only in it get separate layers.
QString colourKey(Colour c) { return QString::number(c.argb, 16); }

// Works from back to front: a dark bed, the faint full track, the value arc, then the marker. A
// scene with its own value (`set`) gets a thick arc and a marker in the scene's colour; one that
// follows the base gets a thin arc and a marker merely outlined in it.
void sceneRing(QPainter& p, BlurCache* glows, Colour sceneColour, bool active, bool set, Colour marker, double r,
               double rotation) {
  const double c = active ? 1.0 : 0.42;
  strokeArc(p, r, KnobPainter::kSweep, roundPen(qcolorAt(kBlack, active ? 0.26 : 0.16), 7));
  strokeArc(p, r, KnobPainter::kSweep, roundPen(qcolorAt(sceneColour, active ? 0.24 : 0.12), 4));
  // At half a degree or less the round caps alone would show as a dot, so the arc is left out; the
  // marker is still drawn at the start.
  if (rotation > 0.5) {
    if (set && active) {
      // The key holds what varies in this layer. Pen width, alpha and sigma are fixed here; if one
      // of them starts to vary, it belongs in the key too.
      const QString key = QString("arc/%1/%2/%3").arg(r).arg(rotation).arg(colourKey(sceneColour));
      glow(p, glows, KnobPainter::circle(r + 4), 4, key, [&](QPainter& q) {
        strokeArc(q, r, rotation, roundPen(qcolorAt(sceneColour, 0.35), 7));
      });
    }
    // For a scene that follows the base, alpha is 1.0 * 0.3 + 0.1 = 0.4 when active and 0.42 * 0.3
    // + 0.1 = 0.226 when not.
    strokeArc(p, r, rotation, roundPen(qcolorAt(sceneColour, set ? c : c * 0.3 + 0.1), set ? 4.5 : 2));
  }
  // A rotation of 150 gives -90 degrees, which is (0, -r), the top.
  const QPointF at = KnobPainter::onArc(r, rotation + KnobPainter::kTrackStart);
  if (set) {
    if (active) {
      // Blurred once around the origin and moved to the marker, whatever the rotation.
      p.save();
      p.translate(at);
      glow(p, glows, KnobPainter::circle(8.5), 3.5, "disc/" + colourKey(sceneColour), [&](QPainter& q) {
        fillCircle(q, {0, 0}, 8.5, qcolorAt(sceneColour, 0.45));
      });
      p.restore();
    }
    const double e = active ? 6.5 : 5.5;
    // The white outline is centred on e and reaches 0.8 beyond it, so 0.8 of this dark disc stays
    // visible as a rim.
    fillCircle(p, at, e + 1.6, qcolor(Colour(0x8C000000)));
    fillCircle(p, at, e, qcolor(lerp(marker, sceneColour, active ? 1.0 : 0.55)));
    strokeCircle(p, at, e, QPen(qcolorAt(kWhite, active ? 0.9 : 0.45), 1.6));
  } else {
    fillCircle(p, at, 6.4, qcolor(Colour(0x66000000)));
    fillCircle(p, at, 5, qcolor(marker));
    strokeCircle(p, at, 5, QPen(qcolorAt(sceneColour, active ? 0.75 : 0.4), 1.8));
  }
}

void paintRings(QPainter& p, BlurCache* glows, const KnobRings& rings) {
  // Stale values leave neither ring active, yet rings.active still decides which is painted last.
  // Radii 108 and 116 exceed the 103-unit half width of the design square, so the rings reach past
  // the square fitted into `size` and need room around it.
  auto ring = [&](int scene) {
    const bool active = !rings.stale && rings.active == scene;
    sceneRing(p, glows, sceneColour(scene, rings.stale), active, scene == 1 ? rings.set1 : rings.set2, rings.marker,
              scene == 1 ? 108 : 116, scene == 1 ? rings.rot1 : rings.rot2);
  };
  // The shown scene's ring lies over the other.
  if (rings.active == 1) {
    ring(2);
    ring(1);
  } else {
    ring(1);
    ring(2);
  }
}

void paintBody(QPainter& p, const PedalColourway& colourway, double rotation) {
  // The shadow is drawn before the rotation, so it stays at the lower right while the body turns.
  fillCircle(p, {4, 10}, 86, qcolor(Colour(0x47000000)));
  fillCircle(p, {0, 0}, 84, qcolor(colourway.knobLo));
  p.save();
  // The pointer is drawn straight up, so the middle rotation of 150 needs no turn; 0 turns it by
  // -150 degrees and 300 by +150, in line with the ends of the track. Notches and gradients turn
  // with it.
  p.rotate(rotation - 150);
  QPainterPath body;
  body.addEllipse(KnobPainter::circle(78));
  QRadialGradient flutes(QPointF(-18.72, -31.2), 124.8);
  flutes.setColorAt(0, qcolor(colourway.knobHi));
  flutes.setColorAt(0.55, qcolor(colourway.knob));
  flutes.setColorAt(1, qcolor(colourway.knobLo));
  p.setPen(Qt::NoPen);
  p.setBrush(flutes);
  // The notches cut in to radius 80 - 13 = 67, and the knobLo disc beneath shows through them.
  p.drawPath(body.subtracted(KnobPainter::notches()));
  // The edge light catches only the lands between the notches.
  QPainterPath lands;
  lands.addRect(KnobPainter::circle(90));
  p.save();
  // Intersecting keeps a clip the caller may have set, and the restore below ends this one before
  // the cap is drawn.
  p.setClipPath(lands.subtracted(KnobPainter::notches()), Qt::IntersectClip);
  strokeCircle(p, {0, 0}, 78, QPen(qcolor(Colour(0x2EFFFFFF)), 2));
  p.restore();
  fillCircle(p, {0, 0}, 56, qcolorAt(colourway.knobLo, 0.55));
  QRadialGradient cap(QPointF(-10.6, -15.9), 79.5);
  cap.setColorAt(0, qcolor(colourway.capHi));
  cap.setColorAt(1, qcolor(colourway.cap));
  fillCircle(p, {0, 0}, 53, cap);
  strokeCircle(p, {0, 0}, 53, QPen(qcolor(Colour(0x1FFFFFFF)), 2));
  const Colour ink = readableOn(colourway.cap, Colour(0xFF26290F), Colour(0xFFF7F4EC));
  p.setPen(roundPen(qcolorAt(ink, 0.85), 7));
  p.drawLine(QPointF(0, -16), QPointF(0, -45));
  p.restore();
}

}  // namespace

Colour sceneColour(int scene, bool stale) {
  // Stale wins over the scene number; a number other than 1 counts as scene 2.
  if (stale) return kSceneStaleColour;
  return scene == 1 ? kSceneOneColour : kSceneTwoColour;
}

QRectF KnobPainter::circle(double r) { return QRectF(-r, -r, 2 * r, 2 * r); }

QPointF KnobPainter::onArc(double radius, double degrees) {
  return {radius * std::cos(degrees * kRadians), radius * std::sin(degrees * kRadians)};
}

const QPainterPath& KnobPainter::notches() {
  static const QPainterPath path = [] {
    QPainterPath notches;
    for (int i = 0; i < 10; ++i) {
      // Step 0 sits at the top, (0, -80), and the rest follow clockwise, step 1 at about (47,
      // -64.7). Neighbouring centres are some 49 units apart, so circles of radius 13 do not
      // overlap.
      const double a = i * 36 * kRadians;
      notches.addEllipse(QPointF(80 * std::sin(a), -80 * std::cos(a)), 13, 13);
    }
    return notches;
  }();
  return path;
}

void KnobPainter::paint(QPainter& p, QSizeF size, BlurCache* glows) const {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(size.width() / 2, size.height() / 2);
  // The shorter side decides: an area of 103 by 150 gives a scale of 0.5.
  const double scale = std::min(size.width(), size.height()) / kDesign;
  p.scale(scale, scale);
  strokeArc(p, 99, kSweep, roundPen(qcolor(trackColour), 5));
  if (rotation > 0.5) strokeArc(p, 99, rotation, roundPen(qcolor(arcColour), 5));
  if (rings) paintRings(p, glows, *rings);
  paintBody(p, colourway, rotation);
  p.restore();
}

// Compares each field of the painter; a new field has to be added here, or its changes go
// unreported. The area's size is not part of the value, so a resize must bring its own repaint.
bool KnobPainter::shouldRepaint(const KnobPainter& old) const {
  return rotation != old.rotation || !(colourway == old.colourway) || trackColour != old.trackColour ||
         arcColour != old.arcColour || rings != old.rings;
}

}  // namespace zumbralo

// Takes in the same fields that operator== compares, so equal rings hash alike.
std::size_t std::hash<zumbralo::KnobRings>::operator()(const zumbralo::KnobRings& r) const noexcept {
  std::size_t h = std::hash<double>()(r.rot1);
  auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(std::hash<double>()(r.rot2));
  // Packs the flags into separate bits: set1 and stale without set2 give 1 | 4 = 5.
  mix(static_cast<std::size_t>(r.set1) | static_cast<std::size_t>(r.set2) << 1 | static_cast<std::size_t>(r.stale) << 2);
  mix(std::hash<int>()(r.active));
  mix(r.marker.argb);
  return h;
}
