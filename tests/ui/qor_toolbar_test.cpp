// The custom firmware's toolbar, about dialog and idle connect actions on the virtual pedal: the
// items per state, the demo chosen at launch connected after the first frame, a demo's link going
// down connected again without a reset, the phone instance without the tempo chip, what the about
// dialog knows and chooses, and the idle actions' hint and choices.
#include "zumbralo/ui/qor_toolbar.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/model/stock_pedal_fixtures.h"
#include "tests/support/clock_environment.h"
#include "tests/support/fake_client_factory.h"
#include "tests/support/task_outcome.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/device/transport_factory.h"
#include "zumbralo/platform/fake_midi_port_client.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/ui/qor/qor_demo_views.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_ops.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/link_log.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_pieces.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/qor_about_dialog.h"
#include "zumbralo/ui/qor_idle_connect_actions.h"
#include "zumbralo/ui/editor/qor_slot_actions_cell.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test::KitWindow;

// Each test gets its own virtual clock, container and window. Time moves only when a test advances
// it, so connections and transitions run in fixed steps.
class QorToolbarTest : public ::testing::Test {
 protected:
  // The widgets use the container and the clock, so the window is taken down first, while both
  // still exist.
  ~QorToolbarTest() override { w.reset(); }

  void choose(std::optional<QorMockVariant> variant) { container.set(qorDemoProvider, variant); }
  // Lets a demo connection run to its end.
  void connected() {
    // Waits for all four conditions at once: link up, connecting over, capabilities known and no
    // probe running. Any one alone could hold in the middle of a connection. The limit is 60 s of
    // virtual time.
    test_support::runUntil(
        *clock,
        [&] { return container.read(connectionStateProvider) && !container.read(demoConnectingProvider) &&
                     container.read(qorControllerProvider).caps.has_value() &&
                     !container.read(qorControllerProvider).probing; },
        60s);
    settle();
  }
  // Settles once so that pending work can start, lets a dialog's transition run its full time, and
  // settles again for whatever the end of the transition set off.
  void settle() {
    w->settle();
    w->advance(DialogLayer::transition);
    w->settle();
  }
  template <typename T = QWidget>
  T* find(const QString& key) const {
    // Looks through the dialog layers from the last to the first, so a key present in two dialogs
    // resolves to the later one. The window as a whole is searched only when no open dialog has
    // the key.
    const QList<DialogLayer*> layers = w->window->findChildren<DialogLayer*>();
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
      // A dialog on its way out can still hold widgets with the same keys, so closing layers are
      // passed over, as are layers without a page.
      if ((*it)->closing() || !(*it)->page()) continue;
      if (T* found = (*it)->page()->findChild<T*>(key)) return found;
      // findChild looks at descendants only, so the page's own name needs this separate check. If
      // the name fits but the type does not, the cast gives null and the search ends there.
      if ((*it)->page()->objectName() == key) return qobject_cast<T*>((*it)->page());
    }
    return w->window->findChild<T*>(key);
  }
  QString text(const char* key) const {
    auto* t = find<KitText>(key);
    // The marker keeps a missing text apart from one that is there but empty.
    return t ? t->text() : QString("<none>");
  }
  void press(const char* key) {
    auto* button = find<QWidget>(key);
    // A failed assertion leaves only this helper; the calling test goes on with its next line.
    ASSERT_TRUE(button) << key;
    QTest::mouseClick(button, Qt::LeftButton, {}, {button->width() / 2, button->height() / 2});
    settle();
  }

  // Declared before the container and the window because both take it in their initialisers, and
  // members are initialised in the order they are declared.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  // The assets belong to the fixtures, so the shared pointer gets a deleter that does nothing.
  std::shared_ptr<const DataAssets> assets{&fixtures::shippedAssets(), [](const DataAssets*) {}};
  // Without a virtual pedal the link is a USB port that never opens.
  FakeClientFactory<FakeMidiPortClient, MidiPortClient> midi;
  // The wall clock is a fixed start time plus the time passed on the virtual clock, so both move
  // together and a logged time does not depend on when the test runs. The lambda holds its own
  // share of the clock.
  ProviderContainer container{
      {overrideClock(clock), dataAssetsProvider.overrideWithValue(assets),
       midiPortClientProvider.overrideWithValue(midi.factory()),
       wallClockProvider.overrideWithValue(WallClock([c = clock] {
         return QDateTime(QDate(2024, 5, 6), QTime(10, 0)).addMSecs(c->now().count());
       }))}};
  std::unique_ptr<KitWindow> w = std::make_unique<KitWindow>(QSize{1300, 700}, false, "graphite", 0, clock);
};

TEST_F(QorToolbarTest, WithoutAPedalOnlyTheInstallAndAboutButtonsStand) {
  auto* toolbar = w->add(new QorToolbar(container, true));
  EXPECT_TRUE(find("qor-about"));
  // Lists what needs a demo, a probe or a NAM pedal. The search is limited to the toolbar, so
  // widgets elsewhere in the window cannot affect it.
  for (const char* key : {"demo-badge", "nopoll-badge", "qor-probe-spinner", "qor-badge", "qor-load-chip",
                          "qor-tempo-chip", "qor-slots", "nam-user-irs"}) {
    EXPECT_FALSE(toolbar->findChild<QWidget*>(key)) << key;
  }
}

TEST_F(QorToolbarTest, ADemoChosenAtLaunchConnectsAfterTheFirstFrame) {
  choose(QorMockVariant::qor15);
  auto* toolbar = w->add(new QorToolbar(container, true));
  EXPECT_FALSE(container.read(demoConnectingProvider)) << "not from inside the build";
  // An advance of zero runs what is already due without moving time. The connection was put off
  // until after the build, so it starts here.
  clock->advance(0ms);
  EXPECT_TRUE(container.read(demoConnectingProvider));
  connected();
  EXPECT_EQ(toolbar->items().demoBadge, "DEMO · " + label(QorMockVariant::qor15));
  EXPECT_EQ(toolbar->items().qorBadge, "QOR");
  for (const char* key : {"demo-badge", "qor-badge", "qor-load-chip", "qor-tempo-chip", "qor-slots", "qor-about"}) {
    EXPECT_TRUE(toolbar->findChild<QWidget*>(key)) << key;
  }
  EXPECT_FALSE(toolbar->findChild<QWidget*>("nam-user-irs"));

  // The slots button reads the names and opens the dialog for both kinds.
  press("qor-slots");
  // The settling inside press has let the opening transition finish, so the dialog can be looked
  // up at once.
  EXPECT_TRUE(find("qor-slots-dialog"));
}

TEST_F(QorToolbarTest, ADemosLinkGoingDownConnectsAgainAndResetsNothing) {
  choose(QorMockVariant::qor15);
  w->add(new QorToolbar(container, true));
  clock->advance(0ms);
  connected();
  // Counts the connection starts already in the log, since the first connection has left its own;
  // each matching line adds one. The number is the baseline for the check after the link drops.
  const int connects = [&] {
    int n = 0;
    for (const std::string& line : container.read(linkLogProvider)) n += line.find("connect start (demo") != std::string::npos;
    return n;
  }();
  // The link is dropped by writing the provider directly. The toolbar has to notice the change and
  // connect again by itself.
  container.set(connectionStateProvider, false);
  EXPECT_TRUE(container.read(qorControllerProvider).caps.has_value()) << "no reset for a demo";
  clock->advance(0ms);
  connected();
  int again = 0;
  for (const std::string& line : container.read(linkLogProvider)) again += line.find("connect start (demo") != std::string::npos;
  // Exactly one more start: neither a missed reconnect nor a doubled one passes.
  EXPECT_EQ(again, connects + 1);

  // Exit demo: the listener ends it.
  choose(std::nullopt);
  // The end of the demo takes some virtual time, so the test waits for the status text before it
  // looks at the link.
  test_support::runUntil(*clock, [&] { return container.read(presetLoadStatusProvider) == "demo ended"; }, 10s);
  EXPECT_FALSE(container.read(connectionStateProvider));
}

TEST_F(QorToolbarTest, ThePhoneInstanceNeverShowsTheTempoChip) {
  choose(QorMockVariant::qor15);
  auto* holder = w->add(new QWidget);
  auto* toolbar = new QorToolbar(container, false, holder);
  // The toolbar stays hidden for the whole test and still has to connect the demo and keep its
  // items up to date.
  toolbar->hide();
  clock->advance(0ms);
  connected();
  EXPECT_TRUE(toolbar->items().qorBadge);
  EXPECT_FALSE(toolbar->items().tempoChip);
  EXPECT_FALSE(toolbar->findChild<QWidget*>("qor-tempo-chip"));
  // Searches direct children only: the key handler has to hang on the holder itself, not somewhere
  // inside the hidden toolbar.
  EXPECT_TRUE(holder->findChild<QObject*>("qor-tap-keys", Qt::FindDirectChildrenOnly)) << "its keys on the layout";
}

TEST_F(QorToolbarTest, TheAboutDialogFollowsTheFirmwareAndChoosesTheDemo) {
  auto* anchor = w->add(new QWidget);
  // Opening is a task of its own, detached so that the test can go on and work with the open
  // dialog.
  detach(openQorAboutDialog(anchor, container), "the test's dialog");
  settle();
  EXPECT_EQ(text("qor-about-firmware"), "Not probed (connect the pedal, or start the offline demo).");
  // An empty onPressed means the button cannot be used, and footswitch marks the current choice.
  // With no pedal and no demo, "off" is therefore marked but not pressable.
  EXPECT_FALSE(find<ZumbButton>("qor-about-reprobe")->params().onPressed);
  EXPECT_FALSE(find<ZumbButton>("about-demo-off")->params().onPressed);
  EXPECT_TRUE(find<ZumbButton>("about-demo-off")->params().footswitch);
  EXPECT_EQ(text("qor-about-demo-line"), "Demo off: the app talks to the connected pedal.");
  EXPECT_EQ(text("qor-log-text"), "(empty)");
  EXPECT_FALSE(text("qor-about-credits").contains("based"));

  // A variant the dialogs do not offer, as chosen by the launch parameter.
  choose(QorMockVariant::qor12);
  settle();
  // None of the offered buttons may be marked, because the chosen variant is not among them. The
  // key uses the part of the name after the dot, as in about-demo-qor15; a name without a dot
  // would be used whole, since npos + 1 wraps to 0.
  for (const QorMockVariant v : qorOfferedDemoVariants()) {
    const std::string member = name(v).substr(name(v).find('.') + 1);
    EXPECT_FALSE(find<ZumbButton>(QString::fromStdString("about-demo-" + member))->params().footswitch) << member;
  }
  EXPECT_TRUE(find<ZumbButton>("about-demo-off")->params().onPressed);
  EXPECT_EQ(text("qor-about-demo-line"), QString::fromStdString("Demo: a virtual pedal with " +
                                                                 description(QorMockVariant::qor12) +
                                                                 ". Pick another firmware to restart it."));
  EXPECT_TRUE(find<ZumbButton>("qor-about-reprobe")->params().onPressed) << "a demo is chosen";
  // The call returns the variant it started. The checks below then find that variant's button
  // marked and the dialog still open.
  EXPECT_EQ(QorAboutDialog::startDemo(container, QorMockVariant::qor15), QorMockVariant::qor15);
  settle();
  EXPECT_TRUE(find<ZumbButton>("about-demo-qor15")->params().footswitch);
  EXPECT_TRUE(find("qor-about-dialog")) << "the dialog stays open";
}

// Each state is set on top of the earlier ones, which fixes their rank: connection progress wins
// over reconnecting, reconnecting over the search for a pedal, and that over the plain hint.
TEST_F(QorToolbarTest, TheIdleActionsHintAndWaitWhileALinkIsBusy) {
  auto* idle = w->add(new QorIdleConnectActions(container));
  EXPECT_EQ(idle->hint(), "USB recommended · Bluetooth also works (Chrome / Edge)");
  container.set(autoConnectingProvider, std::optional<std::string>("the USB pedal"));
  EXPECT_EQ(idle->hint(), "Looking for the USB pedal…");
  EXPECT_TRUE(find<ZumbButton>("try-demo")->params().onPressed) << "an auto-connect alone is not busy";
  container.set(reconnectingProvider, true);
  EXPECT_EQ(idle->hint(), "Reconnecting…");
  for (const char* key : {"idle-connect", "try-demo", "idle-fw-update"}) {
    EXPECT_FALSE(find<ZumbButton>(key)->params().onPressed) << key;
  }
  container.set(connectProgressProvider, std::optional<std::string>("Connecting…"));
  EXPECT_EQ(idle->hint(), "Connecting…");
  // All three states are cleared first, because a busy link leaves try-demo with an empty handler
  // that could not be called.
  container.set(reconnectingProvider, false);
  container.set(connectProgressProvider, std::optional<std::string>());
  container.set(autoConnectingProvider, std::optional<std::string>());
  find<ZumbButton>("try-demo")->params().onPressed();
  // The handler does not have to choose the demo at once, so the test runs the clock until a
  // variant is there, for at most 10 s.
  test_support::runUntil(*clock, [&] { return container.read(qorDemoProvider).has_value(); }, 10s);
  EXPECT_EQ(container.read(qorDemoProvider), QorMockVariant::qor15);
}

TEST_F(QorToolbarTest, TheEditorsSlotCellActsOnlyOnAProbedSlotOfThePedal) {
  choose(QorMockVariant::stock);
  w->add(new QorToolbar(container, true));
  clock->advance(0ms);
  connected();
  // Three cells separate the reasons for being off: this one is in range and enabled, the second
  // has a slot number beyond the pedal's range (7 of 5), and the third has a valid slot but its
  // enabled flag is false.
  auto* inRange = w->add(new QorSlotActionsCell(container, QorKind::clone, 4, true, "Lead"), {20, 100});
  auto* beyond = w->add(new QorSlotActionsCell(container, QorKind::ir, 7, true, "Hall"), {220, 100});
  auto* off = w->add(new QorSlotActionsCell(container, QorKind::ir, 1, false, "Room"), {420, 100});
  EXPECT_TRUE(inRange->actionsEnabled());
  EXPECT_FALSE(beyond->actionsEnabled()) << "the stock pedal has 5 IR slots";
  EXPECT_FALSE(off->actionsEnabled()) << "not enabled by the editor";
  // The load button is there in both cells; only its handler tells whether it can be used.
  EXPECT_TRUE(inRange->findChild<ZumbButton*>("qor-cell-load")->params().onPressed);
  EXPECT_FALSE(beyond->findChild<ZumbButton*>("qor-cell-load")->params().onPressed);
  EXPECT_EQ(inRange->findChild<PanelCell*>()->shownLabel().toUpper(), "NAM PROFILE");
  // Clearing the probe result has to turn off even the cell that worked a moment ago. Nothing is
  // settled in between, so the cell must answer from the controller's current state.
  container.notifier(qorControllerProvider).reset();
  EXPECT_FALSE(inRange->actionsEnabled()) << "not probed";
}

}  // namespace
}  // namespace zumbralo
