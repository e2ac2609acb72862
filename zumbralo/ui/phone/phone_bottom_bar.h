// The phone layout's bottom bar while a pedal is connected: the master volume (a row, or on a
// narrow bar with tap tempo a chip that opens the row in a popover above the bar), the tuner chip,
// the DSP-load chip and, with tap tempo, the tempo chip and the TAP button; and the preset volume
// row that the phone and tablet bodies show under the chain grid. The popover closes 3 s after it
// opened or after the last finger left it, on the bar's clock, and at once on a tap outside it.
#pragma once

#include <memory>

#include <QPointer>
#include <QWidget>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/kit/lcd_panel.h"
#include "zumbralo/ui/qor/qor_tempo_views.h"
#include "zumbralo/ui/qor/qor_tuner_view.h"

namespace zumbralo {

class PhoneSliderRow;

// The volume chip of a compact bar: a speaker icon and the volume; the accent border while its
// popover is open.
class PhoneVolChip : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    int volume = 0;
    double height = 40;
    bool open = false;
    std::function<void()> onTap{};  // none: a tap does nothing
  };

  explicit PhoneVolChip(Params params, QWidget* parent = nullptr);
  void setParams(Params params);
  const Params& params() const { return params_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Params params_;
  bool pressing_ = false;
};

// The tempo chip: the pedal's tempo without frame or suffix, and the GLOBAL/PRESET mark when the
// firmware has the tempo-scope setting; the accent border while taps are measured.
class PhoneTempoChip : public QWidget {
  Q_OBJECT

 public:
  PhoneTempoChip(ProviderContainer& container, double height, QWidget* parent = nullptr);
  bool scopeShown() const { return scope_.has_value(); }
  bool measuring() const { return measuring_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();

  ProviderContainer& container_;
  double height_;
  std::optional<int> scope_;
  bool global_ = false;
  bool measuring_ = false;
  QWidget* content_ = nullptr;
};

// The preset volume row under the chain grid; nothing (no size) without a decoded preset state.
class PhonePresetVolume : public QWidget {
  Q_OBJECT

 public:
  explicit PhonePresetVolume(ProviderContainer& container, QWidget* parent = nullptr);
  PhoneSliderRow* row() const { return row_; }

 private:
  void apply();

  ProviderContainer& container_;
  PhoneSliderRow* row_ = nullptr;
};

class PhoneBottomBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr Millis closeDelay{3000};
  // Below this width a bar with tap tempo shows the volume as a chip.
  static constexpr double compactBelow = 480;
  // Below this width the compact bar's tuner chip shows its glyph alone.
  static constexpr double tunerLabelFrom = 380;

  PhoneBottomBar(ProviderContainer& container, BoxDecoration decoration, QWidget* parent = nullptr);
  ~PhoneBottomBar() override;

  static bool compactAt(bool tapTempo, double width) { return tapTempo && width < compactBelow; }
  static QorTunerChipStyle tunerStyleAt(bool compact, double width);

  bool compact() const { return form_.compact; }
  bool popoverOpen() const { return open_; }
  // The popover's surface while it is open.
  QWidget* popover() const;

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Form {
    bool compact = false;
    QorTunerChipStyle tuner = QorTunerChipStyle::full;
    bool tapTempo = false;
    bool operator==(const Form&) const = default;
  };
  class Popover;

  Form formAt(double width) const;
  void relayout(bool force = false);
  void showState();
  double chipHeight() const;
  PhoneSliderRow* volRow();
  void openVol();
  void armClose();
  void closeVol();
  Timer& closeTimer();

  ProviderContainer& container_;
  BoxDecoration decoration_;
  int volume_ = 75;
  bool loading_ = false;
  bool tapTempo_ = false;
  bool open_ = false;
  Form form_;
  bool built_ = false;
  QWidget* row_ = nullptr;
  QPointer<PhoneSliderRow> barVolume_;
  QPointer<PhoneVolChip> chip_;
  QPointer<Popover> popover_;
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<Timer> closeTimer_;
};

}  // namespace zumbralo
