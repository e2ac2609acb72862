// The model manager and its dialogs offscreen, found by their identifiers, over a store whose
// state the test sets: what is enabled when, the rows' names and notes, the clear, restore and
// review flows' texts, the rename through the slot name dialog, and a busy dialog whose work ends before it shows.
#include "zumbralo/ui/nam/nam_model_manager.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "nam_a2r_converter/src/nam3_file.h"
#include "tests/support/scripted_qor_controller.h"
#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/user_click.h"
#include "zumbralo/model/nam_factory_model.h"
#include "zumbralo/nam/nam_models_file.h"
#include "zumbralo/model/nam_blocks.h"
#include "zumbralo/ui/nam/nam_credits.h"
#include "zumbralo/ui/nam/nam_model_cells.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/nam/nam_store.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/theme/app_theme.h"
#include "zumbralo/t3k/t3k_attribution.h"
#include "zumbralo/t3k/t3k_service.h"
#include "zumbralo/ui/t3k/t3k_pick_flow.h"
#include "zumbralo/ui/t3k/t3k_slot_views.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/qor_name_dialog.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_field.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test::KitWindow;

// The store with a state the test sets; its operations run as they would without a pedal.
class ShownStore final : public NamStoreNotifier {
 public:
  // Replaces the whole state. The tests keep one NamStoreState, change a field and show it again,
  // so what they left in the other fields stays.
  void show(NamStoreState state) { setState(std::move(state)); }
};

// Makes the full list of 20 slots, "Empty" except for those given. A given entry replaces the one
// at index slot - 1, so its slot must be 1 to 20. It may also be an unused slot with another name,
// such as "Incomplete".
std::vector<NamSlotName> slotsOf(std::initializer_list<NamSlotName> used) {
  std::vector<NamSlotName> slots;
  for (int s = 1; s <= 20; ++s) slots.push_back({s, false, "Empty"});
  for (const NamSlotName& u : used) slots[static_cast<std::size_t>(u.slot - 1)] = u;
  return slots;
}

// Puts the real dialogs over a scripted store, controller and file windows. A test usually shows a
// state, opens the manager, clicks by identifier and moves the clock. No pedal is connected, so an
// operation that does reach the store ends in an error, which the tests use as a sign that it ran.
class NamManagerTest : public ::testing::Test {
 protected:
  NamManagerTest() {
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideClock(w.clock), namStoreProvider.overrideWith([] { return std::make_unique<ShownStore>(); }),
        qorControllerProvider.overrideWith([] { return std::make_unique<ScriptedQorController>(); }),
        fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(files))});
  }
  ~NamManagerTest() override {
    // The dialogs hold a reference to the container, so the window with its widgets has to go
    // before it.
    w.window.reset();
    container.reset();
  }

  // The cast is unchecked and holds because each container built in this fixture makes a
  // ShownStore for this provider.
  void show(NamStoreState state) { static_cast<ShownStore&>(container->notifier(namStoreProvider)).show(std::move(state)); }
  // Publishes a fresh state with nothing but busy set. It needs the scripted controller, which the
  // mock mode container below does not put in place.
  void controllerBusy(bool busy) {
    QorState state;
    state.busy = busy;
    static_cast<ScriptedQorController&>(container->notifier(qorControllerProvider)).publish(state);
  }
  // Started detached, since the awaited call only returns once the dialog closes. The context and
  // the container are passed as parameters so that they outlive the temporary lambda, and the
  // advance then brings the dialog fully on screen.
  void openManager() {
    detach([](QWidget* c, ProviderContainer& p) -> QCoro::Task<void> {
      std::function<QWidget*(ZumbDialogRoute<bool>)> build = [&p](ZumbDialogRoute<bool> route) {
        return new ZumbDialog(new NamModelManagerDialog(p, route, false), {.maxWidth = 760});
      };
      co_await showZumbDialog<bool>(build, c);
    }(w.content, *container));
    w.advance(DialogLayer::transition);
  }
  template <typename T = QWidget>
  T* find(const QString& key) {
    return w.window->findChild<T*>(key);
  }
  ZumbButton* button(const QString& key) { return find<ZumbButton>(key); }
  // The TONE3000 entries show (a test run hides them otherwise), and slot 3 holds the tone of
  // Ada's that was loaded into it as "Plexi".
  void inMockModeWithACreditOnSlot3() {
    // Replaces the container as a whole, so this has to run before the manager opens: widgets
    // already built would refer to the old one.
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideClock(w.clock), namStoreProvider.overrideWith([] { return std::make_unique<ShownStore>(); }),
        fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(files)),
        t3kMockModeProvider.overrideWithValue(true)});
    container->notifier(t3kAttributionProvider).put(QorKind::clone, 3, credit("Plexi"));
  }
  // The slot name is what ties a credit to its slot: the credit is shown only while the slot still
  // carries that name.
  static T3kAttribution credit(std::string slotName) {
    T3kAttribution credit;
    credit.toneId = 9001;
    credit.creatorName = "Ada";
    credit.license = "cc-by";
    credit.slotName = std::move(slotName);
    return credit;
  }
  std::string text(const QString& key) {
    auto* t = find<KitText>(key);
    return t ? t->text().toStdString() : "<none>";
  }
  // A failed ASSERT leaves only this helper, and the test itself goes on. The settle afterwards
  // lets the click's effects and the deferred deletes happen before the next lookup.
  void click(const QString& key) {
    QWidget* control = find(key);
    ASSERT_TRUE(control) << key.toStdString();
    EXPECT_TRUE(test::userClick(control).released) << key.toStdString();
    w.settle();
  }

  // Comes before the container, which is given its clock, and so outlives it.
  KitWindow w{{900, 760}};
  std::shared_ptr<FakeFileWindows> files = std::make_shared<FakeFileWindows>();
  std::unique_ptr<ProviderContainer> container;
};

// The buttons that belong to the manager as a whole; those in the rows carry the slot number in
// their identifier.
const std::vector<QString> kManagerButtons{"nam-refresh", "nam-scan", "nam-backup", "nam-restore", "nam-demo"};

TEST_F(NamManagerTest, WhileTheStoreIsBusyEveryButtonIsOffAndTheProgressShows) {
  NamStoreState s;
  s.slots = slotsOf({{3, true, "Plexi"}});
  s.busy = true;
  s.progress = 0.4;
  s.message = "Slot 04: no answer.";
  s.isError = true;
  // A retry is set while the store is still busy, to show that busy hides it. The same retry must
  // appear further down once busy ends.
  s.retry = NamRetry{4, namFactoryModel(), "Four"};
  show(s);
  openManager();
  for (const QString& key : kManagerButtons) EXPECT_FALSE(button(key)->isEnabled()) << key.toStdString();
  for (const char* prefix : {"nam-load-", "nam-name-", "nam-clear-"}) {
    // Covers all 20 rows and not only the used slot 3, so a button that some other condition would
    // turn on is caught too.
    for (int slot = 1; slot <= 20; ++slot) EXPECT_FALSE(button(prefix + QString::number(slot))->isEnabled());
  }
  auto* bar = find<NamProgressBar>("nam-progress");
  ASSERT_TRUE(bar);
  EXPECT_DOUBLE_EQ(bar->filled(), 0.4);
  EXPECT_EQ(bar->height(), 8);
  EXPECT_FALSE(find("nam-retry")) << "no retry while busy";
  EXPECT_EQ(find<KitText>("nam-message")->color(), qcolor(appTheme(find("nam-message")).error));

  // When it ends the buttons come back with the retry.
  s.busy = false;
  s.progress.reset();
  show(s);
  w.settle();
  // Only the buttons outside the rows come back as a group; a row's buttons also depend on what
  // its slot holds.
  for (const QString& key : kManagerButtons) EXPECT_TRUE(button(key)->isEnabled()) << key.toStdString();
  EXPECT_FALSE(find("nam-progress"));
  ASSERT_TRUE(button("nam-retry"));
  EXPECT_TRUE(button("nam-retry")->params().footswitch);
  EXPECT_EQ(text("nam-message"), "Slot 04: no answer.");
}

TEST_F(NamManagerTest, TheRowsButtonsStayClearOfTheListsScrollBar) {
  // Twenty slots are taller than the list may be in this window: the bar shows beside the rows.
  NamStoreState s;
  s.slots = slotsOf({{2, true, "Plexi"}});
  show(s);
  openManager();
  auto* scroll = find<KitScrollView>("nam-slots-scroll");
  ASSERT_TRUE(scroll);
  // Without a list that really scrolls the comparison below would prove nothing, so both
  // conditions must hold first.
  ASSERT_TRUE(scroll->scrolls());
  ASSERT_TRUE(scroll->bar()->isVisible());
  const int barLeft = scroll->bar()->mapTo(scroll, QPoint(0, 0)).x();
  // An empty row, a used one and the last one. Both edges are measured in the scroll view's own
  // coordinates, so they can be compared directly.
  for (int slot : {1, 2, 20}) {
    ZumbButton* clear = button(QString("nam-clear-%1").arg(slot));
    ASSERT_TRUE(clear);
    const int right = clear->mapTo(scroll, QPoint(clear->width(), 0)).x();
    EXPECT_LE(right, barLeft) << "slot " << slot;
  }
}

TEST_F(NamManagerTest, TheProgressBarFillsItsClampedShare) {
  // A missing value shows a fixed 0.15, and numbers are held between 0.02 and 1. Thus 0 and -1
  // both give 0.02, which leaves a sliver to see, and 1.7 gives a full bar.
  for (const auto& [value, share] : std::vector<std::pair<std::optional<double>, double>>{
           {std::nullopt, 0.15}, {0.0, 0.02}, {0.5, 0.5}, {1.7, 1.0}, {-1.0, 0.02}}) {
    EXPECT_DOUBLE_EQ(NamProgressBar(value).filled(), share);
  }
}

TEST_F(NamManagerTest, SlotOneWithTheDemoInRomIsReadOnly) {
  NamStoreState s;
  s.slots = slotsOf({{1, true, "NAM A2 demo"}, {2, true, "Lead"}});
  s.storeInfo = NamStoreInfo{{11, 14, 20}, 3, 1};
  s.storeInfoRead = true;
  s.quality = {{2, "-45 dB good"}};
  // Maps a preset, counted from 0, to the slot it plays, counted from 1: entries 0 and 6 play slot
  // 2, so its note names P01 and P07. Slot 1 appears in no entry and is noted as unused.
  s.usage = std::map<int, int>{{0, 2}, {6, 2}};
  show(s);
  openManager();
  EXPECT_EQ(text("nam-slot-notes-1"), "built-in demo (read only) · not used by a preset");
  EXPECT_EQ(text("nam-slot-notes-2"), "quality -45 dB good · used by P01, P07");
  for (const char* key : {"nam-load-1", "nam-name-1", "nam-clear-1", "nam-demo"}) EXPECT_FALSE(button(key)->isEnabled()) << key;
  EXPECT_TRUE(button("nam-load-2")->isEnabled());
  EXPECT_EQ(text("nam-engine-line"), "Engine 48 kHz · 20 slots · NAM A2 models (A2-Lite) only");
  EXPECT_EQ(find<QorBadge>("nam-edition-badge")->text(), "NAM Qor");

  // Without store info slot 1 is any slot.
  s.storeInfo.reset();
  show(s);
  w.settle();
  EXPECT_EQ(text("nam-slot-notes-1"), "not used by a preset");
  for (const char* key : {"nam-load-1", "nam-name-1", "nam-clear-1", "nam-demo"}) EXPECT_TRUE(button(key)->isEnabled()) << key;
}

TEST_F(NamManagerTest, AnIncompleteSlotIsGreyedAndOffersLoadAndClearButNotName) {
  NamStoreState s;
  // Both slots are unused and differ only in their names. "Incomplete" keeps its name and can be
  // cleared, a blank name is shown as "Empty", and slot 7, already named "Empty", has nothing to
  // clear.
  s.slots = slotsOf({{5, false, "Incomplete"}, {6, false, ""}});
  show(s);
  openManager();
  auto* name = find<KitText>("nam-slot-name-5");
  EXPECT_EQ(name->text(), "Incomplete");
  EXPECT_EQ(name->color(), qcolor(appTheme(name).inkDim));
  EXPECT_TRUE(button("nam-load-5")->isEnabled());
  EXPECT_TRUE(button("nam-clear-5")->isEnabled());
  EXPECT_FALSE(button("nam-name-5")->isEnabled());
  EXPECT_EQ(text("nam-slot-name-6"), "Empty") << "a blank unused name";
  EXPECT_FALSE(button("nam-clear-7")->isEnabled()) << "listed as Empty";
  EXPECT_FALSE(find("nam-t3k-5")) << "a test run outside mock mode offers no TONE3000 entry";
}

TEST_F(NamManagerTest, InMockModeEachSlotOffersTheToneEntryAndAKeptSlotShowsItsCredit) {
  inMockModeWithACreditOnSlot3();
  // Credited under the name "Before" while the slot is now called "Renamed". The line must exist
  // but hold no credit and stay hidden.
  container->notifier(t3kAttributionProvider).put(QorKind::clone, 4, credit("Before"));
  NamStoreState s;
  s.slots = slotsOf({{3, true, "Plexi"}, {4, true, "Renamed"}});
  show(s);
  openManager();
  EXPECT_TRUE(button("nam-t3k-3"));
  auto* kept = find<T3kSlotAttributionLine>("nam-slot-credit-3");
  ASSERT_TRUE(kept);
  auto* name = find("nam-slot-name-3");
  ASSERT_TRUE(name);
  // The width equals the size hint, so a credit in the same row does not squeeze the name.
  EXPECT_EQ(name->width(), name->sizeHint().width()) << "the name keeps its width beside the credit";
  EXPECT_TRUE(kept->attribution());
  auto* renamed = find<T3kSlotAttributionLine>("nam-slot-credit-4");
  ASSERT_TRUE(renamed);
  EXPECT_FALSE(renamed->attribution()) << "renamed on the pedal";
  EXPECT_FALSE(renamed->isVisible());
}

// The module editor's cell of the slot the preset plays offers the TONE3000 load beside its own
// buttons and shows the slot's credit while the slot holds that tone, as the IR and profile
// cells do.
TEST_F(NamManagerTest, TheBlocksModelCellOffersTheToneLoadAndShowsTheCredit) {
  inMockModeWithACreditOnSlot3();
  SelectedEffects selected;
  selected.set(9, NamFx::firstSlot + 2);  // slot 3
  container->set(currentSelectedEffectsProvider, selected);
  NamStoreState s;
  s.slots = slotsOf({{3, true, "Plexi"}});
  show(s);
  struct Case {
    const char* what;
    bool enabled;
    bool busy;
    bool loadOn;
  };
  // The load is offered only when the editor's flag is on and the store is idle; each of the last
  // two cases takes away one of these.
  for (const Case& c : {Case{"enabled", true, false, true}, Case{"the store busy", true, true, false},
                        Case{"the editor's flag off", false, false, false}}) {
    SCOPED_TRACE(c.what);
    s.busy = c.busy;
    show(s);
    // A new cell for each case, because the flag is fixed at construction. It is deleted at the
    // end of the round so that cells do not pile up in the window.
    auto* cell = w.add(new NamSlotActionsCell(*container, c.enabled));
    w.settle();
    auto* panel = cell->findChild<T3kSlotPanelControl*>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->params().kind, QorKind::clone);
    EXPECT_EQ(panel->params().slotNumber, 3);
    EXPECT_EQ(panel->params().slotName, std::optional<std::string>("Plexi"));
    // A control without an action counts as off, so it is enough to ask whether the callback is
    // set.
    EXPECT_EQ(static_cast<bool>(panel->loadButton()->params().onPressed), c.loadOn);
    EXPECT_TRUE(panel->findChild<QWidget*>("t3k-slot-attribution")) << "the credit line of the kept tone";
    EXPECT_TRUE(cell->findChild<ZumbButton*>("nam-block-load-3"));
    delete cell;
  }
  // An empty slot has no name to hold a credit to.
  s.busy = false;
  s.slots = slotsOf({});
  show(s);
  auto* cell = w.add(new NamSlotActionsCell(*container, true));
  w.settle();
  ASSERT_TRUE(cell->findChild<T3kSlotPanelControl*>());
  // The panel gets no name at all, not the list's "Empty", which a credit could otherwise be
  // compared with.
  EXPECT_EQ(cell->findChild<T3kSlotPanelControl*>()->params().slotName, std::nullopt);
  EXPECT_FALSE(cell->findChild<QWidget*>("t3k-slot-attribution"));
}

TEST_F(NamManagerTest, AnEmptyListAsksForARefresh) {
  // No state is shown first, so the manager opens on the store's initial state, whose slot list is
  // empty.
  openManager();
  EXPECT_EQ(text("nam-slots-empty"), "No list yet: Refresh reads it from the pedal.");
  EXPECT_EQ(text("nam-title"), "NAM models");
  ASSERT_TRUE(find("nam-licences-link"));
}

TEST_F(NamManagerTest, ClearingASlotThatPresetsPlayAsksInTheDangerLook) {
  NamStoreState s;
  s.slots = slotsOf({{5, true, "Plexi"}});
  // Entries 2 and 9 play slot 5 and become P03 and P10. Entry 11 plays slot 4 and must not be
  // named in the question.
  s.usage = std::map<int, int>{{2, 5}, {9, 5}, {11, 4}};
  show(s);
  openManager();
  click("nam-clear-5");
  w.advance(DialogLayer::transition);
  EXPECT_EQ(text("nam-confirm-title"), "Clear slot 05?");
  EXPECT_EQ(text("nam-confirm-text"),
            "Used by P03, P10: these presets play the dry signal until you load a model into slot 05 again.");
  auto* title = find<KitText>("nam-confirm-title");
  EXPECT_EQ(title->color(), qcolor(appTheme(title).error));
  EXPECT_EQ(button("nam-confirm-yes")->params().label, "Clear");
  // Answers no, so that the question closes without a clear being started.
  click("nam-confirm-no");
  w.advance(DialogLayer::transition);
}

TEST_F(NamManagerTest, WhenThePresetsCannotBeCheckedTheClearSaysSoInTheNormalLook) {
  NamStoreState s;
  s.slots = slotsOf({{5, true, "Plexi"}});
  // The usage is left unset, which means the presets have not been read yet; an empty map would
  // mean that they were read and none plays a slot.
  show(s);
  openManager();
  click("nam-clear-5");
  // The check runs first and fails without a pedal.
  w.advance(11s);
  w.advance(DialogLayer::transition);
  EXPECT_EQ(text("nam-confirm-text"),
            "The presets could not be checked. Presets that play slot 05 play the dry signal after this.");
  auto* title = find<KitText>("nam-confirm-title");
  ASSERT_TRUE(title);
  // The danger colour is kept for a clear known to affect presets; a check that failed is not
  // enough for it.
  EXPECT_NE(title->color(), qcolor(appTheme(title).error));
}

// The manager makes its rows again on every change of the store; a flow that a row's button
// started goes on in the manager. Each step runs the deferred deletes, so a row it held is gone.
TEST_F(NamManagerTest, TheFirstClearStillAsksWhenTheRowsAreMadeAgainDuringThePresetCheck) {
  NamStoreState s;
  s.slots = slotsOf({{5, true, "Plexi"}});
  show(s);
  openManager();
  controllerBusy(true);  // the preset check waits for the controller
  click("nam-clear-5");
  // A QPointer becomes null when its widget is deleted, so it can tell a row that was made again
  // from one that was kept.
  const QPointer<QWidget> row = find("nam-slot-5");
  s.message = "Slot list read";
  show(s);
  w.settle();
  EXPECT_FALSE(row) << "the row that started the clear was made again";
  // The controller is released only after the row is gone, so the check ends with the button that
  // started it already deleted.
  controllerBusy(false);
  w.advance(11s);
  w.advance(DialogLayer::transition);
  EXPECT_EQ(text("nam-confirm-title"), "Clear slot 05?");
}

TEST_F(NamManagerTest, ANameTypedWhileTheRowsAreMadeAgainRenamesTheSlot) {
  NamStoreState s;
  s.slots = slotsOf({{4, true, "Plexi"}});
  show(s);
  openManager();
  click("nam-name-4");
  w.advance(DialogLayer::transition);
  const QPointer<QWidget> row = find("nam-slot-4");
  s.message = "Slot list read";
  show(s);
  w.settle();
  EXPECT_FALSE(row);
  auto* field = find<ZumbField>("qor-name-field");
  ASSERT_TRUE(field) << "the name dialog stays";
  // With all the text selected, the typed name replaces "Plexi" and is not added to it.
  field->editor()->selectAll();
  QTest::keyClicks(field->editor(), "Marshall");
  w.settle();
  click("qor-name-ok");
  // Without a pedal the rename fails in the store, which shows that it ran.
  w.advance(11s);
  EXPECT_TRUE(container->read(namStoreProvider).isError);
  // A message other than the one shown above can only have come from the rename, so the error is
  // not left over from the test's own state.
  EXPECT_NE(container->read(namStoreProvider).message, std::optional<std::string>("Slot list read"));
}

// An upload reports its progress some hundreds of times: a report moves the bar and leaves the
// rows as they are; any other change of the store makes the body again.
TEST_F(NamManagerTest, AProgressReportMovesTheBarAloneAndOtherChangesMakeTheRowsAgain) {
  NamStoreState s;
  s.slots = slotsOf({{5, true, "Plexi"}});
  s.busy = true;
  s.progress = 0.1;
  show(s);
  openManager();
  const QPointer<QWidget> row = find("nam-slot-5");
  // Watches this very bar: the progress must move in the widget that is already there and not in a
  // new one.
  const QPointer<NamProgressBar> bar = find<NamProgressBar>("nam-progress");
  ASSERT_TRUE(row && bar);
  for (const double progress : {0.25, 0.5, 0.75}) {
    s.progress = progress;
    show(s);
    w.settle();
    EXPECT_TRUE(row) << progress;
    ASSERT_TRUE(bar);
    EXPECT_DOUBLE_EQ(bar->filled(), progress);
  }
  // The progress stays at 0.75 and only the message changes, which is enough for the rows to be
  // made again.
  s.message = "Slot 05 uploaded";
  show(s);
  w.settle();
  EXPECT_FALSE(row) << "another change builds the body again";
  EXPECT_EQ(text("nam-message"), "Slot 05 uploaded");
}

TEST_F(NamManagerTest, NamingASlotAsksInTheSlotNameDialogAndRenamesOnlyOnOk) {
  NamStoreState s;
  s.slots = slotsOf({{4, true, "Plexi"}});
  show(s);
  openManager();
  // Reads the store anew at each call, since a state copied once would not show later changes.
  const auto store = [this] { return container->read(namStoreProvider); };
  const auto typeName = [this](const QString& name) {
    auto* field = find<ZumbField>("qor-name-field");
    ASSERT_TRUE(field);
    field->editor()->selectAll();
    QTest::keyClicks(field->editor(), name);
    w.settle();
  };

  click("nam-name-4");
  w.advance(DialogLayer::transition);
  auto* dialog = find<QorNameDialog>("qor-name-dialog");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(text("qor-name-title"), "Name of NAM slot 04");
  EXPECT_EQ(dialog->candidate(), "Plexi");
  EXPECT_EQ(text("qor-name-counter"), "5/30");
  typeName(QString(40, 'x'));
  // 40 characters are typed and the field stops at 30, the limit that the counter also shows.
  EXPECT_EQ(dialog->candidate().size(), 30) << "the field holds the slot's 30 characters";
  typeName("   ");
  EXPECT_FALSE(button("qor-name-ok")->params().onPressed) << "a blank name is not taken";
  click("qor-name-cancel");
  w.advance(DialogLayer::transition);
  EXPECT_FALSE(find("qor-name-dialog"));
  // The same 11 s in which a started rename fails further down. An empty message after them shows
  // that the cancel started none.
  w.advance(11s);
  EXPECT_FALSE(store().busy);
  EXPECT_FALSE(store().message) << "a cancelled name renames nothing";

  // The same dialog again, this time accepted: the error that follows is the proof that the name
  // reached the store.
  click("nam-name-4");
  w.advance(DialogLayer::transition);
  typeName("Marshall");
  click("qor-name-ok");
  w.advance(DialogLayer::transition);
  EXPECT_FALSE(find("qor-name-dialog"));
  // Without a pedal the rename the name started fails in the store.
  w.advance(11s);
  EXPECT_FALSE(store().busy);
  EXPECT_TRUE(store().isError);
  EXPECT_TRUE(store().message);
}

TEST_F(NamManagerTest, ARestoreFileWhoseModelsAllFailSaysNothingToRestoreLineByLine) {
  show({});
  openManager();
  Bytes broken = namFactoryModel();
  broken[10] ^= 1;
  const std::string good = namBackupEncode({{3, "Three", namFactoryModel()}}, std::nullopt);
  std::string text = good;
  // Two entries that fail: one of slot 21, one whose checksum is wrong.
  const std::string file = R"({"type": "helvaran-nam-models", "format": 1, "slots": [{"slot": 21}, {"slot": 4, "nam3": "AAAA", "sha256": "x"}]})";
  files->scriptPick("/backups/bad.nammodels.json", Bytes(file.begin(), file.end()));
  click("nam-restore");
  w.advance(DialogLayer::transition);
  // this-> is needed because a local string in this test has the same name as the fixture's
  // helper.
  EXPECT_EQ(this->text("qor-message-title"), "Nothing to restore");
  // An entry whose slot lies outside 1 to 20 cannot be listed under a slot, so it is described as
  // a model instead. Slot 4 is in range and is named with its reason.
  EXPECT_EQ(this->text("qor-message-text"), "a model with slot 21\nslot 4: checksum mismatch");
  ASSERT_EQ(files->openWindows.size(), 1u);
  EXPECT_EQ(files->openWindows[0].title, "NAM model backup");
}

TEST_F(NamManagerTest, ARestoreFileWithModelsAsksBeforeItRestores) {
  show({});
  openManager();
  const std::string file = namBackupEncode({{3, "Three", namFactoryModel()}, {7, "Seven", namFactoryModel()}}, std::nullopt);
  std::string damaged = file;
  // Adds a third entry behind the two good ones. Slot 0 is below the first slot, so the entry is
  // skipped and reported while slots 3 and 7 can still be restored.
  damaged.insert(damaged.rfind(']'), R"(, {"slot": 0})");
  files->scriptPick("/b.nammodels.json", Bytes(damaged.begin(), damaged.end()));
  click("nam-restore");
  w.advance(DialogLayer::transition);
  EXPECT_EQ(text("nam-confirm-title"), "Restore 2 models?");
  EXPECT_EQ(text("nam-confirm-text"),
            "Slots 3, 7 get the models of the file (the other slots stay as they are).\nSkipped: a model with slot 0");
  EXPECT_EQ(button("nam-confirm-yes")->params().label, "Restore");
}

TEST_F(NamManagerTest, TheDemoIsRestoredAfterAPlainQuestion) {
  NamStoreState s;
  // No store info is given, so slot 1 does not count as the built-in demo and the restore button
  // is on.
  s.slots = slotsOf({{1, true, "Mine"}});
  show(s);
  openManager();
  click("nam-demo");
  w.advance(DialogLayer::transition);
  EXPECT_EQ(text("nam-confirm-title"), "Restore the demo model?");
  EXPECT_EQ(text("nam-confirm-text"), "Slot 01 gets \"NAM A2 demo\" again (the factory model).");
  click("nam-confirm-no");
  w.advance(DialogLayer::transition);
}

// The manager's flows run on the manager: once it goes, a flow ends at its next step, whatever
// the user answers in the dialog still open, and the store is asked nothing more.
TEST_F(NamManagerTest, AFlowWhoseManagerGoesAtAnyStepAsksTheStoreNothingMore) {
  const std::string backup = namBackupEncode({{3, "Three", namFactoryModel()}}, std::nullopt);
  struct Case {
    const char* what;
    const char* start;
    std::function<void()> reach;  // after the start, up to the await
    std::function<void()> after;  // what the user does once the manager went
    bool checking = false;        // the await is the preset check, which reports in the store itself
  };
  // Each flow is stopped at a point where it waits, either for the preset check or for the user's
  // answer. The last function then lets that wait end with the manager already gone.
  const std::vector<Case> cases = {
      {"the clear's preset check", "nam-clear-5", [this] { controllerBusy(true); },
       [this] {
         controllerBusy(false);
         w.advance(11s);
         w.advance(DialogLayer::transition);
       },
       true},
      {"the clear's question", "nam-clear-5", [] {}, [this] { click("nam-confirm-yes"); }},
      {"the name dialog", "nam-name-4", [] {},
       [this] {
         auto* field = find<ZumbField>("qor-name-field");
         ASSERT_TRUE(field);
         field->editor()->selectAll();
         QTest::keyClicks(field->editor(), "Marshall");
         w.settle();
         click("qor-name-ok");
       }},
      {"the restore's question", "nam-restore",
       [this, &backup] { files->scriptPick("/b.nammodels.json", Bytes(backup.begin(), backup.end())); },
       [this] { click("nam-confirm-yes"); }},
      {"the demo's question", "nam-demo", [] {}, [this] { click("nam-confirm-yes"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NamStoreState s;
    s.slots = slotsOf({{1, true, "Mine"}, {4, true, "Plexi"}, {5, true, "Plexi"}});
    // An empty map says that the presets were read and none plays a slot, so the clear asks at
    // once. For the case that waits in the check it is left unset, which makes the check run.
    if (!c.checking) s.usage = std::map<int, int>{};
    show(s);
    openManager();
    // Runs before the click, since the busy controller or the scripted file must be in place when
    // the flow gets to it.
    c.reach();
    click(c.start);
    w.advance(DialogLayer::transition);
    QPointer<NamModelManagerDialog> manager = w.window->findChild<NamModelManagerDialog*>();
    ASSERT_TRUE(manager);
    // Only the manager goes here. Dialogs it opened stay on their own layers, where they can still
    // be answered.
    manager->deleteLater();
    w.settle();
    ASSERT_FALSE(manager);
    c.after();
    // Long enough for an operation without a pedal to fail and leave its error, so a store without
    // one shows that none was started.
    w.advance(11s);
    w.advance(DialogLayer::transition);
    if (!c.checking) {
      EXPECT_FALSE(container->read(namStoreProvider).isError) << "no operation ran without a pedal";
      EXPECT_FALSE(container->read(namStoreProvider).message);
    }
    EXPECT_FALSE(find("nam-confirm")) << "nothing more is asked";
    // Takes down the layers still open, so that the next case does not find this one's dialogs
    // under the same identifiers.
    for (DialogLayer* layer : w.window->findChildren<DialogLayer*>()) layer->pop();
    w.advance(DialogLayer::transition);
    w.settle();
  }
}

// The model itself is a valid one; the tests vary the quality in dB and the input level. Without a
// level the review leaves that line out.
NamConversion conversionOf(double esr, std::optional<double> level, std::string name = "My Amp") {
  return NamConversion{namFactoryModel(), std::move(name), esr, level};
}

class NamReviewTest : public NamManagerTest {
 protected:
  // The answer has two layers: the outer optional stays empty until the dialog closes, and the
  // inner one is empty when it was cancelled and otherwise holds the name. It is shared because
  // the detached coroutine writes it after this function has returned.
  std::shared_ptr<std::optional<std::optional<std::string>>> review(NamConversion conversion, bool engine48k) {
    auto answer = std::make_shared<std::optional<std::optional<std::string>>>();
    detach([](QWidget* c, NamConversion conv, bool is48k,
              std::shared_ptr<std::optional<std::optional<std::string>>> out) -> QCoro::Task<void> {
      std::function<QWidget*(ZumbDialogRoute<std::string>)> build = [conv, is48k](ZumbDialogRoute<std::string> route) {
        return new ZumbDialog(new NamConvertedDialog(conv, 7, is48k, route), {.maxWidth = 480});
      };
      *out = co_await showZumbDialog<std::string>(build, c);
    }(w.content, std::move(conversion), engine48k, answer));
    w.advance(DialogLayer::transition);
    return answer;
  }
  void type(const QString& typed) {
    QLineEdit* editor = find<ZumbField>("nam-name-field")->editor();
    editor->selectAll();
    // Empties the field first, so that an empty string can be entered as well: then no key event
    // follows.
    QTest::keyClick(editor, Qt::Key_Backspace);
    if (!typed.isEmpty()) {
      // Typed as one key event carrying the text, as an input method hands it over.
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
      QCoreApplication::sendEvent(editor, &press);
    }
    w.settle();
  }
};

TEST_F(NamReviewTest, TheReviewShowsQualityRateAndLevel) {
  auto answer = review(conversionOf(-45.5, 12.34), false);
  EXPECT_EQ(text("nam-converted-title"), "Load into slot 07");
  EXPECT_EQ(text("nam-converted-model"), "NAM A2 (A2-Lite part), converted for the pedal");
  // -45.5 is shown as -46 dB, and the level of 12.34 below as 12.3.
  EXPECT_EQ(text("nam-converted-quality"), "-46 dB (good): the pedal copy against the original model on a guitar clip");
  EXPECT_EQ(text("nam-converted-rate"), "Model 48 kHz · pedal 44.1 kHz: up to 7 dB of high treble is lost");
  auto* rate = find<KitText>("nam-converted-rate");
  // The pedal's rate differs from the model's, so the line warns in the error colour.
  EXPECT_EQ(rate->color(), qcolor(appTheme(rate).error));
  EXPECT_EQ(text("nam-converted-level"), "12.3 dBu input level (use BOOST / NAM Input to match)");
  EXPECT_EQ(text("nam-name-count"), "6/30");
  EXPECT_TRUE(button("nam-upload")->params().footswitch);
  type("  Crunch  ");
  // Ten characters are typed, but the blanks at both ends do not count, which leaves the 6 of
  // "Crunch". The answer comes back without them too.
  EXPECT_EQ(text("nam-name-count"), "6/30");
  click("nam-upload");
  w.advance(DialogLayer::transition);
  ASSERT_TRUE(*answer);
  EXPECT_EQ(**answer, "Crunch");
}

TEST_F(NamReviewTest, UploadIsOffWhileTheNameHoldsNothingThePedalCanShow) {
  auto answer = review(conversionOf(-30, std::nullopt), true);
  EXPECT_FALSE(find("nam-converted-level")) << "no level, no line";
  EXPECT_EQ(text("nam-converted-rate"), "Model 48 kHz · pedal 48 kHz: they match");
  auto* quality = find<KitText>("nam-converted-quality");
  EXPECT_EQ(quality->color(), qcolor(appTheme(quality).error)) << "a poor rating";
  EXPECT_TRUE(button("nam-upload")->isEnabled());
  // Characters the pedal cannot show, blanks alone and no text at all count the same: 0 usable
  // characters, and no upload.
  for (const QString& typed : {QStringLiteral("日本語"), QStringLiteral("   "), QString()}) {
    type(typed);
    EXPECT_FALSE(button("nam-upload")->isEnabled()) << typed.toStdString();
    EXPECT_EQ(text("nam-name-count"), "0/30");
  }
  EXPECT_EQ(find<ZumbField>("nam-name-field")->editor()->text(), "") << "the field keeps what was typed";
  click("nam-converted-cancel");
  w.advance(DialogLayer::transition);
  // The outer value is set because the dialog has closed; the inner one is empty because it was
  // cancelled.
  ASSERT_TRUE(*answer);
  EXPECT_FALSE(**answer);
}

TEST_F(NamManagerTest, AWorkThatEndsBeforeTheBusyDialogShowsStillClosesIt) {
  bool ended = false;
  detach([](QWidget* c, ProviderContainer& p, bool& out) -> QCoro::Task<void> {
    // Finishes without once suspending, so its end can come before there is a dialog on screen to
    // close. The end must not be lost, or the dialog would stay open and the await would not
    // return.
    std::function<QCoro::Task<void>()> work = []() -> QCoro::Task<void> { co_return; };
    co_await namBusyDialog(c, p, "Converting the model and checking it…", std::move(work));
    out = true;
  }(w.content, *container, ended));
  w.advance(DialogLayer::transition);
  w.advance(DialogLayer::transition);
  w.settle();
  EXPECT_TRUE(ended);
  EXPECT_FALSE(find("nam-busy"));
}

TEST_F(NamManagerTest, TheBusyDialogStaysUntilItsWorkEndsAndPassesOnItsError) {
  Completer<void> finish;
  std::string error;
  bool ended = false;
  detach([](QWidget* c, ProviderContainer& p, Completer<void> f, std::string& err, bool& out) -> QCoro::Task<void> {
    std::function<QCoro::Task<void>()> work = [f]() -> QCoro::Task<void> {
      // The inner coroutine takes the completer as a parameter, so its frame holds a copy and does
      // not depend on the closure around it. Completing the test's own copy ends this wait too.
      return [](Completer<void> g) -> QCoro::Task<void> {
        co_await g;
        throw std::runtime_error("broken");
      }(f);
    };
    try {
      // The error thrown by the work comes out of this await, once the dialog is done, and is
      // caught here as if the work had been awaited directly.
      co_await namBusyDialog(c, p, "Working", std::move(work), true);
    } catch (const std::exception& e) {
      err = e.what();
    }
    out = true;
  }(w.content, *container, finish, error, ended));
  w.advance(DialogLayer::transition);
  ASSERT_TRUE(find("nam-busy"));
  EXPECT_EQ(text("nam-busy-text"), "Working");
  // Escape is the usual way out of a dialog. The work is still waiting, so the dialog must stay,
  // even after another second.
  QTest::keyClick(find("nam-busy"), Qt::Key_Escape);
  w.advance(1s);
  EXPECT_FALSE(ended) << "it cannot be dismissed";
  finish.complete();
  w.advance(DialogLayer::transition);
  w.settle();
  EXPECT_TRUE(ended);
  EXPECT_EQ(error, "broken");
}

TEST_F(NamManagerTest, TheCreditsAndLicencesSayTheConverterAndDemoAreOurOwn) {
  auto* credits = w.add(new NamCreditsBlock(*container));
  EXPECT_EQ(text("nam-credits-title"), "NAM Qor credits");
  EXPECT_TRUE(text("nam-credits-text").ends_with("Plays NAM A2 models."));
  click("nam-licences-open");
  w.advance(DialogLayer::transition);
  EXPECT_EQ(text("nam-licences-title"), "Licences (NAM Qor)");
  // Compared with the text made from no asset entries at all, so in this test the dialog shows
  // only the built-in part.
  EXPECT_EQ(text("nam-licences-text"), namLicencesText(""));
  (void)credits;
}

// Assets whose text comes when the test says so.
struct HeldAssets final : AssetBundle {
  Completer<std::string> text;
  QCoro::Task<std::string> loadString(std::string) override {
    // Copies the completer into the coroutine's frame, so that the wait does not depend on this
    // object's member.
    const Completer<std::string> waiting = text;
    co_return co_await waiting;
  }
};

TEST_F(NamManagerTest, LicencesWhoseBlockGoesWhileTheirTextLoadsOpenNothing) {
  auto assets = std::make_shared<HeldAssets>();
  // Replaced before the credits block is built, which then loads its text through the held assets.
  container = std::make_unique<ProviderContainer>(std::vector<Override>{
      overrideClock(w.clock), namStoreProvider.overrideWith([] { return std::make_unique<ShownStore>(); }),
      assetBundleProvider.overrideWithValue(std::shared_ptr<AssetBundle>(assets))});
  QPointer<QWidget> credits = w.add(new NamCreditsBlock(*container));
  click("nam-licences-open");
  // The click has started the load, which is still waiting. The block goes first and the text
  // comes afterwards, so the flow resumes with its owner gone.
  credits->deleteLater();
  w.settle();
  ASSERT_FALSE(credits);
  assets->text.complete("First\nMIT License\n");
  w.advance(DialogLayer::transition);
  EXPECT_FALSE(find("nam-licences-title"));
  // Looks for any dialog layer, so that an empty one or one with another title would be noticed
  // too.
  EXPECT_FALSE(w.window->findChild<DialogLayer*>());
}

TEST(NamLicences, TheTextJoinsTheAssetsEntries) {
  const std::string sep = "\n\n" + std::string(40, '-') + "\n\n";
  // The line breaks at the end of each entry are dropped and the entries are joined again by the
  // same rule of 40 dashes.
  EXPECT_EQ(namLicencesText("First\nMIT License\n" + sep + "Second\n\n"), "First\nMIT License" + sep + "Second");
  // An asset of nothing but blanks counts as no entries, so it adds neither an empty entry nor a
  // rule.
  EXPECT_EQ(namLicencesText("  \n"), namLicencesText(""));
  EXPECT_NE(namLicencesText("").find("own work"), std::string::npos);
}

}  // namespace
}  // namespace zumbralo
