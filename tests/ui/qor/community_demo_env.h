// The community presets' tests on the virtual Cinder Vane (custom firmware 1.5), in a window
// offscreen on the container's virtual clock: the documents come from a scripted byte fetcher
// (or, in the end-to-end test, from a server on loopback), and the tests answer the dialogs by
// their keys as a user does.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QTest>
#include <nlohmann/json.hpp>

#include "tests/model/stock_pedal_fixtures.h"
#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/ui/qor/community_try.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/community_state.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo::community_test {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

inline const QUrl kCatalogUrl("https://cindervane.example.com/app/community/catalog.json");

class CommunityDemoTest : public ::testing::Test {
 protected:
  ~CommunityDemoTest() override {
    w.reset();
    container.reset();
    test_support::runUntilIdle(*clock);
  }

  // The container on the virtual pedal, with `extra` overrides (they win), connected.
  void openDemo(std::vector<Override> extra = {}, bool scriptedFetcher = true) {
    const std::shared_ptr<const DataAssets> assets(&fixtures::shippedAssets(), [](const DataAssets*) {});
    const std::shared_ptr<VirtualClock> c = clock;
    std::vector<Override> overrides{
        overrideClock(clock), dataAssetsProvider.overrideWithValue(assets),
        wallClockProvider.overrideWithValue(
            WallClock([c] { return QDateTime(QDate(2026, 5, 6), QTime(10, 0)).addMSecs(c->now().count()); })),
        transportFactoryProvider.overrideWithValue(TransportFactory([](TransportKind) -> std::unique_ptr<Transport> {
          throw std::logic_error("a real transport was built in demo mode");
        }))};
    if (scriptedFetcher) {
      overrides.push_back(communityBytesFetcherProvider.overrideWithValue(
          BytesFetcher([this](QUrl uri) -> QCoro::Task<std::optional<QByteArray>> {
            fetched.push_back(uri);
            const auto found = served.find(uri);
            if (found == served.end()) co_return std::nullopt;
            co_return std::optional<QByteArray>(found->second);
          })));
    }
    for (Override& o : extra) overrides.push_back(std::move(o));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    container->set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15));
    const auto out = test_support::start<void>(clock, connectDemo(*container));
    test_support::runUntil(*clock, [&] { return out->done; }, 60s);
    ASSERT_TRUE(out->done);
    clock->advance(3s);
    ASSERT_TRUE(read(connectionStateProvider));
    ASSERT_TRUE(read(currentPresetProvider));
    w = std::make_unique<test::KitWindow>(QSize{1000, 800}, false, "graphite", 0, clock);
  }

  // A document the pedal takes: the edit buffer's own, renamed, with its volume changed.
  Json documentNamed(const std::string& name, int volume) {
    std::optional<Json> doc = currentPresetDoc(*container);
    EXPECT_TRUE(doc);
    Json out = doc.value_or(Json::object());
    out["presetName"] = name;
    if (out.contains("presetVolume")) out["presetVolume"] = volume;
    return out;
  }

  // A catalogue entry for `document`, served at its file.
  CommunityPreset publish(const std::string& id, const std::string& name, const Json& document,
                          DeviceModel pedal = DeviceModel::cinderVane) {
    const QByteArray bytes = QByteArray::fromStdString(document.dump());
    CommunityPreset preset;
    preset.id = id;
    preset.name = name;
    preset.pedal = pedal;
    preset.file = "presets/" + id + ".json";
    preset.sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
    served[catalog.resolve(preset.file)] = bytes;
    catalog.presets.push_back(preset);
    return preset;
  }

  template <typename P>
  typename P::Value read(const P& p) {
    return container->read(p);
  }
  template <typename T>
  void set(const StateProvider<T>& p, T value) {
    container->set(p, std::move(value));
  }

  template <typename T = QWidget>
  T* find(const QString& key) const {
    return w->window->findChild<T*>(key);
  }
  bool dialogShown(const QString& key) const {
    QWidget* view = find(key);
    return view && view->isVisibleTo(w->window.get());
  }
  QString textOf(const QString& key) const {
    auto* text = find<KitText>(key);
    return text ? text->text() : QString("<none>");
  }
  // Clicks the control and lets the dialog that it closes fade out.
  void press(const QString& key) {
    QWidget* control = find(key);
    ASSERT_TRUE(control) << key.toStdString();
    QTest::mouseClick(control, Qt::LeftButton, {}, {8, 8});
    settle();
  }
  void settle() {
    w->advance(DialogLayer::transition);
    w->settle();
  }
  // Lets the pedal take what was sent (an import's frames and its state re-read).
  void runPedal(Millis time = 5s) {
    w->advance(time);
    w->settle();
  }

  std::shared_ptr<test_support::Outcome<bool>> tryPreset(const CommunityPreset& preset) {
    auto out = test_support::start(clock, tryCommunityPresetFor(preset));
    settle();
    return out;
  }
  QCoro::Task<bool> tryCommunityPresetFor(const CommunityPreset& preset) {
    return tryCommunityPreset(w->content, *container, catalog, preset);
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<test::KitWindow> w;
  CommunityCatalog catalog{.presets = {}, .url = kCatalogUrl, .updated = {}};
  std::map<QUrl, QByteArray> served;
  std::vector<QUrl> fetched;
};

}  // namespace zumbralo::community_test
