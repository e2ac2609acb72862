/*
 * Polls the pedal's shed state while at least one listener is attached and holds its active bits
 * as the notifier's value, 0 meaning none. Each timer tick may start a poll, which goes through
 * the controller's quiet poll and is skipped while another is in flight, the model store is busy,
 * or the edition has none of the optional blocks. A change in the watched connection or edition
 * rebuilds the notifier, which starts the count of failures afresh and makes older answers void.
 */
#include "zumbralo/state/nam/nam_shed.h"

#include <QScopeGuard>
#include <optional>
#include <string>
#include <utility>

#include "zumbralo/model/nam_store_messages.h"
#include "zumbralo/model/transport_kind.h"
#include "zumbralo/nam/nam_store_ops.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/nam/nam_store.h"
#include "zumbralo/state/qor/device_qor_wire.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {

namespace {

using ShedRead = std::pair<bool, std::optional<NamShed>>;

QCoro::Task<ShedRead> readShedOn(QorSession& session, std::shared_ptr<Clock> clock) {
  NamStoreOps ops(session, std::move(clock));
  co_return co_await ops.readShed();
}

}  // namespace

const NotifierProvider<NamShedNotifier> namShedProvider("namShedProvider");

NamShedNotifier::NamShedNotifier() = default;
NamShedNotifier::~NamShedNotifier() = default;

// Polling that has stopped begins again only through a rebuild. The new generation number marks a
// poll still under way as outdated; the in-flight flag is left to that poll to clear.
int NamShedNotifier::build(Ref& ref) {
  if (!clock_) clock_ = ref.read(clockProvider);
  (void)ref.watch(qorWireProvider);
  (void)ref.select(qorControllerProvider, [](const QorState& s) -> std::optional<std::string> {
    if (!s.caps || !s.caps->info) return std::nullopt;
    return s.caps->info->version;
  });
  (void)ref.watch(namModeProvider);
  (void)ref.watch(namFeaturesProvider);
  stopped_ = false;
  failures_ = 0;
  ++generation_;
  return 0;
}

// Listeners are counted: the first starts the timer and the last to leave ends it, so every attach
// needs its own detach.
void NamShedNotifier::attach() {
  if (listeners_++ > 0) return;
  ticks_ = 0;
  timer_ = std::make_unique<Timer>(*clock_);
  timer_->startPeriodic(kPeriod, [this] { _tick(); });
}

void NamShedNotifier::detach() {
  if (listeners_ == 0) return;
  if (--listeners_ == 0) timer_.reset();
}

void NamShedNotifier::_tick() {
  ProviderContainer& c = container();
  if (c.read(qorNoPollProvider)) return;
  // A real pedal over USB is asked every second tick, from the second on.
  if (c.read(transportKindProvider) == TransportKind::usb && !c.read(qorDemoProvider)) {
    if (ticks_++ % 2 == 0) return;
  }
  zumbralo::detach(poll(), "NAM shed poll");
}

void NamShedNotifier::_stop() {
  stopped_ = true;
  setState(0);
}

QCoro::Task<void> NamShedNotifier::poll() { return endsQuietly(polling()); }

QCoro::Task<void> NamShedNotifier::polling() {
  if (inFlight_ || stopped_) co_return;
  ProviderContainer& c = container();
  if (!c.read(namModeProvider)) co_return;
  const NamFeatures features = c.read(namFeaturesProvider);
  if (!features.fx && !features.ir) co_return;
  if (c.read(namStoreProvider).busy) co_return;
  inFlight_ = true;
  const int generation = generation_;
  const LiveToken alive = mounted();
  // However the poll ends, the next one may go.
  const auto landed = qScopeGuard([this, alive] {
    if (alive) inFlight_ = false;
  });
  auto read = [clock = clock_](QorSession& session) { return readShedOn(session, clock); };
  QCoro::Task<std::optional<ShedRead>> reading = c.notifier(qorControllerProvider).quietPoll(std::move(read));
  const std::optional<ShedRead> answer = co_await whileAlive(alive, std::move(reading));
  // An answer from before a rebuild belongs to the former connection or edition and is dropped. No
  // answer at all is not counted as a failure.
  if (!answer || generation != generation_) co_return;
  if (answer->first) {
    failures_ = 0;
    // Another magic: this firmware has no shed state.
    if (!answer->second) {
      _stop();
    } else {
      setState(answer->second->active());
    }
  } else if (++failures_ >= kSilencesToStop) {
    _stop();
  }
}

// Bits 5 is binary 101: blocks 7 and 4 are shed, block 8 is not.
bool namShedOf(int bits, int blockType) {
  switch (blockType) {
    case 7: return (bits & 1) != 0;
    case 8: return (bits & 2) != 0;
    case 4: return (bits & 4) != 0;
    default: return false;
  }
}

}  // namespace zumbralo
