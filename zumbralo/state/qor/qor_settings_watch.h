// What keeps the app's view of the connected custom-firmware pedal fresh: the periodic polls of
// the Qor controller (tempo, DSP load, the pedal's tuner, the info with the STOMP state, the
// battery), the polls that events make due (a preset change, the end of a load, changed
// footswitch groups or block states, the window coming back), and the routing of the pedal's
// pushes to their handlers. It only decides when; every poll keeps its own guards in the
// controller. The settings watcher view holds one for the life of the window.
#pragma once

#include <memory>
#include <string_view>

#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// Hands one inbound frame text to the handler of its push (12 48, 12 2A, 12 3E, 12 18), by the
// frame's first two payload bytes; any other frame is ignored.
void qorRouteWatchedFrame(ProviderContainer& container, std::string_view hex);

class QorSettingsWatch {
 public:
  struct Periods {
    // The tuner check, the info and the STOMP state.
    Millis info{10'000};
    Millis load{1'000};
    Millis battery{30'000};
  };
  static constexpr Millis kTempoTick{1000};
  static constexpr Millis kFastTempo{250};

  QorSettingsWatch(ProviderContainer& container, Periods periods);
  ~QorSettingsWatch();
  QorSettingsWatch(const QorSettingsWatch&) = delete;
  QorSettingsWatch& operator=(const QorSettingsWatch&) = delete;

  const Periods& periods() const { return periods_; }

  // The window became active again, or was shown after being hidden.
  void resumed();

 private:
  bool noPoll();
  bool realUsb();
  void tempoPoll();
  void stompPoll();
  void infoPoll();
  void tempoTick();
  void slowTick();
  void loadTick();
  void batteryTick();
  void fastTempoChanged(bool on);

  ProviderContainer& container_;
  Periods periods_;
  std::shared_ptr<Clock> clock_;
  int tempoTicks_ = 0;
  int dlyAlternation_ = 0;
  int slowTicks_ = 0;
  int loadAlternation_ = 0;
  int fastAlternation_ = 0;
  std::unique_ptr<Timer> tempoTimer_;
  std::unique_ptr<Timer> slowTimer_;
  std::unique_ptr<Timer> loadTimer_;
  std::unique_ptr<Timer> batteryTimer_;
  std::unique_ptr<Timer> fastTimer_;
  Subscription inboundSource_;
  Subscription inbound_;
  Subscription fastTempo_;
  Subscription preset_;
  Subscription loading_;
  Subscription presetState_;
};

}  // namespace zumbralo
