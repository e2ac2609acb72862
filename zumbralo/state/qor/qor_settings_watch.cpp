/*
 * Keeps the readings of a connected pedal current by starting controller polls on timers and on
 * events, and by passing pushed frames to their handlers. Polls are detached controller tasks that
 * nobody waits for, and none is started while qorNoPollProvider is true. Tick counters thin out
 * the timer rates where the link is real USB or the pedal pushes its state. Frames take a separate
 * path, from the inbound listener to qorRouteWatchedFrame, which does not look at that flag. The
 * callbacks hold a plain pointer to the watch, so its timers and subscriptions are members and end
 * with it.
 */
#include "zumbralo/state/qor/qor_settings_watch.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "zumbralo/device/inbound_message.h"
#include "zumbralo/model/transport_kind.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/hardware_sync.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_app_version.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_geq_state.h"
#include "zumbralo/state/qor/qor_param_notify.h"
#include "zumbralo/state/qor/qor_preset_order_state.h"
#include "zumbralo/state/qor/qor_scenes.h"
#include "zumbralo/state/qor/qor_stomp_state.h"
#include "zumbralo/state/qor/qor_tempo_state.h"
#include "zumbralo/state/qor/qor_tuner_state.h"

namespace zumbralo {
namespace {

constexpr int kDlyBlock = 7;
constexpr std::uint32_t kStatePushBit = 0x4000000;
// The code cut from a frame starts at character 22 and is 8 long, so the text needs at least 30
// characters.
constexpr std::size_t kShortestPush = 30;

// The frame's first two payload bytes in nibble form.
constexpr std::string_view kParamNotify = "01020408";  // 12 48
// A payload byte travels as two frame bytes with one nibble each: 12 2A becomes 01 02 02 0A.
constexpr std::string_view kInfo = "0102020A";         // 12 2A
constexpr std::string_view kState = "0102030E";        // 12 3E
constexpr std::string_view kGeqSlots = "01020108";     // 12 18

}  // namespace

void qorRouteWatchedFrame(ProviderContainer& c, std::string_view hex) {
  if (hex.size() < kShortestPush) return;
  std::string upper(hex);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  if (!upper.starts_with("8080F0")) return;
  // Cut from the upper-case copy, so frames in lower-case hex match too; the view stays valid
  // because the copy lives to the end of the function.
  const std::string_view code = std::string_view(upper).substr(22, 8);
  if (code == kParamNotify) {
    const std::optional<Bytes> message = QorProtocol::appMessageOfFrame(upper);
    if (!message) return;
    // True means the controller dealt with the notification itself: it is then neither applied
    // here nor followed by a reread.
    if (c.notifier(qorControllerProvider).handleParamNotify(*message)) return;
    qorApplyParamNotify(c, *message);
    scheduleModifiedReread(c);
  } else if (code == kInfo || code == kState) {
    const std::optional<Bytes> message = QorProtocol::appMessageOfFrame(upper);
    // The second byte picks the handler below, so a message without one is dropped.
    if (!message || message->size() < 2) return;
    if ((*message)[1] == 0x2A) {
      (void)c.notifier(qorControllerProvider).applyInfoPush(*message);
    } else {
      qorApplyStatePush(c, *message);
    }
  } else if (code == kGeqSlots) {
    const std::optional<Bytes> message = QorProtocol::appMessageOfFrame(upper);
    if (message) qorApplyGeqSlotsPush(c, *message);
  }
}

QorSettingsWatch::QorSettingsWatch(ProviderContainer& container, Periods periods)
    : container_(container), periods_(periods), clock_(container.read(clockProvider)) {
  ProviderContainer& c = container_;
  // Started early: the scenes follow their pushes from the start, and the screen order the
  // parameter pushes need is loading before the first one comes.
  (void)c.read(qorScenesProvider);
  (void)c.read(qorPedalUiOrderProvider);

  tempoTimer_ = std::make_unique<Timer>(*clock_);
  slowTimer_ = std::make_unique<Timer>(*clock_);
  loadTimer_ = std::make_unique<Timer>(*clock_);
  batteryTimer_ = std::make_unique<Timer>(*clock_);
  // Created but left idle: fastTempoChanged starts it only while fast polling is wanted.
  fastTimer_ = std::make_unique<Timer>(*clock_);
  tempoTimer_->startPeriodic(kTempoTick, [this] { tempoTick(); });
  slowTimer_->startPeriodic(periods_.info, [this] { slowTick(); });
  loadTimer_->startPeriodic(periods_.load, [this] { loadTick(); });
  batteryTimer_->startPeriodic(periods_.battery, [this] { batteryTick(); });

  inboundSource_ = c.listen(
      inboundProvider,
      [this](const std::shared_ptr<Broadcast<InboundMessagePtr>>*, const std::shared_ptr<Broadcast<InboundMessagePtr>>& next) {
        // The provider's value is itself a broadcast that can be replaced, so the old one is let
        // go before the new one is heard. Without a new one the watch stays unsubscribed.
        inbound_.cancel();
        if (!next) return;
        inbound_ = next->listen([this](const InboundMessagePtr& message) {
          // The kind check is what makes the cast to DataFrame below valid.
          if (!message || message->kind() != InboundMessage::Kind::dataFrame) return;
          qorRouteWatchedFrame(container_, static_cast<const DataFrame&>(*message).hex);
        });
      },
      true);
  fastTempo_ = c.listen(qorTempoFastPollProvider, [this](const bool*, const bool& on) { fastTempoChanged(on); });
  preset_ = c.listen(currentPresetProvider,
                     [this](const std::optional<PresetRef>* before, const std::optional<PresetRef>& now) {
                       ProviderContainer& pc = container_;
                       // While this flag is set, a changed reference is passed over completely:
                       // nothing is cleared, rebased or polled.
                       if (pc.read(qorPresetMovingProvider)) return;
                       const std::optional<PresetRef> previous = before ? *before : std::nullopt;
                       if (now == previous) return;
                       QorController& controller = pc.notifier(qorControllerProvider);
                       controller.clearStompInfo();
                       (void)controller.rebaseTempoWatch();
                       // Only a new bank or number makes polls due. A preset that became none, or
                       // that differs in some other way, gets the clearing and the rebase alone.
                       if (now && (!previous || previous->bank != now->bank || previous->number != now->number)) {
                         tempoPoll();
                         stompPoll();
                       }
                     });
  loading_ = c.listen(presetLoadingProvider, [this](const bool* before, const bool& now) {
    // Only the step from true to false is the end of a load; a first value or one that is still
    // true does nothing.
    if (!before || !*before || now) return;
    (void)container_.notifier(qorControllerProvider).rebaseTempoWatch();
    tempoPoll();
    stompPoll();
    // The battery is asked for here only while it has no reading yet; after that its own timer
    // keeps it current.
    if (!noPoll() && !container_.read(qorBatteryProvider)) {
      detach(container_.notifier(qorControllerProvider).pollBattery(), "battery poll");
    }
  });
  presetState_ = c.listen(currentPresetStateProvider, [this](const std::optional<DecodedPresetState>* before,
                                                             const std::optional<DecodedPresetState>& now) {
    // Only two decoded states can be compared, so the first one to arrive and the loss of one
    // start no poll.
    if (!before || !*before || !now) return;
    const DecodedPresetState& a = **before;
    if (a.fs1Mask != now->fs1Mask || a.fs2Mask != now->fs2Mask || !(a.moduleStates == now->moduleStates)) stompPoll();
  });
}

// Members are destroyed in reverse order of declaration, so the subscriptions go before the
// timers. Keep that order: fastTempoChanged uses fastTimer_.
QorSettingsWatch::~QorSettingsWatch() = default;

bool QorSettingsWatch::noPoll() { return container_.read(qorNoPollProvider); }

// Demo mode counts as not USB whatever the transport kind says, which gives it the faster rates.
bool QorSettingsWatch::realUsb() {
  return container_.read(transportKindProvider) == TransportKind::usb && !container_.read(qorDemoProvider);
}

void QorSettingsWatch::tempoPoll() {
  if (noPoll() || !container_.read(qorTapTempoProvider)) return;
  detach(container_.notifier(qorControllerProvider).pollTempo(), "tempo poll");
}

void QorSettingsWatch::stompPoll() {
  if (noPoll() || !container_.read(qorStompProvider)) return;
  detach(container_.notifier(qorControllerProvider).pollStomp(), "STOMP poll");
}

void QorSettingsWatch::infoPoll() {
  if (noPoll()) return;
  detach(container_.notifier(qorControllerProvider).pollInfo(), "info poll");
  stompPoll();
}

// Without the DLY block selected, USB polls on the tenth tick (10 x 1000 ms reaches 10'000) and
// other links on the second. Every poll starts the count again.
void QorSettingsWatch::tempoTick() {
  // Counted even while polling is paused, so a period that ran out meanwhile makes the first tick
  // after the pause poll at once.
  ++tempoTicks_;
  if (noPoll()) return;
  const bool usb = realUsb();
  bool now = false;
  if (container_.read(selectedModuleProvider) == kDlyBlock) {
    // With the DLY block selected, other links poll on every tick and USB on every second one, so
    // each 2 s.
    now = !usb || ++dlyAlternation_ % 2 == 0;
  }
  const Millis period = usb ? Millis(10'000) : Millis(2'000);
  if (!now && kTempoTick * tempoTicks_ < period) return;
  tempoTicks_ = 0;
  tempoPoll();
}

void QorSettingsWatch::slowTick() {
  ProviderContainer& c = container_;
  if (!noPoll() && c.read(qorTunerSupportedProvider)) {
    detach(c.notifier(qorTunerProvider).checkPedalTuner(), "tuner check");
  }
  const QorState qor = c.read(qorControllerProvider);
  // Without known info, or without the bit, every tick polls. With it, ticks 1 and 2 stop here and
  // tick 3 goes on: every 30 s at the default period of 10 s. The tuner check above is not thinned
  // out.
  if (qor.caps && qor.caps->info && (qor.caps->info->caps & kStatePushBit) != 0) {
    // The pedal pushes its changes: the info and STOMP state are only re-checked now and then.
    if (++slowTicks_ % 3 != 0) return;
  }
  infoPoll();
}

void QorSettingsWatch::loadTick() {
  if (noPoll()) return;
  // On USB the first tick is skipped and the second polls, which halves the rate: every 2 s at the
  // default period.
  if (realUsb() && ++loadAlternation_ % 2 != 0) return;
  detach(container_.notifier(qorControllerProvider).pollLoad(), "DSP load poll");
}

void QorSettingsWatch::batteryTick() {
  if (noPoll()) return;
  detach(container_.notifier(qorControllerProvider).pollBattery(), "battery poll");
}

void QorSettingsWatch::fastTempoChanged(bool on) {
  // Stopped first in both cases, so switching on again restarts the period. The regular tempo
  // timer keeps running beside this one.
  fastTimer_->stop();
  if (!on) return;
  fastAlternation_ = 0;
  fastTimer_->startPeriodic(kFastTempo, [this] {
    if (noPoll()) return;
    // USB polls on every second firing, so the first one comes 500 ms after switching on instead
    // of 250 ms.
    if (realUsb() && ++fastAlternation_ % 2 != 0) return;
    tempoPoll();
  });
}

void QorSettingsWatch::resumed() {
  infoPoll();
  if (!noPoll()) detach(container_.notifier(qorControllerProvider).pollBattery(), "battery poll");
  // The version check does not depend on the polling flag, unlike the two polls before it.
  detach(container_.notifier(qorAppVersionProvider).check(), "web-app version check");
}

}  // namespace zumbralo
