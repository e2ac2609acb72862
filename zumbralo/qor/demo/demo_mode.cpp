/*
 * Builds the simulated pedal and the stock preset engine behind the demo, from the chosen variant
 * and the launch parameters. The pedal is made at once and then given its theme, faults, battery,
 * tap demo and slot names. The engine needs the data assets, so one provider starts a detached
 * build and hands out its future, and a second provider awaits that future. Launch values that
 * cannot be used fall back to a default or to none.
 */
#include "zumbralo/qor/demo/demo_mode.h"

#include <charconv>
#include <exception>
#include <tuple>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/qor/qor_launch_params.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {
namespace {

constexpr int kThemeSetting = 1;
constexpr int kTapDemoFallbackMs = 20'000;

// An exception while reading the parameter counts as the parameter not being given, so it cannot
// stop the demo from being built.
std::optional<std::string> launchParam(const char* key) {
  try {
    return qorLaunchParam(key);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The whole text must be a decimal int: "12a", " 5", "+5", an empty text and a number too large
// for int give none, while "-3" is read as -3.
std::optional<int> wholeNumber(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end || text.empty()) return std::nullopt;
  return value;
}

// What decides which stock pedal a choice needs.
struct EngineKind {
  bool active = false;
  bool torvane2 = false;
  bool emberCrate = false;
  // Not passed to the engine, but part of the comparison, so two variants that differ only here
  // count as different kinds.
  bool nam = false;
  bool operator==(const EngineKind&) const = default;
};

EngineKind engineKindOf(const std::optional<QorMockVariant>& variant) {
  if (!variant) return {};
  return {true, torvane2(*variant), emberCrate(*variant), namEdition(*variant)};
}

// The outcome travels through `done`: the engine when the assets load, or the exception when
// something fails. OwnerGone is the exception to this; it leaves the coroutine and `done` gets no
// result from it.
QCoro::Task<void> buildEngine(ProviderContainer& container, LiveToken alive, EngineKind kind, DemoEngineFuture done) {
  try {
    const std::shared_ptr<const DataAssets> assets = co_await whileAlive(alive, container.future(dataAssetsProvider));
    done.complete(std::make_shared<DemoPresetEngine>(assets, kind.torvane2, kind.emberCrate));
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    done.completeError(std::current_exception());
  }
}

std::shared_ptr<MockQorPedal> buildPedal(Ref& ref) {
  const std::shared_ptr<Clock> clock = ref.watch(clockProvider);
  // With no demo chosen the pedal is still built, as a qor15.
  const QorMockVariant variant = ref.watch(qorDemoProvider).value_or(QorMockVariant::qor15);
  std::shared_ptr<MockQorPedal> pedal = create(variant, clock);
  if (const std::optional<int> theme = initialDemoTheme(); theme && pedal->info()) {
    pedal->setInfo(pedal->info()->withSetting(kThemeSetting, *theme));
  }
  pedal->setUploadFaults(initialUploadFaults());
  if (const std::optional<std::string> battery = initialDemoBattery()) pedal->setBatteryDemo(*battery);
  if (const std::optional<int> period = initialTapDemoPeriodMs()) pedal->startTapDemo(*period);
  for (int i = 0; i < MockQorPedal::kSlots; ++i) {
    const auto index = static_cast<std::size_t>(i);
    for (const auto& [kind, names] : {std::pair{QorKind::ir, &kDemoIrSlotNames}, std::pair{QorKind::clone, &kDemoCloneSlotNames}}) {
      const std::string name = (*names)[index];
      pedal->setSlotName(kind, i, name);
      // A slot counts as used exactly when it has a name, so the empty last entry of the IR names
      // leaves that slot free.
      pedal->setSlotUsed(kind, i, !name.empty());
    }
  }
  // The closure holds a shared pointer, which keeps the pedal alive until it has been closed.
  ref.onDispose([pedal] { pedal->close(); });
  return pedal;
}

DemoEngineFuture buildEngineFuture(Ref& ref) {
  const EngineKind kind = ref.select(qorDemoProvider, engineKindOf);
  // Other data assets make another stock pedal; their first load is awaited, not watched, so
  // that it rebuilds nothing.
  ref.listen(dataAssetsProvider, [&ref](const AsyncValue<std::shared_ptr<const DataAssets>>* previous,
                                        const AsyncValue<std::shared_ptr<const DataAssets>>& next) {
    // Compares the shared pointers, not the assets' contents, and only when both states hold a
    // value; a change from loading to loaded therefore passes without a rebuild.
    if (previous && previous->value() && next.value() && *previous->value() != *next.value()) ref.invalidateSelf();
  });
  DemoEngineFuture done;
  detach(buildEngine(ref.container(), ref.token(), kind, done), "building the demo's stock pedal");
  return done;
}

// The future is a by-value parameter, so the coroutine's frame keeps it while suspended. The
// provider's lambda below only returns this task and need not outlive the wait.
QCoro::Task<std::shared_ptr<DemoPresetEngine>> awaitEngine(DemoEngineFuture future) { co_return co_await future; }

}  // namespace

std::optional<int> initialDemoTheme() {
  const std::optional<std::string> text = launchParam("qortheme");
  if (!text) return std::nullopt;
  const std::optional<int> theme = wholeNumber(*text);
  // Values from 0 to 5 are accepted; "6" or "dark" gives none, and buildPedal then leaves the
  // pedal's own theme setting as it is.
  if (!theme || *theme < 0 || *theme > 5) return std::nullopt;
  return theme;
}

int initialUploadFaults() {
  const std::optional<std::string> text = launchParam("qorfault");
  return text && asciiLower(*text) == "upload" ? 1 : 0;
}

std::optional<std::string> initialDemoBattery() { return launchParam("qorbatt"); }

std::optional<int> initialTapDemoPeriodMs() {
  const std::optional<std::string> text = launchParam("qortapdemo");
  if (!text) return std::nullopt;
  const std::string word = asciiLower(*text);
  if (word.empty() || word == "0" || word == "off") return std::nullopt;
  // Whole seconds from 5 to 120 become milliseconds, so "10" gives 10000. Anything else that was
  // not switched off above, such as "on", "3" or "500", gets the fallback of 20000.
  const std::optional<int> seconds = wholeNumber(word);
  if (seconds && *seconds >= 5 && *seconds <= 120) return *seconds * 1000;
  return kTapDemoFallbackMs;
}

// Invented names of the lengths the firmware's own demo shows, so that the slot lists look as
// full as on a pedal.
const std::array<const char*, MockQorPedal::kSlots> kDemoIrSlotNames{
    "Moor 4x12 Hollyback TD41", "Modern 4x12 K40 Mix",           "Roadhouse 1x12 Ribbon",
    "Teal 2x12 Alnico Room",    "Bass 8x10 DI Blend",            "Open Back 1x12 Harrow",
    "Granite Quad 4x12 Bright Room", "Quillfern T12H 75Hz Bright", "Acoustic Body Sim",
    "",
};
const std::array<const char*, MockQorPedal::kSlots> kDemoCloneSlotNames{
    "Glass Lead Crunch", "KV-800 Edge",       "Lowland 59 Clean",  "Copper Crown Stack Hot Room 4",
    "Brook 30 Chime",    "Velvet Driven Lead", "Iron Rhythm Tight", "Dual Spring Clean",
    "RX Hot Mod",        "Gold into Parlor",
};

// A variant that is neither of the two tested kinds takes the last name.
std::string demoDeviceNameOf(QorMockVariant variant) {
  if (emberCrate(variant)) return "Ember Crate (demo)";
  if (torvane2(variant)) return "Torvane 2 (demo)";
  return "Cinder Vane (demo)";
}

const Provider<std::shared_ptr<MockQorPedal>> qorMockPedalProvider("qorMockPedalProvider", buildPedal);

// Holds the future itself rather than the engine, so that the build starts without the provider
// having to wait.
const Provider<DemoEngineFuture> demoEngineBuildProvider("demoEngineBuildProvider", buildEngineFuture);

const FutureProvider<std::shared_ptr<DemoPresetEngine>> demoEngineProvider(
    "demoEngineProvider", [](Ref& ref) { return awaitEngine(ref.watch(demoEngineBuildProvider)); });

}  // namespace zumbralo
