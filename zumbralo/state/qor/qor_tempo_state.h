// The pedal's tempo as the app shows it, and the card that announces a tempo changed from outside
// the app (MIDI, the pedal's own switches). The pedal owns the tempo: the app's own request or tap
// estimate shows as pending until a reading confirms or replaces it. The change detector tells a
// change the app caused from one that came from outside, by the pedal's change counter and the
// time of the app's last own change.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

struct QorTempo {
  int bpm = 0;
  // The DLY block's delay time from the last reading; none before any reading.
  std::optional<int> delayMs{};
  // The reading this value came from; none when the app set it before any reading.
  std::optional<QorTapInfo> tap{};
  // The bpm is the app's own request or tap estimate, not confirmed by a reading yet.
  bool pending = false;

  bool operator==(const QorTempo&) const = default;
};

class QorTempoChangeDetector {
 public:
  // How long after an own change a counter change still counts as the app's.
  static constexpr std::int64_t kOwnWindowMs = 1500;

  // Whether the reading shows a change from outside the app. `now` in ms on the tap clock.
  bool observe(const QorTapInfo& reading, std::int64_t now, bool own);
  // Counter changes until the returned time are the app's own.
  std::int64_t noteOwn(std::int64_t now);
  // The next counter change is the app's own, whenever it is seen.
  bool noteOwnUnseen();
  // The next reading only sets the baseline.
  bool rebase();
  void reset();

  std::optional<std::uint32_t> lastCounter() const { return lastCounter_; }
  std::optional<std::int64_t> ownUntil() const { return ownUntil_; }

 private:
  std::optional<std::uint32_t> lastCounter_;
  bool rebasePending_ = true;
  std::optional<std::int64_t> ownUntil_;
  bool ownUnseen_ = false;
};

struct QorTempoOverlay {
  int bpm = 0;
  // The pedal reports a tap series still going on.
  bool tapping = false;
  std::string source = "MIDI";
  // Raised by every card shown, so that the view restarts its animation.
  int serial = 1;

  bool operator==(const QorTempoOverlay&) const = default;
};

// The card: shown for 1.5 s; while the pedal reports tapping it stays, checked every 250 ms, up to
// 4 s in all.
class QorTempoOverlayNotifier : public Notifier<std::optional<QorTempoOverlay>> {
 public:
  static constexpr Millis kShown{1500};
  static constexpr Millis kCheck{250};
  static constexpr int kMaxExtraMs = 2500;

  std::optional<QorTempoOverlay> build(Ref& ref) override;

  void show(const QorTapInfo& reading);
  // Follows a later reading while a card is shown; the card's time is not touched.
  void update(const QorTapInfo& reading);
  void close();

  // How long the card has been held beyond its first 1.5 s.
  int extraMs() const { return extraMs_; }

 private:
  void check();

  std::shared_ptr<Clock> clock_;
  std::unique_ptr<Timer> closeTimer_;
  int extraMs_ = 0;
  int serial_ = 0;
};

// The shown tempo; none at first and again for every new wire.
extern const StateProvider<std::optional<QorTempo>> qorTempoProvider;
// The pedal's tempo-scope setting (with tempo v2 of the info, beside the other MIDI settings in
// qor_midi_settings.cpp) and whether the tempo is global (`qorTempoGlobalOf` over the last reading).
extern const Provider<std::optional<int>> qorTempoScopeProvider;
extern const Provider<bool> qorTempoGlobalProvider;
// The pedal has tap tempo.
extern const Provider<bool> qorTapTempoProvider;
// From an app tap until 2 s after the last one; false again for every new wire.
extern const StateProvider<bool> qorTapMeasuringProvider;
extern const NotifierProvider<QorTempoOverlayNotifier> qorTempoOverlayProvider;
// While true the settings watcher polls the tempo at its fast rate.
extern const StateProvider<bool> qorTempoFastPollProvider;

}  // namespace zumbralo
