// The restore dialog offscreen, found by its control keys: the sections a file offers on this
// pedal (locked, blocked, the other edition, another pedal model), the plan a preview gives (NAM
// conflicts, Sync, the lines, the changes and notes cut short), the buttons' rules, the preset
// picks and their chooser, the file pick, and a restore on the virtual pedal end to end.
#include "zumbralo/ui/qor/qor_restore_dialog.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/model/stock_pedal_fixtures.h"
#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/notice_answers.h"
#include "zumbralo/device/transport_factory.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/qor/demo/demo_mode.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/ui/qor/qor_restore_picks.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/qor/qor_backup_read.h"
#include "zumbralo/state/qor/qor_backup_ui.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_restore_run.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_surface.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test::KitWindow;

// A backup of `count` presets made on `model`, with global and Qor settings.
QorBackup backupOf(const std::string& model, int count = 50, bool nam = false) {
  QorBackup b;
  b.pedal.model = model;
  // The model is tested before `nam`: an Ember Crate file gets the EC tag even when `nam` is true,
  // while its edition is still set to "nam" on the next line.
  b.pedal.qorTag = model == "Ember Crate" ? "EC-Qor0.6" : nam ? "CV-NAM-Qor1.1" : "CV-Qor1.0.4";
  if (nam) b.pedal.edition = "nam";
  // In microseconds, so this is 1715000000000 ms since the epoch, the same instant from which the
  // first test builds its "Made ..." text.
  b.created = QorBackupTime(std::chrono::microseconds(1715000000000000));
  // The records repeat every ten presets: 0, 10 and 20 hold the same bytes. The empty fields after
  // the record keep scenes out of the file, so the dialog has no scenes section to offer.
  for (int i = 0; i < count; ++i) b.presets.push_back({i, namFactoryRecord(i % 10, false).encode(), {}, {}, false});
  // These two settings groups and the presets are the sections a plain file offers. Global EQ and
  // IR data stay unset here, and a test that needs them adds them itself.
  b.globals = QorGlobals{{"globalVolume", 80}};
  b.qorSettings = {{1, 2}};
  return b;
}

// Taken by value, so the coroutine frame owns its copy and nothing refers back to the preparer
// that made the call.
QCoro::Task<QorRestorePrepared> answer(QorRestorePrepared prepared) { co_return prepared; }

// Stays suspended until the test completes `done`, which holds a preview in its working state for
// as long as the test needs. The frame keeps its own copy of the completer; the copy the test
// keeps wakes it.
QCoro::Task<QorRestorePrepared> waitFor(Completer<QorRestorePrepared> done) { co_return co_await done; }

// The `co_return` after the throw is not reached, but it makes this function a coroutine. The
// exception is then stored in the task and comes out where the preview awaits it, not at the call
// itself.
QCoro::Task<QorRestorePrepared> failing() {
  throw std::runtime_error("the read went wrong");
  co_return QorRestorePrepared{};
}

// A preview that answers `prepared` without reading a pedal.
QorRestorePreparer answering(QorRestorePrepared prepared) {
  // Captured by value and copied again on each call, so the preparer can outlive the caller's
  // variable and be used more than once.
  return [prepared](ProviderContainer&, std::string, std::set<std::string>, std::optional<int>,
                    std::optional<std::set<int>>) { return answer(prepared); };
}

// A request over `file` whose plan the test fills in.
QorRestoreRequest requestOver(const QorBackup& file) {
  // The pedal's side is the same file, so nothing differs and the plan starts empty. What a test
  // puts into the plan or the other fields is therefore all that the dialog has to show.
  QorRestoreRequest request;
  request.backup = file;
  request.pedal = file;
  request.sections = {"presets"};
  return request;
}

// File windows whose open window fails.
class BrokenFileWindows final : public FileWindows {
 protected:
  // As in `failing()`, the trailing `co_return` makes this a coroutine, so the error reaches the
  // flow when it awaits the window.
  QCoro::Task<std::optional<std::string>> showOpenWindow(OpenRequest) override {
    throw std::runtime_error("the file window is not available");
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<std::string>> showSaveWindow(SaveRequest) override { co_return std::nullopt; }
  std::optional<Bytes> readFile(const std::string&) override { return std::nullopt; }
  void writeFile(const std::string&, const Bytes&) override {}
};

// Runs the dialog on one virtual clock that the window and the container share: time passes when a
// test advances it. A test opens a file, presses or flips controls by key, and reads the widgets
// after `settle()`. Long pedal work goes through `work()`.
class QorRestoreDialogTest : public ::testing::Test {
 protected:
  // The window goes while every other member is still alive, so its widgets can still reach the
  // container, the clock and the notices as they are destroyed.
  ~QorRestoreDialogTest() override { w.reset(); }

  void open(const std::string& text) {
    // The anchor is made once and used for later openings too. It belongs to the window, so a test
    // that replaces `w` must set it back to null first.
    if (!anchor) anchor = w->add(new QWidget);
    // The opening task is detached because the test has to go on while the dialog is still open.
    detach(openQorRestoreDialog(anchor, *container, text), "the test's dialog");
    settle();
  }
  void open(const QorBackup& backup) { open(backup.encode()); }

  // The restore dialog open now, or null.
  QorRestoreDialog* dialog() const {
    for (DialogLayer* layer : w->window->findChildren<DialogLayer*>()) {
      // A closed dialog stays in the widget tree until its transition ends. Without this skip a
      // test would still find it right after Cancel.
      if (layer->closing()) continue;
      if (auto* found = qobject_cast<QorRestoreDialog*>(layer->page())) return found;
    }
    return nullptr;
  }
  // The newest open page holding `key`.
  QWidget* openPage(const char* key) const {
    QWidget* found = nullptr;
    for (DialogLayer* layer : w->window->findChildren<DialogLayer*>()) {
      if (layer->closing() || !layer->page()) continue;
      // The key may name the page itself or something inside it. The loop doesn't stop at a match:
      // a later layer replaces an earlier one, which is how a page on top of another wins.
      if (layer->page()->objectName() == key || layer->page()->findChild<QWidget*>(key)) found = layer->page();
    }
    return found;
  }
  template <typename T = QWidget>
  T* in(const char* page, const QString& key) const {
    // Two lookups: `page` picks the open page, `key` the widget in it. Null means no such page, no
    // such widget, or a widget of another type than T.
    QWidget* open = openPage(page);
    return open ? open->findChild<T*>(key) : nullptr;
  }
  template <typename T = QWidget>
  T* find(const QString& key) const {
    return in<T>("qor-restore-dialog", key);
  }
  QString textOf(const QString& key, const char* page = "qor-restore-dialog") const {
    auto* text = in<KitText>(page, key);
    return text ? text->text() : QString("<none>");
  }
  bool enabled(const QString& key) const {
    auto* button = find<ZumbButton>(key);
    // A button counts as enabled when it has a press callback. A missing button gives false as
    // well, so a test that means "there but disabled" must check with `find` too.
    return button && button->params().onPressed;
  }
  void settle() {
    // Three steps: let pending work finish, let a dialog transition run through, then let whatever
    // the end of the transition started finish as well.
    w->settle();
    w->advance(DialogLayer::transition);
    w->settle();
  }
  void pressIn(const char* page, const QString& key) {
    auto* button = in<ZumbButton>(page, key);
    // A failed ASSERT leaves this helper but not the test that called it. The failure is recorded
    // and the test carries on with the button unpressed.
    ASSERT_TRUE(button) << key.toStdString();
    ASSERT_TRUE(button->params().onPressed) << key.toStdString() << " is disabled";
    // A real click, so the button's own mouse handling is covered, not just its callback.
    QTest::mouseClick(button, Qt::LeftButton, {}, {10, 10});
    settle();
    // The press may have raised a notice, such as the risk notice before a restore. It is answered
    // here according to the settings in `notices`, so `press` returns after the flow has moved
    // past it.
    notices.answer([this] { settle(); });
    settle();
  }
  void press(const QString& key) { pressIn("qor-restore-dialog", key); }
  void flip(const QString& key, bool on, const char* page = "qor-restore-dialog") {
    auto* toggle = in<ZumbToggle>(page, key);
    ASSERT_TRUE(toggle) << key.toStdString();
    ASSERT_TRUE(toggle->params().onChanged) << key.toStdString() << " is disabled";
    // Calls the callback directly instead of clicking. The new value is then read back from the
    // toggle the dialog shows after settling, so this also checks that the dialog took the change.
    toggle->params().onChanged(on);
    settle();
  }
  // The switch's value, and whether the user can change it.
  std::pair<bool, bool> switchOf(const QString& key) const {
    auto* toggle = find<ZumbToggle>(key);
    // A missing switch reads the same as a blocked one, {false, false}. Check the label or `find`
    // as well where the difference matters.
    if (!toggle) return {false, false};
    return {toggle->params().value, static_cast<bool>(toggle->params().onChanged)};
  }
  void previewWith(QorRestorePrepared prepared) {
    ASSERT_TRUE(dialog());
    // The preparer answers without waiting for a pedal, so one `settle()` is enough to finish the
    // preview. The checks below catch a preview that still hangs or that threw.
    auto run = test_support::start<void>(w->clock, dialog()->preview(answering(std::move(prepared))));
    settle();
    ASSERT_TRUE(run->done);
    ASSERT_EQ(run->error, "");
  }
  // The preview of a hand-built request.
  void showPlan(const QorRestoreRequest& request) { previewWith({request, {}}); }

  // The virtual pedal of the variant, connected and probed.
  void connect(QorMockVariant variant) {
    // The variant is chosen before connecting, because the demo connection builds the pedal from
    // it. A second call with another variant changes pedals within the same test.
    container->set(qorDemoProvider, std::optional<QorMockVariant>(variant));
    const auto connected = test_support::start<void>(w->clock, connectDemo(*container));
    test_support::runUntil(*w->clock, [&] { return connected->done; }, 60s);
    // Being connected isn't enough: what the pedal can do is known once the probe has filled
    // `caps`, and the restore flow depends on that.
    test_support::runUntil(*w->clock, [&] { return container->read(qorControllerProvider).caps.has_value(); }, 60s);
    settle();
  }
  void work(Millis limit = 900s) {
    for (Millis spent{0}; spent < limit; spent += 100ms) {
      // Time moves before the first check, so work that a press has just requested gets a chance
      // to start. The default limit allows 9000 steps of 100 ms of virtual time.
      w->advance(100ms);
      // Both have to be idle: the dialog's own flag covers its preview or restore, and the
      // controller's `busy` covers the exchange with the pedal.
      if (dialog() && !dialog()->running() && !container->read(qorControllerProvider).busy) break;
      // A finished restore closes the dialog, which also ends the wait. For the same reason this
      // loop cannot follow a restore whose dialog was cancelled: it would stop after one step.
      if (!dialog()) break;
    }
    settle();
  }

  // The order of these members matters, as each initializer uses ones above it: `notices` keeps a
  // pointer to `log`, `makeContainer()` reads `clock`, `windows`, `assets` and `notices`, and the
  // window takes `clock`.
  std::vector<std::string> log;
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<FakeFileWindows> windows = std::make_shared<FakeFileWindows>();
  // The deleter does nothing because the fixtures own the assets; this pointer just lends them to
  // the container.
  std::shared_ptr<const DataAssets> assets{&fixtures::shippedAssets(), [](const DataAssets*) {}};
  // The window is looked up at each call, not captured once, so the answers follow along when a
  // test puts a new KitWindow in `w`.
  test::NoticeAnswers notices{[this]() -> QWidget* { return w ? w->window.get() : nullptr; }, &log};
  std::unique_ptr<ProviderContainer> container = makeContainer();
  std::unique_ptr<KitWindow> w = std::make_unique<KitWindow>(QSize{1000, 900}, false, "graphite", 0, clock);
  QWidget* anchor = nullptr;

  std::unique_ptr<ProviderContainer> makeContainer(std::vector<Override> more = {}) {
    std::vector<Override> overrides{
        overrideClock(clock), notices.prefsOverride(),
        fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(windows)),
        dataAssetsProvider.overrideWithValue(assets),
        wallClockProvider.overrideWithValue(WallClock([c = clock] {
          // Wall time is a fixed start plus the virtual clock: after 90 s of advanced time it
          // reads 10:01:30. File names and texts built from it don't depend on the day the test
          // runs.
          return QDateTime(QDate(2024, 5, 6), QTime(10, 0)).addMSecs(c->now().count());
        })),
        transportFactoryProvider.overrideWithValue(TransportFactory([](TransportKind) -> std::unique_ptr<Transport> {
          // A guard: a flow that bypasses the virtual pedal and asks for a real link fails loudly
          // instead of searching for hardware.
          throw std::logic_error("a real transport was built in demo mode");
        }))};
    // Appended last, because a test may override a provider that is already in the list, as the
    // failing file windows do, and its entry has to win.
    for (Override& o : more) overrides.push_back(std::move(o));
    auto made = std::make_unique<ProviderContainer>(std::move(overrides));
    // A virtual pedal chosen but not connected: no pedal answers until a test connects it.
    made->set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15));
    return made;
  }
  // The container again with these overrides too; before anything is open.
  void remake(std::vector<Override> more) { container = makeContainer(std::move(more)); }
};

// ---- what the file offers ----

TEST_F(QorRestoreDialogTest, AFileOfThisPedalOffersEverySectionItHolds) {
  const QorBackup file = backupOf("Cinder Vane");
  open(file);
  ASSERT_TRUE(dialog());
  EXPECT_LE(dialog()->plate()->width(), 480);
  EXPECT_EQ(textOf("qor-restore-title"), "Restore a backup");
  // Converted to local time just as the dialog shows it, so the expectation holds in every time
  // zone. In UTC this instant is 2024-05-06 12:53.
  const QString made = QDateTime::fromMSecsSinceEpoch(1715000000000).toLocalTime().toString("yyyy-MM-dd HH:mm");
  EXPECT_EQ(textOf("qor-restore-made"), "Made " + made + " on CV-Qor1.0.4 · 50 presets");
  EXPECT_FALSE(find("qor-restore-nam-mismatch"));
  EXPECT_FALSE(find("qor-restore-cross"));
  EXPECT_EQ(dialog()->sections(), (std::set<std::string>{"qorSettings", "globals", "presets"}));
  for (const char* key : {"qorSettings", "globals", "presets"}) {
    // The first value is the switch's position, the second whether it can be changed: on and free
    // here.
    EXPECT_EQ(switchOf(QString("qor-restore-") + key), std::make_pair(true, true)) << key;
  }
  EXPECT_FALSE(find("qor-restore-scenes")) << "no preset holds a scene";
  EXPECT_FALSE(find("qor-restore-order")) << "never offered";
  EXPECT_EQ(textOf("qor-restore-presets-label"), "User presets (P01–P50)");
  EXPECT_TRUE(find("qor-restore-picks")) << "under the presets while they are on";
  EXPECT_TRUE(enabled("qor-restore-preview"));
  EXPECT_TRUE(enabled("qor-restore-cancel"));
  EXPECT_FALSE(find("qor-restore-run"));
  EXPECT_EQ(textOf("qor-restore-usb"),
            "USB recommended (Bluetooth is slow: the backup reads ~25 KB, a restore writes 50 presets).");

  // The picks row depends on the presets switch, and Preview on at least one section being on. The
  // steps take the sections away one by one and then bring a single one back.
  flip("qor-restore-presets", false);
  EXPECT_FALSE(find("qor-restore-picks"));
  flip("qor-restore-globals", false);
  flip("qor-restore-qorSettings", false);
  EXPECT_TRUE(dialog()->sections().empty());
  EXPECT_FALSE(enabled("qor-restore-preview")) << "no section is on";
  flip("qor-restore-globals", true);
  EXPECT_TRUE(enabled("qor-restore-preview"));

  press("qor-restore-cancel");
  EXPECT_FALSE(dialog());
}

TEST_F(QorRestoreDialogTest, AnEmberCrateFileOnACinderVaneKeepsItsGlobalsAndStartsWithoutQorSettings) {
  // The pedal model is fixed through the provider, so the rules for another model can be checked
  // without connecting a pedal.
  remake({filePedalProvider.overrideWithValue(DeviceModel::cinderVane)});
  open(backupOf("Ember Crate"));
  ASSERT_TRUE(dialog());
  EXPECT_EQ(textOf("qor-restore-cross"),
            "From Ember Crate to Cinder Vane: converted for this pedal, the changes are listed before Restore");
  // The two kinds of "off" differ: {false, true} is a default the user may overrule, {false,
  // false} is a section this pedal cannot take from this file.
  EXPECT_EQ(switchOf("qor-restore-qorSettings"), std::make_pair(false, true)) << "off, and it can be switched on";
  EXPECT_EQ(switchOf("qor-restore-globals"), std::make_pair(false, false));
  EXPECT_EQ(textOf("qor-restore-globals-label"), "Global settings — stay on the Ember Crate");
  EXPECT_EQ(switchOf("qor-restore-presets"), std::make_pair(true, true));
  EXPECT_EQ(dialog()->sections(), std::set<std::string>{"presets"});
  // After the flip the section counts as chosen, which shows that the default was a starting value
  // and not a lock.
  flip("qor-restore-qorSettings", true);
  EXPECT_EQ(dialog()->sections(), (std::set<std::string>{"presets", "qorSettings"}));
}

TEST_F(QorRestoreDialogTest, ASectionOfTheOtherEditionIsBlockedWithItsReason) {
  // One row per pairing of file and pedal edition. The last case has matching editions and still
  // blocks Global EQ, so the block depends on what the pedal supports and not only on a mismatch.
  struct Case {
    const char* name;
    bool namPedal;
    bool namBackup;
    std::map<std::string, std::string> rows;  // key -> the row's text; blocked ones end in their reason
    bool clearButton;
  };
  const std::vector<Case> cases{
      {"a NAM backup on the normal Qor", false, true,
       {{"presets", "User presets (P01–P50) — only on the NAM Qor"}, {"globalEq", "Global EQ"}, {"irs", "User IR data"}},
       false},
      {"a normal backup on the NAM Qor", true, false,
       {{"presets", "User presets (P01–P50) — only on the normal Qor"},
        {"globalEq", "Global EQ — not on the NAM Qor"},
        {"irs", "User IR data — not on the NAM Qor"}},
       true},
      {"a NAM backup on the NAM Qor", true, true,
       {{"presets", "User presets (P01–P50)"}, {"globalEq", "Global EQ — not on the NAM Qor"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh window and container. The old window goes before the container its
    // widgets were using, and the anchor is cleared because it was destroyed with that window.
    w = std::make_unique<KitWindow>(QSize{1000, 900}, false, "graphite", 0, clock);
    anchor = nullptr;
    remake({namModeProvider.overrideWithValue(c.namPedal)});
    QorBackup file = backupOf("Cinder Vane", 50, c.namBackup);
    // `backupOf` leaves these two out, and a section has no row unless the file holds it.
    file.globalEq = Bytes(10, 3);
    file.irs = {QorBackupSlot{QorKind::ir, 1, "Room", Bytes(kQorBackupIrBytes, 1)}};
    open(file);
    ASSERT_TRUE(dialog());
    for (const auto& [key, row] : c.rows) {
      const QString k = QString::fromStdString("qor-restore-" + key);
      EXPECT_EQ(textOf(k + "-label"), QString::fromStdString(row)) << key;
      // The expected text itself says whether the row is blocked: a reason is joined on with " —
      // ". A new case whose plain label contained that dash would be read as blocked.
      const bool blocked = row.find(" — ") != std::string::npos;
      // A blocked section is off and locked; one that is allowed starts on and can be changed.
      // Neither mixed state is expected in this table.
      EXPECT_EQ(switchOf(k), std::make_pair(!blocked, !blocked)) << key;
      EXPECT_EQ(dialog()->sections().contains(key), !blocked) << key;
    }
    const bool mismatch = c.namPedal != c.namBackup;
    EXPECT_EQ(textOf("qor-restore-nam-mismatch"),
              mismatch ? QString::fromStdString(qorRestoreMismatchText(c.namBackup)) : QString("<none>"));
    // The clear button belongs to just one pairing, a normal file on a NAM pedal, where the user
    // may have no NAM backup to restore.
    EXPECT_EQ(find("qor-restore-nam-factory") != nullptr, c.clearButton);
    if (c.clearButton) {
      // Without the NAM edition's empty bank there is nothing to open: the dialog stays.
      press("qor-restore-nam-factory");
      EXPECT_TRUE(dialog());
    }
    EXPECT_TRUE(enabled("qor-restore-preview")) << "the settings still move";
  }
}

TEST_F(QorRestoreDialogTest, TheEditionTextsTellHowToSwitch) {
  // The pieces of the literal are joined without a separator, so the space at the end of each
  // piece is part of the expected text.
  EXPECT_EQ(qorRestoreMismatchText(true),
            "This backup was made on the NAM Qor: restore it after installing the NAM Qor. Here only the pedal "
            "settings (global settings, Qor settings, Custom MIDI map) move, no presets. Switching Qor: back up "
            "BEFORE flashing (on the Qor you are leaving), then restore the backup you made earlier on the other "
            "Qor.");
  // This text differs from the other not just in the edition's name: it gives the reason the
  // presets don't fit and ends with the advice to clear the User presets.
  EXPECT_EQ(qorRestoreMismatchText(false),
            "This backup was made on the normal Qor: restore it after installing the normal Qor (its presets would "
            "play almost nothing on the NAM Qor). Here only the pedal settings (global settings, Qor settings, "
            "Custom MIDI map) move, no presets. Switching Qor: back up BEFORE flashing (on the Qor you are leaving), "
            "then restore the backup you made earlier on the other Qor. No NAM backup yet? Clear the User presets.");
}

TEST_F(QorRestoreDialogTest, WithEverySectionBlockedNothingIsOnAndPreviewStaysDisabled) {
  // The container's default is a normal pedal, so a NAM file has its presets blocked. Taking out
  // the two settings groups, which would still move, leaves no section that can be on.
  QorBackup file = backupOf("Cinder Vane", 50, true);
  file.globals.reset();
  file.qorSettings.clear();
  open(file);
  ASSERT_TRUE(dialog());
  EXPECT_EQ(switchOf("qor-restore-presets"), std::make_pair(false, false));
  EXPECT_TRUE(dialog()->sections().empty());
  EXPECT_FALSE(find("qor-restore-picks"));
  // Checked first because `enabled` is false for a missing button too. The button must be there,
  // just disabled.
  ASSERT_TRUE(find("qor-restore-preview"));
  EXPECT_FALSE(enabled("qor-restore-preview"));
}

TEST_F(QorRestoreDialogTest, AnUnreadableFileListsItsProblemsWithoutSectionsOrPreview) {
  // Valid JSON of the wrong type, so the refusal comes from checking the content and not from the
  // JSON parser.
  open(std::string("{\"type\": \"something else\"}"));
  ASSERT_TRUE(dialog());
  // Without a decoded backup there is nothing to choose from, so the dialog keeps just the
  // problems and Cancel. A failed preview differs: the file is good there and the sections come
  // back.
  EXPECT_FALSE(dialog()->backup());
  EXPECT_EQ(textOf("qor-restore-problems"), "This file cannot be restored:");
  ASSERT_FALSE(dialog()->problems().empty());
  EXPECT_EQ(textOf("qor-restore-problem-0"), QString::fromStdString("• " + dialog()->problems()[0]));
  EXPECT_FALSE(find("qor-restore-made"));
  EXPECT_FALSE(find("qor-restore-sections"));
  EXPECT_FALSE(find("qor-restore-preview"));
  EXPECT_FALSE(find("qor-restore-run"));
  EXPECT_TRUE(enabled("qor-restore-cancel"));
}

// ---- the preview ----

TEST_F(QorRestoreDialogTest, AFailedPreviewListsTheFirstTwelveProblemsAndOffersTheSectionsAgain) {
  open(backupOf("Cinder Vane"));
  std::vector<std::string> problems;
  // Fourteen problems against a limit of twelve: indexes 0 to 11 are shown, and index 12 must not
  // exist. Unlike the plan's long lists, no "more" line takes its place.
  for (int i = 1; i <= 14; ++i) problems.push_back("problem " + std::to_string(i));
  previewWith({std::nullopt, problems});
  EXPECT_FALSE(dialog()->running());
  EXPECT_FALSE(dialog()->request());
  EXPECT_EQ(textOf("qor-restore-problems"), "Preview failed:");
  EXPECT_EQ(textOf("qor-restore-problem-0"), "• problem 1");
  EXPECT_EQ(textOf("qor-restore-problem-11"), "• problem 12");
  EXPECT_FALSE(find("qor-restore-problem-12"));
  EXPECT_TRUE(find("qor-restore-sections"));
  EXPECT_TRUE(enabled("qor-restore-preview")) << "the user can try again";
}

TEST_F(QorRestoreDialogTest, APreviewThatThrowsClearsTheWorkingFlagBeforeTheErrorGoesOn) {
  open(backupOf("Cinder Vane"));
  QorRestorePreparer throwing = [](ProviderContainer&, std::string, std::set<std::string>, std::optional<int>,
                                   std::optional<std::set<int>>) { return failing(); };
  // Started directly and not through `previewWith`, which expects a preview to end without an
  // error. Here the error has to arrive in `run->error` after the dialog has reset its own state.
  auto run = test_support::start<void>(clock, dialog()->preview(throwing));
  settle();
  ASSERT_TRUE(run->done);
  EXPECT_EQ(run->error, "the read went wrong");
  EXPECT_FALSE(dialog()->running());
  EXPECT_FALSE(find("qor-restore-progress"));
  EXPECT_TRUE(enabled("qor-restore-preview")) << "Preview can be pressed again";
}

TEST_F(QorRestoreDialogTest, ThePreviewGetsTheChosenSectionsPresetsAndStart) {
  open(backupOf("Cinder Vane"));
  flip("qor-restore-globals", false);
  // Entry 0 means their own numbers, so entry n starts at index n - 1: entry 3 is "From P03 on",
  // index 2.
  dialog()->findChild<ZumbDropdown<int>*>("qor-restore-where")->entries().onPick(3);
  settle();
  std::optional<std::set<std::string>> sections;
  // Two levels: the outer optional is empty until the preparer is called, the inner one is empty
  // when the presets keep their own numbers. A preparer that was never called thus cannot pass for
  // one called without a start.
  std::optional<std::optional<int>> start;
  QorRestorePreparer seeing = [&](ProviderContainer&, std::string, std::set<std::string> s, std::optional<int> at,
                                  std::optional<std::set<int>>) {
    sections = s;
    start = at;
    // The working flag has to be up before the read begins, otherwise the controls would still be
    // open while the pedal is being read.
    EXPECT_TRUE(dialog()->running());
    return answer({std::nullopt, {"the pedal did not answer"}});
  };
  auto run = test_support::start<void>(clock, dialog()->preview(seeing));
  settle();
  ASSERT_TRUE(run->done);
  EXPECT_EQ(sections, (std::set<std::string>{"presets", "qorSettings"}));
  EXPECT_EQ(start, std::optional<int>(2)) << "From P03 on";
}

TEST_F(QorRestoreDialogTest, ASectionThePedalCannotTakeSinceTheDialogOpenedIsNotAskedFor) {
  // Static, so the override's lambda can use it without capturing it and it outlives the container
  // that holds its state.
  static const StateProvider<DeviceModel> pedalNow("pedalNow", DeviceModel::emberCrate);
  // `watch` ties the file's pedal to `pedalNow`, so a later change reaches the open dialog just as
  // changing pedals would.
  remake({filePedalProvider.overrideWith([](Ref& ref) { return ref.watch(pedalNow); })});
  open(backupOf("Ember Crate"));
  ASSERT_TRUE(dialog()->sections().contains("globals"));
  // The file matched the pedal when the dialog opened, so globals started on. Now the same file is
  // a cross-model one, and globals has to be locked and dropped although the user never switched
  // it off.
  container->set(pedalNow, DeviceModel::cinderVane);
  settle();
  EXPECT_EQ(switchOf("qor-restore-globals"), std::make_pair(false, false));
  EXPECT_TRUE(find("qor-restore-cross"));
  std::optional<std::set<std::string>> asked;
  QorRestorePreparer seeing = [&](ProviderContainer&, std::string, std::set<std::string> s, std::optional<int>,
                                  std::optional<std::set<int>>) {
    asked = s;
    return answer({std::nullopt, {"the pedal did not answer"}});
  };
  auto run = test_support::start<void>(clock, dialog()->preview(seeing));
  settle();
  ASSERT_TRUE(run->done);
  // The Qor settings are still asked for. Starting them off applies to a dialog opened on another
  // model; here they were already on when the pedal changed.
  EXPECT_EQ(asked, (std::set<std::string>{"presets", "qorSettings"}));
}

// ---- the plan ----

TEST_F(QorRestoreDialogTest, OneNamConflictSpeaksOfOneModelTwoOfModelsAndSlots) {
  const QorBackup file = backupOf("Cinder Vane", 50, true);
  for (const bool two : {false, true}) {
    SCOPED_TRACE(two ? "two conflicts" : "one conflict");
    // Both passes share one window, so the first pass's dialog is closed before the second opens.
    // On the first pass there is none yet.
    if (dialog()) press("qor-restore-cancel");
    open(file);
    QorRestoreRequest request = requestOver(file);
    request.plan.presets = {0};
    // Slot, the pedal's model, then the backup's. NAM slots are shown with their stored number in
    // two digits, 3 as "03", unlike presets, where index 0 is shown as P01.
    request.plan.namConflicts = {{3, "Plexi", "Tweed"}};
    if (two) request.plan.namConflicts.push_back({12, "Rect", "JCM"});
    showPlan(request);
    EXPECT_EQ(textOf("qor-restore-nam-overwrite-label"),
              two ? "Replace the NAM models in slots 03, 12" : "Replace the NAM model in slot 03");
    // Overwriting starts off but can be switched on: the pedal's own models are not replaced
    // unless the user asks for it.
    EXPECT_EQ(switchOf("qor-restore-nam-overwrite"), std::make_pair(false, true));
    EXPECT_EQ(textOf("qor-restore-nam-conflict-3"), "03: the pedal holds \"Plexi\", the backup \"Tweed\"");
    EXPECT_EQ(textOf("qor-restore-nam-conflict-12"),
              two ? "12: the pedal holds \"Rect\", the backup \"JCM\"" : QString("<none>"));
    EXPECT_EQ(textOf("qor-restore-nam-off"),
              "Off: those slots keep the pedal's models (the presets that use them play those).");
  }
}

TEST_F(QorRestoreDialogTest, SyncedPresetsOfferTheirConversionAndTheSwitchReplans) {
  const QorBackup file = backupOf("Cinder Vane");
  open(file);
  QorRestoreRequest request = requestOver(file);
  // Indexes start at 0, so 2 and 4 are the P03 and P05 named in the synced list.
  request.plan.presets = {2, 4};
  request.plan.synced = {"P03 FX1 · DLY", "P05 DLY"};
  request.plan.unsync = true;
  showPlan(request);
  EXPECT_EQ(textOf("qor-restore-unsync-label"),
            "Convert Sync ON to ms / Hz (2 presets): this firmware has no Sync per block");
  EXPECT_EQ(switchOf("qor-restore-unsync"), std::make_pair(true, true));
  EXPECT_EQ(textOf("qor-restore-unsync-text"),
            "Each synced delay / modulation gets the time / rate it plays at the preset's BPM; Sync is turned off. "
            "Without it a synced delay plays as a 20 ms echo there.");
  EXPECT_EQ(qorRestoreSyncSwitchText(1), "Convert Sync ON to ms / Hz (1 preset): this firmware has no Sync per block");

  // The switch plans again over the same backup and read, without reading the pedal.
  flip("qor-restore-unsync", false);
  ASSERT_TRUE(dialog()->request());
  EXPECT_FALSE(dialog()->request()->plan.unsync);
  EXPECT_EQ(dialog()->request()->backup, file);
  EXPECT_FALSE(container->read(qorControllerProvider).busy);
}

TEST_F(QorRestoreDialogTest, ThePlanListsItsLinesAndCutsLongListsShort) {
  const QorBackup file = backupOf("Ember Crate");
  open(file);
  QorRestoreRequest request = requestOver(file);
  request.crossFrom = DeviceModel::emberCrate;
  request.plan.presets = {0, 1};
  // The lengths sit around the limits: 45 changes against 40, 21 left out against 20, and exactly
  // 20 notes, where nothing is cut.
  for (int i = 1; i <= 45; ++i) request.changes.push_back("change " + std::to_string(i));
  for (int i = 1; i <= 21; ++i) request.leftOut.push_back("left " + std::to_string(i));
  for (int i = 1; i <= 20; ++i) request.plan.notes.push_back("note " + std::to_string(i));
  showPlan(request);
  EXPECT_FALSE(find("qor-restore-sections")) << "the choices are made once a request exists";
  EXPECT_FALSE(find("qor-restore-preview"));
  EXPECT_TRUE(enabled("qor-restore-run"));
  EXPECT_EQ(textOf("qor-restore-what"), "What changes on the pedal");
  // The expected lines come from the request itself, so this checks that the dialog shows each of
  // them. The fixed check on `lines[0]` ties the wording down. A line's key contains its whole
  // text.
  const std::vector<std::string> lines = request.describe();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "From Ember Crate: converted for this pedal (45 change(s))");
  for (const std::string& line : lines) {
    EXPECT_EQ(textOf(QString::fromStdString("qor-restore-line-" + line)), QString::fromStdString("• " + line));
  }
  EXPECT_EQ(textOf("qor-restore-changes"), "Converted for the Cinder Vane");
  EXPECT_EQ(textOf("qor-restore-change-0"), "• change 1");
  EXPECT_EQ(textOf("qor-restore-change-39"), "• change 40");
  // The count line takes the index after the last one shown: 40 of 45 changes fill 0 to 39, and
  // index 40 says "… 5 more".
  EXPECT_EQ(textOf("qor-restore-change-40"), "… 5 more");
  EXPECT_FALSE(find("qor-restore-change-41"));
  EXPECT_EQ(textOf("qor-restore-left-out"), "Left out");
  EXPECT_EQ(textOf("qor-restore-left-out-19"), "• left 20");
  EXPECT_EQ(textOf("qor-restore-left-out-20"), "… 1 more");
  EXPECT_EQ(textOf("qor-restore-notes"), "Not restored / plays differently here");
  EXPECT_EQ(textOf("qor-restore-note-19"), "• note 20");
  EXPECT_FALSE(find("qor-restore-note-20")) << "exactly 20 notes: no count line";
  EXPECT_EQ(textOf("qor-restore-closing"),
            "A backup of the pedal as it is now is downloaded first. Each preset written is read back; if the "
            "restore stops (unplugged, power off), load the same file again to resume.");
  EXPECT_FALSE(find("qor-restore-nam-overwrite"));
  EXPECT_FALSE(find("qor-restore-unsync"));
}

TEST_F(QorRestoreDialogTest, AnEmptyPlanKeepsRestoreOnlyWhileGlobalSettingsChange) {
  const QorBackup file = backupOf("Cinder Vane");
  for (const bool globals : {true, false}) {
    SCOPED_TRACE(globals ? "with global settings" : "without");
    // A new dialog for each pass, because once a request exists the choices are gone and the old
    // plan would still be showing.
    if (dialog()) press("qor-restore-cancel");
    open(file);
    QorRestoreRequest request = requestOver(file);
    ASSERT_TRUE(request.plan.isEmpty());
    // Global settings are held in the request, outside the plan. So `plan.isEmpty()` alone cannot
    // decide whether there is something to restore.
    if (globals) request.globals = {{"globalVolume", 80}};
    showPlan(request);
    EXPECT_EQ(enabled("qor-restore-run"), globals);
    EXPECT_EQ(textOf("qor-restore-line-Global settings: 1 to change"),
              globals ? "• Global settings: 1 to change" : "<none>");
  }
}

// ---- the restore ----

TEST_F(QorRestoreDialogTest, WithoutTheRiskAcknowledgedNothingRuns) {
  const QorBackup file = backupOf("Cinder Vane");
  open(file);
  QorRestoreRequest request = requestOver(file);
  request.plan.presets = {3};
  showPlan(request);
  notices.risk = false;
  // An answer is ready for a save window that should not open. If the flow went past the refused
  // notice, it would get further and show up in `saveWindows`.
  windows->saveAnswers.push_back("/tmp/before.zbbackup.json");
  press("qor-restore-run");
  EXPECT_EQ(log, std::vector<std::string>{"risk"});
  ASSERT_TRUE(dialog());
  EXPECT_FALSE(dialog()->running());
  EXPECT_TRUE(windows->saveWindows.empty()) << "not even the safety copy";
  EXPECT_TRUE(enabled("qor-restore-run"));
}

TEST_F(QorRestoreDialogTest, ARestoreThatWroteNothingClosesWithRestoreStoppedAsAnError) {
  const QorBackup file = backupOf("Cinder Vane");
  open(file);
  QorRestoreRequest request = requestOver(file);
  request.plan.presets = {3};
  showPlan(request);
  // The save window of the safety copy is cancelled.
  press("qor-restore-run");
  work();
  EXPECT_FALSE(dialog());
  ASSERT_EQ(windows->saveWindows.size(), 1u);
  // `requestOver` uses the same file for the pedal's side, so the name of the safety copy can be
  // computed from `file`.
  EXPECT_EQ(windows->saveWindows[0].suggestedName, qorBeforeRestoreName(file));
  EXPECT_EQ(textOf("qor-message-title", "qor-message"), "Restore stopped");
  // The title's colour is part of the outcome: a stopped restore must stand out as an error even
  // though nothing was written.
  EXPECT_EQ(in<KitText>("qor-message", "qor-message-title")->color(), qcolor(appTheme(w->content).error));
  EXPECT_EQ(textOf("qor-message-text", "qor-message"), "The pre-restore backup was not saved: nothing was written");
}

TEST_F(QorRestoreDialogTest, TheOutcomeIsTheBackupViewsMessageThenTheReportLines) {
  const QorRestoreResult stopped{false, "P04 differs after writing", 3, {"P02: scenes not restored", "EXP A–D: no room"}};
  // The view's message replaces the result's own, so the first sentence isn't shown twice. The
  // report lines follow after one blank line.
  EXPECT_EQ(qorRestoreOutcomeText(std::string("P04 differs after writing. Load the same file again to resume."), stopped),
            "P04 differs after writing. Load the same file again to resume.\n\nP02: scenes not restored\nEXP A–D: no room");
  const QorRestoreResult done{true, "Restored 2 preset(s)", 0, {}};
  // Without a message from the view the result's own text is used, and with no report lines there
  // is no trailing blank line either.
  EXPECT_EQ(qorRestoreOutcomeText(std::nullopt, done), "Restored 2 preset(s)");
}

TEST_F(QorRestoreDialogTest, WhileAPreviewReadsAPedalThatSelectsPresetsTheNoteSaysNotToTouchIt) {
  connect(QorMockVariant::qor099);
  // Makes sure of the premise: the warning is for pedals where the backup has to select presets.
  // With a variant that doesn't, the checks below would fail for the wrong reason.
  ASSERT_TRUE(qorBackupSelectsPresets(*container));
  open(backupOf("Cinder Vane"));
  Completer<QorRestorePrepared> done;
  // The lambda keeps a copy of the completer, so completing `done` further down ends this very
  // preview.
  QorRestorePreparer waiting = [done](ProviderContainer&, std::string, std::set<std::string>, std::optional<int>,
                                      std::optional<std::set<int>>) { return waitFor(done); };
  auto run = test_support::start<void>(clock, dialog()->preview(waiting));
  settle();
  EXPECT_TRUE(dialog()->running());
  EXPECT_EQ(textOf("qor-restore-progress-notice"),
            "Don't touch the pedal until the restore ends: it selects and saves presets (scenes, EXP A–D).");
  // While the preview runs, everything that could change its input is locked: sections, picks,
  // start and Preview itself. Cancel stays open, so the user can always leave.
  EXPECT_FALSE(enabled("qor-restore-preview"));
  EXPECT_FALSE(find<ZumbToggle>("qor-restore-presets")->params().onChanged) << "the sections wait";
  EXPECT_FALSE(find<ZumbButton>("qor-restore-choose")->params().onPressed);
  EXPECT_FALSE(find<ZumbDropdown<int>>("qor-restore-where")->options().enabled);
  EXPECT_TRUE(enabled("qor-restore-cancel"));
  // Ends the wait with a failed read. The dialog must leave its working state on this path as
  // well, not just when a plan arrives.
  done.complete(QorRestorePrepared{std::nullopt, {"the pedal did not answer"}});
  settle();
  EXPECT_TRUE(run->done);
  EXPECT_FALSE(dialog()->running());
  EXPECT_FALSE(find("qor-restore-progress"));
}

// ---- presets: which and where ----

TEST_F(QorRestoreDialogTest, ThePicksRowCountsTheChosenPresetsAndTheChooserChangesThem) {
  open(backupOf("Cinder Vane"));
  EXPECT_EQ(textOf("qor-restore-picks-text"), "All 50 presets");
  press("qor-restore-choose");
  ASSERT_TRUE(openPage("qor-restore-chooser"));
  EXPECT_EQ(textOf("qor-restore-chooser-title", "qor-restore-chooser"), "Presets to restore");
  EXPECT_EQ(textOf("qor-restore-chooser-count", "qor-restore-chooser"), "50 chosen");
  const QString first = textOf("qor-restore-chooser-name-0", "qor-restore-chooser");
  EXPECT_EQ(first, QString::fromStdString("P01  " + namFactoryRecord(0, false).name()));
  EXPECT_EQ(textOf("qor-restore-chooser-name-49", "qor-restore-chooser").left(5), "P50  ");

  pressIn("qor-restore-chooser", "qor-restore-chooser-none");
  EXPECT_EQ(textOf("qor-restore-chooser-count", "qor-restore-chooser"), "0 chosen");
  // An empty choice cannot be confirmed; to restore no presets the user switches the section off
  // instead.
  EXPECT_FALSE(in<ZumbButton>("qor-restore-chooser", "qor-restore-chooser-ok")->params().onPressed);
  pressIn("qor-restore-chooser", "qor-restore-chooser-all");
  EXPECT_EQ(textOf("qor-restore-chooser-count", "qor-restore-chooser"), "50 chosen");
  pressIn("qor-restore-chooser", "qor-restore-chooser-none");
  // The keys use the preset's index, so 2, 5 and 9 are P03, P06 and P10, and `picks()` returns the
  // same indexes.
  for (const int index : {2, 5, 9}) flip(QString("qor-restore-chooser-%1").arg(index), true, "qor-restore-chooser");
  EXPECT_EQ(textOf("qor-restore-chooser-count", "qor-restore-chooser"), "3 chosen");
  pressIn("qor-restore-chooser", "qor-restore-chooser-ok");
  EXPECT_FALSE(openPage("qor-restore-chooser"));
  EXPECT_EQ(dialog()->picks(), (std::optional<std::set<int>>{{2, 5, 9}}));
  EXPECT_EQ(textOf("qor-restore-picks-text"), "3 of 50 presets");

  // The chooser starts from the picks; cancelled, it changes nothing.
  press("qor-restore-choose");
  EXPECT_EQ(textOf("qor-restore-chooser-count", "qor-restore-chooser"), "3 chosen");
  pressIn("qor-restore-chooser", "qor-restore-chooser-all");
  pressIn("qor-restore-chooser", "qor-restore-chooser-cancel");
  EXPECT_EQ(textOf("qor-restore-picks-text"), "3 of 50 presets");

  // Every preset chosen is all of them again.
  press("qor-restore-choose");
  pressIn("qor-restore-chooser", "qor-restore-chooser-all");
  pressIn("qor-restore-chooser", "qor-restore-chooser-ok");
  EXPECT_EQ(dialog()->picks(), std::nullopt);
  EXPECT_EQ(textOf("qor-restore-picks-text"), "All 50 presets");
}

TEST_F(QorRestoreDialogTest, TheWhereEntriesAreTheOwnNumbersThenEverySlot) {
  open(backupOf("Cinder Vane"));
  auto* where = find<ZumbDropdown<int>>("qor-restore-where");
  ASSERT_TRUE(where);
  EXPECT_EQ(where->options().width, std::optional<double>(190));
  const QStringList labels = where->entries().labels;
  // One entry for their own numbers and one for each of the 50 slots, so a label's position is
  // also the slot number it names.
  ASSERT_EQ(labels.size(), 51);
  EXPECT_EQ(labels[0], "Their own numbers");
  EXPECT_EQ(labels[1], "From P01 on");
  EXPECT_EQ(labels[50], "From P50 on");
  EXPECT_EQ(where->shownLabel(), "Their own numbers");
  // The last pick goes back to entry 0 and shows that a start, once chosen, can be cleared again.
  // Entry 50 checks the upper end: index 49, P50.
  const std::vector<std::pair<int, std::optional<int>>> picks{{1, 0}, {50, 49}, {0, std::nullopt}};
  for (const auto& [entry, start] : picks) {
    // Looked up afresh on each pass instead of through `where`, so the test doesn't rely on that
    // widget surviving the change.
    find<ZumbDropdown<int>>("qor-restore-where")->entries().onPick(entry);
    settle();
    EXPECT_EQ(dialog()->start(), start) << entry;
    EXPECT_EQ(find<ZumbDropdown<int>>("qor-restore-where")->shownLabel(), labels[entry]);
  }
  // An entry below the list is treated like entry 0: no start.
  EXPECT_EQ(qorRestoreStartOf(-1), std::nullopt);
}

TEST_F(QorRestoreDialogTest, ThePicksRowSaysAllOrHowManyOfThem) {
  EXPECT_EQ(qorRestorePicksText(50, std::nullopt), "All 50 presets");
  EXPECT_EQ(qorRestorePicksText(50, std::set<int>{1, 2, 3}), "3 of 50 presets");
  // An empty set is not the same as no picks: `nullopt` means all of them, an empty set means
  // none.
  EXPECT_EQ(qorRestorePicksText(12, std::set<int>{}), "0 of 12 presets");
  const QorBackup twelve = backupOf("Cinder Vane", 12);
  std::set<int> all;
  for (int i = 0; i < 12; ++i) all.insert(i);
  // A full set becomes `nullopt`, so "all" has one form. Fullness is measured against the presets
  // in the file, here twelve, and not against the pedal's 50 slots.
  EXPECT_EQ(qorRestorePicksOf(twelve, all), std::nullopt);
  all.erase(11);
  EXPECT_EQ(qorRestorePicksOf(twelve, all), std::optional<std::set<int>>(all));
}

// ---- the file pick ----

TEST_F(QorRestoreDialogTest, TheFilePickOpensTheDialogWithTheFilesText) {
  if (!anchor) anchor = w->add(new QWidget);
  // Cancelled, and an empty file: nothing opens.
  detach(qorPickAndRestore(anchor, *container));
  settle();
  // Nothing was scripted, so the fake window counts as cancelled; it is still recorded, which lets
  // its title and file type be checked.
  ASSERT_EQ(windows->openWindows.size(), 1u);
  EXPECT_EQ(windows->openWindows[0].title, "Restore a pedal backup");
  EXPECT_EQ(windows->openWindows[0].extensions, std::vector<std::string>{"json"});
  EXPECT_FALSE(dialog());
  windows->scriptPick("/tmp/empty.json", {});
  detach(qorPickAndRestore(anchor, *container));
  settle();
  EXPECT_FALSE(dialog());

  // Bytes that are not UTF-8 are replaced, and the dialog says what it cannot read.
  std::string text = backupOf("Cinder Vane").encode();
  Bytes bytes(text.begin(), text.end());
  windows->scriptPick("/tmp/backup.zbbackup.json", bytes);
  detach(qorPickAndRestore(anchor, *container));
  settle();
  ASSERT_TRUE(dialog());
  EXPECT_TRUE(dialog()->backup());
  press("qor-restore-cancel");
  // 0xC3 begins a two-byte character that 0x28 cannot continue, and 0xFF doesn't occur in UTF-8 at
  // all. The bytes go in at offset 40, among the file's own text, so the result is no longer a
  // readable backup.
  bytes.insert(bytes.begin() + 40, {0xC3, 0x28, 0xFF});
  windows->scriptPick("/tmp/broken.zbbackup.json", bytes);
  detach(qorPickAndRestore(anchor, *container));
  settle();
  ASSERT_TRUE(dialog());
  EXPECT_FALSE(dialog()->backup());
  EXPECT_EQ(textOf("qor-restore-problems"), "This file cannot be restored:");
}

TEST_F(QorRestoreDialogTest, AFileWindowThatFailsSaysRestoreFailed) {
  // Remade before the anchor is added, since `remake` replaces the container that an open dialog
  // would be using.
  remake({fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(std::make_shared<BrokenFileWindows>()))});
  anchor = w->add(new QWidget);
  detach(qorPickAndRestore(anchor, *container));
  settle();
  // The flow runs detached with nobody to catch its error, so the user has to get it as a message,
  // with the exception's text as the body.
  EXPECT_EQ(textOf("qor-message-title", "qor-message"), "Restore failed");
  EXPECT_EQ(textOf("qor-message-text", "qor-message"), "the file window is not available");
  EXPECT_FALSE(dialog());
}

// ---- on the virtual pedal ----

TEST_F(QorRestoreDialogTest, AnEmberCrateBackupIsPreviewedAndRestoredOntoACinderVane) {
  // The file comes from a real read of a virtual Ember Crate and not from `backupOf`, so the
  // conversion works on what a pedal actually returns.
  connect(QorMockVariant::emberCrateQor15);
  auto read = test_support::start<QorBackupRead>(clock, qorReadBackup(*container));
  test_support::runUntil(*clock, [&] { return read->done; }, 900s);
  ASSERT_TRUE(read->done);
  ASSERT_TRUE(read->value->backup) << read->value->result.message;
  // Encoded to text, so the dialog decodes it as it would a file from disk.
  const std::string text = read->value->backup->encode();

  connect(QorMockVariant::qor15);
  // Confirms that the second `connect` really changed the pedal. Otherwise the file would match
  // its own model and nothing would need converting.
  ASSERT_EQ(container->read(filePedalProvider), DeviceModel::cinderVane);
  open(text);
  ASSERT_TRUE(dialog());
  EXPECT_EQ(textOf("qor-restore-cross"),
            "From Ember Crate to Cinder Vane: converted for this pedal, the changes are listed before Restore");
  EXPECT_TRUE(dialog()->sections().contains("presets"));
  EXPECT_FALSE(dialog()->sections().contains("globals"));
  press("qor-restore-preview");
  // The press has let just a little virtual time pass, so the read is still going and the working
  // state can be seen. `work()` then runs it to its end.
  EXPECT_TRUE(dialog()->running());
  EXPECT_TRUE(find("qor-restore-progress"));
  EXPECT_TRUE(find("qor-restore-spinner"));
  EXPECT_FALSE(enabled("qor-restore-preview"));
  work();
  ASSERT_TRUE(dialog());
  ASSERT_TRUE(dialog()->request()) << (dialog()->problems().empty() ? "" : dialog()->problems().front());
  EXPECT_FALSE(find("qor-restore-progress"));
  EXPECT_EQ(dialog()->request()->crossFrom, std::optional<DeviceModel>(DeviceModel::emberCrate));
  const std::vector<std::string> lines = dialog()->request()->describe();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(textOf(QString::fromStdString("qor-restore-line-" + lines[0])), QString::fromStdString("• " + lines[0]));
  if (!dialog()->request()->changes.empty()) {
    EXPECT_EQ(textOf("qor-restore-changes"), "Converted for the Cinder Vane");
  }
  ASSERT_TRUE(enabled("qor-restore-run"));
  // Kept now, because the dialog and its request are gone once the restore ends, and the closing
  // message is compared with this count.
  const std::size_t written = dialog()->request()->plan.presets.size();
  ASSERT_GT(written, 0u);

  // Restore: the risk notice, the safety copy's save window, the run, then the outcome.
  windows->saveAnswers.push_back("/tmp/before.zbbackup.json");
  press("qor-restore-run");
  EXPECT_EQ(log, std::vector<std::string>{"risk"});
  ASSERT_TRUE(dialog());
  EXPECT_TRUE(dialog()->running());
  EXPECT_TRUE(find("qor-restore-progress"));
  EXPECT_FALSE(find("qor-restore-progress-notice")) << "this pedal takes whole presets by slot";
  EXPECT_FALSE(enabled("qor-restore-run"));
  work();
  EXPECT_FALSE(dialog());
  ASSERT_EQ(windows->saveWindows.size(), 1u);
  EXPECT_TRUE(windows->saveWindows[0].suggestedName.ends_with("-before-restore.zbbackup.json"))
      << windows->saveWindows[0].suggestedName;
  EXPECT_TRUE(windows->files.contains("/tmp/before.zbbackup.json"));
  EXPECT_EQ(textOf("qor-message-title", "qor-message"), "Restore done");
  const QString message = textOf("qor-message-text", "qor-message");
  EXPECT_TRUE(message.startsWith(QString("Restored %1 preset(s)").arg(written))) << message.toStdString();
  // The same outcome is stored for the backup view. The message on screen begins with that text
  // and may add the report lines after it.
  const std::optional<std::string> shown = container->read(qorBackupUiProvider).message;
  ASSERT_TRUE(shown);
  EXPECT_TRUE(message.startsWith(QString::fromStdString(*shown))) << "the backup view's message first";
  EXPECT_TRUE(shown->ends_with(". Before-restore backup: /tmp/before.zbbackup.json")) << *shown;
  EXPECT_FALSE(container->read(qorBackupUiProvider).error);
}

TEST_F(QorRestoreDialogTest, ARestoreCutOffByTheLinkIsResumedByOpeningTheSameFileAgain) {
  connect(QorMockVariant::emberCrateQor15);
  auto read = test_support::start<QorBackupRead>(clock, qorReadBackup(*container));
  test_support::runUntil(*clock, [&] { return read->done; }, 900s);
  ASSERT_TRUE(read->done && read->value->backup);
  const std::string text = read->value->backup->encode();

  connect(QorMockVariant::qor15);
  open(text);
  press("qor-restore-preview");
  work();
  ASSERT_TRUE(dialog() && dialog()->request());
  const std::size_t first = dialog()->request()->plan.presets.size();
  // There must be enough presets that a cut at about a third leaves some written and some still to
  // do.
  ASSERT_GT(first, 10u);
  windows->saveAnswers.push_back("/tmp/before-1.zbbackup.json");
  press("qor-restore-run");
  // Some presets go over, then the link goes.
  test_support::runUntil(*clock, [&] { return container->read(importProgressProvider).value_or(0) > 0.3; }, 900s);
  ASSERT_TRUE(dialog() && dialog()->running());
  // Another link to the same virtual pedal: the one the restore wrote over is gone.
  const TransportKind kind = container->read(transportKindProvider);
  container->set(transportKindProvider, kind == TransportKind::usb ? TransportKind::ble : TransportKind::usb);
  work();
  EXPECT_FALSE(dialog());
  EXPECT_EQ(textOf("qor-message-title", "qor-message"), "Restore stopped");
  const QString stopped = textOf("qor-message-text", "qor-message");
  EXPECT_TRUE(stopped.contains(". Load the same file again to resume. Before-restore backup: /tmp/before-1.zbbackup.json"))
      << stopped.toStdString();
  EXPECT_TRUE(container->read(qorBackupUiProvider).error);
  // The message is closed first, so that the lookup at the end finds the second restore's message
  // and not this one.
  pressIn("qor-message", "qor-message-ok");

  // Back on the same pedal, the file plans only what still differs.
  connect(QorMockVariant::qor15);
  open(text);
  press("qor-restore-preview");
  work();
  ASSERT_TRUE(dialog() && dialog()->request()) << (dialog()->problems().empty() ? "" : dialog()->problems().front());
  const std::size_t rest = dialog()->request()->plan.presets.size();
  EXPECT_GT(rest, 0u);
  // Strictly between zero and `first`: the presets already written dropped out of the plan, and
  // those the cut left behind are still in it.
  EXPECT_LT(rest, first);
  windows->saveAnswers.push_back("/tmp/before-2.zbbackup.json");
  press("qor-restore-run");
  work();
  EXPECT_FALSE(dialog());
  EXPECT_EQ(textOf("qor-message-title", "qor-message"), "Restore done");
  EXPECT_TRUE(textOf("qor-message-text", "qor-message").startsWith(QString("Restored %1 preset(s)").arg(rest)));
}

TEST_F(QorRestoreDialogTest, ClosedWhileItWorksTheDialogsFlowsEndQuietly) {
  // A preview that ends after Cancel changes nothing.
  open(backupOf("Cinder Vane"));
  Completer<QorRestorePrepared> done;
  QorRestorePreparer waiting = [done](ProviderContainer&, std::string, std::set<std::string>, std::optional<int>,
                                      std::optional<std::set<int>>) { return waitFor(done); };
  auto run = test_support::start<void>(clock, dialog()->preview(waiting));
  settle();
  press("qor-restore-cancel");
  EXPECT_FALSE(dialog());
  // The answer arrives after the dialog has gone. The waiting flow must notice that and end
  // without touching it; `run->done` shows that it didn't stay suspended.
  done.complete(QorRestorePrepared{std::nullopt, {"the pedal did not answer"}});
  settle();
  EXPECT_TRUE(run->done);
  EXPECT_FALSE(dialog());

  // A restore goes on after Cancel; its outcome reaches only the backup view.
  connect(QorMockVariant::qor15);
  auto read = test_support::start<QorBackupRead>(clock, qorReadBackup(*container));
  test_support::runUntil(*clock, [&] { return read->done; }, 900s);
  ASSERT_TRUE(read->done && read->value->backup);
  QorBackup file = *read->value->backup;
  // The file is the pedal's own backup with one record changed, so the plan must hold exactly
  // index 4 and the restore stays short.
  file.presets[4].record = namFactoryRecord(8, false).encode();
  open(file);
  press("qor-restore-preview");
  work();
  ASSERT_TRUE(dialog() && dialog()->request());
  EXPECT_EQ(dialog()->request()->plan.presets, std::vector<int>{4});
  windows->saveAnswers.push_back("/tmp/before.zbbackup.json");
  press("qor-restore-run");
  ASSERT_TRUE(dialog() && dialog()->running());
  press("qor-restore-cancel");
  EXPECT_FALSE(dialog());
  // Waits on the controller and not through `work()`, which returns after one step when no dialog
  // is open. The restore belongs to the controller and keeps it busy until the last write is done.
  test_support::runUntil(*clock, [&] { return !container->read(qorControllerProvider).busy; }, 900s);
  settle();
  // Nobody is waiting at this dialog any more, so no message page may open over whatever the user
  // is doing now.
  EXPECT_FALSE(openPage("qor-message"));
  const std::optional<std::string> message = container->read(qorBackupUiProvider).message;
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->starts_with("Restored 1 preset(s)")) << *message;
}

}  // namespace
}  // namespace zumbralo
