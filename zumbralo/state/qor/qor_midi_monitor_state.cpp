/*
 * Polls the pedal for its recent MIDI messages while at least one view watches, and folds the
 * replies into live values for the four EXP pedals. watch() starts the timer, poll() fetches one
 * reply over the wire, and apply() hands it to qorMidiMonitorMerge, which works on copies and
 * touches no controller member. The build counter and the wire noted before the wait decide
 * whether a finished poll still counts. The watcher count outlives a rebuild, while the state
 * starts empty again.
 */
#include "zumbralo/state/qor/qor_midi_monitor_state.h"

#include <algorithm>
#include <utility>

#include "zumbralo/qor/qor_session.h"
#include "zumbralo/qor/qor_wire.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/device_qor_wire.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/state/qor/qor_midi_table_state.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

constexpr int kFuncExp = 18;
constexpr int kResultChannelFiltered = 4;

// Takes its arguments by value, so the coroutine frame keeps the wire and clock alive while the
// request waits.
QCoro::Task<std::optional<Bytes>> monitorSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                                 QorLinkTiming timing) {
  QorSession session = QorSession::forLink(wire, clock, timing);
  Bytes request = qorMidiMonitorRequest();
  Bytes expected = {0x12, 0x3B};
  std::optional<Bytes> reply = co_await session.request(std::move(request), std::move(expected));
  co_return reply;
}

// Drops the channel nibble first: 0x91 gives 0x90, a note. Note off and note on share one type
// because the map has one kind for both.
int typeOf(std::uint8_t status) {
  switch (status & 0xF0) {
    case 0xB0: return kQorMidiCc;
    case 0xC0: return kQorMidiPc;
    case 0x80:
    case 0x90: return kQorMidiNote;
    default: return 0;
  }
}

}  // namespace

QorMidiMonitorState qorMidiMonitorMerge(const QorMidiMonitorState& state, const QorMidiMonitorRead& reply,
                                        const std::optional<QorMidiTable>& table, std::optional<int> options) {
  const double range = (options.value_or(0) & 2) != 0 ? 127.0 : 100.0;
  std::map<int, QorPedalLive> live = state.live;
  std::set<int> moved;
  const std::size_t count = reply.entries.size();
  std::size_t fresh = count;
  if (reply.sequence >= state.sequence) {
    // Sequence 10 followed by 13 with 8 entries gives fresh = 3, so only indices 5 to 7 are
    // replayed. A sequence lower than the stored one leaves every entry fresh.
    fresh = std::min<std::size_t>(count, reply.sequence - state.sequence);
  }
  for (std::size_t i = count - fresh; i < count; ++i) {
    const QorMidiMonitorEntry& e = reply.entries[i];
    if (e.func != kFuncExp || e.result == kResultChannelFiltered || !table) continue;
    // The status nibble counts channels from 0 and the match takes them from 1, so 0x0F becomes
    // channel 16.
    const std::optional<QorMidiMatch> hit =
        qorMidiMatch(table->entries, (e.status & 0x0F) + 1, e.data1, typeOf(e.status), e.data2);
    if (!hit || hit->func != kFuncExp || hit->arg < 0 || hit->arg > 3) continue;
    moved.insert(hit->arg);
    // Starts from the working copy, so several messages in one reply build on each other: two
    // note-ons toggle the pedal on and off again.
    QorPedalLive value = live.count(hit->arg) != 0 ? live[hit->arg] : QorPedalLive{};
    const int kind = e.status & 0xF0;
    if (kind == 0xB0) {
      // With range 100, a value of 50 gives 0.5 and 127 is clamped from 1.27 to 1.0. The switch
      // point stays at 64 for either range.
      value.position = std::clamp(e.data2 / range, 0.0, 1.0);
      value.on = e.data2 >= 64;
    } else if (kind == 0x80) {
      value.on = false;
    } else if (kind == 0x90 || kind == 0xC0) {
      value.on = !value.on;
    }
    live[hit->arg] = value;
  }
  // An identical reply returns the old state, including its moved set, so apply() sees no change
  // and notifies nobody.
  if (reply.sequence == state.sequence && reply.entries == state.entries) return state;
  return QorMidiMonitorState{reply.entries, std::move(live), reply.sequence, std::move(moved)};
}

QorMidiMonitorController::QorMidiMonitorController() = default;
QorMidiMonitorController::~QorMidiMonitorController() = default;

QorMidiMonitorState QorMidiMonitorController::build(Ref& ref) {
  clock_ = ref.read(clockProvider);
  wire_ = ref.watch(qorWireProvider);
  ++builds_;
  // A poll of the previous build may still be waiting and will not clear this flag, since its
  // build number no longer matches. Without the reset the new build could not poll.
  inFlight_ = false;
  pollTimer_ = std::make_unique<Timer>(*clock_);
  clearTimer_ = std::make_unique<Timer>(*clock_);
  resumeTimer_ = std::make_unique<Timer>(*clock_);
  ref.onDispose([this] {
    pollTimer_->stop();
    clearTimer_->stop();
    resumeTimer_->stop();
  });
  // Views that still watch after a reconnection go on seeing the monitor: the poll starts again
  // right after the build.
  if (watchers_ > 0) resumeTimer_->start(0ms, [this] { startPolling(); });
  return QorMidiMonitorState{};
}

void QorMidiMonitorController::startPolling() {
  // The last view may have left between the build and the 0 ms resume timer.
  if (watchers_ <= 0) return;
  detach(poll(), "MIDI monitor poll");
  pollTimer_->startPeriodic(kPollEvery, [this] { detach(poll(), "MIDI monitor poll"); });
}

std::function<void()> QorMidiMonitorController::watch() {
  if (watchers_++ == 0) startPolling();
  // Copies of the returned function share this flag, so the watcher is released once whichever
  // copy is called.
  auto stopped = std::make_shared<bool>(false);
  const LiveToken alive = mounted();
  return [this, stopped, alive] {
    if (*stopped) return;
    *stopped = true;
    if (!alive) return;
    unwatch();
  };
}

void QorMidiMonitorController::unwatch() {
  if (--watchers_ > 0) return;
  watchers_ = 0;
  pollTimer_->stop();
  // Only the moved set is cleared, and only if no view has returned by the time the timer fires;
  // entries and live values stay.
  clearTimer_->start(0ms, [this] {
    if (watchers_ != 0 || state().moved.empty()) return;
    QorMidiMonitorState next = state();
    next.moved.clear();
    setState(std::move(next));
  });
}

QCoro::Task<void> QorMidiMonitorController::poll() {
  const LiveToken alive = mounted();
  if (!alive || inFlight_ || !container().read(qorMidiV2Provider)) co_return;
  if (container().notifier(qorControllerProvider).pollPauses() > 0) co_return;
  inFlight_ = true;
  const std::uint64_t build = builds_;
  const std::shared_ptr<QorWire> wire = wire_;
  const QorLinkTiming timing = container().read(qorLinkTimingProvider);
  std::optional<Bytes> reply;
  try {
    reply = co_await wire->exclusive(&monitorSection, wire, clock_, timing);
  } catch (...) {
    reply.reset();
  }
  if (!alive) co_return;
  // An older build's poll must leave the flag alone, as it may now belong to a newer poll.
  if (build == builds_) inFlight_ = false;
  if (!reply || wire != wire_ || build != builds_) co_return;
  try {
    apply(parseQorMidiMonitorReply(*reply));
  } catch (...) {
    // A reply that does not parse is dropped; the next tick asks again.
  }
}

void QorMidiMonitorController::apply(const QorMidiMonitorRead& reply) {
  const std::optional<int> options = container().read(qorMidiOptionsProvider);
  const QorMidiTableState table = container().read(qorMidiTableProvider);
  QorMidiMonitorState next = qorMidiMonitorMerge(state(), reply, table.table, options);
  if (next == state()) return;
  setState(std::move(next));
}

}  // namespace zumbralo
