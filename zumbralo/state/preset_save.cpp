/*
 * Saves in two stages. savePresetWork refuses what cannot be saved, builds the frame, lets the
 * scene and pedal controllers finish and raises the loading flag; saveAndFollow then sends the
 * frame and, once it is acknowledged, moves the pedal and the editor to the saved slot. The
 * editor's values change only after that acknowledgement, so a save without an answer leaves the
 * preset, its name and the modified flag as they were.
 */
#include "zumbralo/state/preset_save.h"

#include <exception>
#include <map>
#include <memory>
#include <optional>

#include "zumbralo/model/stock_write_frames.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_pedals.h"
#include "zumbralo/state/qor/qor_scenes.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

constexpr Millis kPauseBeforeSelect{600};
constexpr Millis kPauseBeforeRead{300};

// "U05" for user preset 5.
std::string userSlotLabel(int number) { return (number < 10 ? "U0" : "U") + std::to_string(number); }

// Steps after the frame went out; true once the editor shows the saved preset.
QCoro::Task<bool> saveAndFollow(ProviderContainer& c, LiveToken alive, int number, SavePresetFrameText save,
                                std::shared_ptr<const DataAssets> assets, bool sameSlot) {
  const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
  const std::shared_ptr<Clock> clock = c.read(clockProvider);
  const bool acknowledged = co_await whileAlive(alive, service->sendAndAwaitAck(save.frame));
  if (!acknowledged) {
    c.set(presetLoadStatusProvider, std::optional<std::string>("save: no ACK (timeout)"));
    co_return false;
  }
  const PresetRef saved{PresetBank::user, number};
  const std::optional<std::string> select = assets->commands.presetSelect(saved.bank, saved.number);
  // The pedal already has the preset selected when it is saved over itself. With U05 current,
  // saving to 5 sends the save frame alone; saving to 12 goes on to select U12 and read its state.
  if (!sameSlot && select) {
    co_await whileAlive(alive, clock->sleep(kPauseBeforeSelect));
    // Best effort: the editor shows the saved preset whether or not the pedal confirms this.
    (void)co_await whileAlive(alive, service->sendAndAwaitAck(*select));
    // Raised even when the select was not acknowledged, so work begun for the earlier preset
    // counts as stale.
    c.update(presetSelectGenProvider, [](std::int64_t gen) { return gen + 1; });
    co_await whileAlive(alive, clock->sleep(kPauseBeforeRead));
    co_await whileAlive(alive, refreshDecodedState(c));
  }
  c.set(currentPresetProvider, std::optional<PresetRef>(saved));
  // The map is replaced as a whole: one entry of a copy is changed and the copy is set. It takes
  // `sentName`, not the typed name, because the two can differ.
  std::map<PresetRef, std::string> names = c.read(presetNamesProvider);
  names[saved] = save.sentName;
  c.set(presetNamesProvider, std::move(names));
  c.set(presetModifiedProvider, false);
  c.set(presetLoadStatusProvider,
        std::optional<std::string>("saved \"" + save.sentName + "\" to " + userSlotLabel(number)));
  co_return true;
}

}  // namespace

static QCoro::Task<bool> savePresetWork(ProviderContainer& container, int number, std::string name) {
  ProviderContainer& c = container;
  if (c.read(presetLoadingProvider)) co_return false;
  const std::shared_ptr<const DataAssets> assets = loadedDataAssets(c);
  if (!assets || number < 1 || number > 50) co_return false;
  const LiveToken alive = containerAlive(c);
  const SavePresetFrameText save = SavePresetFrame(assets->characterMap).build(name, number);
  // Settled before the first wait, so a selection that changes meanwhile does not alter the steps
  // of this save. With no current preset the comparison is false and the select is sent.
  const bool sameSlot = c.read(currentPresetProvider) == PresetRef{PresetBank::user, number};

  // The scenes and EXP assignments are settled before the loading flag goes up, while their
  // controllers may still write.
  co_await whileAlive(alive, c.notifier(qorScenesProvider).pruneEqualToBase());
  if (c.read(qorMidiPedalsSupportedProvider)) {
    co_await whileAlive(alive, c.notifier(qorPedalsProvider).flush());
  }

  c.set(presetLoadingProvider, true);
  // Lowers the flag on every way out from here, so that later loads and saves are not refused.
  const auto lower = restoreOnExit(c, [&c] { c.set(presetLoadingProvider, false); });
  bool saved = false;
  std::exception_ptr failure;
  try {
    saved = co_await saveAndFollow(c, alive, number, save, assets, sameSlot);
  } catch (...) {
    failure = std::current_exception();
  }
  // After the container has gone nothing may be written to it, not even the failure text.
  if (!alive) co_return false;
  if (failure) c.set(presetLoadStatusProvider, std::optional<std::string>("save failed: " + errorText(failure)));
  co_return saved;
}

QCoro::Task<bool> savePreset(ProviderContainer& container, int number, std::string name) {
  return endsQuietly(savePresetWork(container, number, std::move(name)), false);
}

}  // namespace zumbralo
