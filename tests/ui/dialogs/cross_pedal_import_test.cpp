/*
 * Covers the import of a preset made on another pedal, from its smallest part to the whole. The
 * function that turns a status into a problem text is checked on its own, then the dialogs are
 * opened directly and their tasks' answers read, and last a file is imported through fake file
 * windows over a fake pedal. The dialogs fade on a virtual clock, so a test starts the task, runs
 * the fade, presses a button and runs the fade again before it reads the answer.
 */
#include "zumbralo/ui/dialogs/cross_pedal_import.h"

#include <gtest/gtest.h>

#include <map>

#include <QTest>

#include "tests/state/preset_editor_env.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/model/preset_json.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using M = DeviceModel;

// The prefix goes first, then the first "FormatException: ", wherever it stands: "x
// FormatException: y" after a leading one keeps its second and becomes "X FormatException: y". If
// nothing is left, the whole status is given back unchanged. Statuses without one of the failure
// prefixes give none, and the match is case-sensitive, so "Import failed: x" is no problem text.
// The capital also works for letters beyond ASCII, as in "Éclat".
TEST(PresetImportProblem, TheFailureIsToldWithoutItsPrefixAndCapitalised) {
  struct Case {
    std::optional<std::string> status;
    std::optional<std::string> problem;
  };
  const Case cases[] = {
      {"import failed: FormatException: bad header", "Bad header"},
      {"import refused: this preset is too new", "This preset is too new"},
      {"import push failed: no ACK", "No ACK"},
      {"import failed: the file FormatException: cut", "The file cut"},
      {"import failed: FormatException: x FormatException: y", "X FormatException: y"},
      {"import refused: ", "import refused: "},
      {"import failed: FormatException: ", "import failed: FormatException: "},
      {"import failed: éclat", "Éclat"},
      {"import cancelled", std::nullopt},
      {"imported from a Torvane 2", std::nullopt},
      {"Import failed: x", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(presetImportProblem(c.status), c.problem) << c.status.value_or("<none>");
  }
}

// Opens dialogs in a bare window, with no container or pedal behind them. Widgets are found by
// object name, so a dialog must have faded out before the next one with the same names opens.
class DialogTest : public ::testing::Test {
 protected:
  template <typename T = QWidget>
  T* find(const char* key) const {
    return w.window->findChild<T*>(key);
  }
  QString textOf(const char* key) const { return find<KitText>(key) ? find<KitText>(key)->text() : "<none>"; }
  QStringList notes() const {
    QStringList all;
    for (KitText* t : w.window->findChildren<KitText*>("cross-pedal-import-note")) all << t->text();
    return all;
  }
  DialogLayer* layer() const { return find<DialogLayer>("zumb-dialog-layer"); }
  // Clicks near the top left corner and runs the posted events, but not the fade: the caller runs
  // fade() before it looks at the answer. The widget must exist, as the click does not check for
  // null.
  void press(const char* key) {
    QTest::mouseClick(find(key), Qt::LeftButton, {}, {8, 8});
    w.settle();
  }
  void fade() { w.advance(DialogLayer::transition); }

  test::KitWindow w{QSize{900, 700}};
};

// The number of notes picks the wording: three give "these 3 parts change", one gives "this part
// changes", and none gives a sentence without a list. The article follows the name, "a Cinder
// Vane" but "an Ember Crate", and an unknown target is called a Cinder Vane.
TEST_F(DialogTest, TheConfirmationNamesBothPedalsWithTheirArticlesAndCountsTheChanges) {
  struct Case {
    M source, target;
    std::vector<std::string> notes;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {M::cinderVane, M::emberCrate, {"DLY: Trail off", "AMP: no Bright", "REV: Shimmer → Hall"},
       "Preset from a Cinder Vane",
       "This preset was made on a Cinder Vane. It is set on the Ember Crate knob by knob; these 3 parts change:"},
      {M::emberCrate, M::cinderVane, {"DLY: Trail off"}, "Preset from an Ember Crate",
       "This preset was made on an Ember Crate. It is set on the Cinder Vane knob by knob; this part changes:"},
      {M::torvane2, M::unknown, {}, "Preset from a Torvane 2",
       "This preset was made on a Torvane 2. Every model and knob of it exists on the Cinder Vane: it is set knob by "
       "knob, as if you had built it here."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    auto answer = test_support::start(w.clock, showCrossPedalImportDialog(w.content, c.notes, c.source, c.target));
    fade();
    ASSERT_TRUE(find("cross-pedal-import"));
    EXPECT_EQ(textOf("cross-pedal-import-title"), c.title);
    EXPECT_EQ(textOf("cross-pedal-import-text"), c.text);
    QStringList expected;
    for (const std::string& note : c.notes) expected << QString::fromStdString(note);
    EXPECT_EQ(notes(), expected);
    EXPECT_EQ(static_cast<bool>(find("cross-pedal-import-notes")), !c.notes.empty()) << "no list without notes";
    EXPECT_EQ(textOf("cross-pedal-import-unsaved"), "Nothing is stored until you save the preset to a slot.");
    EXPECT_EQ(w.window->findChild<ZumbDialog*>()->plate()->width(), 520);
    press("cross-pedal-import-ok");
    fade();
    ASSERT_TRUE(answer->done);
    EXPECT_EQ(answer->value, true);
  }
}

// Cancel, a click beside the dialog and Esc each have to end the task with false; a task left
// waiting would hold up the import that asked. The click at (5, 5) lands on the layer, outside the
// dialog's plate.
TEST_F(DialogTest, OnlyImportConfirms) {
  for (const char* how : {"cross-pedal-import-cancel", "barrier", "Esc"}) {
    SCOPED_TRACE(how);
    auto answer = test_support::start(w.clock, showCrossPedalImportDialog(w.content, {}, M::emberCrate, M::torvane2));
    fade();
    const std::string way = how;
    if (way == "barrier") {
      QTest::mouseClick(layer(), Qt::LeftButton, {}, {5, 5});
    } else if (way == "Esc") {
      QTest::keyClick(layer(), Qt::Key_Escape);
    } else {
      press(how);
    }
    fade();
    ASSERT_TRUE(answer->done);
    EXPECT_EQ(answer->value, false);
  }
}

// The list stops growing at 320 and scrolls from there, which keeps the Import button visible
// below forty changes. The count in the sentence still covers all the notes and not just those in
// view.
TEST_F(DialogTest, ALongListOfChangesScrollsWithin320) {
  std::vector<std::string> many;
  for (int i = 1; i <= 40; ++i) many.push_back("change " + std::to_string(i));
  auto answer = test_support::start(w.clock, showCrossPedalImportDialog(w.content, many, M::cinderVane, M::torvane2));
  fade();
  EXPECT_TRUE(textOf("cross-pedal-import-text").endsWith("; these 40 parts change:"));
  QWidget* list = find("cross-pedal-import-notes");
  EXPECT_EQ(list->height(), 320);
  auto* scroll = list->findChild<KitScrollView*>();
  EXPECT_TRUE(scroll->scrolls());
  EXPECT_TRUE(scroll->bar()->isVisible());
  EXPECT_EQ(scroll->look().thumb, qcolor(appTheme(list).inkDim)) << "the dialog's own bar colours";
  EXPECT_TRUE(find("cross-pedal-import-ok")->isVisible());
}

// The answer is the number that came with the entry, not its place in the list: "P02 Lead" is
// second and answers 9. The outer optional says that the task has returned and the inner one holds
// the choice, so Cancel gives a set outer value with an empty inner one.
TEST_F(DialogTest, TheBackupPickAnswersTheEntrysIndexOrNone) {
  const std::vector<std::pair<int, std::string>> entries{{4, "P01 Clean"}, {9, "P02 Lead"}, {2, "P17 Ambient"}};
  auto picked = test_support::start(w.clock, showBackupPresetPick(w.content, entries));
  fade();
  EXPECT_EQ(textOf("backup-preset-pick-title"), "Load one preset of the backup");
  auto* lead = find<ZumbButton>("backup-preset-pick-9");
  ASSERT_TRUE(lead);
  EXPECT_EQ(lead->params().label, "P02 Lead");
  EXPECT_EQ(lead->width(), find<ZumbButton>("backup-preset-pick-4")->width());
  EXPECT_GT(lead->width(), 300) << "the full width";
  EXPECT_LT(find("backup-preset-pick-4")->y(), find("backup-preset-pick-2")->y()) << "in the order given";
  press("backup-preset-pick-9");
  fade();
  ASSERT_TRUE(picked->done);
  EXPECT_EQ(picked->value, std::optional<std::optional<int>>(9));

  auto cancelled = test_support::start(w.clock, showBackupPresetPick(w.content, entries));
  fade();
  press("backup-preset-pick-cancel");
  fade();
  ASSERT_TRUE(cancelled->done);
  EXPECT_EQ(cancelled->value, std::optional<std::optional<int>>(std::optional<int>()));
}

// The limit follows the window's height: 700 × 0.6 gives 420, far less than fifty buttons need.
// Cancel has to stay visible under the list.
TEST_F(DialogTest, AFullBackupsListScrollsWithinSixTenthsOfTheWindow) {
  std::vector<std::pair<int, std::string>> all;
  for (int i = 0; i < 50; ++i) all.emplace_back(i, "P" + std::to_string(i + 1));
  auto picked = test_support::start(w.clock, showBackupPresetPick(w.content, all));
  fade();
  EXPECT_EQ(find("backup-preset-pick-list")->height(), static_cast<int>(700 * 0.6));
  EXPECT_TRUE(find("backup-preset-pick-cancel")->isVisible());
}

// The two functions are made from a view and called after it is deleted, as can happen when a page
// closes during an import. They must notice that the view is gone and answer at once, with false
// and with no choice, and open no dialog.
TEST_F(DialogTest, QuestionsAskedAfterTheViewWentAnswerNo) {
  auto* view = new QWidget(w.content);
  const ConfirmCrossPedal confirm = crossPedalConfirmOf(view);
  const ChoosePreset choose = backupPresetPickOf(view);
  delete view;
  auto confirmed = test_support::start(w.clock, confirm(M::cinderVane, M::emberCrate, {}));
  auto chosen = test_support::start(w.clock, choose({{1, "P01 A"}}));
  w.settle();
  ASSERT_TRUE(confirmed->done && chosen->done);
  EXPECT_EQ(confirmed->value, false);
  EXPECT_EQ(chosen->value, std::optional<std::optional<int>>(std::optional<int>()));
  EXPECT_FALSE(layer());
}

// The whole import from a file over the preset editor's fake pedal, a Cinder Vane on Qor 1.0.
class ImportPresetFromFileTest : public state_test::PresetEditorTest {
 protected:
  // The window goes while the base fixture's container, which the import was given, is still
  // alive.
  ~ImportPresetFromFileTest() override { w.reset(); }

  // Gets its document by exporting the fake pedal's preset, so the tests change a file the app
  // itself wrote. The state is decoded before the export, and mark() comes last so that
  // framesSinceMark() leaves out the traffic of this preparation.
  void SetUp() override {
    setStateDump(state_test::presetRecord(82, 133));
    open({fileWindowsProvider.overrideWithValue(std::static_pointer_cast<FileWindows>(windows)),
          effectiveDeviceModelProvider.overrideWithValue(M::cinderVane), state_test::scriptedQorController()});
    QorState ready;
    ready.caps = QorCapabilities{};
    ready.caps->info = QorInfo{1, "1.0", 0x1, 30, {}, 0};
    static_cast<state_test::ScriptedQorController&>(container->notifier(qorControllerProvider)).publish(ready);
    set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, 5}));
    set(presetNamesProvider, std::map<PresetRef, std::string>{{PresetRef{PresetBank::user, 5}, "Lead"}});
    run(refreshDecodedState(*container));
    // Queued before the export starts, because the export asks the file windows where to save.
    windows->saveAnswers.push_back("/home/u/preset.json");
    run(exportPreset(*container));
    // If the export wrote no file, at() throws and the setup fails here rather than later in a
    // test.
    document = Json::parse(windows->files.at("/home/u/preset.json"));
    // The window shares the pedal's clock, so a single advance moves both the dialogs' fades and
    // the import's waits.
    w = std::make_unique<test::KitWindow>(QSize{900, 700}, false, "graphite", 0, sharedClock);
    mark();
  }

  std::shared_ptr<test_support::Outcome<void>> importFile(const Json& doc) {
    return importBytes(encodePresetDocument(doc));
  }
  // Returns with the import still running if it has asked a question: the test presses a button
  // and then calls finish(). The earlier status is put in so that a test can tell whether the
  // import cleared it.
  std::shared_ptr<test_support::Outcome<void>> importBytes(const Bytes& bytes) {
    windows->scriptPick("/p/preset.json", bytes);
    set(presetLoadStatusProvider, std::optional<std::string>("an earlier status"));
    auto out = start(importPresetFromFile(w->content, *container));
    settleDialogs();
    return out;
  }
  // Lets the import run up to its next question or its end, and any dialog fade in.
  void settleDialogs() {
    // A layer that is closing does not count, so the fade of a previous dialog cannot be taken for
    // the next question. If no dialog comes within 10 virtual seconds this just returns, and the
    // tests check for the dialog themselves.
    test_support::runUntil(clock, [this] { return layer() && !layer()->closing() && layer()->fade() >= 1; }, 10s);
  }
  template <typename T = QWidget>
  T* find(const char* key) const {
    return w->window->findChild<T*>(key);
  }
  DialogLayer* layer() const { return find<DialogLayer>("zumb-dialog-layer"); }
  QString textOf(const char* key) const { return find<KitText>(key) ? find<KitText>(key)->text() : "<none>"; }
  void press(const char* key) {
    QTest::mouseClick(find(key), Qt::LeftButton, {}, {8, 8});
    w->settle();
  }
  // After the import has ended, the transition is run through, so that a dialog still fading out
  // is gone when a test checks that no layer is left.
  void finish(const std::shared_ptr<test_support::Outcome<void>>& out) {
    ASSERT_TRUE(test_support::runUntil(clock, [&out] { return out->done; }, 30s));
    w->advance(DialogLayer::transition);
  }

  std::shared_ptr<FakeFileWindows> windows = std::make_shared<FakeFileWindows>();
  Json document;
  std::unique_ptr<test::KitWindow> w;
};

// The file names a Torvane 2 while the connected pedal is a Cinder Vane, which is what raises the
// question. A refusal is the user's choice and not a failure: the status says so, no error dialog
// follows, and no frame goes to the pedal.
TEST_F(ImportPresetFromFileTest, CancellingTheConfirmationLeavesImportCancelledAndNoErrorDialog) {
  Json doc = document;
  doc["device"] = "torvane2";
  doc["fw"] = "1.0";
  auto out = importFile(doc);
  ASSERT_TRUE(find("cross-pedal-import"));
  EXPECT_EQ(textOf("cross-pedal-import-title"), "Preset from a Torvane 2");
  EXPECT_EQ(read(presetLoadStatusProvider), std::nullopt) << "cleared before the import";
  press("cross-pedal-import-cancel");
  finish(out);
  EXPECT_EQ(read(presetLoadStatusProvider), "import cancelled");
  EXPECT_FALSE(layer());
  EXPECT_TRUE(framesSinceMark().empty());
}

TEST_F(ImportPresetFromFileTest, ConfirmingPushesTheConvertedPresetWithoutADialogAfter) {
  Json doc = document;
  doc["device"] = "emberCrate";
  doc["fw"] = "1.0";
  auto out = importFile(doc);
  ASSERT_TRUE(find("cross-pedal-import"));
  EXPECT_EQ(textOf("cross-pedal-import-title"), "Preset from an Ember Crate");
  press("cross-pedal-import-ok");
  finish(out);
  // rfind() with position 0 tests for a beginning, so text may follow the pedal's name. A missing
  // status becomes an empty string and fails the check.
  EXPECT_EQ(read(presetLoadStatusProvider).value_or("").rfind("imported from an Ember Crate", 0), 0u);
  EXPECT_FALSE(layer());
  EXPECT_FALSE(framesSinceMark().empty());
}

// Broken JSON and a backup without any presets both end in the same dialog; the backup does not
// lead to an empty pick. A null `problem` means that the exact words are left open, and the text
// is then compared just with what presetImportProblem() makes of the status.
TEST_F(ImportPresetFromFileTest, AFailureIsShownInPresetNotImported) {
  struct Case {
    const char* what;
    Bytes bytes;
    const char* problem;
  };
  Json backup = Json{{"type", "zumbralo-qor-backup"}};
  const Case cases[] = {
      {"broken JSON", Bytes{'{', 'x'},
       "The file is not valid JSON: it may be damaged or cut short (the reading stopped at byte 2)"},
      {"a backup", encodePresetDocument(backup), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = importBytes(c.bytes);
    ASSERT_TRUE(find("preset-import-error"));
    EXPECT_FALSE(find("backup-preset-pick")) << "no pick";
    EXPECT_EQ(textOf("preset-import-error-title"), "Preset not imported");
    // The dialog's text must be the status in its readable form, so the status and the dialog
    // cannot tell different stories.
    const std::optional<std::string> problem = presetImportProblem(read(presetLoadStatusProvider));
    ASSERT_TRUE(problem);
    EXPECT_EQ(textOf("preset-import-error-text").toStdString(), *problem);
    if (c.problem) {
      EXPECT_EQ(*problem, c.problem);
    }
    EXPECT_EQ(w->window->findChild<ZumbDialog*>()->plate()->width(), 440);
    press("preset-import-error-ok");
    finish(out);
    EXPECT_FALSE(layer());
  }
}

}  // namespace
}  // namespace zumbralo
