/*
 * Checks the appearance dialog at two depths. The first fixture publishes ready-made controller
 * states to a scripted controller and watches which chips react, what is stored and which messages
 * appear. The second runs the environment's controller over a virtual pedal wire and checks the
 * bytes the pedal took. In both, tap() clicks, lets the dialog settle and then answers the notices
 * that came up, which are written to the log the tests compare.
 */
#include "zumbralo/ui/dialogs/appearance_dialog.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/state/qor/answering_pedal_wire.h"
#include "tests/state/qor/qor_controller_env.h"
#include "tests/support/scripted_qor_controller.h"
#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/notice_answers.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/theme/amp_look.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_surface.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

using test::KitWindow;
using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// A connected pedal's state, as the controller would publish it. The theme is setting 1, so a
// theme of 3 gives the settings {0: 7, 1: 3}; with no theme the settings stay empty and the pedal
// reports none.
QorState pedalWith(std::string version, std::optional<int> theme, bool busy = false) {
  QorInfo info;
  info.version = std::move(version);
  info.caps = 0x8;  // the themes bit
  if (theme) info.settings = {{0, 7}, {1, *theme}};
  QorState state;
  state.caps = QorCapabilities{};
  state.caps->info = info;
  state.busy = busy;
  return state;
}

class AppearanceDialogTest : public ::testing::Test {
 protected:
  AppearanceDialogTest() {
    // The window follows the application's theme, as the root view does.
    bindProvider(w.window.get(), container, appThemeProvider,
                 [this](const std::shared_ptr<const AppTheme>& theme) { w.window->setTheme(theme); });
  }

  void openDialog() {
    detach(showAppearanceDialog(w.content, container), "appearance dialog");
    settle();
  }
  // Posted events run before the transition, so that a dialog just asked for exists when its fade
  // starts, and again after it, for what the end of the fade posts.
  void settle() {
    w.settle();
    w.advance(DialogLayer::transition);
    w.settle();
  }
  // The cast holds because this fixture's container overrides the provider with a
  // ScriptedQorController.
  ScriptedQorController& pedal() { return static_cast<ScriptedQorController&>(container.notifier(qorControllerProvider)); }
  template <typename T = QWidget>
  T* find(const QString& key) const {
    return w.window->findChild<T*>(key);
  }
  AppearanceChip* chip(const QString& key) const { return find<AppearanceChip>(key); }
  AppearanceChip* theme(int id) const { return chip("appearance-theme-" + QString::number(id)); }
  // Clicks the middle of the widget and answers the notices the click raised. A null widget fails
  // the ASSERT, which ends this helper but not the test.
  void tap(QWidget* widget) {
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, {widget->width() / 2, widget->height() / 2});
    settle();
    // Copied at each tap, so a test can change `risk` at any point before the tap that raises the
    // notice.
    notices.risk = risk;
    notices.answer([this] { settle(); });
  }
  // The theme chips shown, by id, and those that react to a tap.
  std::vector<int> themeIds(bool tappableOnly = false) const {
    // The range takes in both families of ids the tests expect, 0 to 5 and 100 to 107. Ids without
    // a chip are skipped, and the result is in ascending order, so it can be compared with a plain
    // list.
    std::vector<int> ids;
    for (int id = 0; id < 120; ++id) {
      if (AppearanceChip* c = theme(id); c && c->isVisible() && (!tappableOnly || c->tappable())) ids.push_back(id);
    }
    return ids;
  }
  QString text(const char* key) const { return find<KitText>(key)->text(); }
  bool styleNotChanged() const {
    QWidget* title = find("style-not-changed-title");
    return title && title->isVisible();
  }

  // The order of these members matters. The notices take the log's address, the container's
  // overrides use the clock and the notices, and the window comes last so that it is destroyed
  // before the container its dialog refers to. The notices' lambda names the window before it is
  // built, which works as long as it is called later.
  Log log;
  bool risk = true;
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  test::NoticeAnswers notices{[this]() -> QWidget* { return w.window.get(); }, &log};
  ProviderContainer container{{overrideClock(clock),
                               qorControllerProvider.overrideWith([] { return std::make_unique<ScriptedQorController>(); }),
                               notices.prefsOverride()}};
  KitWindow w{{900, 900}, false, "graphite", 0, clock};
};

// The chips of the stock themes are still listed, but none takes a tap: the empty log shows that
// tapping theme 2 did not even raise the risk notice. The colourways do not depend on the pedal,
// so their chips are all there.
TEST_F(AppearanceDialogTest, WithoutAPedalThatReportsItsThemeNoThemeChipReacts) {
  openDialog();
  EXPECT_EQ(text("appearance-title"), "Appearance");
  EXPECT_EQ(text("appearance-theme-subtitle"),
            QString::fromUtf8("Follows the pedal: needs QOR \u2265 0.5. Stock firmware or no pedal: Default."));
  EXPECT_EQ(themeIds(), (std::vector<int>{0, 1, 2, 3, 4, 5})) << "the stock themes";
  EXPECT_TRUE(themeIds(true).empty());
  EXPECT_TRUE(theme(0)->params().selected);
  EXPECT_EQ(theme(1)->cursor().shape(), Qt::ArrowCursor);
  tap(theme(2));
  EXPECT_TRUE(log.empty());
  for (const PedalColourway& cw : PedalColourway::all()) {
    EXPECT_TRUE(chip(QString::fromStdString("appearance-colourway-" + cw.id))) << cw.id;
  }
  EXPECT_EQ(text("appearance-footer"), QString::fromStdString(container.read(pedalColourwayProvider).name) +
                                           QString::fromUtf8(" \u00B7 Default"));
}

TEST_F(AppearanceDialogTest, ChoosingAColourwayRecoloursTheDialogAtOnceAndStoresIt) {
  openDialog();
  const std::string before = container.read(pedalColourwayProvider).id;
  // The loop has no break, so this ends as the last colourway whose id differs from the current
  // one. The test needs at least two colourways.
  const PedalColourway* other = nullptr;
  for (const PedalColourway& cw : PedalColourway::all()) {
    if (cw.id != before) other = &cw;
  }
  ASSERT_TRUE(other);
  const QString key = QString::fromStdString("appearance-colourway-" + other->id);
  EXPECT_FALSE(chip(key)->params().selected);
  tap(chip(key));
  EXPECT_EQ(container.read(pedalColourwayProvider).id, other->id);
  EXPECT_EQ(container.read(appearancePrefsProvider)->pedalColourway(), other->id);
  EXPECT_TRUE(chip(key)->params().selected);
  EXPECT_FALSE(chip(QString::fromStdString("appearance-colourway-" + before))->params().selected);
  EXPECT_EQ(appTheme(chip(key)).colourway.id, other->id) << "the chips paint with the new colourway";
  EXPECT_TRUE(text("appearance-footer").startsWith(QString::fromStdString(other->name)));
}

// The switch is looked up again after the tap, so the last check holds whether the dialog keeps
// the widget or builds a new one.
TEST_F(AppearanceDialogTest, TheAmpLookSwitchStoresTheChoice) {
  openDialog();
  const bool before = container.read(ampLookProvider);
  auto* toggle = find<ZumbToggle>("appearance-amp-look");
  ASSERT_TRUE(toggle);
  EXPECT_EQ(toggle->params().value, before);
  tap(toggle);
  EXPECT_EQ(container.read(ampLookProvider), !before);
  EXPECT_EQ(find<ZumbToggle>("appearance-amp-look")->params().value, !before);
}

// With theme 3 in effect the tappable ids are 0, 1, 2, 4 and 5. The busy state is then published
// with no settle() before the checks, so the chips have to turn inert at once, while the
// colourways and the amp look switch keep working.
TEST_F(AppearanceDialogTest, APedalThatReportsItsThemeTakesTapsOnTheOtherThemesOnlyWhileIdle) {
  pedal().publish(pedalWith("CV-Qor1.5", 3));
  openDialog();
  EXPECT_EQ(text("appearance-theme-subtitle"),
            QString::fromUtf8("Follows the pedal (Settings \u2192 Display \u2192 Theme). Tap to change it on the pedal."));
  EXPECT_EQ(themeIds(true), (std::vector<int>{0, 1, 2, 4, 5})) << "not the theme in effect";
  EXPECT_TRUE(theme(3)->params().selected);
  EXPECT_EQ(theme(1)->cursor().shape(), Qt::PointingHandCursor);

  pedal().publish(pedalWith("CV-Qor1.5", 3, true));
  EXPECT_TRUE(themeIds(true).empty()) << "inert while another operation runs";
  EXPECT_TRUE(chip("appearance-colourway-graphite")->tappable()) << "the colourways still work";
  EXPECT_TRUE(find<ZumbToggle>("appearance-amp-look")->params().onChanged) << "the switch still works";
}

// The user accepts the notice first, as the single "risk" in the log shows, and the refusal comes
// after it. The message is a dialog of its own over the appearance dialog, so its OK has to close
// the message alone.
TEST_F(AppearanceDialogTest, ARefusedStockThemeWriteSaysStyleNotChanged) {
  pedal().publish(pedalWith("CV-Qor1.5", 3));
  container.set(presetLoadingProvider, true);  // the controller refuses while a preset loads
  openDialog();
  tap(theme(1));
  EXPECT_EQ(log, Log{"risk"});
  ASSERT_TRUE(styleNotChanged());
  EXPECT_EQ(text("style-not-changed-message"), "busy: another operation is running");
  EXPECT_TRUE(theme(3)->params().selected) << "the selection stays on the pedal's theme";
  tap(find("style-not-changed-ok"));
  EXPECT_FALSE(styleNotChanged());
  EXPECT_TRUE(find("appearance-dialog")) << "the appearance dialog stays";
}

// The logged "risk" proves that the tap got as far as the notice, so the missing message comes
// from the declined notice and not from a chip that ignored the tap.
TEST_F(AppearanceDialogTest, DecliningTheRiskNoticeWritesNothing) {
  pedal().publish(pedalWith("CV-NAM0.9", 5));
  risk = false;
  openDialog();
  tap(theme(101));
  EXPECT_EQ(log, Log{"risk"});
  EXPECT_FALSE(styleNotChanged());
}

// The window is made 420 high before the dialog opens. Close must lie outside the scroll view and
// inside the plate, and it is mapped to the frame's coordinates to be compared with the plate's
// rectangle.
TEST_F(AppearanceDialogTest, InAShortWindowTheChoicesScrollAndTheFooterStaysInView) {
  w.resize({700, 420});
  openDialog();
  auto* frame = w.window->findChild<ZumbDialog*>();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->scrolls());
  QWidget* close = find("appearance-close");
  EXPECT_FALSE(frame->scrollView()->isAncestorOf(close));
  const QRect plate = frame->plate()->geometry();
  const QRect placed(close->mapTo(frame, QPoint(0, 0)), close->size());
  EXPECT_TRUE(plate.contains(placed)) << "Close is reachable without scrolling";
}

TEST_F(AppearanceDialogTest, CloseAnswersNothingAndChangesNothing) {
  bool done = false;
  // The lambda captures nothing and takes what it needs as parameters. Those are kept in the
  // coroutine's frame, while captures would be gone with the temporary lambda once the coroutine
  // is suspended. `done` turns true only after the dialog's task has returned.
  detach([](QWidget* c, ProviderContainer& p, bool* d) -> QCoro::Task<void> {
    co_await showAppearanceDialog(c, p);
    *d = true;
  }(w.content, container, &done));
  settle();
  const std::string colourway = container.read(pedalColourwayProvider).id;
  tap(find("appearance-close"));
  EXPECT_TRUE(done);
  EXPECT_FALSE(find("appearance-dialog"));
  EXPECT_EQ(container.read(pedalColourwayProvider).id, colourway);
}


// The dialog over a virtual NAM edition pedal: the themes it lists and what its writes do there.
class AppearanceOnNamPedalTest : public testing::QorControllerEnv {
 protected:
  // Detection has to finish before the dialog opens, so that the dialog finds a known pedal. What
  // the pedal heard up to then is cleared, so the tests see only the frames sent after that. A
  // test calls this before it uses `w`, which is null until here.
  void open(QorMockVariant variant = QorMockVariant::namQorFx) {
    extraOverrides.push_back(notices.prefsOverride());
    pedal = std::make_shared<testing::AnsweringPedalWire>(clock, variant);
    openWires(pedal, pedal);
    auto done = begin(controller().detect());
    clock->advance(20s);
    ASSERT_TRUE(done->done);
    pedal->heard.clear();
    w = std::make_unique<KitWindow>(QSize(900, 900), false, "graphite", 0, clock);
    detach(showAppearanceDialog(w->content, *container), "appearance dialog");
    settle();
  }
  // The window goes while the base fixture's container, which the dialog refers to, is still
  // alive.
  void TearDown() override { w.reset(); }
  void settle() {
    w->settle();
    w->advance(DialogLayer::transition);
    w->settle();
  }
  template <typename T = QWidget>
  T* find(const QString& key) const {
    return w->window->findChild<T*>(key);
  }
  AppearanceChip* theme(int id) const { return find<AppearanceChip>("appearance-theme-" + QString::number(id)); }
  void tap(QWidget* widget) {
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, {widget->width() / 2, widget->height() / 2});
    settle();
    notices.answer([this] { settle(); });
  }
  // Lets the write and the info read after it run.
  void runFor(Millis time) {
    w->advance(time);
    settle();
  }
  std::vector<int> themeIds() const {
    std::vector<int> ids;
    for (int id = 0; id < 120; ++id) {
      if (AppearanceChip* c = theme(id); c && c->isVisible()) ids.push_back(id);
    }
    return ids;
  }
  bool styleNotChanged() const {
    QWidget* title = find("style-not-changed-title");
    return title && title->isVisible();
  }

  Log log;
  // Asks for the window at the time of the call and answers null as long as open() has not built
  // one.
  test::NoticeAnswers notices{[this]() -> QWidget* { return w ? w->window.get() : nullptr; }, &log};
  std::shared_ptr<testing::AnsweringPedalWire> pedal;
  std::unique_ptr<KitWindow> w;
};

// The chips of these themes count from 100 while the pedal counts from 0: chip 102 is written as
// setting 01 with value 02, and the pedal then reports 2 for setting 1. The selection moves
// because the info is read again after the write.
TEST_F(AppearanceOnNamPedalTest, AThemePickedReachesThePedalUnderItsOwnNumber) {
  open();
  EXPECT_EQ(themeIds(), (std::vector<int>{100, 101, 102, 103, 104, 105, 106, 107})) << "NAM0.9.5: the colourways";
  EXPECT_TRUE(theme(100)->params().selected);
  tap(theme(102));
  runFor(5s);
  EXPECT_EQ(log, Log{"risk"});
  EXPECT_EQ(pedal->taken(0x11, 0x2A), std::vector<std::string>{"11 2A 01 02"});
  EXPECT_EQ(pedal->pedal->info()->setting(1), 2);
  EXPECT_TRUE(theme(102)->params().selected) << "the info read again moves the selection";
  EXPECT_FALSE(styleNotChanged());
}

// The pedal takes the frame for chip 107, value 07, and answers it with a nak. The message names
// that answer, and the selection stays on 100 because the pedal's own setting has not changed.
TEST_F(AppearanceOnNamPedalTest, ARefusedThemeSaysThemeNotChanged) {
  open();
  pedal->answers[{0x11, 0x2A}] = {testing::AnsweringPedalWire::Answer::nak, 2};
  tap(theme(107));
  runFor(5s);
  EXPECT_EQ(pedal->taken(0x11, 0x2A), std::vector<std::string>{"11 2A 01 07"});
  ASSERT_TRUE(styleNotChanged());
  EXPECT_EQ(find<KitText>("style-not-changed-message")->text(), "Theme not changed (nak)");
  EXPECT_TRUE(theme(100)->params().selected);
}

TEST_F(AppearanceOnNamPedalTest, AWriteThatFailsOnceTheDialogIsClosedShowsNothing) {
  open();
  pedal->answers[{0x11, 0x2A}] = {testing::AnsweringPedalWire::Answer::silent, 0};
  tap(theme(102));
  // The write must already be with the pedal before the dialog closes, or the test would not cover
  // a late failure.
  ASSERT_EQ(pedal->taken(0x11, 0x2A).size(), 1u);
  // Closed while the pedal still works on it: the page leaves the screen at once, its layer fades.
  QWidget* close = find("appearance-close");
  // Clicked directly because tap() would also run the transition through. Here just the posted
  // events run first, and the 60 seconds after them give the unanswered write time to fail.
  QTest::mouseClick(close, Qt::LeftButton, {}, {close->width() / 2, close->height() / 2});
  w->settle();
  runFor(60s);
  EXPECT_FALSE(find("style-not-changed-title")) << "no message for a dialog that is no longer shown";
}

}  // namespace
}  // namespace zumbralo
