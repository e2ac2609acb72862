// Stand-ins for the custom firmware's preset-order rows and the community catalogue's LCD title,
// under the names the preset rail and the phone preset bar call, until those features are built.
// Each does the least: reordering is never offered, the rows only hold their chip, the undo bar is
// empty, the title shows the text it is given. The reorder dialog forwards to
// `presetsViewSeamsProvider`, whose stock value shows nothing; tests put scripted ones in its place.
#pragma once

#include <functional>

#include <QCoroTask>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QWidget>

#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/kit/kit_text.h"

namespace zumbralo {

class KitScrollView;

// The pedal can reorder its user presets from the rail right now.
extern const Provider<bool> qorReorderEnabledProvider;

struct PresetsViewSeams {
  std::function<QCoro::Task<void>(QWidget* context, int draggedIndex, int target)> qorConfirmAndReorder;

  static PresetsViewSeams none();
};

extern const StateProvider<PresetsViewSeams> presetsViewSeamsProvider;

// Asks for and writes the moved preset order.
QCoro::Task<void> qorConfirmAndReorder(QWidget* context, ProviderContainer& container, int draggedIndex, int target);

// The drag state the reorder rows of one rail share.
class QorReorderDrag {
 public:
  int draggedIndex = -1;
  int target = -1;
};

// Scrolls a list while a dragged row is near its edges.
class QorReorderScroller {
 public:
  QorReorderScroller(KitScrollView* controller, QString listKey);
  ~QorReorderScroller();
  QorReorderScroller(const QorReorderScroller&) = delete;
  QorReorderScroller& operator=(const QorReorderScroller&) = delete;

  void update(QPointF pointer);
  void stop();

  KitScrollView* controller() const { return controller_; }
  const QString& listKey() const { return listKey_; }
  // How often stop() was called (a test's view of the scroller's end).
  int stops() const { return stops_; }

 private:
  KitScrollView* controller_;
  QString listKey_;
  int stops_ = 0;
};

// A preset row that another row may be dropped on; for now it only holds its child.
class QorReorderRow : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    int slotIndex = 0;  // 0-49
    QString dragLabel{};
    QorReorderDrag* drag = nullptr;  // owned by the rail
    std::function<void(int draggedIndex, int target)> onDrop{};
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

// The bar that undoes the last preset-order write; empty until the preset order comes.
class QorReorderUndoBar : public QWidget {
  Q_OBJECT

 public:
  explicit QorReorderUndoBar(QWidget* parent = nullptr);
};

// The LCD's preset title: the text it is given, on one line (a tried community preset's name
// comes with the catalogue).
class CommunityLcdTitle : public KitText {
  Q_OBJECT

 public:
  CommunityLcdTitle(const QString& text, QFont font, Ink ink, QWidget* parent = nullptr);
};

}  // namespace zumbralo
