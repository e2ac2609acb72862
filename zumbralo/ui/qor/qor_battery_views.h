// The connected pedal's battery in the top bar: the icon drawn to the state the pedal reports,
// blinking for 10 s once the battery is empty, and its tooltip, shown while the pointer is over
// it or for 3 s after a tap. The readings are the Qor controller's battery poll.
#pragma once

#include <memory>
#include <optional>

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class QorBatteryIcon;
struct AppTheme;

// What the painter draws: the look, the bars and the colours by role.
struct QorBatteryPainter {
  QorBatteryLook look = QorBatteryLook::bars;
  int bars = 0;
  QColor ink;
  QColor weak;
  QColor empty;
  QColor charge;
  QColor well;
  double blink = 1;

  // The amber, red and green of the icon held readable on the well.
  static QorBatteryPainter of(const QorBattery& battery, const AppTheme& theme, double blink);
  // The body's colour by look, its alpha times the blink factor.
  QColor outline() const;
  // Into a 25 × 12 canvas at `origin`.
  void paint(QPainter& painter, QPointF origin) const;

  bool operator==(const QorBatteryPainter&) const = default;
};

// The 25 × 12 icon (key "qor-battery-" + the look's name, with the bars: "qor-battery-bars3").
class QorBatteryIcon : public QWidget {
  Q_OBJECT

 public:
  QorBatteryIcon(std::shared_ptr<Clock> clock, QorBattery battery, QWidget* parent = nullptr);
  ~QorBatteryIcon() override;

  void setBattery(const QorBattery& battery);
  const QorBattery& battery() const { return battery_; }
  // 0.25 during the dim half of a blink, else 1.
  double blinkFactor() const { return dim_ ? 0.25 : 1; }
  bool blinking() const { return blinking_; }
  QorBatteryPainter painter() const;
  QSize sizeHint() const override { return {25, 12}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void lookChanged(bool wasLow);
  void stopBlink();

  std::shared_ptr<Clock> clock_;
  QorBattery battery_;
  bool blinking_ = false;
  bool dim_ = false;
  Timer halves_;
  Timer stop_;
};

// The indicator (key "qor-battery"): an empty box of size zero without a reading worth showing.
class QorBatteryIndicator : public QWidget {
  Q_OBJECT

 public:
  static constexpr double width = 31;
  static constexpr Millis tapShows{3000};

  explicit QorBatteryIndicator(ProviderContainer& container, QWidget* parent = nullptr);
  ~QorBatteryIndicator() override;

  bool open() const { return open_; }
  QorBatteryIcon* icon() const { return icon_; }
  // The tooltip over the window while open (key "qor-battery-tip" on its bubble), else null.
  QWidget* tip() const { return tip_; }
  // Shows or hides the tooltip; a shown one goes after `autoHide` when given.
  void setOpen(bool open, std::optional<Millis> autoHide = std::nullopt);
  QSize sizeHint() const override;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void refresh();
  void placeTip();
  void removeTip();

  ProviderContainer& container_;
  std::shared_ptr<Clock> clock_;
  QorBatteryIcon* icon_ = nullptr;
  bool open_ = false;
  Timer autoHide_;
  QPointer<QWidget> tip_;
};

}  // namespace zumbralo
