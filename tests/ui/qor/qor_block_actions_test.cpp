// The editors' block actions through the custom firmware: the footswitch assignment and the
// message it leaves for a refusal or silence of the pedal (and for nothing else, and not once its
// view is gone), the OFF/ON switch through the playing scene or the preset, and when the
// footswitch selectors are offered at all.
#include "zumbralo/ui/qor/qor_block_actions.h"

#include <gtest/gtest.h>

#include <QPointer>

#include "tests/ui/qor/block_action_fakes.h"
#include "tests/state/preset_editor_env.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/model/stock_write_frames.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/qor/qor_stomp_state.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo::state_test {
namespace {

using test::AssigningQorController;
using test::KitWindow;
using test::RecordingScenes;
using FA = FootswitchAssignment;

// Stands for the support of per-scene on/off. The override in SetUp watches it, so a test can turn
// the feature off midway without opening a new container.
const StateProvider<bool> onOffFeature("test.onOffFeature", true);

// Runs the actions against a fake controller and fake scenes, while preset writes still go out as
// frames that the test can compare.
class QorBlockActionsTest : public PresetEditorTest {
 protected:
  // The pedal's preset: NR, DRV and AMP on, FS1 holds NR and DRV, FS2 holds DLY.
  void SetUp() override {
    // The order matters: the dump must be in place before the container opens and the state is
    // decoded from it, and the mark comes last so that frames sent during setup are not counted as
    // the test's own.
    setStateDump(presetRecord());
    open({qorControllerProvider.overrideWith([] { return std::make_unique<AssigningQorController>(); }),
          qorScenesProvider.overrideWith([] { return std::make_unique<RecordingScenes>(); }),
          qorScenesSupportedProvider.overrideWithValue(true),
          qorSceneOnOffSupportedProvider.overrideWith([](Ref& ref) { return ref.watch(onOffFeature); })});
    run(refreshDecodedState(*container));
    mark();
  }
  // The window goes first, then the clock runs until nothing is left waiting on it, so leftover
  // work finds the views already gone.
  void TearDown() override {
    window.reset();
    test_support::runUntilIdle(clock);
  }

  // The cast holds only because SetUp overrides the provider with this very type; the same goes
  // for scenes() below.
  AssigningQorController& controller() {
    return static_cast<AssigningQorController&>(container->notifier(qorControllerProvider));
  }
  RecordingScenes& scenes() { return static_cast<RecordingScenes&>(container->notifier(qorScenesProvider)); }

  // The message dialogs open now, by their titles.
  std::vector<QString> messages() {
    // Moves time past the opening transition. Layers that are closing or have no page are skipped,
    // and so are dialogs without the message title, so an empty result means no message is open.
    window->settle();
    window->advance(DialogLayer::transition);
    std::vector<QString> open;
    for (DialogLayer* layer : window->window->findChildren<DialogLayer*>()) {
      if (layer->closing() || !layer->page()) continue;
      if (auto* title = layer->page()->findChild<KitText*>("qor-message-title")) open.push_back(title->text());
    }
    return open;
  }

  std::unique_ptr<KitWindow> window = std::make_unique<KitWindow>(QSize{900, 600}, false, "graphite", 0, sharedClock);
};

TEST_F(QorBlockActionsTest, OnlyARefusalOrSilenceOfThePedalIsShown) {
  struct Case {
    QorOpCode code;
    bool ok;
    bool shown;
  };
  // Four of these results are not ok, yet only two of those are shown: the code decides, not the
  // ok flag. A plain failure, a busy pedal and nothing saved stay silent.
  for (const Case& c : {Case{QorOpCode::done, true, false}, Case{QorOpCode::failed, false, false},
                        Case{QorOpCode::notOnFirmware, false, true}, Case{QorOpCode::noAnswer, false, true},
                        Case{QorOpCode::busy, false, false}, Case{QorOpCode::nothingSaved, false, false}}) {
    SCOPED_TRACE(static_cast<int>(c.code));
    auto* view = window->add(new QWidget);
    controller().result = QorOpResult{c.ok, "FS1 refused AMP: the pedal allows 2 modules per switch", std::nullopt, c.code};
    // Started without waiting for its end, because when a message appears the action finishes only
    // after that message is closed.
    auto assigning = start(qorAssignFootswitchFromUi(view, *container, 3, FA::fs1));
    EXPECT_EQ(controller().assigned.back(), std::pair(3, FA::fs1));
    const std::vector<QString> shown = messages();
    if (c.shown) {
      EXPECT_EQ(shown, std::vector<QString>{"Foot switch not changed"});
      EXPECT_EQ(window->window->findChild<KitText*>("qor-message-text")->text(),
                "FS1 refused AMP: the pedal allows 2 modules per switch");
    } else {
      EXPECT_TRUE(shown.empty());
    }
    // Closes whatever is open so that the action can finish; in the silent cases there is nothing
    // to pop.
    for (DialogLayer* layer : window->window->findChildren<DialogLayer*>()) layer->pop();
    window->advance(DialogLayer::transition);
    EXPECT_TRUE(assigning->done) << "done once the message is closed";
    delete view;
  }
}

TEST_F(QorBlockActionsTest, NoMessageOnceTheViewIsGone) {
  QPointer<QWidget> view = window->add(new QWidget);
  controller().result = QorOpResult{false, "no answer from the pedal", std::nullopt, QorOpCode::noAnswer};
  // Makes the fake controller keep its answer back until the test completes it, which leaves time
  // to delete the view while the assignment is still under way.
  controller().hold = Completer<void>();
  Completer<void> answer = *controller().hold;
  auto assigning = start(qorAssignFootswitchFromUi(view, *container, 7, FA::none));
  delete view;
  answer.complete();
  window->settle();
  EXPECT_TRUE(assigning->done);
  // The test above shows a message for this same result code, so the silence here comes from the
  // missing view alone.
  EXPECT_TRUE(messages().empty());
}

TEST_F(QorBlockActionsTest, TheSwitchEditsThePlayingSceneOrThePreset) {
  const CommandLibrary& commands = fixtures::shippedAssets().commands;
  struct Case {
    const char* what;
    int active;
    bool read;
    bool onOff;
    int slot;
    bool on;
    bool toScene;
  };
  // A switch goes to the scene only if a scene other than the base plays, its blocks are read,
  // per-scene on/off is supported and the block is on no footswitch. The first two cases meet all
  // of this; each later one breaks a single condition and so writes to the preset.
  for (const Case& c : {
           Case{"SC2 plays: the EQ's SC2 on/off", 2, true, true, 5, true, true},
           Case{"SC1 plays: the RVB's SC1 on/off", 1, true, true, 8, false, true},
           Case{"DRV is on FS1: the preset", 2, true, true, 2, false, false},
           Case{"DLY is on FS2: the preset", 1, true, true, 7, true, false},
           Case{"the base plays", 0, true, true, 5, true, false},
           Case{"the scene data is not read yet", 2, false, true, 5, true, false},
           Case{"no per-scene on/off", 2, true, false, 5, true, false},
       }) {
    SCOPED_TRACE(c.what);
    container->set(onOffFeature, c.onOff);
    QorScenesState state;
    state.active = c.active;
    state.blocksRead = c.read;
    scenes().publish(state);
    // Clears both records, the scene calls and the frames, so that each case is judged by its own
    // switch only.
    scenes().onOffs.clear();
    mark();
    run(qorToggleModuleFromUi(*container, c.slot, c.on));
    if (c.toScene) {
      // The entry holds the slot, the scene and the new state: the second case, turning slot 8 off
      // in SC1, must leave exactly {8, 1, false}.
      EXPECT_EQ(scenes().onOffs, (std::vector<std::tuple<int, int, std::optional<bool>>>{{c.slot, c.active, c.on}}));
      EXPECT_TRUE(framesSinceMark().empty()) << "the preset stays as it is";
    } else {
      EXPECT_TRUE(scenes().onOffs.empty());
      // Exactly one frame may go out, the on or off command of that slot; turning DRV off, for
      // instance, sends moduleOff(2).
      EXPECT_EQ(framesSinceMark(),
                std::vector<std::string>{c.on ? *commands.moduleOn(c.slot) : *commands.moduleOff(c.slot)});
    }
  }
}

TEST_F(QorBlockActionsTest, FootswitchSelectorsShowOnAnEmberCrateOrWithStomp) {
  struct Case {
    DeviceModel model;
    bool stomp;
    bool shown;
  };
  // The Ember Crate needs no stomp support, whereas the Cinder Vane shows the selectors with it
  // and hides them without it.
  for (const Case& c : {Case{DeviceModel::emberCrate, false, true}, Case{DeviceModel::cinderVane, true, true},
                        Case{DeviceModel::cinderVane, false, false}, Case{DeviceModel::torvane2, false, false}}) {
    SCOPED_TRACE(static_cast<int>(c.model));
    // A separate small container sets the model and the stomp support directly, so no pedal has to
    // be connected for each case.
    ProviderContainer probe({effectiveDeviceModelProvider.overrideWithValue(c.model),
                             qorStompProvider.overrideWithValue(c.stomp)});
    EXPECT_EQ(showFootswitchUi(probe), c.shown);
  }
}

}  // namespace
}  // namespace zumbralo::state_test
