/*
 * Works out how large the knobs are and how they break into rows, then keeps the resulting widgets
 * alive across updates. The free functions are plain calculations on sizes, ids and parameters.
 * `KnobAreaView::set` is where they meet: it matches cells by key, reuses or makes their widgets,
 * corrects the row plan from measured widths, and lays the rows again only when the shape, the
 * order or a widget has changed. Reuse matters because a cell that is rebuilt loses whatever state
 * its widget held.
 */
#include "zumbralo/ui/editor/knob_area.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "zumbralo/model/ember_crate.h"
#include "zumbralo/ui/kit/tap_tempo_control.h"
#include "zumbralo/ui/kit/wrap_layout.h"

namespace zumbralo {

namespace {
// Used by the row arithmetic and by the layouts alike; if they differed, a planned row would not
// fit.
constexpr int kGap = 4;
constexpr int kPadding = 8;
}  // namespace

KnobSizing knobAreaSizing(EditorLayout layout, bool ampFaceOn, std::optional<double> maxWidth, int paramCount,
                          double extraWeight, std::optional<double> editorKnobSize) {
  const double maxKnob = editorKnobSize.value_or(100);
  std::optional<double> fitted;
  if (layout != EditorLayout::phone && !ampFaceOn && maxWidth && std::isfinite(*maxWidth)) {
    // Shares the width among the parameters and takes 24 off each for the space around a knob. At
    // 840 wide, 8 parameters give 800 / 8 - 24 = 76; 12 would give about 43 and are raised to 72;
    // 4 would give 176 and are cut to the largest knob.
    const double each = (*maxWidth - 40) / std::max(paramCount + extraWeight, 1.0) - 24;
    // The upper bound is lifted to at least 72 because `std::clamp` needs its bounds in order,
    // even when the largest knob is smaller.
    fitted = std::clamp(each, 72.0, std::max(72.0, maxKnob));
  }
  if (layout == EditorLayout::phone) return {.knobSize = 80, .fitted = fitted};
  return {.knobSize = fitted.value_or(maxKnob), .fitted = fitted};
}

KnobRowPlan knobRowPlan(double maxWidth, double cellWidth, int cellCount, double extraWeight, bool phone) {
  KnobRowPlan plan;
  // n cells have only n - 1 gaps, so one gap is added to the width before dividing: at 500 wide
  // with cells of 120, 504 / 124 gives 4. At least one cell is placed even if it is too wide.
  plan.perRow = std::max(1, static_cast<int>(std::floor((maxWidth + kGap) / (cellWidth + kGap))));
  // One cell counts as `extraWeight` when that is set, and as an ordinary cell otherwise.
  const double weighted = cellCount - 1 + (extraWeight > 0 ? extraWeight : 1);
  plan.rows = std::max(0, static_cast<int>(std::ceil(weighted / plan.perRow)));
  // Spreads the cells evenly instead of filling the first row: 6 cells at 4 per row need 2 rows
  // and become 3 and 3, not 4 and 2.
  plan.cellsPerRow = plan.rows < 2 || phone
                         ? cellCount
                         : static_cast<int>(std::ceil(static_cast<double>(cellCount) / plan.rows));
  return plan;
}

// Checks a plan made from one nominal cell width against the real widths, and adds rows until each
// one fits. Six cells of 180 planned as 3 and 3 need 548, too much for 500, so they become three
// rows of 2 at 364 each.
KnobRowPlan knobRowsFitted(KnobRowPlan plan, double maxWidth, const std::vector<int>& cellWidths, bool phone) {
  const int count = static_cast<int>(cellWidths.size());
  if (phone || count == 0) return plan;
  const auto fits = [&](int perRun) {
    for (int first = 0; first < count; first += perRun) {
      const int last = std::min(count, first + perRun);
      double line = kGap * (last - first - 1.0);
      for (int i = first; i < last; ++i) line += cellWidths[i];
      // A cell alone in its row passes even when too wide, since no further split could help it.
      if (last - first > 1 && line > maxWidth) return false;
    }
    return true;
  };
  int perRun = plan.cellsPerRow > 0 ? std::min(plan.cellsPerRow, count) : count;
  if (fits(perRun)) return plan;
  // Raising `rows` can leave `perRun` unchanged for a few rounds, but it reaches 1 at the latest
  // when there are as many rows as cells, which ends the loop.
  for (int rows = std::max(plan.rows, 1) + 1; perRun > 1 && !fits(perRun); ++rows) {
    perRun = (count + rows - 1) / rows;
  }
  plan.cellsPerRow = perRun;
  plan.rows = (count + perRun - 1) / perRun;
  return plan;
}

std::vector<EffectParameter> qorSceneParams(const EffectDefinition& definition) {
  std::vector<EffectParameter> out;
  for (const EffectParameter& p : definition.alg) {
    const bool knob = p.widgetType == WidgetType::knob || p.widgetType == WidgetType::eqBand;
    if (knob && p.algId >= 0 && p.algId <= 7) out.push_back(p);
  }
  return out;
}

QString parameterKey(int block, std::optional<std::int64_t> selectedId, const EffectParameter& parameter) {
  QString key = QStringLiteral("param-%1-%2-%3")
                    .arg(block)
                    .arg(selectedId ? QString::number(*selectedId) : QStringLiteral("none"))
                    .arg(parameter.algId);
  // The mask keeps apart parameters that share an `algId`. Block 4, model 418, parameter 2 with
  // mask 1 gives "param-4-418-2-b1"; without a selection the model part is "none".
  if (parameter.mask) key += QStringLiteral("-b%1").arg(*parameter.mask);
  return key;
}

std::optional<int> userIrSlotIndex(std::int64_t id) {
  if (id >= 416 && id <= 420) return static_cast<int>(id - 416);
  // The second range continues the count after a gap at 421: 420 is index 4, 422 is index 5 and
  // 426 is index 9.
  if (id >= 422 && id <= 426) return static_cast<int>(id - 422 + 5);
  return std::nullopt;
}

std::optional<int> cloneSlotIndex(std::int64_t id) {
  if (id >= 901 && id <= 910) return static_cast<int>(id - 901);
  return std::nullopt;
}

bool usesQorSlotActions(int slotIndex, bool longNames) { return slotIndex > 4 || longNames; }

bool parameterShown(int block, const EffectDefinition& definition, const EffectParameter& parameter, bool cinderVane,
                    bool namEdition, bool tempoV3) {
  // Only the Ember Crate's tempo parameters can be hidden, and only with `cinderVane` outside the
  // NAM edition. For those, `tempoV3` and the block then decide.
  if (!cinderVane || namEdition || !isEmberCrateTempoParam(definition, parameter)) return true;
  return tempoV3 && qorCvTempoV3Keeps(block, definition, parameter);
}

std::optional<TapTempoSetup> tapTempoSetupOf(int block, bool tempoV3, const EffectDefinition& definition,
                                             const QorBlockValues& values, bool cinderVane) {
  if (block != 7 || tempoV3) return std::nullopt;
  // The time parameter is recognised by `algId` 1 alone, and its value is looked up under the same
  // number below.
  const auto it = std::find_if(definition.alg.begin(), definition.alg.end(),
                               [](const EffectParameter& p) { return p.algId == 1; });
  if (it == definition.alg.end()) return std::nullopt;
  const EffectParameter& time = *it;
  const bool synced = !cinderVane && qorParamSynced(time, values, false);
  const Number* value = values.find(1);
  // A value not yet in the block's values falls back to the parameter's default.
  const double ms = value ? value->toDouble() : time.defaultValue.toDouble();
  return TapTempoSetup{.minMs = static_cast<int>(std::lround(time.min ? time.min->toDouble() : 20)),
                       .maxMs = static_cast<int>(std::lround(time.max ? time.max->toDouble() : 1000)),
                       .valueMs = synced ? 0 : static_cast<int>(std::lround(ms)),
                       .enabled = !synced};
}

QWidget* knobAreaRows(std::vector<QWidget*> cells, const KnobRowPlan& plan, bool phone) {
  auto* area = new QWidget;
  area->setObjectName(QStringLiteral("knob-rows"));
  auto* column = new QVBoxLayout(area);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kGap);
  // On phone, or without a usable plan, all the cells share a single row widget.
  const std::size_t perRow = phone || plan.cellsPerRow <= 0 ? std::max<std::size_t>(cells.size(), 1)
                                                            : static_cast<std::size_t>(plan.cellsPerRow);
  int n = 0;
  for (std::size_t first = 0; first < cells.size(); first += perRow) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("knob-row-%1").arg(n++));
    auto* wrap = new WrapLayout(row, kGap);
    for (std::size_t i = first; i < std::min(cells.size(), first + perRow); ++i) wrap->addWidget(cells[i]);
    column->addWidget(row);
  }
  return area;
}

KnobAreaView::KnobAreaView(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  // The area's only side padding: the row plan counts on the width less these 16 px.
  layout->setContentsMargins(kPadding, 0, kPadding, 0);
}

QWidget* KnobAreaView::cell(const QString& key) const {
  const auto it = cells_.find(key);
  // The stored pointer turns null if the widget was destroyed elsewhere, so that case also returns
  // null.
  return it == cells_.end() ? nullptr : it->second.data();
}

void KnobAreaView::set(std::vector<KnobAreaCell> cells, const KnobRowPlan& plan, bool phone) {
  set(std::move(cells), KnobArrangement{.plan = plan, .phone = phone});
}

bool KnobAreaView::sameShape(const KnobArrangement& arrangement) const {
  if (!rows_ || arrangement.kind != kind_ || arrangement.phone != phone_) return false;
  // The plan counts only for plain rows; the other arrangements do not use it, so a changed plan
  // must not make them rebuild.
  return arrangement.kind != KnobArrangement::Kind::rows || plan_ == arrangement.plan;
}

// The order of the steps matters: cells are matched first, then measured, then compared with the
// stored shape, and only then are the members overwritten and the old widgets deleted. Keys must
// be unique within one call, because the maps hold one widget for each key.
void KnobAreaView::set(std::vector<KnobAreaCell> cells, KnobArrangement arrangement) {
  using Kind = KnobArrangement::Kind;
  std::map<QString, QPointer<QWidget>> next;
  std::map<QString, QString> signatures;
  std::vector<QString> order;
  std::vector<QWidget*> shown;
  bool fresh = false;
  for (KnobAreaCell& c : cells) {
    QPointer<QWidget> kept = cells_.count(c.key) ? cells_[c.key] : QPointer<QWidget>();
    QWidget* w = kept;
    const bool sameBuild = signatures_.count(c.key) && signatures_[c.key] == c.signature;
    // An updatable cell keeps its widget even when its signature has changed. Without an `update`,
    // a changed signature is what forces a new widget.
    if (w && c.update) {
      c.update(w);
    } else if (!w || !sameBuild) {
      w = c.make();
      w->setObjectName(c.key);
      fresh = true;
    }
    next[c.key] = w;
    signatures[c.key] = c.signature;
    order.push_back(c.key);
    shown.push_back(w);
  }
  if (arrangement.kind == Kind::rows && arrangement.maxWidth) {
    std::vector<int> widths;
    for (QWidget* w : shown) {
      // Styles and fonts must be applied before the size hint is asked for, or the widths would be
      // those of an unstyled widget.
      w->ensurePolished();
      // The width a layout gives the cell: its wish, never below its least.
      const QSize wish = w->sizeHint().expandedTo(w->minimumSizeHint()).boundedTo(w->maximumSize());
      widths.push_back(wish.expandedTo(w->minimumSize()).width());
    }
    // Must come before `sameShape`, which compares this final plan with the one in use.
    arrangement.plan = knobRowsFitted(arrangement.plan, *arrangement.maxWidth, widths, arrangement.phone);
  }
  // `next` is copied, not moved, because `dropGone` still looks widgets up in it; an emptied map
  // would make it delete the kept cells too.
  std::map<QString, QPointer<QWidget>> old = std::exchange(cells_, next);
  const auto dropGone = [&] {
    for (auto& [key, w] : old) {
      const auto it = next.find(key);
      // Also deletes a widget that was replaced under the same key. The guarded pointer skips
      // those already destroyed.
      if (w && (it == next.end() || it->second != w)) delete w.data();
    }
  };
  // Both comparisons need the previous call's members, so they stand before the assignments below.
  const bool same = sameShape(arrangement);
  const bool keepRows = same && !fresh && order == order_;
  signatures_ = std::move(signatures);
  order_ = std::move(order);
  plan_ = arrangement.plan;
  phone_ = arrangement.phone;
  kind_ = arrangement.kind;
  const auto tapParams = [&] {
    return TapTempoControl::Params{.enabled = arrangement.tap.enabled,
                                   .minMs = arrangement.tap.minMs,
                                   .maxMs = arrangement.tap.maxMs,
                                   .valueMs = arrangement.tap.valueMs,
                                   .onChanged = arrangement.onTap,
                                   .extra = shown,
                                   .compact = arrangement.phone};
  };
  // Comes before the `keepRows` shortcut, since the tap values may have changed although the cells
  // are the same.
  if (same && arrangement.kind == Kind::tapTempo && tap_) {
    // The control lays out its own cells: it lets go of the gone ones before they go.
    tap_->setParams(tapParams());
    dropGone();
    return;
  }
  // The same widgets in the same order already show their new values through `update`, so the
  // layout can stay.
  if (keepRows) {
    dropGone();
    return;
  }
  // The rows are laid anew: the kept cells wait here while the old rows go.
  for (QWidget* w : shown) {
    // Without this the kept cells would be destroyed as children of the old rows. New cells have
    // no parent yet and can wait as they are.
    if (w->parent()) w->setParent(this);
  }
  dropGone();
  delete rows_;
  switch (arrangement.kind) {
    case Kind::rows: rows_ = knobAreaRows(shown, arrangement.plan, arrangement.phone); break;
    case Kind::ampFaceRow: rows_ = ampFaceRow(shown); break;
    case Kind::tapTempo: {
      auto* tap = new TapTempoControl(tapParams());
      tap->setObjectName(QStringLiteral("tap-tempo"));
      tap_ = tap;
      rows_ = tap;
      break;
    }
  }
  layout()->addWidget(rows_);
  // Qt does not show a child added to a parent that is already visible, and `setParent` hides the
  // widget it moves, so the rows and the cells are shown explicitly.
  rows_->show();
  for (QWidget* w : shown) w->show();
}

QWidget* ampFaceRow(std::vector<QWidget*> cells) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("amp-face-row"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(kGap);
  // Cells of different heights line up at their top edges, in one line that does not wrap.
  for (QWidget* cell : cells) line->addWidget(cell, 0, Qt::AlignTop);
  return row;
}

}  // namespace zumbralo
