/*
 * Checks that the shipped fonts load under the names the kit asks for, that the symbol font fills
 * gaps in the text font, and that icons come out in the asked colour and size. The font tests load
 * the fonts first, since families are found by name afterwards.
 */
#include "zumbralo/ui/kit/fonts.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>

#include "zumbralo/ui/kit/symbol_icon.h"

namespace zumbralo {
namespace {

TEST(Fonts, TheShippedFamiliesLoad) {
  const QStringList families = loadAppFonts(assetPath("fonts"));
  for (const char* family : {"Oswald", "Montserrat", "Roboto", "QorSymbols"}) {
    EXPECT_TRUE(families.contains(family)) << family << " in " << families.join(", ").toStdString();
  }
  // QFontInfo reports the family really matched, so a silent substitute fails here.
  EXPECT_EQ(QFontInfo(appFont(14)).family(), "Oswald");
  EXPECT_EQ(QFontInfo(captionFont(11, 500)).family(), "Roboto");
  QFont splash("Montserrat");
  splash.setWeight(QFont::ExtraBold);
  EXPECT_EQ(QFontInfo(splash).family(), "Montserrat");
}

TEST(Fonts, SymbolsTheTextFontLacksComeFromQorSymbols) {
  loadAppFonts(assetPath("fonts"));
  QFont symbols;
  symbols.setFamilies({"QorSymbols"});
  symbols.setPixelSize(20);
  const QFontMetricsF metrics(symbols);
  for (char32_t c : {U'→', U'≥', U'▶', U'◀', U'⋮', U'✓', U'✕', U'⚠', U'ⓘ', U'✱', U'♪'}) {
    EXPECT_TRUE(metrics.inFontUcs4(c)) << static_cast<unsigned>(c);
  }
  QFont oswald("Oswald");
  oswald.setPixelSize(20);
  // QRawFont looks at this one font without falling back to others.
  EXPECT_FALSE(QRawFont::fromFont(oswald).supportsCharacter(U'⚠')) << "the text font has no warning sign";
}

TEST(SymbolIcon, DrawsAShippedIconInTheAskedColour) {
  const QPixmap close = symbolIcon("close", QColor(0xFF, 0x54, 0x49), 24, 1.0);
  ASSERT_FALSE(close.isNull());
  EXPECT_EQ(close.size(), QSize(24, 24));
  const QImage image = close.toImage();
  const QRgb centre = image.pixel(12, 12);  // where the two strokes cross
  EXPECT_EQ(qAlpha(centre), 255);
  EXPECT_EQ(QColor(centre).rgb(), QColor(0xFF, 0x54, 0x49).rgb());
  // The margin beside the cross stays transparent.
  EXPECT_EQ(qAlpha(image.pixel(1, 12)), 0);
  EXPECT_TRUE(symbolIcon("no_such_icon", Qt::black, 24, 1.0).isNull());
  // 18 at a scale of 2.0 gives 36 device pixels.
  EXPECT_EQ(symbolIcon("minimize", Qt::black, 18, 2.0).size(), QSize(36, 36));
}

}  // namespace
}  // namespace zumbralo
