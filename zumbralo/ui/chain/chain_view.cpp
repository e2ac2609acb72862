/*
 * Draws the chain model as rows of module cards and turns gestures on them into edits of the app
 * state. Each new model, theme change or crossing of the compact width throws the cards away and
 * builds them again from the stored model. In the standard chain each group sits in a cell that is
 * a drop target and, for single cards, also a drag source. A drop only starts a reorder; the view
 * changes when the model does. Since a rebuild can happen in the middle of a drag, the old widgets
 * are kept until that drag has ended.
 */
#include "zumbralo/ui/chain/chain_view.h"

#include <cmath>

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "zumbralo/ui/qor/qor_block_actions.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_edits.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/ui/nam/nam_store_views.h"
#include "zumbralo/state/nam/nam_shed.h"
#include "zumbralo/ui/chain/module_card.h"
#include "zumbralo/ui/kit/amp_cab_miniature.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/wrap_layout.h"

namespace zumbralo {

namespace {

constexpr int kLineGap = 8;
// The opacities of a dragged cell's picture and of the cell it leaves behind.
constexpr double kDragImageOpacity = 0.9;
constexpr double kLeftBehindOpacity = 0.3;

void runQtDrag(QWidget* source, QMimeData* data, const QPixmap& image, QPoint hotSpot) {
  // Qt deletes the drag once it is over.
  auto* drag = new QDrag(source);
  // The drag takes ownership of the data.
  drag->setMimeData(data);
  drag->setPixmap(image);
  drag->setHotSpot(hotSpot);
  // Returns only when the drag is over, though events, and with them rebuilds of the view, may be
  // handled in the meantime.
  drag->exec(Qt::MoveAction);
}

// `content` and, unless it is the last, a connector after it, kept together in one row.
QWidget* rowOf(QWidget* content, bool connectorBefore, bool connectorAfter) {
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  // The NAM chain and the amp block put the connector before a card, the cells after it; either
  // way it moves to a new line together with its card.
  if (connectorBefore) line->addWidget(new ChainConnector, 0, Qt::AlignVCenter);
  line->addWidget(content, 1);
  if (connectorAfter) line->addWidget(new ChainConnector, 0, Qt::AlignVCenter);
  return row;
}

}  // namespace

// One cell of the standard chain: the drag source around its row (unless it is the amp block or a
// preset loads) and the drop target around all of it.
class ChainView::Cell : public QWidget {
 public:
  // The content lies inside the row. The row, connector included, fills the cell, while the
  // content alone is what a drag pictures.
  Cell(ChainView* view, int index, std::vector<std::string> names, bool draggable, QWidget* content, QWidget* row)
      : view_(view), index_(index), names_(std::move(names)), draggable_(draggable), content_(content) {
    setObjectName(chainCellKey(names_));
    setAcceptDrops(true);
    holdRow(row);
  }

  int index() const { return index_; }
  const std::vector<std::string>& names() const { return names_; }
  QWidget* content() const { return content_; }
  bool highlighted() const { return highlighted_; }

  // Where the drag source listens: every card frame of the content.
  void listenTo(QWidget* frame) {
    if (draggable_) frame->installEventFilter(this);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!highlighted_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(qcolorAt(appTheme(this).screen.accent, 0.13));
    p.drawRoundedRect(QRectF(rect()), 10, 10);
  }

  // Follows a press on a card's frame without consuming it, so the card still sees its clicks;
  // only the move that has started a drag is swallowed.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* frame = qobject_cast<QWidget*>(watched);
    if (!frame) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) break;
        // Kept in the cell's coordinates, which startDrag maps on to the content.
        pressedAt_ = frame->mapTo(this, e->position().toPoint());
        pressed_ = true;
        if (view_->longPressDrag_) {
          clock_ = ClockScope::of(this);
          hold_ = std::make_unique<Timer>(*clock_);
          hold_->start(ChainView::longPress, [this] {
            // The press ends here, because the drag takes over the mouse from now on.
            pressed_ = false;
            view_->startDrag(this, pressedAt_);
          });
        }
        break;
      }
      case QEvent::MouseMove: {
        if (!pressed_) break;
        const QPoint at = frame->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint());
        const QPoint moved = at - pressedAt_;
        const int slop = QApplication::startDragDistance();
        if (view_->longPressDrag_) {
          // Moving away before the hold is over is no long press.
          if (moved.manhattanLength() > slop) endPress();
          break;
        }
        // The drag needs a mostly sideways move. With a drag distance of 10, a move of (12, 5)
        // starts it and (12, 15) does not, but the press stays open and a later move can still
        // start it.
        if (std::abs(moved.x()) >= slop && std::abs(moved.x()) >= std::abs(moved.y())) {
          endPress();
          view_->startDrag(this, pressedAt_);
          // By now the cell may have been destroyed or put up for deletion by the drag's closing
          // rebuild, so no member is touched after the call.
          return true;
        }
        break;
      }
      case QEvent::MouseButtonRelease: endPress(); break;
      default: break;
    }
    return false;
  }

  void dragEnterEvent(QDragEnterEvent* event) override { judge(event); }
  void dragMoveEvent(QDragMoveEvent* event) override { judge(event); }
  void dragLeaveEvent(QDragLeaveEvent*) override { setHighlighted(false); }
  void dropEvent(QDropEvent* event) override {
    setHighlighted(false);
    // Judged again at the drop, since a preset may have begun to load after the last move.
    const std::optional<ChainDrag> drag = accepted(event->mimeData());
    if (!drag) {
      event->ignore();
      return;
    }
    event->acceptProposedAction();
    view_->drop(*drag, index_);
  }

 private:
  void holdRow(QWidget* row) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(row);
  }

  void endPress() {
    pressed_ = false;
    hold_.reset();
  }

  // The drag this cell takes: a chain cell's, from another index, while no preset loads.
  std::optional<ChainDrag> accepted(const QMimeData* data) const {
    if (!data || view_->model_.loading || !data->hasFormat(kChainCellMime)) return std::nullopt;
    std::optional<ChainDrag> drag = decodeChainDrag(data->data(kChainCellMime).toStdString());
    // Data that cannot be decoded and a drop on the cell's own place are both turned down, so such
    // a cell is not highlighted either.
    if (!drag || drag->index == index_) return std::nullopt;
    return drag;
  }

  // Serves the enter event too, which Qt derives from the move event.
  void judge(QDragMoveEvent* event) {
    const bool takes = accepted(event->mimeData()).has_value();
    setHighlighted(takes);
    if (takes) event->acceptProposedAction();
    else event->ignore();
  }

  void setHighlighted(bool on) {
    if (highlighted_ == on) return;
    highlighted_ = on;
    setProperty("highlighted", on);
    update();
  }

  ChainView* view_;
  int index_;
  std::vector<std::string> names_;
  bool draggable_;
  QWidget* content_;
  bool highlighted_ = false;
  bool pressed_ = false;
  QPoint pressedAt_;
  // The timer is built on this clock, so the clock is declared first: members are destroyed in
  // reverse order, and the timer goes before it.
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<Timer> hold_;
};

ChainView::ChainView(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), dragRunner_(runQtDrag) {
  setObjectName(QStringLiteral("chain-view"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The two stretches centre the content vertically; rebuild() inserts it between them, at index
  // 1.
  column->addStretch(1);
  column->addStretch(1);
  bindProvider(this, container_, chainModelProvider, [this](const ChainModel& model) {
    model_ = model;
    rebuild();
  });
}

ChainView::~ChainView() = default;

// The cells look at the flag during the press itself, so a change needs no rebuild.
void ChainView::setLongPressDrag(bool on) { longPressDrag_ = on; }

// The runner must return only when the drag is over, because startDrag clears its drag state right
// after the call. It also has to see to the mime data, which startDrag does not delete.
void ChainView::setDragRunner(DragRunner runner) { dragRunner_ = std::move(runner); }

bool ChainView::event(QEvent* event) {
  // The top-level window can differ after a show or a new parent, so the watch is renewed at both.
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) watchWindow();
  // The cards take a few colours when they are made: a new theme makes them again.
  if (event->type() == themeChangeEvent()) rebuild();
  return QWidget::event(event);
}

bool ChainView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watchedWindow_ && event->type() == QEvent::Resize) {
    const bool compact = watchedWindow_->width() < compactBelow;
    // Only crossing the limit rebuilds; other resizes leave the cards alone.
    if (compact != compact_) rebuild();
  }
  return QWidget::eventFilter(watched, event);
}

void ChainView::watchWindow() {
  QWidget* top = window();
  // A view that is its own window has nothing to watch, and one already watched must not be set up
  // again.
  if (top == this || top == watchedWindow_) return;
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  watchedWindow_ = top;
  top->installEventFilter(this);
  // The new window may already be on the other side of the limit, with no resize to follow.
  if ((top->width() < compactBelow) != compact_) rebuild();
}

void ChainView::rebuild() {
  // A view without a surrounding window counts as not compact, whatever its own width.
  compact_ = window() != this && window()->width() < compactBelow;
  auto* column = static_cast<QVBoxLayout*>(layout());
  if (content_) {
    column->removeWidget(content_);
    content_->hide();
    // A tap or a drop may be what rebuilt the view: the old cards go once their events are over,
    // and those of a drag under way (its source among them) once the drag is over.
    if (dragging_) retired_.push_back(content_);
    else content_->deleteLater();
  }
  content_ = nullptr;
  // Without a preset the old content is gone and nothing takes its place.
  if (!model_.hasState) return;
  content_ = model_.nam ? buildNam() : buildStandard();
  column->insertWidget(1, content_);
  content_->show();
}

QWidget* ChainView::buildStandard() {
  auto* chain = new QWidget;
  chain->setObjectName(QStringLiteral("chain"));
  auto* wrap = new WrapLayout(chain, 0, kLineGap);
  const int count = static_cast<int>(model_.cells.size());
  for (int i = 0; i < count; ++i) {
    const ChainCell& group = model_.cells[static_cast<std::size_t>(i)];
    // Stays empty for the amp block, so no frame of it can start a drag.
    std::vector<QWidget*> frames;
    QWidget* content = nullptr;
    if (group.ampBlock) {
      auto* block = new QWidget;
      auto* blockWrap = new WrapLayout(block, 0, kLineGap);
      for (std::size_t c = 0; c < group.cards.size(); ++c) {
        auto* card = static_cast<ModuleCard*>(cardOf(group.cards[c]));
        blockWrap->addWidget(rowOf(card, c > 0, false));
      }
      content = new AmpBlockBorder(block);
    } else {
      auto* card = static_cast<ModuleCard*>(cardOf(group.cards.front()));
      frames.push_back(card->frame());
      content = card;
    }
    const bool draggable = !group.ampBlock && !model_.loading;
    // Of five cells, indices 0 to 3 get a connector and index 4 none. The same index names the
    // cell as drag source and as drop target.
    auto* cell = new Cell(this, i, group.names, draggable, content, rowOf(content, false, i + 1 < count));
    for (QWidget* frame : frames) cell->listenTo(frame);
    // A rebuild during a drag makes a new cell for the dragged group, which has to be faded again.
    // It is found by its names, as its index may have changed.
    if (dragging_ && dragging_->names == group.names) setGroupOpacity(cell, kLeftBehindOpacity);
    wrap->addWidget(cell);
  }
  return chain;
}

QWidget* ChainView::buildNam() {
  auto* chain = new QWidget;
  chain->setObjectName(QStringLiteral("nam-chain"));
  auto* wrap = new WrapLayout(chain, 0, kLineGap);
  for (std::size_t i = 0; i < model_.namCards.size(); ++i) {
    wrap->addWidget(rowOf(cardOf(model_.namCards[i]), i > 0, false));
  }
  // Outside the wrap, so they take no place in it; shown with the chain.
  new NamStoreAutoRead(container_, chain);
  // As a child of the chain it is deleted together with it, so a rebuild leaves no second poller
  // behind for good.
  new NamShedPoller(container_, NamShedNotifier::kPeriod, chain);
  return chain;
}

QWidget* ChainView::cardOf(const ChainCard& card) {
  ModuleCard::Params p;
  p.forcedOff = card.forcedOff;
  // A miniature takes precedence over the speaker; with neither, no picture is set.
  if (card.miniature) {
    auto* mini = new AmpCabMiniature(*card.miniature);
    mini->setObjectName(QStringLiteral("chain-mini-%1").arg(card.miniature->id));
    p.picture = mini;
  } else if (card.speaker) {
    p.picture = speakerPicture(compact_ ? 30 : 40);
  }
  p.scene1 = card.scene1;
  p.scene2 = card.scene2;
  p.compact = compact_;
  p.moduleIndex = card.moduleIndex;
  p.name = QString::fromStdString(card.label);
  if (card.modelText) p.modelText = QString::fromStdString(*card.modelText);
  p.on = card.on;
  p.selected = card.selected;
  p.toggleEnabled = card.toggleEnabled;
  p.footswitch = card.footswitch;
  p.footswitchDefault = card.footswitchDefault;
  p.draggable = card.draggable;
  ProviderContainer& container = container_;
  // The callbacks capture the container and plain values, not the view or the card, which a
  // rebuild may replace. The container has to outlive the cards.
  p.onTap = [&container, select = card.tapSelects] { container.set(selectedModuleProvider, select); };
  if (card.toggleEnabled) {
    // The wanted state is fixed when the card is made, so two quick taps before a rebuild ask for
    // the same state and do not flip it twice.
    p.onToggle = [&container, slot = card.toggleSlot, on = card.toggleTo] {
      detach(qorToggleModuleFromUi(container, slot, on), "switching a block");
    };
  }
  auto* widget = new ModuleCard(std::move(p));
  widget->setObjectName(QString::fromStdString(card.key));
  return widget;
}

// Runs a whole drag, from the picture to the clean-up. The order matters: the drag is recorded
// before the runner starts, and cleared before the last rebuild.
void ChainView::startDrag(Cell* cell, QPoint grabbedAt) {
  if (dragging_ || model_.loading) return;
  const ChainDrag drag{.index = cell->index(), .names = cell->names()};
  QWidget* content = cell->content();
  const QPixmap shot = content->grab();
  QPixmap image(shot.size());
  // The picture keeps the pixel ratio of the grab: 200 by 100 pixels at ratio 2 show as 100 by 50,
  // and without the ratio they would show twice as large.
  image.setDevicePixelRatio(shot.devicePixelRatio());
  // A new pixmap has undefined content, so it is cleared before the translucent picture is drawn.
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setOpacity(kDragImageOpacity);
    p.drawPixmap(0, 0, shot);
  }
  auto* data = new QMimeData;
  data->setData(kChainCellMime, QByteArray::fromStdString(encodeChainDrag(drag)));
  // From here on a rebuild retires the old content instead of deleting it, and fades the new cell
  // of this group.
  dragging_ = drag;
  setGroupOpacity(cell, kLeftBehindOpacity);
  cell->update();
  // The view or the cell can be destroyed while the runner handles events, so both are checked
  // again afterwards.
  const QPointer<ChainView> alive(this);
  const QPointer<Cell> source(cell);
  // The hot spot is the grabbed point in the content's coordinates, so the picture stays under the
  // pointer where it was taken.
  dragRunner_(this, data, image, content->mapFrom(cell, grabbedAt));
  if (!alive) return;
  dragging_.reset();
  if (source) setGroupOpacity(source, 1.0);
  // The list is emptied before the loop; entries that were destroyed in the meantime are null and
  // are skipped.
  for (const QPointer<QWidget>& old : std::exchange(retired_, {})) {
    if (old) old->deleteLater();
  }
  // Cells built during the drag are still faded; building them again with no drag recorded brings
  // them back to full opacity.
  rebuild();
}

void ChainView::drop(const ChainDrag& drag, int target) {
  if (model_.loading) return;
  // The order is read from the current state and not from the model, which holds only the
  // collapsed cells.
  const std::optional<DecodedPresetState> state = container_.read(currentPresetStateProvider);
  if (!state) return;
  std::optional<ChainGroups> order = chainOrderAfterDrop(state->chainOrder, drag, target);
  // No order means that the drop changes nothing, so no edit is started.
  if (!order) return;
  detach(reorderChain(container_, std::move(*order)), "reordering the chain");
}

}  // namespace zumbralo
