/*
 * Registers font files with Qt and builds fonts from ordered family lists, where a later family
 * can supply characters the earlier ones lack.
 */
#include "zumbralo/ui/kit/fonts.h"

#include <QDir>
#include <QFontDatabase>

namespace zumbralo {
namespace {

QFont withFamilies(const QStringList& families, double pixelSize, int weight) {
  QFont font;
  font.setFamilies(families);
  // Qt wants a whole pixel size above zero: 13.4 becomes 13, while 0.3 rounds to 0 and is raised
  // to 1.
  font.setPixelSize(qMax(1, qRound(pixelSize)));
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

}  // namespace

QStringList loadAppFonts(const QString& folder) {
  QStringList families;
  const QDir dir(folder);
  for (const QString& file : dir.entryList({"*.woff2", "*.woff", "*.ttf", "*.otf"}, QDir::Files, QDir::Name)) {
    const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
    // A file Qt cannot load answers -1 and is skipped, so the others still load.
    if (id < 0) continue;
    for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
      // Several files can carry one family, such as its weights; it is listed once, where first
      // met.
      if (!families.contains(family)) families.append(family);
    }
  }
  return families;
}

QStringList appFontFamilies() { return {"Oswald", "QorSymbols"}; }

QStringList captionFontFamilies() {
  return {"Roboto", "Inter", "Segoe UI", "Helvetica Neue", "Arial", "QorSymbols"};
}

QFont appFont(double pixelSize, int weight) { return withFamilies(appFontFamilies(), pixelSize, weight); }

QFont captionFont(double pixelSize, int weight) { return withFamilies(captionFontFamilies(), pixelSize, weight); }

}  // namespace zumbralo
