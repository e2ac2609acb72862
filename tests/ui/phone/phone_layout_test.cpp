/*
 * Checks the phone and tablet layout in three layers. Plain rule functions are run over tables of
 * sizes and inputs, then the layout widgets are built on a provider container and watched as
 * provider values change, and last the whole browser page is clicked as a user would click it. The
 * widget tests share one pattern: put values into the container, let the window settle, then look
 * widgets up again by object name, because a rebuild may have replaced them. The click tests go
 * further and build a new page on the same starting values before each control, since one click
 * can change the preset, the connection or the open page.
 */
#include "zumbralo/ui/phone/phone_layout.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "tests/state/preset_editor_env.h"
#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/user_click.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/state/community_state.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/qor/qor_preset_order_state.h"
#include "zumbralo/ui/editor/module_editor.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/touch_targets.h"
#include "zumbralo/ui/kit/ui_scale.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/qor/community_page.h"
#include "zumbralo/ui/qor/community_try_views.h"
#include "zumbralo/ui/qor_idle_connect_actions.h"
#include "zumbralo/ui/qor_toolbar.h"
#include "zumbralo/ui/qor/qor_load_views.h"
#include "zumbralo/ui/qor/qor_tuner_view.h"
#include "zumbralo/state/qor/qor_pwa.h"
#include "zumbralo/state/nam/nam_edition_switch.h"
#include "zumbralo/state/qor/qor_toolbar_rules.h"
#include "zumbralo/ui/phone/phone_bottom_bar.h"
#include "zumbralo/ui/phone/phone_chain_grid.h"
#include "zumbralo/ui/preset_browser_page.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using state_test::PresetEditorTest;

// A decoded state for tests that need one to exist; no test here compares its numbers, so they can
// change freely.
DecodedPresetState someState() { return DecodedPresetState(false, 75, 120, {}, {"NR", "DRV", "AMP"}, 0, 0); }

// ---- the rules ----

TEST(PhoneLayoutRules, TheTabletZoomFitsThePortraitOrLandscapeFrame) {
  // The sizes are in layout units, which the app draws at appUiScale (0.9). The zoom is judged on
  // the drawn size, so the test multiplies before it calls the rule.
  struct Case {
    QSizeF units;  // what the layout is given
    double zoom;
  };
  // The frame is 820 × 1180, turned on its side for landscape, and the smaller ratio wins. For
  // 1024 × 1366 the drawn size is 921.6 × 1229.4, giving 1.124 by width and 1.042 by height, so
  // 1.042 is the answer. For 2000 × 1000 it is 1800 × 900, giving 1.525 and 1.098. The result is
  // held between 1.0 and 1.3.
  const Case cases[] = {
      {{1024, 1366}, 1229.4 / 1180},  // portrait: the height decides
      {{700, 900}, 1.0},              // 630 × 810 is below the frame
      {{2000, 1000}, 900.0 / 820},    // landscape
      {{5000, 4000}, 1.3},            // never more
      {{1366, 1024}, 1229.4 / 1180},  // landscape: the width decides
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(tabletZoomFor(c.units * appUiScale), c.zoom, 1e-9) << c.units.width() << " × " << c.units.height();
  }
  // Compared exactly, not with a tolerance: the zoom box is left out at one, so a value such as
  // 1.0000001 would put the child through a needless scale.
  EXPECT_EQ(tabletZoomFor(QSizeF(630, 810)), 1.0) << "exactly one, so no zoom box";
}

// The drawer is 86 % of the width up to the cap: 300 gives 258, while 400 would give 344 and is
// cut to 300.
TEST(PhoneLayoutRules, TheDrawerTakesAtMost300) {
  EXPECT_EQ(phoneDrawerWidth(400), 300);
  EXPECT_DOUBLE_EQ(phoneDrawerWidth(300), 258);
}

TEST(PhoneLayoutRules, TheTopBarBySizeAndForm) {
  struct Case {
    bool tablet;
    double width;
    PhoneTopBarSizes sizes;
  };
  // On the phone form the width makes no difference, as 400 and 599 give the same sizes. On the
  // tablet the step is at 720 inclusive: 719 gets the smaller logo and status width, 720 the
  // larger, and 1500 nothing beyond that.
  const Case cases[] = {
      {false, 400, {54, 20, 92, true}},   {false, 599, {54, 20, 92, true}},
      {true, 720, {60, 26, 220, false}},  {true, 719, {60, 22, 150, false}},
      {true, 1500, {60, 26, 220, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(phoneTopBarSizesFor(c.tablet, c.width), c.sizes) << c.tablet << " " << c.width;
}

TEST(PhoneLayoutRules, TheBodyInOrderOfPrecedence) {
  struct Case {
    PhoneBodyInputs in;
    PhoneBody body;
    std::optional<std::string> text;
  };
  // Earlier conditions win over later ones. An open community page hides even the missing
  // connection, and a missing connection hides a selected preset, with or without the demo. The
  // form, phone or tablet, matters once there is a connection, a preset and a decoded state.
  const Case cases[] = {
      {{.communityOpen = true, .connected = false}, PhoneBody::community, std::nullopt},
      {{.connected = false}, PhoneBody::noDevice, "No device connected"},
      {{.connected = false, .demoActive = true, .hasPreset = true}, PhoneBody::startingDemo, "Starting the demo…"},
      {{.connected = true}, PhoneBody::noPreset, "No preset selected"},
      {{.connected = true, .hasPreset = true}, PhoneBody::empty, std::nullopt},
      {{.connected = true, .hasPreset = true, .hasState = true}, PhoneBody::phone, std::nullopt},
      {{.connected = true, .hasPreset = true, .hasState = true, .tablet = true}, PhoneBody::tablet, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(phoneBodyFor(c.in), c.body) << static_cast<int>(c.body);
    // The text follows from the body alone. Bodies without a message give nullopt, which is
    // different from an empty text.
    EXPECT_EQ(phoneStatusText(phoneBodyFor(c.in)), c.text);
  }
}

TEST(PhoneLayoutRules, TheTabletBodyIsTwoPanesWhenLandscapeAndWide) {
  struct Case {
    QSizeF size;
    TabletBodyForm form;
  };
  // Two panes need a landscape shape and a width of at least 840: 830 × 600 fails on width, 900 ×
  // 1200 on shape. The side column is 40 % of the width held between 360 and 520, so 1000 gives
  // 400, 1400 would give 560 and gets 520, and 840 would give 336 and gets 360. The smaller knob
  // of 96 depends on height alone and applies below 560, as 559 and 560 show.
  const Case cases[] = {
      {{1000, 800}, {.twoPane = true, .sideWidth = 400}},
      {{830, 600}, {.twoPane = false}},
      {{1400, 900}, {.twoPane = true, .sideWidth = 520}},
      {{840, 500}, {.twoPane = true, .sideWidth = 360, .knobSize = 96}},
      {{900, 1200}, {.twoPane = false}},
      {{600, 559}, {.twoPane = false, .knobSize = 96}},
      {{600, 560}, {.twoPane = false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tabletBodyFormFor(c.size), c.form) << c.size.width() << " × " << c.size.height();
  }
}

// Arguments are the preset before, the preset after and whether an order is being applied. Bank
// and number are compared together, and gaining or losing a selection counts as a change.
TEST(PhoneLayoutRules, TheDrawerClosesOnAnotherPresetUnlessAnOrderIsApplied) {
  const PresetRef p3{PresetBank::user, 3};
  const PresetRef f3{PresetBank::factory, 3};
  EXPECT_FALSE(drawerClosesOn(p3, p3, false));
  EXPECT_TRUE(drawerClosesOn(p3, f3, false)) << "same number, other bank";
  EXPECT_TRUE(drawerClosesOn(p3, std::nullopt, false));
  EXPECT_TRUE(drawerClosesOn(std::nullopt, p3, false));
  // The order flag outranks the comparison: applying an order moves the selection by itself, and
  // the user's drawer must stay open through that.
  EXPECT_FALSE(drawerClosesOn(p3, f3, true));
}

// ---- the views ----

TEST(TabletZoom, ZoomsOnlyAboveOneAndMapsThePointer) {
  // The window is larger than the largest geometry set below in both directions, so the three
  // sizes fit without the window growing.
  test::KitWindow w{{2000, 1400}};
  auto* child = new QWidget;
  auto* button = new QPushButton("press", child);
  // The button's place is in the child's own units. With a zoom of about 1.042 it is drawn from
  // roughly 521 to 625 on both axes, and the clicks below rely on that.
  button->setGeometry(500, 500, 100, 100);
  int presses = 0;
  QObject::connect(button, &QPushButton::clicked, [&presses] { ++presses; });
  auto* zoom = w.add(new TabletZoom(child));

  zoom->setGeometry(0, 0, 1024, 1366);
  const double z = 1229.4 / 1180;
  EXPECT_NEAR(zoom->zoom(), z, 1e-9);
  auto* box = zoom->findChild<UiScale*>("tablet-zoom");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->child(), child);
  // The child is laid out in fewer units than the box has, then drawn larger to fill it: 1024 /
  // 1.042 is about 983. The tolerance of 1 is there because widget sizes are whole numbers.
  EXPECT_NEAR(child->width(), 1024 / z, 1);
  EXPECT_NEAR(child->height(), 1366 / z, 1);
  // 600 × z is 625.1, so the click is at x = 622. That is past the unzoomed right edge at 600 and
  // inside the drawn one, so a press here proves the pointer is mapped back through the zoom.
  QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, QPoint(static_cast<int>(600 * z) - 3, 550));
  EXPECT_EQ(presses, 1) << "the button is drawn larger";
  // 500 × z is 520.9, so the click is at x = 516. An unmapped pointer would hit the button, which
  // starts at 500 in its own units, so the count must stay at 1.
  QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, QPoint(static_cast<int>(500 * z) - 4, 550));
  EXPECT_EQ(presses, 1) << "and further right";

  // Shrinking below the frame brings the zoom back to exactly one. The same child must survive
  // being taken out of the box: it becomes a direct child again, fills the widget and is visible,
  // because Qt hides a widget when its parent changes.
  zoom->setGeometry(0, 0, 700, 900);
  EXPECT_EQ(zoom->zoom(), 1.0);
  EXPECT_EQ(zoom->findChild<UiScale*>("tablet-zoom"), nullptr) << "no zoom box at all";
  EXPECT_EQ(child->parentWidget(), zoom);
  EXPECT_EQ(child->size(), QSize(700, 900));
  EXPECT_TRUE(child->isVisible());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(presses, 2);

  // Growing again covers the way back, from no box to a new one, now with height as the limit:
  // 1000 × 0.9 / 820 is about 1.098.
  zoom->setGeometry(0, 0, 2000, 1000);
  EXPECT_NEAR(zoom->zoom(), 900.0 / 820, 1e-9);
  ASSERT_NE(zoom->findChild<UiScale*>("tablet-zoom"), nullptr);
  EXPECT_NEAR(child->width(), 2000 / (900.0 / 820), 1);
  EXPECT_GT(unitPixelRatio(button), 1.09) << "pictures are made for the larger drawing";
}

// Holds one PhoneLayout in a test window on the fixture's container. The helpers change provider
// values and settle the window afterwards, so an expectation can follow directly; a bare set needs
// its own settle.
class PhoneLayoutTest : public PresetEditorTest {
 protected:
  // The widgets go before the base class part is destroyed, because the layout was built on the
  // container that part holds.
  ~PhoneLayoutTest() override { window.reset(); }

  // May be called more than once in a test. The container lives on, so provider values carry over
  // to the next form, while pointers to widgets of the earlier layout are no longer valid.
  PhoneLayout& show(bool tablet, QSize size) {
    window = std::make_unique<test::KitWindow>(size, false, "graphite", 0, sharedClock);
    layout = window->add(new PhoneLayout(*container, {.logo = mainPageLogoBuilder(),
                                                      .barDecoration = mainBarDecoration(),
                                                      .tablet = tablet}));
    resize(size);
    return *layout;
  }
  // The layout's geometry is set by hand along with the window's, so the layout has exactly the
  // size the test names.
  void resize(QSize size) {
    window->resize(size);
    layout->setGeometry(QRect(QPoint(0, 0), size));
    window->settle();
  }
  // Without a key it matches by type alone, as a null name in findChild matches children of
  // whatever name. The result is null when nothing matches, and hidden widgets are found too.
  template <typename W = QWidget>
  W* find(const char* key = nullptr) {
    return layout->findChild<W*>(key ? QString(key) : QString());
  }
  // Visibility is judged relative to the layout, so the answer does not depend on the window
  // itself being on screen. A missing widget counts as not shown.
  bool shown(const char* key) {
    QWidget* w = find(key);
    return w && w->isVisibleTo(layout);
  }
  void select(int number) {
    set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, number}));
    window->settle();
  }
  // Gives the three things the phone and tablet bodies need: a connection, a decoded state and a
  // selected preset. The settle in select covers the two sets before it.
  void connectWithPreset() {
    set(connectionStateProvider, true);
    set(currentPresetStateProvider, std::optional<DecodedPresetState>(someState()));
    select(3);
  }
  // Runs the button's callback directly, without a pointer event, so it tests what the button does
  // and not whether a click reaches it. A failed ASSERT leaves this helper but not the calling
  // test.
  void press(const char* key) {
    auto* button = find<ZumbIconButton>(key);
    ASSERT_NE(button, nullptr) << key;
    button->params().onPressed();
    window->settle();
  }

  std::unique_ptr<test::KitWindow> window;
  PhoneLayout* layout = nullptr;
};

TEST_F(PhoneLayoutTest, TheBodyFallsBackToTheStatusPanelAndTheBottomBarNeedsAPedal) {
  // The override reads this variable by reference when the provider is built, so a change takes
  // effect through the invalidate that follows it.
  bool demo = false;
  open({qorDemoActiveProvider.overrideWith([&demo](Ref&) { return demo; })}, false);
  show(false, {400, 800});
  ASSERT_NE(find("phone-layout"), nullptr);
  EXPECT_EQ(find<KitText>("phone-status-text")->text(), "No device connected");
  EXPECT_NE(find("qor-idle-connect-actions"), nullptr);
  EXPECT_FALSE(shown("phone-bottom-bar"));

  demo = true;
  container->invalidate(qorDemoActiveProvider);
  window->settle();
  EXPECT_EQ(find<KitText>("phone-status-text")->text(), "Starting the demo…");
  EXPECT_EQ(find("qor-idle-connect-actions"), nullptr);

  set(connectionStateProvider, true);
  window->settle();
  EXPECT_EQ(find<KitText>("phone-status-text")->text(), "No preset selected");
  EXPECT_TRUE(shown("phone-bottom-bar"));
  EXPECT_NE(find<PhoneBottomBar>("phone-bottom-bar"), nullptr);

  select(3);
  EXPECT_EQ(find("phone-status"), nullptr);
  EXPECT_NE(find("phone-empty"), nullptr) << "nothing until the state is decoded";

  set(currentPresetStateProvider, std::optional<DecodedPresetState>(someState()));
  window->settle();
  ASSERT_NE(find("phone-scroll"), nullptr);
  auto* editor = find("phone-scroll")->findChild<ModuleEditor*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->params(), (ModuleEditorParams{.module = 0, .phone = true, .tablet = false})) << "no block selected";
  auto* grid = find("phone-scroll")->findChild<PhoneChainGrid*>();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->chipHeight(), 58) << "the normal height";
  set(selectedModuleProvider, std::optional<int>(4));
  window->settle();
  // Comparing pointers, not just types, proves the editor was updated in place. A rebuilt column
  // would lose its scroll position when the user picks a block.
  EXPECT_EQ(find("phone-scroll")->findChild<ModuleEditor*>(), editor) << "the editor takes the block";
  EXPECT_EQ(editor->params().module, 4);
  EXPECT_EQ(find("phone-scroll")->findChild<PhoneChainGrid*>(), grid) << "the column stays, and its scroll with it";

  press("phone-overflow");
  window->advance(200ms);
  // The search starts at the window and not the layout, so a menu laid over the layout is found as
  // well.
  EXPECT_NE(window->window->findChild<QWidget*>("phone-overflow-menu"), nullptr);

  set(connectionStateProvider, false);
  // The demo flag has to go as well as the link: with it still set, a disconnected layout would
  // say that the demo is starting. Preset 3 and its decoded state remain, and the missing
  // connection still wins.
  demo = false;
  container->invalidate(qorDemoActiveProvider);
  window->settle();
  EXPECT_EQ(find<KitText>("phone-status-text")->text(), "No device connected") << "the link was lost";
  EXPECT_FALSE(shown("phone-bottom-bar"));
}

TEST_F(PhoneLayoutTest, TheTabletBodyAndItsTouchTargets) {
  open({}, false);
  show(true, {800, 700});
  connectWithPreset();
  ASSERT_NE(find("tablet-layout"), nullptr) << "zoom 1 at 720 × 630 pixels";
  EXPECT_TRUE(TouchTargets::of(find("tablet-layout")));
  auto* body = find<TabletBody>("tablet-body");
  ASSERT_NE(body, nullptr);
  ASSERT_TRUE(body->form());
  EXPECT_FALSE(body->form()->twoPane) << "800 wide is below 840";
  EXPECT_NE(find("tablet-editor"), nullptr);
  EXPECT_EQ(find("tablet-side-scroll"), nullptr);
}

TEST_F(PhoneLayoutTest, TheTabletBodysPanesAndKnobSizeFollowItsSize) {
  open({}, false);
  set(connectionStateProvider, true);
  set(currentPresetStateProvider, std::optional<DecodedPresetState>(someState()));
  test::KitWindow w{{1500, 1000}, false, "graphite", 0, sharedClock};
  // The body stands alone here, without the layout's zoom around it, so the sizes in the table
  // reach the form rule unchanged.
  auto* body = w.add(new TabletBody(*container, PresetRef{PresetBank::user, 3}, 5));
  struct Case {
    QSize size;
    std::optional<int> side;  // the side column's width in two panes
    std::optional<double> knob;
  };
  // One body goes through the sizes in this order, so it changes from two panes to one and back.
  // In the fourth size it stays in two panes while the knob size comes in, and in the fifth the
  // knob size goes again.
  const Case cases[] = {{{1000, 800}, 400, std::nullopt}, {{830, 600}, std::nullopt, std::nullopt},
                        {{1400, 900}, 520, std::nullopt}, {{1000, 500}, 400, 96},
                        {{1200, 800}, 480, std::nullopt}};
  for (const Case& c : cases) {
    body->setGeometry(QRect(QPoint(0, 0), c.size));
    w.settle();
    QWidget* side = body->findChild<QWidget*>("tablet-side-scroll");
    EXPECT_EQ(side ? std::optional<int>(side->width()) : std::nullopt, c.side) << c.size.width();
    auto* editor = body->findChild<ModuleEditor*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->params(), (ModuleEditorParams{.module = 5, .phone = false, .tablet = true, .knobSize = c.knob}))
        << c.size.height();
    // Exactly one main scroll area must be left after a change of form; a second would be a
    // leftover of the form before.
    EXPECT_EQ(body->findChildren<QWidget*>("tablet-scroll").size(), 1u);
    body->setModule(7);
    EXPECT_EQ(body->findChild<ModuleEditor*>(), editor);
    EXPECT_EQ(editor->params().module, 7);
    // Back to the first module, since the next size again expects 5 in the editor's parameters.
    body->setModule(5);
    ASSERT_NE(body->findChild<PhoneChainGrid*>(), nullptr);
    EXPECT_EQ(body->findChild<PhoneChainGrid*>()->chipHeight(), 74) << "the tall form";
  }
}

TEST_F(PhoneLayoutTest, TheTopBarFitsItsWidth) {
  // A long name fills the room the connection status is given; a battery reading takes 31 of it
  // on the phone.
  open({qorBatteryShownProvider.overrideWithValue(std::optional<QorBattery>(QorBattery{.flags = 1}))}, false);
  set(connectionStateProvider, true);
  set(connectedDeviceNameProvider, std::optional<std::string>("Cinder Vane on a very long MIDI port name that goes on past any room the bar has"));
  struct Case {
    bool tablet;
    int width;
    int barHeight;
    double logoHeight;
    int statusWidth;
  };
  // The phone status gets its 92 less the 31 of the battery, which is 61. The tablet sizes lie on
  // both sides of 720 and keep their full 220 and 150 in spite of the battery.
  const Case cases[] = {{false, 400, 54, 20, 92 - 31}, {true, 800, 60, 26, 220}, {true, 700, 60, 22, 150}};
  for (const Case& c : cases) {
    show(c.tablet, {c.width, 600});
    EXPECT_EQ(find("phone-top-bar")->height(), c.barHeight);
    auto* logo = find<MainPageLogo>("main-logo");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->logoHeight(), c.logoHeight) << c.width;
    EXPECT_EQ(find("connection-status")->width(), c.statusWidth) << c.width;
    EXPECT_EQ(find<ZumbIconButton>("phone-menu")->params().semanticLabel, "Presets");
    EXPECT_EQ(find<ZumbIconButton>("phone-overflow")->params().semanticLabel, "More");
  }
}

TEST_F(PhoneLayoutTest, TheToolbarStaysMountedButOffstage) {
  open({}, false);
  for (bool tablet : {false, true}) {
    // The phone form gets the same 800 × 700 as the tablet, so the toolbar is not offstage there
    // for lack of width.
    show(tablet, {800, 700});
    auto* toolbar = find<QorToolbar>("qor-toolbar");
    ASSERT_NE(toolbar, nullptr);
    EXPECT_FALSE(toolbar->isVisibleTo(layout));
    EXPECT_FALSE(toolbar->showsTempoChip());
  }
}

TEST_F(PhoneLayoutTest, TheDrawerOpensOverTheBodyAndClosesOnAnotherPreset) {
  open({}, false);
  show(false, {400, 800});
  connectWithPreset();
  EXPECT_EQ(find("phone-drawer"), nullptr);
  press("phone-menu");
  ASSERT_NE(find("phone-drawer"), nullptr);
  EXPECT_EQ(find("phone-drawer")->width(), 300);
  // The drawer covers the body area and no more, which leaves the top bar's button in reach to
  // close it.
  EXPECT_EQ(find("phone-drawer")->height(), find("phone-body-area")->height());
  EXPECT_EQ(find<ZumbIconButton>("phone-menu")->params().icon, "close");
  ASSERT_NE(find("phone-drawer")->findChild<QWidget*>("preset-rail"), nullptr);
  EXPECT_EQ(find("phone-drawer")->findChild<QWidget*>("preset-rail")->width(), 300);
  EXPECT_EQ(find("rail-master-volume"), nullptr) << "the drawer's rail has no master volume";
  // Resized with the drawer open: its width and the rail inside it must follow at once, from the
  // capped 300 to 86 % of 300.
  resize({300, 800});
  EXPECT_EQ(find("phone-drawer")->width(), 258);
  EXPECT_EQ(find("phone-drawer")->findChild<QWidget*>("preset-rail")->width(), 258);

  select(3);
  EXPECT_TRUE(layout->drawerOpen()) << "the same preset again";
  set(qorPresetMovingProvider, true);
  select(9);
  EXPECT_TRUE(layout->drawerOpen()) << "a preset order being applied";
  set(qorPresetMovingProvider, false);
  select(12);
  EXPECT_FALSE(layout->drawerOpen());
  EXPECT_EQ(find("phone-drawer"), nullptr);
  EXPECT_EQ(find<ZumbIconButton>("phone-menu")->params().icon, "menu");

  press("phone-menu");
  auto* scrim = find("phone-drawer-scrim");
  ASSERT_NE(scrim, nullptr);
  // The layout is still 300 wide from the resize above, so the drawer of 258 leaves 42 free. The
  // click is 5 from the scrim's right edge.
  QTest::mouseClick(scrim, Qt::LeftButton, {}, QPoint(scrim->width() - 5, 100));
  window->settle();
  EXPECT_FALSE(layout->drawerOpen()) << "a tap on the scrim";
  press("phone-menu");
  press("phone-menu");
  EXPECT_FALSE(layout->drawerOpen()) << "the button toggles";
}

TEST_F(PhoneLayoutTest, TheCommunityPageTakesTheBody) {
  open({}, false);
  for (bool tablet : {false, true}) {
    show(tablet, {tablet ? 800 : 400, 700});
    connectWithPreset();
    // The container outlives the pass, so the preset tried in the phone pass would still be there
    // when the tablet pass expects no bar.
    container->notifier(communityTryingProvider).clear();
    window->settle();
    EXPECT_FALSE(shown("community-trying-bar")) << "no preset is tried";
    CommunityPreset tried;
    tried.id = "tried";
    tried.name = "Tried";
    // The slot is read from the current preset, which connectWithPreset has just selected; without
    // a selection the dereference would be invalid.
    container->notifier(communityTryingProvider)
        .start({.preset = tried, .slot = *read(currentPresetProvider), .slotName = {}, .undoDoc = {}, .wasModified = false});
    window->settle();
    EXPECT_TRUE(shown("community-trying-bar"));
    set(communityPageOpenProvider, true);
    window->settle();
    auto* page = find<CommunityPresetsPage>("community-page");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->params().columns, tablet ? 2 : 1);
    EXPECT_TRUE(page->params().phone);
    // The name can match more than one bar, so those that are hidden are passed over and the
    // visible ones are judged.
    for (auto* bar : layout->findChildren<CommunityTryingBar*>("community-trying-bar")) {
      if (bar->isVisibleTo(layout)) {
        EXPECT_TRUE(bar->params().onPage) << "the page shows its own bar";
      }
    }
    page->closePage();
    window->settle();
    EXPECT_FALSE(read(communityPageOpenProvider));
    EXPECT_EQ(find("community-page"), nullptr);
  }
}

// ---- the forms as a user's click reaches them ----

// The phone and tablet forms as the app draws them: the main page in the app's 0.9 scale (the
// tablet's zoom a scale inside it), on the fake pedal with a whole chain and DRV in the editor.
class PhoneFormsByClickTest : public PresetEditorTest {
 protected:
  struct Form {
    const char* name;
    QSize window;
    bool touch;
  };

  ~PhoneFormsByClickTest() override { window.reset(); }

  // The touch override reads the fixture's flag when the provider is built, which lets build
  // switch it later. The refresh leaves a decoded state in the container, and the tests
  // dereference it right afterwards.
  void openPedal() {
    setStateDump(state_test::presetRecord());
    open({qorTouchDeviceProvider.overrideWith([this](Ref&) { return std::optional<bool>(touch); })});
    run(refreshDecodedState(*container));
  }
  // A new page on the same start: connected, P03, DRV selected.
  void build(const Form& form) {
    // The old page goes first, so it does not react to the values being put back below. From here
    // until the new page is made, the page pointer is stale and the lookups must not be used.
    window.reset();
    // What the last click started (a preset being selected) ends first.
    if (read(presetLoadingProvider)) advance(5s);
    EXPECT_FALSE(read(presetLoadingProvider));
    // Invalidated on a real change alone, as the provider does not notice by itself that the
    // variable it read is different.
    if (touch != form.touch) {
      touch = form.touch;
      container->invalidate(qorTouchDeviceProvider);
    }
    set(connectionStateProvider, true);
    set(communityPageOpenProvider, false);
    set(presetModifiedProvider, false);  // else stepping to another preset asks about the changes first
    set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, 3}));
    set(selectedModuleProvider, std::optional<int>(2));
    window = std::make_unique<test::KitWindow>(form.window, false, "graphite", 0, sharedClock);
    page = new PresetBrowserPage(*container);
    window->addScaled(page);
    settle();
  }
  // What the event loop would do before a user can click: the layouts that the build asked for
  // too (the zoomed tree lays itself out by posted requests).
  void settle() {
    window->settle();
    QCoreApplication::sendPostedEvents();
  }
  // The page and what the tablet's zoom holds, which findChild does not reach across its proxy.
  std::vector<QWidget*> roots() const {
    // The page comes first, then the child of each scale found under it. At a zoom of one there is
    // no tablet scale and the page is enough.
    std::vector<QWidget*> out{page};
    for (UiScale* scale : page->findChildren<UiScale*>()) {
      if (scale->child()) out.push_back(scale->child());
    }
    return out;
  }
  // The shown widgets called `key`, in tree order.
  std::vector<QWidget*> shown(const QString& key) const {
    std::vector<QWidget*> out;
    // Visibility is taken relative to the root being searched, because a child held by a scale is
    // not a descendant of the page for isVisibleTo.
    for (QWidget* root : roots()) {
      for (QWidget* w : root->findChildren<QWidget*>(key)) {
        if (w->isVisibleTo(root)) out.push_back(w);
      }
    }
    return out;
  }
  QWidget* find(const QString& key) const {
    const std::vector<QWidget*> all = shown(key);
    return all.empty() ? nullptr : all.front();
  }
  // What the form shows with the click cursor: its tappable controls, by key and place among
  // those of the same key.
  std::vector<std::pair<QString, std::size_t>> tappable() const {
    std::vector<std::pair<QString, std::size_t>> out;
    // Counts per name in the order of the walk, so two controls with the same name come out as
    // (name, 0) and (name, 1).
    std::map<QString, std::size_t> seen;
    for (QWidget* root : roots()) {
      for (QWidget* w : root->findChildren<QWidget*>()) {
        // A widget without its own cursor reports its parent's. Without the attribute check,
        // labels and icons inside a tappable control would be listed as controls too.
        if (!w->isVisibleTo(root) || !w->testAttribute(Qt::WA_SetCursor)) continue;
        if (w->cursor().shape() != Qt::PointingHandCursor) continue;
        out.emplace_back(w->objectName(), seen[w->objectName()]++);
      }
    }
    return out;
  }
  // Scrolls every scrolling area around `control` so that it is in sight.
  static void bringIntoView(QWidget* control) {
    // Works outwards from the innermost scrolling area, so nested areas are each centred on the
    // control. The position is mapped into that area's content, which does not move when it
    // scrolls.
    for (QWidget* w = control->parentWidget(); w; w = w->parentWidget()) {
      if (auto* scroll = qobject_cast<KitScrollView*>(w)) {
        const QPoint at = control->mapTo(scroll->content(), QPoint(0, 0));
        scroll->centreOn(at.y(), control->height());
      }
    }
  }
  // Scrolling can ask for new layouts, so the page settles before the click takes its position.
  // Time advances after the click has been recorded, for menus, dialogs and requests that it
  // started.
  test::ClickSeen click(QWidget* control) {
    bringIntoView(control);
    settle();
    const test::ClickSeen seen = test::userClick(control);
    window->advance(500ms);
    return seen;
  }

  // The first form is under 400 wide, and the tests tell phone from tablet by that. The other two
  // cover a zoomed portrait tablet and a landscape one with touch.
  const Form forms[3] = {{"phone", {390, 800}, false},
                         {"tablet, zoomed", {860, 1300}, false},
                         {"tablet on a touch screen, landscape", {1280, 900}, true}};
  bool touch = false;
  std::unique_ptr<test::KitWindow> window;
  PresetBrowserPage* page = nullptr;
};

TEST_F(PhoneFormsByClickTest, EveryTappableControlTakesThePressAndGetsTheRelease) {
  openPedal();
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    build(form);
    ASSERT_NE(find(form.window.width() < 400 ? "phone-layout" : "tablet-layout"), nullptr);
    // Names and places are kept, not pointers, because the page is rebuilt for each control and
    // the widgets listed here are gone by then.
    const auto controls = tappable();
    EXPECT_GE(controls.size(), 20u) << "the bars, the chips and the editor's controls";
    for (const auto& [key, index] : controls) {
      SCOPED_TRACE(key.toStdString() + " #" + std::to_string(index));
      build(form);
      const std::vector<QWidget*> same = shown(key);
      ASSERT_LT(index, same.size());
      // A guarded pointer: it turns null if the press makes the page delete the control, and the
      // release check below depends on that.
      const QPointer<QWidget> control = same[index];
      const test::ClickSeen seen = click(control);
      EXPECT_TRUE(seen.drawn) << "in sight";
      EXPECT_TRUE(seen.pressed);
      // A control that its own press replaced (a slider that reported its value) takes no release.
      if (control) { EXPECT_TRUE(seen.released) << "the press was not taken, so the release reached nobody"; }
    }
  }
}

TEST_F(PhoneFormsByClickTest, AClickOnTheViewDoesWhatTheControlIsFor) {
  openPedal();
  const int volume = read(currentPresetStateProvider)->presetVolume;
  const auto selected = [this](int number) {
    return read(currentPresetProvider) == std::optional<PresetRef>(PresetRef{PresetBank::user, number});
  };
  struct Control {
    const char* key;
    const char* what;
    std::function<bool()> done;
  };
  // The results differ from the start that build sets. P03 is selected, so P02 and P04 show a step
  // was taken; module 2 is selected, so 0 and 7 show a chip was hit. Widgets are looked up when
  // done runs, as they do not exist before the click.
  const Control controls[] = {
      {"phone-menu", "opens the preset drawer", [this] { return find("phone-drawer") != nullptr; }},
      {"phone-overflow", "opens the overflow menu", [this] { return find("phone-overflow-menu") != nullptr; }},
      {"connection-button", "disconnects", [this] { return !read(connectionStateProvider); }},
      {"phone-preset-name", "opens the preset picker", [this] { return find("phone-preset-picker") != nullptr; }},
      {"phone-preset-prev", "selects P02", [selected] { return selected(2); }},
      {"phone-preset-next", "selects P04", [selected] { return selected(4); }},
      {"phone-chip-NR", "selects NR", [this] { return read(selectedModuleProvider) == std::optional<int>(0); }},
      {"phone-chip-DLY", "selects DLY", [this] { return read(selectedModuleProvider) == std::optional<int>(7); }},
      {"phone-chip-order", "opens the chain-order dialog", [this] { return find("phone-order-dialog") != nullptr; }},
      {"phone-preset-volume-slider", "sets the preset volume where it is clicked",
       [this, volume] { return read(currentPresetStateProvider)->presetVolume != volume; }},
  };
  for (const Form& form : forms) {
    for (const Control& c : controls) {
      SCOPED_TRACE(std::string(form.name) + ": " + c.key);
      build(form);
      QWidget* control = find(c.key);
      ASSERT_NE(control, nullptr);
      click(control);
      EXPECT_TRUE(c.done()) << "a click " << c.what;
    }
  }
}

// A controller whose state the test sets.
class PublishingController final : public QorController {
 public:
  void publish(QorState state) { setState(std::move(state)); }
};

// No edition switch is looked for: its preset check would hold the runner on the fake pedal,
// which does not answer record reads, past the wait for the last click's preset select.
class NoEditionSwitch final : public NamEditionSwitchNotifier {
 public:
  std::optional<EditionSwitch> build(Ref&) override { return std::nullopt; }
};

// The custom firmware's pieces in the bottom bar take the press and get the release, as every
// control that acts on it must. The DSP-load chip shows once a Qor pedal with the reading sent one.
TEST_F(PhoneFormsByClickTest, TheBottomBarsCustomFirmwarePiecesTakeTheirClicks) {
  setStateDump(state_test::presetRecord());
  open({qorTouchDeviceProvider.overrideWith([this](Ref&) { return std::optional<bool>(touch); }),
        qorControllerProvider.overrideWith([] { return std::make_unique<PublishingController>(); }),
        namEditionSwitchProvider.overrideWith([] { return std::make_unique<NoEditionSwitch>(); })});
  run(refreshDecodedState(*container));
  QorState qor;
  qor.caps = QorCapabilities{true, 10, 10, QorInfo{1, "Qor1.5", 0x101, 30, {}, 0}};
  // The cast holds because the override above makes this very type for the provider.
  static_cast<PublishingController&>(container->notifier(qorControllerProvider)).publish(qor);
  QorDspLoad load;
  load.flags = 0x03;
  load.percent = 40;
  set(qorDspLoadProvider, std::optional<QorDspLoad>(load));
  for (const Form& form : forms) {
    // A key with nothing shown in a form is passed over without a failure, so the count makes sure
    // the form had at least one piece to click.
    int reached = 0;
    for (const char* key : {"phone-tuner-chip", "qor-tap-button", "qor-load-chip", "qor-tempo-readout"}) {
      SCOPED_TRACE(std::string(form.name) + ": " + key);
      build(form);
      for (QWidget* standIn : shown(key)) {
        const test::ClickSeen seen = click(standIn);
        EXPECT_TRUE(seen.drawn);
        EXPECT_TRUE(seen.pressed);
        EXPECT_TRUE(seen.released) << "the press was left, so the release reached nobody";
        ++reached;
      }
    }
    EXPECT_GT(reached, 0) << form.name;
  }
}

}  // namespace
}  // namespace zumbralo
