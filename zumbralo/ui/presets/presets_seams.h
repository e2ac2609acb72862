// Stand-ins for the custom firmware's preset-order rows, under the names the preset rail and the
// phone preset bar call, until the rows' drag and drop is built. Each does the least: reordering
// is never offered, the rows only hold their chip (a drop they are given goes to the real
// confirmation, `qorConfirmAndReorder`).
#pragma once

#include <functional>
#include <memory>

#include <QCoroTask>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/qor/qor_preset_order_rules.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"

namespace zumbralo {

class KitScrollView;

// The drag state the reorder rows of one rail share.
class QorReorderDrag {
 public:
  int draggedIndex = -1;
  std::optional<QorReorderTarget> target;
};

// Scrolls a list while a dragged row's pointer is within 48 px of its top or bottom edge: every
// 16 ms on the list's clock by up to 13 px at the edge (more beyond it), never past the list's
// ends. Fractions of a pixel add up over the ticks.
class QorReorderScroller {
 public:
  static constexpr Millis tick{16};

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
  // How often stop() was called (a test's view of the scroller's end).
  int stops() const { return stops_; }

 private:
  void step();

  QPointer<KitScrollView> controller_;
  QString listKey_;
  double speed_ = 0;
  double position_ = 0;
  int stops_ = 0;
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<Timer> timer_;
};

// A preset row that another row may be dropped on; for now it only holds its child.
class QorReorderRow : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    int slotIndex = 0;  // 0-49
    QString dragLabel{};
    QorReorderDrag* drag = nullptr;  // owned by the rail
    std::function<void(int draggedIndex, QorReorderTarget target)> onDrop{};
    QWidget* child = nullptr;
    std::function<void(QPointF)> onDragUpdate{};
    std::function<void()> onDragEnd{};
  };

  explicit QorReorderRow(Params params, QWidget* parent = nullptr);
  const Params& params() const { return params_; }
  // Takes new values; the child stays.
  void setParams(Params params);

 private:
  Params params_;
};

}  // namespace zumbralo
