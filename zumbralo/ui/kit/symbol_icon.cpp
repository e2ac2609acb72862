/*
 * Turns SVG assets into tinted pixmaps: symbolIcon() names a file, assetPath() resolves it and
 * tintedSvg() renders and colours it.
 */
#include "zumbralo/ui/kit/symbol_icon.h"

#include <cmath>

#include <QDir>
#include <QPainter>
#include <QSvgRenderer>

#include "zumbralo/platform/asset_bundle.h"

namespace zumbralo {

QString assetPath(const QString& relative) {
  const QString root = QString::fromStdString(DirectoryAssetBundle::locateRoot());
  return QDir(root.isEmpty() ? QDir::currentPath() : root).filePath("assets/" + relative);
}

QPixmap symbolIcon(const QString& name, const QColor& colour, double size, qreal devicePixelRatio) {
  return tintedSvg(assetPath("images/icons/" + name + ".svg"), colour, size, devicePixelRatio);
}

QPixmap tintedSvg(const QString& path, const QColor& colour, double size, qreal devicePixelRatio) {
  QSvgRenderer svg(path);
  if (!svg.isValid()) return {};
  // Rounds up to whole device pixels, at least one: size 18 at ratio 1.25 is 22.5, so 23.
  const int side = std::max(1, static_cast<int>(std::ceil(size * devicePixelRatio)));
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    svg.render(&p, QRectF(0, 0, side, side));
    // The pictures are drawn in black: keep their shape, take the asked colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn scales the colour by the alpha already in the image, so antialiased edges stay soft
    // and empty pixels stay empty.
    p.fillRect(image.rect(), colour);
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  return pixmap;
}

}  // namespace zumbralo
