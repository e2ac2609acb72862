/*
 * Asks the device service for name replies, decodes them with the character map of the data assets
 * and publishes the result to the name providers. refreshNames takes the preset names first, then
 * the clone and IR names, and a part that gets no reply does not stop the next. The two
 * single-kind refreshes share refreshSlotNames, which asks once and writes no log. After a wait,
 * the liveness token is checked before the container is touched again.
 */
#include "zumbralo/state/names_refresh.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "zumbralo/model/name_dumps.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/qor/qor_feature_providers.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using SlotNames = std::map<std::int64_t, std::string>;

constexpr const char* kIrPrefix = "User IR";
constexpr const char* kClonePrefix = "User Profile";

// Effect ids of the IR slots skip 421: slots 0 to 4 give 416 to 420, and slot 5 gives 417 + 5 =
// 422. Using one base for both ranges would put the later names under the wrong ids.
std::int64_t irSlotId(std::size_t slot) { return static_cast<std::int64_t>(slot < 5 ? 416 + slot : 417 + slot); }
std::int64_t cloneSlotId(std::size_t slot) { return static_cast<std::int64_t>(901 + slot); }

// Takes an empty log, and swallows what the callback throws so that a faulty log cannot end a read
// halfway.
void note(const NamesLog& log, const std::string& line) {
  if (!log) return;
  try {
    log(line);
  } catch (...) {
  }
}

// The names of a reply under their slots' effect ids.
void addSlotNames(SlotNames& names, const std::string& reply, const CharacterMap& map, bool ir) {
  const std::vector<std::string> list = decodeUserNames(reply, map, ir ? kIrPrefix : kClonePrefix);
  // The position in the decoded list is the slot number, so the list must keep its order and its
  // gaps for a name to land under the right id.
  for (std::size_t j = 0; j < list.size(); ++j) names[ir ? irSlotId(j) : cloneSlotId(j)] = list[j];
}

// Merged into the names as they are now, which other operations may have changed since the
// reads began.
void publishSlotNames(ProviderContainer& c, const SlotNames& read) {
  // With nothing read there is nothing to merge, and the watchers are spared a change.
  if (read.empty()) return;
  SlotNames names = c.read(userNamesProvider);
  for (const auto& [id, name] : read) names[id] = name;
  c.set(userNamesProvider, std::move(names));
}

std::string elapsedText(Clock& clock, Millis start) { return std::to_string((clock.now() - start).count()) + " ms"; }

// Tries up to three times and publishes the first reply that decodes to at least one name.
// `reason` keeps only the latest failure, which the closing log line reports.
QCoro::Task<bool> readPresetNames(ProviderContainer& c, LiveToken alive, std::shared_ptr<DeviceService> service,
                                  const CharacterMap& map, NamesLog log) {
  const std::shared_ptr<Clock> clock = c.read(clockProvider);
  // Taken once before the loop, so the logged time covers the failed attempts too.
  const Millis start = clock->now();
  std::string reason = "no reply";
  for (int attempt = 1; attempt <= 3; ++attempt) {
    // Read again for each attempt, so a change of the feature counts from the next request on.
    const bool factory = c.read(qorFeatureProvider(QorFeature::factoryBank));
    std::optional<std::string> reply;
    std::optional<std::string> failure;
    try {
      reply = co_await service->requestPresetNames(factory);
    } catch (...) {
      // The error is kept as text and handled after the liveness check, because the container may
      // have gone while the request ran.
      failure = errorText(std::current_exception());
    }
    if (!alive) co_return false;
    if (failure) {
      reason = "failed: " + *failure;
    } else if (!reply) {
      reason = "no reply within 4 s";
    } else {
      std::map<PresetRef, std::string> names = decodePresetNames(*reply, map);
      // A reply that decodes to no names counts as a failed attempt, so an empty map never
      // replaces the names already shown.
      if (!names.empty()) {
        const std::size_t count = names.size();
        c.set(presetNamesProvider, std::move(names));
        note(log, "preset names 12 40: " + std::to_string(count) + " names (attempt " + std::to_string(attempt) +
                      ", " + elapsedText(*clock, start) + ")");
        co_return true;
      }
      // The reply is text with two characters to a byte: 80 characters are logged as 40 bytes.
      reason = "a reply without names (" + std::to_string(reply->size() / 2) + " bytes)";
    }
  }
  note(log, "preset names 12 40: NOT LOADED after 3 attempts (" + reason + ", " + elapsedText(*clock, start) + ")");
  co_return false;
}

// Returns the raw reply of the first attempt that gets one, or none after three attempts or once
// the container is gone. Decoding is left to the caller, which knows the kind of slot.
QCoro::Task<std::optional<std::string>> userNamesRead(std::shared_ptr<DeviceService> service, LiveToken alive,
                                                      std::string frame, std::string label, Millis wait,
                                                      NamesLog log) {
  for (int attempt = 1; attempt <= 3; ++attempt) {
    const std::string of = std::to_string(attempt) + "/3";
    if (attempt > 1) {
      // Whatever it reports, the attempt follows: a link still backing off refuses the read.
      (void)co_await whileAlive(alive, service->whenLinkQuiet());
    }
    std::optional<std::string> reply;
    std::optional<std::string> failure;
    try {
      reply = co_await service->requestUserNames(frame, wait);
    } catch (...) {
      failure = errorText(std::current_exception());
    }
    if (!alive) co_return std::nullopt;
    if (failure) {
      note(log, label + ": failed (attempt " + of + "): " + *failure);
    } else if (reply) {
      note(log, label + ": ok" + (attempt > 1 ? " (attempt " + std::to_string(attempt) + ")" : std::string()));
      co_return reply;
    } else {
      note(log, label + ": no reply (attempt " + of + (attempt < 3 ? ", retrying" : "") + ")");
    }
  }
  co_return std::nullopt;
}

QCoro::Task<void> refreshSlotNames(ProviderContainer& c, bool ir) {
  const LiveToken alive = containerAlive(c);
  std::shared_ptr<const DataAssets> assets;
  try {
    // Without the data assets there is no character map to decode with, so a failed load ends the
    // refresh before a request is sent.
    assets = co_await c.future(dataAssetsProvider);
  } catch (...) {
    co_return;
  }
  if (!alive) co_return;
  try {
    const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
    const char* frame = ir ? DeviceService::userIrNamesFrame : DeviceService::userCloneNamesFrame;
    // The frame is chosen by the same `ir` flag that later picks prefix and slot ids; the two must
    // agree, or names would be filed under the other kind's slots.
    const std::optional<std::string> reply = co_await whileAlive(alive, service->requestUserNames(frame));
    if (!reply) co_return;
    SlotNames read;
    addSlotNames(read, *reply, assets->characterMap, ir);
    publishSlotNames(c, read);
  } catch (...) {
  }
}

}  // namespace

// Runs the three reads one after the other on a single service, the one current when the assets
// had loaded. Their replies are optional, so a missing one leaves its names as they were.
static QCoro::Task<void> refreshNamesWork(ProviderContainer& container, NamesLog log) {
  const LiveToken alive = containerAlive(container);
  std::shared_ptr<const DataAssets> assets;
  std::optional<std::string> loadError;
  try {
    assets = co_await container.future(dataAssetsProvider);
  } catch (...) {
    loadError = errorText(std::current_exception());
  }
  if (!alive) co_return;
  if (loadError) {
    note(log, "names: the data tables failed to load (" + *loadError + "): nothing read");
    co_return;
  }
  const std::shared_ptr<DeviceService> service = container.read(deviceServiceProvider);
  (void)co_await whileAlive(alive, readPresetNames(container, alive, service, assets->characterMap, log));

  const bool liveBle =
      container.read(transportKindProvider) == TransportKind::ble && !container.read(qorDemoActiveProvider);
  // A live BLE link gets 3 s for each slot name reply; other transports, and the demo even when
  // the kind is BLE, get 1 s.
  const Millis wait = liveBle ? 3s : 1s;
  SlotNames read;
  const std::optional<std::string> clone =
      co_await whileAlive(alive, userNamesRead(service, alive, DeviceService::userCloneNamesFrame, "clone names 12 24",
                                               wait, log));
  if (clone) addSlotNames(read, *clone, assets->characterMap, false);
  const std::optional<std::string> ir =
      co_await whileAlive(alive,
                          userNamesRead(service, alive, DeviceService::userIrNamesFrame, "IR names 12 20", wait, log));
  if (ir) addSlotNames(read, *ir, assets->characterMap, true);
  // Both kinds are published in one step, so watchers see a single change after the last read.
  publishSlotNames(container, read);
}

QCoro::Task<void> refreshNames(ProviderContainer& container, NamesLog log) {
  return endsQuietly(refreshNamesWork(container, std::move(log)));
}

QCoro::Task<void> refreshIrNames(ProviderContainer& container) { return refreshSlotNames(container, true); }

QCoro::Task<void> refreshCloneNames(ProviderContainer& container) { return refreshSlotNames(container, false); }

}  // namespace zumbralo
