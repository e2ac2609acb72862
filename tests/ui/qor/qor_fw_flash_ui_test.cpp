// The firmware update dialog and its flash start offscreen, found by their keys, in virtual time,
// over the flash controller on the flasher's scripted pedal (behind the fake MIDI system), with
// file windows, the backup question and the connection for it scripted where a test says so.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include "tests/state/qor/fw_flash_env.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/ui/qor/qor_fw_flash_ui.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/nam/nam_edition_switch.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo::testing {
namespace {

using M = DeviceModel;
using P = FwPhase;
using C = FwVersionCheck;
using Mode = test_support::ScriptedFwPedal::Mode;

// ---- the pure rules ----

TEST(FwFlashUiRules, SwitchTargetsDurationsAndInstalledLabels) {
  const Bytes nam = flashImage("Cinder Vane", "-NAM0.9.6");
  const Bytes qor = flashImage("Cinder Vane", "-Qor1.5");
  const Bytes stock = flashImage("Cinder Vane", "-stock");
  struct Target {
    C check;
    const Bytes* image;
    std::optional<std::string> want;
  };
  // Only the check switchEdition gives a target, and then the image names it: NAM gives nam, Qor
  // gives qor, stock gives none. The same NAM image under update or unknown gives none either.
  for (const Target& t : {Target{C::switchEdition, &nam, "nam"}, Target{C::switchEdition, &qor, "qor"},
                          Target{C::switchEdition, &stock, std::nullopt}, Target{C::update, &nam, std::nullopt},
                          Target{C::same, &qor, std::nullopt}, Target{C::unknown, &nam, std::nullopt}}) {
    EXPECT_EQ(fwSwitchTargetOf(t.check, *t.image), t.want) << static_cast<int>(t.check);
  }
  using std::chrono::milliseconds;
  // Seconds are cut, not rounded, so 7999 ms is still 0:07. Minutes do not roll over into hours:
  // 6000000 ms are 6000 s and read 100:00.
  for (const auto& [ms, text] : std::vector<std::pair<long long, std::string>>{
           {0, "0:00"}, {7000, "0:07"}, {7999, "0:07"}, {59999, "0:59"}, {60000, "1:00"}, {750000, "12:30"},
           {6000000, "100:00"}}) {
    EXPECT_EQ(mmss(milliseconds(ms)), text) << ms;
  }
  EXPECT_EQ(installedLabel(FwInstalledUnknown{}), "unknown (never seen connected)");
  EXPECT_EQ(installedLabel(FwInstalledStock{}), "the stock firmware");
  EXPECT_EQ(installedLabel(FwInstalledQor{"1.5"}), "Qor 1.5");
  // The first port listed is the target. With no port listed the pedal's name stands in for it.
  EXPECT_EQ(fwConnectTarget({"Cinder Vane MIDI 1", "Cinder Vane MIDI 2"}, "Cinder Vane"), "Cinder Vane MIDI 1");
  EXPECT_EQ(fwConnectTarget({}, "Cinder Vane"), "Cinder Vane");
}

TEST(FwFlashUiRules, TheProgressLineGivesTheRemainingTimeOnlyWhileFlashingFrom200Frames) {
  using std::chrono::seconds;
  // 199 of 1000 frames is 19.9 %, one frame short of the remaining time.
  FwProgress p{.done = 199, .total = 1000, .section = 1, .sections = 2, .letter = "b", .elapsed = seconds(20)};
  EXPECT_EQ(fwProgressLine(p, true), "19.9 % · section 1/2 b · 0:20");
  p.done = 200;
  // 200 frames in 20 s are 10 a second, so the 800 left need 80 s, shown as 1:20.
  EXPECT_EQ(fwProgressLine(p, true), "20.0 % · section 1/2 b · 0:20 · about 1:20 left");
  EXPECT_EQ(fwProgressLine(p, false), "20.0 % · section 1/2 b · 0:20") << "no remaining time once it ended";
  p.resends = 3;
  // The resent count is added only when it is not zero.
  EXPECT_EQ(fwProgressLine(p, false), "20.0 % · section 1/2 b · 0:20 · 3 resent");
  // A total of 0 must give 0.0 % and not a division by zero. The two spaces before the dot come
  // from the empty section letter.
  EXPECT_EQ(fwProgressLine(FwProgress{}, false), "0.0 % · section 0/0  · 0:00");
}

// ---- the dialog ----

// What the scripted backup question was asked, and how it answers.
struct BackupScript {
  // One entry for each time the question is asked, so an empty list means that it never came up.
  std::vector<std::string> reasons;
  // By default the user goes on without a backup. A test sets the first field to false to have the
  // switch stopped.
  NamSwitchGoOn answer{true, "no backup (skipped by the user)"};
};

class FwFlashUiTest : public FwFlashControllerEnv {
 protected:
  void SetUp() override {
    // The window runs on the fixture's shared clock, so w->advance() moves the dialog's
    // transitions and the steps of the flash start together.
    w = std::make_unique<test::KitWindow>(QSize{900, 900}, false, "graphite", 0, sharedClock);
    begin();
  }
  void TearDown() override {
    // The window goes first, so the dialog's widgets no longer exist when the clock is flushed.
    w.reset();
    clock.flush();
  }

  // Opens the environment with the scripted file windows and backup question added to a test's own
  // overrides. SetUp() has already called it once; a test that needs other overrides calls it
  // again before openUi(), because the dialog is handed the container that stands at that moment.
  void begin(std::vector<Override> extra = {}) {
    extra.push_back(fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(files)));
    // The function holds the same BackupScript as the fixture. A test can therefore change the
    // answer after begin() and still read the reasons afterwards.
    extra.push_back(fwSwitchBackupProvider.overrideWithValue(
        FwSwitchBackup([b = backup](QWidget*, ProviderContainer&, std::string reason) -> QCoro::Task<NamSwitchGoOn> {
          b->reasons.push_back(reason);
          co_return b->answer;
        })));
    open(std::move(extra));
  }

  // Opens the dialog over the window and lets its cable probe end.
  void openUi(std::optional<M> family = std::nullopt) {
    // The dialog's task is not awaited, since the test itself has to press the buttons.
    detach(openFirmwareUpdateDialog(w->content, *container, family));
    w->settle();
    w->advance(DialogLayer::transition);
    // The probe for a pedal on the cable goes on after the dialog is shown, and the detected
    // family and the cable line depend on it. A failed ASSERT in a helper leaves only the helper:
    // the test itself runs on.
    ASSERT_TRUE(test_support::runUntil(clock, [this] { return !state().probing; }, 1min));
    w->settle();
  }
  // Loads an image through the dialog's "Choose a .bin…".
  void pick(const std::string& name, Bytes bytes) {
    // The file must be scripted before the click, which is what asks the file window for it.
    files->scriptPick("/fw/" + name, std::move(bytes));
    click("fw-pick");
    // Waits for the loading to end, whatever the result. A test that needs the phase ready checks
    // it itself.
    ASSERT_TRUE(test_support::runUntil(clock, [this] { return state().phase != P::loading; }, 1min));
    w->settle();
  }

  template <typename Pr>
  typename Pr::Value read(const Pr& p) {
    return container->read(p);
  }
  // More than one widget can carry a key, for instance one that is hidden, so the first visible
  // one is taken. The search covers the whole window, which is how confirmations over the dialog
  // are found too.
  QWidget* find(const QString& key) const {
    const QList<QWidget*> all = w->window->findChildren<QWidget*>(key);
    for (QWidget* v : all) {
      if (v->isVisible()) return v;
    }
    return nullptr;
  }
  bool shown(const QString& key) const { return find(key) != nullptr; }
  std::string text(const QString& key) const {
    auto* view = qobject_cast<KitText*>(find(key));
    return view ? view->text().toStdString() : std::string("<none>");
  }
  ZumbButton* buttonOf(const QString& key) const { return qobject_cast<ZumbButton*>(find(key)); }
  // A button counts as enabled if it has an onPressed. A hidden button gives false as well, so a
  // false result alone does not prove that the button is on screen.
  bool enabled(const QString& key) const {
    ZumbButton* b = buttonOf(key);
    return b && static_cast<bool>(b->params().onPressed);
  }
  // Presses the centre of the widget, then lets a full dialog transition pass, so that a layer
  // opened or closed by the click has settled before the next lookup.
  void click(const QString& key) {
    QWidget* target = find(key);
    ASSERT_NE(target, nullptr) << key.toStdString();
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    w->settle();
    w->advance(DialogLayer::transition);
  }
  // The texts of the confirmation's paragraphs, in order.
  std::vector<std::string> paragraphs(const std::string& key) const {
    // Reads key-p1, key-p2 and so on up to the first one missing. Paragraph n of the dialog is
    // therefore at index n - 1 of the result.
    std::vector<std::string> out;
    for (int i = 1;; ++i) {
      const std::string t = text(QString::fromStdString(key + "-p" + std::to_string(i)));
      if (t == "<none>") return out;
      out.push_back(t);
    }
  }
  // The limit is virtual time. If it runs out, the failure prints the phase that was reached
  // instead.
  void runUntilPhase(P phase, Millis limit = 10min) {
    ASSERT_TRUE(test_support::runUntil(clock, [this, phase] { return state().phase == phase; }, limit))
        << "phase " << static_cast<int>(state().phase);
    w->settle();
  }
  std::optional<std::string> pendingReset(M model) { return container->read(namEditionPrefsProvider)->pendingEditionReset(model); }

  // Held by pointer so that TearDown() can destroy the window ahead of the other members.
  std::unique_ptr<test::KitWindow> w;
  std::shared_ptr<FakeFileWindows> files = std::make_shared<FakeFileWindows>();
  std::shared_ptr<BackupScript> backup = std::make_shared<BackupScript>();
};

TEST_F(FwFlashUiTest, AnUnknownFamilyNamesThePedalAsPedalAndOffersNoLatestVersion) {
  openUi();
  ASSERT_TRUE(shown("fw-flash-dialog"));
  EXPECT_EQ(text("fw-title"), "Firmware update");
  EXPECT_EQ(text("fw-installed"), "Pedal · installed: unknown (never seen connected)");
  EXPECT_TRUE(shown("fw-family"));
  EXPECT_EQ(text("fw-on-cable"), "No pedal found on the USB cable: plug it in and press Check pedal.");
  // The button is there but has nothing to call: without a family there is no firmware to look
  // for. Checking the cable, picking a file and closing need no family and stay enabled.
  EXPECT_FALSE(enabled("fw-latest"));
  EXPECT_TRUE(buttonOf("fw-latest")->params().footswitch) << "no image loaded yet";
  EXPECT_TRUE(enabled("fw-check-pedal"));
  EXPECT_TRUE(enabled("fw-pick"));
  EXPECT_TRUE(enabled("fw-close"));
  EXPECT_FALSE(shown("fw-flash"));
  EXPECT_FALSE(shown("fw-latest-normal"));
  click("fw-close");
  EXPECT_FALSE(shown("fw-flash-dialog"));
}

TEST_F(FwFlashUiTest, WhileConnectedTheSelectorCableLineAndCheckPedalAreHidden) {
  // The installed version comes from the stored preference. No scripted pedal is added in this
  // test.
  prefs().setFwLastInstalled(M::emberCrate, "1.4");
  container->set(connectionStateProvider, true);
  openUi(M::emberCrate);
  EXPECT_FALSE(shown("fw-family"));
  EXPECT_FALSE(shown("fw-on-cable"));
  EXPECT_FALSE(shown("fw-check-pedal"));
  EXPECT_EQ(text("fw-installed"), "Ember Crate · installed: Qor 1.4");
  // The dialog stays open while the connection drops. It has to bring the family selector back by
  // itself and mark the version as last seen.
  container->set(connectionStateProvider, false);
  w->settle();
  EXPECT_TRUE(shown("fw-family"));
  EXPECT_EQ(text("fw-installed"), "Ember Crate · installed: Qor 1.4 (last seen)");
}

TEST_F(FwFlashUiTest, APedalDetectedOnTheCableHidesTheFamilySelector) {
  // The pedal is plugged in before the dialog opens, so the first probe finds it. openUi() gets no
  // family: the one found on the cable is enough to enable the latest version.
  addPedal({.name = "Torvane 2", .version = "T2-Qor1.1"});
  openUi();
  EXPECT_EQ(state().detected, M::torvane2);
  EXPECT_FALSE(shown("fw-family"));
  EXPECT_NE(text("fw-on-cable").find("Torvane 2"), std::string::npos) << text("fw-on-cable");
  EXPECT_TRUE(enabled("fw-latest"));
}

TEST_F(FwFlashUiTest, TheSameVersionOffersFlashAgainWithoutTheFootswitchAndAsksARepeat) {
  const Bytes bytes = flashImage("Cinder Vane", "-Qor1.5");
  // The feed lists the very bytes that are picked, by size and SHA-256, under the same version 1.5
  // that is noted as installed.
  feeds.answer(kCvFeed, {R"({"releases": [{"version": "1.5", "file": "cv.bin", "device": "CV", "size": )" +
                         std::to_string(bytes.size()) + R"(, "sha256": ")" + sha256Hex(bytes) + R"("}]})"});
  prefs().setFwLastInstalled(M::cinderVane, "1.5");
  openUi(M::cinderVane);
  pick("cv.bin", bytes);
  ASSERT_EQ(state().phase, P::ready);
  EXPECT_EQ(text("fw-check"), "This version is already installed. Flash it again only to repair the pedal.");
  EXPECT_EQ(text("fw-image"), "Cinder Vane · 2 sections · 1 KB · checks OK");
  ASSERT_TRUE(shown("fw-flash"));
  EXPECT_EQ(buttonOf("fw-flash")->params().label, "Flash again");
  // A repeat is not put forward as the thing to do, so neither this button nor the one for the
  // latest version has the footswitch look.
  EXPECT_FALSE(buttonOf("fw-flash")->params().footswitch);
  EXPECT_FALSE(buttonOf("fw-latest")->params().footswitch) << "an image is loaded";
  click("fw-flash");
  EXPECT_EQ(text("fw-confirm-title"), "Flash again?");
  // While the confirmation is open, Flash and Close have nothing to call, so a second start cannot
  // begin behind it. Cancel has to give Flash back and leave no preparing text.
  EXPECT_FALSE(enabled("fw-close")) << "a flash start is under way";
  EXPECT_FALSE(enabled("fw-flash"));
  click("fw-confirm-cancel");
  EXPECT_FALSE(shown("fw-confirm"));
  EXPECT_EQ(read(fwSwitchPreparingProvider), std::nullopt);
  EXPECT_TRUE(enabled("fw-flash"));
  EXPECT_EQ(updateRequestsSent(), 0u);
}

// A pedal in update mode that falls silent at the first frame, or after some were written: only
// the second failure repeats the way into update mode after its message.
TEST_F(FwFlashUiTest, AFailureWithNothingWrittenShowsNoUpdateModeHelp) {
  // Frame 1 is the case with nothing written; silence from frame 5 comes after some frames went
  // through.
  for (const std::size_t silentFrame : {std::size_t(1), std::size_t(5)}) {
    SCOPED_TRACE(silentFrame);
    // Each round needs a new pedal and a new container, since the first round leaves its
    // controller in the failed phase.
    unplug();
    begin();
    test_support::ScriptedFwPedal& cv = addPedal({.name = "Cinder Vane", .mode = Mode::update});
    cv.fault(silentFrame, {.kind = test_support::ScriptedFwPedal::Fault::silence}, 100);
    openUi(M::cinderVane);
    pick("cv.bin", flashImage("Cinder Vane"));
    click("fw-flash");
    EXPECT_EQ(text("fw-confirm-title"), "Flash the firmware?");
    click("fw-confirm-ok");
    // Waiting on a silent pedal takes long, so this gets 30 virtual minutes in place of the usual
    // 10.
    runUntilPhase(P::failed, std::chrono::minutes(30));
    EXPECT_EQ(state().nothingWritten, silentFrame == 1);
    EXPECT_TRUE(shown("fw-message"));
    EXPECT_EQ(shown("fw-update-mode"), silentFrame != 1);
    EXPECT_TRUE(shown("fw-close"));
    ASSERT_TRUE(shown("fw-flash"));
    EXPECT_EQ(buttonOf("fw-flash")->params().label, "Flash again");
    // Without closing, the next round would find this dialog's widgets under the same keys.
    click("fw-close");
  }
}

TEST_F(FwFlashUiTest, FlashingShowsProgressAndStopAndDoneOffersOnlyClose) {
  test_support::ScriptedFwPedal& cv = addPedal({.name = "Cinder Vane", .mode = Mode::update});
  openUi();
  // No family was passed to openUi(): the pedal in update mode on the cable supplies it.
  ASSERT_EQ(state().family, M::cinderVane);
  pick("cv.bin", flashImage("Cinder Vane"));
  // The pedal is told which image to expect. That has to wait until the image is loaded and must
  // come before the flash starts.
  cv.expectImage(*state().image);
  click("fw-flash");
  click("fw-confirm-ok");
  // Waits for a first progress as well as for the phase, since the bar and the progress line need
  // one.
  ASSERT_TRUE(test_support::runUntil(clock, [this] { return state().phase == P::flashing && state().progress; }, 1min));
  w->settle();
  EXPECT_TRUE(shown("fw-bar"));
  EXPECT_EQ(buttonOf("fw-stop")->params().label, "Stop");
  EXPECT_FALSE(shown("fw-close"));
  EXPECT_FALSE(shown("fw-family"));
  EXPECT_FALSE(shown("fw-pick"));
  EXPECT_EQ(text("fw-progress").find("left"), std::string::npos) << "fewer than 200 frames: " << text("fw-progress");
  EXPECT_TRUE(shown("fw-keep"));
  // The key goes to the layer that encloses the dialog. The transition after it gives a dialog
  // that did close the time to vanish, so finding it still there means something.
  QTest::keyClick(DialogLayer::enclosing(find("fw-flash-dialog")), Qt::Key_Escape);
  w->advance(DialogLayer::transition);
  EXPECT_TRUE(shown("fw-flash-dialog")) << "Esc does not close it while it flashes";
  runUntilPhase(P::done);
  EXPECT_FALSE(shown("fw-family"));
  EXPECT_TRUE(shown("fw-message"));
  EXPECT_TRUE(shown("fw-stats"));
  EXPECT_TRUE(shown("fw-progress"));
  EXPECT_TRUE(shown("fw-close"));
  EXPECT_FALSE(shown("fw-flash"));
  EXPECT_FALSE(shown("fw-stop"));
  EXPECT_FALSE(shown("fw-pick"));
  QTest::keyClick(DialogLayer::enclosing(find("fw-flash-dialog")), Qt::Key_Escape);
  w->settle();
  w->advance(DialogLayer::transition);
  EXPECT_FALSE(shown("fw-flash-dialog")) << "once done, Esc closes it";
}

TEST_F(FwFlashUiTest, StopAsksFirstAndKeepGoingLeavesTheFlashRunning) {
  test_support::ScriptedFwPedal& cv = addPedal({.name = "Cinder Vane", .mode = Mode::update});
  // The late answers of 20 s keep the flash running while the clicks below move the clock.
  // Otherwise it could be done before the question about stopping is answered.
  cv.fault(3, {.kind = test_support::ScriptedFwPedal::Fault::late, .delay = std::chrono::seconds(20)}, 2);
  openUi(M::cinderVane);
  pick("cv.bin", flashImage("Cinder Vane"));
  cv.expectImage(*state().image);
  click("fw-flash");
  click("fw-confirm-ok");
  ASSERT_TRUE(test_support::runUntil(clock, [this] { return state().phase == P::flashing; }, 1min));
  w->settle();
  click("fw-stop");
  EXPECT_EQ(text("fw-stop-confirm-title"), "Stop the update?");
  EXPECT_EQ(paragraphs("fw-stop-confirm"),
            std::vector<std::string>{
                "The pedal will not work until it is flashed again (it stays in update mode, nothing is lost)."});
  // The footswitch look is on keeping going, the choice that leaves the pedal working.
  EXPECT_TRUE(buttonOf("fw-stop-keep")->params().footswitch);
  click("fw-stop-keep");
  EXPECT_EQ(state().phase, P::flashing);
  click("fw-stop");
  click("fw-stop-ok");
  runUntilPhase(P::cancelled, std::chrono::minutes(2));
  // The scripted pedal must not have taken the image as complete.
  EXPECT_FALSE(cv.committed());
  EXPECT_FALSE(shown("fw-bar")) << "no progress once cancelled";
  EXPECT_EQ(buttonOf("fw-flash")->params().label, "Flash again");
  EXPECT_TRUE(enabled("fw-close"));
}

TEST_F(FwFlashUiTest, BackToTheNormalQorAsksAndThenLoadsTheNormalEdition) {
  // The link back to the normal Qor is offered here because the last firmware seen was a NAM one.
  prefs().setFwLastInstalled(M::cinderVane, "NAM0.9.6");
  openUi(M::cinderVane);
  ASSERT_TRUE(shown("fw-latest-normal"));
  EXPECT_EQ(text("fw-nam-note"), "Leaves the NAM Qor and erases the NAM models in the pedal. Back up first.");
  const QWidget* link = find("fw-latest-normal");
  // The press lands 10 px from the left and not at the centre, so the steps of click() are written
  // out here.
  QTest::mouseClick(const_cast<QWidget*>(link), Qt::LeftButton, {}, QPoint(10, link->height() / 2));
  w->settle();
  w->advance(DialogLayer::transition);
  EXPECT_EQ(text("fw-leave-nam-confirm-title"), "Back to the normal Qor?");
  const std::vector<std::string> ps = paragraphs("fw-leave-nam-confirm");
  ASSERT_EQ(ps.size(), 4u);
  EXPECT_EQ(ps[0], "This leaves the NAM Qor: it is not an update. The app downloads the newest normal Cinder Vane Qor, "
                   "then you still press Flash.");
  EXPECT_EQ(buttonOf("fw-leave-nam-ok")->params().label, "Get the normal Qor");
  click("fw-leave-nam-stay");
  // After choosing to stay, a whole second passes without a download. Only then is a count of 0 a
  // real result.
  w->advance(std::chrono::seconds(1));
  EXPECT_EQ(feeds.callsTo(kCvFeed), 0);
  // Asking again shows that staying left the link working. This time exactly one request goes out,
  // and none to the NAM feed.
  QTest::mouseClick(const_cast<QWidget*>(find("fw-latest-normal")), Qt::LeftButton, {}, QPoint(10, 5));
  w->settle();
  w->advance(DialogLayer::transition);
  click("fw-leave-nam-ok");
  w->advance(std::chrono::seconds(1));
  EXPECT_EQ(feeds.callsTo(kCvFeed), 1) << "the normal edition's feed";
  EXPECT_EQ(feeds.callsTo(kNamFeed), 0);
}

// ---- the flash start ----

TEST_F(FwFlashUiTest, NotConnectedGoesStraightToTheFlash) {
  test_support::ScriptedFwPedal& cv = addPedal({.name = "Cinder Vane", .mode = Mode::update});
  openUi(M::cinderVane);
  pick("cv.bin", flashImage("Cinder Vane"));
  cv.expectImage(*state().image);
  click("fw-flash");
  const std::vector<std::string> ps = paragraphs("fw-confirm");
  // A plain flash has five paragraphs; the switch to stock further down has seven.
  ASSERT_EQ(ps.size(), 5u);
  EXPECT_EQ(ps[0], "Flash File: cv.bin (not a published release) onto the Cinder Vane?");
  EXPECT_EQ(ps[2], "This file is not a published release: flash it only if you know where it comes from.");
  EXPECT_EQ(ps[3],
            "The app disconnects and the pedal switches to update mode. Keep the USB cable plugged in until it "
            "finishes (a few minutes). Your presets, IRs and captures stay. At your own risk.");
  EXPECT_EQ(buttonOf("fw-confirm-ok")->params().label, "Flash");
  click("fw-confirm-ok");
  runUntilPhase(P::done);
  EXPECT_TRUE(cv.committed());
  // This flash is not a change of edition, so no backup is asked for, and both flags of the start
  // are back at rest once it is done.
  EXPECT_TRUE(backup->reasons.empty());
  EXPECT_EQ(updateRequestsSent(), 0u) << "a pedal already in update mode";
  EXPECT_FALSE(read(namSwitchInProgressProvider));
  EXPECT_EQ(read(fwSwitchPreparingProvider), std::nullopt);
}

TEST_F(FwFlashUiTest, ANamToStockFlashWarnsThreeTimesRecordsNoResetAndStillDisconnects) {
  test_support::ScriptedFwPedal& cv = addPedal({.name = "Cinder Vane", .mode = Mode::update});
  prefs().setFwLastInstalled(M::cinderVane, "NAM0.9.6");
  // An older reset to qor is already waiting. Without it the test could not tell a removed entry
  // from one that was never there.
  container->read(namEditionPrefsProvider)->setPendingEditionReset(M::cinderVane, "qor");
  container->set(connectionStateProvider, true);
  openUi(M::cinderVane);
  EXPECT_TRUE(shown("fw-latest-normal"));
  pick("stock.bin", flashImage("Cinder Vane", "-stock"));
  ASSERT_EQ(state().check, C::switchEdition);
  cv.expectImage(*state().image);
  EXPECT_EQ(text("fw-check"),
            "This is another firmware (NAM Qor <-> stock), not an update: make a full backup before you flash.");
  click("fw-flash");
  const std::vector<std::string> ps = paragraphs("fw-confirm");
  ASSERT_EQ(ps.size(), 7u);
  EXPECT_EQ(ps[1], "This changes the firmware type (NAM Qor <-> normal Qor or stock): it is not an update of what the "
                   "pedal runs.");
  EXPECT_EQ(ps[2].substr(0, 46), "Make a full backup in this app BEFORE you flas");
  EXPECT_EQ(ps[3].substr(0, 61), "Going to the normal Qor or stock erases the NAM models in the");
  // The plain flash promises here that presets, IRs and captures stay. A switch that erases the
  // NAM models must not say so.
  EXPECT_EQ(ps[5].find("Your presets, IRs and captures stay."), std::string::npos);
  EXPECT_EQ(buttonOf("fw-confirm-ok")->params().label, "Switch firmware");
  click("fw-confirm-ok");
  runUntilPhase(P::done);
  EXPECT_TRUE(backup->reasons.empty()) << "no backup question for a switch to the stock firmware";
  EXPECT_EQ(pendingReset(M::cinderVane), std::nullopt) << "the old pending reset is removed, none recorded";
  EXPECT_FALSE(read(connectionStateProvider)) << "the app's connection was closed before the flash";
}

TEST_F(FwFlashUiTest, ASwitchWhileConnectedGoesToTheBackupQuestionAndRecordsTheReset) {
  test_support::ScriptedFwPedal& cv = addPedal({.name = "Cinder Vane", .mode = Mode::update});
  prefs().setFwLastInstalled(M::cinderVane, "1.5");
  container->set(connectionStateProvider, true);
  // With the connection up and a Qor state published, the start can go to the backup question
  // without connecting first.
  publishQor(qorStateOf(QorCapabilities{}));
  std::vector<bool> inProgress;
  // Listens from before the start, so the list holds each change of the flag. The expected true,
  // false means that it was raised once and lowered once.
  Subscription watch = container->listen(namSwitchInProgressProvider,
                                         [&inProgress](const bool*, const bool& next) { inProgress.push_back(next); });
  openUi(M::cinderVane);
  pick("nam.bin", flashImage("Cinder Vane", "-NAM0.9.6"));
  ASSERT_EQ(state().check, C::switchEdition);
  cv.expectImage(*state().image);
  click("fw-flash");
  const std::vector<std::string> ps = paragraphs("fw-confirm");
  // The index 2 is read next, so too short a list has to end the test here.
  ASSERT_GE(ps.size(), 4u);
  EXPECT_EQ(ps[2], "Your presets P01–P50 will be replaced by Empty NAM presets right after the flash (forced, all 50).");
  click("fw-confirm-ok");
  runUntilPhase(P::done);
  EXPECT_EQ(backup->reasons, std::vector<std::string>{"before the firmware switch"});
  // The edition just flashed is recorded as the one whose presets are still to be put on the
  // pedal.
  EXPECT_EQ(pendingReset(M::cinderVane), "nam");
  EXPECT_EQ(inProgress, (std::vector<bool>{true, false}));
  EXPECT_FALSE(read(connectionStateProvider));
}

TEST_F(FwFlashUiTest, ACancelledBackupStopsTheSwitchBeforeAnythingIsFlashed) {
  addPedal({.name = "Cinder Vane", .mode = Mode::update});
  prefs().setFwLastInstalled(M::cinderVane, "NAM0.9.6");
  container->set(connectionStateProvider, true);
  publishQor(qorStateOf(QorCapabilities{}));
  // The answer can still be changed after begin(), because the override holds the same script
  // object.
  backup->answer = NamSwitchGoOn{false, ""};
  openUi(M::cinderVane);
  pick("qor.bin", flashImage("Cinder Vane", "-Qor1.5"));
  click("fw-flash");
  EXPECT_EQ(paragraphs("fw-confirm")[2].rfind("Your presets P01–P50 will be replaced by the factory presets", 0), 0u);
  click("fw-confirm-ok");
  // A minute would be enough for a flash to get going. The phase is still ready, so the refusal
  // ended the start and did not just delay it.
  w->advance(1min);
  EXPECT_EQ(backup->reasons.size(), 1u);
  EXPECT_EQ(state().phase, P::ready);
  // The reset must not be noted before the user has agreed to go on, or it would be waiting
  // although the old firmware is still there.
  EXPECT_EQ(pendingReset(M::cinderVane), std::nullopt);
  EXPECT_TRUE(read(connectionStateProvider)) << "nothing closed";
  EXPECT_FALSE(read(namSwitchInProgressProvider));
}

TEST_F(FwFlashUiTest, CancelWhileConnectingEndsTheStartWithoutAMessage) {
  addPedal({.name = "Cinder Vane", .mode = Mode::update});
  std::vector<std::string> portsAsked;
  // No port is ever listed, so the connect for the backup cannot succeed. That holds the start in
  // its connecting step until the test cancels it.
  begin({fwPortsProvider.overrideWithValue(FwPortsFunction(
      [&portsAsked](std::string pedal) -> QCoro::Task<std::vector<std::string>> {
        portsAsked.push_back(pedal);
        co_return {};
      }))});
  prefs().setFwLastInstalled(M::cinderVane, "1.5");
  openUi(M::cinderVane);
  pick("nam.bin", flashImage("Cinder Vane", "-NAM0.9.6"));
  portsAsked.clear();  // the cable probe's
  click("fw-flash");
  click("fw-confirm-ok");
  w->advance(std::chrono::milliseconds(400));
  w->settle();
  EXPECT_EQ(read(fwSwitchPreparingProvider), std::string(kFwPrepConnecting));
  EXPECT_EQ(text("fw-preparing-text"), kFwPrepConnecting);
  ASSERT_TRUE(shown("fw-prep-cancel"));
  EXPECT_FALSE(shown("fw-close"));
  // The flag is up from the preparation on, before a single frame is sent.
  EXPECT_TRUE(read(namSwitchInProgressProvider));
  click("fw-prep-cancel");
  w->advance(std::chrono::seconds(1));
  w->settle();
  EXPECT_EQ(read(fwSwitchPreparingProvider), std::nullopt);
  // The cancel request has to be cleared as well, or it would still be set when the next start
  // begins.
  EXPECT_FALSE(read(fwSwitchCancelProvider));
  EXPECT_FALSE(read(namSwitchInProgressProvider));
  EXPECT_FALSE(shown("qor-message")) << "no message after a cancel";
  EXPECT_TRUE(backup->reasons.empty());
  EXPECT_EQ(state().phase, P::ready);
  EXPECT_EQ(portsAsked, std::vector<std::string>{"Cinder Vane"}) << "over USB the connect names the pedal's port";
}

TEST_F(FwFlashUiTest, OverBluetoothTheConnectForTheBackupNamesNoTarget) {
  std::vector<std::string> portsAsked;
  begin({fwPortsProvider.overrideWithValue(FwPortsFunction(
      [&portsAsked](std::string pedal) -> QCoro::Task<std::vector<std::string>> {
        portsAsked.push_back(pedal);
        co_return {};
      }))});
  container->set(transportKindProvider, TransportKind::ble);
  // Calls the connect step directly, without a dialog. It is left waiting for a second and then
  // ended through the same cancel flag that the dialog's button uses.
  auto connected = startTask(fwConnectForBackup(*container, "Cinder Vane"));
  w->advance(std::chrono::seconds(1));
  container->set(fwSwitchCancelProvider, true);
  runUntilDone(connected, std::chrono::minutes(1));
  // A task that never delivered a value would count as true here and fail the test, so it cannot
  // pass for a refusal.
  EXPECT_FALSE(connected->value.value_or(true));
  EXPECT_TRUE(portsAsked.empty());
}

TEST_F(FwFlashUiTest, APedalThatNeverConnectsStopsTheSwitchWithTheMessage) {
  addPedal({.name = "Cinder Vane", .mode = Mode::update});
  // Replaces the whole connect step with one that gives up at once, so the test does not depend on
  // how long the real one tries.
  begin({fwBackupConnectProvider.overrideWithValue(FwBackupConnect(
      [](ProviderContainer&, std::string) -> QCoro::Task<bool> { co_return false; }))});
  prefs().setFwLastInstalled(M::cinderVane, "1.5");
  openUi(M::cinderVane);
  pick("nam.bin", flashImage("Cinder Vane", "-NAM0.9.6"));
  click("fw-flash");
  click("fw-confirm-ok");
  w->advance(std::chrono::seconds(1));
  w->settle();
  EXPECT_EQ(text("nam-confirm-title"), "The pedal did not connect");
  EXPECT_TRUE(backup->reasons.empty());
  // No connection means no backup, and without one the switch must not go on: the question is
  // never asked and the loaded image stays ready.
  EXPECT_EQ(state().phase, P::ready);
}

TEST_F(FwFlashUiTest, ADialogGoneBeforeTheConfirmationFlashesNothing) {
  addPedal({.name = "Cinder Vane", .mode = Mode::update});
  openUi(M::cinderVane);
  pick("cv.bin", flashImage("Cinder Vane"));
  click("fw-flash");
  QWidget* confirm = find("fw-confirm-ok");
  ASSERT_NE(confirm, nullptr);
  // Only the dialog's own layer is deleted. The confirmation above it lives on and can still be
  // pressed, which is the case tested: its answer comes back to a dialog that no longer exists.
  delete DialogLayer::enclosing(find("fw-flash-dialog"));
  w->settle();
  click("fw-confirm-ok");
  // The minute leaves time for a flash that was wrongly started to show itself in the phase.
  w->advance(std::chrono::minutes(1));
  EXPECT_EQ(state().phase, P::ready);
  EXPECT_EQ(read(fwSwitchPreparingProvider), std::nullopt);
}

// The whole way: the dialog opened, a file loaded, Flash confirmed, the app's connection closed
// as the user's disconnect, the pedal switched from normal mode and flashed, nothing reconnected.
TEST_F(FwFlashUiTest, EndToEndTheConnectedPedalIsFlashedAndNothingReconnects) {
  // Added without Mode::update, so this pedal runs its normal firmware and first has to be sent to
  // update mode.
  test_support::ScriptedFwPedal& ec = addPedal({.name = "Ember Crate", .version = "EC-Qor1.4"});
  prefs().setFwLastInstalled(M::emberCrate, "1.4");
  container->set(connectionStateProvider, true);
  openUi(M::emberCrate);
  pick("ec.bin", flashImage("Ember Crate", "-Qor1.5"));
  ec.expectImage(*state().image);
  std::vector<std::optional<std::string>> steps;
  // Collects each text of the preparation, including the empty value at its end. It is set up
  // before the click so that no early step is missed.
  Subscription watch = container->listen(
      fwSwitchPreparingProvider,
      [&steps](const std::optional<std::string>*, const std::optional<std::string>& next) { steps.push_back(next); });
  click("fw-flash");
  click("fw-confirm-ok");
  runUntilPhase(P::done);
  EXPECT_TRUE(ec.committed());
  EXPECT_EQ(updateRequestsSent(), 1u) << "the pedal in normal mode was sent to update mode";
  // The closing step is searched for and not expected at a fixed place, as other steps may come
  // before or after it. Only the last entry is fixed: empty, so no preparing text is left.
  EXPECT_NE(std::find(steps.begin(), steps.end(), std::optional<std::string>(kFwPrepClosing)), steps.end());
  EXPECT_EQ(steps.back(), std::nullopt);
  EXPECT_FALSE(read(connectionStateProvider));
  EXPECT_EQ(text("fw-message"), "Done. The Ember Crate restarts by itself; then connect again.");
  // The pedal has restarted by now, so a reconnect would have two minutes to happen.
  w->advance(std::chrono::minutes(2));
  EXPECT_FALSE(read(connectionStateProvider)) << "nothing reconnects after a flash";
  click("fw-close");
  EXPECT_FALSE(shown("fw-flash-dialog"));
}

}  // namespace
}  // namespace zumbralo::testing
