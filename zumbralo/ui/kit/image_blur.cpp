#include "zumbralo/ui/kit/image_blur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zumbralo {
namespace {


// The mean of 2r + 1 channel values from their sum: times a 2^24 / (2r + 1) reciprocal and a
// shift, instead of four divisions per pixel.
struct Mean {
  explicit Mean(int r)
      : scale(((std::uint64_t{1} << 24) + static_cast<std::uint64_t>(r)) / static_cast<std::uint64_t>(2 * r + 1)) {}
  int operator()(std::uint32_t sum) const { return static_cast<int>((sum * scale) >> 24); }
  std::uint64_t scale;
};

// One box pass of radius r along each row; beyond the ends the edge pixels repeat. A row is
// copied first so that the running sums read unblurred pixels.
void boxRows(QRgb* pixels, int w, int h, int stride, int r, std::vector<QRgb>& buffer) {
  const Mean mean(r);
  buffer.resize(static_cast<std::size_t>(w + 2 * r + 1));
  for (int y = 0; y < h; ++y) {
    QRgb* line = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    QRgb* padded = buffer.data() + r;
    std::copy(line, line + w, padded);
    std::fill(padded - r, padded, line[0]);
    std::fill(padded + w, padded + w + r + 1, line[w - 1]);
    std::uint32_t sa = 0, sr = 0, sg = 0, sb = 0;
    for (int i = -r; i <= r; ++i) {
      sa += qAlpha(padded[i]), sr += qRed(padded[i]), sg += qGreen(padded[i]), sb += qBlue(padded[i]);
    }
    for (int x = 0; x < w; ++x) {
      line[x] = qRgba(mean(sr), mean(sg), mean(sb), mean(sa));
      const QRgb out = padded[x - r], in = padded[x + r + 1];
      sa += qAlpha(in) - qAlpha(out), sr += qRed(in) - qRed(out);
      sg += qGreen(in) - qGreen(out), sb += qBlue(in) - qBlue(out);
    }
  }
}

// One box pass of radius r down each column, swept row by row so that memory is read in order:
// a running sum per column and channel.
void boxColumns(QRgb* pixels, int w, int h, int stride, int r, std::vector<QRgb>& copy, std::vector<std::uint32_t>& sums) {
  const Mean mean(r);
  copy.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) {
    std::copy(pixels + static_cast<std::ptrdiff_t>(y) * stride, pixels + static_cast<std::ptrdiff_t>(y) * stride + w,
              copy.begin() + static_cast<std::ptrdiff_t>(y) * w);
  }
  auto row = [&](int y) { return copy.data() + static_cast<std::ptrdiff_t>(std::clamp(y, 0, h - 1)) * w; };
  sums.assign(static_cast<std::size_t>(w) * 4, 0);
  auto add = [&](const QRgb* src, int sign) {
    for (int x = 0; x < w; ++x) {
      std::uint32_t* s4 = sums.data() + 4 * x;
      s4[0] += static_cast<std::uint32_t>(sign * qAlpha(src[x]));
      s4[1] += static_cast<std::uint32_t>(sign * qRed(src[x]));
      s4[2] += static_cast<std::uint32_t>(sign * qGreen(src[x]));
      s4[3] += static_cast<std::uint32_t>(sign * qBlue(src[x]));
    }
  };
  for (int y = -r; y <= r; ++y) add(row(y), 1);
  for (int y = 0; y < h; ++y) {
    QRgb* out = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      const std::uint32_t* s4 = sums.data() + 4 * x;
      out[x] = qRgba(mean(s4[1]), mean(s4[2]), mean(s4[3]), mean(s4[0]));
    }
    add(row(y + r + 1), 1);
    add(row(y - r), -1);
  }
}

}  // namespace

// A blur of `sigma` spans one and a half pixels of the reduced copy: small enough that the copy
// stays cheap, large enough that scaling it back up smoothly shows no steps.
double blurReduction(double sigma) { return std::clamp(1.5 / sigma, 1.0 / 16, 1.0); }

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
  std::vector<std::uint32_t> sums;
  for (int pass = 0; pass < 3; ++pass) boxRows(pixels, w, h, stride, r, buffer);
  for (int pass = 0; pass < 3; ++pass) boxColumns(pixels, w, h, stride, r, buffer, sums);
}

BlurLayer blurLayer(QRectF area, double sigma, const PaintFn& draw) {
  const double pad = 3 * sigma;
  const QRectF rect = area.adjusted(-pad, -pad, pad, pad);
  const double scale = blurReduction(sigma);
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
