// Stand-ins for the custom firmware's pieces that the phone's bottom bar, the window's bar
// controls and the appearance dialog show or call, until their features come: the tap button, the tempo readout and its GLOBAL/PRESET mark, the DSP-load chip, the battery
// indicator, the tempo-scope and battery providers and the NAM edition's theme write. Each stands
// under the name its callers use. The views show a still look and do nothing; the providers answer
// "no such setting" and "nothing to show"; the theme write forwards to `barSeamsProvider`, whose
// stock value writes nothing, so tests put a scripted one in its place.
#pragma once

#include <functional>
#include <optional>

#include <QCoroTask>
#include <QMarginsF>
#include <QWidget>

#include "zumbralo/qor/qor_ops.h"
#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

struct BarSeams {
  // Writes the NAM edition's screen theme `number` (0..7).
  std::function<QCoro::Task<QorOpResult>(int number)> namWriteTheme;

  static BarSeams none();
};

extern const StateProvider<BarSeams> barSeamsProvider;

QCoro::Task<QorOpResult> namWriteTheme(ProviderContainer& container, int number);

// The battery reading to show; none until the battery indicator comes.
extern const Provider<std::optional<QorBattery>> qorBatteryShownProvider;

// The "TAP" button, `height` by `width`; its taps reach nothing yet.
class QorTapButton : public QWidget {
  Q_OBJECT

 public:
  QorTapButton(double height, double width, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The DSP-load chip, `height` high; it reads no load yet and shows a dash.
class QorLoadChip : public QWidget {
  Q_OBJECT

 public:
  QorLoadChip(double height, double textSize, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double height_;
  double textSize_;
};

// The pedal tempo's readout (the shown tempo of the app state, else a dash); typing a tempo comes
// with the tempo features.
class QorTempoReadout : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    bool framed = true;
    bool bpmSuffix = true;
    bool delayNote = true;
    double height = 28;
    double textSize = 15;
  };
  QorTempoReadout(ProviderContainer& container, Params params, QWidget* parent = nullptr);
  const Params& params() const { return params_; }
  QString text() const { return text_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Params params_;
  QString text_;
};

// "GLOBAL" or "PRESET" at `size`.
class QorGlobalTempoMark : public QWidget {
  Q_OBJECT

 public:
  QorGlobalTempoMark(bool global, double size, QWidget* parent = nullptr);
  bool global() const { return global_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool global_;
  double size_;
};

// The battery beside the connection status: a still outline, 31 wide with its gap.
class QorBatteryIndicator : public QWidget {
  Q_OBJECT

 public:
  static constexpr double width = 31;
  explicit QorBatteryIndicator(QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace zumbralo
