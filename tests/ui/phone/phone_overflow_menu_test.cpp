// The phone's overflow menu: its entries and their enabled flags as a table over the facts it
// reads, its badges, and the menu itself on the fake pedal, tapped as a user would.
#include "zumbralo/ui/qor/qor_fw_flash_ui.h"
#include "zumbralo/ui/qor/qor_slots_dialog.h"
#include "zumbralo/ui/qor_about_dialog.h"
#include "zumbralo/ui/phone/phone_overflow_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <QTest>

#include "tests/state/preset_editor_env.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/state/community_state.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/qor/qor_settings_dialog.h"

namespace zumbralo {
namespace {

using E = PhoneMenuEntry;

// Keeps the menu's order, so comparing the result with a vector checks order and duplicates as
// well as presence.
std::vector<E> entriesOf(const std::vector<PhoneMenuItem>& items) {
  std::vector<E> entries;
  for (const PhoneMenuItem& item : items) entries.push_back(item.entry);
  return entries;
}

// Drops the order, which entriesOf checks separately, and leaves just the question of which
// entries can be tapped.
std::set<E> enabledOf(const std::vector<PhoneMenuItem>& items) {
  std::set<E> enabled;
  for (const PhoneMenuItem& item : items) {
    if (item.enabled) enabled.insert(item.entry);
  }
  return enabled;
}

// The entries a stock pedal's menu holds, in order.
const std::vector<E> kStockEntries{E::settings,     E::appearance,     E::savePreset,    E::communityPresets,
                                   E::exportPreset, E::importPreset,   E::backupRestore, E::firmwareUpdate,
                                   E::offlineDemo,  E::about};
// Enabled whatever the pedal does.
const std::set<E> kAlways{E::appearance, E::communityPresets, E::offlineDemo, E::about};

// Takes the set by value, so kAlways itself stays unchanged and each table row can extend its own
// copy.
std::set<E> with(std::set<E> set, std::initializer_list<E> more) {
  set.insert(more);
  return set;
}

// Each row checks two things: the full stock list is shown whatever the facts, and exactly the
// named entries are enabled. An entry that can't be used is therefore disabled, not removed from
// the menu.
TEST(PhoneOverflowEntries, EnabledFlagsFollowTheConnectionTheLoadAndTheSelect) {
  const PhoneMenuFacts idle{.connected = true, .hasCurrentPreset = true, .hasDecodedState = true};
  struct Case {
    const char* what;
    PhoneMenuFacts facts;
    std::set<E> enabled;
  };
  // The rows differ from their neighbours by a fact or two, so a failure points at the rule that
  // broke. Loading takes away everything but export from what a connected pedal adds, and
  // selecting on top of it takes export away too.
  for (const Case& c : {
           Case{"no pedal", {}, with(kAlways, {E::firmwareUpdate})},
           Case{"no pedal, a load running", {.loading = true}, kAlways},
           Case{"connected and idle", idle,
                with(kAlways, {E::settings, E::savePreset, E::exportPreset, E::importPreset, E::backupRestore,
                               E::firmwareUpdate})},
           Case{"a long operation: export still works",
                {.connected = true, .loading = true, .hasCurrentPreset = true, .hasDecodedState = true},
                with(kAlways, {E::exportPreset})},
           Case{"a select in flight: nothing to export",
                {.connected = true, .loading = true, .selecting = true, .hasCurrentPreset = true,
                 .hasDecodedState = true},
                kAlways},
           Case{"no current preset: nothing to save", {.connected = true, .hasDecodedState = true},
                with(kAlways, {E::settings, E::exportPreset, E::importPreset, E::backupRestore, E::firmwareUpdate})},
           Case{"no decoded state: nothing to export", {.connected = true, .hasCurrentPreset = true},
                with(kAlways, {E::settings, E::savePreset, E::importPreset, E::backupRestore, E::firmwareUpdate})},
       }) {
    SCOPED_TRACE(c.what);
    const std::vector<PhoneMenuItem> items = phoneOverflowEntries(c.facts);
    EXPECT_EQ(entriesOf(items), kStockEntries);
    EXPECT_EQ(enabledOf(items), c.enabled);
  }
}

TEST(PhoneOverflowEntries, TheSlotEntriesFollowTheEdition) {
  struct Case {
    const char* what;
    PhoneMenuFacts facts;
    std::vector<E> slotEntries;
  };
  // None of these facts sets connected, so the rows also cover an edition that is known while no
  // pedal is connected.
  for (const Case& c : {
           Case{"stock firmware", {}, {}},
           Case{"the custom firmware", {.isQor = true}, {E::userSlots}},
           Case{"NAM edition with the IR block", {.namEdition = true, .namIr = true, .isQor = true},
                {E::namModels, E::userIrSlots, E::switchFirmware}},
           Case{"NAM edition without it", {.namEdition = true, .isQor = true}, {E::namModels, E::switchFirmware}},
       }) {
    SCOPED_TRACE(c.what);
    const std::vector<PhoneMenuItem> items = phoneOverflowEntries(c.facts);
    std::vector<E> want = kStockEntries;
    // Position 1 is just after Settings. With the NAM edition and its IR block, three entries go
    // in at indexes 1 to 3 and Themes moves from index 1 to 4, giving 13 entries in all.
    want.insert(want.begin() + 1, c.slotEntries.begin(), c.slotEntries.end());
    EXPECT_EQ(entriesOf(items), want) << "the slot entries stand between Settings and Themes";
    // Just the slot entries are checked for being enabled; the flags of the stock entries belong
    // to the connection table above.
    for (const PhoneMenuItem& item : items) {
      if (std::count(c.slotEntries.begin(), c.slotEntries.end(), item.entry)) {
        EXPECT_TRUE(item.enabled) << item.text;
      }
    }
  }
}

TEST(PhoneOverflowEntries, TextsIconsAndTheNewBadge) {
  // The NAM edition with the IR block gives the longest list, so one comparison covers the icon
  // and text of every stock entry and of three slot entries.
  const std::vector<PhoneMenuItem> items =
      phoneOverflowEntries({.namEdition = true, .namIr = true, .isQor = true});
  std::vector<std::pair<std::string, std::string>> shown;
  for (const PhoneMenuItem& item : items) shown.emplace_back(item.icon, item.text);
  const std::vector<std::pair<std::string, std::string>> want{
      {"tune", "Settings"},
      {"library_music", "NAM models"},
      {"speaker", "User IR slots"},
      {"swap_horiz", "Switch firmware"},
      {"palette", "Themes & appearance"},
      {"save", "Save preset"},
      {"group", "Community presets"},
      {"download", "Export preset (JSON)"},
      {"upload", "Import preset (JSON)"},
      {"backup", "Backup & restore"},
      {"mobile_arrow_down", "Firmware update"},
      {"science", "Offline demo"},
      {"info", "About"},
  };
  EXPECT_EQ(shown, want);
  // Comparing the two booleans works both ways: the community entry must carry the mark and every
  // other entry must not.
  for (const PhoneMenuItem& item : items) EXPECT_EQ(item.isNew, item.entry == E::communityPresets) << item.text;
  // The NAM list holds no userSlots entry, so its text is read from a menu with the custom
  // firmware alone, where it stands right after Settings at index 1.
  EXPECT_EQ(phoneOverflowEntries({.isQor = true})[1].text, "User IR & Clone slots");
}

TEST(PhoneOverflowBadges, DemoFirmwareStompAndSceneInThisOrder) {
  using B = PhoneMenuBadge;
  // With no demo, no firmware text and both modes off, the list is empty rather than holding blank
  // badges.
  EXPECT_EQ(phoneOverflowBadges(std::nullopt, std::nullopt, false, false), std::vector<B>{});
  // The demo name gets the "DEMO · " prefix and is the one badge whose flag is true. The firmware
  // text passes through unchanged.
  EXPECT_EQ(phoneOverflowBadges("Cinder Vane · Qor 1.2", "Qor 1.2", true, true),
            (std::vector<B>{{"DEMO · Cinder Vane · Qor 1.2", true}, {"Qor 1.2", false}, {"STOMP mode", false},
                            {"SCENE mode", false}}));
  // A missing badge leaves no gap: SCENE moves up to the first place when nothing comes before it.
  EXPECT_EQ(phoneOverflowBadges(std::nullopt, std::nullopt, false, true), (std::vector<B>{{"SCENE mode", false}}));
}

}  // namespace

namespace state_test {
namespace {

using E = PhoneMenuEntry;

// Puts the real menu in a 420 by 800 window over the preset editor's providers. SetUp builds the
// window on the shared clock, begin installs the overrides, and showMenu then opens the menu;
// tests keep to that order.
class PhoneOverflowMenuTest : public PresetEditorTest {
 protected:
  void SetUp() override { w = std::make_unique<test::KitWindow>(QSize{420, 800}, false, "graphite", 0, sharedClock); }
  void begin(std::vector<Override> extra = {}) {
    // The scripted controller is what lets a test publish firmware capabilities itself, as the
    // slots dialog test does with its cast.
    extra.push_back(scriptedQorController());
    // The provider gets the same object the fixture holds in windows, seen through its interface,
    // so a test can read the file windows the menu asked for.
    extra.push_back(fileWindowsProvider.overrideWithValue(std::static_pointer_cast<FileWindows>(windows)));
    open(std::move(extra));
  }
  // The window goes first, while the providers and the clock its widgets use still exist. The
  // clock is then flushed with no menu or dialog left.
  void TearDown() override {
    w.reset();
    clock.flush();
  }

  // Supplies the three facts that enable the entries needing a pedal: a connection, a current
  // preset to save and a decoded state to export. It leaves loading and selecting alone, so a test
  // can set those on top.
  void connectedWithPreset() {
    set(connectionStateProvider, true);
    set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, 3}));
    set(currentPresetStateProvider, std::optional<DecodedPresetState>(DecodedPresetState(
                                        false, 75, 120, {}, {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"}, 0, 0)));
  }

  // Starts the menu as a detached coroutine and returns with it still open. The flag turns true
  // when showPhoneOverflowMenu finishes, so a test can tell a completed call from a menu that is
  // just hidden.
  void showMenu() {
    // A fresh flag for each menu keeps the end of an earlier call from marking a later one as
    // closed.
    closed = std::make_shared<bool>(false);
    // Everything is passed as a parameter, not captured: parameters that are values are copied
    // into the coroutine's frame, whereas captures would die with the temporary lambda while the
    // menu is still awaited.
    detach([](QWidget* context, ProviderContainer& c, std::shared_ptr<bool> done) -> QCoro::Task<void> {
      co_await showPhoneOverflowMenu(context, c);
      *done = true;
    }(w->content, *container, closed));
    // Lets the opening transition run its full length before a test taps or inspects rows.
    w->advance(DialogLayer::transition);
  }

  template <typename T = QWidget>
  T* find(const QString& key) const {
    // Searches the whole window, so it finds dialogs in other layers too, and gives nullptr when
    // no widget has the name.
    return w->window->findChild<T*>(key);
  }
  // Gives nullptr for an entry the menu doesn't list, which the edition tests rely on.
  QWidget* row(E entry) const { return find(QString::fromStdString("phone-menu-" + keyOf(entry))); }
  // Reads the state a user would see, from the pointing hand cursor. The entry must be listed,
  // since the row is dereferenced unchecked.
  bool enabled(E entry) const { return row(entry)->cursor().shape() == Qt::PointingHandCursor; }
  // The menu is open: its column is in a layer that is not closing.
  bool menuOpen() const {
    QWidget* menu = find("phone-overflow-menu");
    // A closing layer can still hold the column, so finding the widget isn't enough to call the
    // menu open.
    return menu && !DialogLayer::enclosing(menu)->closing();
  }
  void tap(E entry) {
    QWidget* target = row(entry);
    // A failed assertion here leaves this helper but not the test that called it.
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    w->settle();
  }

  std::unique_ptr<test::KitWindow> w;
  std::shared_ptr<FakeFileWindows> windows = std::make_shared<FakeFileWindows>();
  // Null until the first showMenu, and replaced by each later one.
  std::shared_ptr<bool> closed;
};

// Checks cursor and opacity together, so a row can't look dimmed yet act enabled, or the reverse.
TEST_F(PhoneOverflowMenuTest, WithNoPedalOnlyTheEntriesThatNeedNoneWork) {
  begin();
  showMenu();
  ASSERT_TRUE(menuOpen());
  for (const E entry : {E::settings, E::savePreset, E::exportPreset, E::importPreset, E::backupRestore}) {
    EXPECT_FALSE(enabled(entry)) << keyOf(entry);
    EXPECT_DOUBLE_EQ(groupOpacity(row(entry)), 0.4) << keyOf(entry);
  }
  for (const E entry : {E::communityPresets, E::firmwareUpdate, E::offlineDemo, E::about}) {
    EXPECT_TRUE(enabled(entry)) << keyOf(entry);
    EXPECT_DOUBLE_EQ(groupOpacity(row(entry)), 1) << keyOf(entry);
  }
  EXPECT_EQ(row(E::userSlots), nullptr) << "a stock pedal has no slot entries";
  EXPECT_NE(find("phone-menu-new"), nullptr);
}

// The pedal is connected and has a decoded state, so it is the running select that disables
// export. The tap must neither close the menu nor finish its call.
TEST_F(PhoneOverflowMenuTest, ATapOnADisabledRowDoesNothing) {
  begin();
  connectedWithPreset();
  set(presetLoadingProvider, true);
  set(presetSelectingProvider, true);
  showMenu();
  EXPECT_FALSE(enabled(E::exportPreset)) << "mid-select the decoded state is still the old preset's";
  tap(E::exportPreset);
  EXPECT_TRUE(menuOpen());
  EXPECT_FALSE(*closed);
}

TEST_F(PhoneOverflowMenuTest, ATappedEntryClosesTheMenuAndThenOpensItsDialogFromTheLayout) {
  begin();
  showMenu();
  tap(E::about);
  EXPECT_TRUE(*closed);
  EXPECT_FALSE(menuOpen());
  auto* about = find<QorAboutDialog>("qor-about-dialog");
  ASSERT_NE(about, nullptr);
  // The menu's column is still found while its layer closes, which lets the two layers be
  // compared. About must live in its own layer, or it would go away with the menu.
  EXPECT_NE(DialogLayer::enclosing(about), DialogLayer::enclosing(find("phone-overflow-menu")));
}

TEST_F(PhoneOverflowMenuTest, TheFirmwareUpdateEntryOpensTheFirmwareUpdateDialog) {
  // Its cable probe finds no pedal and no driver to fix.
  begin({fwLinkOpenerProvider.overrideWithValue(
             FwLinkOpener([](std::string) -> QCoro::Task<std::optional<FwLinkHandle>> { co_return std::nullopt; })),
         fwPortsProvider.overrideWithValue(
             FwPortsFunction([](std::string) -> QCoro::Task<std::vector<std::string>> { co_return {}; })),
         fwDriverCheckProvider.overrideWithValue(
             FwDriverCheckFunction([](DeviceModel) -> QCoro::Task<bool> { co_return false; }))});
  showMenu();
  tap(E::firmwareUpdate);
  w->advance(DialogLayer::transition);
  auto* dialog = find<QorFwFlashDialog>("fw-flash-dialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_NE(find("fw-installed"), nullptr);
}

// Each tap closes the menu, so showMenu runs again before the next one. A preset and a connection
// are set first because most of these rows would otherwise be disabled.
TEST_F(PhoneOverflowMenuTest, ActionsReachTheirFeatures) {
  begin();
  connectedWithPreset();
  showMenu();
  tap(E::settings);
  w->advance(DialogLayer::transition);
  auto* settings = find<QorSettingsDialog>("qor-settings-dialog");
  ASSERT_NE(settings, nullptr);
  EXPECT_NE(DialogLayer::enclosing(settings), DialogLayer::enclosing(find("phone-overflow-menu")))
      << "opened from the layout's context, not the menu's";
  QWidget* closeSettings = settings->findChild<QWidget*>("settings-close");
  QTest::mouseClick(closeSettings, Qt::LeftButton, {}, closeSettings->rect().center());
  w->advance(DialogLayer::transition);
  w->settle();
  EXPECT_EQ(find("qor-settings-dialog"), nullptr);

  showMenu();
  tap(E::communityPresets);
  EXPECT_TRUE(read(communityPageOpenProvider));

  // These dialogs are left open, so each later menu opens over the ones before it.
  for (const auto& [entry, key] : {std::pair{E::backupRestore, "qor-backup-dialog"},
                                   std::pair{E::offlineDemo, "qor-demo-dialog"},
                                   std::pair{E::savePreset, "save-preset-dialog"},
                                   std::pair{E::appearance, "appearance-dialog"}}) {
    showMenu();
    tap(entry);
    EXPECT_NE(find(key), nullptr) << key;
    if (entry == E::backupRestore) {
      EXPECT_NE(find(key)->findChild<QWidget*>("qor-backup-card"), nullptr);
    }
  }

  showMenu();
  tap(E::exportPreset);
  // Asserted rather than expected, because the next line indexes the first recorded window.
  ASSERT_EQ(windows->saveWindows.size(), 1u);
  EXPECT_EQ(windows->saveWindows[0].title, "Export preset");

  showMenu();
  tap(E::importPreset);
  ASSERT_EQ(windows->openWindows.size(), 1u);
  EXPECT_EQ(windows->openWindows[0].title, "Import preset");
}

TEST_F(PhoneOverflowMenuTest, TheSlotsDialogOpensAtOnceWhileTheNamesAreRead) {
  begin();
  connectedWithPreset();
  QorState qor;
  qor.caps = QorCapabilities{};
  qor.caps->longNames = true;
  // The downcast holds because begin installed the scripted controller. Publishing comes before
  // showMenu, so the menu is built with the userSlots entry and the firmware badge.
  static_cast<ScriptedQorController&>(container->notifier(qorControllerProvider)).publish(qor);
  showMenu();
  QorBadge* firmware = find("phone-menu-badges")->findChild<QorBadge*>();
  ASSERT_NE(firmware, nullptr);
  EXPECT_EQ(firmware->text(), "Qor");
  // Marks just before the tap, so the frames counted afterwards leave out those of the setup.
  mark();
  tap(E::userSlots);
  auto* dialog = find<QorSlotsDialog>("qor-slots-dialog");
  ASSERT_NE(dialog, nullptr) << "not held back by the names' read";
  EXPECT_EQ(dialog->kinds(), (std::vector<QorKind>{QorKind::ir, QorKind::clone}));
  EXPECT_FALSE(framesSinceMark().empty()) << "the names are being read";
}

// The overrides set the edition directly, without a pedal. With the IR block off, userIrSlots must
// be missing while the other two NAM entries stay.
TEST_F(PhoneOverflowMenuTest, TheNamEditionListsItsOwnSlotEntries) {
  begin({namModeProvider.overrideWithValue(true), namIrProvider.overrideWithValue(false)});
  showMenu();
  EXPECT_NE(row(E::namModels), nullptr);
  EXPECT_NE(row(E::switchFirmware), nullptr);
  EXPECT_EQ(row(E::userIrSlots), nullptr);
  EXPECT_EQ(row(E::userSlots), nullptr);
  tap(E::switchFirmware);
  EXPECT_NE(find("nam-switch"), nullptr);
}

TEST_F(PhoneOverflowMenuTest, ATapOutsideClosesTheMenuWithoutAnAction) {
  begin();
  showMenu();
  // The click goes to the layer itself, near its top left corner and away from the menu's column.
  // The awaited call must still finish, though nothing was chosen.
  QTest::mouseClick(DialogLayer::enclosing(find("phone-overflow-menu")), Qt::LeftButton, {}, {4, 4});
  w->settle();
  EXPECT_TRUE(*closed);
  EXPECT_FALSE(read(communityPageOpenProvider));
}

}  // namespace
}  // namespace state_test
}  // namespace zumbralo
