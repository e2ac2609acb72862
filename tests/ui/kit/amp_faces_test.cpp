// The amp faceplate, the chain view's miniatures and the information cards, offscreen.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QTest>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/ui/kit/amp_cab_info_cards.h"
#include "zumbralo/ui/kit/amp_cab_miniature.h"
#include "zumbralo/ui/kit/amp_faceplate.h"
#include "zumbralo/ui/kit/knob_control.h"
#include "zumbralo/ui/kit/lcd_panel.h"

namespace zumbralo {
namespace {

using test::KitWindow;

// Stands in for a knob: its body in the knob colour of the theme it sits in.
class KnobBody : public QWidget {
 public:
  // The fixed 40 × 40 body is what the height sums below rest on: on a bass panel 10 above, 40 of
  // knob and 4 below make 54.
  KnobBody() { setFixedSize(40, 40); }

 protected:
  // The theme is looked up at paint time, so a body made without a parent still takes the colour
  // of whichever scope it ends up in.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), qcolor(appTheme(this).colourway.knob));
  }
};

// grab() renders the widget with its children. pixel() counts device pixels, so the point matches
// widget coordinates at a device pixel ratio of 1.
QRgb pixelOf(QWidget* widget, QPoint at) { return widget->grab().toImage().pixel(at); }

// Colours compared with room for antialiasing.
void expectNear(QRgb actual, QRgb expected, int tolerance = 24) {
  // Each channel is held to the tolerance by itself, and alpha is not compared.
  EXPECT_LE(std::abs(qRed(actual) - qRed(expected)), tolerance) << std::hex << actual << " vs " << expected;
  EXPECT_LE(std::abs(qGreen(actual) - qGreen(expected)), tolerance) << std::hex << actual << " vs " << expected;
  EXPECT_LE(std::abs(qBlue(actual) - qBlue(expected)), tolerance) << std::hex << actual << " vs " << expected;
}

TEST(AmpFaceplate, MarginsAndWhereThePanelContentStarts) {
  // side is used twice, as the gap from faceplate to cabinet and again from cabinet to panel, so a
  // regular panel starts 24 from the faceplate's left edge.
  struct Case {
    const char* skin;
    bool compact;
    int side;         // outer and inner margin left and right
    int contentTop;   // of the panel's content
    int cabinetBottom;
  };
  const Case cases[] = {
      {"bass", false, 12, 10, 12},
      {"bass", true, 8, 10, 8},
      {"tweed", false, 12, 6, 12},
      {"rect", true, 8, 6, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.skin) + (c.compact ? " compact" : ""));
    KitWindow w;
    auto* knob = new KnobBody;
    auto* face = w.add(new AmpFaceplate(*AmpSkin::byId(c.skin), "Model", knob, c.compact));
    // The face takes the height it asks for itself, so the sums below test its own size hint and
    // not a height picked here.
    face->resize(400, face->sizeHint().height());
    auto* cabinet = face->findChild<QWidget*>(QString("amp-faceplate-%1").arg(c.skin));
    ASSERT_TRUE(cabinet);
    // With a side of 8 this is QRect(8, 4, 384, height - 8): 4 stay free above and below the
    // cabinet in both sizes.
    EXPECT_EQ(cabinet->geometry(), QRect(c.side, 4, 400 - 2 * c.side, face->height() - 8));
    EXPECT_EQ(face->panel()->mapTo(cabinet, QPoint(0, 0)).x(), c.side);
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: in a cabinet 100
    // high, a panel whose last row is 87 leaves 12. geometry() is relative to the parent, so the
    // sum holds while the panel is a direct child of the cabinet.
    EXPECT_EQ(cabinet->height() - face->panel()->geometry().bottom() - 1, c.cabinetBottom);
    // The bass content starts 4 lower than that of the other skins here, which keeps it clear of
    // the coloured band sampled in the next test.
    EXPECT_EQ(knob->mapTo(face->panel(), QPoint(0, 0)), QPoint(0, c.contentTop));
    EXPECT_EQ(face->panel()->height() - knob->geometry().height() - c.contentTop, 4) << "4 below the content";
  }
}

TEST(AmpFaceplate, TheBassBandAndTheTreadPlate) {
  KitWindow w;
  auto* bass = w.add(new AmpFaceplate(*AmpSkin::byId("bass"), "Bass", new KnobBody, false));
  bass->resize(400, bass->sizeHint().height());
  // The knob starts at row 10 of this panel, so rows 1 to 7 show what the panel itself paints.
  const QImage band = bass->panel()->grab().toImage();
  const int mid = band.width() / 2;
  // The band has to cover rows 1 to 5 and be over by row 7, where the skin's face colour is
  // expected.
  for (int y : {1, 3, 5}) expectNear(band.pixel(mid, y), 0xFF2F5FA8);
  expectNear(band.pixel(mid, 7), AmpSkin::byId("bass")->colourway.face.argb);

  auto* clear = new QWidget;  // paints nothing over the plate
  // The minimum height of 40 keeps the sampled rows, down to 22, within the panel.
  clear->setMinimumSize(60, 40);
  auto* rect = w.add(new AmpFaceplate(*AmpSkin::byId("rect"), "Rect", clear, false), {20, 200});
  rect->resize(400, rect->sizeHint().height());
  QWidget* panel = rect->panel();
  // In the cell at (12, 12): the light stroke crosses (15, 16), the dark one (22, 22); between
  // them the plate's face shows.
  expectNear(pixelOf(panel, {15, 16}), 0xFFB7BCC2, 40);
  // A pixel on a stroke may mix stroke and plate, so the two strokes get 40 a channel, while the
  // plain face between them has to match within 8.
  expectNear(pixelOf(panel, {22, 22}), 0xFF7D8288, 40);
  expectNear(pixelOf(panel, {20, 14}), AmpSkin::byId("rect")->colourway.face.argb, 8);
}

TEST(AmpFaceplate, TweedKnobsTakeTheAmpsColoursWhileTheReadoutKeepsTheScreens) {
  // The window's own theme is graphite on screen theme 2, so each half of a knob's theme shows
  // where it came from: amp_tweed from the skin, 2 from the window.
  KitWindow w({800, 600}, false, "graphite", 2);
  auto* knob = new KnobBody;
  auto* readoutText = new QWidget;
  readoutText->setMinimumSize(30, 12);
  auto* readout = new LcdReadout(readoutText);
  auto* knobs = new QWidget;
  auto* row = new QHBoxLayout(knobs);
  auto* control = new KnobControl({.value = 40, .label = "Gain", .size = 64});
  row->addWidget(knob);
  row->addWidget(control);
  row->addWidget(readout);
  // No theme scope is above the face while it is built, so the screen theme has to be picked up
  // when the face is placed in the window.
  auto* face = new AmpFaceplate(*AmpSkin::byId("tweed"), "Tweed", knobs, false);  // made before its place
  w.add(face);
  face->resize(400, face->sizeHint().height());
  w.settle();

  EXPECT_EQ(appTheme(knob).colourway.id, "amp_tweed");
  EXPECT_EQ(appTheme(knob).screen.id, 2) << "the screen theme of the scope above";
  EXPECT_EQ(appTheme(control).colourway.id, "amp_tweed");
  EXPECT_EQ(appTheme(control).screen.id, 2);
  // The centre of a flat fill has no antialiased edge near it, so the colour must match exactly.
  expectNear(pixelOf(knob, {20, 20}), 0xFF3B2414, 0);
  // Row 3 is above the tweed content, which starts at row 6, so the panel's own colour is read.
  expectNear(pixelOf(face->panel(), {2, 3}), 0xFFCFCFCF, 12);  // a light grey panel
  readout->grab();  // paints, and so gives its content the screen's ink
  EXPECT_EQ(readoutText->palette().color(QPalette::WindowText).rgba(), ScreenTheme::byId(2).ink.argb);

  // Both halves of the window's theme change here, but just the screen may reach the knobs: cream
  // has to stop at the faceplate, 4 has to pass through.
  w.window->setTheme(AppTheme::of(PedalColourway::byId("cream"), ScreenTheme::byId(4)));
  EXPECT_EQ(appTheme(knob).colourway.id, "amp_tweed") << "the knobs keep the amp's colours";
  EXPECT_EQ(appTheme(knob).screen.id, 4) << "and follow a new screen theme";
  EXPECT_EQ(appTheme(control).colourway.id, "amp_tweed");
  EXPECT_EQ(appTheme(control).screen.id, 4);
  // The readout hands its ink down while painting, so without a second grab the palette would
  // still hold the ink of screen theme 2.
  readout->grab();
  EXPECT_EQ(readoutText->palette().color(QPalette::WindowText).rgba(), ScreenTheme::byId(4).ink.argb);
}

TEST(AmpFaceplate, ALongNameIsCutOnOneLine) {
  KitWindow w;
  const QString longName = QString("Very Long Model Name ").repeated(12);
  auto* face = w.add(new AmpFaceplate(*AmpSkin::byId("vox"), longName, new KnobBody, false));
  auto* shortFace = w.add(new AmpFaceplate(*AmpSkin::byId("vox"), "AC", new KnobBody, false), {20, 200});
  // The cut depends on the width, so the face is sized before the shown name is read.
  face->resize(360, face->sizeHint().height());
  shortFace->resize(360, shortFace->sizeHint().height());
  // U+2026 is the single ellipsis character, not three dots.
  EXPECT_TRUE(face->shownName().endsWith(QChar(0x2026))) << face->shownName().toStdString();
  EXPECT_LT(face->shownName().size(), longName.size());
  // Both heights come from the size hints, so equal heights mean that the length of the name does
  // not enter the hint.
  EXPECT_EQ(face->height(), shortFace->height()) << "one line, whatever the name";
  EXPECT_EQ(shortFace->shownName(), "AC");
}

TEST(AmpFacePainters, RepaintOnlyForAnotherLook) {
  const AmpSkin& tweed = *AmpSkin::byId("tweed");
  // The painters tell skins apart by address and not by value. Hand them the catalogue's own
  // object: a copy asks for a repaint though nothing looks different.
  const AmpSkin copy = tweed;  // equal in every field, another object
  EXPECT_FALSE(TolexPainter(tweed).shouldRepaint(TolexPainter(tweed)));
  EXPECT_TRUE(TolexPainter(tweed).shouldRepaint(TolexPainter(copy)));
  EXPECT_TRUE(AmpPanelPainter(tweed).shouldRepaint(AmpPanelPainter(*AmpSkin::byId("vox"))));
  const CabGrille& black = *CabGrille::byId("black");
  const CabPainter base(black, 2, 1, 12);
  EXPECT_FALSE(base.shouldRepaint(CabPainter(black, 2, 1, 12)));
  // Each of these differs from the base in one argument (grille, columns, rows or speaker size),
  // so a field left out of the comparison fails its own case.
  for (const CabPainter& other : {CabPainter(*CabGrille::byId("jc"), 2, 1, 12), CabPainter(black, 1, 1, 12),
                                  CabPainter(black, 2, 2, 12), CabPainter(black, 2, 1, 10)}) {
    EXPECT_TRUE(base.shouldRepaint(other));
  }
}

// Without a layout the miniature falls back to one 12 inch cone, so the optional is passed on as
// it is and not replaced here.
AmpCabInfo cab(const char* grille, std::optional<std::string> layout) {
  AmpCabInfo info;
  info.id = 401;
  info.isCab = true;
  info.look = grille;
  info.layout = std::move(layout);
  return info;
}

// isCab keeps its default, which has to mean an amp: the same look id is searched among the skins
// or among the grilles depending on it.
AmpCabInfo amp(const char* skin) {
  AmpCabInfo info;
  info.id = 301;
  info.look = skin;
  return info;
}

TEST(AmpCabMiniature, TheSpeakerGridOfACabsLayout) {
  // factor is the cone's radius as a share of the smaller cell side, and aspect is width over
  // height.
  struct Case {
    std::optional<std::string> layout;
    int cols;
    int rows;
    std::int64_t inch;
    double factor;
    double aspect;
  };
  // Three or more speakers share a 2 × 2 grid, so "3x10" and "8x10" both draw four cones. A text
  // that is not just a count and a size, such as "2x12+horn" or "x12", falls back to a single 12
  // inch cone, as does a missing layout. The factor follows the size: 0.36 for 6 and 8, 0.40 for
  // 10, 0.44 for 12 and 15.
  const Case cases[] = {
      {"4x12", 2, 2, 12, 0.44, 1.0},  {"1x10", 1, 1, 10, 0.40, 1.0},       {"2x12+horn", 1, 1, 12, 0.44, 1.0},
      {"3x10", 2, 2, 10, 0.40, 1.0},  {"2x12", 2, 1, 12, 0.44, 1.5},       {"2x10", 2, 1, 10, 0.40, 1.5},
      {"1x8", 1, 1, 8, 0.36, 1.0},    {"1x6", 1, 1, 6, 0.36, 1.0},         {"1x15", 1, 1, 15, 0.44, 1.0},
      {"8x10", 2, 2, 10, 0.40, 1.0},  {std::nullopt, 1, 1, 12, 0.44, 1.0}, {"x12", 1, 1, 12, 0.44, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout.value_or("no layout"));
    AmpCabMiniature mini(cab("silver", c.layout));
    // cab() is null when no cabinet is drawn, so the test stops here before following the pointer.
    ASSERT_TRUE(mini.cab());
    EXPECT_EQ(mini.cab()->cols(), c.cols);
    EXPECT_EQ(mini.cab()->rows(), c.rows);
    EXPECT_EQ(mini.cab()->inch(), c.inch);
    EXPECT_DOUBLE_EQ(mini.cab()->radiusFactor(), c.factor);
    EXPECT_EQ(mini.cab()->cones({120, 120}).size(), static_cast<std::size_t>(c.cols * c.rows));
    EXPECT_DOUBLE_EQ(mini.aspectRatio(), c.aspect);
    // At an aspect of 1.5 a width of 90 gives a height of 60; at 1.0 it stays 90.
    EXPECT_EQ(mini.heightForWidth(90), static_cast<int>(std::lround(90 / c.aspect)));
  }
}

TEST(CabPainter, ConesSitInTheirCellsInsideTheCloth) {
  const CabPainter four(*CabGrille::byId("brit"), 2, 2, 12);
  // Inset 10 of 100; cells of 40 × 40.
  const auto cones = four.cones({100, 100});
  ASSERT_EQ(cones.size(), 4u);
  // The order counts too: the cones run down the first column and then down the second.
  const QPointF centres[] = {{30, 30}, {30, 70}, {70, 30}, {70, 70}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(cones[i].centre, centres[i]);
    EXPECT_DOUBLE_EQ(cones[i].radius, 40 * 0.44);
  }
  // A wide cabinet: the inset comes from the shorter side and the cone from the smaller cell side.
  const auto wide = CabPainter(*CabGrille::byId("brit"), 2, 1, 10).cones({150, 100});
  // The inset is 10, a tenth of the height of 100, which leaves 130 × 80, or two cells of 65 × 80.
  // The second centre is at x = 10 + 97.5 = 107.5, and the radius is 65 × 0.40 = 26.
  EXPECT_EQ(wide[1].centre, QPointF(10 + 1.5 * 65, 50));
  EXPECT_DOUBLE_EQ(wide[1].radius, 65 * 0.40);

  QImage picture(100, 100, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory, so it is cleared before anything is painted over it.
  picture.fill(Qt::transparent);
  {
    // The painter lives in its own block so that it has finished with the picture before the
    // pixels are read.
    QPainter p(&picture);
    four.paint(p, {100, 100});
  }
  // x = 5 lies within the inset of 10, where the cabinet shows and not the cloth.
  expectNear(picture.pixel(5, 50), CabGrille::byId("brit")->cabinet.argb, 4);
  // This is the exact centre of the first cone, and it has to read as cloth.
  expectNear(picture.pixel(30, 30), CabGrille::byId("brit")->cloth.argb, 4);
  // The outermost column may be blended or edged, so it gets a much wider tolerance.
  expectNear(picture.pixel(0, 50), CabGrille::byId("brit")->cabinet.argb, 60);
}

TEST(AmpCabMiniature, AnUnknownLookDrawsNothing) {
  struct Case {
    const char* what;
    AmpCabInfo info;
    // 0 stands for a look that draws nothing and picks the branch below.
    double aspect;
  };
  // An id is searched only among looks of its own kind: "silver" is a grille but no skin, and
  // "orange" is a skin but no grille, so each draws nothing when used for the other.
  const Case cases[] = {
      {"cab of an unknown grille", cab("oxblood", "2x12"), 0}, {"cab without a look", cab("", "2x12"), 0},
      {"amp of an unknown skin", amp("plexi"), 0},            {"amp named like a grille", amp("silver"), 0},
      {"cab named like a skin", cab("orange", "1x12"), 0},     {"a known amp", amp("orange"), 1.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KitWindow w;
    auto* mini = w.add(new AmpCabMiniature(c.info));
    EXPECT_DOUBLE_EQ(mini->aspectRatio(), c.aspect);
    if (c.aspect == 0) {
      EXPECT_TRUE(mini->drawsNothing());
      // Nothing to draw also means no room taken, so a layout leaves no hole for it.
      EXPECT_EQ(mini->size(), QSize(0, 0));
      EXPECT_FALSE(mini->hasHeightForWidth());
    } else {
      // This compares pointers: the miniature refers to the catalogue's own skin and not to a
      // copy.
      EXPECT_EQ(mini->head(), AmpSkin::byId("orange"));
      // 48 / 30 is the head's aspect of 1.6, and the 80 × 50 used next keeps it.
      EXPECT_EQ(mini->sizeHint(), QSize(48, 30));
      mini->resize(80, 50);
      // The colour expected here is mixed, a quarter of the way from the first towards the grey.
      expectNear(pixelOf(mini, {40, 40}), lerp(Colour(0xFFE2741C), Colour(0xFF888888), 0.25).argb, 6);
    }
  }
}

TEST(AmpCabInfoCards, ChipsShowACabsBackOnce) {
  struct Case {
    const char* what;
    bool isCab;
    std::optional<std::string> year;
    std::optional<std::string> back;
    std::vector<std::string> tags;
    QStringList chips;
  };
  // Chips run year, back, tags. For a cab the back chip comes from the back field alone, and tags
  // that name a back are dropped even when that field is empty; otherwise the first case would
  // show "Open back" twice. A set value other than "open" reads as "Closed back". An amp ignores
  // the field and keeps its tags as they are.
  const Case cases[] = {
      {"open cab", true, "1962", "open", {"Open back", "Alnico"}, {"1962", "Open back", "Alnico"}},
      {"cab without back", true, std::nullopt, std::nullopt, {"Open back", "Closed back", "Alnico"}, {"Alnico"}},
      {"closed cab", true, std::nullopt, "closed", {"Closed back"}, {"Closed back"}},
      {"any other back", true, std::nullopt, "half", {}, {"Closed back"}},
      {"an amp keeps every tag", false, "1959", "open", {"Open back", "clean"}, {"1959", "Open back", "clean"}},
      {"nothing", false, std::nullopt, std::nullopt, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AmpCabInfo info;
    info.isCab = c.isCab;
    info.year = c.year;
    info.back = c.back;
    info.tags = c.tags;
    EXPECT_EQ(AmpCabInfoCards::chipsOf(info), c.chips);
  }
}

struct CardsFixture {
  // The cards get exactly the height they ask for at the given width, so the geometry checks see
  // neither spare room nor clipping. The pointer is for use while the fixture, and with it the
  // window, is alive.
  AmpCabInfoCards* make(AmpCabInfoCards::Params params, int width) {
    auto* cards = w.add(new AmpCabInfoCards(std::move(params)));
    cards->resize(width, cards->heightForWidth(width));
    return cards;
  }
  KitWindow w{{900, 900}};
};

AmpCabInfo ampWithTips() {
  AmpCabInfo info = amp("tweed");
  info.basedOn = "A small combo";
  info.about = "A warm amp that breaks up early when pushed, and cleans up with the guitar's volume.";
  info.tips = {{"Gain", "Keep it below noon for edge of break-up."}, {"Bass", "Less than you think."}};
  return info;
}

TEST(AmpCabInfoCards, PanelsSideBySideStackedOrAlone) {
  CardsFixture f;
  // 610 less the gap of 10 leaves 600: 600 × 11 / 20 = 330 for the about panel and 600 × 9 / 20 =
  // 270 for the tips, which start at 340.
  auto* beside = f.make({.info = ampWithTips()}, 610);
  ASSERT_TRUE(beside->tipsPanel());
  const QRect about = beside->aboutPanel()->geometry();
  const QRect tips = beside->tipsPanel()->geometry();
  // The height is taken from the panel itself, so this line checks place and width; the next one
  // checks that the tips panel is equally high.
  EXPECT_EQ(about, QRect(0, 0, 330, about.height())) << "11 of 20 parts of 600";
  EXPECT_EQ(tips, QRect(340, 0, 270, about.height())) << "10 apart, 9 parts, the same height";
  auto* note = beside->findChild<QWidget*>("amp-info-note");
  ASSERT_TRUE(note);
  // bottom() is the panel's last row, so + 1 steps past it and 8 is the real gap.
  EXPECT_EQ(note->geometry().top(), about.bottom() + 1 + 8);
  EXPECT_EQ(note->accessibleName(), AmpCabInfoCards::trademarkNote);

  auto* stacked = f.make({.info = ampWithTips(), .stacked = true}, 610);
  const QRect top = stacked->aboutPanel()->geometry();
  EXPECT_EQ(top.width(), 610);
  // Stacked panels are 8 apart, not the 10 used side by side.
  EXPECT_EQ(stacked->tipsPanel()->geometry(), QRect(0, top.bottom() + 1 + 8, 610, stacked->tipsPanel()->height()));
  // The note is the last thing in the card, with no margin under it.
  EXPECT_EQ(stacked->height(), stacked->findChild<QWidget*>("amp-info-note")->geometry().bottom() + 1);

  AmpCabInfo plain = ampWithTips();
  // The params below carry no pairs either; pairs alone would bring the tips panel back, as the
  // next test shows.
  plain.tips.clear();
  auto* alone = f.make({.info = plain}, 610);
  EXPECT_FALSE(alone->tipsPanel()) << "no tips and no pairs: no tips panel";
  EXPECT_EQ(alone->aboutPanel()->geometry().width(), 610);
}

TEST(AmpCabInfoCards, PairsGoToTheTipsOfAnAmpAndStayInTheAboutOfACab) {
  CardsFixture f;
  AmpCabInfo pairedAmp = amp("vox");
  auto* ampCards = f.make({.info = pairedAmp, .pairs = {{401, "Blue 2x12"}, {402, "Open 1x12"}}}, 600);
  ASSERT_TRUE(ampCards->tipsPanel()) << "pairs alone make a tips panel";
  // The search starts at the tips panel, so it proves where the name was put and not just that it
  // exists. The object name ends in the id of the pair.
  EXPECT_TRUE(ampCards->tipsPanel()->findChild<QWidget*>("amp-pair-401"));
  EXPECT_TRUE(ampCards->tipsPanel()->findChild<QWidget*>("amp-pair-402"));

  AmpCabInfo pairedCab = cab("vox", "2x12");
  // The cab is given a tip so that the missing panel cannot be put down to an empty list.
  pairedCab.tips = {{"Mic", "Off axis."}};
  auto* cabCards = f.make({.info = pairedCab, .pairs = {{301, "Top Boost"}}}, 600);
  EXPECT_FALSE(cabCards->tipsPanel()) << "a cab never shows tips";
  EXPECT_TRUE(cabCards->aboutPanel()->findChild<QWidget*>("amp-pair-301"));
  bool headed = false;
  for (QWidget* child : cabCards->findChildren<QWidget*>()) headed = headed || child->accessibleName() == "ABOUT THIS CAB";
  EXPECT_TRUE(headed);
}

// As the pointer does: the window delivers the press to the view under it and the release to
// the view that took the press.
void clickThroughTheWindow(QWidget* widget) {
  QWidget* top = widget->window();
  // windowHandle() is null until the top widget has a native window, so the widget must already
  // sit in a shown one. The point (3, 3) is mapped to window coordinates because the event goes to
  // the window and not to the widget.
  QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, QPoint(3, 3)));
}

TEST(AmpCabInfoCards, APairNameRunsTheActionOnlyWhenThereIsOne) {
  CardsFixture f;
  // The callback holds a reference to this list, so clicks belong inside this test.
  std::vector<std::int64_t> picked;
  auto* live = f.make({.info = amp("jc"), .pairs = {{401, "Twin 2x12"}, {405, "Silver 4x10"}},
                       .onPair = [&picked](std::int64_t id) { picked.push_back(id); }},
                      600);
  auto* link = live->findChild<QWidget*>("amp-pair-405");
  ASSERT_TRUE(link);
  clickThroughTheWindow(link);
  // Comparing the whole list checks both the id and that one click ran the action once.
  EXPECT_EQ(picked, (std::vector<std::int64_t>{405}));

  auto* dead = f.make({.info = amp("jc"), .pairs = {{401, "Twin 2x12"}}}, 600);
  auto* still = dead->findChild<QWidget*>("amp-pair-401");
  ASSERT_TRUE(still);
  EXPECT_EQ(still->cursor().shape(), Qt::PointingHandCursor) << "it still looks like a link";
  clickThroughTheWindow(still);
  // The list still holds the one entry from the live card, so the click without an action added
  // nothing.
  EXPECT_EQ(picked.size(), 1u);
}

TEST(AmpCabInfoCards, AnEmptyBasedOnStillShowsItsLine) {
  CardsFixture f;
  auto* cards = f.make({.info = amp("dark")}, 500);
  bool found = false;
  // The trailing space is what remains of the line when the text after it is empty.
  for (QWidget* child : cards->findChildren<QWidget*>()) found = found || child->accessibleName() == "Based on ";
  EXPECT_TRUE(found);
}

TEST(AmpCabInfoCards, ANarrowWidthWrapsAndGrowsTheCards) {
  CardsFixture f;
  auto* cards = f.make({.info = ampWithTips(), .stacked = true}, 600);
  // Read before the resize, because the same widget is measured at both widths.
  const int wide = cards->height();
  cards->resize(260, cards->heightForWidth(260));
  EXPECT_GT(cards->height(), wide);
  EXPECT_EQ(cards->aboutPanel()->width(), 260);
}

}  // namespace
}  // namespace zumbralo
