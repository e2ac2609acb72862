#include "zumbralo/ui/editor/user_slot_actions.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/notice_answers.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/slot_services_seam.h"
#include "zumbralo/ui/editor/editor_view_seams.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_field.h"

namespace zumbralo {
namespace {

using test::KitWindow;
using Log = std::vector<std::string>;

// What the scripted services and the notices answer, and what they were asked, in order.
struct Script {
  Log log;
  bool risk = true;
  bool ble = true;
  std::optional<PickedFile> irFile = PickedFile{Bytes{1, 2, 3}, "room.wav"};
  bool pickFails = false;
  std::optional<PickedNam> nam = PickedNam{R"({"architecture":"WaveNet"})", "plexi.nam"};
  // Each upload takes the next outcome; none left is a success.
  std::deque<std::exception_ptr> uploadFailures;
  // Holds the next upload until the test completes it.
  std::shared_ptr<Completer<void>> held;
  std::optional<CloLevelOptions> level;
  std::string uploadedText;
  bool clearCommits = true;
  std::optional<T3kPick> tone;
};
using ScriptPtr = std::shared_ptr<Script>;

QCoro::Task<void> scriptedUpload(ScriptPtr s, std::string entry) {
  s->log.push_back(std::move(entry));
  if (s->held) {
    std::shared_ptr<Completer<void>> held = std::exchange(s->held, nullptr);
    co_await *held;
  }
  if (!s->uploadFailures.empty()) {
    std::exception_ptr failure = s->uploadFailures.front();
    s->uploadFailures.pop_front();
    std::rethrow_exception(failure);
  }
}

QCoro::Task<std::optional<PickedFile>> scriptedIrPick(ScriptPtr s, int slot) {
  s->log.push_back("pick ir " + std::to_string(slot));
  if (s->pickFails) throw std::runtime_error("the file went away");
  co_return std::optional<PickedFile>(s->irFile);  // a copy: the script keeps its file
}

QCoro::Task<std::optional<PickedNam>> scriptedNamPick(ScriptPtr s, int slot) {
  s->log.push_back("pick nam " + std::to_string(slot));
  co_return std::optional<PickedNam>(s->nam);
}

QCoro::Task<void> logged(ScriptPtr s, std::string entry) {
  s->log.push_back(std::move(entry));
  co_return;
}

QCoro::Task<bool> answer(ScriptPtr s, std::string entry, bool value) {
  s->log.push_back(std::move(entry));
  co_return value;
}

QCoro::Task<std::optional<T3kPick>> scriptedTone(ScriptPtr s, std::string entry) {
  s->log.push_back(std::move(entry));
  co_return std::optional<T3kPick>(s->tone);
}

std::string kindOf(QorKind kind) { return kind == QorKind::ir ? "ir" : "clone"; }

class UserSlotActionsTest : public ::testing::Test {
 protected:
  UserSlotActionsTest() {
    SlotServicesSeam services;
    ScriptPtr s = script;
    services.pickIrForUpload = [s](int slot) { return scriptedIrPick(s, slot); };
    services.pickNamForClone = [s](int slot) { return scriptedNamPick(s, slot); };
    services.uploadIr = [s](Bytes, std::string name, int slot) {
      return scriptedUpload(s, "upload ir " + std::to_string(slot) + " " + name);
    };
    services.convertAndUploadClone = [s](std::string name, CloLevelOptions level, std::string model, CloLevelReview,
                                         int slot) {
      s->level = level;
      s->uploadedText = model;
      return scriptedUpload(s, "upload clone " + std::to_string(slot) + " " + name);
    };
    services.renameIrSlot = [s](int slot, std::string name) {
      return logged(s, "rename ir " + std::to_string(slot) + " " + name);
    };
    services.renameCloneSlot = [s](int slot, std::string name) {
      return logged(s, "rename clone " + std::to_string(slot) + " " + name);
    };
    services.clearIrSlot = [s](int slot) { return answer(s, "clear ir " + std::to_string(slot), s->clearCommits); };
    services.clearCloneSlot = [s](int slot) { return answer(s, "clear clone " + std::to_string(slot), s->clearCommits); };
    services.t3kRemember = [s](T3kPick pick, int number, std::string name) {
      return logged(s, "remember " + kindOf(pick.kind) + " " + std::to_string(number) + " " + name);
    };
    services.t3kForgetSlot = [s](QorKind kind, int number) {
      return logged(s, "forget " + kindOf(kind) + " " + std::to_string(number));
    };
    container.set(slotServicesSeamProvider, services);

    // Over Bluetooth, so that an upload meets both notices.
    container.set(transportKindProvider, TransportKind::ble);
    EditorViewSeams views;
    views.t3kPickForSlot = [s](QWidget*, QorKind kind, int number, int length) {
      return scriptedTone(s, "tone " + kindOf(kind) + " " + std::to_string(number) + " " + std::to_string(length));
    };
    views.t3kAvailable = true;
    container.set(editorViewSeamsProvider, views);
  }
  ~UserSlotActionsTest() override {
    delete cell;
    w.reset();
  }

  void open(QorKind kind, int slot = 2, bool enabled = true) {
    UserSlotActions::Params params{.slot = slot, .enabled = enabled, .name = "Room"};
    if (kind == QorKind::ir) {
      cell = w->add(new UserIrActions(container, params));
    } else {
      cell = w->add(new UserProfileActions(container, params));
    }
  }

  template <typename T = QWidget>
  T* find(const QString& key) const {
    return w->window->findChild<T*>(key);
  }
  // Presses the button and lets what it opened fade in.
  void press(const QString& key) {
    auto* button = find<ZumbButton>(key);
    ASSERT_TRUE(button) << key.toStdString();
    ASSERT_TRUE(button->params().onPressed) << key.toStdString() << " is disabled";
    QTest::mouseClick(button, Qt::LeftButton, {}, {10, 10});
    settle();
    notices.risk = script->risk;
    notices.ble = script->ble;
    notices.answer([this] { settle(); });
  }
  void settle() {
    w->settle();
    w->advance(DialogLayer::transition);
    w->settle();
  }
  // The dialogs open now, by their pages' keys.
  std::vector<QString> dialogs() const {
    std::vector<QString> open;
    for (DialogLayer* layer : w->window->findChildren<DialogLayer*>()) {
      if (layer->closing() || !layer->page()) continue;
      QWidget* page = layer->page();
      for (const char* key : {"import-progress-dialog", "import-error-dialog", "nam-level-dialog",
                              "rename-slot-dialog", "clear-slot-dialog"}) {
        if (page->objectName() == key || page->findChild<QWidget*>(key)) open.push_back(key);
      }
    }
    return open;
  }
  QString textOf(const char* key) const {
    KitText* view = find<KitText>(key);
    return view ? view->text() : QString("<none>");
  }
  std::optional<std::string> status() { return container.read(presetLoadStatusProvider); }

  ScriptPtr script = std::make_shared<Script>();
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<FakeFileWindows> windows = std::make_shared<FakeFileWindows>();
  test::NoticeAnswers notices{[this]() -> QWidget* { return w ? w->window.get() : nullptr; }, &script->log};
  ProviderContainer container{{overrideClock(clock), fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(windows)),
                               notices.prefsOverride()}};
  std::unique_ptr<KitWindow> w = std::make_unique<KitWindow>(QSize{1000, 760}, false, "graphite", 0, clock);
  QPointer<UserSlotActions> cell;
};

TEST_F(UserSlotActionsTest, TheCellOffersItsSlotsButtonsOnlyWhileEnabled) {
  open(QorKind::ir, 2, false);
  EXPECT_EQ(cell->objectName(), "ir-slot-2");
  for (const char* key : {"slot-load", "slot-rename", "slot-clear", "t3k-load"}) {
    ASSERT_TRUE(find<ZumbButton>(key)) << key;
    EXPECT_FALSE(find<ZumbButton>(key)->params().onPressed) << key;
  }
  delete cell;
  open(QorKind::clone, 4, true);
  EXPECT_EQ(cell->objectName(), "clone-slot-4");
  EXPECT_EQ(cell->slotLabel(), "User Profile 5");
  for (const char* key : {"slot-load", "slot-rename", "slot-clear", "t3k-load"}) {
    EXPECT_TRUE(find<ZumbButton>(key)->params().onPressed) << key;
  }
  EXPECT_TRUE(find<ZumbButton>("clo-download-5")) << "a clone slot has its .clo button";
}

TEST_F(UserSlotActionsTest, AnIrLoadPassesTheNoticesPicksUploadsUnderProgressAndDropsTheAttribution) {
  open(QorKind::ir);
  script->held = std::make_shared<Completer<void>>();
  std::shared_ptr<Completer<void>> upload = script->held;
  press("slot-load");
  EXPECT_EQ(script->log, (Log{"risk", "ble", "pick ir 2", "upload ir 2 room.wav"}));
  EXPECT_EQ(dialogs(), std::vector<QString>{"import-progress-dialog"});
  EXPECT_EQ(textOf("import-progress-title"), "Importing to User IR 3");
  upload->complete();
  settle();
  EXPECT_TRUE(dialogs().empty()) << "the progress dialog closes";
  EXPECT_EQ(script->log.back(), "forget ir 3");
}

TEST_F(UserSlotActionsTest, ALoadEndsQuietlyWhereTheUserSaysNo) {
  struct Case {
    const char* what;
    bool loading;
    bool risk;
    bool ble;
    bool picked;
    Log log;
  };
  for (const Case& c : {
           Case{"a preset loads", true, true, true, true, {}},
           Case{"risk notice declined", false, false, true, true, {"risk"}},
           Case{"BLE notice declined", false, true, false, true, {"risk", "ble"}},
           Case{"file window cancelled", false, true, true, false, {"risk", "ble", "pick ir 2"}},
       }) {
    SCOPED_TRACE(c.what);
    script->log.clear();
    script->risk = c.risk;
    script->ble = c.ble;
    script->irFile = c.picked ? std::optional(PickedFile{Bytes{1}, "a.wav"}) : std::nullopt;
    container.set(presetLoadingProvider, c.loading);
    open(QorKind::ir);
    press("slot-load");
    EXPECT_EQ(script->log, c.log);
    EXPECT_TRUE(dialogs().empty());
    delete cell;
  }
}

TEST_F(UserSlotActionsTest, AFailedUploadOffersARetryOfTheSameFileOnlyWhenOneCanSucceed) {
  open(QorKind::ir);
  script->uploadFailures.push_back(std::make_exception_ptr(ImportException("Slot busy", {.canRetry = true})));
  press("slot-load");
  EXPECT_EQ(dialogs(), std::vector<QString>{"import-error-dialog"}) << "the progress dialog is closed first";
  EXPECT_EQ(textOf("import-error-title"), "IR import failed");
  EXPECT_EQ(textOf("import-error-message"), "Slot busy");
  press("import-error-retry");
  EXPECT_EQ(script->log, (Log{"risk", "ble", "pick ir 2", "upload ir 2 room.wav", "upload ir 2 room.wav", "forget ir 3"}))
      << "no new notice or file window";
  EXPECT_TRUE(dialogs().empty());

  script->log.clear();
  script->uploadFailures.push_back(std::make_exception_ptr(ImportException("Could not read this WAV file")));
  press("slot-load");
  EXPECT_FALSE(find<ZumbButton>("import-error-retry"));
  press("import-error-ok");
  EXPECT_EQ(script->log, (Log{"risk", "ble", "pick ir 2", "upload ir 2 room.wav"})) << "a failed load keeps the attribution";
  EXPECT_TRUE(dialogs().empty());
}

TEST_F(UserSlotActionsTest, APickThatFailsIsReportedWithoutAnUpload) {
  open(QorKind::ir);
  script->pickFails = true;
  press("slot-load");
  EXPECT_EQ(textOf("import-error-title"), "IR load failed");
  EXPECT_EQ(textOf("import-error-message"), "the file went away");
  EXPECT_FALSE(find<ZumbButton>("import-error-retry"));
  EXPECT_EQ(script->log, (Log{"risk", "ble", "pick ir 2"}));
}

TEST_F(UserSlotActionsTest, AnyOtherUploadErrorClosesTheProgressAndReachesTheStatusLine) {
  for (const QorKind kind : {QorKind::ir, QorKind::clone}) {
    SCOPED_TRACE(kindOf(kind));
    open(kind);
    script->uploadFailures.push_back(std::make_exception_ptr(std::runtime_error("the link went down")));
    press("slot-load");
    if (kind == QorKind::clone) press("nam-level-import-as-is");
    EXPECT_TRUE(dialogs().empty());
    EXPECT_EQ(status(), kind == QorKind::ir ? "IR import failed: the link went down" : "Import failed: the link went down");
    EXPECT_NE(script->log.back().rfind("forget", 0), 0u);
    delete cell;
  }
}

TEST_F(UserSlotActionsTest, ACellThatGoesDuringTheUploadClosesItsProgressAndAsksNothingMore) {
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails);
    script->log.clear();
    open(QorKind::ir);
    script->held = std::make_shared<Completer<void>>();
    std::shared_ptr<Completer<void>> upload = script->held;
    if (fails) script->uploadFailures.push_back(std::make_exception_ptr(ImportException("Slot busy", {.canRetry = true})));
    press("slot-load");
    delete cell;
    EXPECT_EQ(dialogs(), std::vector<QString>{"import-progress-dialog"}) << "the upload runs on";
    upload->complete();
    settle();
    EXPECT_TRUE(dialogs().empty()) << "no error dialog for a cell that is gone";
    // The slot took new content all the same, so its old attribution goes.
    EXPECT_EQ(script->log.back(), fails ? "upload ir 2 room.wav" : "forget ir 3");
  }
}

TEST_F(UserSlotActionsTest, AnUnreadableModelIsRefusedWithTheFormatsBeforeTheLevelDialog) {
  open(QorKind::clone);
  script->nam = PickedNam{"{not json", "broken.nam"};
  press("slot-load");
  EXPECT_EQ(dialogs(), std::vector<QString>{"import-error-dialog"});
  EXPECT_EQ(textOf("import-error-title"), "Unsupported model format");
  EXPECT_EQ(textOf("import-error-message"),
            "This .nam is a \"unreadable (not valid .nam JSON)\" model, which the clone converter can't convert.");
  EXPECT_TRUE(find<KitText>("import-error-formats"));
  EXPECT_EQ(script->log, (Log{"risk", "ble", "pick nam 2"}));
}

TEST_F(UserSlotActionsTest, ACloneLoadConvertsAtTheChosenLevelAndRetriesWithoutAskingAgain) {
  open(QorKind::clone);
  press("slot-load");
  EXPECT_EQ(dialogs(), std::vector<QString>{"nam-level-dialog"});
  press("nam-level-cancel");
  EXPECT_EQ(script->log, (Log{"risk", "ble", "pick nam 2"})) << "no level, no conversion";

  script->log.clear();
  script->uploadFailures.push_back(
      std::make_exception_ptr(ImportException("Conversion failed:\ninvalid .nam", {.showSupportedFormats = true, .canRetry = true})));
  press("slot-load");
  press("nam-level-import-as-is");
  EXPECT_EQ(script->level, CloLevelOptions(kCloLevelNoChange));
  EXPECT_EQ(textOf("import-error-title"), "Import failed");
  EXPECT_TRUE(find<KitText>("import-error-formats"));
  press("import-error-retry");
  EXPECT_EQ(script->log, (Log{"risk", "ble", "pick nam 2", "upload clone 2 plexi.nam", "upload clone 2 plexi.nam",
                              "forget clone 3"}));
  EXPECT_TRUE(dialogs().empty());

  script->log.clear();
  script->uploadFailures.push_back(std::make_exception_ptr(ImportException("Import cancelled", {.cancelled = true})));
  press("slot-load");
  press("nam-level-import-as-is");
  EXPECT_TRUE(dialogs().empty()) << "a cancelled conversion ends without a dialog";
  EXPECT_EQ(script->log.back(), "upload clone 2 plexi.nam");
}

TEST_F(UserSlotActionsTest, AToneIsPickedBeforeTheNoticesAndItsAttributionIsStored) {
  open(QorKind::ir);
  script->tone = T3kPick{.kind = QorKind::ir, .bytes = Bytes{9}, .fileName = "tone.wav", .slotName = "Tone IR"};
  press("t3k-load");
  EXPECT_EQ(script->log, (Log{"tone ir 3 10", "risk", "ble", "upload ir 2 tone.wav", "remember ir 3 Tone IR"}));
  delete cell;

  // A model's bytes that are not all UTF-8 are read with replacement characters, not refused.
  script->log.clear();
  open(QorKind::clone);
  const std::string text = "{\"architecture\":\"WaveNet\",\"note\":\"\xff\"}";
  script->tone = T3kPick{.kind = QorKind::clone, .bytes = Bytes(text.begin(), text.end()), .fileName = "tone.nam",
                         .slotName = "Tone Amp"};
  press("t3k-load");
  press("nam-level-import-as-is");
  EXPECT_EQ(script->log, (Log{"tone clone 3 15", "risk", "ble", "upload clone 2 tone.nam", "remember clone 3 Tone Amp"}));
  EXPECT_EQ(script->uploadedText, "{\"architecture\":\"WaveNet\",\"note\":\"\xEF\xBF\xBD\"}");

  script->log.clear();
  script->tone.reset();
  press("t3k-load");
  EXPECT_EQ(script->log, (Log{"tone clone 3 15"})) << "no pick, no notices";

  script->log.clear();
  container.set(presetLoadingProvider, true);
  press("t3k-load");
  EXPECT_TRUE(script->log.empty()) << "nothing while a preset loads";
}

TEST_F(UserSlotActionsTest, TheRenameDialogSendsTheTrimmedNameWithinTheSlotsLimit) {
  for (const QorKind kind : {QorKind::ir, QorKind::clone}) {
    SCOPED_TRACE(kindOf(kind));
    script->log.clear();
    open(kind);
    press("slot-rename");
    EXPECT_EQ(textOf("rename-slot-title"), kind == QorKind::ir ? "Rename User IR 3" : "Rename User Profile 3");
    EXPECT_EQ(textOf("rename-slot-counter"), kind == QorKind::ir ? "4/10" : "4/15");
    QLineEdit* editor = find<ZumbField>("rename-slot-field")->editor();
    editor->selectAll();
    QTest::keyClicks(editor, "ABCDEFGHIJKLMNOPQ");
    EXPECT_EQ(editor->text(), kind == QorKind::ir ? "ABCDEFGHIJ" : "ABCDEFGHIJKLMNO") << "the next character is refused";

    editor->selectAll();
    QTest::keyClicks(editor, "   ");
    EXPECT_FALSE(find<ZumbButton>("rename-slot-confirm")->params().onPressed) << "blanks only";
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_EQ(dialogs(), std::vector<QString>{"rename-slot-dialog"}) << "Enter does nothing while empty";

    editor->selectAll();
    QTest::keyClicks(editor, " Hall ");
    press("rename-slot-confirm");
    EXPECT_TRUE(dialogs().empty());
    EXPECT_EQ(script->log, (Log{"rename " + kindOf(kind) + " 2 Hall", "forget " + kindOf(kind) + " 3"}));

    script->log.clear();
    press("slot-rename");
    press("rename-slot-cancel");
    EXPECT_TRUE(script->log.empty());
    delete cell;
  }
}

TEST_F(UserSlotActionsTest, AClearForgetsTheAttributionOnlyWhenThePedalCommittedIt) {
  struct Case {
    const char* what;
    const char* press;  // null: a press on the barrier
    bool commits;
    Log log;
  };
  for (const Case& c : {
           Case{"cleared", "clear-slot-confirm", true, {"clear ir 2", "forget ir 3"}},
           Case{"not committed", "clear-slot-confirm", false, {"clear ir 2"}},
           Case{"cancelled", "clear-slot-cancel", true, {}},
           Case{"barrier", nullptr, true, {}},
       }) {
    SCOPED_TRACE(c.what);
    script->log.clear();
    script->clearCommits = c.commits;
    open(QorKind::ir);
    press("slot-clear");
    EXPECT_EQ(textOf("clear-slot-title"), "Clear User IR 3?");
    EXPECT_EQ(textOf("clear-slot-line"), "This erases the loaded impulse response.");
    if (c.press) {
      press(c.press);
    } else {
      QTest::mouseClick(find<DialogLayer>("zumb-dialog-layer"), Qt::LeftButton, {}, {3, 3});
      settle();
    }
    EXPECT_TRUE(dialogs().empty());
    EXPECT_EQ(script->log, c.log);
    delete cell;
  }
}

TEST_F(UserSlotActionsTest, TheCloButtonShowsOnlyInTheSlotTheCloneWasMadeForAndSavesIt) {
  auto* slot3 = w->add(new UserProfileActions(container, {.slot = 2, .enabled = true, .name = "A"}), {20, 20});
  auto* slot4 = w->add(new UserProfileActions(container, {.slot = 3, .enabled = true, .name = "B"}), {20, 200});
  auto shown = [&](QWidget* row, int number) {
    auto* button = row->findChild<ZumbButton*>(QString("clo-download-%1").arg(number));
    return button && button->isVisible();
  };
  EXPECT_FALSE(shown(slot3, 3));
  EXPECT_FALSE(shown(slot4, 4));
  // Converted for slot index 2: slot number 3.
  container.set(qorLastConvertedCloProvider,
                std::optional(ConvertedClo{.bytes = Bytes{7, 7}, .name = "Amber: Crunch/2", .slot = 2}));
  EXPECT_TRUE(shown(slot3, 3));
  EXPECT_FALSE(shown(slot4, 4));

  struct Case {
    const char* what;
    std::optional<std::string> path;
    std::optional<std::string> error;
    std::optional<std::string> status;
  };
  for (const Case& c : {
           Case{"saved", "/clones/Amber.clo", std::nullopt, ".clo saved: /clones/Amber.clo"},
           Case{"cancelled", std::nullopt, std::nullopt, "before"},
           Case{"failed", "/ro/Amber.clo", "disk full", ".clo not saved: disk full"},
       }) {
    SCOPED_TRACE(c.what);
    container.set(presetLoadStatusProvider, std::optional<std::string>("before"));
    windows->saveAnswers.push_back(c.path);
    windows->writeError = c.error;
    QTest::mouseClick(slot3->findChild<ZumbButton*>("clo-download-3"), Qt::LeftButton, {}, {10, 10});
    settle();
    EXPECT_EQ(status(), c.status);
    ASSERT_FALSE(windows->saveWindows.empty());
    EXPECT_EQ(windows->saveWindows.back().title, "Save the converted .clo");
    EXPECT_EQ(windows->saveWindows.back().suggestedName, "Amber__Crunch_2.clo") << "no path characters";
    EXPECT_TRUE(shown(slot3, 3)) << "the clone stays on offer";
  }
  if (windows->files.count("/clones/Amber.clo")) EXPECT_EQ(windows->files.at("/clones/Amber.clo"), (Bytes{7, 7}));
  delete slot3;
  delete slot4;
}

}  // namespace
}  // namespace zumbralo
