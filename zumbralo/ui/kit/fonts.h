// The fonts the views write with, shipped in assets/fonts/ and loaded once at start (and by the
// view tests), so that text measures the same on every machine.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace zumbralo {

// Loads every font file of `folder`; answers the families loaded.
QStringList loadAppFonts(const QString& folder);

// The default text: "Oswald", with the symbol font "QorSymbols" for what it lacks.
QStringList appFontFamilies();
// Captions, badges and a few labels.
QStringList captionFontFamilies();

QFont appFont(double pixelSize, int weight = 400);
QFont captionFont(double pixelSize, int weight = 400);

}  // namespace zumbralo
