// The pedal's MIDI monitor while a view watches it: a 12 3B read every 500 ms, the last reply kept,
// and the live state of EXP A–D worked out from the messages that are new in each reply (through
// the active map, so only what the pedal itself sent to an EXP moves it). Polls skip while one is
// in flight, without MIDI maps v2 and while the controller's polls are paused; every failure of a
// poll is silent and the next tick tries again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QCoroTask>

#include "zumbralo/qor/midi/qor_midi_monitor.h"
#include "zumbralo/qor/midi/qor_midi_protocol.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class QorWire;

struct QorPedalLive {
  // 0..1; none before a continuous message drove the pedal.
  std::optional<double> position;
  bool on = false;

  bool operator==(const QorPedalLive&) const = default;
};

struct QorMidiMonitorState {
  // The last applied reply's entries, oldest first.
  std::vector<QorMidiMonitorEntry> entries;
  // EXP index 0..3 → its value, for each EXP driven since the controller was built.
  std::map<int, QorPedalLive> live;
  std::uint32_t sequence = 0;
  // The EXP indices the new entries of the last applied reply drove.
  std::set<int> moved;

  bool operator==(const QorMidiMonitorState&) const = default;
};

// The state after a reply: `options` the active map's option bits (none reads as 0), `table` the
// active map (without it the live values stay as they are).
QorMidiMonitorState qorMidiMonitorMerge(const QorMidiMonitorState& state, const QorMidiMonitorRead& reply,
                                        const std::optional<QorMidiTable>& table, std::optional<int> options);

class QorMidiMonitorController : public Notifier<QorMidiMonitorState> {
 public:
  static constexpr Millis kPollEvery{500};

  QorMidiMonitorController();
  ~QorMidiMonitorController() override;

  QorMidiMonitorState build(Ref& ref) override;
  // A view wants the monitor until it calls the returned function (which counts once).
  [[nodiscard]] std::function<void()> watch();
  QCoro::Task<void> poll();
  void apply(const QorMidiMonitorRead& reply);

  int watchers() const { return watchers_; }

 private:
  void startPolling();
  void unwatch();

  std::shared_ptr<Clock> clock_;
  std::shared_ptr<QorWire> wire_;
  std::uint64_t builds_ = 0;
  int watchers_ = 0;
  bool inFlight_ = false;
  std::unique_ptr<Timer> pollTimer_;
  std::unique_ptr<Timer> clearTimer_;
  std::unique_ptr<Timer> resumeTimer_;
};

}  // namespace zumbralo
