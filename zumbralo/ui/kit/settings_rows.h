// The rows of the pedal's stock global settings (levels, USB recording and re-amp, the rear
// EXP/FS jack, the stock screen brightness, the power switches) that the settings cards hold, and
// the one-line summaries a folded card shows.
//
// The rows keep no setting of their own: the card that holds them passes the settings as last
// read or written (`globalSettingsProvider`) in, at first and through `setSettings` whenever they
// change, and while none are known shows `SettingsReading` instead. The pedal-specific choices are
// the card's too, given as flags. Every control writes through the global-setting operations,
// which change the stored settings, so the card passes the new value back. While a preset loads
// the operations refuse writes, and the rows disable their controls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "zumbralo/model/global_settings.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/kit/provider_binding.h"

namespace zumbralo {

class KnobControl;
class SwitchRow;
class TargetRow;
template <typename T>
class ZumbSegmented;

// ---- summaries ----

// "Input 3 dB · FX Rec 0", and outside the NAM edition " · BT Rec -2 · Monitor 5" after it.
std::string levelsSummary(const GlobalSettings& settings, bool namEdition);
// "Rec WET · Re-amp OFF"
std::string usbSummary(const GlobalSettings& settings);
// "EXP · Pedal A", "EXP · Target DLY", "SingleFS · Tap Tempo", "DualFS · NR / Tuner"
std::string expFsSummary(const GlobalSettings& settings, bool jackDrivesPedalA);
// "Power-on confirm ON"
std::string bootSummary(const GlobalSettings& settings);
// "Confirm ON · Batt Only ON (kept)": "(kept)" when Batt Only is on and the firmware keeps it.
std::string powerSummary(const GlobalSettings& settings, bool battOnlyKept);
// "Ember Crate (auto) · Ember Crate Qor 0.5": the pedal in effect, whether the user chose it, and
// the firmware. It reads providers; `bindDeviceSummary` keeps a view's text up to date.
std::string deviceSummary(ProviderContainer& container);
// Calls `shown` with the device summary now and whenever one of the providers it reads changes,
// for as long as `owner` lives.
void bindDeviceSummary(QObject* owner, ProviderContainer& container, std::function<void(const std::string&)> shown);

// ---- rows ----

// What every row of the global settings shares: the settings passed in, and the loading flag,
// which disables the controls.
class GlobalSettingsRows : public QWidget {
  Q_OBJECT

 public:
  // Between the rows of one group.
  static constexpr int rowGap = 12;

  void setSettings(const GlobalSettings& settings);
  const GlobalSettings& settings() const { return settings_; }

 protected:
  GlobalSettingsRows(ProviderContainer& container, GlobalSettings settings, QWidget* parent);
  // Shows the settings and the loading flag in the controls; called for each change.
  virtual void refresh() = 0;
  // Calls refresh now and whenever `provider` changes: the subclass's constructor does this last,
  // for the loading flag and for whatever else the row reads.
  template <typename P>
  void follow(const P& provider);
  bool loading() const;

  ProviderContainer& container_;
  GlobalSettings settings_;
};

template <typename P>
void GlobalSettingsRows::follow(const P& provider) {
  bindProvider(this, container_, provider,
               std::function<void(const typename P::Value&)>([this](const typename P::Value&) { refresh(); }));
}

// A knob per level: "Input", "FX Rec", and outside the NAM edition "BT Rec" and "Monitor". From
// 380 px on they stand spread over the row; narrower, each takes an equal share of the width and
// shrinks to fit it.
class SettingsLevelsRow : public GlobalSettingsRows {
  Q_OBJECT

 public:
  static constexpr int spreadFrom = 380;
  static constexpr int knobSize = 72;
  static constexpr int padding = 6;  // above and below

  SettingsLevelsRow(ProviderContainer& container, GlobalSettings settings, bool namEdition, QWidget* parent = nullptr);

  const std::vector<KnobControl*>& knobs() const { return knobs_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void refresh() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The dial's edge at `width`, and where each knob stands.
  double knobSizeAt(int width) const;
  void place();

  std::vector<std::string> keys_;
  std::vector<KnobControl*> knobs_;
  double placedSize_ = knobSize;
};

// "USB Rec" (DRY or WET) and the "Re-amp" switch.
class SettingsUsbRows : public GlobalSettingsRows {
  Q_OBJECT

 public:
  SettingsUsbRows(ProviderContainer& container, GlobalSettings settings, QWidget* parent = nullptr);

 protected:
  void refresh() override;

 private:
  ZumbSegmented<int>* mode_;
  SwitchRow* reamp_;
};

// The re-amp switch alone, with what it does on this pedal.
class SettingsReampRow : public GlobalSettingsRows {
  Q_OBJECT

 public:
  SettingsReampRow(ProviderContainer& container, GlobalSettings settings, bool torvane2, QWidget* parent = nullptr);

 protected:
  void refresh() override;

 private:
  SwitchRow* reamp_;
};

// The rear jack: its type, then what it drives by type (an EXP target, one footswitch function or
// two), then the caller's extra row. When the jack drives pedal A the EXP target does not apply.
class SettingsExpFsRows : public GlobalSettingsRows {
  Q_OBJECT

 public:
  // `extra` (may be none) is taken over and stays last.
  SettingsExpFsRows(ProviderContainer& container, GlobalSettings settings, QWidget* extra, bool jackDrivesPedalA,
                    QWidget* parent = nullptr);

 protected:
  void refresh() override;

 private:
  // The target rows of a jack type, made again when the type changes.
  void buildTargets(int type);

  bool pedalA_;
  ZumbSegmented<int>* type_;
  QWidget* targets_;
  std::vector<TargetRow*> targetRows_;
  int builtType_ = -1;
};

// The stock firmware's screen brightness, 10..100 %; an Ember Crate counts it in ten steps.
class SettingsStockBrightnessKnob : public GlobalSettingsRows {
  Q_OBJECT

 public:
  static constexpr int knobSize = 64;

  SettingsStockBrightnessKnob(ProviderContainer& container, GlobalSettings settings, QWidget* parent = nullptr);

  KnobControl* knob() const { return knob_; }

 protected:
  void refresh() override;

 private:
  bool steps() const;

  KnobControl* knob_;
};

// The power-on confirmation, and on an Ember Crate "Batt Only" with a note on whether it is kept.
class SettingsPowerRows : public GlobalSettingsRows {
  Q_OBJECT

 public:
  SettingsPowerRows(ProviderContainer& container, GlobalSettings settings, bool emberCrate, QWidget* parent = nullptr);

 protected:
  void refresh() override;

 private:
  SwitchRow* confirm_;
  SwitchRow* battOnly_ = nullptr;
};

// Where the rows go while the settings are being read.
class SettingsReading : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsReading(QWidget* parent = nullptr);
};

}  // namespace zumbralo
