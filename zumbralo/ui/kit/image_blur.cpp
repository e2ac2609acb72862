#include "zumbralo/ui/kit/image_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zumbralo {
namespace {

// The scale at which a blur of `sigma` spans about three pixels: small enough that the blurred
// copy stays cheap, large enough that scaling it back up shows no steps.
double reductionFor(double sigma) { return std::clamp(3.0 / sigma, 1.0 / 16, 1.0); }

// One box pass of radius r along a line of `count` pixels, `stride` apart; edges clamp.
void boxLine(QRgb* line, int count, int stride, int r, std::vector<QRgb>& buffer) {
  buffer.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) buffer[static_cast<std::size_t>(i)] = line[i * stride];
  const int width = 2 * r + 1;
  int sa = 0, sr = 0, sg = 0, sb = 0;
  auto at = [&](int i) { return buffer[static_cast<std::size_t>(std::clamp(i, 0, count - 1))]; };
  for (int i = -r; i <= r; ++i) {
    const QRgb p = at(i);
    sa += qAlpha(p), sr += qRed(p), sg += qGreen(p), sb += qBlue(p);
  }
  for (int i = 0; i < count; ++i) {
    line[i * stride] = qRgba(sr / width, sg / width, sb / width, sa / width);
    const QRgb out = at(i - r), in = at(i + r + 1);
    sa += qAlpha(in) - qAlpha(out), sr += qRed(in) - qRed(out);
    sg += qGreen(in) - qGreen(out), sb += qBlue(in) - qBlue(out);
  }
}

}  // namespace

void boxBlur(QImage& image, double sigma) {
  if (sigma <= 0 || image.isNull()) return;
  if (image.format() != QImage::Format_ARGB32_Premultiplied) {
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  // Three passes of width w approach a Gaussian when w² = 4σ² + 1.
  const int r = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
  const int w = image.width(), h = image.height();
  auto* pixels = reinterpret_cast<QRgb*>(image.bits());
  const int stride = static_cast<int>(image.bytesPerLine() / 4);
  std::vector<QRgb> buffer;
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) boxLine(pixels + y * stride, w, 1, r, buffer);
    for (int x = 0; x < w; ++x) boxLine(pixels + x, h, stride, r, buffer);
  }
}

BlurLayer blurLayer(QRectF area, double sigma, const PaintFn& draw) {
  const double pad = 3 * sigma;
  const QRectF rect = area.adjusted(-pad, -pad, pad, pad);
  const double scale = reductionFor(sigma);
  const QSize size(std::max(1, static_cast<int>(std::ceil(rect.width() * scale))),
                   std::max(1, static_cast<int>(std::ceil(rect.height() * scale))));
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter q(&image);
    q.setRenderHint(QPainter::Antialiasing);
    q.scale(scale, scale);
    q.translate(-rect.topLeft());
    draw(q);
  }
  boxBlur(image, sigma * scale);
  return {std::move(image), rect};
}

void paintBlurred(QPainter& painter, QRectF area, double sigma, const PaintFn& draw) {
  const BlurLayer layer = blurLayer(area, sigma, draw);
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(layer.rect, layer.image);
  painter.restore();
}

void BlurCache::paint(QPainter& painter, QRectF area, double sigma, const QString& key, const PaintFn& draw) {
  auto it = layers_.find(key);
  if (it == layers_.end() || it->second.area != area || it->second.sigma != sigma) {
    it = layers_.insert_or_assign(key, Entry{area, sigma, blurLayer(area, sigma, draw)}).first;
  }
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(it->second.layer.rect, it->second.layer.image);
  painter.restore();
}

}  // namespace zumbralo
