// The edition switch's views on the virtual pedals, offscreen in virtual time: the banner of an
// offered and of a forced switch with its automatic start, the backup question first when the
// switch asks for one, the replacement dialog's progress, cancel, stop texts, "Close", "Try again"
// and log details, the backup dialog's phases, the backup step counting no saved file as no
// backup, and "Switch firmware".
#include <gtest/gtest.h>

#include <QTest>

#include "tests/state/nam/nam_switch_env.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/platform/fake_clipboard.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/ui/qor/nam_edition_switch_banner.h"
#include "zumbralo/ui/qor/nam_switch_dialogs.h"
#include "zumbralo/ui/qor/qor_fw_flash_ui.h"
#include "zumbralo/state/qor/fw_flash_controller.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/qor/link_log.h"
#include "zumbralo/state/qor/qor_app_version.h"
#include "zumbralo/state/qor/qor_backup_read.h"
#include "zumbralo/state/qor/qor_backup_ui.h"
#include "zumbralo/theme/appearance_prefs.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo::testing {
namespace {

using namespace std::chrono_literals;
using V = QorMockVariant;
using E = EditionSwitch;

// Starts with a space because the dialog puts it straight after the sentence about which presets
// were replaced.
const char* kStillNeeded =
    " The reset is still needed: Try again (presets already written are written again). If it keeps stopping, check "
    "the USB cable and copy the log details for a report.";

// Tests connect a virtual pedal with openOn(), publish a switch by hand, add the banner or start a
// dialog, and then drive the buttons by their keys while the clock is moved in small steps.
class NamSwitchViewsTest : public NamSwitchEnv {
 protected:
  // Members are initialised before the constructor body runs, so both fakes exist here although
  // they are declared further down. The overrides have to be in the list before openOn() opens the
  // pedal.
  NamSwitchViewsTest() {
    extraOverrides.push_back(clipboardProvider.overrideWithValue(std::shared_ptr<Clipboard>(clipboard)));
    extraOverrides.push_back(fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(files)));
  }
  // The views in the window hold the container by reference. gtest calls TearDown before it
  // destroys the fixture, so they go while the container still exists.
  void TearDown() override { w.reset(); }

  // The pedal, connected, with its bank of user presets. A bank that fits the edition keeps the
  // preset check from publishing a switch of its own; the tests publish theirs.
  void openOn(V variant, bool namBank) {
    // The order matters: the bank is filled before the pedal is detected, so the preset check
    // finds presets that fit the edition. The five seconds let the work that follows the
    // connection run out before the window is made.
    open(variant);
    fillBank(namBank);
    detect();
    clock->advance(5s);
    // The window shares the fixture's clock, so w->advance() moves the pedal's and the
    // controller's timers together with the animations.
    w = std::make_unique<test::KitWindow>(QSize(900, 900), false, "graphite", 0, clock);
  }
  // `backup` decides whether a forced switch asks about a backup before it starts. Settling
  // afterwards moves the clock by a dialog transition, so views already in the window have reacted
  // on return.
  void publish(E which, bool forced, bool backup) {
    container->notifier(namEditionSwitchProvider).publish(which, forced, backup);
    settle();
  }
  NamEditionSwitchBanner* banner() {
    auto* view = new NamEditionSwitchBanner(*container);
    view->setFixedWidth(536);
    w->add(view);
    settle();
    return view;
  }
  // The first pass lets pending changes open or close a dialog, the advance runs its transition,
  // and the second pass handles what the end of the transition set off. Virtual time moves on, so
  // a short-lived state can be gone afterwards.
  void settle() {
    w->settle();
    w->advance(DialogLayer::transition);
    w->settle();
  }
  // Moves the clock in small steps until `done` holds (at most `limit`).
  bool runUntil(const std::function<bool()>& done, Millis limit = 120s) {
    // The condition is tested before each step, so one that already holds costs no time. At 10 ms
    // a step the default limit allows 12000 steps, and the condition gets a last look once the
    // window has settled.
    for (Millis at{0}; at < limit; at += 10ms) {
      if (done()) return true;
      w->advance(10ms);
    }
    w->settle();
    return done();
  }
  template <typename T = QWidget>
  T* find(const QString& key) const {
    // Looks the view up by object name and type below the window, and gives null when the name is
    // absent or belongs to another type.
    return w->window->findChild<T*>(key);
  }
  // The switch shown now, and whether a view is.
  using NamSwitchEnv::shown;
  // isVisibleTo() asks about the view relative to the window, so the answer does not depend on the
  // window itself being on a screen. The using declaration above is needed because this overload
  // would otherwise hide the inherited shown() without arguments.
  bool shown(const QString& key) const {
    QWidget* view = find(key);
    return view && view->isVisibleTo(w->window.get());
  }
  QString text(const QString& key) const {
    auto* view = find<KitText>(key);
    return view ? view->text() : "<none: " + key + ">";
  }
  ZumbButton* button(const QString& key) const { return find<ZumbButton>(key); }
  // A real click followed by settle(), so the clock has moved by a dialog transition on return. A
  // missing or disabled button fails the test but returns only from this helper.
  void press(const QString& key) {
    ZumbButton* b = button(key);
    ASSERT_NE(b, nullptr) << key.toStdString();
    ASSERT_TRUE(b->params().onPressed) << key.toStdString() << " is disabled";
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    settle();
  }
  // A press whose outcome is looked at before the clock moves on.
  void pressNow(const QString& key) {
    ZumbButton* b = button(key);
    ASSERT_NE(b, nullptr) << key.toStdString();
    ASSERT_TRUE(b->params().onPressed) << key.toStdString() << " is disabled";
    // Calls the callback directly, because the settling in press() would move the clock past the
    // state to be looked at.
    b->params().onPressed();
    // Views replaced by the press may be waiting for their deferred deletion. Sending those events
    // now keeps a lookup by name from finding the old button; `b` may be gone after this line and
    // is not used again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    w->settle();
  }
  // The reason is kept in a provider and not in the dialog, so it can be read while the dialog is
  // open and after it has closed.
  std::optional<std::string> stopReason() { return container->read(namForcedResetStoppedProvider); }
  bool active() { return container->read(namForcedResetActiveProvider); }

  // Shared with the container through the overrides, so a test can read what was copied and queue
  // answers for the save window.
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  std::shared_ptr<FakeFileWindows> files = std::make_shared<FakeFileWindows>();
  std::unique_ptr<test::KitWindow> w;
};

// ---- the banner of an offered switch ----

TEST_F(NamSwitchViewsTest, AnOfferedSwitchOffersItsReplacementAndNotNow) {
  openOn(V::namQorFx, true);
  publish(E::toNam, false, false);
  banner();
  ASSERT_TRUE(shown("nam-edition-switch-banner"));
  EXPECT_EQ(text("nam-edition-switch-title"), "You switched to the NAM Qor: clear the User presets?");
  EXPECT_EQ(text("nam-edition-switch-text"),
            "P01–P50 still hold the presets of the firmware you had before. They were not made for the NAM Qor and do "
            "not play correctly here. Clear all 50: each becomes an Empty NAM preset (the demo model, clean). The app "
            "backs up the pedal as it is first.");
  EXPECT_EQ(button("nam-edition-switch-go")->params().label, "Clear all…");
  EXPECT_TRUE(button("nam-edition-switch-go")->params().footswitch) << "the main button";
  EXPECT_FALSE(shown("nam-reset-modal")) << "an offered switch starts nothing by itself";

  // The controller is kept busy for five seconds. Settling uses only a little of that, and the
  // advance of six seconds below goes past the end, after which the button has to come back by
  // itself.
  auto busy = keepBusy(5s);
  settle();
  EXPECT_FALSE(button("nam-edition-switch-go")->params().onPressed) << "off while the controller is busy";
  EXPECT_TRUE(button("nam-edition-switch-later")->params().onPressed);
  w->advance(6s);
  settle();
  EXPECT_TRUE(button("nam-edition-switch-go")->params().onPressed);

  // "Not now" dismisses the published switch, and the banner disappears because it has no switch
  // to show.
  press("nam-edition-switch-later");
  EXPECT_FALSE(shown());
  EXPECT_FALSE(shown("nam-edition-switch-banner"));
}

TEST_F(NamSwitchViewsTest, ClearAllAsksThenDismissesTheSwitchAndOpensTheRestoreDialog) {
  openOn(V::namQorFx, true);
  publish(E::toNam, false, false);
  banner();
  // This opens only the question. The switch stays published until "Continue" is pressed, and the
  // replacement is then left to the restore dialog.
  press("nam-edition-switch-go");
  ASSERT_TRUE(shown("nam-confirm"));
  EXPECT_EQ(text("nam-confirm-title"), "Clear all 50 User presets?");
  EXPECT_EQ(text("nam-confirm-text"),
            "P01–P50 become \"Empty\" (NAM on the demo model, GATE on, BOOST and EQ off). Next screen: Restore makes a "
            "backup of the pedal as it is first, then writes the 50 presets.");
  EXPECT_EQ(button("nam-confirm-yes")->params().label, "Continue");
  press("nam-confirm-yes");
  settle();
  EXPECT_FALSE(shown()) << "dismissed once confirmed";
  EXPECT_TRUE(shown("qor-restore-dialog"));
}

TEST_F(NamSwitchViewsTest, AnOfferedSwitchBackToTheNormalQorReinstallsTheFactoryPresets) {
  openOn(V::qor15, false);
  publish(E::fromNam, false, false);
  banner();
  EXPECT_EQ(text("nam-edition-switch-title"), "You left the NAM Qor: reinstall the factory presets?");
  EXPECT_EQ(button("nam-edition-switch-go")->params().label, "Reinstall factory presets…");
  press("nam-edition-switch-go");
  EXPECT_EQ(text("nam-confirm-title"), "Reinstall the factory presets?");
  // The question is closed without dismissing the switch, so the banner can offer the same
  // replacement again.
  press("nam-confirm-no");
  EXPECT_EQ(shown(), E::fromNam) << "a refusal keeps the switch";
}

// ---- the forced replacement ----

TEST_F(NamSwitchViewsTest, AForcedSwitchWithoutTheBackupFlagStartsAtOnceAndClosesWhenAllFiftyAreWritten) {
  openOn(V::namQorFx, true);
  // The reset is marked as pending by hand, so the check at the end, that the finished run clears
  // the mark, has something to clear.
  prefs().setPendingEditionReset(DeviceModel::cinderVane, "nam");
  publish(E::toNam, true, false);
  banner();
  EXPECT_EQ(text("nam-edition-switch-title"), "NAM Qor installed: replacing your presets with Empty NAM presets");
  EXPECT_TRUE(text("nam-edition-switch-text").endsWith(
      "The backup made before the switch holds your old presets: restore it when you go back to the normal Qor."));
  // Nothing is pressed: the banner in the window starts the run itself, which the short limit of
  // two seconds confirms.
  ASSERT_TRUE(runUntil([&] { return shown("nam-reset-modal"); }, 2s)) << "no backup question first";
  EXPECT_EQ(text("nam-reset-title"), "Replacing your presets with Empty NAM presets");
  EXPECT_EQ(text("nam-edition-reset-running"), "Replacing the presets… keep the pedal connected");
  EXPECT_TRUE(active());
  ASSERT_TRUE(runUntil([&] { return text("nam-reset-step").startsWith("Writing P"); }));
  const int percent = text("nam-reset-percent").chopped(1).toInt();
  EXPECT_GE(percent, 50) << "a switch to the NAM edition starts at 50 %";

  // Fifty writes, each with its read-back, get a longer limit than the default of 120 s. The
  // dialog has to close without a press.
  ASSERT_TRUE(runUntil([&] { return !shown("nam-reset-modal"); }, 600s));
  settle();
  EXPECT_FALSE(active());
  EXPECT_FALSE(shown()) << "the finished replacement dismissed the switch";
  EXPECT_FALSE(shown("nam-edition-switch-banner"));
  EXPECT_FALSE(prefs().pendingEditionReset(DeviceModel::cinderVane));
  // Records count from 0, so 0 is P01 and 49 is P50: the two ends of the bank.
  EXPECT_EQ(recordOn(0), namEmptyRecord().encode());
  EXPECT_EQ(recordOn(49), namEmptyRecord().encode());
}

TEST_F(NamSwitchViewsTest, CancelAtP10LeavesTenReplacedAndTheBannerOffersTryAgain) {
  openOn(V::namQorFx, true);
  publish(E::toNam, true, false);
  banner();
  ASSERT_TRUE(runUntil([&] { return text("nam-reset-step") == "Writing P10 / 50"; }));
  // Not press(): the "Cancelling…" state lasts only until the preset under way is finished, and
  // settling could run past it.
  pressNow("nam-reset-cancel");
  EXPECT_EQ(text("nam-reset-step"), "Stopping after the preset being written…");
  ASSERT_NE(button("nam-reset-cancel"), nullptr);
  EXPECT_EQ(button("nam-reset-cancel")->params().label, "Cancelling…");
  EXPECT_FALSE(button("nam-reset-cancel")->params().onPressed);

  // The run stops between presets. P10 was being written when Cancel was pressed, so it is
  // completed and verified, which makes ten replaced presets and not nine.
  ASSERT_TRUE(runUntil([&] { return shown("nam-reset-again"); }));
  EXPECT_EQ(text("nam-reset-title"), "Stopped: the presets are only partly replaced");
  EXPECT_EQ(text("nam-reset-stopped"), "You cancelled the reset.");
  EXPECT_EQ(text("nam-reset-left"),
            QString("P01–P10 are already Empty NAM presets. P11–P50 still hold your old presets.") + kStillNeeded);
  EXPECT_EQ(stopReason(), "cancelled by you");
  EXPECT_TRUE(active()) << "until the dialog is closed";
  EXPECT_FALSE(shown("nam-edition-reset-again")) << "the banner offers Try again only after Close";
  // Index 9 is P10, the last preset replaced, and index 10 is P11, the first one left alone.
  EXPECT_EQ(recordOn(9), namEmptyRecord().encode());
  EXPECT_NE(recordOn(10), namEmptyRecord().encode());

  // Closing ends the active state but keeps both the switch and the stop reason. The banner needs
  // those to show why the run stopped and to offer another one.
  press("nam-reset-close");
  settle();
  EXPECT_FALSE(shown("nam-reset-modal"));
  EXPECT_FALSE(active());
  EXPECT_EQ(text("nam-edition-reset-failed"), "Stopped: cancelled by you");
  ASSERT_TRUE(shown("nam-edition-reset-again"));
  EXPECT_EQ(shown(), E::toNam) << "the switch stays";

  press("nam-edition-reset-again");
  ASSERT_TRUE(runUntil([&] { return shown("nam-reset-modal"); }, 2s)) << "Try again runs it again";
  // A new run clears the old reason at its start, so the banner does not show a stop that no
  // longer applies.
  EXPECT_FALSE(stopReason());
}

TEST_F(NamSwitchViewsTest, TryAgainInTheDialogStartsAFreshRunAndTheLogDetailsAreCopied) {
  openOn(V::namQorFx, true);
  publish(E::toNam, true, false);
  banner();
  ASSERT_TRUE(runUntil([&] { return text("nam-reset-step") == "Writing P03 / 50"; }));
  press("nam-reset-cancel");
  ASSERT_TRUE(runUntil([&] { return shown("nam-reset-copy"); }));
  // With more filler than the 200 lines the details may carry, the copied part of the log ends in
  // a known line: the filler is numbered from 0, so the last one is 249.
  for (int i = 0; i < 250; ++i) container->notifier(linkLogProvider).add("filler " + std::to_string(i));
  press("nam-reset-copy");
  EXPECT_EQ(button("nam-reset-copy")->params().label, "Copied");
  ASSERT_EQ(clipboard->texts().size(), 1u);
  const QStringList lines = QString::fromStdString(clipboard->texts()[0]).split('\n');
  EXPECT_EQ(lines.value(0), "Helvaran Qor: replacing the presets with Empty NAM presets");
  EXPECT_EQ(lines.value(1), QString::fromStdString("build: " + container->read(qorRunningBuildProvider)));
  EXPECT_EQ(lines.value(2), "pedal: NAM0.9.5");
  EXPECT_EQ(lines.value(3), "stopped: cancelled by the user");
  EXPECT_EQ(lines.value(4), "written and verified: 3 of 50 (sent: 3)");
  EXPECT_EQ(lines.value(6), "== Qor log (last lines) ==");
  // Seven lines come before the log: the title, build, pedal, stop reason and counts (0 to 4), an
  // empty line (5) and the heading (6). With 200 log lines that makes 207.
  EXPECT_EQ(lines.size(), 7 + 200) << "only the last 200 lines of the log";
  EXPECT_TRUE(lines.back().endsWith("filler 249"));

  // The dialog is used again for the new run: it goes back to the running title and an enabled
  // "Cancel" without passing through the banner.
  press("nam-reset-again");
  EXPECT_EQ(text("nam-reset-title"), "Replacing your presets with Empty NAM presets");
  EXPECT_EQ(button("nam-reset-cancel")->params().label, "Cancel");
  ASSERT_TRUE(runUntil([&] { return !shown("nam-reset-modal"); }, 600s)) << "the fresh run writes all 50";
  EXPECT_FALSE(shown());
}

TEST_F(NamSwitchViewsTest, AForcedSwitchWithTheBackupFlagAsksFirstAndCancelWritesNothing) {
  openOn(V::qor15, false);
  publish(E::fromNam, true, true);
  banner();
  EXPECT_EQ(text("nam-edition-switch-title"), "Normal Qor installed: putting the factory presets back");
  EXPECT_TRUE(text("nam-edition-switch-text").contains("First the app offers a backup of the pedal as it is"));
  ASSERT_TRUE(runUntil([&] { return shown("nam-ask-backup"); }, 2s));
  EXPECT_EQ(text("nam-ask-backup-title"), "Back up the pedal first? (recommended)");
  EXPECT_EQ(text("nam-ask-backup-text"),
            "A backup before replacing the presets keeps your presets, settings and NAM models in a file: restore it "
            "(Settings, Backup & restore) when you come back to this firmware. Without it the presets that get "
            "replaced are gone.");
  EXPECT_FALSE(shown("nam-reset-modal"));
  // Cancelling the question stops the switch before any write. No replacement dialog was opened,
  // so the banner shows the reason and "Try again" without a "Close" first.
  press("nam-ask-backup-cancel");
  settle();
  EXPECT_EQ(stopReason(), "cancelled, or the backup was not saved: nothing was written");
  EXPECT_EQ(text("nam-edition-reset-failed"),
            "Stopped: cancelled, or the backup was not saved: nothing was written");
  // P01 still equals the record of the normal bank that openOn() put on the pedal.
  EXPECT_EQ(recordOn(0), normalBankRecord(0)) << "nothing written";

  press("nam-edition-reset-again");
  EXPECT_TRUE(runUntil([&] { return shown("nam-ask-backup"); }, 2s)) << "Try again asks again";
}

// ---- the backup step ----

TEST_F(NamSwitchViewsTest, TheBackupStepCountsNoSavedFileAsNoBackup) {
  openOn(V::namQorFx, true);
  // One way through the step: the button pressed in the question, whether the save window then
  // returns a path, and the result the caller receives.
  struct Case {
    const char* answer;   // the question's button
    bool saveWindowAnswers;
    NamSwitchGoOn expected;
  };
  // Going on takes either a deliberate skip, which carries a note in place of a path, or a file
  // that was really saved. Cancelling the question and closing the save window both end in {false,
  // ""}, so the caller must not change the pedal.
  const std::vector<Case> cases{
      {"nam-ask-backup-skip", false, {true, "no backup (skipped by the user)"}},
      {"nam-ask-backup-cancel", false, {false, ""}},
      {"nam-ask-backup-yes", false, {false, ""}},
      {"nam-ask-backup-yes", true, {true, "/backups/before.json"}},
  };
  for (const Case& c : cases) {
    // An answer is queued for every case, although only "yes" opens the save window. An empty one
    // stands for a window closed without choosing a file.
    if (c.saveWindowAnswers) {
      files->saveAnswers.push_back("/backups/before.json");
    } else {
      files->saveAnswers.push_back(std::nullopt);
    }
    // begin() starts the step and hands back an object with its state, so the test can press the
    // buttons the step is waiting for and read the result later.
    auto step = begin(namOptionalSwitchBackup(w->content, *container, "before the firmware switch"));
    settle();
    ASSERT_TRUE(shown("nam-ask-backup")) << c.answer;
    press(c.answer);
    if (std::string(c.answer) == "nam-ask-backup-yes") {
      // The pedal is read before the save window opens, so this wait gets a longer limit. A saved
      // and an unsaved backup both end at the same OK button and differ in title and text.
      ASSERT_TRUE(runUntil([&] { return shown("nam-switch-backup-ok"); }, 300s)) << c.answer;
      if (c.saveWindowAnswers) {
        EXPECT_EQ(text("nam-switch-backup-title"), "Backup saved");
        EXPECT_EQ(text("nam-switch-backup-saved"),
                  "The backup is in /backups/before.json. Keep it: restore it (Settings, Backup & restore) when you "
                  "come back to this firmware.");
      } else {
        EXPECT_EQ(text("nam-switch-backup-title"), "No backup: nothing was changed");
      }
      // The result is shown until it is acknowledged; the step finishes only after this press.
      press("nam-switch-backup-ok");
    }
    ASSERT_TRUE(runUntil([&] { return step->done; }, 5s)) << c.answer;
    EXPECT_EQ(step->value, c.expected) << c.answer;
    // Answers a case did not use would otherwise stand in front of the next one's, and the last
    // case could receive an empty answer where it needs the path.
    files->saveAnswers.clear();
  }
}

TEST_F(NamSwitchViewsTest, CancelTheSwitchDuringTheReadEndsInNoBackup) {
  openOn(V::namQorFx, true);
  // Starts the backup itself, without the question in front of it, so the progress view is the
  // first thing shown.
  auto backup = begin(namSwitchBackup(w->content, *container, "before the firmware switch"));
  settle();
  ASSERT_TRUE(shown("nam-switch-backup"));
  EXPECT_EQ(text("nam-switch-backup-title"), "Backing up the pedal before the firmware switch…");
  EXPECT_TRUE(shown("nam-switch-backup-progress"));
  ASSERT_TRUE(shown("nam-switch-backup-cancel")) << text("nam-switch-backup-title").toStdString();
  // The press must not move the clock: the read has to be still running for the "Cancelling…"
  // label and the stop request to be seen.
  pressNow("nam-switch-backup-cancel");
  EXPECT_TRUE(container->read(qorBackupCancelProvider)) << "the running backup is told to stop";
  ASSERT_NE(button("nam-switch-backup-cancel"), nullptr);
  EXPECT_EQ(button("nam-switch-backup-cancel")->params().label, "Cancelling…");
  EXPECT_FALSE(button("nam-switch-backup-cancel")->params().onPressed);
  // The running read ends on its own after the request. The result view then waits for OK, like
  // the one after an unsaved backup.
  ASSERT_TRUE(runUntil([&] { return shown("nam-switch-backup-none"); }, 120s));
  EXPECT_EQ(text("nam-switch-backup-title"), "No backup: nothing was changed");
  EXPECT_EQ(button("nam-switch-backup-ok")->params().label, "OK");
  EXPECT_TRUE(files->saveWindows.empty()) << "nothing offered for saving";
  EXPECT_FALSE(container->read(qorBackupUiProvider).backup) << "the read stopped";
  press("nam-switch-backup-ok");
  ASSERT_TRUE(runUntil([&] { return backup->done; }, 2s));
  // Two levels of optional: the outer one is filled because the task returned a value, the inner
  // one is empty because that value is "no backup".
  EXPECT_EQ(backup->value, std::optional<std::optional<std::string>>(std::optional<std::string>()));
}

// ---- "Switch firmware" ----

TEST_F(NamSwitchViewsTest, TheSwitchDialogNamesTheEditionAndFlashAsksFirst) {
  openOn(V::namQorFx, true);
  // The dialog's task runs on its own, since the test needs nothing from its result and only works
  // with the views.
  detach(showNamSwitchDialog(w->content, *container), "switch firmware");
  settle();
  ASSERT_TRUE(shown("nam-switch"));
  EXPECT_EQ(text("nam-switch-title"), "Switch firmware");
  EXPECT_EQ(text("nam-switch-edition"), "NAM Qor 0.9.5 on this Cinder Vane");
  EXPECT_EQ(button("nam-switch-bank")->params().label, "Clear…");
  EXPECT_EQ(button("nam-switch-backup")->params().label, "Restore…");
  EXPECT_EQ(button("nam-switch-models")->params().label, "Back up…");
  EXPECT_EQ(button("nam-switch-flash")->params().label, "Flash…");
  for (const char* key : {"nam-switch-bank", "nam-switch-backup", "nam-switch-models", "nam-switch-flash"}) {
    EXPECT_TRUE(button(key)->params().onPressed) << key;
  }

  // Both buttons lead to the same dialog, so it is closed after each round; otherwise the second
  // round would find the one left over from the first.
  for (const char* key : {"nam-switch-backup", "nam-switch-models"}) {
    press(key);
    ASSERT_TRUE(shown("qor-backup-dialog")) << key << " opens Backup & restore";
    DialogLayer::enclosing(find("qor-backup-dialog"))->pop();
    settle();
  }
  press("nam-switch-flash");
  ASSERT_TRUE(shown("nam-confirm"));
  EXPECT_EQ(text("nam-confirm-title"), "Go back to the normal Qor?");
  EXPECT_EQ(button("nam-confirm-yes")->params().label, "Firmware update");
  // Declining returns to the switch dialog, which stays open underneath, so "Flash…" can be
  // pressed again straight away.
  press("nam-confirm-no");
  EXPECT_FALSE(shown("fw-flash-dialog"));
  press("nam-switch-flash");
  press("nam-confirm-yes");
  ASSERT_TRUE(shown("fw-flash-dialog")) << "the firmware update opens for the Cinder Vane";
  EXPECT_EQ(container->read(fwFlashProvider).family, DeviceModel::cinderVane);
  // Closing the firmware update leaves the switch dialog open for the check of its label below.
  DialogLayer::enclosing(find("fw-flash-dialog"))->pop();
  settle();

  // Without an info record the label is the edition's alone.
  controller().reset();
  // The dialog is still open while the controller loses its info record, so the label has to
  // follow the change: the version 0.9.5 disappears and the name of the edition stays.
  settle();
  EXPECT_EQ(text("nam-switch-edition"), "NAM Qor on this Cinder Vane");
}

}  // namespace
}  // namespace zumbralo::testing
