// The custom firmware screens' shared pieces: the row's info panel, manual link and chip, the
// badge, the headers and the message dialog, found by their view keys.
#include "zumbralo/ui/kit/qor_views.h"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/user_click.h"
#include "zumbralo/platform/display_settings.h"
#include "zumbralo/platform/web_links.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/theme/colour.h"
#include "zumbralo/theme/pedal_colourway.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test::KitWindow;

// The panel's 220 ms, and the frame on which the animation sees that they are over.
constexpr Millis settled = QorInfoPanel::duration + Animation::frameInterval;

QWidget* toggle() { return new ZumbToggle({.value = true, .onChanged = [](bool) {}}); }

// A container with the family of the connected pedal and a link opener that records.
struct Site {
  explicit Site(DeviceModel family, bool reducedMotion = false)
      : container({qorDeviceFamilyProvider.overrideWithValue(family),
                   qorOpenLinkProvider.overrideWithValue(LinkOpener([opened = opened](const QUrl& uri) {
                     opened->push_back(uri.toString().toStdString());
                   })),
                   reducedMotionProvider.overrideWithValue(reducedMotion)}) {}
  // Has to stay above the container, whose initializer copies this pointer into the link opener.
  // Members are initialized in the order of declaration, so with the two swapped the opener would
  // copy a pointer that does not exist yet.
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
  ProviderContainer container;
};

// Clicks the middle, so the widget needs its final size before this is called.
void click(QWidget* widget) {
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
}

TEST(QorRowInfo, ARowWithoutInfoHasNoButtonAndNoPanel) {
  KitWindow w({700, 400});
  auto* row = w.add(new QorRow({.label = "ECO", .control = toggle()}));
  EXPECT_EQ(row->infoButton(), nullptr);
  EXPECT_EQ(row->infoPanel(), nullptr);
  EXPECT_EQ(row->chip(), nullptr);
  EXPECT_EQ(w.window->findChild<QWidget*>("qor-info-ECO"), nullptr);
}

TEST(QorRowInfo, TheInfoButtonUnfoldsTheExplanationWithItsManualLink) {
  Site site(DeviceModel::cinderVane);
  KitWindow w({700, 600});
  auto* row = w.add(new QorRow({.label = "Brightness", .control = toggle(), .info = "How bright the pedal's screen is.",
                                .infoAnchor = "screen", .container = &site.container}));
  // Gives the row the height it asks for at this width, so that the closed height taken below can
  // be compared with later answers for 500.
  row->resize(500, row->heightForWidth(500));
  auto* button = w.window->findChild<ZumbIconButton*>("qor-info-Brightness");
  ASSERT_TRUE(button);
  EXPECT_EQ(button->accessibleName(), "About Brightness");
  EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_GT(button->geometry().left(), row->labelView()->geometry().left()) << "after the label";
  const int closedHeight = row->height();
  auto* text = w.window->findChild<QWidget*>("qor-info-text-Brightness");
  ASSERT_TRUE(text);
  // The text exists from the start and is merely hidden, so opening the panel changes its
  // visibility and height.
  EXPECT_FALSE(text->isVisible());
  EXPECT_EQ(row->infoPanel()->height(), 0);
  (void)w.grab();
  // The window has just been rendered, so this is the colour after a paint with the panel closed;
  // the same is done again below with it open.
  EXPECT_EQ(button->params().color, qcolor(appTheme(button).inkMuted));

  click(button);
  w.advance(settled);
  EXPECT_TRUE(row->infoOpen());
  EXPECT_TRUE(text->isVisible());
  EXPECT_EQ(row->infoPanel()->height(), row->infoPanel()->openHeightForWidth(500));
  // The row grows by exactly the panel's height, with no extra gap.
  EXPECT_EQ(row->heightForWidth(500), closedHeight + row->infoPanel()->height());
  EXPECT_EQ(w.window->findChild<KitText*>("qor-info-body")->text(), "How bright the pedal's screen is.");
  auto* link = w.window->findChild<QorManualLink*>("qor-manual-screen");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->text(), "More in the manual");
  EXPECT_TRUE(link->font().underline() || link->textFont().underline());
  (void)w.grab();
  EXPECT_EQ(button->params().color, qcolor(appTheme(button).accent));

  click(button);
  w.advance(settled);
  EXPECT_FALSE(row->infoOpen());
  EXPECT_FALSE(text->isVisible());
  EXPECT_EQ(row->heightForWidth(500), closedHeight);
}

TEST(QorRowInfo, WithoutAnAnchorTheOpenPanelHasNoManualLink) {
  KitWindow w({700, 600});
  auto* row = w.add(new QorRow({.label = "Sleep", .control = toggle(), .info = "The pedal sleeps when idle."}));
  row->toggleInfo();
  w.advance(settled);
  EXPECT_TRUE(row->infoPanel()->box()->isVisible());
  EXPECT_EQ(row->infoPanel()->link(), nullptr);
  // Looks through the children as well, so a link that was made but kept hidden would be found.
  EXPECT_TRUE(row->infoPanel()->findChildren<QorManualLink*>().isEmpty());
}

TEST(QorRowInfo, ThePanelTakes220MillisecondsEachWayUnlessThePlatformAsksForNoAnimation) {
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "no animation" : "animated");
    Site site(DeviceModel::cinderVane, reduced);
    KitWindow w({700, 600});
    auto* row = w.add(new QorRow({.label = "Tap", .control = toggle(), .info = "Tap tempo on the footswitch.",
                                  .infoAnchor = "tempo", .container = &site.container}));
    QorInfoPanel* panel = row->infoPanel();
    // The full height can be asked for while the panel is still closed, which gives a measure for
    // the steps in between.
    const int open = panel->openHeightForWidth(400);
    EXPECT_EQ(panel->animationDuration(), reduced ? 0ms : 220ms);
    row->toggleInfo();
    if (reduced) {
      // The clock has not moved since the toggle, so any animation at all would fail this.
      EXPECT_EQ(panel->heightForWidth(400), open) << "open at once";
    } else {
      // Toggling starts the animation but the height stays at 0 until the clock moves.
      EXPECT_EQ(panel->heightForWidth(400), 0);
      // Slightly past the middle of the 220 ms. A linear course would be just over half open here,
      // so the checks ask for more than half but less than the full height.
      w.advance(112ms);
      const int half = panel->heightForWidth(400);
      EXPECT_GT(half, open / 2) << "eases out: more than half way at half time";
      EXPECT_LT(half, open);
      EXPECT_GT(panel->openness(), 0.5);
      EXPECT_TRUE(panel->isAnimating());
      // Together with the 112 ms before it this makes the full duration and one more frame, on
      // which the animation ends.
      w.advance(settled - 112ms);
      EXPECT_EQ(panel->heightForWidth(400), open);
    }
    EXPECT_FALSE(panel->isAnimating());
    row->toggleInfo();
    if (!reduced) {
      w.advance(112ms);
      const int half = panel->heightForWidth(400);
      // Closing with the opening's quick start would leave the panel less than half open by now,
      // so this tells the two curves apart.
      EXPECT_GT(half, open / 2) << "eases in: still more than half open at half time";
      EXPECT_LT(half, open);
      w.advance(settled - 112ms);
    }
    EXPECT_EQ(panel->heightForWidth(400), 0);
    // At height 0 the box is hidden too, and not just squeezed to nothing.
    EXPECT_FALSE(panel->box()->isVisible());
  }
}

TEST(QorRowInfo, TheChipFollowsTheLabel) {
  KitWindow w({700, 400});
  auto* row = w.add(new QorRow({.label = "Stomp mode", .control = toggle(), .info = "x", .qorChip = true}));
  ASSERT_TRUE(row->chip());
  EXPECT_EQ(row->chip()->objectName(), "qor-chip");
  EXPECT_GT(row->chip()->geometry().left(), row->labelView()->geometry().left());
  // The comparisons of left and right edges fix the whole order on the line: label, chip, info
  // button, control.
  EXPECT_LT(row->chip()->geometry().right(), row->infoButton()->geometry().left()) << "chip, then the info button";
  EXPECT_LT(row->infoButton()->geometry().right(), row->control()->geometry().left());
}

TEST(QorRowInfo, AStackingRowWithItsMarksStillStacksExactlyBelow380) {
  KitWindow w({700, 400});
  for (const int width : {379, 380}) {
    auto* row = w.add(new QorRow({.label = "Type", .control = toggle(), .info = "x", .stackNarrow = true, .qorChip = true}));
    row->resize(width, row->heightForWidth(width));
    // The chip and the info button take room beside the label but must not move the limit of 380.
    EXPECT_EQ(row->stacked(), width < 380) << width;
    if (width < 380) {
      EXPECT_EQ(row->control()->geometry().left(), 0);
      // The marks stay on the label's line, so the stacked control has to clear the info button as
      // well as the label.
      EXPECT_GT(row->control()->geometry().top(), row->infoButton()->geometry().bottom());
    } else {
      EXPECT_EQ(row->control()->geometry().right(), width - 1);
    }
    delete row;
  }
}

TEST(QorManualLink, OpensTheHelpPageOfTheConnectedFamily) {
  // The midi/custom/ anchor is added to the site as a path with a label of its own, while a plain
  // word becomes a fragment of the manual page. For torvane2 the MIDI guide is on the cinderVane
  // site although its manual has its own, so the family alone does not decide the host.
  struct Case {
    const char* anchor;
    DeviceModel family;
    const char* label;
    std::string opened;
  } cases[] = {
      {"midi/custom/#preset-rule", DeviceModel::torvane2, "More in the MIDI guide",
       "https://cindervane.example.com/midi/custom/#preset-rule"},
      {"midi/custom/#preset-rule", DeviceModel::emberCrate, "More in the MIDI guide",
       "https://embercrate.example.com/midi/custom/#preset-rule"},
      {"screen", DeviceModel::emberCrate, "More in the manual", "https://embercrate.example.com/manual/#screen"},
      {"global-eq", DeviceModel::torvane2, "More in the manual", "https://torvane2.example.com/manual/#global-eq"},
  };
  KitWindow w({700, 400});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.anchor);
    // The family is fixed when the container is built, so each case gets a new one with an empty
    // list of opened links.
    Site site(c.family);
    auto* link = w.add(new QorManualLink(c.anchor, &site.container));
    EXPECT_EQ(link->objectName(), QString("qor-manual-") + c.anchor);
    EXPECT_EQ(link->text(), c.label);
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    click(link);
    EXPECT_EQ(*site.opened, std::vector<std::string>{c.opened});
    // The link was given a pointer to this case's container and goes before it does.
    delete link;
  }
}

TEST(QorManualLink, FallsBackToTheCinderVaneSiteWhenTheFamilyCannotBeRead) {
  auto opened = std::make_shared<std::vector<std::string>>();
  // Reading the family throws, and open() must neither pass that on nor give up: it opens the page
  // of the default site.
  ProviderContainer container({qorDeviceFamilyProvider.overrideWith([](Ref&) -> DeviceModel {
                                 throw std::runtime_error("no controller");
                               }),
                               qorOpenLinkProvider.overrideWithValue(LinkOpener([opened](const QUrl& uri) {
                                 opened->push_back(uri.toString().toStdString());
                               }))});
  KitWindow w({700, 400});
  auto* link = w.add(new QorManualLink("screen", &container));
  link->open();
  EXPECT_EQ(*opened, std::vector<std::string>{"https://cindervane.example.com/manual/#screen"});
}

TEST(QorBadge, ReactsToTapsOnlyWithAnAction) {
  KitWindow w({700, 400});
  auto* inert = w.add(new QorBadge("v1.0.2"));
  EXPECT_EQ(inert->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(inert->color(), qcolor(appTheme(inert).accent));
  // A badge without an action gets a click too, which must simply do nothing.
  click(inert);
  int taps = 0;
  // The colour is given as a function of the theme, so the badge picks it from the theme in force;
  // without one it uses the accent.
  auto* tappable = w.add(new QorBadge("NEW", [](const AppTheme& t) { return t.warning; }, [&taps] { ++taps; }), {20, 60});
  EXPECT_EQ(tappable->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(tappable->color(), qcolor(appTheme(tappable).warning));
  click(tappable);
  EXPECT_EQ(taps, 1);
}

// A page that counts the presses that reach it, as a card that takes them would.
class PressCounter : public QWidget {
 public:
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    ++presses;
    // Accepting the event stops it here, so it is not handed on to the page's parent.
    event->accept();
  }
};

// In the app's scale a press that the control leaves reaches no one at the release: the badge with
// an action and the manual link take it; the inert badge passes it on to what lies below.
TEST(QorBadge, ATapActionAndTheManualLinkWorkThroughTheAppsScaleAndAnInertBadgePassesThePressOn) {
  Site site(DeviceModel::cinderVane);
  KitWindow w({700, 400});
  auto* page = new PressCounter;
  auto* column = new QVBoxLayout(page);
  int taps = 0;
  auto* tappable = new QorBadge("NEW", {}, [&taps] { ++taps; });
  auto* inert = new QorBadge("v1.0.2");
  auto* link = new QorManualLink("screen", &site.container);
  for (QWidget* piece : {static_cast<QWidget*>(tappable), static_cast<QWidget*>(inert), static_cast<QWidget*>(link)}) {
    // Aligned to the left, each piece keeps its own width; stretched over the column, its middle
    // could lie far from what it shows.
    column->addWidget(piece, 0, Qt::AlignLeft);
  }
  column->addStretch(1);
  w.addScaled(page);
  w.settle();

  EXPECT_TRUE(test::userClick(tappable).released);
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(test::userClick(link).released);
  EXPECT_EQ(*site.opened, std::vector<std::string>{"https://cindervane.example.com/manual/#screen"});
  // Has to be checked before the inert badge is clicked, since that press does reach the page.
  EXPECT_EQ(page->presses, 0) << "the controls took their presses";
  test::userClick(inert);
  EXPECT_EQ(page->presses, 1) << "the inert badge is no control";
  EXPECT_EQ(taps, 1);
}

TEST(QorChip, ItsLettersReadOnItsDarkPlateInEveryColourway) {
  for (const PedalColourway& colourway : PedalColourway::all()) {
    SCOPED_TRACE(colourway.id);
    // The colourway is chosen when the window is made, so each one needs a new window.
    KitWindow w({300, 200}, false, colourway.id.c_str());
    auto* chip = w.add(new QorChip);
    EXPECT_EQ(chip->objectName(), "qor-chip");
    const AppTheme& theme = appTheme(chip);
    // QColor::rgba() gives alpha, red, green and blue in the same order as the plate's literal
    // below, so both can go into the contrast formula.
    const Colour letters(chip->letterColor().rgba());
    EXPECT_GE(contrastRatio(letters, Colour(0xFF141416)), 3.0);
    // Where the accent itself reaches a ratio of 3 against the plate it must be kept; elsewhere
    // the letters may have another colour, as long as they reach that ratio.
    if (contrastRatio(theme.accent, Colour(0xFF141416)) >= 3.0) {
      EXPECT_EQ(chip->letterColor(), qcolor(theme.accent)) << "the accent where it reads";
    }
  }
}

TEST(QorHeaders, ShowTheirTitlesInUpperCase) {
  KitWindow w({700, 400});
  auto* section = w.add(new QorSectionHeader("Display"));
  EXPECT_EQ(section->titleView()->text(), "DISPLAY");
  EXPECT_EQ(section->titleView()->color(), qcolor(appTheme(section).labelInk));
  auto* sub = w.add(new QorSubHeader("Foot switches"), {20, 60});
  // Fixes the width at 400, so that the line's right end is known.
  sub->resize(400, sub->sizeHint().height());
  EXPECT_EQ(sub->titleView()->text(), "FOOT SWITCHES");
  EXPECT_LT(QFontMetricsF(sub->titleView()->params().font).height(),
            QFontMetricsF(section->titleView()->params().font).height())
      << "smaller than a section header";
  const QRectF line = sub->lineRect();
  // The line starts after the title and runs to the edge, so the two do not overlap.
  EXPECT_GT(line.left(), sub->titleView()->geometry().right());
  EXPECT_DOUBLE_EQ(line.right(), 400.0);
}

TEST(ShowQorMessage, ShowsTheTitleInTheErrorColourWithItsMarkTheTextsLinesAndClosesWithOk) {
  for (const bool isError : {true, false}) {
    KitWindow w({900, 700});
    bool closed = false;
    // The flag is passed by reference into the coroutine, so the dialog must be closed before this
    // round of the loop ends.
    detach([](QWidget* context, bool error, bool& done) -> QCoro::Task<void> {
      co_await showQorMessage(context, "Brightness not changed", "busy:\nanother operation is running", error);
      done = true;
    }(w.content, isError, closed));
    w.advance(DialogLayer::transition);
    auto* title = w.window->findChild<KitText*>("qor-message-title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "Brightness not changed");
    auto* text = w.window->findChild<KitText*>("qor-message-text");
    EXPECT_EQ(text->text(), "busy:\nanother operation is running");
    // Font metrics are fractional and a widget's height is whole, so one pixel is allowed for
    // rounding.
    EXPECT_GE(text->height(), 2 * QFontMetricsF(text->params().font).height() - 1) << "two lines, as the text has them";
    const AppTheme& theme = appTheme(title);
    // Without an error the title has no colour of its own and takes the ink it inherits.
    EXPECT_EQ(title->color(), isError ? qcolor(theme.error) : inheritedInk(title));
    EXPECT_EQ(title->params().error, isError) << "an error title carries the error mark";
    EXPECT_LE(w.window->findChild<QWidget*>("qor-message")->width(), 460);
    click(w.window->findChild<QWidget*>("qor-message-ok"));
    // The task goes on once the dialog has faded out, so the clock moves first and the waiting
    // work runs after it.
    w.advance(DialogLayer::transition);
    w.settle();
    EXPECT_TRUE(closed);
  }
}

}  // namespace
}  // namespace zumbralo
