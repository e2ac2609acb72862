// The window's own buttons over the fake window manager, the drag area, the connection controls
// in each connection state, and the preset bar's rows on the preset editor's fake pedal.
#include "zumbralo/ui/window_controls.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/state/preset_editor_env.h"
#include "tests/support/fake_client_factory.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/platform/fake_window_manager.h"
#include "zumbralo/device/transport_factory.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/state/connection_ops.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/dialogs/device_picker.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/state/qor/qor_toolbar_rules.h"
#include "zumbralo/ui/phone/phone_slider.h"

namespace zumbralo {
namespace {

using test::KitWindow;
using Calls = std::vector<std::string>;

// The fixture puts single widgets in a small window over a container whose window manager, MIDI
// client and clock are fakes. Tests change the fakes or the providers and then read the widgets'
// parameters, or click and read the calls the window manager recorded.
class BarControlsTest : public ::testing::Test {
 protected:
  // The window goes first, so the controls in it are destroyed while the container and the fake
  // window manager they use still exist.
  ~BarControlsTest() override { w.reset(); }

  // Looks a widget up by its object name, anywhere below the window. The result is null when the
  // name is missing or the widget is not a T.
  template <typename T = QWidget>
  T* find(const char* key) const {
    return w->window->findChild<T*>(key);
  }
  // Presses the middle of the button and lets the window settle, so the effects can be read right
  // after the call. The assertion leaves only this helper: after a missing button the test itself
  // goes on, already marked as failed.
  void click(const char* key) {
    auto* button = find(key);
    ASSERT_TRUE(button) << key;
    QTest::mouseClick(button, Qt::LeftButton, {}, {button->width() / 2, button->height() / 2});
    w->settle();
  }
  QString maximiseIcon() const { return find<ZumbIconButton>("window-maximise")->params().icon; }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<FakeWindowManager> windows = std::make_shared<FakeWindowManager>();
  // The override below reads this field when the provider is computed, so a test that changes it
  // must also invalidate the provider before the widgets see the new value.
  std::optional<QorBattery> shownBattery;
  FakeClientFactory<FakeMidiPortClient, MidiPortClient> midi;
  ProviderContainer container{
      {overrideClock(clock),
       windowManagerProvider.overrideWithValue(std::shared_ptr<WindowManager>(windows)),
       midiPortClientProvider.overrideWithValue(midi.factory()),
       qorBatteryShownProvider.overrideWith([this](Ref&) { return shownBattery; })}};
  std::unique_ptr<KitWindow> w = std::make_unique<KitWindow>(QSize{800, 500}, false, "graphite", 0, clock);
};

TEST_F(BarControlsTest, TheMaximiseIconFollowsTheWindowHoweverItChanged) {
  // The state is set without an event and before the controls exist, so the icon can only be right
  // if the controls ask for the state when they are shown.
  windows->state().maximized = true;  // left maximised by the platform
  auto* controls = new WindowControls(container);
  EXPECT_TRUE(windows->calls().empty()) << "nothing is asked before the controls are shown";
  w->add(controls);
  EXPECT_EQ(maximiseIcon(), "filter_none");
  EXPECT_EQ(find<ZumbIconButton>("window-minimise")->params().size, 18);
  EXPECT_EQ(find<ZumbIconButton>("window-maximise")->params().size, 15);
  EXPECT_TRUE(find<ZumbIconButton>("window-close")->params().semanticLabel.isEmpty());

  click("window-maximise");
  EXPECT_EQ(windows->calls().back(), "unmaximize");
  EXPECT_EQ(maximiseIcon(), "crop_square");

  // A system shortcut maximises the window.
  windows->state().maximized = true;
  // The fake's state and its event are set separately, so a test has to give both to imitate a
  // change that the platform made.
  windows->events().add(WindowEvent::maximize);
  EXPECT_EQ(maximiseIcon(), "filter_none");
  EXPECT_TRUE(controls->maximised());
  windows->state().maximized = false;
  windows->events().add(WindowEvent::unmaximize);
  EXPECT_EQ(maximiseIcon(), "crop_square");
  windows->events().add(WindowEvent::minimize);
  EXPECT_EQ(maximiseIcon(), "crop_square") << "other events leave the icon";

  click("window-maximise");
  click("window-minimise");
  click("window-close");
  // The list starts with the click made further up. The system's changes in between add nothing to
  // it, which shows that following an event never sends a command back. The window was last
  // restored, so the next press maximises it.
  EXPECT_EQ(windows->calls(), (Calls{"unmaximize", "maximize", "minimize", "close"}));

  // Hiding and showing takes the controls through a second start of listening before they are
  // deleted. If a listener from either showing were left, the event below would reach a deleted
  // widget; getting to the end is the check.
  controls->hide();
  controls->show();
  delete controls;
  windows->events().add(WindowEvent::maximize);  // nobody listens any more
  SUCCEED();
}

TEST_F(BarControlsTest, TheMaximiseButtonAsksTheWindowAtThePress) {
  w->add(new WindowControls(container));
  // The icon still shows the unmaximised state at the press, because no event has come. A button
  // that went by its own icon would ask for "maximize" here; the expected call is "unmaximize".
  EXPECT_EQ(maximiseIcon(), "crop_square");
  // Maximised behind the controls' back, without an event: the press still restores.
  windows->state().maximized = true;
  click("window-maximise");
  EXPECT_EQ(windows->calls(), Calls{"unmaximize"});
}

TEST_F(BarControlsTest, DraggingTheBarWhereNoControlTakesThePressMovesTheWindow) {
  auto* content = new QWidget;
  auto* label = new KitText("Helvaran", kitFont(14, QFont::Normal), {}, content);
  auto* button = new ZumbButton({.label = "Go", .onPressed = [] {}, .height = 26, .minWidth = 40}, content);
  button->move(200, 0);
  // The button is 26 high at the top edge, so the later presses at (300, 30) fall on the bare
  // area. Of the four gestures that follow, the press on the label and the last left press each
  // start a drag; the button keeps its own click and the right button does nothing.
  auto* area = w->add(new TopBarDragArea(container, content));
  area->resize(400, 60);
  QTest::mousePress(label, Qt::LeftButton, {}, {5, 5});
  QTest::mouseRelease(label, Qt::LeftButton, {}, {5, 5});
  QTest::mouseClick(button, Qt::LeftButton, {}, {10, 10});
  QTest::mouseClick(area, Qt::RightButton, {}, {300, 30});
  QTest::mousePress(area, Qt::LeftButton, {}, {300, 30});
  EXPECT_EQ(windows->calls(), (Calls{"startDragging", "startDragging"}));
}

TEST_F(BarControlsTest, TheConnectionControlsShowTheLinkAndOfferItsOneAction) {
  struct Case {
    const char* what;
    bool connected;
    std::optional<std::string> name;
    bool demo;
    bool reconnecting;
    std::optional<std::string> progress;
    QString status;
    QString button;
    bool enabled;
  };
  // One widget goes through all the cases, so each case also checks the change from the state
  // before it, such as from a connected demo's neighbours back to plain text.
  auto* controls = w->add(new ConnectionControls(container, 220));
  for (const Case& c : {
           Case{"idle", false, {}, false, false, {}, "Disconnected", "Connect", true},
           Case{"reconnecting", false, {}, false, true, {}, "Disconnected", "Connect", false},
           Case{"connecting", false, {}, false, false, "Connecting…", "Disconnected", "Connect", false},
           Case{"connected", true, "Cinder Vane", false, false, {}, "Cinder Vane", "Disconnect", true},
           Case{"connected, no name", true, {}, false, false, {}, "Connected", "Disconnect", true},
           Case{"demo starting", false, {}, true, false, {}, "Disconnected", "Exit demo", true},
           Case{"demo connected", true, "Demo", true, false, {}, "Demo", "Exit demo", true},
       }) {
    SCOPED_TRACE(c.what);
    // All five providers are written for each case, so nothing is left over from the one before.
    // With a demo set the button reads "Exit demo" whether or not the link is up; without one, a
    // running reconnect or a progress text takes the button's action away.
    container.set(connectionStateProvider, c.connected);
    container.set(connectedDeviceNameProvider, c.name);
    container.set(reconnectingProvider, c.reconnecting);
    container.set(connectProgressProvider, c.progress);
    container.set(qorDemoProvider, c.demo ? std::optional(kQorMockVariants[0]) : std::nullopt);
    EXPECT_EQ(controls->statusText(), c.status);
    EXPECT_EQ(controls->button()->params().label, c.button);
    EXPECT_EQ(static_cast<bool>(controls->button()->params().onPressed), c.enabled);
    EXPECT_EQ(controls->button()->params().footswitch, c.button == "Connect");
    EXPECT_EQ(controls->button()->params().height, 26);
  }
}

TEST_F(BarControlsTest, TheConnectionButtonsActions) {
  auto* controls = w->add(new ConnectionControls(container, 220));
  click("connection-button");
  w->advance(DialogLayer::transition);
  EXPECT_TRUE(w->window->findChild<DeviceDialog*>()) << "Connect opens the device picker";
  // The picker is closed and its transition run out before the next step, as an open dialog would
  // lie over the button that is clicked next.
  w->window->findChild<DialogLayer*>()->pop();
  w->advance(DialogLayer::transition);
  container.set(qorDemoProvider, std::optional(kQorMockVariants[0]));
  // The label has changed to "Exit demo", so the controls take their new size before the click
  // aims at the middle of the button.
  controls->adjustSize();
  click("connection-button");
  EXPECT_FALSE(container.read(qorDemoProvider)) << "Exit demo goes back to the real transport";
  EXPECT_EQ(controls->button()->params().label, "Connect");
}

TEST_F(BarControlsTest, TheLinkMarkAndTheBatteryTakeTheirRoom) {
  auto* narrow = w->add(new ConnectionControls(container, 220, true));
  auto* plain = w->add(new ConnectionControls(container, 220, false), {20, 100});
  // The name is longer than the limit on purpose: the status text then fills all its room, and a
  // change of that room shows in its width.
  container.set(connectedDeviceNameProvider, std::optional<std::string>("A pedal with a very long name indeed, far longer than the room it has"));
  container.set(connectionStateProvider, true);
  const auto statusWidth = [](ConnectionControls* c) { return c->findChild<KitText*>("connection-status")->width(); };
  EXPECT_EQ(statusWidth(narrow), 220);
  EXPECT_FALSE(narrow->findChild<QWidget*>("qor-battery")->isVisibleTo(narrow));
  shownBattery = QorBattery{.flags = 1};
  container.invalidate(qorBatteryShownProvider);
  // The battery takes 31 of the 220, which leaves 189 for the text. The controls made without the
  // battery keep the full 220.
  EXPECT_EQ(statusWidth(narrow), 220 - 31);
  EXPECT_EQ(statusWidth(plain), 220);
  EXPECT_TRUE(narrow->findChild<QWidget*>("qor-battery")->isVisibleTo(narrow));
  container.set(connectionStateProvider, false);
  EXPECT_EQ(statusWidth(narrow), narrow->findChild<KitText*>("connection-status")->sizeHint().width())
      << "no battery while disconnected: as wide as \"Disconnected\"";
  EXPECT_LT(statusWidth(narrow), 220);
}

}  // namespace

namespace state_test {
namespace {

class PresetBarControlsTest : public PresetEditorTest {
 protected:
  // The controls are a child of the window, so they are deleted before it: after the window's
  // reset the pointer would be dangling and the delete would free them twice.
  ~PresetBarControlsTest() override {
    delete controls;
    w.reset();
  }
  // The dump is set before open, so the fake pedal has a preset with volume 64 and 132 BPM ready.
  // Nothing is decoded yet; a test calls decode when it wants the rows to appear.
  void openBar(bool cinderVane) {
    setStateDump(presetRecord(64, 132));
    open({qorCinderVaneProvider.overrideWithValue(cinderVane)});
    w = std::make_unique<test::KitWindow>(QSize{640, 300}, false, "graphite", 0, sharedClock);
    controls = w->add(new PresetBarControls(*container));
  }
  // The mark comes after the refresh, so the frames counted later are only those a test's own
  // actions sent.
  void decode() {
    run(refreshDecodedState(*container));
    mark();
  }

  std::unique_ptr<test::KitWindow> w;
  PresetBarControls* controls = nullptr;
};

TEST_F(PresetBarControlsTest, NothingWithoutADecodedPreset) {
  openBar(false);
  EXPECT_EQ(controls->size(), QSize(0, 0));
  EXPECT_FALSE(controls->volumeRow());
}

TEST_F(PresetBarControlsTest, TheBpmRowIsTheEmberCratesAndUnknownModelsOnly) {
  for (const bool cinderVane : {false, true}) {
    SCOPED_TRACE(cinderVane ? "Cinder Vane family" : "Ember Crate");
    // The second pass needs a new container, since the model family is an override fixed at its
    // creation. The controls go first, then the window, then the container they both read. In the
    // first pass all of these are still empty or replaced without harm.
    delete controls;
    w.reset();
    container.reset();
    openBar(cinderVane);
    decode();
    EXPECT_EQ(controls->width(), 300);
    ASSERT_TRUE(controls->volumeRow());
    EXPECT_EQ(controls->volumeRow()->objectName(), "bar-preset-volume");
    EXPECT_EQ(controls->volumeRow()->height(), 30);
    EXPECT_EQ(controls->volumeRow()->field()->params().value, 64);
    // A row that was never made and a row that is hidden both count as no BPM row.
    const bool bpm = controls->bpmRow() && controls->bpmRow()->isVisibleTo(controls);
    EXPECT_EQ(bpm, !cinderVane);
    // Each row is 30 high, so volume alone gives 30 and volume with BPM gives 60.
    EXPECT_EQ(controls->height(), cinderVane ? 30 : 60);
    if (!bpm) continue;
    EXPECT_EQ(controls->bpmRow()->objectName(), "bar-preset-bpm");
    EXPECT_EQ(controls->bpmRow()->slider()->params().value, 132);
    EXPECT_EQ(controls->bpmRow()->slider()->params().minimum, 40);
    EXPECT_EQ(controls->bpmRow()->slider()->params().maximum, 260);
  }
}

TEST_F(PresetBarControlsTest, TheRowsWriteThePresetAndRestWhileItLoads) {
  openBar(false);
  decode();
  PhoneSlider* bpm = controls->bpmRow()->slider();
  // A press on the last pixel of the slider gives its maximum, 260. One click has to end up as one
  // frame to the pedal, after the 200 ms that let the write go out.
  QTest::mouseClick(bpm, Qt::LeftButton, {}, {bpm->width() - 1, bpm->height() / 2});
  advance(200ms);
  EXPECT_EQ(read(currentPresetStateProvider)->presetBpm, 260);
  EXPECT_EQ(bpm->params().value, 260);
  EXPECT_EQ(framesSinceMark().size(), 1u);
  set(presetLoadingProvider, true);
  // While a preset loads, both ways to edit a value are shut: the slider and the number field
  // beside it.
  for (PhoneSliderRow* row : {controls->volumeRow(), controls->bpmRow()}) {
    EXPECT_FALSE(row->slider()->params().enabled);
    EXPECT_FALSE(row->field()->params().editable);
  }
}

class ConnectionControlsOnPedalTest : public PresetEditorTest {
 protected:
  ~ConnectionControlsOnPedalTest() override { w.reset(); }
  std::unique_ptr<test::KitWindow> w;
};

TEST_F(ConnectionControlsOnPedalTest, DisconnectEndsTheLink) {
  open();
  set(connectionStateProvider, true);
  set(connectedDeviceNameProvider, std::optional<std::string>("Cinder Vane"));
  w = std::make_unique<test::KitWindow>(QSize{640, 200}, false, "graphite", 0, sharedClock);
  auto* controls = w->add(new ConnectionControls(*container, 220));
  // This stops the test when the button is not "Disconnect", because the click below would then
  // start some other action. The click runs the disconnect over the fake pedal, and the second on
  // the clock gives it time to end.
  ASSERT_EQ(controls->button()->params().label, "Disconnect");
  QTest::mouseClick(controls->button(), Qt::LeftButton, {}, {10, 10});
  advance(1s);
  EXPECT_FALSE(read(connectionStateProvider));
  EXPECT_EQ(controls->statusText(), "Disconnected");
  EXPECT_EQ(controls->button()->params().label, "Connect");
}

}  // namespace
}  // namespace state_test
}  // namespace zumbralo
