// Blur for painters: glows, soft shadows and blurred strokes. A blur of sigma s is made on a copy
// drawn at a reduced scale (so that the blur there spans a few pixels), blurred with three box
// passes and drawn back scaled up: a large sigma over a whole window costs a small image.
//   BlurCache glows;                                     // a member of the painting view
//   glows.paint(p, area, 11, "title/" + palette, [&](QPainter& q) { drawTitle(q); });
//   paintBlurred(p, waveArea, 15, [&](QPainter& q) { q.drawPath(wave); });   // changes every frame
#pragma once

#include <functional>
#include <map>

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace zumbralo {

using PaintFn = std::function<void(QPainter&)>;

// The scale at which a layer is blurred by `sigma` (its copy is that much smaller).
double blurReduction(double sigma);

// `image` blurred in place by three box passes that together approach a Gaussian of `sigma`
// pixels (premultiplied ARGB32).
void boxBlur(QImage& image, double sigma);

// The blurred layer of what `draw` paints inside `area` (painter coordinates), with room for the
// blur around it; drawn back at `layer.rect`.
struct BlurLayer {
  QImage image;
  QRectF rect;
};
BlurLayer blurLayer(QRectF area, double sigma, const PaintFn& draw);

// Paints what `draw` paints inside `area`, blurred by `sigma`, on `painter`.
void paintBlurred(QPainter& painter, QRectF area, double sigma, const PaintFn& draw);

// Blurred layers kept by key, for content that stays while it is shown: a layer is drawn and
// blurred once per key, area and sigma. The key names everything else the content depends on.
class BlurCache {
 public:
  void paint(QPainter& painter, QRectF area, double sigma, const QString& key, const PaintFn& draw);
  void clear() { layers_.clear(); }
  std::size_t size() const { return layers_.size(); }

 private:
  struct Entry {
    QRectF area;
    double sigma;
    BlurLayer layer;
  };
  std::map<QString, Entry> layers_;
};

}  // namespace zumbralo
