// Moving a user preset by dragging its row in the preset rail: the drag state the rail's rows
// share, the row that wraps a preset chip (its mouse and touch gestures, its drop zones and
// indicators), the chip that follows the pointer and the list's auto-scroll near its edges.
//
// The drag is the rows' own, not the platform's: the pressed row keeps the pointer and asks the
// window which row lies under it, so that the chip, the indicators and the auto-scroll run on the
// nearest ClockScope's clock and a test moves them in virtual time.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/state/qor/qor_preset_order_rules.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"

namespace zumbralo {

class ProviderContainer;
class QorReorderIndicator;
class QorReorderChip;

// Which preset is being dragged and where it would land now; both none while no drag runs. One per
// rail, shared by its rows.
class QorReorderDrag : public QObject {
  Q_OBJECT

 public:
  const std::optional<int>& dragging() const { return dragging_; }
  const std::optional<QorReorderTarget>& target() const { return target_; }
  // Stores both and tells the listeners, unless both are what is stored already.
  void set(std::optional<int> dragging, std::optional<QorReorderTarget> target);

 Q_SIGNALS:
  void changed();

 private:
  std::optional<int> dragging_;
  std::optional<QorReorderTarget> target_;
};

// Scrolls a list while a dragged row's pointer is within 48 px of its top or bottom edge: every
// 16 ms on the list's clock by up to 13 px at the edge (more beyond it), never past the list's
// ends. Fractions of a pixel add up over the ticks.
class QorReorderScroller {
 public:
  static constexpr Millis tick{16};

  // `controller` is the list's scroll view, `listKey` its object name.
  QorReorderScroller(KitScrollView* controller, QString listKey);
  ~QorReorderScroller();
  QorReorderScroller(const QorReorderScroller&) = delete;
  QorReorderScroller& operator=(const QorReorderScroller&) = delete;

  // The pointer's place on the screen.
  void update(QPointF pointer);
  void stop();

  KitScrollView* controller() const { return controller_; }
  const QString& listKey() const { return listKey_; }
  double speed() const { return speed_; }
  bool running() const { return timer_ != nullptr; }

 private:
  void step();

  QPointer<KitScrollView> controller_;
  QString listKey_;
  double speed_ = 0;
  double position_ = 0;
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<Timer> timer_;
};

// A user preset's row that can be dragged onto another and takes other rows dropped on it. A mouse
// drag starts once the pointer has moved the platform's drag distance; a finger, a pen or an
// unknown pointer first holds the row for 450 ms (a tap still reaches the chip inside). The chip
// that follows the pointer is keyed "qor-reorder-chip"; the row's indicator "qor-reorder-indicator".
class QorReorderRow : public QWidget {
  Q_OBJECT

 public:
  static constexpr Millis longPress{450};
  // Each way of the indicators' blink.
  static constexpr Millis blinkHalf{250};
  static constexpr double blinkLow = 0.35;
  // Where the chip's top left corner stands from the pointer.
  static constexpr QPoint chipOffset{12, -40};
  static constexpr double draggedOpacity = 0.3;

  struct Params {
    int index = 0;  // 0-49
    // The chip's first line: "P07 Clean".
    QString label{};
    QorReorderDrag* drag = nullptr;  // owned by the rail
    std::function<void(int dragged, QorReorderTarget target)> onDrop{};
    QWidget* child = nullptr;
    // The pointer's place on the screen, on every move of this row's drag.
    std::function<void(QPointF)> onDragUpdate{};
    std::function<void()> onDragStop{};
    // For the platform's wish for fewer animations; none blinks.
    ProviderContainer* container = nullptr;
  };

  enum class Indicator { none, swap, lineAbove, lineBelow };

  explicit QorReorderRow(Params params, QWidget* parent = nullptr);
  ~QorReorderRow() override;
  const Params& params() const { return params_; }
  // Takes new values; the child stays.
  void setParams(Params params);

  // What this row shows of the drag now, and how opaque it is in its blink.
  Indicator indicator() const { return indicator_; }
  double indicatorOpacity() const;
  bool blinking() const;
  // This row's own drag is under way.
  bool dragged() const { return dragged_; }
  QorReorderChip* chip() const { return chip_; }

  // The row as a drop target of a dragged preset at `pointer` (in this row's coordinates).
  void dragOver(int dragged, QPointF pointer);
  void dragLeave();
  void dropHere(int dragged);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class QorReorderCancelWatch;
  void watch(QObject* object);
  bool pointerEvent(QMouseEvent* event, bool onSelf);
  void startDrag(QPointF global);
  void moveDrag(QPointF global);
  void hover(QPointF global);
  // Ends this row's drag: dropped where the pointer is, or given up.
  void finishDrag(bool drop);
  void forgetPress();
  void listen();
  void rebuildIndicator();
  void placeIndicator();
  QorReorderRow* rowAt(QPointF global) const;

  Params params_;
  // The rail's drag, while it lives: the rail goes before its rows.
  QPointer<QorReorderDrag> drag_;
  QMetaObject::Connection listening_;
  // The press that may become a drag.
  bool pressed_ = false;
  bool holdForm_ = false;
  QPointF pressedAt_;
  QPointF pointer_;
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<Timer> hold_;
  // The drag under way.
  bool dragged_ = false;
  QPointer<QorReorderRow> over_;
  QPointer<QorReorderChip> chip_;
  QObject* cancelWatch_ = nullptr;
  Indicator indicator_ = Indicator::none;
  QPointer<QorReorderIndicator> indicatorView_;
};

// The card that follows the pointer: the row's label and where it would land ("Move to…", "Swap
// with P07", "Insert between P04 and P05"). It takes no pointer and tells the accessibility
// services nothing.
class QorReorderChip : public QWidget {
  Q_OBJECT

 public:
  // Room around the card for its shadow.
  static constexpr int shadow = 10;

  QorReorderChip(QString label, QorReorderDrag* drag, QWidget* parent);
  const QString& label() const { return label_; }
  QString hint() const;
  // Places the card's top left corner at `at` in the parent.
  void place(QPoint at);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refit();

  QString label_;
  QPointer<QorReorderDrag> drag_;
};

}  // namespace zumbralo
