/*
 * Drives the save dialog against a fake pedal: the name and slot it starts with, the names it
 * accepts, how it holds itself open during a save, and the answer it gives. The fixture opens the
 * pedal session and sets the preset providers, then show() starts the dialog as a task and the
 * tests read its outcome. The answer is true for a completed save, false for Cancel or a save
 * without acknowledgement, and none for the barrier or Esc. Tests that must leave the pedal alone
 * check that no frames were sent.
 */
#include "zumbralo/ui/kit/save_preset.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include <QLineEdit>
#include <QTest>

#include "tests/state/preset_editor_env.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/ui/kit/community_callout.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_field.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using Names = std::map<PresetRef, std::string>;
using Answer = std::shared_ptr<test_support::Outcome<std::optional<bool>>>;

const PresetRef P05{PresetBank::user, 5};
const PresetRef P07{PresetBank::user, 7};
const PresetRef F03{PresetBank::factory, 3};

// The save dialog over the preset editor's fake pedal, P05 "Old" the current preset.
class SavePresetDialogTest : public state_test::PresetEditorTest {
 protected:
  ~SavePresetDialogTest() override { w.reset(); }

  // The state dump is given to the fake before open(), so the pedal already has it when the
  // session starts. The names cover P05 and P07 only; other slots count as unnamed.
  void SetUp() override {
    setStateDump(state_test::presetRecord());
    open();
    w = std::make_unique<test::KitWindow>(QSize{800, 700}, false, "graphite", 0, sharedClock);
    set(currentPresetProvider, std::optional<PresetRef>(P05));
    set(presetNamesProvider, Names{{P05, "Old"}, {P07, "Lead"}});
    set(presetModifiedProvider, true);
  }

  Answer show(bool overwriteWarning = false) {
    Answer answer = start(showSavePresetDialog(w->content, *container, overwriteWarning));
    w->advance(DialogLayer::transition);
    return answer;
  }
  template <typename T = QWidget>
  T* find(const char* key = nullptr) const {
    return key ? w->window->findChild<T*>(key) : w->window->findChild<T*>();
  }
  SavePresetDialog* dialog() const { return find<SavePresetDialog>("save-preset-dialog"); }
  DialogLayer* layer() const { return find<DialogLayer>("zumb-dialog-layer"); }
  QLineEdit* editor() const { return find<ZumbField>("save-preset-name")->editor(); }
  QString textOf(const char* key) const { return find<KitText>(key) ? find<KitText>(key)->text() : "<none>"; }
  bool enabled(const char* key) const { return static_cast<bool>(find<ZumbButton>(key)->params().onPressed); }
  // Types through key events instead of setting the text, so the length limit and the change
  // handling act as they do for a user. An empty name just clears the field.
  void typeName(const QString& name) {
    editor()->selectAll();
    QTest::keyClick(editor(), Qt::Key_Backspace);
    QTest::keyClicks(editor(), name);
    w->settle();
  }
  // Sends a real click instead of calling the callback, so it can also be aimed at a disabled
  // button, which has none.
  void press(const char* key) {
    QTest::mouseClick(find(key), Qt::LeftButton, {}, {8, 8});
    w->settle();
  }
  // Slots count from 1 and dropdown entries from 0, so slot 7 is picked as entry 6.
  void pickSlot(int number) {
    find<DropdownBase>("save-preset-slot")->entries().onPick(number - 1);
    w->settle();
  }
  // Lets the answer through and the layer fade out.
  void closeDown() {
    w->advance(DialogLayer::transition);
    w->settle();
  }

  std::unique_ptr<test::KitWindow> w;
};

TEST_F(SavePresetDialogTest, ItOpensWithTheImportedNameOnlyUntilAnotherPresetIsSelected) {
  // An imported name carries the select count at which it was imported. With the count at 2,
  // {"Imported", 2} is still current and wins over "Old", while {"Imported", 1} is outdated by a
  // later select and "Old" is used. Without a current user preset the slot falls back to 1.
  struct Case {
    const char* what;
    std::optional<PresetRef> current;
    std::optional<std::pair<std::string, std::int64_t>> imported;
    std::int64_t selectGen;
    SavePresetStart start;
  };
  const Case cases[] = {
      {"the current user preset", P05, std::nullopt, 0, {"Old", 5}},
      {"imported since the last select", P05, std::pair<std::string, std::int64_t>{"Imported", 2}, 2, {"Imported", 5}},
      {"imported before the last select", P05, std::pair<std::string, std::int64_t>{"Imported", 1}, 2, {"Old", 5}},
      {"a factory preset", F03, std::nullopt, 0, {"", 1}},
      {"no current preset", std::nullopt, std::nullopt, 0, {"", 1}},
      {"imported without a current preset", std::nullopt, std::pair<std::string, std::int64_t>{"Imp", 0}, 0,
       {"Imp", 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set(currentPresetProvider, c.current);
    set(importedPresetNameProvider, c.imported);
    set(presetSelectGenProvider, c.selectGen);
    EXPECT_EQ(savePresetStartOf(*container), c.start);
  }
  set(currentPresetProvider, std::optional<PresetRef>(P07));
  set(importedPresetNameProvider, std::optional<std::pair<std::string, std::int64_t>>());
  // Opens the dialog itself, to show that the computed start reaches the widgets: "Lead" has four
  // characters, hence 4/10.
  show();
  EXPECT_EQ(editor()->text(), "Lead");
  EXPECT_EQ(textOf("save-preset-counter"), "4/10");
  EXPECT_EQ(find<DropdownBase>("save-preset-slot")->shownLabel(), "P07");
  EXPECT_TRUE(editor()->hasFocus());
  EXPECT_EQ(find<ZumbDialog>()->plate()->width(), 380);
}

TEST_F(SavePresetDialogTest, BlanksAloneNeitherEnableSaveNorLetEnterSave) {
  const Answer answer = show();
  // Nothing at all, one blank, and ten blanks, which fill the name to its limit.
  for (const QString& blanks : {QString(""), QString(" "), QString("          ")}) {
    typeName(blanks);
    EXPECT_FALSE(enabled("save-preset-confirm")) << '"' << blanks.toStdString() << '"';
    QTest::keyClick(editor(), Qt::Key_Return);
    // Two seconds are enough for a save started by Enter to show up in the frames checked below.
    w->advance(2s);
  }
  EXPECT_TRUE(framesSinceMark().empty());
  EXPECT_FALSE(answer->done);
  EXPECT_FALSE(dialog()->saving());
}

TEST_F(SavePresetDialogTest, ANameIsSavedExactlyAsTypedBlanksIncludedAndEnterSaves) {
  const Answer answer = show();
  // Blanks at both ends and inside must survive: nothing is trimmed on the way to the pedal or
  // into the stored names.
  typeName(" Lead 2 ");
  EXPECT_TRUE(enabled("save-preset-confirm"));
  QTest::keyClick(editor(), Qt::Key_Return);
  ASSERT_TRUE(test_support::runUntil(clock, [&answer] { return answer->done; }, 10s));
  EXPECT_EQ(answer->value, std::optional<bool>(true));
  // The status line writes the user slot as U05, where the dialog says P05.
  EXPECT_EQ(read(presetLoadStatusProvider), "saved \" Lead 2 \" to U05");
  EXPECT_EQ(read(presetNamesProvider).at(P05), " Lead 2 ");
  EXPECT_FALSE(read(presetModifiedProvider));
}

TEST_F(SavePresetDialogTest, AnEleventhCharacterIsRefusedAndTheCounterStopsAtTen) {
  show();
  // K is the eleventh key and is dropped while the first ten stay. The L typed afterwards shows
  // that a full field goes on refusing.
  typeName("ABCDEFGHIJK");
  EXPECT_EQ(editor()->text(), "ABCDEFGHIJ");
  EXPECT_EQ(textOf("save-preset-counter"), "10/10");
  QTest::keyClicks(editor(), "L");
  w->settle();
  EXPECT_EQ(dialog()->name(), "ABCDEFGHIJ");
}

TEST_F(SavePresetDialogTest, WhileTheSaveRunsNothingClosesTheDialogButItsOutcome) {
  struct Case {
    const char* what;
    bool silent;
    bool saved;
  };
  // The silent case has to come last: the status text checked after the loop is the one its
  // timeout leaves behind.
  for (const Case& c : {Case{"acknowledged", false, true}, Case{"no acknowledgement", true, false}}) {
    SCOPED_TRACE(c.what);
    pedal.silent = c.silent;
    const Answer answer = show();
    typeName("Crunch");
    pickSlot(7);  // another slot: the save selects it and reads it back, which takes a while
    press("save-preset-confirm");
    EXPECT_TRUE(dialog()->saving());
    EXPECT_FALSE(enabled("save-preset-cancel"));
    EXPECT_FALSE(enabled("save-preset-confirm"));
    EXPECT_FALSE(find<DropdownBase>("save-preset-slot")->options().enabled);

    // Tries each way out while the save runs: Esc, the barrier, Cancel, and Enter, which could
    // start a second save.
    QTest::keyClick(layer(), Qt::Key_Escape);
    QTest::mouseClick(layer(), Qt::LeftButton, {}, {5, 5});
    press("save-preset-cancel");
    QTest::keyClick(editor(), Qt::Key_Return);
    w->advance(100ms);
    ASSERT_TRUE(layer());
    EXPECT_FALSE(layer()->closing());
    EXPECT_FALSE(answer->done);

    // Both cases end by themselves, one with the acknowledgement and the other with the timeout,
    // and either closes the dialog.
    ASSERT_TRUE(test_support::runUntil(clock, [&answer] { return answer->done; }, 30s));
    EXPECT_EQ(answer->value, std::optional<bool>(c.saved));
    closeDown();
    EXPECT_FALSE(layer());
  }
  EXPECT_EQ(read(presetLoadStatusProvider), "save: no ACK (timeout)") << "the reason stands in the status line";
}

TEST_F(SavePresetDialogTest, CancelAnswersFalseAndTheBarrierOrEscNone) {
  for (const char* how : {"cancel", "barrier", "Esc"}) {
    SCOPED_TRACE(how);
    const Answer answer = show();
    const std::string way = how;
    if (way == "cancel") press("save-preset-cancel");
    if (way == "barrier") QTest::mouseClick(layer(), Qt::LeftButton, {}, {5, 5});
    if (way == "Esc") QTest::keyClick(layer(), Qt::Key_Escape);
    closeDown();
    ASSERT_TRUE(answer->done);
    // There are two optionals here: the outer one says that the task gave a value, the inner one
    // is the answer. A dismissed dialog gives a value that is itself empty, so the outer one is
    // checked first.
    ASSERT_TRUE(answer->value);
    EXPECT_EQ(*answer->value, way == "cancel" ? std::optional<bool>(false) : std::optional<bool>());
    EXPECT_FALSE(layer());
  }
  EXPECT_TRUE(framesSinceMark().empty());
}

TEST_F(SavePresetDialogTest, TheOverwriteWarningFollowsTheChosenSlotAndItsStoredName) {
  show(true);
  // The same pointer is used to the end of the test, so the callout has to be updated in place and
  // not replaced when the slot or the names change.
  auto* callout = find<CommunityCallout>("community-callout");
  ASSERT_TRUE(callout);
  EXPECT_TRUE(callout->params().error);
  EXPECT_EQ(callout->params().text, "It cannot be undone; export it or make a backup first if you want to keep it.");
  EXPECT_EQ(callout->params().title, "P05 Old is overwritten.");
  // Slot 9 has no stored name yet, so the title gives the slot alone. The names set after this
  // must reach the title while the dialog is open.
  pickSlot(9);
  EXPECT_EQ(callout->params().title, "P09 is overwritten.");
  set(presetNamesProvider, Names{{P05, "Old"}, {PresetRef{PresetBank::user, 9}, "Fresh"}});
  EXPECT_EQ(callout->params().title, "P09 Fresh is overwritten.");
  set(presetNamesProvider, Names{{PresetRef{PresetBank::user, 9}, ""}});
  EXPECT_EQ(callout->params().title, "P09 is overwritten.") << "an empty stored name counts as none";
}

TEST_F(SavePresetDialogTest, WithoutTheWarningThereIsNoCallout) {
  show();
  EXPECT_FALSE(find<CommunityCallout>("community-callout"));
}

}  // namespace
}  // namespace zumbralo
