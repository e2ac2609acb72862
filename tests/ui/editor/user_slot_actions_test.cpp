/*
 * Drives the load, rename, clear, TONE3000 and .clo buttons of a user slot through real clicks and
 * checks the dialogs, status line, pedal names and credits that result. A fixture joins a provider
 * container, a demo pedal and a test window on one virtual clock, so uploads and conversions run
 * only as a test advances time. The usual path is to script a file or answer, open a cell, press a
 * button, run finishWork, then compare. Cells count slots from zero, while labels, credit keys and
 * the .clo button's key count from one.
 */
#include "zumbralo/ui/editor/user_slot_actions.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include <QDateTime>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/notice_answers.h"
#include "tests/ui/kit/user_click.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/clone_import.h"
#include "zumbralo/state/clone_slot_upload.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/qor/demo/demo_mode.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/model/data_assets.h"
#include "tests/model/stock_pedal_fixtures.h"
#include "tests/model/wav_fixtures.h"
#include "tests/support/clock_environment.h"
#include "tests/support/scripted_converter.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/t3k/t3k_attribution.h"
#include "zumbralo/t3k/t3k_service.h"
#include "zumbralo/ui/t3k/t3k_dialogs.h"
#include "zumbralo/ui/t3k/t3k_pick_flow.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_field.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test::KitWindow;
using Log = std::vector<std::string>;

// What the scripted notices answer and what they were asked, with every change of the stored
// TONE3000 credits, in order. The slot services themselves run for real, on the stock pedal of
// demo mode; files come from the fake file windows, tones from the mock TONE3000 service and
// conversions from a scripted converter.
struct Script {
  // Holds what the notices were asked along with credit changes, so one comparison covers both and
  // their order.
  Log log;
  // Read by press() just after its click, so a test sets it before pressing.
  bool risk = true;
  bool ble = true;
};
using ScriptPtr = std::shared_ptr<Script>;

// Matches the prefix of a credit's key, so that a test can build the expected log line for either
// kind.
std::string kindOf(QorKind kind) { return kind == QorKind::ir ? "ir" : "clone"; }

// "ir:3" as the log writes it: "ir 3".
std::string spaced(std::string key) {
  // The key must hold a colon: without one, find returns npos and the index lies outside the
  // string.
  key[key.find(':')] = ' ';
  return key;
}

// A credit every slot holds at the start, so that dropping one shows in the log.
T3kAttribution seedCredit() {
  // Tests that expect a "remember" line need a credit that differs from this one, since storing an
  // equal credit logs nothing.
  T3kAttribution credit;
  credit.toneId = 1;
  credit.toneTitle = "Seed";
  credit.slotName = "Seed";
  return credit;
}

// Builds a decaying impulse of 400 samples: 0.9, then 0.45, then 0.3 and so on, so the peak is the
// first sample and stays below full scale.
Bytes roomWav() {
  std::vector<double> samples(400);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.9 / static_cast<double>(i + 1);
  return fixtures::wavFile(samples, 48000, 24, 1);
}

// Valid JSON is enough here: the load has to get past the format check, and the scripted converter
// only records the text.
const std::string kModel = R"({"architecture":"WaveNet","config":{}})";

// Stands behind qorUploadResyncProvider through the override in the container, so a test can
// switch resync on and off while the container lives.
const StateProvider<bool> testResyncProvider("testResyncProvider", false);

class UserSlotActionsTest : public ::testing::Test {
 protected:
  // The order matters: the credits are seeded before the listener is attached, so seeding leaves
  // no lines in the log, and the demo variant is set before the demo connection is started.
  UserSlotActionsTest() {
    ScriptPtr s = script;
    // Over Bluetooth; the demo pedal is no real one, so an upload meets the risk notice alone.
    container.set(transportKindProvider, TransportKind::ble);
    // Fills keys ir:1 to ir:10 and clone:1 to clone:10. A slot numbered above 10 has no credit to
    // lose.
    for (const QorKind kind : {QorKind::ir, QorKind::clone}) {
      for (int n = 1; n <= 10; ++n) container.notifier(t3kAttributionProvider).put(kind, n, seedCredit());
    }
    // Works out what changed by comparing the whole table before and after. A key that vanished
    // logs "forget ir 3"; a key that is new or holds a different credit logs "remember ir 3 " and
    // the credit's slot name. The script is captured as a shared pointer, so the listener keeps it
    // alive.
    credits = container.listen(t3kAttributionProvider, [s](const T3kAttributionTable* before, const T3kAttributionTable& now) {
      // Without an earlier table there is nothing to compare, and every seed would be logged as
      // remembered.
      if (!before) return;
      for (const auto& [key, credit] : *before) {
        if (!now.count(key)) s->log.push_back("forget " + spaced(key));
      }
      for (const auto& [key, credit] : now) {
        const auto old = before->find(key);
        if (old == before->end() || !(old->second == credit)) s->log.push_back("remember " + spaced(key) + " " + credit.slotName);
      }
    });

    container.set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::stock));
    // The connection is a task on the virtual clock, so it makes progress only while runUntil
    // moves that clock, for at most 60 virtual seconds.
    const auto connected = test_support::start<void>(clock, connectDemo(container));
    test_support::runUntil(*clock, [&] { return connected->done; }, 60s);
    clock->advance(2s);
  }
  ~UserSlotActionsTest() override {
    // The cell goes before its window, and both before the container they read from. The pointer
    // is null if a test or the window already deleted the cell, and deleting null does nothing.
    delete cell;
    w.reset();
  }

  // The slot counts from zero: slot 2 is the cell labelled User IR 3 or User Profile 3, with the
  // credit key ir:3 or clone:3. The name "Room" is what the rename dialog starts with, hence its
  // counter of 4.
  void open(QorKind kind, int slot = 2, bool enabled = true) {
    UserSlotActions::Params params{.slot = slot, .enabled = enabled, .name = "Room"};
    if (kind == QorKind::ir) {
      cell = w->add(new UserIrActions(container, params));
    } else {
      cell = w->add(new UserProfileActions(container, params));
    }
  }
  // The next file window answers with this file, or is cancelled.
  void nextPick(std::optional<std::pair<std::string, Bytes>> file) {
    // Drops an answer an earlier case left unused, for instance when the risk notice was declined
    // and no window opened. Otherwise the next window would take the stale one.
    windows->openAnswers.clear();
    if (file) {
      windows->scriptPick(file->first, file->second);
    } else {
      windows->openAnswers.push_back(std::nullopt);
    }
  }

  void pickRoom() { nextPick(std::pair<std::string, Bytes>("/irs/room.wav", roomWav())); }
  void pickPlexi() { nextPick(std::pair<std::string, Bytes>("/models/plexi.nam", Bytes(kModel.begin(), kModel.end()))); }

  template <typename T = QWidget>
  T* find(const QString& key) const {
    // Returns null when no descendant of the window has this object name and type, which tests use
    // to show that a dialog or button is absent.
    return w->window->findChild<T*>(key);
  }
  // Taps the cell's TONE3000 load button and lets the splash fade in.
  void loadFromT3k() {
    // Unlike press(), this answers no notices, so a notice that came up before the tone was picked
    // would stay unanswered. It does not require the button to react, which lets a test check that
    // nothing opens while a preset loads.
    auto* load = find<T3kLoadButton>("t3k-load");
    ASSERT_TRUE(load);
    QTest::mouseClick(load, Qt::LeftButton, {}, {10, 10});
    settle();
    settle();
  }
  // Presses the button and lets what it opened fade in.
  void press(const QString& key) {
    // Clicks, waits for the fade, then answers the notices the click brought up, so on return the
    // flow has moved past them to a dialog, an upload or its end. The assertions leave this helper
    // but not the calling test, which goes on after a failure here.
    auto* button = find<ZumbButton>(key);
    ASSERT_TRUE(button) << key.toStdString();
    // A click on a disabled button would do nothing, and tests that expect no effect would then
    // pass for the wrong reason.
    ASSERT_TRUE(button->params().onPressed) << key.toStdString() << " is disabled";
    QTest::mouseClick(button, Qt::LeftButton, {}, {10, 10});
    settle();
    // Copied at each press, so a change to the script between two presses takes effect at the
    // second.
    notices.risk = script->risk;
    notices.ble = script->ble;
    notices.answer([this] { settle(); });
  }
  // Runs pending work first so that a dialog can open, then moves the clock by one transition to
  // end its fade, then handles what the end of the fade set off.
  void settle() {
    w->settle();
    w->advance(DialogLayer::transition);
    w->settle();
  }
  // Lets the pedal and the dialogs run until the slot's work is over.
  void finishWork(Millis limit = 120s) {
    // Advances in steps of 50 ms while a load is marked as running, at most 2400 steps for the
    // default 120 s. It reports nothing if the limit is reached, so tests check
    // presetLoadingProvider or the open dialogs afterwards. The settle at the end lets the last
    // dialog fade in or out.
    for (Millis spent{0}; spent < limit && container.read(presetLoadingProvider); spent += 50ms) w->advance(50ms);
    settle();
  }
  // The dialogs open now, by their pages' keys.
  std::vector<QString> dialogs() const {
    // Skips layers that are fading out, so a dialog counts as gone as soon as it starts to close.
    // The key may sit on the page or on a widget inside it. Dialogs outside this list, such as the
    // TONE3000 splash, are not reported and are looked up with find().
    std::vector<QString> open;
    for (DialogLayer* layer : w->window->findChildren<DialogLayer*>()) {
      if (layer->closing() || !layer->page()) continue;
      QWidget* page = layer->page();
      for (const char* key : {"import-progress-dialog", "import-error-dialog", "nam-level-dialog",
                              "rename-slot-dialog", "clear-slot-dialog", "nam-boost-dialog"}) {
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
  // Looks up a name by the pedal's own id, not by slot number: User IR 2 is 417, User IR 3 is 418
  // and User Profile 3 is 903.
  std::optional<std::string> nameOf(std::int64_t id) {
    const std::map<std::int64_t, std::string> names = container.read(userNamesProvider);
    const auto it = names.find(id);
    return it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  // Covers windows that open files; those that save are kept apart in saveWindows.
  std::vector<std::string> windowTitles() const {
    std::vector<std::string> titles;
    for (const auto& request : windows->openWindows) titles.push_back(request.title);
    return titles;
  }

  // Declaration order matters from here on: the container's overrides use the script, converter,
  // clock, windows, assets and notices, so those come first and outlive it.
  ScriptPtr script = std::make_shared<Script>();
  std::shared_ptr<test_support::ConverterScript> converter = std::make_shared<test_support::ConverterScript>();
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<FakeFileWindows> windows = std::make_shared<FakeFileWindows>();
  // The fixtures own these assets, so the deleter does nothing; the default one would delete an
  // object this pointer does not own.
  std::shared_ptr<const DataAssets> assets{&fixtures::shippedAssets(), [](const DataAssets*) {}};
  // Looks the window up each time it is needed, because w is declared later and one test replaces
  // it for every case.
  test::NoticeAnswers notices{[this]() -> QWidget* { return w ? w->window.get() : nullptr; }, &script->log};
  // Puts everything outside the slot services under the test's control: time, preferences, file
  // windows, assets, the converter, resync and the tone service.
  ProviderContainer container{
      {overrideClock(clock), notices.prefsOverride(), fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(windows)),
       dataAssetsProvider.overrideWithValue(assets), test_support::scriptedConverter(clock, converter),
       qorUploadResyncProvider.overrideWith([](Ref& ref) { return ref.watch(testResyncProvider); }),
       wallClockProvider.overrideWithValue(WallClock([c = clock] {
         // The wall clock moves with the virtual one: after 90 virtual seconds it reads 10:01:30
         // on the same fixed day, so results do not depend on when the tests run.
         return QDateTime(QDate(2024, 5, 6), QTime(10, 0)).addMSecs(c->now().count());
       })),
       t3kMockModeProvider.overrideWithValue(true),
       transportFactoryProvider.overrideWithValue(TransportFactory([](TransportKind) -> std::unique_ptr<Transport> {
         // Makes an attempt to reach real hardware fail loudly instead of touching a device.
         throw std::logic_error("a real transport was built in demo mode");
       }))}};
  // Shares the virtual clock, so w->advance moves the dialogs and the pedal's work together.
  std::unique_ptr<KitWindow> w = std::make_unique<KitWindow>(QSize{1000, 760}, false, "graphite", 0, clock);
  // Becomes null by itself when the widget is deleted, which tests rely on to see that a cell is
  // gone.
  QPointer<UserSlotActions> cell;
  // Declared last and so destroyed first, before the container it listens to.
  Subscription credits;
};

TEST_F(UserSlotActionsTest, TheCellOffersItsSlotsButtonsOnlyWhileEnabled) {
  // All the buttons still exist while the cell is disabled; what is missing is their onPressed
  // handler.
  open(QorKind::ir, 2, false);
  EXPECT_EQ(cell->objectName(), "ir-slot-2");
  for (const char* key : {"slot-load", "slot-rename", "slot-clear"}) {
    ASSERT_TRUE(find<ZumbButton>(key)) << key;
    EXPECT_FALSE(find<ZumbButton>(key)->params().onPressed) << key;
  }
  ASSERT_TRUE(find<T3kLoadButton>("t3k-load"));
  EXPECT_FALSE(find<T3kLoadButton>("t3k-load")->params().onPressed);
  delete cell;
  open(QorKind::clone, 4, true);
  // The object name keeps the zero-based slot 4, while the label and the .clo button's key say 5.
  EXPECT_EQ(cell->objectName(), "clone-slot-4");
  EXPECT_EQ(cell->slotLabel(), "User Profile 5");
  for (const char* key : {"slot-load", "slot-rename", "slot-clear"}) {
    EXPECT_TRUE(find<ZumbButton>(key)->params().onPressed) << key;
  }
  EXPECT_TRUE(find<T3kLoadButton>("t3k-load")->params().onPressed);
  EXPECT_TRUE(find<ZumbButton>("clo-download-5")) << "a clone slot has its .clo button";
}

TEST_F(UserSlotActionsTest, AnIrLoadPassesTheNoticesPicksUploadsUnderProgressAndDropsTheAttribution) {
  open(QorKind::ir, 1);
  pickRoom();
  std::vector<std::string> counts;
  // Attached before the press so that the first count is caught. Each status with the prefix is
  // cut down to its numbers, as in "1/112".
  const Subscription onStatus = container.listen(
      presetLoadStatusProvider, [&counts](const std::optional<std::string>*, const std::optional<std::string>& next) {
        if (next && next->starts_with("Uploading IR… ")) counts.push_back(next->substr(std::string("Uploading IR… ").size()));
      });
  press("slot-load");
  // The Bluetooth notice does not appear although ble is true, since the demo pedal is no real
  // one.
  EXPECT_EQ(script->log, (Log{"risk"}));
  EXPECT_EQ(windowTitles(), std::vector<std::string>{"Load IR into User IR 2"});
  EXPECT_EQ(windows->openWindows.at(0).extensions, std::vector<std::string>{"wav"});
  EXPECT_EQ(dialogs(), std::vector<QString>{"import-progress-dialog"});
  EXPECT_EQ(textOf("import-progress-title"), "Importing to User IR 2");
  finishWork();
  EXPECT_TRUE(dialogs().empty()) << "the progress dialog closes";
  EXPECT_EQ(status(), "IR \"room\" → User IR 2");
  EXPECT_EQ(nameOf(417), "room") << "read back from the pedal";
  ASSERT_EQ(counts.size(), 112u);
  EXPECT_EQ(counts.front(), "1/112");
  EXPECT_EQ(counts.back(), "112/112");
  // A file from disk has no TONE3000 source, so the credit of the slot's old content has to go
  // once the upload is through.
  EXPECT_EQ(script->log.back(), "forget ir 2");
  EXPECT_FALSE(container.read(presetLoadingProvider));
}

TEST_F(UserSlotActionsTest, ALoadEndsQuietlyWhereTheUserSaysNo) {
  struct Case {
    const char* what;
    bool loading;
    bool risk;
    bool ble;
    bool picked;
    Log log;
    std::size_t windows;
  };
  // The cases follow the order of the checks in the flow: a running load stops it before any
  // notice, a declined notice before the file window, and a cancelled window before the upload.
  for (const Case& c : {
           Case{"a preset loads", true, true, true, true, {}, 0},
           Case{"risk notice declined", false, false, true, true, {"risk"}, 0},
           Case{"file window cancelled", false, true, true, false, {"risk"}, 1},
       }) {
    SCOPED_TRACE(c.what);
    script->log.clear();
    windows->openWindows.clear();
    script->risk = c.risk;
    script->ble = c.ble;
    if (c.picked) {
      pickRoom();
    } else {
      nextPick(std::nullopt);
    }
    // The button stays enabled, as that comes from the cell's params, so the first case shows that
    // the flow itself refuses to start. The later cases set the flag back to false.
    container.set(presetLoadingProvider, c.loading);
    open(QorKind::ir);
    press("slot-load");
    EXPECT_EQ(script->log, c.log);
    EXPECT_EQ(windows->openWindows.size(), c.windows);
    EXPECT_TRUE(dialogs().empty());
    delete cell;
  }
}

TEST_F(UserSlotActionsTest, AFailedUploadOffersARetryOfTheSameFileOnlyWhenOneCanSucceed) {
  open(QorKind::ir);
  container.set(testResyncProvider, true);
  // One fault makes the first upload fail and leaves the retry to succeed. Resync is on as well,
  // which is what lets the error dialog offer a retry.
  container.read(qorMockPedalProvider)->setUploadFaults(1);
  pickRoom();
  press("slot-load");
  finishWork();
  EXPECT_EQ(dialogs(), std::vector<QString>{"import-error-dialog"}) << "the progress dialog is closed first";
  EXPECT_EQ(textOf("import-error-title"), "IR import failed");
  press("import-error-retry");
  finishWork();
  // The single "risk" comes from the first press: the retry reuses the consent and the file
  // already given.
  EXPECT_EQ(script->log, (Log{"risk", "forget ir 3"})) << "no new notice";
  EXPECT_EQ(windowTitles().size(), 1u) << "no new file window";
  EXPECT_EQ(nameOf(418), "room");
  EXPECT_TRUE(dialogs().empty());

  script->log.clear();
  // Sending this file again would fail in the same way, so the dialog has no Retry button even
  // though resync is still on.
  nextPick(std::pair<std::string, Bytes>("/irs/notes.txt", Bytes{'n', 'o'}));
  press("slot-load");
  finishWork();
  EXPECT_EQ(textOf("import-error-message"), "Could not read this WAV file:\nnot a WAV file");
  EXPECT_FALSE(find<ZumbButton>("import-error-retry"));
  press("import-error-ok");
  EXPECT_EQ(script->log, (Log{"risk"})) << "a failed load keeps the attribution";
  EXPECT_TRUE(dialogs().empty());
  EXPECT_FALSE(container.read(presetLoadingProvider));
}

TEST_F(UserSlotActionsTest, AModelThatIsNotUtf8IsReportedWithoutAConversion) {
  open(QorKind::clone);
  // The byte 0xFF cannot occur in UTF-8, so this fails on the text itself, before the JSON is
  // looked at and before the level dialog.
  nextPick(std::pair<std::string, Bytes>("/models/bad.nam", Bytes{'{', 0xFF, '}'}));
  press("slot-load");
  EXPECT_EQ(textOf("import-error-title"), "NAM load failed");
  EXPECT_EQ(textOf("import-error-message"), "the model file is not UTF-8 text");
  EXPECT_FALSE(find<ZumbButton>("import-error-retry"));
  EXPECT_EQ(windowTitles(), std::vector<std::string>{"Load NAM profile into User Profile 3"});
  EXPECT_EQ(converter->calls, 0);
}

TEST_F(UserSlotActionsTest, ACellMadeAgainDuringTheUploadLeavesTheFlowOnTheWindow) {
  // The module editor makes the cell again when a load changes what its slot shows: the flow is
  // the window's, so a failure still offers its retry after the cell is gone.
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails);
    // The first pass ends with the credit forgotten, so the second needs a new one to lose. It is
    // stored before the log is cleared, because putting it back logs a "remember" line.
    container.notifier(t3kAttributionProvider).put(QorKind::ir, 3, seedCredit());
    script->log.clear();
    open(QorKind::ir);
    container.set(testResyncProvider, fails);
    if (fails) container.read(qorMockPedalProvider)->setUploadFaults(1);
    pickRoom();
    press("slot-load");
    // Far enough to have the upload under way, yet short of its end, so the cell goes in the
    // middle of it.
    w->advance(100ms);
    cell->deleteLater();
    settle();
    // Proves the deferred deletion really ran; otherwise the rest would pass with the cell still
    // there.
    ASSERT_FALSE(cell);
    EXPECT_EQ(dialogs(), std::vector<QString>{"import-progress-dialog"}) << "the upload runs on";
    finishWork();
    if (fails) {
      EXPECT_EQ(dialogs(), std::vector<QString>{"import-error-dialog"});
      EXPECT_EQ(script->log, (Log{"risk"})) << "a failed upload keeps the attribution";
      press("import-error-retry");
      finishWork();
    }
    EXPECT_TRUE(dialogs().empty());
    EXPECT_EQ(script->log.back(), "forget ir 3") << "the slot holds new content";
  }
}

TEST_F(UserSlotActionsTest, AFlowWhoseWindowGoesAtAnyStepEndsThereQuietly) {
  std::vector<std::string> reported;
  // Errors of tasks nobody awaits go to this reporter, so a flow that throws after its window went
  // is noticed. The earlier reporter is put back at the end, because this one refers to a local
  // vector.
  const DetachedErrorReporter before = setDetachedErrorReporter(
      [&reported](const std::string& what, const std::string& error) { reported.push_back(what + ": " + error); });
  // Unlike press(), this leaves a notice open and unanswered, which is how a case can stop the
  // flow at that point. It also accepts controls that are not a ZumbButton.
  const auto tap = [this](const QString& key) {
    auto* control = find<QWidget>(key);
    ASSERT_TRUE(control) << key.toStdString();
    test::userClick(control);
    settle();
  };
  // An upload that fails once and may be retried.
  const auto startFailingUpload = [this] {
    container.set(testResyncProvider, true);
    container.read(qorMockPedalProvider)->setUploadFaults(1);
    pickRoom();
    press("slot-load");
  };
  // One point at which the flow waits for the user or the pedal, with the step that leads there
  // and the one that wakes the flow afterwards.
  struct Case {
    const char* what;
    QorKind kind;
    std::function<void()> reach;  // runs the flow up to the await
    std::function<void()> after;  // what the user does once the window's content went
    bool sends = false;           // the upload under way reports in the status line
    Log answered{};               // what answering the notice logs
  };
  const std::vector<Case> cases = {
      {"the risk notice", QorKind::ir, [&] { pickRoom(); tap("slot-load"); }, [&] { notices.answer([this] { settle(); }); },
       false, {"risk"}},
      {"the level dialog", QorKind::clone, [&] { pickPlexi(); press("slot-load"); }, [&] { tap("nam-level-import-as-is"); }},
      {"the upload", QorKind::ir,
       [&] {
         startFailingUpload();
         w->advance(100ms);
       },
       [&] { finishWork(); }, true},
      {"the retry", QorKind::ir,
       [&] {
         startFailingUpload();
         finishWork();
       },
       [&] { tap("import-error-retry"); }},
      {"the rename dialog", QorKind::clone, [&] { tap("slot-rename"); }, [&] { tap("rename-slot-confirm"); }},
      {"the clear dialog", QorKind::ir, [&] { tap("slot-clear"); }, [&] { tap("clear-slot-confirm"); }},
      {"the TONE3000 splash", QorKind::ir, [&] { loadFromT3k(); }, [&] { tap("t3k-splash-start"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case deletes its window's content, so the next needs a window of its own.
    w = std::make_unique<KitWindow>(QSize{1000, 760}, false, "graphite", 0, clock);
    script->log.clear();
    windows->openWindows.clear();
    container.set(presetLoadStatusProvider, std::optional<std::string>("before"));
    open(c.kind);
    c.reach();
    // These values are taken after the flow reached its waiting point, so the checks below see
    // only what happened once the content was gone.
    const std::size_t opened = windows->openWindows.size();
    const int conversions = converter->calls;
    Log logged = script->log;
    logged.insert(logged.end(), c.answered.begin(), c.answered.end());
    const std::optional<std::string> shown = status();
    // The window's content, the flow's stable context with it, goes; its dialogs stay open.
    delete w->scope;
    settle();
    c.after();
    // An upload already under way is not cut off: it runs to its end and must still clear the
    // loading flag.
    finishWork();
    EXPECT_TRUE(dialogs().empty()) << "nothing more is shown";
    EXPECT_EQ(windows->openWindows.size(), opened) << "no file window";
    EXPECT_EQ(converter->calls, conversions) << "no conversion";
    EXPECT_EQ(script->log, logged) << "no notice, no new attribution";
    // The status is compared with its text at the waiting point, except for the running upload,
    // which goes on reporting its progress.
    if (!c.sends) EXPECT_EQ(status(), shown) << "nothing sent";
    EXPECT_FALSE(container.read(presetLoadingProvider));
    // A case may end with its fault unused or resync still on, and the next one would inherit
    // them.
    container.set(testResyncProvider, false);
    container.read(qorMockPedalProvider)->setUploadFaults(0);
  }
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(reported.empty()) << reported.front();
  setDetachedErrorReporter(before);
}

TEST_F(UserSlotActionsTest, AnUnreadableModelIsRefusedWithTheFormatsBeforeTheLevelDialog) {
  open(QorKind::clone);
  // The bytes are valid UTF-8 but not JSON, so the load passes the text check and stops at the
  // format check.
  nextPick(std::pair<std::string, Bytes>("/models/broken.nam", Bytes{'{', 'n', 'o', 't'}));
  press("slot-load");
  EXPECT_EQ(dialogs(), std::vector<QString>{"import-error-dialog"});
  EXPECT_EQ(textOf("import-error-title"), "Unsupported model format");
  EXPECT_EQ(textOf("import-error-message"),
            "This .nam is a \"unreadable (not valid .nam JSON)\" model, which the clone converter can't convert.");
  EXPECT_TRUE(find<KitText>("import-error-formats"));
  EXPECT_EQ(script->log, (Log{"risk"}));
  EXPECT_EQ(converter->calls, 0);
}

TEST_F(UserSlotActionsTest, ACloneGoesIntoUserProfileThreeWithItsProgressAndItsFileSaved) {
  auto preferences = container.read(appearancePrefsProvider);
  // With this preference on, the .clo is written as part of the load, to the path queued in
  // saveAnswers.
  preferences->saveNamSaveClo(true);
  // Each step is a wait followed by the fraction reported after it: 0.25 at 2 s, 0.5 at 4 s and
  // 0.75 at 6 s.
  converter->progress = {{2s, 0.25}, {2s, 0.5}, {2s, 0.75}};
  windows->saveAnswers = {"/clones/plexi.clo"};
  open(QorKind::clone);
  pickPlexi();
  press("slot-load");
  EXPECT_EQ(dialogs(), std::vector<QString>{"nam-level-dialog"});
  press("nam-level-import-as-is");
  EXPECT_EQ(dialogs(), std::vector<QString>{"import-progress-dialog"});
  ASSERT_TRUE(container.read(cloneImportProvider));
  EXPECT_EQ(container.read(cloneImportProvider)->phase, ImportPhase::converting);
  // At 4.5 s the second step is done and the third is due at 6 s, so the fraction is 0.5, with
  // room for the time spent in fades. Two more seconds pass the last step.
  w->advance(4500ms);
  EXPECT_EQ(container.read(cloneImportProvider)->convertFraction, 0.5);
  w->advance(2s);
  int uploadingAt = -1;
  // Samples the import every 50 ms, for at most 20 virtual seconds, until its record is cleared.
  // uploadingAt keeps the first round in which something had been sent and stays -1 if that was
  // never seen.
  for (int i = 0; i < 400 && container.read(cloneImportProvider); ++i) {
    const CloneImportProgress now = *container.read(cloneImportProvider);
    if (now.phase == ImportPhase::uploading && now.sent > 0 && uploadingAt < 0) uploadingAt = i;
    if (now.phase == ImportPhase::uploading) {
      EXPECT_EQ(now.total, 146);
    }
    w->advance(50ms);
  }
  EXPECT_GE(uploadingAt, 0) << "the record went to uploading";
  finishWork();
  EXPECT_TRUE(dialogs().empty());
  EXPECT_EQ(converter->lastModel, kModel);
  EXPECT_EQ(nameOf(903), "plexi");
  EXPECT_EQ(status(), "Clone \"plexi\" → User Profile 3 · .clo saved: /clones/plexi.clo");
  EXPECT_EQ(windows->files.at("/clones/plexi.clo"), CloCodec::encode(converter->profile));
  // This slot counts from one, which is why the button for number 3 appears in the cell opened
  // with slot 2.
  EXPECT_EQ(container.read(qorLastConvertedCloProvider)->slot, 3);
  EXPECT_TRUE(find<ZumbButton>("clo-download-3")->isVisible());
  EXPECT_EQ(script->log.back(), "forget clone 3");
}

TEST_F(UserSlotActionsTest, ACloneLoadConvertsAtTheChosenLevelAndRetriesWithoutConvertingAgain) {
  open(QorKind::clone);
  pickPlexi();
  press("slot-load");
  press("nam-level-cancel");
  EXPECT_EQ(converter->calls, 0) << "no level, no conversion";

  // Refused by the converter: the formats, and no retry of what cannot succeed.
  converter->failure = "invalid .nam: no config";
  pickPlexi();
  press("slot-load");
  press("nam-level-import-as-is");
  finishWork();
  EXPECT_EQ(textOf("import-error-title"), "Import failed");
  EXPECT_EQ(textOf("import-error-message"), "Conversion failed:\ninvalid .nam: no config");
  EXPECT_TRUE(find<KitText>("import-error-formats"));
  EXPECT_FALSE(find<ZumbButton>("import-error-retry"));
  press("import-error-ok");
  EXPECT_FALSE(container.read(presetLoadingProvider));

  // A lost upload with the firmware's resync: Retry sends the same clone without converting.
  converter->failure.reset();
  container.set(testResyncProvider, true);
  container.read(qorMockPedalProvider)->setUploadFaults(1);
  // The counts below build on this one: the first conversion makes it before + 1, the retry of the
  // lost upload adds none, the timed-out conversion makes it before + 2 and its retry before + 3.
  const int before = converter->calls;
  pickPlexi();
  press("slot-load");
  press("nam-level-import-as-is");
  finishWork();
  EXPECT_EQ(textOf("import-error-title"), "Import failed");
  press("import-error-retry");
  finishWork();
  EXPECT_TRUE(dialogs().empty());
  EXPECT_EQ(converter->calls, before + 1) << "the retry converts nothing";
  EXPECT_EQ(nameOf(903), "plexi");

  // A time-out can be retried, and that converts again.
  converter->timeout = true;
  pickPlexi();
  press("slot-load");
  press("nam-level-import-as-is");
  finishWork();
  // The expected text is taken from the error type itself, so the test does not depend on its
  // wording.
  EXPECT_EQ(textOf("import-error-message"), QString::fromStdString(CloConversionTimeout(30min, true).message()));
  // Has to be switched off before the retry, which converts again and would otherwise time out
  // once more.
  converter->timeout = false;
  press("import-error-retry");
  finishWork();
  EXPECT_TRUE(dialogs().empty());
  EXPECT_EQ(converter->calls, before + 3);

  // Cancelled in the progress dialog: no dialog after it.
  converter->untilCancelled = true;
  pickPlexi();
  press("slot-load");
  press("nam-level-import-as-is");
  press("clone-import-cancel");
  finishWork();
  EXPECT_TRUE(dialogs().empty()) << "a cancelled conversion ends without a dialog";
  EXPECT_EQ(status(), "NAM conversion cancelled — nothing was sent");
  EXPECT_FALSE(container.read(presetLoadingProvider));
}

TEST_F(UserSlotActionsTest, AToneIsPickedBeforeTheNoticesAndItsAttributionIsStoredAfterTheUpload) {
  // User IR 3 from the mock service: the splash, the simulated picker's cab, its second file.
  open(QorKind::ir);
  loadFromT3k();
  press("t3k-splash-start");
  press("t3k-mock-pick-9002");
  ASSERT_TRUE(find<T3kModelPickerDialog>("t3k-picker"));
  // The index counts from zero, so this picks the second file; the model name checked below
  // confirms it.
  find<T3kModelPickerDialog>("t3k-picker")->select(1);
  EXPECT_TRUE(script->log.empty()) << "no notice before the pick";
  press("t3k-picker-download");
  finishWork();
  // Just two lines: the notice and the new credit. The old credit is replaced in one change, so no
  // "forget" line comes between.
  ASSERT_EQ(script->log.size(), 2u);
  EXPECT_EQ(script->log[0], "risk");
  const T3kAttribution stored = container.read(t3kAttributionProvider).at("ir:3");
  EXPECT_EQ(stored.toneId, 9002);
  EXPECT_EQ(stored.modelName, "Mock 4x12 V30 R121");
  EXPECT_EQ(script->log[1], "remember ir 3 " + stored.slotName);
  EXPECT_EQ(nameOf(418), stored.slotName) << "read back from the pedal under the tone's name";
  delete cell;

  // User Profile 3 from the sample amp, through the conversion.
  script->log.clear();
  open(QorKind::clone);
  loadFromT3k();
  press("t3k-splash-start");
  press("t3k-mock-pick-9001");
  press("t3k-picker-download");
  press("nam-level-import-as-is");
  finishWork();
  ASSERT_EQ(script->log.size(), 2u);
  EXPECT_EQ(script->log[0], "risk");
  EXPECT_EQ(container.read(t3kAttributionProvider).at("clone:3").toneId, 9001);
  // Searching backwards from position 0 can match only at the start, so this checks that the text
  // begins with a brace.
  EXPECT_EQ(converter->lastModel.rfind("{", 0), 0u) << "the model's text went to the converter";

  // The splash cancelled: no pick, no notices, the credit stays.
  script->log.clear();
  loadFromT3k();
  press("t3k-splash-cancel");
  EXPECT_TRUE(script->log.empty());
  EXPECT_FALSE(find<T3kSplashDialog>("t3k-splash"));

  // Set by hand while the cell stays enabled, so it is the flow that refuses to open the splash.
  container.set(presetLoadingProvider, true);
  loadFromT3k();
  EXPECT_FALSE(find<T3kSplashDialog>("t3k-splash")) << "nothing while a preset loads";
  EXPECT_TRUE(script->log.empty());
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
    // Seventeen letters exceed both limits, 10 for an IR and 15 for a clone, so the text stops at
    // J or at O. They replace the old name because it is selected first.
    QTest::keyClicks(editor, "ABCDEFGHIJKLMNOPQ");
    EXPECT_EQ(editor->text(), kind == QorKind::ir ? "ABCDEFGHIJ" : "ABCDEFGHIJKLMNO") << "the next character is refused";

    editor->selectAll();
    QTest::keyClicks(editor, "   ");
    EXPECT_FALSE(find<ZumbButton>("rename-slot-confirm")->params().onPressed) << "blanks only";
    // Enter reaches the dialog by another path than the button, so the refusal of a blank name has
    // to hold there too.
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_EQ(dialogs(), std::vector<QString>{"rename-slot-dialog"}) << "Enter does nothing while empty";

    editor->selectAll();
    // Six characters are typed and four are sent, as the pedal's name and the status show.
    QTest::keyClicks(editor, " Hall ");
    press("rename-slot-confirm");
    finishWork();
    EXPECT_TRUE(dialogs().empty());
    EXPECT_EQ(status(), kind == QorKind::ir ? "renamed User IR 3" : "renamed User Profile 3");
    EXPECT_EQ(nameOf(kind == QorKind::ir ? 418 : 903), "Hall") << "read back from the pedal";
    EXPECT_EQ(script->log, (Log{"forget " + kindOf(kind) + " 3"}));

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
    QorKind kind;
    int slot;
    const char* press;  // null: a press on the barrier
    Log log;
    std::optional<std::string> status;
  };
  // The two cleared cases meet slots whose seed credit is still in place; clearing the same slot
  // again would log nothing, as there would be no credit left to forget.
  for (const Case& c : {
           Case{"cleared", QorKind::ir, 2, "clear-slot-confirm", {"forget ir 3"},
                "cleared User IR 3 — power-cycle before the next IR edit"},
           Case{"clone cleared", QorKind::clone, 2, "clear-slot-confirm", {"forget clone 3"},
                "cleared User Profile 3 — power-cycle before the next edit"},
           // A slot the pedal does not have: it refuses the clear and commits nothing.
           Case{"not committed", QorKind::ir, 12, "clear-slot-confirm", {}, std::nullopt},
           Case{"cancelled", QorKind::ir, 2, "clear-slot-cancel", {}, "before"},
           Case{"barrier", QorKind::ir, 2, nullptr, {}, "before"},
       }) {
    SCOPED_TRACE(c.what);
    script->log.clear();
    // A marker that shows whether the status line was touched: it must survive a cancelled dialog
    // and must be gone after a refused clear.
    container.set(presetLoadStatusProvider, std::optional<std::string>("before"));
    open(c.kind, c.slot);
    press("slot-clear");
    EXPECT_EQ(textOf("clear-slot-title"), "Clear " + cell->slotLabel() + "?");
    EXPECT_EQ(textOf("clear-slot-line"), c.kind == QorKind::ir ? "This erases the loaded impulse response."
                                                                : "This erases the loaded clone profile.");
    if (c.press) {
      press(c.press);
    } else {
      // The point lies in the corner of the layer, outside the dialog's page, so the press lands
      // on the barrier.
      QTest::mouseClick(find<DialogLayer>("zumb-dialog-layer"), Qt::LeftButton, {}, {3, 3});
      settle();
    }
    finishWork();
    EXPECT_TRUE(dialogs().empty());
    EXPECT_EQ(script->log, c.log);
    if (c.status) {
      EXPECT_EQ(status(), c.status);
    } else {
      // The refusal's wording is left open: it must have replaced the marker and must not claim a
      // clear.
      EXPECT_NE(status(), "before");
      EXPECT_FALSE(status()->starts_with("cleared")) << *status();
    }
    EXPECT_FALSE(container.read(presetLoadingProvider));
    delete cell;
  }
}

TEST_F(UserSlotActionsTest, TheCloButtonShowsOnlyInTheSlotTheCloneWasMadeForAndSavesIt) {
  // Added directly instead of through open(), which keeps track of a single cell, because both
  // rows have to be on the window at once.
  auto* slot3 = w->add(new UserProfileActions(container, {.slot = 2, .enabled = true, .name = "A"}), {20, 20});
  auto* slot4 = w->add(new UserProfileActions(container, {.slot = 3, .enabled = true, .name = "B"}), {20, 200});
  // Needs the button to be visible as well as present, since each clone row owns one that stays
  // hidden until its slot has a clone.
  auto shown = [&](QWidget* row, int number) {
    auto* button = row->findChild<ZumbButton*>(QString("clo-download-%1").arg(number));
    return button && button->isVisible();
  };
  EXPECT_FALSE(shown(slot3, 3));
  EXPECT_FALSE(shown(slot4, 4));
  // The slot here counts from one, so 3 belongs to the row built with slot 2.
  container.set(qorLastConvertedCloProvider,
                std::optional(ConvertedClo{.bytes = Bytes{7, 7}, .name = "Amber: Crunch/2", .slot = 3}));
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
    // Assigned in each case, so a write error would not carry over into a later one.
    windows->writeError = c.error;
    QTest::mouseClick(slot3->findChild<ZumbButton*>("clo-download-3"), Qt::LeftButton, {}, {10, 10});
    settle();
    EXPECT_EQ(status(), c.status);
    ASSERT_FALSE(windows->saveWindows.empty());
    EXPECT_EQ(windows->saveWindows.back().title, "Save the converted .clo");
    // The colon and the slash of "Amber: Crunch/2" each become an underscore, while the space is
    // kept.
    EXPECT_EQ(windows->saveWindows.back().suggestedName, "Amber_ Crunch_2.clo") << "no path characters";
    EXPECT_TRUE(shown(slot3, 3)) << "the clone stays on offer";
  }
  ASSERT_TRUE(windows->files.count("/clones/Amber.clo"));
  // The bytes are written unchanged from the stored clone.
  EXPECT_EQ(windows->files.at("/clones/Amber.clo"), (Bytes{7, 7}));
  delete slot3;
  delete slot4;
}

}  // namespace
}  // namespace zumbralo
