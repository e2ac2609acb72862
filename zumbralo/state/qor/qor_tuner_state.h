// The pedal's own tuner as the app follows it: opening and closing it, the live readings while
// the tuner view is shown (with the bass assist for low notes the pedal does not name), the A4
// reference and the output switch, and the background check that notices a tuner opened on the
// pedal. All traffic goes through the Qor wire's exclusive section; results of a replaced wire are
// dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QCoroTask>

#include "zumbralo/qor/qor_ops.h"
#include "zumbralo/qor/qor_tuner.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class QorWire;

struct QorTunerState {
  bool viewOpen = false;
  // An open request to the pedal is in progress.
  bool opening = false;
  std::optional<QorTunerReading> reading;
  // The bass assist's median in Hz.
  std::optional<double> bassHz;
  // The last failure, shown by the view.
  std::optional<std::string> error;
  // Readings applied since the view was last opened.
  int polls = 0;

  // A live reading without a note that the bass assist steadied.
  bool bassAssisted() const;
  // The note to show: the pedal's own, else the bass assist's; none without a live reading.
  std::optional<QorTunerNote> shownNote() const;
  std::optional<double> shownHz() const;

  bool operator==(const QorTunerState&) const = default;
};

// The words for a tuner write the pedal refused.
struct QorTunerStatus {
  static std::string describe(int code);
};

class QorTunerController : public Notifier<QorTunerState> {
 public:
  static constexpr Millis kConfirmPause{100};
  static constexpr int kConfirmReads = 10;
  static constexpr const char* kNotOpen = "The pedal did not report its tuner open.";

  QorTunerController();
  ~QorTunerController() override;

  QorTunerState build(Ref& ref) override;

  // The operations the tuner's views call are virtual so that the views' tests can record them.
  // The view appeared: follow the pedal's tuner, opening it unless it is on already.
  virtual QCoro::Task<void> openView();
  // The view goes away: polling stops, and the pedal's tuner is closed when asked and it may be open.
  virtual QCoro::Task<void> closeView(bool closePedal = true);
  // The view was disposed while still marked open: it closes right after the current event,
  // leaving the pedal's tuner as it is.
  virtual void viewGone();
  QCoro::Task<QorOpResult> open();
  virtual QCoro::Task<QorOpResult> close();
  virtual QCoro::Task<QorOpResult> setA4(int hz);
  virtual QCoro::Task<QorOpResult> setBypass(bool bypass);
  // One tuner read; true when a reading was applied.
  QCoro::Task<bool> pollOnce();
  // The background check of the settings watch: one read while the view is closed. Virtual so
  // that tests can count the checks.
  virtual QCoro::Task<bool> checkPedalTuner();

  Millis interval();

 private:
  // The wire a piece of work began on; `life` ends when the controller is rebuilt or disposed.
  struct Run {
    LiveToken life;
    std::shared_ptr<QorWire> wire;
  };
  Run currentRun();
  bool supported();
  std::optional<bool> tunerOn();
  void setTunerOn(bool on);
  void schedule();
  void stopTimer();
  void apply(const QorTunerReading& reading);
  QCoro::Task<std::optional<QorTunerReading>> quietRead(Run run);
  QCoro::Task<QorWriteResult> loggedWrite(Run run, int op, std::optional<int> value);
  QCoro::Task<bool> polling();
  QCoro::Task<QorOpResult> opening();
  QCoro::Task<QorOpResult> closing();
  QCoro::Task<QorOpResult> write(std::string label, int op, std::optional<int> value);
  void update(const std::function<void(QorTunerState&)>& change);

  std::shared_ptr<Clock> clock_;
  std::shared_ptr<QorWire> wire_;
  bool inFlight_ = false;
  bool awaitingOpen_ = false;
  QorBassAssist bass_;
  std::unique_ptr<Timer> pollTimer_;
  std::unique_ptr<Timer> goneTimer_;
  // Renewed at each build: what the old wire still had on the way ends at its next await. Last,
  // so it ends first.
  std::optional<Liveness> wireLife_;
};

extern const NotifierProvider<QorTunerController> qorTunerProvider;
// The pedal has the live tuner (caps2 bit 1); and its output switch (caps2 bit 2).
extern const Provider<bool> qorTunerSupportedProvider;
extern const Provider<bool> qorTunerOutputSupportedProvider;
// The pedal's open tuner blocks preset changes: only while it is known to be on.
extern const Provider<bool> qorTunerBlocksPresetsProvider;

}  // namespace zumbralo
