// The table of the map the pedal plays, read whenever the map id becomes known or changes, on
// demand (the table's "Read") and after a Custom save. A re-read of the same map keeps showing the
// old rows until it ends; only the newest read, on the wire it started on, sets the state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QCoroTask>

#include "zumbralo/qor/midi/qor_midi_protocol.h"
#include "zumbralo/qor/midi/qor_midi_transfer.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class QorWire;

struct QorMidiTableState {
  std::optional<int> mapId;
  std::optional<QorMidiTable> table;
  bool loading = false;
  std::optional<std::string> error;

  bool operator==(const QorMidiTableState&) const = default;
};

inline constexpr const char* kQorMidiTableNoReply = "The pedal did not send the map";

// The state a finished read of map `mapId` leaves.
QorMidiTableState qorMidiTableStateOf(int mapId, const QorMidiTableRead& read);

class QorMidiTableController : public Notifier<QorMidiTableState> {
 public:
  QorMidiTableController();
  ~QorMidiTableController() override;

  QorMidiTableState build(Ref& ref) override;
  // Reads the active map; ends when the read has; never throws.
  QCoro::Task<void> read();

 private:
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<QorWire> wire_;
  std::uint64_t generation_ = 0;
  std::unique_ptr<Timer> startTimer_;
};

}  // namespace zumbralo
