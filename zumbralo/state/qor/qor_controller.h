// The one controller of the connected custom-firmware pedal. It owns the Qor wire, finds out after
// every connection whether the pedal runs the custom firmware (its capabilities and user slot
// names), runs the operations that change or read the pedal's stored state one at a time with the
// polls paused, and writes what it did to the link's log (linkLogProvider). The object lives as
// long as the state container; its state starts again whenever the wire is replaced, while its
// members keep their values.
#pragma once

#include <QDateTime>
#include <QScopeGuard>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <QCoroTask>

#include "zumbralo/device/link_stats.h"
#include "zumbralo/model/device_model.h"
#include "zumbralo/model/editing_helpers.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/qor_capabilities.h"
#include "zumbralo/qor/qor_ops.h"
#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/qor/qor_session.h"
#include "zumbralo/qor/qor_setting.h"
#include "zumbralo/qor/qor_tempo.h"
#include "zumbralo/qor/qor_wire.h"
#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/device_qor_wire.h"
#include "zumbralo/state/qor/qor_geq_state.h"
#include "zumbralo/state/qor/qor_tempo_state.h"

namespace zumbralo {

struct QorState {
  // The result of the last detection; none while not probed or after a disconnect.
  std::optional<QorCapabilities> caps;
  bool probing = false;
  // An operation of the runner is running.
  bool busy = false;
  // The user slot names read from the pedal, per kind.
  std::map<QorKind, std::vector<QorSlotName>> names;

  // The pedal answered as custom firmware: long names or an info. A stock pedal has caps too.
  bool isQor() const { return caps && (caps->longNames || caps->info.has_value()); }

  bool operator==(const QorState&) const = default;
};

// A custom-firmware answer on a port, remembered for the application's life.
struct QorSeenOnPort {
  std::string label;
  QDateTime seenAt;

  // "09:05:03"
  std::string timeLabel() const;
};

using QorSeenOnPortMap = std::map<std::string, QorSeenOnPort>;

// The operation the runner runs: a fresh batch and the capabilities current when it was asked for.
using QorOp = std::function<QCoro::Task<QorOpResult>(QorOps& ops, QorCapabilities caps)>;

class QorController : public Notifier<QorState> {
 public:
  // The re-check schedules after a detection.
  static constexpr Millis kNamesRecheckDelays[3] = {Millis(3000), Millis(10000), Millis(30000)};
  static constexpr Millis kCapsRecheckDelays[4] = {Millis(15000), Millis(30000), Millis(60000), Millis(120000)};
  static constexpr int kProbeAttempts = 3;
  static constexpr Millis kProgressInterval{100};

  QorController();
  ~QorController() override;

  QorState build(Ref& ref) override;

  // Appends the text to the link's log.
  void log(const std::string& text);
  // The log as a callback for sessions and batches; it writes nothing once the controller is gone.
  QorSessionLog logger();

  QorLinkTiming linkTiming();

  // ---- the operation runner ----

  // One operation at a time, refused without capabilities or while another runs or a preset
  // loads; keeps the busy flag, the status line, the progress and the link's log up to date. Never
  // throws.
  QCoro::Task<QorOpResult> runQorOp(std::string label, QorOp op);

  // Runs the action while the polls stay away; the end of the outermost pause polls again.
  template <typename F>
  auto withPollsPaused(F action) -> std::invoke_result_t<F&>;

  // A short read that gives way to everything else: nothing while the polls are paused, an
  // operation or a detection runs or a preset loads, when the wire changed meanwhile, or on error.
  template <typename F>
  auto quietPoll(F fn) -> QCoro::Task<std::optional<typename std::invoke_result_t<F&, QorSession&>::value_type>>;

  // Completes once the runner would take an operation and no detection runs: no operation of the
  // runner, no detection and no preset load (at once when none runs). Ends with OwnerGone when
  // the controller goes meanwhile.
  //   co_await whileAlive(alive, withTimeout(clock, 10s, controller.whenIdle()));
  QCoro::Task<void> whenIdle();

  // Progress of an upload or long operation: the first two reports and the last always show,
  // between them at most one per 100 ms.
  void progress(const std::string& label, int done, int total);

  // ---- detection ----

  // Probes the pedal for the custom firmware (up to three attempts) and stores what it found.
  // Never throws.
  QCoro::Task<void> detect();
  void recheckNames();
  void recheckCaps();
  // Forgets the last pedal after a disconnect.
  void reset();

  // ---- user slot names and slot operations ----

  // Merges the custom firmware's long names into the user-names map.
  void applyLongNamesToUserNames();
  // Re-reads the names of the kinds (outside the runner); errors reach the caller.
  QCoro::Task<void> refreshNames(std::vector<QorKind> kinds = {QorKind::ir, QorKind::clone});
  QCoro::Task<QorOpResult> upload(QorKind kind, int slot, Bytes data, std::string name);
  QCoro::Task<QorOpResult> rename(QorKind kind, int slot, std::string name);
  QCoro::Task<QorOpResult> deleteSlot(QorKind kind, int slot);

  // ---- info, settings, brightness and parameter pushes ----

  // Reads the info (outside the runner) and keeps it; errors reach the caller.
  QCoro::Task<void> refreshInfo();
  // Reads the info quietly; true when it changed. Gives way to everything else. Virtual so that
  // tests can count the polls the settings watch starts.
  virtual QCoro::Task<bool> pollInfo();
  // Keeps the info the pedal pushed; true when it changed.
  bool applyInfoPush(const Bytes& message);
  // Writes one setting through the runner and keeps the info read back.
  QCoro::Task<QorOpResult> writeSetting(QorSetting setting, int value);
  // A setting changed by another path; the info shows the new value.
  void noteSetting(int id, int value);
  // The screen brightness in percent as far as it is known.
  std::optional<int> currentBrightness();
  // The latest value wins: one write in flight, the values asked for meanwhile but one dropped,
  // and every caller of one chain gets the result of its last write.
  QCoro::Task<QorOpResult> requestBrightness(int percent);
  QCoro::Task<QorOpResult> writeBrightness(int percent);
  // A brightness changed by another path (the stock global settings).
  void noteBrightness(int percent);
  // The delay time turned on the pedal; true when the push was that one.
  bool handleParamNotify(const Bytes& message);

  // ---- battery and DSP load polls (they give way to everything else and log nothing) ----

  // True when a reading was stored. Virtual so that tests can count the polls the controller
  // starts by itself.
  virtual QCoro::Task<bool> pollBattery();
  virtual QCoro::Task<bool> pollLoad();
  // ---- preset order ----

  // Writes the order (entry i: the preset shown at position i goes there) and moves the local
  // names and the current preset once the pedal's read-back confirms it. Never throws.
  QCoro::Task<QorOpResult> writePresetOrder(std::vector<int> order);
  // The pedal's order; none without the feature, during an operation, without an answer or when
  // the wire changed meanwhile.
  QCoro::Task<std::optional<QorPresetOrder>> readPresetOrder();

  // ---- Global EQ ----
  // Each runs its exchanges as one unit with the polls paused and outside the runner, and stores
  // what it read back only while its wire is still the one in use. Reads give none and writes a
  // failed result for any error, a refused argument included.

  // Virtual so that a test double can count the reads a detection starts.
  virtual QCoro::Task<std::optional<QorGeqState>> readGlobalEq();
  QCoro::Task<std::optional<QorGeqSlotsState>> readGlobalEqSlots();
  QCoro::Task<QorOpResult> writeGlobalEq(QorGeqState wanted);
  // slot 0..3
  QCoro::Task<QorOpResult> writeGlobalEqSlot(int slot, Bytes payload);
  QCoro::Task<QorOpResult> renameGlobalEqSlot(int slot, std::string name);
  QCoro::Task<QorOpResult> recallGlobalEqSlot(int slot);

  // ---- tempo and tap tempo ----
  // The pedal owns the tempo: what the app asked for or estimated from taps shows as pending
  // until a reading replaces it. Readings from outside the app raise the tempo card.

  // One 12 2C read; true when a reading was stored. Gives way to pauses, detection and, unless
  // forced, to operations, tempo writes, tap bursts and preset loads. Virtual so that tests can
  // count the polls the controller starts by itself.
  virtual QCoro::Task<bool> pollTempo(bool force = false);
  // Writes 40..260 BPM; requests made while a write is on the wire are coalesced, and every caller
  // of one run gets the result of its last write.
  // Virtual, with tapTempo, so that the tempo views' tests can record them.
  virtual QCoro::Task<QorOpResult> requestTempo(int bpm);
  // One tap of the app: sent to the pedal, and the estimate after it, at once.
  virtual std::optional<int> tapTempo();
  // Puts the delay time (ms, or the synced note index while the delay follows the tempo) into
  // the DLY block's time parameter, when the current parameters hold it. Virtual so that tests can
  // see the delay times pushed.
  virtual void noteDlyTime(int value);
  // The next reading only sets the change detector's baseline.
  bool rebaseTempoWatch();
  bool tempoPollRunning() const { return tempoPolling_; }
  // ---- stomp mode and footswitches ----

  // Reads the pedal's STOMP state and brings the preset's footswitch groups in line with it; true
  // when a reading was applied. Gives way to pauses and detection, and unless forced to an
  // operation, an assignment, a preset load and a read in flight (a forced poll joins that one
  // first). Never throws. Virtual so that tests can count the reads the controller starts.
  virtual QCoro::Task<bool> pollStomp(bool force = false);
  void clearStompInfo();
  // 0 PRESET, 1 STOMP, 2 SCENE; the pedal is read again afterwards.
  QCoro::Task<QorOpResult> setPedalMode(int mode);
  // Puts module 0..8 on a footswitch or on none, shows it at once and, when the pedal did not take
  // every write, keeps what it confirmed. Never throws. Virtual so that the editors' tests can
  // script the outcome.
  virtual QCoro::Task<QorOpResult> assignFootswitch(int module, FootswitchAssignment target);
  // An assignment changed on the pedal (its 12 4D push): fs 0 FS1, 1 FS2.
  void handleFootswitchPush(int fs, int module, bool on);

  // ---- getters ----

  // The info announces an Ember Crate.
  bool emberCrateQor() const;
  bool stompSupported() const;
  int pollPauses() const { return pollPauses_; }
  // Ends when the controller is rebuilt on another wire: a flow of several writes that awaits
  // through it stops before it writes to the next pedal.
  LiveToken wireAlive() const { return wireLife_ ? wireLife_->token() : LiveToken(); }

 protected:
  bool tapSupported() const;

 private:
  // What a running piece of work checks after every wait: the controller still exists, and the
  // build it started in is still the current one. `stands` is asked of the controller, so after a
  // wait `life` comes first (or the wait goes through whileAlive): the object may be gone.
  struct Run {
    LiveToken life;
    std::uint64_t build = 0;
  };
  Run currentRun() const { return {liveness_.token(), builds_}; }
  bool stands(const Run& run) const { return run.life && buildAlive_ && run.build == builds_; }
  bool probeCurrent(const Run& run, int generation) const { return stands(run) && generation == probeGeneration_; }

  QCoro::Task<bool> quietSection(std::function<QCoro::Task<void>(QorSession&)> fn);
  template <typename R, typename F>
  static QCoro::Task<void> storeQuiet(F fn, QorSession& session, std::shared_ptr<std::optional<R>> out) {
    out->emplace(co_await fn(session));
  }

  QCoro::Task<QorOpResult> run(std::string label, QorOp op, std::optional<QorKind> kind);
  // Runs the body on a fresh batch in the wire's exclusive section, with the polls paused.
  QCoro::Task<void> pausedExchange(std::shared_ptr<QorWire> wire, std::function<QCoro::Task<void>(QorOps&)> body);
  // Four stored Global EQ slots, and not the NAM engine.
  bool geqSlotsOn() const;
  using GeqSlotWrite = std::function<QCoro::Task<QorWriteResult>(QorOps&)>;
  // What is wrong with the slot read back after the write; none when it kept the write.
  using GeqSlotCheck = std::function<std::optional<std::string>(const QorGeqSlot&)>;
  // A slot store or rename followed by the slot's read-back.
  QCoro::Task<QorOpResult> geqSlotWrite(int slot, GeqSlotWrite write, GeqSlotCheck notKept, std::string success);
  // Ends a pause: the end of the outermost one polls again.
  void pauseEnded();
  bool idle();
  // Those waiting in whenIdle look again, from the clock: never inside the change that woke them.
  void wakeIdleWaiters();

  std::shared_ptr<QorWire> wire();
  // The label of the chosen virtual pedal's variant; none without a virtual pedal.
  std::optional<std::string> chosenVirtualPedal();
  // The wire that lets the detection's frames through a back-off, or the wire itself.
  std::shared_ptr<QorWire> essentialWire(const std::shared_ptr<QorWire>& wire);
  QCoro::Task<void> whenLinkQuiet(std::shared_ptr<QorWire> wire);
  int linkDisturbances(const std::shared_ptr<QorWire>& wire) const;
  std::optional<std::string> portKey();
  void probeLog(const std::string& text);
  void setStatus(std::string text);
  bool pauseOrLoad();
  bool connected();

  // One detection attempt: what the pedal answered, or why the attempt failed. A fault is an
  // answer, so the probe's wait for it ends with OwnerGone whenever the controller died.
  struct ProbeAnswer {
    std::optional<QorDetection> found;
    int framesNotSent = 0;
    std::string failure;
  };
  // Touches the controller only before its wait.
  QCoro::Task<ProbeAnswer> probeOnce(std::shared_ptr<QorWire> wire);
  // Awaits through whileAlive; its catch-all ends it quietly when the controller died meanwhile.
  QCoro::Task<void> detectRun(Run run, int generation);
  void finishProbe(const Run& run, int generation);
  QCoro::Task<void> pollsAfterProbe(Run run, int generation);
  void scheduleNamesRecheck(std::vector<QorKind> kinds);
  void cancelNamesRecheck();
  void scheduleCapsRecheck();
  QCoro::Task<void> recheckNamesRun();
  QCoro::Task<void> recheckCapsRun();
  void onWireMessage(const Bytes& message);
  void cleanUp();

  // ---- info, settings, brightness ----
  std::optional<QorInfo> info() const;
  // Replaces the info of the capabilities; nothing without capabilities.
  void storeInfo(QorInfo info);
  bool applyInfo(const QorInfo& info);
  QCoro::Task<void> brightnessWrites(Completer<QorOpResult> chain);
  bool infoPolling_ = false;
  std::optional<int> rememberedBrightness_;
  std::optional<int> pendingBrightness_;
  std::optional<Completer<QorOpResult>> brightnessChain_;

  // ---- battery and DSP load polls ----
  bool batteryPolling_ = false;
  bool loadPolling_ = false;

  // ---- tempo and tap tempo ----
  // The time of taps and of the change detector, in ms.
  std::int64_t tapNow() const;
  void storeTempo(const QorTapInfo& tap, bool own);
  QCoro::Task<QorOpResult> requestingTempo(int bpm);
  QCoro::Task<QorOpResult> assigningFootswitch(int module, FootswitchAssignment target);
  QCoro::Task<void> tempoWrites(Completer<QorOpResult> chain);
  // The old wire's tempo writes end with it: their callers hear at once, after the build.
  void endTempoWrites();
  QCoro::Task<QorOpResult> writeTempo(int bpm);
  QCoro::Task<void> writeTap();
  QCoro::Task<void> chainedTap(Completer<void> previous, Completer<void> done);
  QCoro::Task<void> tapReadBack(bool retried);
  bool tapBurst() const;
  void watchTempo(const QorTapInfo& reading, bool own);
  void fastTempo();
  void stopFastTempo();
  // Forgets the tempo, the taps and the card of the last pedal.
  void resetTempo();
  void closeTempoCard();
  void setTempo(std::optional<QorTempo> tempo);
  // The given bpm with the delay and the reading of the tempo shown now.
  std::optional<QorTempo> tempoKeeping(int bpm, bool pending);
  // ---- stomp mode and footswitches ----
  // The read in flight; `done` gives its result to the forced polls that join it.
  struct StompRead {
    std::uint64_t id = 0;
    Completer<bool> done;
  };
  // The last assignment the pedal refused as bad arguments, until 2 s after the refusal.
  struct FsRefusal {
    int fs = 0;
    int module = 0;
    Millis until{0};
  };
  QCoro::Task<bool> readStomp();
  void applyStompReading(const QorStompInfo& reading);
  void syncMasksFrom(const QorStompInfo& reading);
  void storeFootswitchMasks(int fs1Mask, int fs2Mask);
  void resetStomp();
  std::optional<StompRead> stompRead_;
  std::uint64_t stompReads_ = 0;
  // Bumped by every assignment and footswitch push: a read that started before is dropped.
  int stompGeneration_ = 0;
  bool assigningFs_ = false;
  // The masks are being replaced from a reading.
  bool syncingMasks_ = false;
  std::optional<FsRefusal> fsRefusal_;

  std::shared_ptr<Clock> clock_;
  // The wire of the current build, so that its service's log callbacks can be taken back.
  std::shared_ptr<QorWire> builtWire_;
  WallClock wallClock_;
  Subscription messages_;
  // The notes of the device service of the build, heard while it stands.
  Subscription linkLog_;
  Subscription gateLog_;
  std::uint64_t builds_ = 0;

  // True from a build until the clean-up of that build.
  bool buildAlive_ = false;
  int batteryMisses_ = 0;
  int pollPauses_ = 0;
  int probeGeneration_ = 0;
  std::unique_ptr<Timer> capsRecheckTimer_;
  int capsRechecks_ = 0;
  std::unique_ptr<Timer> namesRecheckTimer_;
  int namesRechecks_ = 0;
  std::vector<QorKind> namesPending_;
  std::optional<Millis> lastProgressAt_;
  // Completed for those waiting in whenIdle when the controller may have become idle.
  std::optional<Completer<void>> idleWaiters_;

  // ---- tempo and tap tempo (the timers after clock_) ----
  QorTapTempo tapEstimator_{2};
  bool tempoPolling_ = false;
  std::optional<int> pendingBpm_;
  std::optional<Completer<QorOpResult>> tempoWrite_;
  std::optional<int> tappedBpm_;
  // Completed once every tap write queued so far has ended.
  Completer<void> tapWrites_;
  std::unique_ptr<Timer> tapMeasureTimer_;
  std::unique_ptr<Timer> tapBurstTimer_;
  std::unique_ptr<Timer> fastTempoTimer_;
  QorTempoChangeDetector tempoWatch_;

  // 150 ms after the last footswitch push it forces a STOMP read.
  std::unique_ptr<Timer> fsPushTimer_;
  // Renewed at each build: a sequence of writes begun on the old wire stops at its next await.
  std::optional<Liveness> wireLife_;
  // Renewed at each preset select and change of the current preset: writes meant for the preset
  // before go no further.
  std::optional<Liveness> presetLife_;
  Liveness liveness_;
};

extern const NotifierProvider<QorController> qorControllerProvider;

// Reads the controller and waits for its detection; never throws.
QCoro::Task<void> detectQorAfterConnect(ProviderContainer& container);

// The user-names map entries of the custom firmware's slot names: IR slots 1-5 under 416-420,
// 6-10 under 422-426, clone slots under 901-910; slots beyond the kind's count or 10, and empty
// names, are left out.
std::map<std::int64_t, std::string> qorUserNames(const std::map<QorKind, std::vector<QorSlotName>>& names,
                                                 const QorCapabilities& caps);

// ---- the providers of the controller ----

// The local time of day for log lines and records; tests override it.
extern const Provider<WallClock> wallClockProvider;
// The BLE timing over BLE, the USB timing over USB and with a virtual pedal.
extern const Provider<QorLinkTiming> qorLinkTimingProvider;
// Whether the pedal's tuner is on; none at start and after every rewire.
extern const StateProvider<std::optional<bool>> qorTunerOnProvider;
extern const StateProvider<std::optional<QorBattery>> qorBatteryProvider;
extern const StateProvider<std::optional<QorDspLoad>> qorDspLoadProvider;
// The highest main-processor load seen since the wire was set up or the last reset.
extern const StateProvider<std::optional<double>> qorDspPeakProvider;
extern const StateProvider<bool> qorDspWarnProvider;
extern const StateProvider<bool> qorDspWarnClosedProvider;

struct QorUserSlots {
  int clone = 5;
  int ir = 5;
  bool operator==(const QorUserSlots&) const = default;
};
// The slot counts of the capabilities; 5 each before a detection.
extern const Provider<QorUserSlots> qorUserSlotsProvider;
// The firmware keeps the slot and re-sends after an unconfirmed upload (caps bit 800).
extern const Provider<bool> qorUploadResyncProvider;
// Where the custom firmware answered, by "<transport>:<device name>"; one map for the
// application's life, never rebuilt.
extern const Provider<std::shared_ptr<QorSeenOnPortMap>> qorSeenOnPortProvider;

// ---- templates ----

template <typename F>
auto QorController::withPollsPaused(F action) -> std::invoke_result_t<F&> {
  using T = typename std::invoke_result_t<F&>::value_type;
  const LiveToken life = liveness_.token();
  ++pollPauses_;
  // However the action ends; a poll that fails to start is reported, never thrown from here.
  const auto resume = qScopeGuard([this, life] {
    if (life) reportingErrors("resuming the polls", [this] { pauseEnded(); });
  });
  if constexpr (std::is_void_v<T>) {
    co_await action();
  } else {
    co_return T(co_await action());
  }
}

template <typename F>
auto QorController::quietPoll(F fn)
    -> QCoro::Task<std::optional<typename std::invoke_result_t<F&, QorSession&>::value_type>> {
  using R = typename std::invoke_result_t<F&, QorSession&>::value_type;
  auto out = std::make_shared<std::optional<R>>();
  std::function<QCoro::Task<void>(QorSession&)> section = [fn = std::move(fn), out](QorSession& session) {
    return storeQuiet<R>(fn, session, out);
  };
  const bool stands = co_await quietSection(std::move(section));
  if (!stands) co_return std::nullopt;
  co_return std::optional<R>(std::move(*out));
}

}  // namespace zumbralo
