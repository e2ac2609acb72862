// The environment of the preset editor's tests: a virtual clock, the scripted stock pedal behind
// the paced USB transport (whatever transport kind the container is set to), and a state
// container with the shipped data assets, in which the test drives the operations and then
// checks the providers and the exact frames the pedal received.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/device/fake_pedal.h"
#include "tests/model/stock_pedal_fixtures.h"
#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/device/device_service.h"
#include "zumbralo/device/paced_usb_transport.h"
#include "zumbralo/device/usb_midi_transport.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo::state_test {

using namespace std::chrono_literals;

using test_support::Outcome;

// The app message of a frame text.
inline Bytes messageOf(const std::string& frame) { return QorProtocol::appMessageOfFrame(frame).value(); }

// The shipped assets, as the container holds them (they live for the whole test program).
inline std::shared_ptr<const DataAssets> shippedAssets() {
  return std::shared_ptr<const DataAssets>(&fixtures::shippedAssets(), [](const DataAssets*) {});
}

// A preset of the shipped assets as the fake pedal's state dump holds it.
fixtures::PresetRecord presetRecord(int volume = 75, int bpm = 120);

// A Qor controller that publishes what the test says the probe found.
class ScriptedQorController final : public QorController {
 public:
  void publish(QorState state) { setState(std::move(state)); }
};

// Overrides the controller with a ScriptedQorController.
inline Override scriptedQorController() {
  return qorControllerProvider.overrideWith([] { return std::make_unique<ScriptedQorController>(); });
}

// The reply of a pedal with these global settings (with the Ember Crate's entries or not).
inline Bytes globalSettingsMessage(const GlobalSettings& settings, bool emberCrate) {
  return messageOf(fixtures::globalSettingsReply(settings, emberCrate));
}

class PresetEditorTest : public ::testing::Test {
 protected:
  ~PresetEditorTest() override {
    container.reset();
    pedal.stopChatter();  // the pedal stays to the end; its own timer is no leftover
    test_support::runUntilIdle(clock);
  }

  // Builds the container with `extra` overrides (which win over the environment's) and
  // connects the device service to the pedal (unless `connect` is false), at the current time.
  void open(std::vector<Override> extra = {}, bool connect = true);

  template <typename T>
  std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
    return test_support::start(sharedClock, std::move(task));
  }

  // Runs `task` until it ends, at most `limit` of virtual time; fails the test when it does not.
  // Time jumps to each due timer, so the task ends at the time it asked for.
  template <typename T>
  std::shared_ptr<Outcome<T>> run(QCoro::Task<T> task, Millis limit = 1min) {
    auto out = start(std::move(task));
    EXPECT_TRUE(test_support::runUntil(clock, [&out] { return out->done; }, limit))
        << "still running after " << limit.count() << " ms";
    return out;
  }

  void advance(Millis by) { clock.advance(by); }
  void advanceTo(Millis at) { clock.advance(at - clock.now()); }

  template <typename P>
  typename P::Value read(const P& p) {
    return container->read(p);
  }
  template <typename T>
  void set(const StateProvider<T>& p, T value) {
    container->set(p, std::move(value));
  }

  std::shared_ptr<DeviceService> service() { return container->read(deviceServiceProvider); }

  // The frames the pedal received since the last mark, "8080" and upper case.
  std::vector<std::string> framesSinceMark() const;
  void mark() { mark_ = pedal.received().size(); }
  // How many state dumps (12 41) the pedal was asked for since the last mark.
  int stateDumpRequests() const;
  // Moves time on to `until` in steps of `step`, noting when each `frame` since the last mark
  // reached the pedal (those already there at the time of the call).
  std::vector<Millis> timesOf(const std::string& frame, Millis until, Millis step = 5ms);
  // The state dump of `record` as the pedal's reply.
  void setStateDump(const fixtures::PresetRecord& record);
  static std::string upper(std::string text);

  std::shared_ptr<VirtualClock> sharedClock = std::make_shared<VirtualClock>();
  VirtualClock& clock = *sharedClock;
  FakePedal pedal{sharedClock};
  std::unique_ptr<ProviderContainer> container;

 private:
  std::size_t mark_ = 0;
};

}  // namespace zumbralo::state_test
