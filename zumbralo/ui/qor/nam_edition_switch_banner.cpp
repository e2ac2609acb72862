/*
 * Turns the state of an edition switch into a notice and, for a forced switch, carries its
 * replacement through. Changes in the bound providers arrive in follow(), which decides whether
 * the replacement must start by itself and then has rebuild() draw the state. Both the automatic
 * start and "Try again" go through run(), which marks the banner as running and detaches
 * runReset(); that one waits for the outcome and stores a stop reason in a provider. running_
 * covers work started by this banner, while namForcedResetActiveProvider is shared state, so both
 * are checked before a start.
 */
#include "zumbralo/ui/qor/nam_edition_switch_banner.h"

#include <exception>
#include <vector>

#include <QVBoxLayout>

#include "zumbralo/ui/qor/nam_switch_dialogs.h"
#include "zumbralo/ui/qor/nam_switch_texts.h"
#include "zumbralo/ui/qor/qor_notice_parts.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }


}  // namespace

NamEditionSwitchBanner::NamEditionSwitchBanner(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  bareColumn(this);
  // The value passed in is ignored: follow() reads every provider afresh, so one handler serves
  // all of them.
  const auto again = [this](const auto&) { follow(); };
  bindProvider(this, container, namEditionSwitchProvider,
               std::function<void(const std::optional<EditionSwitch>&)>(again), false);
  bindProvider(this, container, namEditionResetForcedProvider, std::function<void(const bool&)>(again), false);
  bindProvider(this, container, namEditionResetNeedsBackupProvider, std::function<void(const bool&)>(again), false);
  bindProvider(this, container, namForcedResetActiveProvider, std::function<void(const bool&)>(again), false);
  bindProvider(this, container, namSwitchInProgressProvider, std::function<void(const bool&)>(again), false);
  bindProvider(this, container, namForcedResetStoppedProvider,
               std::function<void(const std::optional<std::string>&)>(again), false);
  bindProvider(this, container, qorControllerProvider, std::function<void(const QorState&)>(again), false);
  follow();
}

void NamEditionSwitchBanner::follow() {
  ProviderContainer& c = container_;
  const std::optional<EditionSwitch> which = c.read(namEditionSwitchProvider);
  const bool forced = c.read(namEditionResetForcedProvider);
  const bool active = c.read(namForcedResetActiveProvider);
  const bool flashing = c.read(namSwitchInProgressProvider);
  const std::optional<std::string> stopped = c.read(namForcedResetStoppedProvider);
  if (!which) {
    // The switch is over, so the next one may start its replacement by itself again.
    started_ = false;
  } else if (forced && !active && !flashing && !stopped && !started_) {
    // The forced replacement starts once by itself; after a stop only "Try again" starts it.
    started_ = true;
    QPointer<NamEditionSwitchBanner> self(this);
    // Handed to the clock instead of called here, since follow() also runs in the constructor and
    // on provider changes, while run() itself writes a provider. The guarded pointer covers a
    // banner deleted before the callback.
    c.read(clockProvider)->schedule(Millis(0), [self] {
      if (self) self->run();
    });
  }
  rebuild();
}

void NamEditionSwitchBanner::run() {
  ProviderContainer& c = container_;
  const std::optional<EditionSwitch> which = c.read(namEditionSwitchProvider);
  // Checked again here because the state may have changed since the call was scheduled. A second
  // call while a replacement is under way does nothing.
  if (!which || running_ || c.read(namForcedResetActiveProvider)) return;
  // Set before the reason is cleared: that write can bring follow() back with started_ still
  // false, when the banner was created after a stop, and the run() it schedules must then end at
  // the check above.
  running_ = true;
  c.set(namForcedResetStoppedProvider, std::optional<std::string>());
  rebuild();
  detach(runReset(QPointer<NamEditionSwitchBanner>(this), c, *which, c.read(namEditionResetNeedsBackupProvider)),
         "replacing the presets after the switch");
}

// Static with a guarded pointer, because the task can outlive the banner; after the wait no member
// may be touched before `self` is checked.
QCoro::Task<void> NamEditionSwitchBanner::runReset(QPointer<NamEditionSwitchBanner> self, ProviderContainer& container,
                                                   EditionSwitch which, bool needsBackup) {
  std::optional<std::string> stopped;
  try {
    stopped = co_await namRunForcedReset(which, self, container, needsBackup);
  } catch (const std::exception& e) {
    // An exception is shown like any other stop, with its text as the reason.
    stopped = e.what();
  }
  if (!self) co_return;
  // Cleared before the provider write, whose rebuild offers "Try again" only while nothing is
  // running.
  self->running_ = false;
  // The reason is kept only while the switch still stands; a leftover one would hold back the
  // automatic start of the next switch.
  if (stopped && container.read(namEditionSwitchProvider)) container.set(namForcedResetStoppedProvider, stopped);
  // Needed even without a stop, since running_ is a plain member and its change notifies nobody.
  self->rebuild();
}

void NamEditionSwitchBanner::rebuild() {
  ProviderContainer& c = container_;
  const std::optional<EditionSwitch> which = c.read(namEditionSwitchProvider);
  const bool forced = c.read(namEditionResetForcedProvider);
  const bool needsBackup = c.read(namEditionResetNeedsBackupProvider);
  const bool active = c.read(namForcedResetActiveProvider);
  const std::optional<std::string> stopped = c.read(namForcedResetStoppedProvider);
  const QorState qor = c.read(qorControllerProvider);
  const bool idle = !qor.busy && !qor.probing;
  std::optional<std::string> key;
  if (which) {
    // Joins everything the notice depends on, so that unrelated controller changes do not replace
    // buttons under the user's hand. Enum value 0, forced, backup needed, started here and idle
    // gives "0FB-RI"; a stop appends "S" and its reason. Any new input to the drawing must be
    // added here.
    key = std::to_string(static_cast<int>(*which)) + (forced ? "F" : "o") + (needsBackup ? "B" : "-") +
          (active ? "A" : "-") + (running_ ? "R" : "-") + (idle ? "I" : "-") + (stopped ? "S" + *stopped : "");
  }
  if (key == shownKey_) return;
  shownKey_ = key;
  if (body_) {
    // "Try again" reaches this point from inside its own button's handler, so the old body is
    // hidden now and deleted only once control is back in the event loop.
    body_->hide();
    body_->deleteLater();
    body_ = nullptr;
  }
  setVisible(which.has_value());
  if (!which) return;

  const NamSwitchTexts texts = forced ? namForcedResetTexts(*which, needsBackup) : namOfferedSwitchTexts(*which);
  auto* content = new QWidget;
  QVBoxLayout* column = bareColumn(content);
  column->addWidget(qorNoticeHeading("nam-edition-switch-title", q(texts.title)));
  column->addSpacing(6);
  column->addWidget(qorNoticeBody("nam-edition-switch-text", q(texts.text)));
  column->addSpacing(12);
  QPointer<NamEditionSwitchBanner> self(this);
  ProviderContainer* ref = &c;
  std::vector<QWidget*> buttons;
  if (!forced) {
    const bool toNam = *which == EditionSwitch::toNam;
    // While the controller is busy or probing the button has no handler; `idle` is part of the
    // key, so it gets one again afterwards.
    auto* go = qorNoticeButton("nam-edition-switch-go", toNam ? QStringLiteral("Clear all…") : QStringLiteral("Reinstall factory presets…"),
                               idle ? std::function<void()>([self, ref, toNam] {
                                 if (!self) return;
                                 if (toNam) {
                                   detach(namClearUserPresets(self, *ref), "clearing the User presets");
                                 } else {
                                   detach(qorReinstallFactoryPresets(self, *ref), "reinstalling the factory presets");
                                 }
                               })
                                    : std::function<void()>(),
                               true);
    buttons.push_back(go);
    buttons.push_back(qorNoticeButton("nam-edition-switch-later", QStringLiteral("Not now"),
                                      [ref] { ref->notifier(namEditionSwitchProvider).dismiss(); }));
    column->addWidget(qorNoticeButtonRow(buttons));
  } else if (!stopped) {
    // "Starting…" fills the time until the scheduled run() begins, including a wait for a firmware
    // switch in progress.
    column->addWidget(keyedText("nam-edition-reset-running",
                                running_ || active ? QStringLiteral("Replacing the presets… keep the pedal connected")
                                                   : QStringLiteral("Starting… keep the pedal connected"),
                                kitLabelFont(14, 600)));
  } else {
    column->addWidget(keyedErrorText("nam-edition-reset-failed", q("Stopped: " + *stopped), kitLabelFont(14, 600)));
    // The reason stays readable during a replacement, but a new attempt is offered only when none
    // is under way.
    if (!running_ && !active) {
      column->addSpacing(10);
      buttons.push_back(qorNoticeButton("nam-edition-reset-again", QStringLiteral("Try again"),
                                        idle ? std::function<void()>([self] {
                                          if (self) self->run();
                                        })
                                             : std::function<void()>(),
                                        true));
      column->addWidget(qorNoticeButtonRow(buttons));
    }
  }
  body_ = qorNoticePanel(content);
  body_->setObjectName("nam-edition-switch-banner");
  layout()->addWidget(body_);
  body_->show();
}

}  // namespace zumbralo
