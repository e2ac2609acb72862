// The icons of the views: Material Symbols shipped in assets/images/icons/ (only those the views
// use), drawn in the colour the view asks for.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace zumbralo {

// The path of a shipped asset ("images/logo.svg") beside the program, else under the working
// directory.
QString assetPath(const QString& relative);

// The icon `name` ("close") as a square pixmap of `size` units in `colour`, for a screen of
// `devicePixelRatio`; a null pixmap when the icon is not shipped.
QPixmap symbolIcon(const QString& name, const QColor& colour, double size, qreal devicePixelRatio);

// A one-colour SVG picture at `path` drawn the same way (its shape in `colour`).
QPixmap tintedSvg(const QString& path, const QColor& colour, double size, qreal devicePixelRatio);

}  // namespace zumbralo
