// The flash controller's tests: the flasher's scripted MIDI system with scripted pedals on it
// (the real link opener and port listing over it), a scripted feed fetcher and download
// fetcher, a driver check that answers as the test says, the Qor controller's state as the
// test publishes it, all on the virtual clock.
#pragma once

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QUrl>

#include "tests/qor/flash/fw_flash_environment.h"
#include "tests/qor/flash/fw_test_image.h"
#include "tests/state/qor/scripted_fetcher.h"
#include "tests/support/scripted_qor_controller.h"
#include "zumbralo/device/transport_factory.h"
#include "zumbralo/qor/flash/fw_frames.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/qor/fw_flash_controller.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_feed_urls.h"

namespace zumbralo::testing {

using namespace std::chrono_literals;

inline const QUrl kCvFeed("https://fw.example.com/cv/releases.json");
inline const QUrl kEcFeed("https://fw.example.com/ec/releases.json");
inline const QUrl kT2Feed("https://fw.example.com/t2/releases.json");
inline const QUrl kNamFeed("https://fw.example.com/namqor/releases.json");

inline const StateProvider<DeviceModel> testFlashFamily("testFlashFamily", DeviceModel::unknown);

// Downloads by URI, answered at once; every URI asked for is recorded.
class ScriptedDownloads {
 public:
  void answer(const QUrl& uri, QByteArray bytes) { state_->answers[uri.toString().toStdString()] = std::move(bytes); }
  BytesFetcher fetcher() const {
    return [state = state_](QUrl uri) { return fetch(state, std::move(uri)); };
  }
  const std::vector<QUrl>& calls() const { return state_->calls; }

 private:
  struct State {
    std::map<std::string, QByteArray> answers;
    std::vector<QUrl> calls;
  };
  static QCoro::Task<std::optional<QByteArray>> fetch(std::shared_ptr<State> state, QUrl uri) {
    state->calls.push_back(uri);
    const auto it = state->answers.find(uri.toString().toStdString());
    if (it == state->answers.end()) co_return std::optional<QByteArray>();
    co_return std::optional<QByteArray>(it->second);
  }
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The driver check's answers: the families it was asked about, and a yes for those listed.
struct DriverAnswers {
  std::vector<DeviceModel> asked;
  std::vector<DeviceModel> wrongDriver;
};

inline QCoro::Task<bool> answerDriver(std::shared_ptr<DriverAnswers> answers, DeviceModel family) {
  answers->asked.push_back(family);
  co_return std::find(answers->wrongDriver.begin(), answers->wrongDriver.end(), family) != answers->wrongDriver.end();
}

// An image of the family's pedal name with a few small sections; `marker` lands in the first
// section's data ("-Qor1.5", "-NAM0.9.6").
inline Bytes flashImage(const std::string& pedal, std::string marker = "-Qor1.5", std::uint32_t seed = 1) {
  Bytes data = test_support::fwPattern(300, seed);
  data.insert(data.end(), marker.begin(), marker.end());
  return test_support::buildFwImage(test_support::FwTestImage{
      .modelName = pedal,
      .sections = {test_support::FwTestSection{.type = 'b', .data = data},
                   test_support::FwTestSection{.type = 'c', .data = test_support::fwPattern(500, seed + 7)}}});
}

inline QByteArray qbytes(const Bytes& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

class FwFlashControllerEnv : public test_support::FwFlashEnvironment {
 protected:
  FwFlashControllerEnv() { open({}); }
  ~FwFlashControllerEnv() override {
    closeContainer();
    extraPedals.clear();
  }

  // Disposes every provider, as the end of the application does.
  void closeContainer() {
    watching_.cancel();
    container.reset();
  }

  // A fresh container with the test's services, and `extra` overrides on top; without
  // `scriptedFetchers` the app's own fetchers read the feeds and downloads.
  void open(std::vector<Override> extra, bool scriptedFetchers = true) {
    watching_.cancel();
    container.reset();
    std::vector<Override> overrides;
    overrides.push_back(overrideClock(sharedClock));
    overrides.push_back(midiPortClientProvider.overrideWithValue(factory()));
    overrides.push_back(qorControllerProvider.overrideWith([] { return std::make_unique<ScriptedQorController>(); }));
    overrides.push_back(qorDeviceFamilyProvider.overrideWith([](Ref& ref) { return ref.watch(testFlashFamily); }));
    overrides.push_back(qorFeedUrlProvider.overrideWithValue(kCvFeed));
    overrides.push_back(qorEcFeedUrlProvider.overrideWithValue(kEcFeed));
    overrides.push_back(qorT2FeedUrlProvider.overrideWithValue(kT2Feed));
    overrides.push_back(qorNamFeedUrlProvider.overrideWithValue(kNamFeed));
    if (scriptedFetchers) {
      overrides.push_back(fwFeedFetcherProvider.overrideWithValue(feeds.fetcher()));
      overrides.push_back(fwBytesFetcherProvider.overrideWithValue(downloads.fetcher()));
    }
    overrides.push_back(fwDriverCheckProvider.overrideWithValue(
        [answers = driver](DeviceModel family) { return answerDriver(answers, family); }));
    for (Override& o : extra) overrides.push_back(std::move(o));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    watching_ = container->listen(fwFlashProvider, [this](const FwFlashState*, const FwFlashState& next) {
      phases.push_back(next.phase);
    });
  }

  FwFlashNotifier& flasher() { return container->notifier(fwFlashProvider); }
  FwFlashState state() { return container->read(fwFlashProvider); }
  FwInstalledPrefs& prefs() { return *container->read(fwInstalledPrefsProvider); }
  void publishQor(QorState qor) {
    static_cast<ScriptedQorController&>(container->notifier(qorControllerProvider)).publish(std::move(qor));
  }

  // Takes `pedal` off the cable.
  void unplug() {
    if (!pedal) return;
    midi.removeDevice(pedal->deviceId());
    pedal.reset();
  }
  static QorState qorStateOf(QorCapabilities caps) {
    QorState qor;
    qor.caps = std::move(caps);
    return qor;
  }

  // Another pedal on the same system, beside `pedal`.
  test_support::ScriptedFwPedal& addOtherPedal(test_support::ScriptedFwPedal::Options options) {
    extraPedals.push_back(std::make_unique<test_support::ScriptedFwPedal>(sharedClock, midi, std::move(options)));
    return *extraPedals.back();
  }

  // Runs an operation of the controller to its end on the virtual clock.
  void run(QCoro::Task<void> task, Millis limit = 10min) {
    auto out = startTask(std::move(task));
    ASSERT_TRUE(test_support::runUntil(clock, [&out] { return out->done; }, limit));
    EXPECT_TRUE(out->error.empty()) << out->error;
  }
  // open() and the probe it started.
  void openDialog(std::optional<DeviceModel> family = std::nullopt) {
    flasher().open(family);
    ASSERT_TRUE(test_support::runUntil(clock, [this] { return !state().probing; }, 1min));
  }

  std::size_t updateRequestsSent() const {
    const Bytes request = fwWire(1, 0, std::array<std::uint8_t, 2>{0x11, 0x6F});
    std::size_t n = 0;
    for (const FakeMidiPortClient::Sent& s : midi.sent()) n += s.data == request ? 1 : 0;
    return n;
  }

  ScriptedFetcher feeds{sharedClock};
  ScriptedDownloads downloads;
  std::shared_ptr<DriverAnswers> driver = std::make_shared<DriverAnswers>();
  std::unique_ptr<ProviderContainer> container;
  std::vector<std::unique_ptr<test_support::ScriptedFwPedal>> extraPedals;
  std::vector<FwPhase> phases;

 private:
  Subscription watching_;
};

}  // namespace zumbralo::testing
