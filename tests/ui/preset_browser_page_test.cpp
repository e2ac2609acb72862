/*
 * Checks how the main page picks its layout, messages and enabled actions, first through plain
 * rule functions with tables of cases, then on a page built in a test window. The page tests share
 * one path: open() prepares the state container with a test's overrides, show() or showScaled()
 * builds the window and page over it, and the test changes state in the container and looks
 * widgets up by key. open() must therefore come first. The window runs on the fixture's shared
 * clock, so tests move time themselves. Destroying the window takes the page with it, which the
 * later tests use to show that timers and listeners end there.
 */
#include "zumbralo/ui/preset_browser_page.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/state/preset_editor_env.h"
#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/user_click.h"
#include "zumbralo/platform/preferences_store.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/state/community_state.h"
#include "zumbralo/state/connection_ops.h"
#include "zumbralo/state/connection_prefs.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/ui/chain/chain_view.h"
#include "zumbralo/ui/chain/module_card.h"
#include "zumbralo/ui/editor/module_editor.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/main_page_parts.h"
#include "zumbralo/ui/qor/community_page.h"
#include "zumbralo/ui/qor/community_try_views.h"
#include "zumbralo/ui/qor_idle_connect_actions.h"
#include "zumbralo/ui/qor_toolbar.h"
#include "zumbralo/ui/qor/qor_load_views.h"
#include "zumbralo/ui/qor/qor_tuner_view.h"
#include "zumbralo/state/qor/qor_pwa.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using state_test::PresetEditorTest;

// The smallest state the page tests need: three blocks in the chain, no on/off entries and no
// footswitch masks.
DecodedPresetState someState() { return DecodedPresetState(false, 75, 120, {}, {"NR", "DRV", "AMP"}, 0, 0); }

// ---- the rules ----

TEST(MainPageRules, TheLayoutFollowsTheWidthAndTouch) {
  struct Case {
    double width;
    bool touch;
    MainPageLayout layout;
  };
  // The cases stand on both sides of each limit. Without touch the tablet form covers 600 up to
  // but not including 960; with touch it reaches 1600 inclusive, so 1600 appears twice with
  // different answers. 1066.7 is about 960 / 0.9, the page width in a 960 pixel window at the 0.9
  // scale.
  const Case cases[] = {
      {599, false, MainPageLayout::phone},    {600, false, MainPageLayout::tablet},
      {959, false, MainPageLayout::tablet},   {960, false, MainPageLayout::desktop},
      {1066.7, false, MainPageLayout::desktop}, {599, true, MainPageLayout::phone},
      {1600, true, MainPageLayout::tablet},   {1601, true, MainPageLayout::desktop},
      {1600, false, MainPageLayout::desktop},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mainPageLayoutFor(c.width, c.touch), c.layout) << c.width << (c.touch ? " touch" : "");
  }
}

TEST(MainPageRules, ThePlaceholderMessage) {
  struct Case {
    bool connected, demo, preset;
    std::optional<std::string> message;
  };
  // The connection is asked first: a preset left over without a pedal still gives "No device
  // connected". The demo changes the text while nothing is connected, and no longer once it is. An
  // empty optional means that no placeholder is shown.
  const Case cases[] = {
      {false, false, false, "No device connected"}, {false, false, true, "No device connected"},
      {false, true, false, "Starting the demo…"},   {true, false, false, "No preset selected"},
      {true, true, false, "No preset selected"},    {true, false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mainPagePlaceholder(c.connected, c.demo, c.preset), c.message)
        << c.connected << c.demo << c.preset;
  }
}

TEST(MainPageRules, WhichActionsAreEnabled) {
  struct Case {
    const char* what;
    MainPageActionInputs in;
    MainPageActions enabled;
  };
  // Read together, the rows give the rule for each action. Settings and import need a pedal and no
  // load in progress; save needs a preset as well, though not its decoded state. Export needs that
  // state and survives a plain load, but not a selection, during which the known state belongs to
  // the preset before.
  const Case cases[] = {
      {"no pedal", {.connected = false, .stateKnown = true, .hasPreset = true}, {}},
      {"idle with a preset", {.connected = true, .stateKnown = true, .hasPreset = true}, {true, true, true, true}},
      {"a load that is no selection",
       {.connected = true, .loading = true, .stateKnown = true, .hasPreset = true},
       {.settings = false, .exportPreset = true, .importPreset = false, .save = false}},
      {"a preset being selected",
       {.connected = true, .loading = true, .selecting = true, .stateKnown = true, .hasPreset = true},
       {.settings = false, .exportPreset = false, .importPreset = false, .save = false}},
      {"no preset yet", {.connected = true}, {.settings = true, .exportPreset = false, .importPreset = true, .save = false}},
      {"a preset without its state", {.connected = true, .hasPreset = true},
       {.settings = true, .exportPreset = false, .importPreset = true, .save = true}},
  };
  for (const Case& c : cases) EXPECT_EQ(mainPageActionsFor(c.in), c.enabled) << c.what;
}

TEST(MainPageRules, TheCommunityPageHasThreeColumnsFromAThousand) {
  // 999.9 must still give two columns, so the width may not be rounded before it is compared.
  EXPECT_EQ(communityColumnsFor(999.9), 2);
  EXPECT_EQ(communityColumnsFor(1000), 3);
}

TEST(MainPageLogo, ThePreviewBandStandsAboveTheRowUncut) {
  // The phone bar's logo: 20 high, centred in a 54-high bar, the band's top 14.4 above the row.
  for (bool band : {false, true}) {
    SCOPED_TRACE(band ? "preview build" : "release build");
    test::KitWindow w({320, 120});
    auto* bar = w.add(new DecoratedBar(mainBarDecoration()), {0, 30});
    bar->resize(320, 54);
    auto* logo = new MainPageLogo(20, band, bar);
    // 17 is (54 - 20) / 2, which centres the logo in the bar. The same 17 rows, from the bar's top
    // to the logo's, are the area counted as `above`.
    logo->setGeometry(10, 17, 220, 20);
    logo->show();
    w.settle();
    const QImage image = w.grab();
    const QPoint corner = logo->mapTo(w.window.get(), QPoint(0, 0));
    // Counts the pixels whose channels each lie within 15 of the band's colour, so red from 166 to
    // 196 passes; slightly blended pixels still count. The loops use <= because QRect's bottom()
    // and right() are the last row and column inside it.
    const auto limeIn = [&image](QRect area) {
      int count = 0;
      for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
          const QColor c = image.pixelColor(x, y);
          if (std::abs(c.red() - 0xB5) < 16 && std::abs(c.green() - 0xE6) < 16 && std::abs(c.blue() - 0x1D) < 16) ++count;
        }
      }
      return count;
    };
    const int above = limeIn(QRect(corner.x(), corner.y() - 17, 220, 17));
    const int over = limeIn(QRect(corner, QSize(220, 20)));
    if (band) {
      EXPECT_GT(above, 150) << "the band's upper part, above the logo's own box";
      EXPECT_GT(over, 10) << "its lower part over the row";
    } else {
      // One sum covers both areas: a release build may not show the band's colour above the logo
      // or over it.
      EXPECT_EQ(above + over, 0);
    }
  }
}

// ---- the page ----
// ---- the page ----

class PresetBrowserPageTest : public PresetEditorTest {
 protected:
  // Takes the page down while the container it was built on, which comes from the base fixture,
  // still exists.
  ~PresetBrowserPageTest() override { window.reset(); }

  // Builds the page unscaled, filling the window. The default size is about 1280 x 800 divided by
  // 0.9 (1422.2 x 888.9), the room a page has in a scaled window of that size.
  PresetBrowserPage& show(QSize size = {1422, 889}) {
    window = std::make_unique<test::KitWindow>(size, false, "graphite", 0, sharedClock);
    page = window->add(new PresetBrowserPage(*container));
    page->setGeometry(QRect(QPoint(0, 0), size));
    window->settle();
    return *page;
  }
  // The page as the app holds it, in the 0.9 scale of a window `size` pixels large.
  PresetBrowserPage& showScaled(QSize size) {
    // The new window is made before the assignment destroys the old one, so on a second call two
    // pages share the container for a moment.
    window = std::make_unique<test::KitWindow>(size, false, "graphite", 0, sharedClock);
    page = new PresetBrowserPage(*container);
    window->addScaled(page);
    window->settle();
    return *page;
  }
  // For a page from show(): its geometry was set by hand, so it has to be set again along with the
  // window's.
  void resize(QSize size) {
    window->resize(size);
    page->setGeometry(QRect(QPoint(0, 0), size));
    window->settle();
  }
  template <typename W = QWidget>
  W* find(const char* key = nullptr) {
    // Without a key a null QString is passed, which matches any object name, so the first W in the
    // page is returned. The search starts at the page and does not see what hangs elsewhere in the
    // window.
    return page->findChild<W*>(key ? QString(key) : QString());
  }
  // A button counts as enabled when it has a callback. A missing button returns false, which would
  // satisfy an EXPECT_FALSE by itself, so its absence is recorded as a failure here.
  bool enabled(const char* key) {
    auto* button = find<ZumbIconButton>(key);
    EXPECT_NE(button, nullptr) << key;
    return button && static_cast<bool>(button->params().onPressed);
  }
  QString placeholderText() {
    auto* text = find<KitText>("work-placeholder-text");
    return text ? text->text() : QString();
  }
  // With `withState` false a preset is selected while its state is left unset, the moment between
  // choosing a preset and having it decoded.
  void connectWithPreset(bool withState = true) {
    set(connectionStateProvider, true);
    set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, 3}));
    if (withState) set(currentPresetStateProvider, std::optional<DecodedPresetState>(someState()));
    window->settle();
  }

  std::unique_ptr<test::KitWindow> window;
  // Belongs to the window, so it dangles after window.reset(); show() or showScaled() must run
  // before find() or resize() is used again.
  PresetBrowserPage* page = nullptr;
};

TEST_F(PresetBrowserPageTest, BuildsTheLayoutOfTheWidthItIsGiven) {
  // Captured by reference in the override below. Changing it has no effect by itself: the provider
  // keeps its value until it is invalidated and the override reads the variable again.
  bool touch = false;
  open({qorTouchDeviceProvider.overrideWith([&touch](Ref&) { return std::optional<bool>(touch); })}, false);
  show({1422, 700});
  struct Case {
    int width;
    bool touch;
    const char* key;
  };
  // 700 high keeps the tablet form unzoomed, so its column is found from the page.
  const Case cases[] = {{599, false, "phone-layout"},   {600, false, "tablet-layout"}, {959, false, "tablet-layout"},
                        {960, false, "desktop-layout"}, {1600, true, "tablet-layout"}, {1601, true, "desktop-layout"},
                        {599, true, "phone-layout"}};
  // One page goes through all the cases, so each step also tests the change from the layout
  // before, such as desktop back to tablet when touch comes on at 1600.
  for (const Case& c : cases) {
    if (touch != c.touch) {
      touch = c.touch;
      container->invalidate(qorTouchDeviceProvider);
    }
    resize({c.width, 700});
    EXPECT_NE(find(c.key), nullptr) << c.width << " " << c.key;
    // Finding the new layout is not enough: one that was left behind hidden would still be found
    // by its key, and the count would be 2.
    int layouts = 0;
    for (const char* key : {"phone-layout", "tablet-layout", "desktop-layout"}) layouts += find(key) != nullptr;
    EXPECT_EQ(layouts, 1) << c.width << ": the old layout went";
  }
}

TEST_F(PresetBrowserPageTest, TheLcdPlaceholderAndTheIdleConnectChoices) {
  bool demo = false;
  open({qorDemoActiveProvider.overrideWith([&demo](Ref&) { return demo; })}, false);
  show();
  EXPECT_EQ(placeholderText(), "No device connected");
  EXPECT_NE(find("qor-idle-connect-actions"), nullptr);

  demo = true;
  container->invalidate(qorDemoActiveProvider);
  window->settle();
  EXPECT_EQ(placeholderText(), "Starting the demo…");
  EXPECT_EQ(find("qor-idle-connect-actions"), nullptr);

  set(connectionStateProvider, true);
  window->settle();
  EXPECT_EQ(placeholderText(), "No preset selected");

  // The placeholder goes as soon as a preset is selected, but the preset screen waits for the
  // decoded state. Until then an empty work area stands in.
  connectWithPreset(false);
  EXPECT_EQ(find("work-placeholder"), nullptr);
  EXPECT_NE(find("work-empty"), nullptr) << "a selected preset whose state is not decoded yet";
  EXPECT_EQ(find("preset-screen"), nullptr);

  set(currentPresetStateProvider, std::optional<DecodedPresetState>(someState()));
  window->settle();
  EXPECT_NE(find("rail-master-volume"), nullptr) << "the desktop's rail shows the master volume";
  ASSERT_NE(find("preset-screen"), nullptr);
  auto* chain = find("preset-screen")->findChild<ChainView*>();
  ASSERT_NE(chain, nullptr);
  EXPECT_FALSE(chain->longPressDrag());
  EXPECT_NE(find("editor-panel"), nullptr);
  EXPECT_GE(find("editor-panel")->height(), 212);
  auto* editor = find<ModuleEditor>();
  ASSERT_NE(editor, nullptr);
  // The test has selected no block so far, and the editor starts on module 0.
  EXPECT_EQ(editor->params(), (ModuleEditorParams{.module = 0, .phone = false, .tablet = false}));
  set(selectedModuleProvider, std::optional<int>(2));
  window->settle();
  // Comparing pointers shows that the editor was given new parameters and not built again, which
  // would lose what it holds.
  EXPECT_EQ(find<ModuleEditor>(), editor) << "another block goes to the same editor";
  EXPECT_EQ(editor->params().module, 2);
  EXPECT_EQ(find("preset-screen")->findChild<ChainView*>(), chain) << "the chain view stays";
}

TEST_F(PresetBrowserPageTest, ThePresetTitleFollowsTheNamesAndTheModifiedMark) {
  open({}, false);
  show();
  connectWithPreset();
  auto* title = find<CommunityLcdTitle>("preset-title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "") << "no name known for P03";
  set(presetNamesProvider, std::map<PresetRef, std::string>{{PresetRef{PresetBank::user, 3}, "Glass Lead"}});
  // No settle() comes between the change and the check: the title widget fetched above must take
  // the new name at once.
  EXPECT_EQ(title->text(), "Glass Lead");
  set(presetModifiedProvider, true);
  EXPECT_EQ(title->text(), "Glass Lead  ✱");
  auto* themeName = find<KitText>("preset-screen-theme");
  ASSERT_NE(themeName, nullptr);
  EXPECT_EQ(themeName->text(), "DEFAULT") << "the screen theme's name in capitals";
  // The text alone would also be right in a label squeezed to nothing, so the width is checked
  // too.
  EXPECT_GT(themeName->width(), 40);
}

TEST_F(PresetBrowserPageTest, ThePresetScreenNamesTheScreenThemeInEffectAlsoAfterAPresetChange) {
  open({}, false);
  show();
  connectWithPreset();
  // Looks the label up on each call, because a preset change replaces the screen and a kept
  // pointer would dangle. "(none)" makes a missing label readable in the failure message.
  const auto themeName = [this] {
    auto* text = find<KitText>("preset-screen-theme");
    return text ? text->text().toStdString() : std::string("(none)");
  };
  // The theme is set on the window and not in the container, so the label has to get it through
  // the widget tree.
  window->window->setTheme(AppTheme::of(PedalColourway::byId("graphite"), ScreenTheme::byId(1)));
  EXPECT_EQ(themeName(), "AMBER CRT");
  // A preset change builds the screen anew, out of the page's tree at first.
  set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, 4}));
  window->settle();
  EXPECT_EQ(themeName(), "AMBER CRT") << "the screen built for the next preset";
  // A second change shows that the rebuilt screen still follows the theme and did not just copy it
  // once while being built.
  window->window->setTheme(AppTheme::of(PedalColourway::byId("graphite"), ScreenTheme::byId(3)));
  EXPECT_EQ(themeName(), "SYNTHWAVE");
}

TEST_F(PresetBrowserPageTest, EveryChainCardStandsInThePresetScreenAndTakesAClick) {
  // Below about 1,250 pixels the nine blocks wrap onto a second line, which the screen must hold.
  setStateDump(state_test::presetRecord());
  open();
  // The chain is decoded from a full preset record here, since the three blocks of someState()
  // would not fill a line.
  run(refreshDecodedState(*container));
  set(connectionStateProvider, true);
  set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, 3}));
  // At the 0.9 scale these windows give pages about 1067 and 1422 wide. Both are desktop layouts,
  // and they lie on either side of the width at which the chain wraps.
  for (QSize size : {QSize(960, 640), QSize(1280, 800)}) {
    SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
    showScaled(size);
    QWidget* screen = find("preset-screen");
    auto* scroll = find<KitScrollView>("work-scroll");
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(scroll, nullptr);
    auto* chain = screen->findChild<ChainView*>();
    ASSERT_NE(chain, nullptr);
    int cards = 0;
    // Held in a local, so that the selections made inside the loop do not disturb the cells being
    // walked.
    const ChainModel model = chain->model();
    for (const ChainCell& cell : model.cells) {
      for (const ChainCard& c : cell.cards) {
        SCOPED_TRACE(c.key);
        set(selectedModuleProvider, std::optional<int>());
        // With the selection cleared first, the check after the click cannot pass on a value that
        // an earlier card left behind.
        window->settle();
        auto* card = screen->findChild<ModuleCard*>(QString::fromStdString(c.key));
        ASSERT_NE(card, nullptr);
        ++cards;
        // Mapped into the screen's own coordinates, so a second line of cards that hangs below the
        // screen's bottom edge fails even if it is drawn.
        const QRect inScreen(card->mapTo(screen, QPoint(0, 0)), card->size());
        EXPECT_TRUE(screen->rect().contains(inScreen))
            << "the card at " << inScreen.y() << ".." << inScreen.bottom() << " of a screen " << screen->height()
            << " high";
        // Scrolled to when the page is taller than its window.
        const QRect inContent(card->mapTo(scroll->content(), QPoint(0, 0)), card->size());
        scroll->centreOn(inContent.y(), inContent.height());
        const QRect inView(card->mapTo(scroll, QPoint(0, 0)), card->size());
        EXPECT_TRUE(scroll->rect().contains(inView)) << "seen in the scrolling area";
        const test::ClickSeen seen = test::userClick(card->frame());
        window->settle();
        EXPECT_TRUE(seen.drawn);
        EXPECT_EQ(read(selectedModuleProvider), c.tapSelects) << "a click selects the block";
      }
    }
    // Guards the loops above: an empty model would run no check at all and pass.
    EXPECT_GE(cards, 9);
  }
}

TEST_F(PresetBrowserPageTest, ActionsFollowTheLoadAndTheSelection) {
  open({}, false);
  show();
  // These two need no pedal; the four below do.
  EXPECT_TRUE(enabled("appearance-button"));
  EXPECT_TRUE(enabled("community-button"));
  for (const char* key : {"settings-button", "export-button", "import-button", "save-button"}) {
    EXPECT_FALSE(enabled(key)) << key << " without a pedal";
  }
  connectWithPreset();
  for (const char* key : {"settings-button", "export-button", "import-button", "save-button"}) {
    EXPECT_TRUE(enabled(key)) << key;
  }
  set(presetLoadingProvider, true);
  EXPECT_FALSE(enabled("settings-button"));
  EXPECT_FALSE(enabled("import-button"));
  EXPECT_FALSE(enabled("save-button"));
  EXPECT_TRUE(enabled("export-button")) << "the state is known";
  set(presetSelectingProvider, true);
  EXPECT_FALSE(enabled("export-button")) << "the state is still the previous preset's";
  EXPECT_TRUE(enabled("appearance-button"));

  set(presetSelectingProvider, false);
  set(presetLoadingProvider, false);
  // The callback is called directly, without a mouse click, and the clock is then moved so that
  // the dialog can open. The dialog is searched for from the window, wherever in its tree it
  // hangs.
  find<ZumbIconButton>("save-button")->params().onPressed();
  window->advance(200ms);
  EXPECT_NE(window->window->findChild<QWidget*>("save-preset-dialog"), nullptr);

  // The save dialog has not been closed; calling the callback reaches the button even with a
  // dialog over it.
  find<ZumbIconButton>("settings-button")->params().onPressed();
  window->advance(200ms);
  EXPECT_NE(window->window->findChild<QWidget*>("qor-settings-dialog"), nullptr);
}

TEST_F(PresetBrowserPageTest, CommunityPresetsToggleAndCloseBackToTheEditor) {
  open({}, false);
  // 244 is the width that the page needs beside its work area. The columns follow the work area
  // and not the page: a page of 1243 leaves 999 and gives two, one of 1244 leaves 1000 and gives
  // three.
  show({1244 + 244, 889});
  connectWithPreset();
  // Fetches the button anew for each press, so it does not rely on the toolbar keeping the same
  // widget.
  auto press = [this](const char* key) {
    find<ZumbIconButton>(key)->params().onPressed();
    window->settle();
  };
  press("community-button");
  auto* community = find<CommunityPresetsPage>("community-page");
  ASSERT_NE(community, nullptr);
  EXPECT_EQ(find("preset-screen"), nullptr);
  EXPECT_EQ(find<ZumbIconButton>("community-button")->params().color, qcolor(appTheme(page).accent));
  EXPECT_EQ(community->params().columns, 3) << "a work area 1244 wide";
  resize({999 + 244, 889});
  EXPECT_EQ(community->params().columns, 2);
  resize({1000 + 244, 889});
  EXPECT_EQ(community->params().columns, 3);

  press("community-button");
  EXPECT_EQ(find("community-page"), nullptr);
  EXPECT_NE(find("preset-screen"), nullptr);
  EXPECT_FALSE(find<ZumbIconButton>("community-button")->params().color.has_value());

  press("community-button");
  // The second way out: the page closes itself, and this must clear the same provider that the
  // button toggles.
  find<CommunityPresetsPage>("community-page")->closePage();
  window->settle();
  EXPECT_FALSE(read(communityPageOpenProvider));
  EXPECT_NE(find("preset-screen"), nullptr);
}

TEST_F(PresetBrowserPageTest, TheHeartbeatRunsEveryTwoSecondsUntilThePageGoes) {
  int checks = 0;
  // Counts the calls and reports the device as present each time, so the heartbeat finds no reason
  // to drop the connection.
  const UsbDevicePresence presence = [&checks](std::string) -> QCoro::Task<std::optional<bool>> {
    ++checks;
    co_return true;
  };
  open({usbDevicePresenceProvider.overrideWithValue(presence)});
  set(connectionStateProvider, true);
  set(connectedDeviceNameProvider, std::optional<std::string>("Cinder Vane"));
  show();
  advance(1999ms);
  EXPECT_EQ(checks, 0);
  advance(1ms);
  EXPECT_EQ(checks, 1);
  // Six more seconds bring the checks at 4, 6 and 8 seconds, which makes four in all.
  advance(6s);
  EXPECT_EQ(checks, 4);
  window.reset();
  // Long enough for five more checks if the timer were still running.
  advance(10s);
  EXPECT_EQ(checks, 4) << "the timer went with the page";
}

TEST_F(PresetBrowserPageTest, AutoConnectRunsOnceAfterTheFirstFrameHoweverOftenThePageIsBuilt) {
  auto store = std::make_shared<MemoryPreferencesStore>();
  store->setBool(ConnectionPrefs::autoConnectKey, true);
  store->setString(ConnectionPrefs::transportKey, "usb");
  open({connectionPrefsProvider.overrideWithValue(std::make_shared<ConnectionPrefs>(store))}, false);
  int runs = 0;
  // Counts the changes to a value; the change back to empty at the end of an attempt is not
  // counted. The subscription is kept in a variable so that listening lasts to the end of the
  // test.
  Subscription counting = container->listen(
      autoConnectingProvider, [&runs](const std::optional<std::string>*, const std::optional<std::string>& next) {
        if (next) ++runs;
      });
  window = std::make_unique<test::KitWindow>(QSize(1422, 889), false, "graphite", 0, sharedClock);
  page = new PresetBrowserPage(*container);
  // The page exists but is in no window and has not been painted, so running what is due must
  // start nothing.
  clock.flush();
  EXPECT_EQ(runs, 0) << "nothing before the first frame";
  EXPECT_FALSE(page->started());

  window->add(page);
  page->setGeometry(0, 0, 1422, 889);
  // Rebuilds and frames before the callback runs ask for it again.
  set(connectionStateProvider, true);
  set(presetLoadingProvider, true);
  // grab() paints the page and so stands for a frame. Three of them, with layout changes in
  // between, come before the clock runs what they asked for.
  page->grab();
  resize({700, 889});
  page->grab();
  resize({1422, 889});
  page->grab();
  clock.flush();
  EXPECT_TRUE(page->started());
  EXPECT_EQ(runs, 1);
  page->grab();
  set(presetLoadingProvider, false);
  // A frame painted after the start, and then half a minute, must not start a second attempt.
  page->grab();
  advance(30s);
  EXPECT_EQ(runs, 1);
}

TEST_F(PresetBrowserPageTest, APageGoneBeforeItsFirstFrameCallbackConnectsNothing) {
  auto store = std::make_shared<MemoryPreferencesStore>();
  store->setBool(ConnectionPrefs::autoConnectKey, true);
  store->setString(ConnectionPrefs::transportKey, "usb");
  open({connectionPrefsProvider.overrideWithValue(std::make_shared<ConnectionPrefs>(store))}, false);
  show();
  // The painted frame makes the page ask for its callback; deleting the page before flush() leaves
  // that callback due with its page gone.
  page->grab();
  // Qt takes the deleted child out of its parent, so the window can still be destroyed normally
  // afterwards.
  delete page;
  clock.flush();
  advance(5s);
  EXPECT_EQ(read(autoConnectingProvider), std::nullopt);
  EXPECT_FALSE(read(connectionStateProvider));
}

TEST_F(PresetBrowserPageTest, ADroppedConnectionGoesToTheHandlingOfItsTransport) {
  struct Case {
    const char* what;
    TransportKind kind;
    bool event;
    bool linkLostNotice;
    std::optional<std::string> status;
  };
  const Case cases[] = {
      {"a vanished USB port is a lost link", TransportKind::usb, false, true,
       "pedal not answering — see the message, then tap Connect"},
      {"a BLE drop goes to the reconnect logic", TransportKind::ble, false, false, "disconnected"},
      {"a connection that comes up changes nothing", TransportKind::usb, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new broadcast and a new container for each case, so the listener count below belongs to
    // this page alone.
    auto events = std::make_shared<Broadcast<bool>>();
    open({connectionEventsProvider.overrideWithValue(events)});
    set(transportKindProvider, c.kind);
    set(connectionStateProvider, true);
    show();
    events->add(c.event);
    advance(5s);
    const std::optional<LinkLostNotice> notice = read(linkLostNoticeProvider);
    EXPECT_EQ(notice.has_value(), c.linkLostNotice);
    if (notice) { EXPECT_EQ(notice->reason, kUsbPortLostReason); }
    EXPECT_EQ(read(presetLoadStatusProvider), c.status);
    // The connection state ends as the event said: false after either drop, true when the
    // connection came up.
    EXPECT_EQ(read(connectionStateProvider), c.event);
    // The order matters: the page goes first, so the event after it has nobody to reach. Then the
    // container goes, and the clock runs out what is left before the next case opens a new one.
    window.reset();
    events->add(false);
    EXPECT_EQ(events->listenerCount(), 0u) << "the listener went with the page";
    container.reset();
    test_support::runUntilIdle(clock);
  }
}

TEST_F(PresetBrowserPageTest, InboundMessagesReachHardwareSyncWhileThePageLives) {
  open();
  show();
  pedal.push({0x12, 0x45, 0x01});  // the pedal reports its preset changed
  advance(5ms);
  EXPECT_TRUE(read(presetModifiedProvider));
  set(presetModifiedProvider, false);
  window.reset();
  pedal.push({0x12, 0x45, 0x01});
  // The same wait was enough for the message to arrive while the page lived, and the mark was
  // cleared before, so a mark set now would mean that something still listens.
  advance(5ms);
  EXPECT_FALSE(read(presetModifiedProvider)) << "nobody hands it on once the page is gone";
}

}  // namespace
}  // namespace zumbralo
