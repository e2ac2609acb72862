// The battery and DSP-load polls: short reads that give way to operations, pauses, detection and
// preset loads, keep their readings in the providers the toolbar and the overload banner show,
// and drop what they read when the wire changed meanwhile.
#include <algorithm>
#include <string>

#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_controller_sections.h"

namespace zumbralo {
namespace {

// caps2: the battery is shown in the app.
constexpr std::uint32_t kBatteryCap2 = 0x80;
// Polls in a row without a reading that hide the battery.
constexpr int kBatteryMissesHidden = 3;
constexpr int kDspWarnFrom = 87;

bool batteryShown(const std::optional<QorInfo>& info) {
  return info && qorInfoFamily(*info) != DeviceModel::unknown && info->has2(kBatteryCap2);
}

QCoro::Task<std::optional<QorBattery>> batterySection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                                      QorLinkTiming timing) {
  const std::unique_ptr<QorOps> ops = qorControllerOps(wire, clock, timing, QorSessionLog());
  co_return co_await ops->readBattery();
}

QCoro::Task<std::optional<QorDspLoad>> loadSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                                   QorLinkTiming timing) {
  const std::unique_ptr<QorOps> ops = qorControllerOps(wire, clock, timing, QorSessionLog());
  co_return co_await ops->readDspLoad();
}

}  // namespace

QCoro::Task<bool> QorController::pollBattery() {
  if (batteryPolling_ || pollPauses_ > 0 || state().busy || state().probing) co_return false;
  if (!batteryShown(info())) {
    if (container().read(qorBatteryProvider)) container().set(qorBatteryProvider, std::optional<QorBattery>());
    co_return false;
  }
  if (container().read(presetLoadingProvider)) co_return false;
  batteryPolling_ = true;
  const Run started = currentRun();
  const auto clear = qScopeGuard([this, life = started.life] {
    if (life) batteryPolling_ = false;
  });
  std::optional<QorBattery> reading;
  try {
    const std::shared_ptr<QorWire> wire = this->wire();
    reading = co_await wire->exclusive(&batterySection, wire, clock_, linkTiming());
  } catch (...) {
    // An error is a reading that did not come.
    reading.reset();
  }
  if (!started.life || !stands(started)) co_return false;
  if (!reading) {
    if (++batteryMisses_ >= kBatteryMissesHidden) container().set(qorBatteryProvider, std::optional<QorBattery>());
    co_return false;
  }
  batteryMisses_ = 0;
  // Flags bit 0: a battery is fitted and shown.
  container().set(qorBatteryProvider, (reading->flags & 1) != 0 ? reading : std::optional<QorBattery>());
  co_return true;
}

QCoro::Task<bool> QorController::pollLoad() {
  if (loadPolling_ || pollPauses_ > 0 || state().busy || state().probing || !qorSupportsDspLoad(info()) ||
      container().read(presetLoadingProvider)) {
    co_return false;
  }
  loadPolling_ = true;
  const Run started = currentRun();
  const auto clear = qScopeGuard([this, life = started.life] {
    if (life) loadPolling_ = false;
  });
  std::optional<QorDspLoad> reading;
  try {
    const std::shared_ptr<QorWire> wire = this->wire();
    reading = co_await wire->exclusive(&loadSection, wire, clock_, linkTiming());
  } catch (...) {
    reading.reset();
  }
  if (!started.life || !reading || !stands(started) || !qorSupportsDspLoad(info())) co_return false;
  ProviderContainer& c = container();
  c.set(qorDspLoadProvider, reading);
  const bool warned = c.read(qorDspWarnProvider);
  const bool warn = qorDspWarnNext(warned, *reading);
  if (warn != warned) {
    c.set(qorDspWarnProvider, warn);
    if (warn) {
      // A warning the user closed shows again once it turned off and on.
      c.set(qorDspWarnClosedProvider, false);
      log("DSP load " + std::to_string(reading->percent.value_or(0)) + " %: overload warning shown (from " +
          std::to_string(kDspWarnFrom) + " %)");
    }
  }
  if ((reading->flags & 1) != 0 && reading->percent) {
    const double peak = std::max(reading->m4MaxPercent(), reading->m4Percent());
    const std::optional<double> before = c.read(qorDspPeakProvider);
    if (!before || *before < peak) c.set(qorDspPeakProvider, std::optional<double>(peak));
  }
  co_return true;
}

}  // namespace zumbralo
