// KitText as the dialogs use it: a break in a text is a break on the screen, in the size it asks
// for and in what it paints; an error text carries its mark, also on a face where the error colour
// has to be the ink.
#include "zumbralo/ui/kit/kit_text.h"

#include <cmath>

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"

namespace zumbralo {
namespace {

using test::KitWindow;

// The rows of `image` holding a pixel of `ink` (the text's own colour, within a little).
std::vector<int> inkedRows(const QImage& image, QColor ink) {
  std::vector<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) + std::abs(c.blue() - ink.blue()) < 40) {
        rows.push_back(y);
        break;
      }
    }
  }
  return rows;
}

TEST(KitText, ALineBreakIsALineInTheSizeAndInThePicture) {
  const QFont font = kitLabelFont(14, 400);
  const QFontMetricsF metrics(font);
  const double line = metrics.height();
  struct Case {
    const char* what;
    QString text;
    int lines;
    QString widest;
  };
  for (const Case& c : {Case{"one line", "Could not read TRUNC.WAV", 1, "Could not read TRUNC.WAV"},
                        Case{"a slot message", "Could not read TRUNC.WAV:\nWAV has no data chunk", 2,
                             "Could not read TRUNC.WAV:"},
                        Case{"a log", "20:03:33 Poly Octave\n20:03:34 link: ok\n20:03:35 link: ok", 3,
                             "20:03:33 Poly Octave"},
                        Case{"an empty line between", "Nothing to restore:\n\nslot 02", 3, "Nothing to restore:"}}) {
    SCOPED_TRACE(c.what);
    KitWindow w({600, 300}, false, "purple");
    auto* text = w.add(new KitText(c.text, font));
    const int wide = 500;
    EXPECT_NEAR(text->heightForWidth(wide), c.lines * line, 2);
    EXPECT_NEAR(text->sizeHint().width(), metrics.horizontalAdvance(c.widest), 2)
        << "as wide as its widest line, not as all of them in a row";
    text->resize(wide, text->heightForWidth(wide));
    const std::vector<int> rows = inkedRows(text->grab().toImage(), text->color());
    ASSERT_FALSE(rows.empty());
    EXPECT_GT(rows.back(), (c.lines - 1) * line) << "the last line is painted below the ones before";
  }
  EXPECT_EQ(wrapText("Problems:\nrow 3: no trigger", font, 400), (QStringList{"Problems:", "row 3: no trigger"}));
}

TEST(KitText, OneLineShowsItsLinesOneAfterTheOther) {
  KitWindow w({600, 100}, false, "purple");
  auto* text = w.add(new KitText({.spans = {{"TRUNC.WAV\nno data"}}, .font = kitLabelFont(14, 400), .maxLines = 1}));
  text->resize(400, text->sizeHint().height());
  EXPECT_EQ(text->heightForWidth(400), std::ceil(QFontMetricsF(text->params().font).height()));
  const std::vector<int> rows = inkedRows(text->grab().toImage(), text->color());
  ASSERT_FALSE(rows.empty());
  EXPECT_LT(rows.back(), text->height());
}

// A text held to n lines is as tall as the lines it shows: the lines before the last as the whole
// text lays them out (bold lead and all), the last one the rest of the text, cut.
TEST(KitText, AtMostNLinesTheLastTakesTheRestCut) {
  const QFont font = kitLabelFont(12, 400);
  const double line = QFontMetricsF(font).height();
  const std::vector<KitText::Span> spans{{"What it does: ", true},
                                         {"CC 20 → NR on / off … CC 23 → AMP on / off, then CC 24 → DLY on / off and CC 25 → RVB on / off"}};
  KitWindow w({600, 300}, false, "purple");
  auto* whole = w.add(new KitText({.spans = spans, .font = font}));
  const int width = 160;
  ASSERT_GT(whole->heightForWidth(width), 3 * std::ceil(line)) << "the text needs more than the lines it is held to";
  for (const int most : {2, 3}) {
    SCOPED_TRACE(most);
    auto* held = w.add(new KitText({.spans = spans, .font = font, .maxLines = most}));
    // As tall as its lines laid out, each as high as the font (give or take its rounding).
    EXPECT_GE(held->heightForWidth(width), std::floor(most * line));
    EXPECT_LE(held->heightForWidth(width), most * std::ceil(line));
    EXPECT_NEAR(held->sizeHint().height(), held->heightForWidth(held->sizeHint().width()), 1);
    held->resize(width, held->heightForWidth(width));
    whole->resize(width, whole->heightForWidth(width));
    const QImage shown = held->grab().toImage();
    const QImage full = whole->grab().toImage().copy(0, 0, width, shown.height());
    const int before = static_cast<int>(std::floor((most - 1) * line));
    EXPECT_EQ(shown.copy(0, 0, width, before), full.copy(0, 0, width, before)) << "the lines before the last as laid out";
    EXPECT_NE(shown.copy(0, before, width, shown.height() - before), full.copy(0, before, width, shown.height() - before))
        << "the last line carries the rest, cut with an ellipsis";
    const std::vector<int> rows = inkedRows(shown, held->color());
    ASSERT_FALSE(rows.empty());
    EXPECT_GT(rows.back(), before) << "the last line is painted";
  }
  auto* shortText = w.add(new KitText({.spans = {{"CC 40 → Tap tempo"}}, .font = font, .maxLines = 2}));
  EXPECT_LE(shortText->heightForWidth(width), std::ceil(line)) << "a text that fits takes only its own lines";
}

// On the violet face the error red has to give way to the ink; the mark still says "error".
TEST(KitText, AnErrorTextCarriesItsMarkInEveryColourway) {
  for (const PedalColourway& way : PedalColourway::all()) {
    SCOPED_TRACE(way.id);
    KitWindow w({600, 200}, false, way.id.c_str());
    const AppTheme& theme = *AppTheme::of(way, ScreenTheme::byId(0));
    const QFont font = kitFont(20, QFont::DemiBold);
    auto* plain = w.add(new KitText("Style not changed", font));
    auto* error = w.add(new KitText({.spans = {{"Style not changed"}}, .font = font, .error = true}), {20, 80});
    EXPECT_EQ(error->color(), qcolor(theme.error));
    EXPECT_GT(error->sizeHint().width(), plain->sizeHint().width()) << "the mark takes its room before the text";
    error->resize(error->sizeHint());
    const QImage image = error->grab().toImage();
    const QColor red = qcolor(theme.errorTone.base);
    int reds = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.height(); ++x) reds += image.pixelColor(x, y) == red ? 1 : 0;
    }
    EXPECT_GT(reds, 20) << "a red disc at the start of the line";
    error->setText({});
    EXPECT_EQ(error->sizeHint().width(), 0) << "no text, no mark";
  }
}

}  // namespace
}  // namespace zumbralo
