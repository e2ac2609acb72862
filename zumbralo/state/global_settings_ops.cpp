/*
 * Reads the pedal's global settings, on request or by polling, and writes single settings back.
 * Tagged settings and the EXP/FS targets are sent first and published once the link has taken
 * them; levels and the volume are published first and then handed to submitEdit.
 * presetLoadingProvider shuts out reads and edits during a load, and refreshGlobalSettings raises
 * it for its own read too. Edits note their time in globalEditAtProvider, which keeps a poll from
 * publishing older values over them. The factory reset sends one action and, on some pedals,
 * records when it did so.
 */
#include "zumbralo/state/global_settings_ops.h"

#include <memory>
#include <optional>
#include <utility>

#include "zumbralo/device/edit_coalescer.h"
#include "zumbralo/model/global_settings.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/settled.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using Field = std::optional<int> GlobalSettings::Changes::*;

constexpr Millis kEditQuiet{1500};
// 600,000 ms is ten minutes, the time left to confirm a reset on the pedal.
constexpr Millis kFactoryResetWindow{600'000};

// When (on the application's clock) the user last changed a global setting.
const StateProvider<std::optional<Millis>> globalEditAtProvider("globalEditAtProvider", std::optional<Millis>());
// One poll at a time.
const StateProvider<bool> globalPollInFlightProvider("globalPollInFlightProvider", false);

// `low` and `high` go to GlobalSettingWriter::dumpRecord in that order; `field` is where the value
// is published once sent.
struct TaggedSetting {
  const char* key;
  int low;
  int high;
  Field field;
};

// It takes both numbers to tell the settings apart: mode and eco share the low number 4, reamp and
// battOnly the low number 6.
constexpr TaggedSetting kTaggedSettings[] = {
    {"mode", 4, 4, &GlobalSettings::Changes::mode},
    {"reamp", 6, 4, &GlobalSettings::Changes::reamp},
    {"expFsType", 1, 5, &GlobalSettings::Changes::expFsType},
    {"backlight", 3, 2, &GlobalSettings::Changes::backlight},
    {"eco", 4, 2, &GlobalSettings::Changes::eco},
    {"powerConfirm", 5, 2, &GlobalSettings::Changes::powerConfirm},
    {"battOnly", 6, 2, &GlobalSettings::Changes::battOnly},
};

// The pointer leads into a table of static storage, so setGlobalSettingWork can still use it after
// its await. A null answer makes that call refuse the key.
const TaggedSetting* taggedSetting(const std::string& key) {
  for (const TaggedSetting& s : kTaggedSettings) {
    if (key == s.key) return &s;
  }
  return nullptr;
}

// None means there is no field to publish; setGlobalLevel still sends the edit if the command
// table knows the key.
std::optional<Field> levelField(const std::string& key) {
  if (key == "inputLevel") return &GlobalSettings::Changes::inputLevel;
  if (key == "fxRecLevel") return &GlobalSettings::Changes::fxRecLevel;
  if (key == "btRecLevel") return &GlobalSettings::Changes::btRecLevel;
  if (key == "monitorLevel") return &GlobalSettings::Changes::monitorLevel;
  return std::nullopt;
}

// `field` is a pointer to a member of Changes, so one helper serves every setting. The other
// members stay empty, which marks them as unchanged for copyWith.
GlobalSettings withField(const GlobalSettings& settings, Field field, int value) {
  GlobalSettings::Changes changes;
  changes.*field = value;
  return settings.copyWith(changes);
}

// Publishes the settings as they are now with one field changed; nothing while none are known.
// The settings are read at publication, so that a change another edit published while this one
// was being sent is kept.
void publishField(ProviderContainer& c, Field field, int value) {
  const std::optional<GlobalSettings> current = c.read(globalSettingsProvider);
  if (current) c.set(globalSettingsProvider, std::optional<GlobalSettings>(withField(*current, field, value)));
}

Millis now(ProviderContainer& c) { return c.read(clockProvider)->now(); }

void noteEdit(ProviderContainer& c) { c.set(globalEditAtProvider, std::optional<Millis>(now(c))); }

// False while no edit has been noted. The comparison is strict, so an edit exactly 1500 ms old no
// longer counts.
bool editedLately(ProviderContainer& c) {
  const std::optional<Millis> at = c.read(globalEditAtProvider);
  return at && now(c) - *at < kEditQuiet;
}

// The stock reply does not carry these four fields; only the Ember Crate's may.
GlobalSettings withUnreadable(const GlobalSettings& decoded, const std::optional<GlobalSettings>& previous,
                              bool isEmberCrate) {
  // The fallback for the four fields: the values already published, or zeros before the first
  // read. With powerConfirm published as 1, a stock reply leaves it at 1 whatever the decoder put
  // there.
  const GlobalSettings base =
      previous ? *previous : decoded.copyWith({.expFsTarget = 0, .expFsTarget2 = 0, .powerConfirm = 0, .battOnly = 0});
  // The decoded value is taken when the pedal is an Ember Crate and the reply names the field as
  // carried; otherwise the fallback stands.
  const auto pick = [&](const char* name, int GlobalSettings::*field) {
    return isEmberCrate && decoded.carried.count(name) ? decoded.*field : base.*field;
  };
  GlobalSettings result = decoded;
  result.powerConfirm = pick("powerConfirm", &GlobalSettings::powerConfirm);
  result.battOnly = pick("battOnly", &GlobalSettings::battOnly);
  result.expFsTarget = pick("expFsTarget", &GlobalSettings::expFsTarget);
  result.expFsTarget2 = pick("expFsTarget2", &GlobalSettings::expFsTarget2);
  // For other pedals the names are dropped, so the published settings do not claim that the reply
  // carried these fields.
  if (!isEmberCrate) result.carried.clear();
  return result;
}

void publishRead(ProviderContainer& c, const GlobalSettings& decoded) {
  const bool emberCrate = c.read(qorDeviceFamilyProvider) == DeviceModel::emberCrate;
  // The previous settings are fetched here, after the reply has come, so unreadable fields edited
  // during the wait keep their new values.
  const GlobalSettings settings = withUnreadable(decoded, c.read(globalSettingsProvider), emberCrate);
  c.set(globalSettingsProvider, std::optional<GlobalSettings>(settings));
  // The volume is published in two places, here and within the settings; setGlobalVolume likewise
  // writes both, and they must stay equal.
  c.set(globalVolumeProvider, settings.globalVolume);
}

// Sends one frame at once; the failure's text, or none once the link has taken it.
QCoro::Task<std::optional<std::string>> sendNow(std::shared_ptr<DeviceService> service, std::string frame) {
  // The service and the frame are parameters by value, so they live in the coroutine across the
  // wait. Callers put whileAlive around this call and not inside it, so the end of the container
  // is not turned into failure text by the catch below.
  try {
    co_await service->sendFrame(std::move(frame));
  } catch (...) {
    co_return errorText(std::current_exception());
  }
  co_return std::nullopt;
}

}  // namespace

QCoro::Task<bool> refreshGlobalSettings(ProviderContainer& container) {
  ProviderContainer& c = container;
  // A load, or another refresh, already holds the flag; answering false here also keeps this call
  // from lowering a flag it did not raise.
  if (c.read(presetLoadingProvider)) co_return false;
  const LiveToken alive = containerAlive(c);
  c.set(presetLoadingProvider, true);
  // Lowers the flag on every way out, including an exception. Left raised, it would block later
  // reads and edits.
  const auto lower = restoreOnExit(c, [&c] { c.set(presetLoadingProvider, false); });
  bool published = false;
  const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
  try {
    const std::optional<std::string> reply = co_await whileAlive(alive, service->requestGlobalSettings());
    // No reply and a reply that cannot be decoded both end up empty, and the answer is then false
    // with the old settings kept.
    const std::optional<GlobalSettings> decoded = reply ? GlobalSettingsDecoder::decode(*reply) : std::nullopt;
    if (decoded) {
      publishRead(c, *decoded);
      published = true;
    }
  } catch (...) {
    published = false;
  }
  co_return published;
}

static QCoro::Task<void> pollGlobalSettingsWork(ProviderContainer& container) {
  ProviderContainer& c = container;
  // Unlike refreshGlobalSettings, a poll has its own flag and leaves presetLoadingProvider alone,
  // so the user can go on editing while it waits. The price is the second check before publishing:
  // for a poll started at 0 s, an edit at 0.5 s and a reply at 1 s, the edit is 0.5 s old and the
  // reply is dropped.
  if (c.read(qorNoPollProvider) || c.read(globalPollInFlightProvider) || c.read(presetLoadingProvider) ||
      c.read(connectSyncingProvider) || editedLately(c)) {
    co_return;
  }
  const LiveToken alive = containerAlive(c);
  c.set(globalPollInFlightProvider, true);
  const auto ended = restoreOnExit(c, [&c] { c.set(globalPollInFlightProvider, false); });
  const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
  // A read that fails is a poll that read nothing.
  const Settled<std::optional<std::string>> read = co_await whileAlive(alive, settled(service->requestGlobalSettings()));
  // Two layers of optional: the outer is empty when the read failed, the inner when no reply came.
  // Both become no reply.
  const std::optional<std::string> reply = read.value.value_or(std::nullopt);
  const std::optional<GlobalSettings> decoded = reply ? GlobalSettingsDecoder::decode(*reply) : std::nullopt;
  // The reply may predate a load or an edit that began while it was awaited.
  if (decoded && !c.read(presetLoadingProvider) && !editedLately(c)) publishRead(c, *decoded);
}

QCoro::Task<void> pollGlobalSettings(ProviderContainer& container) { return endsQuietly(pollGlobalSettingsWork(container)); }

static QCoro::Task<bool> setGlobalSettingWork(ProviderContainer& container, std::string key, int value) {
  ProviderContainer& c = container;
  const TaggedSetting* setting = taggedSetting(key);
  if (c.read(presetLoadingProvider) || !setting) co_return false;
  const LiveToken alive = containerAlive(c);
  // Noted before sending, so that a poll already waiting for its reply drops it, and no new one
  // starts just after. A failed send counts as an edit too.
  noteEdit(c);
  const std::optional<std::string> failure =
      co_await whileAlive(alive, sendNow(c.read(deviceServiceProvider),
                                         GlobalSettingWriter::dumpRecord(setting->low, setting->high, value)));
  if (failure) {
    c.set(presetLoadStatusProvider, std::optional<std::string>("edit failed: " + *failure));
    co_return false;
  }
  // Reached once the link has taken the frame, so after a failure the published settings still
  // show the old value.
  publishField(c, setting->field, value);
  co_return true;
}

QCoro::Task<bool> setGlobalSetting(ProviderContainer& container, std::string key, int value) {
  // If the container goes while the frame is being sent, the answer is false, as for a refused
  // edit.
  return endsQuietly(setGlobalSettingWork(container, std::move(key), value), false);
}

static QCoro::Task<bool> setExpFsTargetWork(ProviderContainer& container, int value, bool isFunc2) {
  ProviderContainer& c = container;
  if (c.read(presetLoadingProvider)) co_return false;
  const LiveToken alive = containerAlive(c);
  const std::optional<GlobalSettings> previous = c.read(globalSettingsProvider);
  // The type decides which register is written. Type 0, also assumed while no settings are known,
  // gives 23/1 and type 1 gives 22/0, for either function. Other types give 22/2 for the first
  // function and 22/4 for the second.
  const int type = previous ? previous->expFsType : 0;
  int a = 22;
  int b = isFunc2 ? 4 : 2;
  if (type == 0) {
    a = 23;
    b = 1;
  } else if (type == 1) {
    b = 0;
  }
  noteEdit(c);
  const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
  const std::optional<std::string> failure =
      co_await whileAlive(alive, sendNow(service, GlobalSettingWriter::registerWrite(a, b, value)));
  if (failure) {
    c.set(presetLoadStatusProvider, std::optional<std::string>("edit failed: " + *failure));
    co_return false;
  }
  // `isFunc2` picks the published field for every type, even where both functions share a
  // register.
  publishField(c, isFunc2 ? &GlobalSettings::Changes::expFsTarget2 : &GlobalSettings::Changes::expFsTarget, value);
  co_return true;
}

QCoro::Task<bool> setExpFsTarget(ProviderContainer& container, int value, bool isFunc2) {
  return endsQuietly(setExpFsTargetWork(container, value, isFunc2), false);
}

QCoro::Task<bool> setGlobalLevel(ProviderContainer& container, std::string key, int value) {
  ProviderContainer& c = container;
  if (c.read(presetLoadingProvider)) co_return false;
  noteEdit(c);
  const std::shared_ptr<const DataAssets> assets = loadedDataAssets(c);
  const std::optional<std::string> frame = assets ? assets->commands.globalCommand(key, value) : std::nullopt;
  // Assets not loaded or a key without a command: nothing is published or sent, though the edit
  // time has been noted.
  if (!frame) co_return false;
  // Published before sending, so the editor follows a moving control without waiting for the link.
  if (const std::optional<Field> field = levelField(key)) publishField(c, *field, value);
  // The level's name is part of the key, so edits of different levels stay separate for the
  // coalescer.
  EditKey editKey{std::string("globalLevel"), key};
  co_return co_await submitEdit(c, std::move(editKey), *frame);
}

QCoro::Task<bool> setGlobalVolume(ProviderContainer& container, int value) {
  ProviderContainer& c = container;
  if (c.read(presetLoadingProvider)) co_return false;
  noteEdit(c);
  const std::shared_ptr<const DataAssets> assets = loadedDataAssets(c);
  const std::optional<std::string> frame = assets ? assets->commands.globalCommand("globalVolume", value) : std::nullopt;
  if (!frame) co_return false;
  c.set(globalVolumeProvider, value);
  publishField(c, &GlobalSettings::Changes::globalVolume, value);
  // A single fixed key: all volume edits are the same edit to the coalescer.
  EditKey editKey("globalVolume");
  co_return co_await submitEdit(c, std::move(editKey), *frame);
}

static QCoro::Task<FactoryResetOutcome> factoryResetWork(ProviderContainer& container) {
  ProviderContainer& c = container;
  const LiveToken alive = containerAlive(c);
  const std::optional<QorCapabilities> caps = c.read(qorControllerProvider).caps;
  // Settled before the send, so the outcome rests on what was known of the pedal when the reset
  // was asked for, not on changes during the wait.
  const bool confirmOnPedal = qorFactoryResetConfirmOnPedal(caps ? caps->info : std::nullopt);
  const std::optional<std::string> failure =
      co_await whileAlive(alive, sendNow(c.read(deviceServiceProvider), GlobalSettingWriter::action()));
  if (failure) {
    c.set(presetLoadStatusProvider, std::optional<std::string>("reset failed: " + *failure));
    co_return FactoryResetOutcome::failed;
  }
  if (confirmOnPedal) {
    // The time is recorded just for pedals that ask for confirmation, since their restart comes at
    // an unknown moment; factoryResetRestartExpected measures from it.
    c.set(factoryResetPendingProvider, std::optional<Millis>(now(c)));
    c.set(presetLoadStatusProvider, std::optional<std::string>("factory reset — confirm it on the pedal screen"));
    co_return FactoryResetOutcome::confirmOnPedal;
  }
  c.set(presetLoadStatusProvider, std::optional<std::string>("factory reset — pedal rebooting"));
  co_return FactoryResetOutcome::rebooting;
}

// Gone with the app state, the reset answers "failed": nothing is left to send the user to the pedal's screen.
QCoro::Task<FactoryResetOutcome> factoryReset(ProviderContainer& container) {
  return endsQuietly(factoryResetWork(container), FactoryResetOutcome::failed);
}

// False when no confirmation is pending. A restart 9 min 59 s after the send is expected, one at
// exactly 10 min is not. Asking does not clear the recorded time.
bool factoryResetRestartExpected(ProviderContainer& container) {
  const std::optional<Millis> sent = container.read(factoryResetPendingProvider);
  return sent && now(container) - *sent < kFactoryResetWindow;
}

}  // namespace zumbralo
