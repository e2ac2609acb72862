// The Display card (screen theme, brightness, ECO, home layout) and the I/O card (Direct Monitor,
// USB recording, re-amp) of the settings dialog, and the brightness knob of a Qor pedal. The Qor
// rows show only what the pedal's info holds and write through qorWriteSettingFromUi; the stock
// rows are the global settings' own. Each row is made again only when what it shows changes, so a
// knob being turned stays.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QWidget>

#include "zumbralo/runtime/clock.h"

namespace zumbralo {

class KnobControl;
class ProviderContainer;

// The pedal's screen brightness, 10..100 % in steps of 10: a turn goes to the pedal once the user
// has paused for 350 ms, through the controller's newest-wins brightness request. A knob that goes
// while a turn waits sends it still, without a view, when the risk notice was already accepted (a
// failure goes to the status line); else the turn is dropped.
class QorBrightnessKnob : public QWidget {
  Q_OBJECT

 public:
  static constexpr Millis debounce{350};
  static constexpr double knobSize = 64;

  QorBrightnessKnob(ProviderContainer& container, std::optional<int> brightness, QWidget* parent = nullptr);
  ~QorBrightnessKnob() override;
  void setBrightness(std::optional<int> brightness);
  KnobControl* knob() const { return knob_; }
  std::optional<int> pending() const { return pending_; }

 private:
  void refresh();
  void changed(double value);
  void commit(int value);

  ProviderContainer& container_;
  std::shared_ptr<Clock> clock_;
  Timer timer_;
  std::optional<int> brightness_;
  std::optional<int> pending_;
  KnobControl* knob_;
};

// One row of a card, made again only when its key changes; hidden without a maker.
struct QorCardRow {
  QWidget* host = nullptr;
  std::optional<std::string> key{};
};

class QorDisplayCard : public QWidget {
  Q_OBJECT

 public:
  explicit QorDisplayCard(ProviderContainer& container, QWidget* parent = nullptr);
  // The six screen themes of the stock firmware, by value.
  static const std::vector<std::string>& themeNames();

 private:
  void refresh();
  ProviderContainer& container_;
  QorCardRow theme_, brightness_, eco_, home_, note_;
  QorBrightnessKnob* qorKnob_ = nullptr;
};

class QorIoCard : public QWidget {
  Q_OBJECT

 public:
  explicit QorIoCard(ProviderContainer& container, QWidget* parent = nullptr);

 private:
  void refresh();
  ProviderContainer& container_;
  QorCardRow monitor_, usbRec_, reamp_, nam_;
};

}  // namespace zumbralo
