// The settings dialog on the virtual pedals, offscreen in virtual time: which cards each pedal
// gets, the badges and the hint, the open card kept in the preferences (a real settings file too),
// and pictures of the dialog with its cards open when build/pictures exists.
#include "zumbralo/ui/qor/qor_settings_dialog.h"

#include <gtest/gtest.h>

#include <QAccessible>

#include <QTemporaryDir>
#include <QTest>

#include "tests/ui/qor/qor_settings_env.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/ui/qor/qor_stomp_views.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_backup_ui.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/platform/preferences_store.h"
#include "zumbralo/qor/qor_setting.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo::testing {
namespace {

using namespace std::chrono_literals;
using S = QorSettingsSection;

// Drives the settings dialog through its own widgets on a virtual pedal and reads the outcome from
// child widgets, the preferences and the card list. A test first calls open(), which sets up the
// wires and the window, then sets the providers it needs, then calls show(); after close() it must
// fetch the dialog again. Taps are mouse clicks on widgets looked up by object name, so those
// names are part of what the tests rely on. The clock is virtual, so a check that depends on a
// transition or a reply has to come after advance(), which also settles the layout.
class QorSettingsDialogTest : public QorSettingsEnv {
 protected:
  // The call is detached, not awaited, so that the test can go on while the dialog is up. Without
  // a section the dialog opens at the card kept in the preferences, if there is one. The result is
  // null when no dialog came up, which is why most callers assert on it first.
  QorSettingsDialog* show(std::optional<S> section = std::nullopt) {
    detach(showQorSettingsDialog(w->content, *container, section), "the settings dialog");
    advance(DialogLayer::transition);
    advance(1s);
    return dialog();
  }
  QorSettingsDialog* dialog() const { return find<QorSettingsDialog>("qor-settings-dialog"); }
  // Needs an open dialog, as nothing here checks for null. The transition has to run out before
  // the next show(), because dialog() searches by name and could otherwise find the dialog that is
  // still leaving.
  void close() {
    QWidget* button = dialog()->findChild<QWidget*>("settings-close");
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    advance(DialogLayer::transition);
    advance(1s);
  }
  // The object name ends in the section's key, the same text that the preferences keep, such as
  // "display". A failed ASSERT leaves only this helper and the test goes on after it.
  void tapHeader(S section) {
    QWidget* header = dialog()->findChild<QWidget*>(QString::fromStdString("qor-card-header-" + key(section)));
    ASSERT_NE(header, nullptr) << key(section);
    QTest::mouseClick(header, Qt::LeftButton, {}, header->rect().center());
    advance(1s);
  }
  // A missing summary gives "(none)", so that a comparison fails with readable text and not on a
  // null pointer.
  QString summary(S section) const {
    auto* text = dialog()->findChild<KitText*>(QString::fromStdString("qor-card-summary-" + key(section)));
    return text ? text->text() : QStringLiteral("(none)");
  }
  // Takes the whole window, whereas picture() of the base class takes the plate, which stays null
  // in these tests because they never call host().
  void windowPicture(const char* name) const {
    if (!QDir("build/pictures").exists()) return;
    w->window->grab().save(QStringLiteral("build/pictures/%1.png").arg(name));
  }
};

TEST_F(QorSettingsDialogTest, AStockCinderVaneGetsTheStockCardsTheBadgeAndTheHint) {
  open(QorMockVariant::stock, DeviceModel::cinderVane);
  container->set(globalSettingsProvider, std::optional<GlobalSettings>(GlobalSettings{}));
  QorSettingsDialog* d = show();
  ASSERT_NE(d, nullptr);
  // Comparing whole vectors checks the order of the cards too, and that no card for a QOR-only
  // feature slips in.
  EXPECT_EQ(d->cards(), (std::vector<S>{S::levels, S::boot, S::display, S::backup, S::device}));
  EXPECT_TRUE(d->findChild<QorBadge*>("settings-stock-badge"));
  auto* hint = d->findChild<KitText*>("settings-qor-hint");
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text(), "With the QOR: Global EQ, MIDI, I/O, STOMP, scenes, preset order, themes and ECO.");
  EXPECT_EQ(summary(S::backup), "Presets, settings, Global EQ, scenes, IR / Clone data");
  tapHeader(S::display);
  advance(1s);
  EXPECT_TRUE(d->findChild<QWidget*>("qor-display-qor-note")) << "the stock display card says what the QOR adds";
  windowPicture("settings_stock_cinder_vane_display");
}

// The Ember Crate counts ten steps, the Cinder Vane percent from 10: the same backlight 5 is 50 %
// on the one and the knob's lowest 10 % on the other, and the summary says what the knob shows.
struct StockBrightnessCase {
  DeviceModel family;
  // The whole expected text, so the Ember Crate's case also fixes the ECO part after the dot.
  const char* summary;
};

// Adds only the parameter to the dialog fixture, so show() and summary() work here as in the plain
// tests.
class StockDisplaySummary : public QorSettingsDialogTest, public ::testing::WithParamInterface<StockBrightnessCase> {};

TEST_P(StockDisplaySummary, ShowsThePercentTheKnobShows) {
  open(QorMockVariant::stock, GetParam().family);
  GlobalSettings settings;
  settings.backlight = 5;
  container->set(globalSettingsProvider, std::optional<GlobalSettings>(settings));
  ASSERT_NE(show(), nullptr);
  EXPECT_EQ(summary(S::display), GetParam().summary);
}

// Runs the test once per family: /0 is the Ember Crate, /1 the Cinder Vane.
INSTANTIATE_TEST_SUITE_P(Families, StockDisplaySummary,
                         ::testing::Values(StockBrightnessCase{DeviceModel::emberCrate, "50 % · ECO off"},
                                           StockBrightnessCase{DeviceModel::cinderVane, "10 %"}));

TEST_F(QorSettingsDialogTest, TheBackupSectionHoldsTheCardAndItsSummaryIsTheLastOutcome) {
  open(QorMockVariant::qor15, DeviceModel::cinderVane);
  QorSettingsDialog* d = show();
  ASSERT_NE(d, nullptr);
  tapHeader(S::backup);
  advance(1s);
  ASSERT_TRUE(d->findChild<QWidget*>("qor-backup-card"));
  EXPECT_TRUE(d->findChild<ZumbButton*>("qor-backup-now"));
  EXPECT_TRUE(d->findChild<ZumbButton*>("qor-backup-restore"));
  // The message is put straight into the provider and no backup runs. The card's header and its
  // open body both have to follow that one state.
  container->set(qorBackupUiProvider, QorBackupUi{.message = "Backup saved: /b/p.zbbackup.json"});
  advance(100ms);
  EXPECT_EQ(summary(S::backup), "Backup saved: /b/p.zbbackup.json");
  EXPECT_EQ(d->findChild<KitText*>("qor-backup-message")->text(), "Backup saved: /b/p.zbbackup.json");
}

TEST_F(QorSettingsDialogTest, ANarrowWindowHasNoBackupCard) {
  // The window size is the last parameter, so the defaults before it are spelled out. The same
  // stock pedal in the default window, 700 wide, has S::backup between display and device.
  open(QorMockVariant::stock, DeviceModel::cinderVane, {}, std::nullopt, true, {420, 900});
  QorSettingsDialog* d = show();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->cards(), (std::vector<S>{S::levels, S::boot, S::display, S::device}));
}

TEST_F(QorSettingsDialogTest, ATorvane2NeverShowsBootOrDisplay) {
  open(QorMockVariant::torvane2Qor15, DeviceModel::torvane2);
  QorSettingsDialog* d = show();
  ASSERT_NE(d, nullptr);
  // Only the two absent cards are counted, so the test holds when other cards are added for this
  // pedal.
  const std::vector<S> cards = d->cards();
  EXPECT_EQ(std::count(cards.begin(), cards.end(), S::boot), 0);
  EXPECT_EQ(std::count(cards.begin(), cards.end(), S::display), 0);
  EXPECT_TRUE(d->findChild<QorBadge*>("settings-firmware-badge"));
  EXPECT_FALSE(d->findChild<QorBadge*>("settings-stock-badge"));
  EXPECT_FALSE(d->findChild<QWidget*>("settings-qor-hint"));
}

TEST_F(QorSettingsDialogTest, TheOpenCardIsKeptAndTappingItAgainClosesEveryCard) {
  open(QorMockVariant::qor15, DeviceModel::cinderVane);
  QorSettingsDialog* d = show();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->openSection());
  // Captures d by reference because d is set anew after each close(); call it only while a dialog
  // is open. Besides returning the expanded state it checks that expanded and collapsed are
  // opposites, so a screen reader never hears both.
  const auto expanded = [&d](const char* header) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(d->findChild<QWidget*>(header));
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_TRUE(a->state().expandable);
    EXPECT_EQ(a->state().expanded, !a->state().collapsed);
    return a->state().expanded;
  };
  EXPECT_FALSE(expanded("qor-card-header-display"));
  tapHeader(S::display);
  EXPECT_EQ(d->openSection(), S::display);
  EXPECT_TRUE(expanded("qor-card-header-display")) << "announced as expanded";
  EXPECT_FALSE(expanded("qor-card-header-levels"));
  // The choice is stored as soon as the header is tapped, before the dialog closes.
  EXPECT_EQ(prefs->qorSettingsSection(), "display");
  EXPECT_TRUE(d->card(S::display)->body());
  close();
  d = show();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->openSection(), S::display) << "the next dialog opens at it";
  tapHeader(S::display);
  EXPECT_FALSE(d->openSection());
  // Folding the card has to clear the stored key as well, or the third dialog below would open at
  // display again.
  EXPECT_EQ(prefs->qorSettingsSection(), "");
  EXPECT_FALSE(d->card(S::display)->body()) << "the body left once folded";
  close();
  d = show();
  EXPECT_FALSE(d->openSection());
}

TEST_F(QorSettingsDialogTest, TheOpenCardIsKeptInARealSettingsFile) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("settings.ini").toStdString();
  // The store must be replaced before open(), which builds the preferences from it; later the
  // dialog would go on writing to the one in memory.
  store = std::make_shared<SettingsPreferencesStore>(path);
  open(QorMockVariant::qor15, DeviceModel::cinderVane);
  QorSettingsDialog* d = show();
  tapHeader(S::midi);
  close();
  // A second store on the same path reads the key back, so the check does not lean on the object
  // that wrote it.
  EXPECT_EQ(AppearancePrefs(std::make_shared<SettingsPreferencesStore>(path)).qorSettingsSection(), "midi");
  d = show();
  EXPECT_EQ(d->openSection(), S::midi);
}

TEST_F(QorSettingsDialogTest, AStoredKeyThatNamesNoSectionOpensNoCard) {
  // Written past AppearancePrefs and before open(), so the dialog meets a key that no section has.
  // It must read as no open card and not as some default one.
  store->setString(AppearancePrefs::qorSettingsSectionKey, "nonsense");
  open(QorMockVariant::qor15, DeviceModel::cinderVane);
  EXPECT_FALSE(show()->openSection());
}

TEST_F(QorSettingsDialogTest, AVirtualPedalShowsDemoBeforeTheFirmware) {
  open(QorMockVariant::qor15, DeviceModel::cinderVane);
  container->set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15));
  QorSettingsDialog* d = show();
  QWidget* badges = d->findChild<QWidget*>("qor-settings-badges");
  // Only direct children are taken, so a badge nested deeper in the row cannot shift the indexes
  // below.
  const QList<QorBadge*> all = badges->findChildren<QorBadge*>(Qt::FindDirectChildrenOnly);
  // An ASSERT, because the next lines index the first two entries.
  ASSERT_GE(all.size(), 2);
  EXPECT_EQ(all[0]->text(), "DEMO");
  EXPECT_NE(all[1]->text(), "STOCK");
}

TEST_F(QorSettingsDialogTest, TheStompChipShowsInStompModeAndOpensTheStompCard) {
  // Stored mode 1 is STOMP, as the summary at the end of the test shows.
  open(QorMockVariant::qor15, DeviceModel::cinderVane, {{id(QorSetting::stompMode), 1}}, 0x400 | 0x8000);
  // Added to the window directly and not through host(), so there is no plate for settle() to
  // resize.
  auto* chip = new QorStompChip(*container);
  w->add(chip);
  settle();
  ASSERT_TRUE(chip->isVisibleTo(w->window.get()));
  QWidget* badge = chip->findChild<QWidget*>("qor-stomp-chip-badge");
  // The chip opens the dialog itself, so the waits that show() would do are repeated here.
  QTest::mouseClick(badge, Qt::LeftButton, {}, badge->rect().center());
  advance(DialogLayer::transition);
  advance(1s);
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialog()->openSection(), S::stomp);
  EXPECT_TRUE(dialog()->card(S::stomp)->body());
  EXPECT_EQ(summary(S::stomp), "Mode STOMP");
}

// The clock is taken by value: the coroutine's frame then holds its own share across the sleep,
// whatever becomes of the caller's. The five seconds are virtual and pass only when the test
// advances.
QCoro::Task<QorOpResult> sleepingOp(std::shared_ptr<VirtualClock> clock) {
  co_await clock->sleep(5s);
  co_return QorOpResult{true, "done", std::nullopt, QorOpCode::done};
}

TEST_F(QorSettingsDialogTest, ReReadWaitsWhileTheControllerIsBusy) {
  open(QorMockVariant::qor15, DeviceModel::cinderVane);
  QorSettingsDialog* d = show();
  auto* reread = d->findChild<ZumbButton*>("settings-reread");
  ASSERT_NE(reread, nullptr);
  EXPECT_TRUE(reread->params().onPressed);
  std::shared_ptr<VirtualClock> c = clock;
  // The lambda is no coroutine itself; it hands its copy of the clock on to sleepingOp, so the
  // running operation never reads the lambda's capture.
  QorOp op = [c](QorOps&, QorCapabilities) { return sleepingOp(c); };
  auto running = begin(controller().runQorOp("waiting", op));
  // Only 100 ms of the operation's 5 s have gone, so the controller is still busy. An empty
  // onPressed is how the button is disabled.
  advance(100ms);
  EXPECT_FALSE(reread->params().onPressed) << "disabled while busy";
  // 100 ms and 6 s together are past the 5 s sleep.
  advance(6s);
  EXPECT_TRUE(running->done);
  EXPECT_TRUE(reread->params().onPressed);
}

// Pictures of the dialog with each of its cards open, and of the Global EQ's slot dialogs, for a
// person to look at.
TEST_F(QorSettingsDialogTest, Pictures) {
  if (!QDir("build/pictures").exists()) GTEST_SKIP() << "no build/pictures";
  struct Shot {
    const char* name;
    QorMockVariant variant;
    DeviceModel family;
    QSize window;
  };
  const Shot shots[] = {
      {"settings_stock_cinder_vane", QorMockVariant::stock, DeviceModel::cinderVane, {700, 1100}},
      {"settings_qor_cinder_vane", QorMockVariant::qor15, DeviceModel::cinderVane, {700, 1100}},
      {"settings_ember_crate", QorMockVariant::emberCrateQor15, DeviceModel::emberCrate, {700, 1100}},
      {"settings_torvane2", QorMockVariant::torvane2Qor15, DeviceModel::torvane2, {700, 1100}},
      {"settings_qor_cinder_vane_narrow", QorMockVariant::qor15, DeviceModel::cinderVane, {420, 900}},
  };
  for (const Shot& shot : shots) {
    // Only the Ember Crate gets extra settings, so that its footswitch rows have a function, an
    // argument and a LED colour to show.
    std::vector<std::pair<int, int>> settings;
    if (shot.family == DeviceModel::emberCrate) {
      settings = {{id(QorSetting::pedalFsMode), 1}, {id(QorSetting::fs1ClickFn), 12}, {id(QorSetting::fs1ClickArg), 7},
                  {id(QorSetting::fs2LedColor), 4}};
    }
    open(shot.variant, shot.family, settings, std::nullopt, true, shot.window);
    container->set(globalSettingsProvider, std::optional<GlobalSettings>(GlobalSettings{}));
    // The list is copied out because this dialog is closed before the loop that goes through it.
    std::vector<S> cards = show()->cards();
    windowPicture((std::string(shot.name) + "_folded").c_str());
    close();
    for (S section : cards) {
      QorSettingsDialog* d = show(section);
      ASSERT_NE(d, nullptr) << shot.name;
      // Leaves time for the card's reads to be answered, so that the picture shows values.
      advance(5s);
      const std::string name = std::string(shot.name) + "_" + key(section);
      windowPicture(name.c_str());
      // The slot dialogs are pictured only where the card has its copy button.
      if (section == S::globalEq && d->findChild<QWidget*>("qor-geq-copy")) {
        for (const char* button : {"qor-geq-copy", "qor-geq-rename"}) {
          QWidget* b = d->findChild<QWidget*>(button);
          QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
          advance(1s);
          windowPicture((name + "_" + button).c_str());
          // Searched from the window and not from d, as the slot dialog is a dialog of its own.
          // Its cancel button is named after the dialog, so rename maps to "qor-geq-name-cancel".
          // Cancelling leaves the slots alone and frees the card for the next button.
          QWidget* cancel = find(std::string(button) == "qor-geq-copy" ? "qor-geq-copy-cancel" : "qor-geq-name-cancel");
          ASSERT_NE(cancel, nullptr) << button;
          QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
          advance(1s);
        }
      }
      close();
    }
    // Each shot calls open() again within one test, so the last one is cleared by hand. The window
    // goes before the container that its views were built on, and the overrides are emptied
    // because open() appends to them each time.
    w.reset();
    container.reset();
    extraOverrides.clear();
  }
}

}  // namespace
}  // namespace zumbralo::testing
