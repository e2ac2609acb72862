/*
 * Turns provider state into the toolbar's row: a change in a bound provider calls refresh(), which
 * has qorToolbarItems() work out what to show and calls rebuild() only when the result differs
 * from the one last built. A rebuild makes a whole new row instead of patching the old one. The
 * same refresh checks whether the demo wants a link and, if so, puts the connect off through the
 * clock. Button and timer callbacks can outlast the toolbar, so they hold a QPointer to it and
 * test it first; the work they start runs detached.
 */
#include "zumbralo/ui/qor_toolbar.h"

#include <QHBoxLayout>
#include <QPointer>

#include "zumbralo/ui/nam/nam_model_manager.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/ui/qor/qor_demo_views.h"
#include "zumbralo/ui/qor/qor_load_views.h"
#include "zumbralo/ui/qor/qor_pwa_views.h"
#include "zumbralo/ui/qor/qor_slots_dialog.h"
#include "zumbralo/ui/qor/qor_stomp_views.h"
#include "zumbralo/ui/qor/qor_tempo_views.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_toolbar_links.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_pieces.h"
#include "zumbralo/ui/qor_about_dialog.h"

namespace zumbralo {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The button is made without a parent; adding it to the row's layout gives it to the row's content
// widget, which then owns it.
ZumbIconButton* iconButton(const char* key, const char* icon, std::function<void()> tap) {
  auto* button = new ZumbIconButton({.icon = icon,
                                     .onPressed = std::move(tap),
                                     .size = 22,
                                     .color = std::nullopt,
                                     .padding = QMarginsF(7, 7, 7, 7),
                                     .semanticLabel = {}});
  button->setObjectName(key);
  return button;
}

}  // namespace

QorToolbar::QorToolbar(ProviderContainer& container, bool showTempoChip, QWidget* parent)
    : QWidget(parent),
      container_(container),
      showTempoChip_(showTempoChip),
      clock_(container.read(clockProvider)),
      row_(this) {
  setObjectName("qor-toolbar");
  // The Fixed policy keeps the width at the size hint, which changes with the items; hence the
  // updateGeometry() at the end of rebuild().
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  new BoundSubscription(this, qorToolbarListeners(container));
  // The hidden phone instance is never shown, so its keys listen on the layout that holds it.
  useQorTapKeys(!showTempoChip && parent ? parent : this, container);
  // The parameter is generic because the providers hold different types. The value is ignored:
  // refresh() reads all its inputs again, whichever of them changed.
  const auto again = [this](const auto&) { refresh(); };
  bindProvider(this, container, qorControllerProvider, again, false);
  bindProvider(this, container, qorDemoProvider, again, false);
  bindProvider(this, container, qorNoPollProvider, again, false);
  bindProvider(this, container, namModeProvider, again, false);
  bindProvider(this, container, namIrProvider, again, false);
  // This provider and the next supply no item of the row. They are bound so that a change in the
  // link or in a running connect repeats the demo check in refresh().
  bindProvider(this, container, connectionStateProvider, again, false);
  bindProvider(this, container, demoConnectingProvider, again, false);
  refresh();
}

QorToolbar::~QorToolbar() {
  // A set id means the callback is still waiting, since the callback clears it when it runs.
  if (afterFrame_) clock_->cancel(*afterFrame_);
}

void QorToolbar::about() { detach(openQorAboutDialog(this, container_), "opening the about dialog"); }

void QorToolbar::refresh() {
  items_ = qorToolbarItems({.state = container_.read(qorControllerProvider),
                            .demo = container_.read(qorDemoProvider),
                            .noPoll = container_.read(qorNoPollProvider),
                            .namMode = container_.read(namModeProvider),
                            .namIr = container_.read(namIrProvider),
                            .showTempoChip = showTempoChip_});
  // built_ is empty on the first call, so that call builds a row even if the items equal a default
  // value. Later, equal items leave the present widgets in place, so anything rebuild() itself
  // chooses by must be part of QorToolbarItems.
  if (!built_ || *built_ != items_) rebuild();
  // Outside the condition above, because the demo may come to want a link while the items stay the
  // same.
  if (qorDemoWantsConnect(container_)) connectDemoAfterFrame();
}

void QorToolbar::connectDemoAfterFrame() {
  // One connect waits at a time: if three providers change before the callback runs, the first
  // refresh schedules it and the other two return here.
  if (afterFrame_) return;
  QPointer<QorToolbar> self(this);
  ProviderContainer* ref = &container_;
  afterFrame_ = clock_->schedule(Millis(0), [self, ref] {
    if (!self) return;
    // Cleared before connecting, so that a refresh set off by the connect's own state changes can
    // schedule another attempt.
    self->afterFrame_.reset();
    // Read again: the choice, the link or a running connect may have changed since.
    if (qorDemoWantsConnect(*ref)) detach(connectDemo(*ref), "connecting the demo");
  });
}

void QorToolbar::rebuild() {
  // Records what this row is built from, for the comparison in the next refresh().
  built_ = items_;
  QPointer<QorToolbar> self(this);
  ProviderContainer* ref = &container_;
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  const QorBadge::Tint muted = [](const AppTheme& theme) { return theme.inkMuted; };
  if (items_.demoBadge) {
    auto* badge = new QorBadge(qs(*items_.demoBadge), muted, [self, ref] {
      if (self) detach(openQorDemoDialog(self, *ref), "opening the demo");
    });
    badge->setObjectName("demo-badge");
    row->addWidget(badge, 0, Qt::AlignVCenter);
  }
  if (items_.noPollBadge) {
    auto* badge = new QorBadge("polling off (diagnostic)", muted, [self] {
      if (self) self->about();
    });
    badge->setObjectName("nopoll-badge");
    row->addWidget(badge, 0, Qt::AlignVCenter);
  }
  if (items_.spinner) {
    auto* spinner = new ZumbSpinner(16);
    spinner->setObjectName("qor-probe-spinner");
    row->addWidget(spinner, 0, Qt::AlignVCenter);
  }
  if (items_.qorBadge) {
    auto* badge = new QorBadge(qs(*items_.qorBadge), {}, [self] {
      if (self) self->about();
    });
    badge->setObjectName("qor-badge");
    row->addWidget(badge, 0, Qt::AlignVCenter);
  }
  if (items_.chips) {
    row->addWidget(new QorStompChip(container_), 0, Qt::AlignVCenter);
    row->addWidget(new QorLoadChip(container_, {}), 0, Qt::AlignVCenter);
  }
  if (items_.tempoChip) row->addWidget(new QorTempoChip(container_), 0, Qt::AlignVCenter);
  if (items_.slots) {
    row->addWidget(iconButton("qor-slots", "library_music",
                              [self, ref] {
                                if (!self) return;
                                // The mode is read at the tap, not when the row was built, so the
                                // button opens what fits the mode at that moment.
                                if (ref->read(namModeProvider)) {
                                  detach(openNamModelManager(self, *ref), "opening the model manager");
                                  return;
                                }
                                // The dialog doesn't wait for this: both tasks are detached, so it
                                // may open while the names are still being read.
                                detach(ref->notifier(qorControllerProvider).refreshNames(), "reading the slot names");
                                detach(openQorSlotsDialog(self, *ref, {QorKind::ir, QorKind::clone}),
                                       "opening the slots");
                              }),
                   0, Qt::AlignVCenter);
  }
  if (items_.namUserIrs) {
    row->addWidget(iconButton("nam-user-irs", "speaker",
                              [self, ref] {
                                if (!self) return;
                                // Only the IR names are read here, matching the single kind the
                                // dialog is opened with.
                                detach(ref->notifier(qorControllerProvider).refreshNames({QorKind::ir}),
                                       "reading the slot names");
                                detach(openQorSlotsDialog(self, *ref, {QorKind::ir}), "opening the slots");
                              }),
                   0, Qt::AlignVCenter);
  }
  // This button and the next depend on no item, so even with every item off the row holds these
  // two.
  row->addWidget(new QorInstallToolbarButton(container_), 0, Qt::AlignVCenter);
  row->addWidget(iconButton("qor-about", "info", [self] {
                   if (self) self->about();
                 }),
                 0, Qt::AlignVCenter);
  row_.show(content);
  updateGeometry();
}

}  // namespace zumbralo
