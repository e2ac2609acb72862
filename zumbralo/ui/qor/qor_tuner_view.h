// Everything the user sees of the pedal's own tuner: the modal tuner view (note, cents needle,
// cents and frequency, A4 stepper, output switch), the call that shows it at most once at a time,
// the watch that opens it when the tuner is opened on the pedal, the tuner chip of the phone's
// bottom bar and the tuner button of the desktop's preset bar, and the dialog that says why no
// preset can be picked while the pedal's tuner is open. The behaviour lives in the tuner
// controller; these only show its state and call it.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/kit/tween.h"

namespace zumbralo {

class KitText;
class SegmentedBase;
class ZumbButton;
struct QorTunerShown;

// A tuner view is showing (at most one at a time).
extern const StateProvider<bool> qorTunerViewShowingProvider;

// Shows the tuner view in a modal dialog that a tap outside does not close; completes when it
// closes. While one is up, another call returns at once.
QCoro::Task<void> showQorTuner(QWidget* context, ProviderContainer& container);

// Opens the tuner view when the pedal's tuner is switched on (and no view is up or opening), for
// as long as the returned subscription and `context` live.
Subscription qorWatchTuner(QWidget* context, ProviderContainer& container);

// Says that the open tuner blocks preset changes; on the Torvane 2 offers to close it.
QCoro::Task<void> showQorTunerPresetBlocked(QWidget* context, ProviderContainer& container);

// Paints the tuner glyph (an arc with a needle) into the square `box` in `colour`.
void paintQorTunerGlyph(QPainter& p, const QRectF& box, const QColor& colour);

// The needle over the cents scale (key "qor-tuner-needle"): moves to the note's cents (±50) in
// 90 ms; without a note only the scale shows.
class QorTunerNeedle : public QWidget {
  Q_OBJECT

 public:
  explicit QorTunerNeedle(QWidget* parent = nullptr);
  // Cents of the note, or none without one.
  void show(std::optional<double> cents, bool inTune);
  double target() const { return needle_.target(); }
  double position() const { return needle_.value(); }
  bool hasNote() const { return hasNote_; }
  bool inTune() const { return inTune_; }
  void setClock(std::shared_ptr<Clock> clock) { clock_ = std::move(clock); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Tween needle_;
  std::shared_ptr<Clock> clock_;
  bool hasNote_ = false;
  bool inTune_ = false;
};

// The tuner view (key "qor-tuner"); `close` closes the dialog that holds it.
class QorTunerView : public QWidget {
  Q_OBJECT

 public:
  QorTunerView(ProviderContainer& container, std::function<void()> close, QWidget* parent = nullptr);
  ~QorTunerView() override;

  bool closePressed() const { return closePressed_; }

 private:
  void build(bool wideShort, bool compact, bool shortWindow);
  void showState();
  void pressClose();

  ProviderContainer& container_;
  std::function<void()> close_;
  bool closePressed_ = false;
  double noteSize_ = 92;
  QWidget* noteBox_ = nullptr;
  KitText* status_ = nullptr;
  QorTunerNeedle* needle_ = nullptr;
  KitText* cents_ = nullptr;
  KitText* hz_ = nullptr;
  KitText* a4_ = nullptr;
  KitText* a4Note_ = nullptr;
  QWidget* a4Down_ = nullptr;
  QWidget* a4Up_ = nullptr;
  SegmentedBase* output_ = nullptr;
  ZumbButton* closeButton_ = nullptr;
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<Timer> openTimer_;
};

enum class QorTunerChipStyle { full, label, glyph };

// The bottom bar's tuner chip (key "phone-tuner-chip"): the glyph and/or "TUNER", lit while the
// pedal's tuner is on; opens the tuner view. Nothing while the pedal has no live tuner.
class QorTunerChip : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    double height = 40;
    QorTunerChipStyle style = QorTunerChipStyle::full;
  };
  QorTunerChip(ProviderContainer& container, Params params, QWidget* parent = nullptr);
  const Params& params() const { return params_; }
  bool active() const { return active_; }
  // "TUNER", or nothing in the glyph style.
  QString text() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ProviderContainer& container_;
  Params params_;
  bool active_ = false;
};

// The desktop preset bar's tuner button (key "desktop-tuner-button"): a 30-high chip with the
// glyph and "TUNER"; opens the tuner view. Nothing while the pedal has no live tuner.
class QorTunerButton : public QWidget {
  Q_OBJECT

 public:
  explicit QorTunerButton(ProviderContainer& container, QWidget* parent = nullptr);
  bool active() const { return active_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  ProviderContainer& container_;
  bool active_ = false;
};

}  // namespace zumbralo
