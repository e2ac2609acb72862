// The Global EQ card of the settings: one EQ after the whole chain of every preset, with its model,
// its switch, its knobs and its curve, and on firmware with stored slots the slot bar that recalls,
// renames and copies them. An edit shows at once and goes to the pedal once the user has paused
// for 350 ms; the model and the switch go at once. One write runs at a time: an edit made while one
// runs goes next, the latest winning, so that one write's read-back never meets another's write. A
// card closed while an edit waits sends it still, without a view, when the risk notice was already
// accepted (a failure goes to the status line); else the edit is dropped.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "zumbralo/qor/qor_geq.h"
#include "zumbralo/qor/qor_ops.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo {

class EqCurve;
class KitText;
class KnobControl;
class ProviderContainer;
class ZumbButton;
class ZumbToggle;
template <typename T>
class ZumbDropdown;

// Four chips (one per slot, the active one filled), a rename button for the active slot and
// "Copy to…".
class QorGeqSlotBar : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    std::array<QString, 4> labels{};
    int active = 0;
    bool narrow = false;
    std::function<void(int)> onSelect{};
    std::function<void()> onRename{};
    std::function<void()> onCopy{};
  };
  explicit QorGeqSlotBar(Params params, QWidget* parent = nullptr);
  const Params& params() const { return params_; }

  // The chips share one line with the edit and copy buttons where they all fit at the chips'
  // least width, else the buttons take a line of their own under the chips, at the right.
  bool oneLine(int width) const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int chipLeast() const;
  int actionsWidth() const;
  int gap() const;

  Params params_;
  std::vector<QWidget*> chips_;
  QWidget* rename_ = nullptr;
  QWidget* copy_ = nullptr;
};

// "Copy the Global EQ to…": a button per other slot; answers its index, or nothing.
class QorGeqCopyDialog : public QWidget {
  Q_OBJECT

 public:
  QorGeqCopyDialog(QString activeLabel, std::vector<std::pair<int, QString>> others, std::function<void(int)> chosen,
                   std::function<void()> cancel, QWidget* parent = nullptr);
};

// "Rename Global EQ slot N": a field limited to printable ASCII and the longest name; answers the
// trimmed name, or nothing.
class QorGeqSlotNameDialog : public QWidget {
  Q_OBJECT

 public:
  QorGeqSlotNameDialog(int slot, QString name, int nameMax, std::function<void(QString)> done,
                       std::function<void()> cancel, QWidget* parent = nullptr);
};

// Opens the dialogs over `context`.
QCoro::Task<std::optional<int>> showQorGeqCopyDialog(QWidget* context, QString activeLabel,
                                                     std::vector<std::pair<int, QString>> others);
QCoro::Task<std::optional<QString>> showQorGeqSlotNameDialog(QWidget* context, int slot, QString name, int nameMax);

class QorGlobalEqSection : public QWidget {
  Q_OBJECT

 public:
  static constexpr Millis debounce{350};
  static constexpr int narrowBelow = 600;

  explicit QorGlobalEqSection(ProviderContainer& container, QWidget* parent = nullptr);
  ~QorGlobalEqSection() override;

  // The edit the pedal has not confirmed yet, and what the card shows.
  const std::optional<QorGeqState>& pending() const { return pending_; }
  std::optional<QorGeqState> shown() const;
  // A knob's value set from the knob, the switch or the curve.
  void setValue(std::int64_t index, double value);

  struct CommitQueue;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void read();
  void refresh();
  void rebuild();
  void edit(QorGeqState state, bool now);
  void enqueue(QorGeqState state);
  QCoro::Task<void> flush();
  QCoro::Task<void> slotAction(std::function<QCoro::Task<QorOpResult>()> op, QString failureTitle);
  void startSlotAction(std::function<QCoro::Task<QorOpResult>()> op, QString failureTitle);
  void rename();
  void copy();
  bool narrow() const;
  friend QCoro::Task<void> runQorGeqCommits(ProviderContainer& container, std::shared_ptr<CommitQueue> queue,
                                             QPointer<QorGlobalEqSection> view);

  ProviderContainer& container_;
  std::shared_ptr<Clock> clock_;
  Timer timer_;
  std::shared_ptr<CommitQueue> queue_;
  std::optional<QorGeqState> pending_;
  QWidget* body_ = nullptr;
  // The shape the body was built for; values change in place.
  struct Shape;
  std::unique_ptr<Shape> builtShape_;
  EqCurve* curve_ = nullptr;
  std::vector<std::pair<std::int64_t, KnobControl*>> knobs_;
  std::vector<std::pair<std::int64_t, ZumbToggle*>> switches_;
  ZumbToggle* onSwitch_ = nullptr;
  ZumbDropdown<int>* model_ = nullptr;
  QWidget* slotBarSlot_ = nullptr;
};

}  // namespace zumbralo
