// The controller's info, settings and brightness, and the parameter push of the delay time. The
// info lives in the capabilities of the state; whatever an exchange reads is kept only while the
// wire it was read over is still the one in use, so a rewire never hands the last pedal's info
// to the next one.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <exception>
#include <utility>

#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_controller_sections.h"
#include "zumbralo/state/qor/qor_scenes.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// Info reaches the state from direct reads, polls, pushes and the read-backs of writes, and
// storeInfo puts it there. Polls and pushes first pass applyInfo, which stores and logs only real
// changes. Brightness requests leave their value in pendingBrightness_, and a single chain of
// writes works until the newest value is done. The coroutines that use the wire note the current
// run first and afterwards check that the controller lives and the run stands before they store
// anything.
constexpr int kBrightnessSetting = 2;
constexpr int kDelayBlock = 7;
constexpr int kDelayTimeIndex = 1;
// A brightness write refused because another operation runs is tried again this often, so
// long, before its value counts as written.
constexpr int kBrightnessBusyRetries = 20;
// The count is not reset between values, so one chain pauses at most 20 times 150 ms, 3 seconds in
// all, besides the writes themselves.
constexpr Millis kBrightnessBusyRetry{150};

// The position in each of these lists is the setting's value, so the order matters: theme 1 is
// "Amber CRT".
constexpr std::array<const char*, 6> kThemeNames = {"Default", "Amber CRT", "Tube Amp",
                                                    "Synthwave", "Stage Hi-Contrast", "Moss LCD"};
constexpr std::array<const char*, 3> kStompModeNames = {"PRESET", "STOMP", "SCENE"};
constexpr std::array<const char*, 3> kSceneNames = {"BASE", "SC1", "SC2"};

// A value outside the list is shown as its number: with six themes, 5 gives "Moss LCD" and 6 gives
// "6".
template <std::size_t N>
std::string nameOr(const std::array<const char*, N>& names, int value) {
  if (value >= 0 && value < static_cast<int>(N)) return names[static_cast<std::size_t>(value)];
  return std::to_string(value);
}

std::string settingLabel(int settingId) {
  const std::optional<QorSetting> setting = qorSettingById(settingId);
  return setting ? label(*setting) : "setting " + std::to_string(settingId);
}

std::string settingValueText(int settingId, int value) {
  const std::optional<QorSetting> setting = qorSettingById(settingId);
  // An unknown id leaves the optional empty, which equals none of the settings, so its value falls
  // through to the plain number.
  if (setting == QorSetting::theme) return nameOr(kThemeNames, value);
  if (setting == QorSetting::stompMode) return nameOr(kStompModeNames, value);
  if (setting == QorSetting::activeScene) return nameOr(kSceneNames, value);
  return std::to_string(value);
}

// ---- the sections that run under the wire's exclusion (they take everything by value) ----

QCoro::Task<std::optional<QorInfo>> infoSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                                QorLinkTiming timing, QorSessionLog log) {
  const std::unique_ptr<QorOps> ops = qorControllerOps(wire, clock, timing, log);
  co_return co_await ops->readInfo();
}

// The runner hands back only a QorOpResult, so the info read back travels through the shared
// pointer, which the caller and the op both hold.
QCoro::Task<QorOpResult> settingOp(QorOps& ops, QorSetting setting, int value, std::optional<QorInfo> known,
                                   std::shared_ptr<std::optional<QorInfo>> readBack) {
  QorVerified<QorInfo> verified = co_await ops.writeSetting(setting, value, std::move(known));
  *readBack = std::move(verified.readBack);
  co_return verified.result;
}

QCoro::Task<QorOpResult> brightnessOp(QorOps& ops, int percent, bool steps,
                                      std::shared_ptr<std::optional<QorInfo>> readBack) {
  QorVerified<QorInfo> verified = co_await ops.writeBrightness(percent, steps);
  *readBack = std::move(verified.readBack);
  co_return verified.result;
}

}  // namespace

std::optional<QorInfo> QorController::info() const { return state().caps ? state().caps->info : std::nullopt; }

// Only the info inside a copy of the state is replaced. Without capabilities there is nowhere to
// keep it and it is dropped.
void QorController::storeInfo(QorInfo info) {
  if (!state().caps) return;
  QorState next = state();
  next.caps->info = std::move(info);
  setState(std::move(next));
}

bool QorController::tapSupported() const { return qorSupportsTapTempo(info()); }

QCoro::Task<void> QorController::refreshInfo() {
  const Run started = currentRun();
  const std::shared_ptr<QorWire> wire = this->wire();
  const std::optional<QorInfo> read = co_await wire->exclusive(&infoSection, wire, clock_, linkTiming(), logger());
  // The life check must come first: stands() is a member call and may not run once the controller
  // is gone. An exception from the exchange goes on to the caller, unlike in pollInfo.
  if (!started.life || !stands(started) || !read) co_return;
  storeInfo(*read);
}

// True means that something changed; a skipped, failed or outdated poll gives false, just like one
// that found nothing new.
QCoro::Task<bool> QorController::pollInfo() {
  if (infoPolling_ || pollPauses_ > 0 || state().busy || state().probing || !info() ||
      container().read(presetLoadingProvider)) {
    co_return false;
  }
  infoPolling_ = true;
  const Run started = currentRun();
  // Clears the flag on every way out, which would otherwise block all later polls. The token is
  // checked because this coroutine can outlive the controller.
  const auto clear = qScopeGuard([this, life = started.life] {
    if (life) infoPolling_ = false;
  });
  std::optional<QorInfo> read;
  try {
    const std::shared_ptr<QorWire> wire = this->wire();
    // Passes an empty log where refreshInfo passes logger(), so the repeated reads do not go to
    // the controller's log.
    read = co_await wire->exclusive(&infoSection, wire, clock_, linkTiming(), QorSessionLog());
  } catch (...) {
    read.reset();
  }
  // The info is checked again because the capabilities may have been dropped during the wait.
  if (!started.life || !read || !stands(started) || !info()) co_return false;
  co_return applyInfo(*read);
}

bool QorController::applyInfoPush(const Bytes& message) {
  if (state().probing || !info()) return false;
  try {
    // A message that cannot be parsed throws, and counts as no change.
    return applyInfo(parseQorInfo(message));
  } catch (const std::exception&) {
    return false;
  }
}

bool QorController::applyInfo(const QorInfo& next) {
  const std::optional<QorInfo> old = info();
  if (!old) return false;
  std::vector<std::pair<int, int>> changed;
  for (const auto& [id, value] : next.settings) {
    // Only ids listed in next are compared; one the old info lacked counts as changed. If setting
    // 2 goes from 60 to 70, changed holds the pair 2 and 70.
    if (old->setting(id) != value) changed.emplace_back(id, value);
  }
  // The version and both capability words count too, so a change there is stored even with equal
  // settings, though no line is logged for it.
  if (changed.empty() && next.version == old->version && next.caps == old->caps && next.caps2 == old->caps2) {
    return false;
  }
  storeInfo(next);
  for (const auto& [id, value] : changed) {
    log("changed on the pedal: " + settingLabel(id) + " = " + settingValueText(id, value));
  }
  return true;
}

QCoro::Task<QorOpResult> QorController::writeSetting(QorSetting setting, int value) {
  const Run started = currentRun();
  auto readBack = std::make_shared<std::optional<QorInfo>>();
  QorOp op = [setting, value, readBack](QorOps& ops, QorCapabilities caps) {
    return settingOp(ops, setting, value, caps.info, readBack);
  };
  const QorOpResult result = co_await run("Setting " + label(setting), std::move(op), std::nullopt);
  // The read-back is stored even when the write failed, since it is what the pedal reported.
  if (started.life && stands(started) && *readBack) storeInfo(**readBack);
  co_return result;
}

void QorController::noteSetting(int id, int value) {
  const std::optional<QorInfo> current = info();
  if (!current) return;
  const std::optional<int> listed = current->setting(id);
  // Only a setting the info already lists is updated, and an equal value returns early so that no
  // needless state change goes out.
  if (!listed || *listed == value) return;
  storeInfo(current->withSetting(id, value));
}

std::optional<int> QorController::currentBrightness() {
  const std::optional<QorInfo> current = info();
  // The info's own setting comes first. Without it, an Ember Crate on a real wire uses the stock
  // backlight ahead of the remembered value, and other pedals use the remembered value ahead of
  // the backlight. A mock never uses the backlight.
  if (current) {
    if (const std::optional<int> listed = current->setting(kBrightnessSetting)) return listed;
  }
  const bool mock = wire()->isMock();
  const std::optional<GlobalSettings> stock = container().read(globalSettingsProvider);
  if (emberCrateQor() && !mock && stock) return brightnessFromDevice(stock->backlight, true);
  if (rememberedBrightness_) return rememberedBrightness_;
  if (mock || !stock) return std::nullopt;
  return brightnessFromDevice(stock->backlight, emberCrateQor());
}

QCoro::Task<QorOpResult> QorController::requestBrightness(int percent) {
  // Set before looking for a chain, so that a running one picks it up on its next round. Out of
  // range values are pulled in: 5 becomes 10 and 130 becomes 100.
  pendingBrightness_ = std::clamp(percent, 10, 100);
  if (brightnessChain_) {
    // A joining caller gets the result of the chain's last write, perhaps of a newer value than
    // its own. It waits on a copy because the member is reset when the chain ends.
    Completer<QorOpResult> chain = *brightnessChain_;
    co_return co_await chain;
  }
  // The chain may end before detach returns, when its first write is refused at once.
  Completer<QorOpResult> chain;
  brightnessChain_ = chain;
  detach(brightnessWrites(chain), "brightness writes");
  co_return co_await chain;
}

QCoro::Task<void> QorController::brightnessWrites(Completer<QorOpResult> chain) {
  const LiveToken life = liveness_.token();
  // The clock is held locally because the sleep below may outlast the controller.
  const std::shared_ptr<Clock> clock = clock_;
  QorOpResult result{true, "Brightness unchanged", std::nullopt, QorOpCode::done};
  std::optional<int> written;
  int busyRetries = 0;
  std::exception_ptr failure;
  try {
    while (life) {
      const std::optional<int> value = pendingBrightness_;
      // Values that arrive during a write replace each other: with 40 being written and 55 then 70
      // requested, 70 goes next and 55 is never sent. As written starts empty, a new chain writes
      // even a value equal to the last one.
      if (!value || value == written) break;
      result = co_await writeBrightness(*value);
      if (!life) break;
      if (!result.ok && result.code == QorOpCode::busy && busyRetries < kBrightnessBusyRetries) {
        ++busyRetries;
        co_await clock->sleep(kBrightnessBusyRetry);
        // Leaves written as it was, so the next round tries again with whatever value is pending
        // by then.
        continue;
      }
      written = value;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Reset before completing, so that a waiter asking again as it resumes starts a new chain
  // instead of joining the finished one.
  if (life) brightnessChain_.reset();
  if (failure) {
    chain.completeError(failure);
  } else {
    chain.complete(result);
  }
}

QCoro::Task<QorOpResult> QorController::writeBrightness(int percent) {
  // The Ember Crate counts its backlight in ten steps.
  const bool steps = emberCrateQor();
  const bool mock = wire()->isMock();
  const Run started = currentRun();
  auto readBack = std::make_shared<std::optional<QorInfo>>();
  QorOp op = [percent, steps, readBack](QorOps& ops, QorCapabilities) {
    return brightnessOp(ops, percent, steps, readBack);
  };
  const QorOpResult result = co_await run("Brightness", std::move(op), std::nullopt);
  if (!started.life || !stands(started)) co_return result;
  ProviderContainer& c = container();
  // The stock backlight follows a successful write, as currentBrightness may fall back on it; a
  // mock leaves it alone.
  if (result.ok && !mock) {
    if (const std::optional<GlobalSettings> stock = c.read(globalSettingsProvider)) {
      c.set(globalSettingsProvider,
            std::optional<GlobalSettings>(stock->copyWith({.backlight = brightnessToDevice(percent, steps)})));
    }
  }
  // The info read back wins over the requested percentage, which is noted only when no read-back
  // could be stored and the write succeeded.
  if (*readBack && state().caps) {
    storeInfo(**readBack);
    co_return result;
  }
  if (result.ok) noteBrightness(percent);
  co_return result;
}

// The value goes where currentBrightness will look: into the info if that lists the setting,
// otherwise into the remembered value.
void QorController::noteBrightness(int percent) {
  const std::optional<QorInfo> current = info();
  if (current && current->setting(kBrightnessSetting)) {
    storeInfo(current->withSetting(kBrightnessSetting, percent));
    return;
  }
  rememberedBrightness_ = percent;
}

bool QorController::handleParamNotify(const Bytes& message) {
  const std::optional<QorParamNotify> push = parseParamNotify(message);
  // The finite check has to come before the clamp, which would let a NaN through to the rounding.
  if (!push || push->block != kDelayBlock || push->index != kDelayTimeIndex || !std::isfinite(push->value)) {
    return false;
  }
  // Clamped to the int range before the conversion: 350.6 becomes 351, and 1e12 becomes 2147483647
  // instead of overflowing.
  const double ms = std::clamp(push->value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX));
  noteDlyTime(static_cast<int>(std::lround(ms)));
  // Detached because this method does not wait, and started only when no tempo poll is running, so
  // that pushes in quick succession do not pile them up.
  if (tapSupported() && !tempoPollRunning()) detach(pollTempo(), "tempo poll");
  container().notifier(qorScenesProvider).onDlyTimeNotify();
  return true;
}

}  // namespace zumbralo
