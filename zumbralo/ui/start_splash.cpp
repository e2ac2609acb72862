#include "zumbralo/ui/start_splash.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QStackedLayout>

#include "zumbralo/platform/display_settings.h"
#include "zumbralo/platform/test_run.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/provider_binding.h"

namespace zumbralo {
namespace {

constexpr Colour c(std::uint32_t rgb) { return Colour(0xFF000000 | rgb); }

const SynthwavePalette kPalettes[] = {
    {0, c(0x0B0120), c(0x2A0A4E), c(0x7A1C86), c(0xFF6AD5), c(0x0E0124), c(0xD12BD6), c(0xFFE45E), c(0xFF2975),
     c(0x36F9F6), c(0xB98CFF), c(0xFFF0FF), c(0xFF2BD6)},
    {1, c(0x000000), c(0x1C0E00), c(0x5A3200), c(0xFFB000), c(0x060300), c(0xC78400), c(0xFFE08A), c(0xFF9800),
     c(0xFFB000), c(0xB07818), c(0xFFF2C8), c(0xFF9A00)},
    {2, c(0x0C0502), c(0x2E1206), c(0x8A3208), c(0xFF7A1A), c(0x100703), c(0xD85A14), c(0xFFF0C0), c(0xFF5A10),
     c(0xF3D6A4), c(0xC8905A), c(0xFFE6B0), c(0xFF4A00)},
    {3, c(0x12002E), c(0x5A0A5E), c(0xC83070), c(0xFF9A3C), c(0x0C0020), c(0x00D8FF), c(0xFFF27A), c(0xFF3C8E),
     c(0xFF71CE), c(0x7AF7FF), c(0xFFFFFF), c(0x01CDFE)},
    {4, c(0x000000), c(0x000000), c(0x262626), c(0xFFFFFF), c(0x000000), c(0x8A8A8A), c(0xFFFFFF), c(0xFFD400),
     c(0xFFFFFF), c(0xFFD400), c(0xFFFFFF), c(0xFFD400)},
    {5, c(0x0F380F), c(0x306230), c(0x306230), c(0x9BBC0F), c(0x0F380F), c(0x8BAC0F), c(0x9BBC0F), c(0x8BAC0F),
     c(0x9BBC0F), c(0x8BAC0F), c(0x9BBC0F), c(0x8BAC0F)},
};

// Screen themes outside the six that have a boot palette (the NAM edition's 100-107) show the
// first.
int clampTheme(int id) { return id >= 0 && id <= 5 ? id : 0; }

QColor withAlpha(Colour colour, double opacity) { return qcolor(colour.withOpacity(opacity)); }

QImage layerImage(QSize pixels, qreal dpr) {
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  return image;
}

// Draws a long line in pieces of a few dozen points: the rasterizer's work grows with the area a
// path spans, so a line across the window costs several times its pieces.
void drawPolylineInPieces(QPainter& p, const QPolygonF& line) {
  constexpr qsizetype kPiece = 24;
  for (qsizetype from = 0; from + 1 < line.size(); from += kPiece) p.drawPolyline(line.mid(from, kPiece + 1));
}

// A blur radius as box shadows give it, in the sigma of a Gaussian.
double sigmaOfRadius(double radius) { return radius * 0.57735 + 0.5; }

QFont splashFont(double pixelSize, int weight, double letterSpacing) {
  QFont font("Montserrat");
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return font;
}

}  // namespace

const SynthwavePalette& SynthwavePalette::forTheme(int id) { return kPalettes[clampTheme(id)]; }

// ---- the scene ----

void SynthwavePainter::prepare(QSizeF size, double unit, qreal dpr, const SynthwavePalette& palette) {
  const QSize pixels = (size * unit * dpr).toSize();
  if (still_.pixels == pixels && still_.palette == palette.id) return;
  still_.pixels = pixels;
  still_.palette = palette.id;
  const double w = size.width(), h = size.height();
  const double horizon = horizonFraction(size) * h;

  still_.back = QImage(pixels, QImage::Format_RGB32);
  still_.back.setDevicePixelRatio(dpr);
  {
    QPainter p(&still_.back);
    p.scale(unit, unit);
    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0, qcolor(palette.skyTop));
    sky.setColorAt(0.78, qcolor(palette.skyHorizon));
    sky.setColorAt(1, qcolor(palette.horizonGlow));
    p.fillRect(QRectF(0, 0, w, horizon), sky);
    p.fillRect(QRectF(0, horizon, w, h - horizon), qcolor(palette.ground));
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fade(0, horizon, 0, h);
    fade.setColorAt(0, withAlpha(palette.grid, 0.08));
    fade.setColorAt(1, withAlpha(palette.grid, 0.95));
    p.setPen(QPen(QBrush(fade), 1.4));
    for (int i = -16; i <= 16; ++i) {
      p.drawLine(QPointF(w / 2 + i * w / 140, horizon), QPointF(w / 2 + i * w / 9, h));
    }
    QLinearGradient glow(0, horizon - 0.12 * h, 0, horizon + 2);
    glow.setColorAt(0, withAlpha(palette.horizonGlow, 0));
    glow.setColorAt(1, withAlpha(palette.horizonGlow, 0.75));
    p.fillRect(QRectF(0, horizon - 0.12 * h, w, 0.12 * h + 2), glow);
    const QRectF line(0, horizon - 1, w, 2);
    paintBlurred(p, line, 8, [&](QPainter& q) { q.fillRect(line, qcolor(palette.horizon)); });
    p.fillRect(line, qcolor(palette.horizon));
  }

  still_.vignette = layerImage(pixels, dpr);
  {
    QPainter p(&still_.vignette);
    p.scale(unit, unit);
    const double radius = 0.85 * std::max(w, h);
    QRadialGradient shade(QPointF(w / 2, 0.7 * horizon), radius);
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(std::min(1.0, 0.3 * std::min(w, h) / radius), QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 0x73));
    p.fillRect(QRectF(0, 0, w, h), shade);
  }
}

void SynthwavePainter::paint(QPainter& p, QSizeF size, const SynthwavePalette& palette, double t) {
  const double w = size.width(), h = size.height();
  if (w <= 0 || h <= 0) return;
  // The still layers are made at the pixels they cover (through the interface's scale, say) and
  // copied there, not scaled on every frame.
  const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  const QTransform world = p.worldTransform();
  const bool plainScale = world.type() <= QTransform::TxScale && world.m11() == world.m22() && world.m11() > 0;
  const double unit = plainScale ? world.m11() : 1.0;
  prepare(size, unit, dpr, palette);
  auto drawStill = [&](const QImage& layer) {
    if (!plainScale) {
      p.drawImage(QRectF(0, 0, w, h), layer);
      return;
    }
    p.save();
    p.setWorldTransform(QTransform::fromTranslate(world.dx(), world.dy()));
    p.drawImage(QPointF(0, 0), layer);
    p.restore();
  };
  const double horizon = horizonFraction(size) * h;
  drawStill(still_.back);

  // The ground's lines crowd toward the horizon and come closer by one spacing every 1/0.55 s.
  // They cross the fixed lines of the same colour, where the order of the two makes no
  // difference, so they are drawn over the still layer rather than under part of it; below the
  // horizon line, which they never cover.
  p.save();
  p.setClipRect(QRectF(0, horizon + 1, w, h - horizon - 1), Qt::IntersectClip);
  p.setRenderHint(QPainter::Antialiasing);
  const double drift = 0.55 * t - std::floor(0.55 * t);
  for (int i = 0; i < 18; ++i) {
    const double d = (i + drift) / 18;
    const double y = horizon + std::pow(d, 2.4) * (h - horizon);
    p.setPen(QPen(withAlpha(palette.grid, 0.15 + 0.85 * d), 1.4));
    p.drawLine(QPointF(0, y), QPointF(w, y));
  }
  p.restore();


  // Three sine periods across the width, travelling one phase every 2.16 s and flattening toward
  // a square wave as the drive swells.
  const double phase = t / 2.16 * 2 * std::numbers::pi;
  const double u = std::min(0.075 * h, 70.0);
  const double drive = 1 + 3.2 * (0.5 + 0.5 * std::sin(phase));
  const double base = horizon - 1.45 * u;
  auto waveThrough = [&](double step) {
    QPolygonF points;
    for (double x = -2; x <= w + 4; x += step) {
      points << QPointF(x, base - u * std::tanh(drive * std::sin(6 * std::numbers::pi * x / w + phase)) / std::tanh(drive));
    }
    return points;
  };
  const QPolygonF wave = waveThrough(2);
  // The glows are blurred by 6 pixels and more: a point every 6 pixels draws them alike, at a
  // third of the cost.
  const QPolygonF glowWave = waveThrough(6);
  const QRectF band(-2, base - u - 8, w + 6, 2 * u + 16);
  // Bevel joins: between segments 2 pixels long a round join differs by less than a pixel, and
  // costs an arc at every point. The glows are blurred anyway, so they are drawn without
  // antialiasing.
  auto stroke = [](QPainter& q, const QPolygonF& line, QColor colour, double width, bool sharp) {
    q.setRenderHint(QPainter::Antialiasing, sharp);
    q.setPen(QPen(colour, width, Qt::SolidLine, sharp ? Qt::RoundCap : Qt::FlatCap, Qt::BevelJoin));
    drawPolylineInPieces(q, line);
  };
  // The two glows, the wide one under the narrow one, are joined in the narrow one's small copy so
  // that only one layer is scaled up to the window.
  BlurLayer wide = blurLayer(band, 15, [&](QPainter& q) { stroke(q, glowWave, withAlpha(palette.waveGlow, 0.35), 14, false); });
  BlurLayer glow = blurLayer(band.adjusted(-27, -27, 27, 27), 6,
                             [&](QPainter& q) { stroke(q, glowWave, withAlpha(palette.waveGlow, 0.8), 5, false); });
  {
    QPainter q(&glow.image);
    q.setRenderHint(QPainter::SmoothPixmapTransform);
    q.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    q.drawImage(QRectF(QPointF(0, 0), QSizeF(glow.image.size())), wide.image);
  }
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(glow.rect, glow.image);
  stroke(p, wave, qcolor(palette.wave), 2, true);
  p.restore();

  drawStill(still_.vignette);
}

// ---- the boot screen ----

StartSplash::StartSplash(std::shared_ptr<Clock> clock, const SynthwavePalette& palette, bool reducedMotion,
                         std::function<void()> onDone, QString version, QWidget* parent)
    : QWidget(parent),
      clock_(std::move(clock)),
      palette_(palette),
      reducedMotion_(reducedMotion),
      onDone_(std::move(onDone)),
      version_(std::move(version)),
      show_(clock_, reducedMotion ? reducedShowDuration : showDuration),
      exit_(clock_, exitDuration) {
  setObjectName("start-splash");
  setAttribute(Qt::WA_OpaquePaintEvent);
  show_.onTick([this] { update(); });
  show_.onCompleted([this] { leave(); });
  exit_.onTick([this] { update(); });
  // The last thing the boot screen does: its owner may remove it now.
  exit_.onCompleted([this] { onDone_(); });
  show_.forward();
}

void StartSplash::leave() {
  if (leaving()) return;
  show_.stop();  // the scene freezes
  // From now on the content underneath shows through.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  exit_.forward();
}

double StartSplash::sceneSeconds() const {
  if (reducedMotion_) return 0.4;
  return show_.value() * static_cast<double>(show_.duration().count()) / 1000.0;
}

double StartSplash::fadeIn(int startMs, int lengthMs) const {
  if (reducedMotion_) return 1;
  const double elapsed = show_.value() * static_cast<double>(show_.duration().count());
  return curves::easeOut(std::clamp((elapsed - startMs) / lengthMs, 0.0, 1.0));
}

void StartSplash::mousePressEvent(QMouseEvent* event) {
  event->accept();
  leave();
}

void StartSplash::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!leaving()) {
    paintFrame(p);
    return;
  }
  // While it leaves, the scene and the words stand still: the frame is drawn once, at the pixels
  // it covers (so the still layers are reused), then only faded and zoomed about the centre.
  const qreal dpr = devicePixelRatioF();
  const QTransform world = p.worldTransform();
  const double unit = world.type() <= QTransform::TxScale && world.m11() == world.m22() && world.m11() > 0
                          ? world.m11()
                          : 1.0;
  const QSizeF covered = QSizeF(size()) * unit;
  const QSize pixels = (covered * dpr).toSize();
  if (frozen_.size() != pixels) {
    frozen_ = QImage(pixels, QImage::Format_RGB32);
    frozen_.setDevicePixelRatio(dpr);
    QPainter frame(&frozen_);
    frame.scale(unit, unit);
    paintFrame(frame);
  }
  const double e = exit_.value();
  const double zoom = 1 + 0.06 * curves::easeOut(e);
  p.setOpacity(1 - curves::easeInOut(e));
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (unit != 1.0) p.setWorldTransform(QTransform::fromTranslate(world.dx(), world.dy()));
  p.translate(covered.width() / 2, covered.height() / 2);
  p.scale(zoom, zoom);
  p.translate(-covered.width() / 2, -covered.height() / 2);
  p.drawImage(QPointF(0, 0), frozen_);
}

void StartSplash::paintFrame(QPainter& p) {
  const QSizeF size = this->size();
  scene_.paint(p, size, palette_, sceneSeconds());
  paintWords(p, size, SynthwavePainter::horizonFraction(size) * size.height());
  paintLabels(p, size);
}

void StartSplash::paintWords(QPainter& p, QSizeF size, double horizon) {
  const double w = size.width();
  const double shortSide = std::min(w, size.height());
  const double title = std::min(std::clamp(0.16 * w, 56.0, 168.0), 0.34 * shortSide);
  const double small = std::clamp(0.016 * w, 11.0, 15.0);
  const double foot = std::clamp(0.019 * w, 12.0, 18.0);

  const QFont brand = splashFont(small, 700, 0.42 * small);
  const QFont qor = splashFont(title, 800, 0.01 * title);
  const QFont web = splashFont(foot, 700, 0.22 * foot);
  const QString brandText = "HELVARAN", qorText = "QOR", webText = "WEB APP " + version_;
  const QFontMetricsF brandMetrics(brand, this), qorMetrics(qor, this), webMetrics(web, this);

  // The column, as small as its content, then scaled down (never up) to fit above the horizon.
  const double brandH = brandMetrics.height(), qorH = title, webH = webMetrics.height();
  const double columnW = std::max({brandMetrics.horizontalAdvance(brandText), qorMetrics.horizontalAdvance(qorText),
                                   webMetrics.horizontalAdvance(webText)});
  const double columnH = brandH + 0.12 * title + qorH + 0.06 * title + webH;
  const QRectF band(24, 0, w - 48, horizon - 0.26 * horizon);
  if (band.width() <= 0 || band.height() <= 0 || columnW <= 0) return;
  const double fit = std::min({1.0, band.width() / columnW, band.height() / columnH});

  p.save();
  p.translate(band.center());
  p.scale(fit, fit);
  p.translate(-columnW / 2, -columnH / 2);
  const QString key = QString("%1/%2x%3/").arg(palette_.id).arg(w).arg(size.height());

  // Each line fades in and rises into place from a few pixels lower.
  auto line = [&p](double top, double rise, double fade, const std::function<void(double)>& draw) {
    if (fade <= 0) return;
    p.save();
    p.setOpacity(p.opacity() * fade);
    p.translate(0, (1 - fade) * rise);
    draw(top);
    p.restore();
  };

  double y = 0;
  const double brandX = (columnW - brandMetrics.horizontalAdvance(brandText)) / 2;
  line(y, 8, fadeIn(150, 600), [&](double top) {
    const QPointF at(brandX, top + brandMetrics.ascent());
    const QRectF area(brandX, top, brandMetrics.horizontalAdvance(brandText), brandH);
    glows_.paint(p, area, sigmaOfRadius(18), key + "brand", [&](QPainter& q) {
      q.setFont(brand);
      q.setPen(qcolor(palette_.sub));
      q.drawText(at, brandText);
    });
    p.setFont(brand);
    p.setPen(qcolor(palette_.sub));
    p.drawText(at, brandText);
  });
  y += brandH + 0.12 * title;

  const double qorW = qorMetrics.horizontalAdvance(qorText);
  const double qorX = (columnW - qorW) / 2;
  line(y, 14, fadeIn(300, 700), [&](double top) {
    // Line height 1: the ascent and descent share the font size in their own proportion.
    const double baseline = top + title * qorMetrics.ascent() / (qorMetrics.ascent() + qorMetrics.descent());
    QPainterPath text;
    text.setFillRule(Qt::WindingFill);  // the glyphs' contours overlap
    text.addText(QPointF(qorX, baseline), qor, qorText);
    const QRectF area(qorX, top, qorW, qorH);
    glows_.paint(p, area, 11, key + "qor", [&](QPainter& q) {
      q.setRenderHint(QPainter::Antialiasing);
      q.fillPath(text, withAlpha(palette_.titleB, 0.55));
    });
    QLinearGradient fill(0, top, 0, top + qorH);
    fill.setColorAt(0.15, qcolor(palette_.titleA));
    fill.setColorAt(0.85, qcolor(palette_.titleB));
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(text, fill);
  });
  y += qorH + 0.06 * title;

  const double webX = (columnW - webMetrics.horizontalAdvance(webText)) / 2;
  line(y, 6, fadeIn(550, 600), [&](double top) {
    p.setFont(web);
    p.setPen(qcolor(palette_.foot));
    p.drawText(QPointF(webX, top + webMetrics.ascent()), webText);
  });
  p.restore();
}

void StartSplash::paintLabels(QPainter& p, QSizeF size) {
  const QString tap = "TAP TO ENTER";
  const QString credit = "Boot animation · Synthwave horizon";
  p.save();
  const QFont tapFont = splashFont(11, 700, 1.32);
  const QFontMetricsF tapMetrics(tapFont, this);
  p.setOpacity(p.opacity() * fadeIn(1000, 500));
  p.setFont(tapFont);
  p.setPen(QColor(255, 255, 255, 0x73));
  p.drawText(QPointF(size.width() - 16 - tapMetrics.horizontalAdvance(tap), 14 + tapMetrics.ascent()), tap);
  p.restore();

  p.save();
  const QFont creditFont = splashFont(11, 700, 0.88);
  const QFontMetricsF creditMetrics(creditFont, this);
  p.setOpacity(p.opacity() * fadeIn(800, 600));
  p.setFont(creditFont);
  p.setPen(QColor(255, 255, 255, 0x8C));
  p.drawText(QPointF((size.width() - creditMetrics.horizontalAdvance(credit)) / 2,
                     size.height() - 14 - creditMetrics.descent()),
             credit);
  p.restore();
}

// ---- the layer ----

bool startSplashEnabled() { return !isTestRun(); }

StartSplashLayer::StartSplashLayer(ProviderContainer& container, QWidget* content, bool enabled, QWidget* parent)
    : QWidget(parent) {
  auto* stack = new QStackedLayout(this);
  stack->setStackingMode(QStackedLayout::StackAll);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->addWidget(content);

  const auto prefs = container.read(appearancePrefsProvider);
  theme_ = clampTheme(container.read(screenThemeFollowsPedalProvider) ? container.read(screenThemeIdProvider)
                                                                       : prefs->lastScreenTheme());
  // The theme the pedal reports is kept for the next start's boot screen; the one shown keeps
  // its palette.
  bindProvider(
      this, container, screenThemeIdProvider,
      [&container](const int& id) {
        if (!container.read(screenThemeFollowsPedalProvider)) return;
        try {
          container.read(appearancePrefsProvider)->saveLastScreenTheme(clampTheme(id));
        } catch (const std::exception& e) {
          logPreferencesWriteError(e);
        }
      },
      false);

  if (!enabled) return;
  splash_ = new StartSplash(container.read(clockProvider), SynthwavePalette::forTheme(theme_),
                            container.read(reducedMotionProvider), [this] { delete splash_.data(); });
  stack->addWidget(splash_);
  stack->setCurrentWidget(splash_);
}

}  // namespace zumbralo
