/*
 * Reads the pedal's active MIDI map and publishes it as loading, loaded or failed. build() starts
 * the first read and listens for map id changes, and read() does the transfer over the exclusive
 * wire. Both advance generation_, which is how a result that arrives late is recognised and
 * dropped.
 */
#include "zumbralo/state/qor/qor_midi_table_state.h"

#include <exception>
#include <utility>

#include "zumbralo/qor/qor_session.h"
#include "zumbralo/qor/qor_wire.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/device_qor_wire.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_midi_settings.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

QCoro::Task<QorMidiTableRead> tableReadSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                               QorLinkTiming timing, int mapId) {
  QorSession session = QorSession::forLink(wire, clock, timing);
  co_return co_await qorReadMidiTable(session, mapId);
}

}  // namespace

QorMidiTableState qorMidiTableStateOf(int mapId, const QorMidiTableRead& read) {
  // A table wins over the other fields; after that a missing reply gets the fixed text, and only
  // then is the read's own problem passed on.
  if (read.table) return {mapId, read.table, false, std::nullopt};
  if (read.noReply) return {mapId, std::nullopt, false, std::string(kQorMidiTableNoReply)};
  return {mapId, std::nullopt, false, read.problem};
}

QorMidiTableController::QorMidiTableController() = default;
QorMidiTableController::~QorMidiTableController() = default;

QorMidiTableState QorMidiTableController::build(Ref& ref) {
  clock_ = ref.read(clockProvider);
  wire_ = ref.watch(qorWireProvider);
  // Makes reads begun before this rebuild stale.
  ++generation_;
  startTimer_ = std::make_unique<Timer>(*clock_);
  ref.onDispose([this] { startTimer_->stop(); });
  ref.listen(qorMidiMapIdProvider, [this](const std::optional<int>* previous, const std::optional<int>& next) {
    if (!next) {
      // A read still running must not bring back the map of a pedal that has none now.
      ++generation_;
      setState(QorMidiTableState{});
      return;
    }
    if (!previous || *previous != next) detach(read(), "MIDI map read");
  });
  if (ref.read(qorMidiMapIdProvider)) {
    // read() uses the state that build() has yet to return, so the first read waits for the timer.
    startTimer_->start(0ms, [this] { detach(read(), "MIDI map read"); });
  }
  return QorMidiTableState{};
}

QCoro::Task<void> QorMidiTableController::read() {
  const LiveToken alive = mounted();
  if (!alive) co_return;
  const std::optional<int> mapId = container().read(qorMidiMapIdProvider);
  if (!mapId) co_return;
  const std::uint64_t mine = ++generation_;
  const std::shared_ptr<QorWire> wire = wire_;
  QorMidiTableState reading;
  reading.mapId = mapId;
  // Old rows are carried over only for the same id, so one map's rows are not shown under
  // another's.
  if (state().mapId == mapId) reading.table = state().table;
  reading.loading = true;
  setState(std::move(reading));

  const QorLinkTiming timing = container().read(qorLinkTimingProvider);
  QorMidiTableRead result;
  try {
    result = co_await wire->exclusive(&tableReadSection, wire, clock_, timing, *mapId);
  } catch (const std::exception& e) {
    result = QorMidiTableRead{std::nullopt, e.what(), false};
  } catch (...) {
    // Both handlers turn a failure into a result, so the state leaves loading by the usual path
    // below.
    result = QorMidiTableRead{std::nullopt, "the map read failed", false};
  }
  // Two reads started in a row take generations 5 and 6, say; when the first ends, 5 no longer
  // matches and its result is dropped.
  if (!alive || mine != generation_ || wire != wire_) co_return;
  setState(qorMidiTableStateOf(*mapId, result));
}

}  // namespace zumbralo
