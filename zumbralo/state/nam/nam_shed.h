// The blocks a NAM edition pedal's DSP has switched off by itself for want of time (shed): the
// delay, the reverb or the cab IR block. Polled about once a second while a chain view shows it,
// quietly, never in the way of an operation or of the model store.
#pragma once

#include <memory>

#include <QCoroTask>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// State: the active shed bits, bit 0 delay, bit 1 reverb, bit 2 cab IR; 0 when nothing is shed,
// when the pedal gives no shed state, and after a stop.
class NamShedNotifier : public Notifier<int> {
 public:
  static constexpr Millis kPeriod{1000};
  static constexpr int kSilencesToStop = 3;

  NamShedNotifier();
  ~NamShedNotifier() override;

  // A new wire, firmware, NAM mode or feature set starts the poll over.
  int build(Ref& ref) override;

  // A poller in and out; the timer runs while at least one is attached.
  void attach();
  void detach();
  // One quiet read of the shed state; it ends quietly when the notifier goes meanwhile.
  QCoro::Task<void> poll();
  void _tick();
  void _stop();

  int listeners() const { return listeners_; }
  bool stopped() const { return stopped_; }

 private:
  QCoro::Task<void> polling();

  std::shared_ptr<Clock> clock_;
  std::unique_ptr<Timer> timer_;
  bool inFlight_ = false;
  bool stopped_ = false;
  int failures_ = 0;
  int generation_ = 0;
  int listeners_ = 0;
  int ticks_ = 0;
};

extern const NotifierProvider<NamShedNotifier> namShedProvider;

// Whether the block type is shed: DLY (7) bit 0, RVB (8) bit 1, IR (4) bit 2; no other block sheds.
bool namShedOf(int bits, int blockType);

}  // namespace zumbralo
