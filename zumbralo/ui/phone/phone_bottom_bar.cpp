/*
 * Builds the phone's bottom bar and the preset volume row from provider values. The bar's bindings
 * store each new value, then showState() pushes volume, loading and open state into the widgets at
 * hand, or relayout() rebuilds the row when width or tap tempo changes its form. On a compact bar
 * a tap on the volume chip opens a popover with a master slider in the window's overlay. One timer
 * closes it; a press on the surface stops that timer and the release starts it again.
 */
#include "zumbralo/ui/qor/qor_load_views.h"
#include "zumbralo/ui/phone/phone_bottom_bar.h"

#include <cmath>

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include "zumbralo/state/global_settings_ops.h"
#include "zumbralo/state/preset_edits.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_tempo_state.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/overlay_host.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/symbol_icon.h"
#include "zumbralo/ui/kit/touch_targets.h"
#include "zumbralo/ui/kit/ui_scale.h"
#include "zumbralo/ui/kit/zumb_surface.h"
#include "zumbralo/ui/phone/phone_slider.h"

namespace zumbralo {
namespace {

// Rounds up so that a fractional height keeps its last pixel: 40.2 gives 41.
int ceilInt(double v) { return static_cast<int>(std::ceil(v)); }

QHBoxLayout* bareRowOf(QWidget* host) {
  auto* row = new QHBoxLayout(host);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  return row;
}

QColor labelInkOf(const AppTheme& theme) { return qcolor(theme.labelInk); }

// Detached volume writes report what they throw, as every action a view starts.
std::function<void(int)> globalVolumeWrite(ProviderContainer& container) {
  // The container is captured by reference, so it must outlive each slider row that holds this
  // callback.
  return [&container](int value) { detach(setGlobalVolume(container, value), "master volume"); };
}

}  // namespace

// ---- volume chip ----

PhoneVolChip::PhoneVolChip(Params params, QWidget* parent) : QWidget(parent) {
  setObjectName("phone-vol-chip");
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setParams(std::move(params));
}

// Replaces the whole set at once, so a caller passes every value it wants kept, the tap callback
// included.
void PhoneVolChip::setParams(Params params) {
  params_ = std::move(params);
  setFixedHeight(ceilInt(params_.height));
  setCursor(Qt::PointingHandCursor);
  setAccessibleName("Master volume " + QString::number(params_.volume));
  update();
}

// The width is 66: padding 8, icon 18, gap 4, number 28, padding 8. paintEvent() uses the same
// numbers, so change both together.
QSize PhoneVolChip::sizeHint() const { return {8 + 18 + 4 + 28 + 8, ceilInt(params_.height)}; }

void PhoneVolChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setOpacity(groupOpacity(this));
  const AppTheme& theme = appTheme(this);
  paintPhoneBarChip(p, QRectF(rect()), theme, params_.open);
  const double mid = height() / 2.0;
  const QPixmap icon = symbolIcon("volume_up", qcolor(theme.screen.accent), 18, unitPixelRatio(this));
  p.drawPixmap(QPointF(8, mid - 9), icon);
  p.setPen(qcolor(phoneBarChipInk(theme)));
  p.setFont(phoneBarChipFont());
  p.drawText(QRectF(8 + 18 + 4, 0, 28, height()), Qt::AlignRight | Qt::AlignVCenter, QString::number(params_.volume));
}

void PhoneVolChip::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressing_ = true;
  // Accepting the press makes this chip the receiver of the release, even when the finger ends
  // elsewhere.
  event->accept();
}

void PhoneVolChip::mouseReleaseEvent(QMouseEvent* event) {
  // Sliding off the chip before lifting the finger cancels the tap.
  const bool tapped = pressing_ && rect().contains(event->position().toPoint());
  pressing_ = false;
  event->accept();
  if (tapped && params_.onTap) {
    // Copied first: the callback opens the popover, which ends in setParams() and replaces
    // params_.onTap while it is still running.
    const auto onTap = params_.onTap;
    onTap();
  }
}

// ---- tempo chip ----

PhoneTempoChip::PhoneTempoChip(ProviderContainer& container, double height, QWidget* parent)
    : QWidget(parent), container_(container), height_(height) {
  setObjectName("phone-tempo");
  setFixedHeight(ceilInt(height));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(7, 0, 7, 0);
  layout->setSpacing(0);
  bindProvider(this, container, qorTempoScopeProvider, [this](const std::optional<int>& scope) {
    scope_ = scope;
    rebuild();
  });
  bindProvider(this, container, qorTempoGlobalProvider, [this](const bool& global) {
    global_ = global;
    rebuild();
  });
  // Measuring changes nothing but the border that paintEvent() draws, so a repaint is enough;
  // scope and global change the child widgets and need rebuild().
  bindProvider(this, container, qorTapMeasuringProvider, [this](const bool& measuring) {
    measuring_ = measuring;
    update();
  });
}

// Replaces the whole content. With a known scope the readout is 20 high and the mark goes below
// it; without one the readout takes the chip's height less 2, so 38 in a chip of 40.
void PhoneTempoChip::rebuild() {
  if (content_) {
    // Out of the layout and hidden at once, but deleted later, as the rebuild may come while the
    // old content is handling an event.
    layout()->removeWidget(content_);
    content_->hide();
    content_->deleteLater();
  }
  content_ = new QWidget;
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // This stretch and the one at the end centre the content in the chip's height.
  column->addStretch();
  const bool scope = scopeShown();
  auto* readout = new QorTempoReadout(container_, {.boxed = false, .bpmUnit = false, .delayNote = false,
                                                   .height = scope ? 20 : height_ - 2, .fieldWidth = 30, .fontSize = 15});
  column->addWidget(readout, 0, Qt::AlignHCenter);
  if (scope) {
    column->addSpacing(1);
    column->addWidget(new QorGlobalTempoMark({.global = global_, .presetBpm = std::nullopt, .bpm = std::nullopt, .fontSize = 8}), 0, Qt::AlignHCenter);
  }
  column->addStretch();
  layout()->addWidget(content_);
  content_->show();
  updateGeometry();
}

void PhoneTempoChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setOpacity(groupOpacity(this));
  paintPhoneBarChip(p, QRectF(rect()), appTheme(this), measuring_);
}

// ---- preset volume ----

PhonePresetVolume::PhonePresetVolume(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("phone-preset-volume");
  auto* layout = bareRowOf(this);
  layout->setContentsMargins(6, 0, 6, 0);
  bindProvider(this, container, currentPresetStateProvider, [this](const auto&) { apply(); });
  bindProvider(this, container, presetLoadingProvider, [this](const bool&) { apply(); });
}

// Both bindings lead here and both values are read again. The row is built for the first decoded
// preset and reused afterwards, so later calls just set its value and whether it is enabled.
void PhonePresetVolume::apply() {
  const std::optional<DecodedPresetState> state = container_.read(currentPresetStateProvider);
  const bool enabled = !container_.read(presetLoadingProvider);
  if (!state) {
    // Without a decoded preset the row takes no room at all.
    if (row_) row_->hide();
    setFixedHeight(0);
    return;
  }
  // Undoes setFixedHeight(0), which pinned the minimum and the maximum alike; without this the row
  // would stay flat after a preset arrives.
  setMinimumHeight(0);
  setMaximumHeight(QWIDGETSIZE_MAX);
  if (!row_) {
    // Through this local reference the callback depends on the container and not on this widget.
    ProviderContainer& container = container_;
    row_ = new PhoneSliderRow({.label = "PRESET VOL",
                               .labelFont = phoneRowCaptionFont(),
                               .labelInk = labelInkOf,
                               .labelWidth = 86,
                               .fieldWidth = 40,
                               .sliderKey = "phone-preset-volume-slider",
                               .fieldKey = "phone-preset-volume-value",
                               .fontSize = 15,
                               .value = state->presetVolume,
                               .enabled = enabled,
                               .onChanged = [&container](int value) {
                                 detach(setPresetVolume(container, value), "preset volume");
                               }});
    layout()->addWidget(row_);
  }
  row_->setValue(state->presetVolume, enabled);
  row_->show();
  updateGeometry();
}

// ---- the bar's popover ----

// The popover's layer over the window: a transparent barrier whose tap closes it, and the surface
// above the bar's top-left corner. A finger down anywhere on the surface holds it open; lifting it
// lets the close timer run again.
class PhoneBottomBar::Popover : public AppThemeScope {
 public:
  // The layer lies in the overlay and not under the bar, so the theme scope is taken from the bar.
  // Filters on the bar and its ancestors up to the window let place() follow their moves; the one
  // on the application shows presses on the surface's children.
  Popover(PhoneBottomBar* bar, PhoneSliderRow* content)
      : AppThemeScope(AppThemeScope::of(bar)), bar_(bar) {
    setAttribute(Qt::WA_NoSystemBackground);
    surface_ = new ZumbSurface(content, {.padding = {10, 8, 8, 8}, .radius = 13, .elevation = 2}, this);
    surface_->setObjectName("phone-master-popover");
    for (QWidget* w = bar; w; w = w->parentWidget()) {
      w->installEventFilter(this);
      if (w->isWindow()) break;
    }
    qApp->installEventFilter(this);
  }
  ~Popover() override { qApp->removeEventFilter(this); }

  QWidget* surface() const { return surface_; }

  // Maps both origins into the window; their difference is the bar's corner in the layer's
  // coordinates. The surface is inset by 8 on each side and ends 6 above the bar: a bar 360 wide
  // with its corner at (0, 600) and a surface 56 high give x 8, y 538 and width 344.
  void place() {
    if (!bar_) return;
    const QPointF corner = QPointF(bar_->mapTo(window(), QPoint(0, 0))) - QPointF(mapTo(window(), QPoint(0, 0)));
    const int width = std::max(0, bar_->width() - 16);
    const int height = surface_->sizeHint().height();
    surface_->setGeometry(QRect(static_cast<int>(std::lround(corner.x())) + 8,
                                static_cast<int>(std::lround(corner.y())) - 6 - height, width, height));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
        // Moving the surface comes back here through the application filter; the repeat ends
        // because an unchanged geometry sends no further event.
        if (watched != qApp && isVisible()) place();
        break;
      case QEvent::MouseButtonPress:
        // A press that a child does not accept is passed up to its parents, and the filter sees
        // each step; holding_ lets the first one count alone.
        if (bar_ && onSurface(watched) && !holding_) {
          holding_ = true;
          bar_->closeTimer().stop();
        }
        break;
      case QEvent::MouseButtonRelease:
      case QEvent::TouchCancel:
        // Any release ends the hold, wherever it lands, as the finger may have slid off the
        // surface.
        if (bar_ && holding_) {
          holding_ = false;
          bar_->armClose();
        }
        break;
      default:
        break;
    }
    return AppThemeScope::eventFilter(watched, event);
  }
  void resizeEvent(QResizeEvent*) override { place(); }
  void mousePressEvent(QMouseEvent* event) override {
    // The barrier: a tap outside the surface closes the popover.
    event->accept();
    if (bar_) bar_->closeVol();
  }

 private:
  // The filter reports the widget that got the event, often a part inside the slider row, so
  // descendants count as the surface.
  bool onSurface(QObject* watched) const {
    auto* widget = qobject_cast<QWidget*>(watched);
    return widget && (widget == surface_ || surface_->isAncestorOf(widget));
  }

  // After closeVol() the layer waits in the overlay for its deletion and may outlast the bar; this
  // pointer then turns null.
  QPointer<PhoneBottomBar> bar_;
  ZumbSurface* surface_;
  bool holding_ = false;
};

// ---- bar ----

PhoneBottomBar::PhoneBottomBar(ProviderContainer& container, BoxDecoration decoration, QWidget* parent)
    : QWidget(parent), container_(container), decoration_(std::move(decoration)) {
  setObjectName("phone-bottom-bar");
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 8, 10, 10);
  layout->setSpacing(0);
  bindProvider(this, container, globalVolumeProvider, [this](const int& volume) {
    volume_ = volume;
    showState();
  });
  bindProvider(this, container, presetLoadingProvider, [this](const bool& loading) {
    loading_ = loading;
    showState();
  });
  // Tap tempo decides which widgets exist, so it goes to relayout(); the two values above fit into
  // the widgets already there.
  bindProvider(this, container, qorTapTempoProvider, [this](const bool& tapTempo) {
    tapTempo_ = tapTempo;
    relayout();
  });
}

PhoneBottomBar::~PhoneBottomBar() {
  // The timer goes first, so that no close fires during teardown. The popover lies in the overlay
  // and is not deleted with the bar's children.
  closeTimer_.reset();
  if (popover_) delete popover_.data();
}

// With a compact bar, 400 gives the label and 379 the glyph.
QorTunerChipStyle PhoneBottomBar::tunerStyleAt(bool compact, double width) {
  if (!compact) return QorTunerChipStyle::full;
  return width >= tunerLabelFrom ? QorTunerChipStyle::label : QorTunerChipStyle::glyph;
}

// With tap tempo, 479 is compact and 480 is not; without it no width is.
PhoneBottomBar::Form PhoneBottomBar::formAt(double width) const {
  const bool compact = compactAt(tapTempo_, width);
  return {.compact = compact, .tuner = tunerStyleAt(compact, width), .tapTempo = tapTempo_};
}

double PhoneBottomBar::chipHeight() const { return TouchTargets::height(this, 40); }

QWidget* PhoneBottomBar::popover() const { return popover_ ? popover_->surface() : nullptr; }

// The tallest part plus the layout's margins of 8 and 10. Where TouchTargets leaves the heights as
// they are, that is 66 with the TAP button and 58 without.
QSize PhoneBottomBar::sizeHint() const {
  const double content = std::max(chipHeight(), TouchTargets::height(this, tapTempo_ ? 48 : 40));
  return {360, ceilInt(8 + content + 10)};
}

bool PhoneBottomBar::event(QEvent* event) {
  // Builds the row if there is none yet; otherwise relayout() rebuilds it just when the form
  // differs.
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) relayout(!built_);
  // The layout hides the bar when the pedal goes; its popover lies elsewhere, in the window's
  // overlay, and would otherwise stay over the page with a live master slider.
  if (event->type() == QEvent::Hide && popover_) closeVol();
  return QWidget::event(event);
}

void PhoneBottomBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

// Serves the wide bar and the popover. Each call makes a new row without a parent, which the
// caller has to place.
PhoneSliderRow* PhoneBottomBar::volRow() {
  return new PhoneSliderRow({.label = "MASTER VOL",
                             .labelFont = phoneRowCaptionFont(),
                             .labelInk = labelInkOf,
                             .labelWidth = 82,
                             .fieldWidth = 44,
                             .sliderKey = "phone-master",
                             .fieldKey = "phone-master-value",
                             .decoration = phoneBarChipDecoration(this),
                             .fieldHeight = chipHeight(),
                             .fontSize = 15,
                             .value = volume_,
                             .enabled = !loading_,
                             .onChanged = globalVolumeWrite(container_)});
}

// Compares the form for the current width with the built one, so a resize that changes nothing
// costs little. Otherwise the old row is dropped and a new one made, and showState() fills it in
// at the end.
void PhoneBottomBar::relayout(bool force) {
  const Form form = formAt(width());
  if (built_ && !force && form == form_) return;
  built_ = true;
  form_ = form;
  if (row_) {
    // chip_ or barVolume_ may still point into the old row until the event loop deletes it; as
    // QPointers they then turn null by themselves.
    layout()->removeWidget(row_);
    row_->hide();
    row_->deleteLater();
  }
  // The wide form has the slider in the bar itself, so the popover has no chip to belong to.
  if (!form_.compact && popover_) closeVol();
  row_ = new QWidget;
  auto* row = bareRowOf(row_);
  const double chip = chipHeight();
  if (form_.compact) {
    // The tap callback stays empty here; showState() below sets it according to loading_.
    chip_ = new PhoneVolChip({.volume = volume_, .height = chip, .open = open_, .onTap = {}});
    row->addWidget(chip_, 0, Qt::AlignVCenter);
    row->addSpacing(6);
    row->addWidget(new QorTunerChip(container_, {.height = chip, .style = form_.tuner}), 0,
                   Qt::AlignVCenter);
    // Not written for this form, but without it the tuner chip touches the load chip.
    row->addSpacing(6);
  } else {
    barVolume_ = volRow();
    row->addWidget(barVolume_, 1, Qt::AlignVCenter);
    row->addSpacing(6);
    row->addWidget(new QorTunerChip(container_, {.height = chip, .style = QorTunerChipStyle::full}), 0,
                   Qt::AlignVCenter);
    row->addSpacing(6);
  }
  row->addWidget(new QorLoadChip(container_, {.height = chip, .fontSize = 14}), 0, Qt::AlignVCenter);
  if (form_.tapTempo) {
    // The gap before the tempo group: a flexible space on a compact bar, so that the group sits at
    // the right end.
    if (form_.compact) {
      row->addStretch(1);
    } else {
      row->addSpacing(6);
    }
    row->addSpacing(6);
    row->addWidget(new PhoneTempoChip(container_, chip), 0, Qt::AlignVCenter);
    row->addSpacing(6);
    row->addWidget(new QorTapButton(container_, TouchTargets::height(this, 48), 66), 0, Qt::AlignVCenter);
  }
  layout()->addWidget(row_);
  row_->show();
  showState();
  updateGeometry();
}

// Each widget is checked before use, so this may run in either form and before the first
// relayout().
void PhoneBottomBar::showState() {
  const bool enabled = !loading_;
  if (barVolume_) barVolume_->setValue(volume_, enabled);
  if (popover_) {
    if (auto* row = popover_->findChild<PhoneSliderRow*>()) row->setValue(volume_, enabled);
  }
  if (chip_) {
    // During a preset load the chip gets no callback, so the popover cannot be opened; one already
    // open stays, with its slider disabled. The guarded pointer covers a tap after the bar is
    // gone.
    QPointer<PhoneBottomBar> self(this);
    chip_->setParams({.volume = volume_,
                      .height = chipHeight(),
                      .open = open_,
                      .onTap = enabled ? std::function<void()>([self] {
                        if (self) self->openVol();
                      })
                                       : std::function<void()>()});
  }
}

// Made on first use, when the bar has its place in the widget tree, as the clock is looked up from
// there. clock_ is kept for the timer that refers to it, and the member order destroys the timer
// before the clock.
Timer& PhoneBottomBar::closeTimer() {
  if (!closeTimer_) {
    clock_ = ClockScope::of(this);
    closeTimer_ = std::make_unique<Timer>(*clock_);
  }
  return *closeTimer_;
}

// Called while the popover is open, this builds no second one and just starts the delay again.
void PhoneBottomBar::openVol() {
  if (!popover_) {
    popover_ = new Popover(this, volRow());
    OverlayHost::of(this)->addLayer(popover_);
    // Comes after addLayer(): place() maps through the window, which the layer shares with the bar
    // from then on.
    popover_->place();
    popover_->show();
  }
  open_ = true;
  armClose();
  showState();
}

void PhoneBottomBar::armClose() {
  QPointer<PhoneBottomBar> self(this);
  closeTimer().start(closeDelay, [self] {
    if (self) self->closeVol();
  });
}

// The timer, a tap on the barrier, a hidden bar and a change to the wide form all end here. With
// nothing open it merely refreshes the state.
void PhoneBottomBar::closeVol() {
  if (closeTimer_) closeTimer_->stop();
  if (popover_) {
    // Hidden at once; deleted later, as the close may come from a press on the layer itself.
    Popover* layer = popover_;
    // Cleared before hide(), so that showState() below no longer finds the closing layer.
    popover_ = nullptr;
    layer->hide();
    layer->deleteLater();
  }
  open_ = false;
  showState();
}

void PhoneBottomBar::paintEvent(QPaintEvent*) {
  if (!decoration_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  decoration_(p, QRectF(rect()));
}

}  // namespace zumbralo
