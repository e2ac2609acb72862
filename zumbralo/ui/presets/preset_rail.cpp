/*
 * Builds the side panel for choosing presets and keeps it in step with the state container. Every
 * bound provider leads to the same refresh(), which reads the state again, updates the fixed
 * controls and ends in refreshRows(). That makes new rows only when the listed presets or their
 * kind of row change, and otherwise gives the present rows new values. User actions go the other
 * way: they set a provider or start a detached task, and the panel follows when the providers
 * change.
 */
#include "zumbralo/ui/presets/preset_rail.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "zumbralo/model/editing_helpers.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/global_settings_ops.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/knob_control.h"
#include "zumbralo/ui/kit/lcd_panel.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_field.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/kit/zumb_surface.h"
#include "zumbralo/ui/presets/preset_chip.h"
#include "zumbralo/ui/presets/preset_picking.h"

namespace zumbralo {
namespace {

// The thickness of the divider rules. Layout margins take whole numbers, so 12 + kRule counts as
// 13 there.
constexpr double kRule = 1.5;

// Also decides whether a search counts as empty: one of spaces only does.
QString trimmed(const std::string& text) { return QString::fromStdString(text).trimmed(); }

// Paints a rule of the theme's divider along one edge.
void paintRule(QWidget* widget, Qt::Edge edge) {
  QPainter p(widget);
  const QColor colour = qcolor(appTheme(widget).divider);
  // The rule lies inside the widget: one 200 wide has its right rule from 198.5 to 200. Edges
  // other than right and bottom get the rule at the top.
  const QRectF r(widget->rect());
  switch (edge) {
    case Qt::RightEdge: p.fillRect(QRectF(r.width() - kRule, 0, kRule, r.height()), colour); break;
    case Qt::BottomEdge: p.fillRect(QRectF(0, r.height() - kRule, r.width(), kRule), colour); break;
    default: p.fillRect(QRectF(0, 0, r.width(), kRule), colour); break;
  }
}

// A box that draws a divider rule along one of its edges.
class RuledBox : public QWidget {
 public:
  explicit RuledBox(Qt::Edge edge) : edge_(edge) {}

 protected:
  void paintEvent(QPaintEvent*) override { paintRule(this, edge_); }

 private:
  Qt::Edge edge_;
};

// The search field owns its text; it starts with the search the lists filter by, so that a rail
// made again (the phone drawer opened anew) never hides a filter behind an empty field.
class PresetSearchField : public ZumbRecess {
 public:
  PresetSearchField(QWidget* row, TextEditingController* text)
      : ZumbRecess(row, {.radius = 8, .padding = {8, 0, 8, 0}}) {
    // Ties the text's life to this box, since the field works on it through a plain pointer.
    text->setParent(this);
  }

  // Makes the row before the box, because the base class wants its content in the constructor. The
  // inner field goes back through `field`, while the returned box is what belongs in the layout.
  static PresetSearchField* make(ProviderContainer& container, ZumbField** field) {
    auto* text = new TextEditingController(QString::fromStdString(container.read(presetSearchProvider)));
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(new PresetIcon("search", 18, [](const AppTheme& t) { return qcolor(t.wellInkDim); }));
    // The callback outlives this call, so it keeps a pointer to the container, which must outlive
    // the field. Each change of the text goes straight to the provider, and the rail's binding
    // then filters the list.
    ProviderContainer* c = &container;
    *field = new ZumbField({.controller = text,
                            .font = kitFont(14, 400),
                            .textAlign = Qt::AlignLeft,
                            .autofocus = false,
                            .hint = QString("Search presets"),
                            .onChanged = [c](const QString& typed) { c->set(presetSearchProvider, typed.toStdString()); },
                            .padding = {0, 11, 0, 11},
                            .recessed = false});
    (*field)->setObjectName("preset-search");
    line->addWidget(*field, 1);
    return new PresetSearchField(row, text);
  }
};

class RailFooter : public QWidget {
 public:
  RailFooter() {
    setObjectName("preset-rail-footer");
    auto* column = new QVBoxLayout(this);
    // The larger top margin leaves room for the rule that paintEvent() draws there.
    column->setContentsMargins(12, 12 + kRule, 12, 12);
    column->setSpacing(2);
    auto muted = [](const AppTheme& t) { return qcolor(t.inkMuted); };
    auto dim = [](const AppTheme& t) { return qcolor(t.inkDim); };
    column->addWidget(new KitText({.spans = {{"Helvaran Qor"}}, .font = railStyle(11, 600, 0.5), .ink = muted, .align = Qt::AlignHCenter}));
    // One text of two lines (a line separator: the text layout takes no newline).
    const QString credit = QString("Based on Zumbralo 1.0.8") + QChar(QChar::LineSeparator) + "with thanks to its author";
    column->addWidget(new KitText({.spans = {{credit}}, .font = railStyle(10, 500, 0.5), .ink = dim, .align = Qt::AlignHCenter}));
  }

 protected:
  void paintEvent(QPaintEvent*) override { paintRule(this, Qt::TopEdge); }
};

}  // namespace

PresetRail::PresetRail(ProviderContainer& container, Params params, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("preset-rail");
  setFixedWidth(static_cast<int>(std::lround(params.width.value_or(defaultWidth))));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, kRule, 0);
  column->setSpacing(0);
  // Sets list_ and the other controls, so it has to run before the scroller is made and before the
  // first refresh().
  connected_ = buildConnected(params.showMasterVolume);
  filler_ = new QWidget;
  // This box and the filler have the same stretch and refresh() shows just one of them, so the
  // footer stays at the bottom with or without a connection.
  column->addWidget(connected_, 1);
  column->addWidget(filler_, 1);
  column->addWidget(new RailFooter);
  scroller_ = std::make_unique<QorReorderScroller>(list_, listKey);

  // Ignores the new value, as refresh() reads everything itself. A generic lambda has no single
  // signature, so each binding below wraps it in a std::function of its provider's type.
  auto again = [this](const auto&) { refresh(); };
  bindProvider(this, container_, connectionStateProvider, std::function<void(const bool&)>(again), false);
  bindProvider(this, container_, presetLoadingProvider, std::function<void(const bool&)>(again), false);
  bindProvider(this, container_, presetSelectingProvider, std::function<void(const bool&)>(again), false);
  bindProvider(this, container_, globalVolumeProvider, std::function<void(const int&)>(again), false);
  bindProvider(this, container_, currentPresetProvider, std::function<void(const std::optional<PresetRef>&)>(again), false);
  bindProvider(this, container_, presetNamesProvider,
               std::function<void(const std::map<PresetRef, std::string>&)>(again), false);
  bindProvider(this, container_, presetSearchProvider, std::function<void(const std::string&)>(again), false);
  bindProvider(this, container_, presetTabProvider, std::function<void(const PresetBank&)>(again), false);
  bindProvider(this, container_, presetFactoryBankProvider, std::function<void(const bool&)>(again), false);
  bindProvider(this, container_, qorReorderEnabledProvider, std::function<void(const bool&)>(again), false);
  // Fills the controls for the first time; until here the bank switch has no segments and the list
  // no rows.
  refresh();
}

PresetRail::~PresetRail() {
  // A drag that was scrolling the list ends with the rail.
  scroller_->stop();
}

// Creates the controls and stores them in members, but leaves their values to refresh(). The box
// has no parent yet; the constructor's layout takes it over.
QWidget* PresetRail::buildConnected(bool showMasterVolume) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // volume_ is made only in this branch, so other code has to test it before use, as refresh()
  // does.
  if (showMasterVolume) {
    auto* section = new RuledBox(Qt::BottomEdge);
    auto* around = new QVBoxLayout(section);
    around->setContentsMargins(14, 14, 14, 14 + kRule);
    volume_ = new KnobControl({.label = "Master Vol", .size = 120});
    volume_->setObjectName("rail-master-volume");
    around->addWidget(volume_, 0, Qt::AlignHCenter);
    column->addWidget(section);
  }

  auto* body = new QWidget;
  auto* inner = new QVBoxLayout(body);
  inner->setContentsMargins(10, 10, 10, 10);
  inner->setSpacing(8);
  // Kept through a base pointer; refresh() casts it back, so the type here and there must stay the
  // same.
  bank_ = new ZumbSegmented<PresetBank>({});
  bank_->setObjectName("preset-bank");
  inner->addWidget(bank_);
  inner->addWidget(PresetSearchField::make(container_, &search_));
  auto* undo = new QorReorderUndoBar(container_);
  inner->addWidget(undo);
  content_ = new QWidget;
  auto* rows = new QVBoxLayout(content_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(PresetChip::gap);
  list_ = new KitScrollView(content_);
  list_->setObjectName(listKey);
  inner->addWidget(new LcdPanel(list_, {.padding = {5, 5, 5, 5}, .radius = 12, .bezel = 5, .glow = true}), 1);
  column->addWidget(body, 1);
  return box;
}

// The list's look holds finished colours, not a link to the theme, so it is set again on a theme
// change and whenever the rail is shown.
bool PresetRail::event(QEvent* event) {
  if (event->type() == themeChangeEvent() || event->type() == QEvent::Show) applyLook();
  return QWidget::event(event);
}

void PresetRail::applyLook() {
  list_->setLook(presetListLook(appTheme(this)));
}

void PresetRail::paintEvent(QPaintEvent*) { paintRule(this, Qt::RightEdge); }

// Can run at any time and any number of times, since it works only from what the container holds
// now.
void PresetRail::refresh() {
  ProviderContainer& c = container_;
  const bool connected = c.read(connectionStateProvider);
  connected_->setVisible(connected);
  filler_->setVisible(!connected);
  const bool loading = c.read(presetLoadingProvider);
  if (volume_) {
    // Starts from the knob's present params so that the label and size given at construction
    // survive.
    KnobControl::Params knob = volume_->params();
    knob.value = c.read(globalVolumeProvider);
    knob.min = 0;
    knob.max = 100;
    knob.step = 1;
    knob.reserveSceneRow = false;
    knob.enabled = !loading;
    ProviderContainer* container = &c;
    knob.onChanged = [container](double value) {
      // The knob reports a double and the setting takes a whole number: 49.6 is sent as 50. The
      // task is detached, so the knob does not wait for it.
      detach(setGlobalVolume(*container, static_cast<int>(std::lround(value))), "setting the master volume");
    };
    volume_->setParams(std::move(knob));
  }
  const bool factory = c.read(presetFactoryBankProvider);
  // Without the factory bank the user bank is shown and the stored tab is left untouched, so that
  // choice counts again once the bank is available.
  const PresetBank shown = shownPresetBank(factory, factory ? c.read(presetTabProvider) : PresetBank::user);
  bank_->setVisible(factory);
  ProviderContainer* container = &c;
  static_cast<ZumbSegmented<PresetBank>*>(bank_)->set({
      .value = shown,
      .segments = {{"Factory", PresetBank::factory}, {"User", PresetBank::user}},
      .onChanged = [container](PresetBank bank) { container->set(presetTabProvider, bank); },
      .height = 40,
      .expand = true,
  });
  refreshRows();
}

// Works in two steps: first make the rows fit the wanted list, then give each row its current
// values. A new name or selection that leaves the list the same needs only the second step.
void PresetRail::refreshRows() {
  ProviderContainer& c = container_;
  const std::string search = c.read(presetSearchProvider);
  const std::map<PresetRef, std::string> names = c.read(presetNamesProvider);
  const bool factory = c.read(presetFactoryBankProvider);
  const PresetBank shown = shownPresetBank(factory, factory ? c.read(presetTabProvider) : PresetBank::user);
  // Rows of a filtered list stand for no slot order: only the whole user bank can be reordered.
  const bool reorder = c.read(qorReorderEnabledProvider) && shown == PresetBank::user && trimmed(search).isEmpty();
  // The flag says whether the row can be dragged. It is part of the comparison below because a
  // plain chip and a reorder row are different widgets, and one cannot be turned into the other.
  std::vector<std::pair<PresetRef, bool>> wanted;
  for (const PresetRef& preset : listedPresets(shown, search, names)) {
    wanted.emplace_back(preset, reorder && preset.bank == PresetBank::user);
  }
  // When typing narrows nothing further, the lists are equal and the widgets stay, and with them a
  // press or drag in progress.
  if (wanted != shown_) {
    for (QWidget* row : rows_) {
      // Not deleted at once: a tap on this row may still be on its way out.
      row->hide();
      row->deleteLater();
    }
    rows_.clear();
    // The cast holds because buildConnected() gives content_ a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(content_->layout());
    for (const auto& [preset, isReorder] : wanted) {
      rows_.push_back(makeRow(preset, isReorder));
      layout->addWidget(rows_.back());
    }
    // rows_ and shown_ must match index by index, as the loop below reads both with the same i.
    shown_ = std::move(wanted);
  }
  // Rows are off only while something other than a preset selection loads. With loading and
  // selecting both true they stay on, so another preset can be tapped during a selection.
  const RowsShown now{.names = names,
                      .current = c.read(currentPresetProvider),
                      .enabled = !c.read(presetLoadingProvider) || c.read(presetSelectingProvider)};
  for (std::size_t i = 0; i < rows_.size(); ++i) updateRow(rows_[i], shown_[i].first, shown_[i].second, now);
}

// Makes an empty row of the right kind; updateRow() fills it in the same refresh. The reorder row
// wraps the chip, and all reorder rows share the rail's one drag_.
QWidget* PresetRail::makeRow(const PresetRef& preset, bool reorder) {
  auto* chip = new PresetChip({});
  chip->setObjectName(QString::fromStdString("preset-" + preset.label()));
  if (!reorder) return chip;
  // Reordering counts from 0 and preset numbers from 1, so number 7 has index 6.
  auto* row = new QorReorderRow({.index = preset.number - 1, .drag = &drag_, .child = chip, .container = &container_});
  row->setObjectName(QString::fromStdString("reorder-" + preset.label()));
  return row;
}

// `reorder` must be the flag the row was made with, since it decides which type the row is cast
// to.
void PresetRail::updateRow(QWidget* row, const PresetRef& preset, bool reorder, const RowsShown& now) {
  const auto named = now.names.find(preset);
  // A preset missing from the map gets no name, which is kept apart from an empty one; the chip
  // hides its name view for both.
  const std::optional<std::string> name = named == now.names.end() ? std::nullopt : std::optional(named->second);
  // The callbacks are stored in the row and may start work after the rail is gone, so they hold
  // this pointer, which turns null then, and not a bare `this`.
  QPointer<PresetRail> self(this);
  PresetChip::Params chip{
      .label = QString::fromStdString(preset.label()),
      .name = name ? std::optional(QString::fromStdString(*name)) : std::nullopt,
      .selected = now.current == preset,
      .enabled = now.enabled,
      .onTap = [self, preset] {
        if (self) detach(self->load(preset), "loading a preset");
      },
  };
  if (!reorder) {
    static_cast<PresetChip*>(row)->setParams(std::move(chip));
    return;
  }
  auto* reorderRow = static_cast<QorReorderRow*>(row);
  static_cast<PresetChip*>(reorderRow->params().child)->setParams(std::move(chip));
  const QString label = QString::fromStdString(preset.label());
  // Trimming drops the space left by an empty name: "P07" with no text after it stays "P07".
  const QString dragLabel = name ? trimmed(preset.label() + " " + *name) : label;
  ProviderContainer* container = &container_;
  // The scroller belongs to the rail, so the callbacks check `self` before they touch it.
  QorReorderScroller* scroller = scroller_.get();
  reorderRow->setParams({
      .index = preset.number - 1,
      .label = dragLabel,
      .drag = &drag_,
      .onDrop = [self, container](int dragged, QorReorderTarget target) {
        if (self) detach(qorConfirmAndReorder(self, *container, dragged, target), "reordering presets");
      },
      .onDragUpdate = [self, scroller](QPointF at) {
        if (self) scroller->update(at);
      },
      .onDragStop = [self, scroller] {
        if (self) scroller->stop();
      },
      .container = container,
  });
}

// Passes the rail itself as the view, so the rail's end also ends a load that is still waiting for
// an answer.
QCoro::Task<void> PresetRail::load(PresetRef preset) { return loadPresetFromList(this, container_, preset); }

}  // namespace zumbralo
