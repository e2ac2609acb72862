// ChainView: the current preset's effect chain as a row of module cards in the pedal's order,
// wrapped onto lines where it does not fit. A tap selects the block the module editor edits, a
// card's LED switches the block, and a cell dragged onto another moves its group there (the amp
// block's four modules move as one and are never dragged themselves). On the NAM edition it shows
// the edition's fixed chain, which cannot be reordered. It keeps no state of its own: every change
// of the app state builds it anew.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QMimeData>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/chain/chain_model.h"

namespace zumbralo {

class ChainView : public QWidget {
  Q_OBJECT

 public:
  // The hold after which a drag starts in the long-press form.
  static constexpr Millis longPress{250};
  // Below this window width the cards are compact.
  static constexpr int compactBelow = 520;

  // Runs a drag of `data` showing `image` with the pointer at `hotSpot` in it, until it is dropped
  // or given up. The view's own runner is Qt's drag and drop; tests put theirs in.
  using DragRunner = std::function<void(QWidget* source, QMimeData* data, const QPixmap& image, QPoint hotSpot)>;

  explicit ChainView(ProviderContainer& container, QWidget* parent = nullptr);
  ~ChainView() override;

  // Drags start after a 250 ms hold instead of on the first horizontal move (the chain-order
  // dialog of the phone layout).
  void setLongPressDrag(bool on);
  bool longPressDrag() const { return longPressDrag_; }
  void setDragRunner(DragRunner runner);

  const ChainModel& model() const { return model_; }
  bool compact() const { return compact_; }
  // The drag under way, while one is.
  const std::optional<ChainDrag>& dragging() const { return dragging_; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Cell;
  friend class Cell;

  void rebuild();
  QWidget* buildStandard();
  QWidget* buildNam();
  QWidget* cardOf(const ChainCard& card);
  void watchWindow();
  void startDrag(Cell* cell, QPoint grabbedAt);
  void drop(const ChainDrag& drag, int target);

  ProviderContainer& container_;
  ChainModel model_;
  bool longPressDrag_ = false;
  bool compact_ = false;
  DragRunner dragRunner_;
  std::optional<ChainDrag> dragging_;
  QPointer<QWidget> content_;
  // Contents replaced while a drag runs: its source may be among them.
  std::vector<QPointer<QWidget>> retired_;
  QPointer<QWidget> watchedWindow_;
};

}  // namespace zumbralo
