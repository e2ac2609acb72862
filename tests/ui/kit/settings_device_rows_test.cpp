/*
 * Clicks through the device rows of the settings dialog and checks the effects: the frames the
 * fake pedal receives, the status line, the dialogs and the preferences file. A test calls
 * build(), which opens a container with overridden providers and puts the rows into a window, then
 * drives them with press() and choose(). Window and container run on one virtual clock, so a
 * dialog's fade or a reset's wait passes when the test advances it. Cases that run in a loop drop
 * the window before they build again. The last test needs no pedal and watches the model selector
 * alone while its assets load.
 */
#include "zumbralo/ui/kit/settings_device_rows.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "tests/state/preset_editor_env.h"
#include "tests/support/clock_environment.h"
#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/user_click.h"
#include "zumbralo/model/stock_write_frames.h"
#include "zumbralo/platform/preferences_store.h"
#include "zumbralo/state/connection_prefs.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using M = DeviceModel;

const char* const kRebootText = "This restores all presets and settings to factory defaults. The pedal will reboot and disconnect.";

// The device card over the preset editor's fake pedal, with the connection preferences in a real
// settings file.
class SettingsDeviceRowsTest : public state_test::PresetEditorTest {
 protected:
  // Destroys the window here, while the base fixture with the container that the rows refer to is
  // still whole.
  ~SettingsDeviceRowsTest() override { w.reset(); }

  // The overrides have to be in the list before open(), which takes it over to make the container.
  // The connection preferences get a store on the test's own file, and the scripted controller is
  // what lets a test publish a firmware state later.
  void build(std::vector<Override> extra = {}) {
    extra.push_back(connectionPrefsProvider.overrideWithValue(std::make_shared<ConnectionPrefs>(settings())));
    extra.push_back(state_test::scriptedQorController());
    open(std::move(extra));
    w = std::make_unique<test::KitWindow>(QSize{700, 600}, false, "graphite", 0, sharedClock);
    auto* card = new ZumbSurface(new SettingsDeviceRows(*container), {.padding = {16, 14, 16, 14}});
    card->setFixedWidth(440);
    w->add(card);
    card->adjustSize();
  }
  // Each call makes another store object over the same prefs.ini, so an expectation on a key does
  // not go through the object that the provider holds.
  std::shared_ptr<SettingsPreferencesStore> settings() const {
    return std::make_shared<SettingsPreferencesStore>(dir.filePath("prefs.ini").toStdString());
  }
  // Custom firmware whose info lists the home-layout setting: the pedal confirms a reset itself.
  void qorWithHomeLayout() {
    // The setting is listed with the value 0. That it is present is enough for the reset to count
    // as one that the pedal confirms.
    QorState state;
    state.caps.emplace();
    state.caps->info.emplace();
    state.caps->info->settings = {{40, 0}};
    // The cast holds because build() put the scripted controller in place of the real one.
    static_cast<state_test::ScriptedQorController&>(container->notifier(qorControllerProvider)).publish(state);
  }

  // Null when no widget has the key, which is how the tests check that a dialog or a note is gone.
  template <typename T = QWidget>
  T* find(const char* key) const {
    return w->window->findChild<T*>(key);
  }
  QString textOf(const char* key) const { return find<KitText>(key) ? find<KitText>(key)->text() : "<none>"; }
  void press(const char* key) {
    QTest::mouseClick(find(key), Qt::LeftButton, {}, {8, 8});
    w->settle();
  }
  // Passes the dialog's transition on the virtual clock, so that its buttons are pressed once it
  // has fully appeared.
  void fadeIn() { w->advance(DialogLayer::transition); }
  // Runs the reset until its outcome is in the status line.
  void runReset() {
    // ASSERT_TRUE leaves just this helper when the 10 s run out; the calling test goes on to its
    // own expectations.
    ASSERT_TRUE(test_support::runUntil(clock, [this] { return read(presetLoadStatusProvider).has_value(); }, 10s));
    w->advance(DialogLayer::transition);
  }
  // Segment 0 is Auto and the models follow it: 1 stores cinderVane and 3 stores torvane2.
  void choose(int segment) {
    QTest::mouseClick(find<SegmentedBase>("device-model-segments")->segments().at(segment), Qt::LeftButton, {}, {5, 5});
    w->settle();
  }

  QTemporaryDir dir;
  std::unique_ptr<test::KitWindow> w;
};

// No firmware state is published here, so the question has the short text and the reset ends with
// its status line. The extra second at the end gives a follow-up dialog the time to appear if one
// were to come.
TEST_F(SettingsDeviceRowsTest, WithoutFirmwareInfoTheShortTextAndAResetThatNeedsNothingMore) {
  build();
  press("factory-reset-button");
  fadeIn();
  EXPECT_EQ(textOf("dialog-title"), "Reset to factory settings?");
  EXPECT_EQ(textOf("factory-reset-text"), kRebootText);
  press("factory-reset-confirm");
  runReset();
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{upper(GlobalSettingWriter::action())}));
  EXPECT_EQ(read(presetLoadStatusProvider), "factory reset — pedal rebooting");
  w->advance(1s);
  EXPECT_FALSE(find("factory-reset-look-at-pedal"));
  EXPECT_FALSE(find("zumb-dialog-layer"));
}

// The second dialog outlives the connection: when the link drops, the same dialog changes its text
// from confirming on the pedal to connecting again, and hides its hint. It closes on its own
// button.
TEST_F(SettingsDeviceRowsTest, APedalThatConfirmsItselfSendsTheUserThereAndTheTextFollowsTheLink) {
  build();
  set(connectionStateProvider, true);
  qorWithHomeLayout();
  press("factory-reset-button");
  fadeIn();
  EXPECT_EQ(textOf("factory-reset-text").left(47), "The pedal asks you to confirm on its screen, an");
  press("factory-reset-confirm");
  runReset();
  ASSERT_TRUE(find("factory-reset-look-at-pedal"));
  EXPECT_EQ(textOf("dialog-title"), "Confirm on the pedal");
  EXPECT_TRUE(textOf("factory-reset-look-text").startsWith("Look at the pedal screen: confirm the reset there"));
  EXPECT_TRUE(find("factory-reset-look-hint")->isVisible());

  set(connectionStateProvider, false);
  w->settle();
  ASSERT_TRUE(find("factory-reset-look-at-pedal")) << "still open";
  EXPECT_EQ(textOf("factory-reset-look-text"),
            "The pedal is restarting after the reset. When it shows its home screen again, tap Connect.");
  EXPECT_FALSE(find("factory-reset-look-hint")->isVisible());
  press("factory-reset-look-ok");
  w->advance(DialogLayer::transition);
  w->settle();
  EXPECT_FALSE(find("factory-reset-look-at-pedal"));
}

TEST_F(SettingsDeviceRowsTest, AConfirmationClosedAnyOtherWaySendsNothing) {
  // Each way of closing gets a fresh window and container, so a frame or status left by one cannot
  // hide in the next.
  for (const char* how : {"barrier", "Esc", "factory-reset-cancel"}) {
    SCOPED_TRACE(how);
    build();
    press("factory-reset-button");
    fadeIn();
    auto* layer = find<DialogLayer>("zumb-dialog-layer");
    if (QString(how) == "barrier") {
      // A point in the corner of the layer, away from the dialog, so the click lands on the
      // barrier.
      QTest::mouseClick(layer, Qt::LeftButton, {}, {3, 3});
    } else if (QString(how) == "Esc") {
      QTest::keyClick(layer, Qt::Key_Escape);
    } else {
      press(how);
    }
    // Two seconds cover the closing transition and leave time for a reset that was wrongly started
    // to show itself in the frames.
    w->advance(2s);
    EXPECT_FALSE(find("zumb-dialog-layer"));
    EXPECT_EQ(framesSinceMark(), std::vector<std::string>{});
    EXPECT_EQ(read(presetLoadStatusProvider), std::nullopt);
    w.reset();
  }
}

// The reset runs on its button: once the card goes while the question is open, the answer
// resets nothing.
TEST_F(SettingsDeviceRowsTest, AResetWhoseButtonGoesDuringTheQuestionSendsNothing) {
  build();
  set(connectionStateProvider, true);
  qorWithHomeLayout();
  test::userClick(find("factory-reset-button"));
  w->settle();
  fadeIn();
  // A QPointer turns null when its widget is deleted, so the assertion below proves that the
  // button was gone before the question was answered.
  QPointer<QWidget> button = find("factory-reset-button");
  button->deleteLater();
  w->settle();
  ASSERT_FALSE(button);
  EXPECT_TRUE(test::userClick(find("factory-reset-confirm")).released);
  w->settle();
  // As long as runReset() would wait for an outcome, so a reset that still ran would have been
  // noticed.
  w->advance(10s);
  EXPECT_EQ(framesSinceMark(), std::vector<std::string>{});
  EXPECT_EQ(read(presetLoadStatusProvider), std::nullopt);
  EXPECT_FALSE(find("factory-reset-look-at-pedal")) << "nothing more is shown";
  EXPECT_FALSE(find("zumb-dialog-layer"));
}

// Auto is stored as the absence of the key, not as a word of its own: segment 3 writes "torvane2",
// and segment 0 then removes the entry and brings back the detected name in the heading.
TEST_F(SettingsDeviceRowsTest, AutoRemovesTheStoredChoiceAndAModelIsStoredByItsWord) {
  build();
  set(detectedDeviceModelProvider, M::emberCrate);
  const std::string ember = state_test::shippedAssets()->capabilities.displayName(M::emberCrate);
  EXPECT_EQ(textOf("device-model-state"), QString::fromStdString("Auto — " + ember));
  choose(3);
  EXPECT_EQ(read(deviceModelOverrideProvider), M::torvane2);
  EXPECT_EQ(textOf("device-model-state"), "Manual");
  EXPECT_EQ(find<SegmentedBase>("device-model-segments")->content().selected, 3);
  EXPECT_EQ(settings()->getString(ConnectionPrefs::modelOverrideKey), "torvane2") << "in the file";
  choose(0);
  EXPECT_EQ(read(deviceModelOverrideProvider), std::nullopt);
  EXPECT_EQ(settings()->getString(ConnectionPrefs::modelOverrideKey), std::nullopt) << "the key is gone";
  EXPECT_EQ(textOf("device-model-state"), QString::fromStdString("Auto — " + ember));
  EXPECT_EQ(find<SegmentedBase>("device-model-segments")->content().selected, 0);

  set(presetLoadingProvider, true);
  choose(1);
  EXPECT_EQ(read(deviceModelOverrideProvider), M::cinderVane) << "usable while a preset loads";
}

TEST_F(SettingsDeviceRowsTest, TheNoteSaysWhyTheChoiceIsIgnored) {
  const std::string t2 = state_test::shippedAssets()->capabilities.displayName(M::torvane2);
  // The trusted name goes to both device name providers, the tag becomes the firmware's version,
  // and a case without a note expects the note to be hidden.
  struct Case {
    const char* what;
    std::optional<std::string> trustedName;
    std::optional<std::string> tag;
    std::optional<std::string> note;
  };
  // The manual choice is cinderVane in all three cases. "T2-Qor0.2" and the name "Torvane 2 MIDI
  // 1" both lead to torvane2 and so overrule it, each with its own wording. "Qor0.9.8" agrees with
  // the choice, so nothing is ignored and no note is due.
  for (const Case& c : {
           Case{"announced by the firmware", std::nullopt, "T2-Qor0.2",
                "The firmware reports a " + t2 + ", so it is used: the manual choice is ignored."},
           Case{"recognised from its trusted name", "Torvane 2 MIDI 1", std::nullopt,
                "A " + t2 + " is connected (detected from its own name), so it is used. The manual choice applies "
                            "only to a device whose name is not recognised."},
           Case{"announced as the chosen family", std::nullopt, "Qor0.9.8", std::nullopt},
       }) {
    SCOPED_TRACE(c.what);
    build();
    set(deviceModelOverrideProvider, std::optional<DeviceModel>(M::cinderVane));
    set(connectedDeviceNameProvider, c.trustedName);
    set(trustedDeviceNameProvider, c.trustedName);
    if (c.tag) {
      QorState state;
      state.caps.emplace();
      state.caps->longNames = true;
      state.caps->info.emplace();
      state.caps->info->version = *c.tag;
      static_cast<state_test::ScriptedQorController&>(container->notifier(qorControllerProvider)).publish(state);
    }
    w->settle();
    // The note's widget exists either way and is merely hidden, hence the check on visibility; its
    // text counts only while it is shown.
    EXPECT_EQ(find("device-model-ignored")->isVisible(), c.note.has_value());
    if (c.note) { EXPECT_EQ(textOf("device-model-ignored").toStdString(), *c.note); }
    w.reset();
  }
}

TEST_F(SettingsDeviceRowsTest, WithNothingDetectedTheHeadingNamesTheUnknownModel) {
  build();
  EXPECT_EQ(textOf("device-model-state"),
            QString::fromStdString("Auto — " + state_test::shippedAssets()->capabilities.displayName(M::unknown)));
  // With false the note takes the wording for a device known by its name. Finding the prefix at
  // position 0 means that the text starts with it.
  EXPECT_EQ(deviceModelIgnoredNote("X", false).rfind("A X is connected", 0), 0u);
}

// Takes the completer by value: the coroutine keeps its own copy while it is suspended, and
// completing another copy still resumes it.
QCoro::Task<std::shared_ptr<const DataAssets>> assetsWhenReady(Completer<std::shared_ptr<const DataAssets>> ready) {
  co_return co_await ready;
}

// Holding the assets back makes the loading state last until ready.complete(). The heading then
// changes within that call, with no settling in between.
TEST(DeviceModelSelector, SaysDetectingWhileTheAssetsLoad) {
  auto clock = std::make_shared<VirtualClock>();
  Completer<std::shared_ptr<const DataAssets>> ready;
  ProviderContainer container(
      {overrideClock(clock), dataAssetsProvider.overrideWith([ready](Ref&) { return assetsWhenReady(ready); })});
  test::KitWindow w({600, 300}, false, "graphite", 0, clock);
  auto* selector = w.add(new DeviceModelSelector(container));
  EXPECT_EQ(selector->findChild<KitText*>("device-model-state")->text(), "Auto — detecting…");
  ready.complete(state_test::shippedAssets());
  EXPECT_EQ(selector->findChild<KitText*>("device-model-state")->text(),
            QString::fromStdString("Auto — " + state_test::shippedAssets()->capabilities.displayName(M::unknown)));
}

}  // namespace
}  // namespace zumbralo
