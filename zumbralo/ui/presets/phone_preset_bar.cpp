/*
 * Shows the current preset on a phone and lets the user step to a neighbour or pick one from a
 * list of 50; both ways end in phoneLoadPreset. The arrows call step(), which asks phoneStepPreset
 * for the target. A tap on the name opens a dialog with the panel placed under the bar, which
 * gives back the tapped preset, or nothing when dismissed. Provider changes run refresh() in the
 * bar and the panel, which reads the values afresh and pushes them into the child widgets. A load
 * that is not a selection blocks both ways.
 */
#include "zumbralo/ui/qor/qor_scene_views.h"
#include "zumbralo/ui/presets/phone_preset_bar.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/lcd_panel.h"
#include "zumbralo/ui/kit/overlay_host.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/presets/preset_chip.h"
#include "zumbralo/ui/presets/preset_picking.h"
#include "zumbralo/ui/qor/community_try_views.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

constexpr Millis kPickerTransition = 140ms;

// A running selection does not count as busy: loading and selecting both true gives false, so the
// user can go on stepping while a preset is being selected. Loading alone gives true.
bool busyIn(ProviderContainer& c) { return c.read(presetLoadingProvider) && !c.read(presetSelectingProvider); }

std::optional<std::string> nameOf(const std::map<PresetRef, std::string>& names, const PresetRef& preset) {
  const auto it = names.find(preset);
  return it == names.end() ? std::nullopt : std::optional(it->second);
}

// The name area of the bar: a tap opens the picker, unless the bar is busy.
class NameArea : public QWidget {
 public:
  explicit NameArea(std::function<void()> onTap) : onTap_(std::move(onTap)) { setObjectName("phone-preset-name"); }
  void setLive(bool live) {
    live_ = live;
    setCursor(live ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  bool live() const { return live_; }

 protected:
  // Accepting the press keeps it from passing to the parent and makes this widget the one that
  // receives the release, where the tap is decided.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A finger that slides off the area before lifting cancels the tap.
    if (live_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
  }

 private:
  std::function<void()> onTap_;
  bool live_ = true;
};

// The picker's page: the whole screen, with the panel under the anchor. A press beside the panel
// goes on to the barrier, which closes the picker without a preset.
class PickerLayout : public QWidget {
 public:
  PickerLayout(QRectF anchor, QWidget* panel) : anchor_(anchor), panel_(panel) {
    setObjectName("phone-preset-picker-layout");
    // The layout becomes the panel's parent, so the panel is deleted with it.
    panel_->setParent(this);
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The place is worked out again on every resize, but the anchor stays as it was measured when
    // the picker opened.
    panel_->setGeometry(phonePickerRect(anchor_, QSizeF(size()), 0).toRect());
  }

 private:
  QRectF anchor_;
  QWidget* panel_;
};

}  // namespace

// ---- stepping and loading ----

std::optional<PresetRef> phoneStepPreset(const PresetRef& preset, int delta, std::string_view search,
                                         const std::map<PresetRef, std::string>& names) {
  // The arrows walk the list as the search filters it. When the current preset is not among the
  // matches there is no position to step from, so the whole bank is used instead. A search that
  // matches the current preset alone leaves one candidate, and the result is none. The step does
  // not leave the preset's bank.
  std::vector<PresetRef> candidates = listedPresets(preset.bank, search, names);
  if (std::find(candidates.begin(), candidates.end(), preset) == candidates.end()) {
    candidates = listedPresets(preset.bank, "", names);
  }
  const auto at = std::find(candidates.begin(), candidates.end(), preset);
  if (at == candidates.end() || candidates.size() < 2) return std::nullopt;
  const long count = static_cast<long>(candidates.size());
  const long i = static_cast<long>(at - candidates.begin());
  // The remainder of a negative number is negative in C++, hence the second addition. From the
  // first of 5 with delta -1: -1 % 5 = -1, plus 5 is 4, the last one. From the last with delta 1:
  // 5 % 5 = 0, the first.
  const long next = ((i + delta) % count + count) % count;
  return candidates[static_cast<std::size_t>(next)];
}

// Reads the search and the names at the moment of the step, so the arrows follow the filter as it
// then stands.
std::optional<PresetRef> phoneStepPreset(ProviderContainer& container, const PresetRef& preset, int delta) {
  return phoneStepPreset(preset, delta, container.read(presetSearchProvider), container.read(presetNamesProvider));
}

QCoro::Task<void> phoneLoadPreset(QWidget* context, ProviderContainer& container, PresetRef target) {
  return loadPresetFromList(context, container, target);
}

// ---- the picker ----

QRectF phonePickerRect(QRectF anchor, QSizeF screen, double bottomPadding) {
  const double top = anchor.bottom() + 4;
  // Leaves 12 units free at the bottom, within 160 to 440. With the anchor's bottom at 100 the top
  // is 104: a 700 unit screen leaves 584, cut to 440, and a 400 unit screen gives 284. On a very
  // short screen the lower limit wins over the free space.
  const double height = std::max(std::min(screen.height() - bottomPadding - top - 12, 440.0), 160.0);
  return {anchor.left(), top, anchor.width(), height};
}

void openPhonePresetPicker(QWidget* context, ProviderContainer& container) {
  // Without a visible widget of some size there is no anchor to measure, so no picker opens.
  if (!context || context->size().isEmpty() || !context->isVisible()) return;
  OverlayHost* host = OverlayHost::of(context);
  QWidget* hostRoot = host->parentWidget();
  // The anchor must be in the overlay host's coordinates, because the picker's layout places the
  // panel with it. The position is taken in the host's parent and the host's own offset
  // subtracted; a host without a parent goes through global coordinates.
  const QPoint topLeft = hostRoot ? context->mapTo(hostRoot, QPoint(0, 0)) - host->pos()
                                  : host->mapFromGlobal(context->mapToGlobal(QPoint(0, 0)));
  detach(showPhonePresetPicker(context, container, QRectF(topLeft, QSizeF(context->size()))), "the preset picker");
}

QCoro::Task<void> showPhonePresetPicker(QWidget* context, ProviderContainer& container, QRectF anchor) {
  // The phone body makes the bar again on every change of the preset's state: the pick goes on
  // from the window's stable context.
  const QPointer<QWidget> stable = stableFlowContext(context);
  ProviderContainer* c = &container;
  std::shared_ptr<Clock> clock = ClockScope::of(context);
  // The anchor and the clock are captured by value, so building the page does not depend on the
  // bar still being there. The panel only reports a tap; popping the route with the preset is what
  // ends the wait below.
  std::function<QWidget*(ZumbDialogRoute<PresetRef>)> build = [c, clock, anchor](ZumbDialogRoute<PresetRef> route) {
    auto* panel = new PhonePresetPickerPanel(*c, clock, [route](PresetRef preset) { route.pop(preset); });
    return static_cast<QWidget*>(new PickerLayout(anchor, panel));
  };
  const ZumbDialogOptions options{.barrierDismissible = true, .transition = kPickerTransition};
  const std::optional<PresetRef> picked = co_await whileShown(stable, showZumbDialog<PresetRef>(build, context, options));
  // Nothing is picked when the barrier closes the dialog, and then no load starts.
  if (picked) co_await phoneLoadPreset(stable, container, *picked);
}

// ---- the bar ----

PhonePresetBar::PhonePresetBar(ProviderContainer& container, PresetRef preset, QWidget* parent)
    : QWidget(parent), container_(container), preset_(preset) {
  setObjectName("phone-preset-bar");
  auto* row = new QWidget;
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  prev_ = new ZumbIconButton({.icon = "chevron_left", .size = 22, .padding = {6, 6, 6, 6}, .semanticLabel = "Previous preset"});
  prev_->setObjectName("phone-preset-prev");
  next_ = new ZumbIconButton({.icon = "chevron_right", .size = 22, .padding = {6, 6, 6, 6}, .semanticLabel = "Next preset"});
  next_->setObjectName("phone-preset-next");

  // busy() is read again at the tap itself, besides the live flag that refresh() sets.
  name_ = new NameArea([this] {
    if (!busy()) openPhonePresetPicker(this, container_);
  });
  auto* nameLine = new QHBoxLayout(name_);
  nameLine->setContentsMargins(0, 0, 0, 0);
  nameLine->setSpacing(0);
  slot_ = new PresetSlotChip(QString::fromStdString(preset_.label()), true, 14);
  title_ = new CommunityLcdTitle(container, {}, kitFont(18, 600, 0.8), [](const AppTheme& t) { return qcolor(t.screen.ink); });
  // With its width hint ignored, a long name cannot force the bar wider; the title takes what the
  // other parts leave over.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  nameLine->addWidget(slot_, 0, Qt::AlignVCenter);
  nameLine->addSpacing(8);
  nameLine->addWidget(title_, 1, Qt::AlignVCenter);
  nameLine->addWidget(new PresetIcon("arrow_drop_down", 20, [](const AppTheme& t) { return qcolor(t.lcdDim); }), 0,
                      Qt::AlignVCenter);

  line->addWidget(prev_, 0, Qt::AlignVCenter);
  line->addWidget(name_, 1);
  line->addWidget(new QorSceneIndicator(container_), 0, Qt::AlignVCenter);
  line->addWidget(next_, 0, Qt::AlignVCenter);
  auto* panel = new LcdPanel(row, {.padding = {4, 6, 4, 6}, .radius = 14, .bezel = 7, .glow = true});
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(panel);

  // The new value is ignored because refresh() reads all it needs, so one function serves
  // providers of different types. The call at the end fills the widgets for the first time, once
  // they all exist.
  auto again = [this](const auto&) { refresh(); };
  bindProvider(this, container_, presetNamesProvider,
               std::function<void(const std::map<PresetRef, std::string>&)>(again), false);
  bindProvider(this, container_, presetModifiedProvider, std::function<void(const bool&)>(again), false);
  bindProvider(this, container_, presetSelectingProvider, std::function<void(const bool&)>(again), false);
  bindProvider(this, container_, presetLoadingProvider, std::function<void(const bool&)>(again), false);
  refresh();
}

void PhonePresetBar::setPreset(PresetRef preset) {
  preset_ = preset;
  refresh();
}

bool PhonePresetBar::busy() const { return busyIn(container_); }

QString PhonePresetBar::titleText() const {
  // A preset without a known name shows an empty title, with the mark still added if it is
  // modified.
  const QString name = QString::fromStdString(nameOf(container_.read(presetNamesProvider), preset_).value_or(""));
  return container_.read(presetModifiedProvider) ? name + QString::fromUtf8("  ✱") : name;
}

void PhonePresetBar::refresh() {
  const bool idle = !busy();
  std::function<void()> back, forth;
  if (idle) {
    back = [this] { step(-1); };
    forth = [this] { step(1); };
  }
  // The button's parameters are copied, changed and set back, so icon, size and label stay as the
  // constructor gave them. While busy the handler is an empty function.
  ZumbIconButton::Params prev = prev_->params();
  prev.onPressed = std::move(back);
  prev_->setParams(std::move(prev));
  ZumbIconButton::Params next = next_->params();
  next.onPressed = std::move(forth);
  next_->setParams(std::move(next));
  // The cast holds only because the constructor puts a NameArea into name_; the two must be
  // changed together.
  static_cast<NameArea*>(name_)->setLive(idle);
  slot_->set(QString::fromStdString(preset_.label()), true);
  title_->setText(titleText());
}

void PhonePresetBar::step(int delta) {
  // Steps from the preset the bar shows, so a further step goes on from the new one only after
  // setPreset() has been called. No target means nothing to load.
  const std::optional<PresetRef> target = phoneStepPreset(container_, preset_, delta);
  // The bar may be made again while the load asks about unsaved changes.
  if (target) detach(phoneLoadPreset(stableFlowContext(this), container_, *target), "loading a preset");
}

// ---- the picker's panel ----

PhonePresetPickerPanel::PhonePresetPickerPanel(ProviderContainer& container, std::shared_ptr<Clock> clock,
                                               std::function<void(PresetRef)> onPick, QWidget* parent)
    : QWidget(parent), container_(container), clock_(std::move(clock)), onPick_(std::move(onPick)) {
  setObjectName("phone-preset-picker");
  const std::optional<PresetRef> current = container_.read(currentPresetProvider);
  // Opens on the current preset's bank, or on the user bank when there is no current preset.
  chosen_ = current ? current->bank : PresetBank::user;

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(0);
  bankBox_ = new QWidget;
  auto* bankLine = new QVBoxLayout(bankBox_);
  bankLine->setContentsMargins(0, 0, 0, 8);
  bank_ = new ZumbSegmented<PresetBank>({});
  bank_->setObjectName("phone-preset-picker-bank");
  bankLine->addWidget(bank_);
  column->addWidget(bankBox_);
  content_ = new QWidget;
  auto* rows = new QVBoxLayout(content_);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(PresetChip::gap);
  list_ = new KitScrollView(content_);
  list_->setObjectName("phone-preset-picker-list");
  column->addWidget(new LcdPanel(list_, {.padding = {5, 5, 5, 5}, .radius = 12, .bezel = 5, .glow = true}), 1);

  constexpr double kShadowBlur = 18;
  const double sigma = sigmaOfBlurRadius(kShadowBlur);
  // The blur reaches about three sigma beyond the box and the shadow is moved down by 6, so the
  // top needs 6 less room and the bottom 6 more. A sigma of 10 would give 30 at the sides, 24
  // above and 36 below.
  shadow_.attach(this, {3 * sigma, 3 * sigma - 6, 3 * sigma, 3 * sigma + 6}, [this, sigma](QPainter& p, const QRectF& box) {
    const QRectF local(QPointF(0, 0), box.size());
    p.save();
    p.translate(box.topLeft() + QPointF(0, 6));
    // The key carries the box's size, the one part of this drawing that varies; a new radius or
    // colour would not change the key.
    blur_.paint(p, local, sigma, QString("picker/%1x%2").arg(box.width()).arg(box.height()), [&](QPainter& q) {
      q.setPen(Qt::NoPen);
      q.setBrush(QColor(0, 0, 0, 102));
      q.drawRoundedRect(local, 14, 14);
    });
    p.restore();
  });

  auto again = [this](const auto&) { refresh(); };
  bindProvider(this, container_, currentPresetProvider, std::function<void(const std::optional<PresetRef>&)>(again), false);
  bindProvider(this, container_, presetNamesProvider,
               std::function<void(const std::map<PresetRef, std::string>&)>(again), false);
  bindProvider(this, container_, connectionStateProvider, std::function<void(const bool&)>(again), false);
  bindProvider(this, container_, presetLoadingProvider, std::function<void(const bool&)>(again), false);
  bindProvider(this, container_, presetSelectingProvider, std::function<void(const bool&)>(again), false);
  bindProvider(this, container_, presetFactoryBankProvider, std::function<void(const bool&)>(again), false);
  refresh();
}

PresetBank PhonePresetPickerPanel::shownBank() const {
  // chosen_ keeps the last bank tapped even while the switch is hidden; the bank in the list is
  // worked out from it and the factory bank flag each time.
  return shownPresetBank(container_.read(presetFactoryBankProvider), chosen_);
}

void PhonePresetPickerPanel::refresh() {
  ProviderContainer& c = container_;
  const bool factory = c.read(presetFactoryBankProvider);
  bankBox_->setVisible(factory);
  static_cast<ZumbSegmented<PresetBank>*>(bank_)->set({
      .value = chosen_,
      .segments = {{"Factory", PresetBank::factory}, {"User", PresetBank::user}},
      .onChanged =
          [this](PresetBank bank) {
            chosen_ = bank;
            refresh();
          },
      .height = 40,
      .expand = true,
  });

  const PresetBank shown = shownBank();
  const std::optional<PresetRef> current = c.read(currentPresetProvider);
  // Rows are made again only when the bank changes; other refreshes update them in place, which
  // keeps the scroll position.
  if (listed_ != shown) {
    for (PresetChip* row : rows_) {
      // Not deleted at once: the tap on the bank switch is still on its way out.
      row->hide();
      row->deleteLater();
    }
    // The old rows leave rows_ at once, so no later refresh touches a row that waits for deletion.
    // Being hidden, they also take no space in the layout.
    rows_.clear();
    for (int number = 1; number <= 50; ++number) {
      rows_.push_back(new PresetChip({}));
      content_->layout()->addWidget(rows_.back());
    }
    listed_ = shown;
    // Asked for before the loop below marks the selected row, which works because the scrolling
    // itself is put off.
    scrollToCurrentLater();
  }
  const std::map<PresetRef, std::string> names = c.read(presetNamesProvider);
  // Rows can be tapped under the same rule as the bar, with a connection needed as well: a running
  // selection leaves them enabled, another load does not.
  const bool enabled = c.read(connectionStateProvider) && (!c.read(presetLoadingProvider) || c.read(presetSelectingProvider));
  for (int number = 1; number <= 50; ++number) {
    const PresetRef preset{shown, number};
    const bool selected = current == preset;
    const std::optional<std::string> name = nameOf(names, preset);
    PresetChip* row = rows_[static_cast<std::size_t>(number - 1)];
    // The current row has a fixed object name, so a search by its label's name does not find it.
    row->setObjectName(selected ? QString("phone-pick-current") : QString::fromStdString("phone-pick-" + preset.label()));
    row->setParams({
        .label = QString::fromStdString(preset.label()),
        .name = name ? std::optional(QString::fromStdString(*name)) : std::nullopt,
        .selected = selected,
        .enabled = enabled,
        .onTap = [pick = onPick_, preset] { pick(preset); },
    });
  }
}

void PhonePresetPickerPanel::scrollToCurrentLater() {
  // The panel may be gone by the time the clock calls, hence the guarded pointer.
  clock_->schedule(Millis(0), [panel = QPointer<PhonePresetPickerPanel>(this)] {
    if (panel) panel->scrollToCurrent();
  });
}

void PhonePresetPickerPanel::scrollToCurrent() {
  // Settles pending geometry first, since the list's height is used below.
  if (layout()) layout()->activate();
  const auto current = std::find_if(rows_.begin(), rows_.end(), [](const PresetChip* row) { return row->params().selected; });
  // No row is selected when there is no current preset or it belongs to the other bank; the list
  // then starts at the top.
  if (current == rows_.end()) {
    list_->setOffset(0);
    return;
  }
  const int rowHeight = (*current)->sizeHint().height();
  // Counts on all rows having the same height. For example, row index 20 with a height of 40 and a
  // gap of 4 starts at 880; in a view of 340 the offset is 880 - 0.4 * 300 = 760, which puts the
  // row 120 below the view's top.
  const int rowTop = static_cast<int>(current - rows_.begin()) * (rowHeight + PresetChip::gap);
  // Alignment 0.4: the row 40 % of the way from the top of the view to where it would touch the bottom.
  list_->setOffset(static_cast<int>(std::lround(rowTop - 0.4 * (list_->height() - rowHeight))));
}

bool PhonePresetPickerPanel::event(QEvent* event) {
  // The list is given its colours from here, so they are set on showing as well as on a theme
  // change; the panel is constructed before it is placed in the dialog.
  if (event->type() == themeChangeEvent() || event->type() == QEvent::Show) list_->setLook(presetListLook(appTheme(this)));
  return QWidget::event(event);
}

void PhonePresetPickerPanel::mousePressEvent(QMouseEvent* event) {
  // The panel is no barrier: a press on its frame closes nothing.
  event->accept();
}

void PhonePresetPickerPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appTheme(this);
  // Half of the 1.5 unit pen, so the whole border falls inside the widget and is not clipped.
  const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
  p.setBrush(gradientIn(theme.faceGradient, box));
  p.setPen(QPen(qcolor(theme.divider), 1.5));
  p.drawRoundedRect(box, 14, 14);
}

}  // namespace zumbralo
