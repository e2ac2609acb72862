// TapTempoControl: the delay block's tempo helper. The user taps TAP or types a BPM and picks a
// note division; the control turns that into a delay time within the parameter's bounds and hands
// it to its owner, which writes it as the delay-time parameter. It keeps its BPM, division and
// taps only while it lives, sends no tempo to the pedal, and flashes TAP on every beat.
//   auto* tap = new TapTempoControl({.minMs = 20, .maxMs = 1000, .valueMs = 500,
//                                    .onChanged = [](int ms) { ... }});
// Its timers run on the clock of the nearest ClockScope and end with it. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/ui/kit/zumb_field.h"

namespace zumbralo {

class DropdownBase;
class ZumbButton;

// A note length as a multiple of a quarter note.
struct NoteDivision {
  const char* label;
  double fraction;
};

inline constexpr std::array<NoteDivision, 4> noteDivisions{{
    {"1/8", 0.5},
    {"1/8\u00B7", 0.75},
    {"1/4", 1.0},
    {"1/2", 2.0},
}};

class TapTempoControl : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    bool enabled = true;  // false while the delay time follows the pedal's tempo: inert
    int minMs = 20;
    int maxMs = 1000;
    int valueMs = 0;      // the delay time in the preset; 0 when none or while it follows the tempo
    std::function<void(int)> onChanged{};  // every delay time the control produces
    std::vector<QWidget*> extra{};         // the block's other cells, laid out with it; taken over
    bool compact = false;                  // the phone layout: no division choice
  };

  static constexpr int maxTaps = 4;
  static constexpr Millis tapSeriesEnd{2000};
  static constexpr double startBpm = 120;

  explicit TapTempoControl(Params params, QWidget* parent = nullptr);
  ~TapTempoControl() override;

  // The owner's next build. A valueMs other than the last one, which the control did not send
  // itself, seeds the BPM from it (keeping the division) while enabled. Cells of `extra` that are
  // no longer passed are deleted.
  void setParams(Params params);
  const Params& params() const { return params_; }

  // What the TAP button, Enter in the BPM field and the division choice do; nothing while
  // disabled.
  void tap();
  void submitBpm(const QString& text);
  void chooseFraction(double fraction);

  double bpm() const { return bpm_; }
  double fraction() const { return fraction_; }
  bool lit() const { return lit_; }
  const std::vector<std::int64_t>& taps() const { return taps_; }
  std::optional<int> lastSentMs() const { return lastSentMs_; }
  // The delay time of the BPM and division within minMs..maxMs.
  int sentMs() const;
  // Whether the tempo asks for more than maxMs (the readout's error colour).
  bool overLimit() const;
  bool beatRunning() const;
  const TextEditingController& bpmText() const { return bpmText_; }
  QString readoutText() const;
  QColor readoutColor() const;

  // The beat's period at `bpm`, within 60..2000 ms, and the flash's length in a period.
  static Millis beatPeriod(double bpm);
  static Millis flashLength(Millis period);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void build();
  void refresh();
  void showLit();
  Clock& clock();
  void setBpm(double bpm);
  void send();
  void seedFromMs(int ms);
  void followValue();
  void restartBeat();
  void beat();

  Params params_;
  double bpm_ = startBpm;
  double fraction_ = 1.0;
  std::vector<std::int64_t> taps_;
  bool lit_ = false;
  std::optional<int> lastSentMs_;
  Millis period_{0};  // of the running beat
  bool shown_ = false;
  TextEditingController bpmText_;

  QWidget* body_ = nullptr;
  ZumbButton* tapButton_ = nullptr;
  DropdownBase* division_ = nullptr;
  QWidget* bpmCell_ = nullptr;      // what turns translucent and deaf while disabled
  QWidget* readoutCell_ = nullptr;  // the same as bpmCell_ in the compact row
  QWidget* readout_ = nullptr;

  std::shared_ptr<Clock> clock_;
  std::unique_ptr<Timer> tapReset_;
  std::unique_ptr<Timer> beat_;
  std::unique_ptr<Timer> flash_;
  // False once the control is going: a timer that fires then touches nothing.
  bool alive_ = true;
};

}  // namespace zumbralo
