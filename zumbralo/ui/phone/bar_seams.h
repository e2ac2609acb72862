// Stand-ins for the custom firmware's pieces that the phone's bottom bar, the window's bar
// controls and the appearance dialog show or call, until their features come: the DSP-load chip,
// the battery indicator, the battery provider and the NAM edition's theme write. Each stands under
// the name its callers use. The views show a still look and do nothing; the provider answers
// "nothing to show"; the theme write forwards to `barSeamsProvider`, whose stock value writes
// nothing, so tests put a scripted one in its place.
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
