/*
 * Builds one text about the pedal link from provider values and the device service, shows it, and
 * hands it or a longer report to the clipboard. The one-second ticker and the bound providers both
 * lead to redraw, which stores the log and the full text in log_ and diagnostics_ before updating
 * the label. The copy methods take those stored values, so what they copy belongs to the last
 * redraw, not to a new read. Each copy runs as a detached coroutine whose result lands in copied_,
 * and showCopied turns that into button labels and the note.
 */
#include "zumbralo/ui/qor/qor_midi_diagnostics.h"

#include <QFontDatabase>
#include <QPointer>
#include <QVBoxLayout>

#include "zumbralo/device/transport_factory.h"
#include "zumbralo/platform/clipboard.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/qor/link_log.h"
#include "zumbralo/state/qor/qor_app_version.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_diagnostics.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {

namespace {

// The style hint matters only when the system's fixed font cannot be matched: Qt then looks for
// another monospaced family, so columns still line up.
QFont monospace() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(11);
  return font;
}

// The label stays empty here because showCopied writes it, both at construction and after each
// copy.
ZumbButton* copyButton(const char* key, std::function<void()> action) {
  auto* button = new ZumbButton({.label = {}, .onPressed = std::move(action), .height = 34, .minWidth = 90});
  button->setObjectName(key);
  return button;
}

// The text, the callback and the guarded pointer are taken by value, so they live in the coroutine
// while it waits. The container is only a reference and has to outlive the copy.
QCoro::Task<void> copyThen(QPointer<QorMidiDiagnostics> panel, ProviderContainer& container, std::string text,
                           std::function<void(bool)> done) {
  const bool took = co_await copyTextToClipboard(container, std::move(text));
  // The panel may be destroyed during the wait. The callback holds a plain pointer to it, so it
  // may run only while the guarded pointer is still set.
  if (panel) done(took);
}

// Reads a provider and turns any exception into the fallback, so one unavailable value does not
// stop the whole text from being made. The fallback is built before the read, even when it is not
// needed.
template <typename P>
typename P::Value readOr(ProviderContainer& container, const P& provider, typename P::Value fallback) {
  try {
    return container.read(provider);
  } catch (...) {
    return fallback;
  }
}

}  // namespace

// clock_ is declared before ticker_, so it exists when the ticker takes a reference to it and is
// destroyed after the ticker.
QorMidiDiagnostics::QorMidiDiagnostics(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container), clock_(container.read(clockProvider)), ticker_(*clock_) {
  setObjectName("qor-diagnostics");
  QVBoxLayout* column = bareColumn(this);
  shown_ = keyedText("qor-diagnostics-text", {}, monospace(), [](const AppTheme& t) { return qcolor(t.wellInk); });
  column->addWidget(new ZumbRecess(shown_, {.radius = 8, .padding = {12, 10, 12, 10}}));
  column->addSpacing(10);
  auto* actions = new QWidget;
  auto* wrap = new WrapLayout(actions, 8);
  wrap->setLeftAligned(true);
  copyDiagnostics_ = copyButton("qor-diagnostics-copy", [this] { copyDiagnostics(); });
  copyLog_ = copyButton("qor-diagnostics-copy-log", [this] { copyLog(); });
  copyAll_ = copyButton("qor-diagnostics-copy-all", [this] { copyAll(); });
  wrap->addWidget(copyDiagnostics_);
  wrap->addWidget(copyLog_);
  wrap->addWidget(copyAll_);
  note_ = keyedText("qor-diagnostics-note", {}, kitLabelFont(12, 400), inkMutedOf);
  wrap->addWidget(note_);
  column->addWidget(actions);
  // Needs the three buttons and the note to exist, since it writes to all four.
  showCopied();

  // Ages grow by the second; the counters change without telling anyone.
  ticker_.startPeriodic(tickPeriod, [this] {
    ++ticks_;
    redraw();
  });
  // Generic, so that one lambda fits every value type below; the new value is ignored because
  // redraw reads everything again.
  const auto changed = [this](const auto&) { redraw(); };
  bindProvider(this, container, deviceServiceProvider, std::function<void(const std::shared_ptr<DeviceService>&)>(changed),
               false);
  bindProvider(this, container, linkLogProvider, std::function<void(const LinkLogLines&)>(changed), false);
  bindProvider(this, container, transportKindProvider, std::function<void(const TransportKind&)>(changed), false);
  bindProvider(this, container, connectionStateProvider, std::function<void(const bool&)>(changed), false);
  bindProvider(this, container, qorDemoProvider, std::function<void(const std::optional<QorMockVariant>&)>(changed),
               false);
  bindProvider(this, container, connectedDeviceNameProvider,
               std::function<void(const std::optional<std::string>&)>(changed), false);
  bindProvider(this, container, qorNoPollProvider, std::function<void(const bool&)>(changed), false);
  redraw();
}

void QorMidiDiagnostics::redraw() {
  log_ = readOr(container_, linkLogProvider, LinkLogLines{});
  QorDiagnosticsInput input{.backend = midiBackendInfo(),
                            .connected = container_.read(connectionStateProvider),
                            .demo = container_.read(qorDemoProvider).has_value(),
                            .deviceName = container_.read(connectedDeviceNameProvider),
                            .kind = container_.read(transportKindProvider),
                            .log = log_,
                            .noPoll = readOr(container_, qorNoPollProvider, false)};
  // Without a service the link snapshot keeps its default values and the text is still produced.
  const std::shared_ptr<DeviceService> service = readOr(container_, deviceServiceProvider, std::shared_ptr<DeviceService>());
  QorLinkSnapshot link;
  if (service) link = qorLinkSnapshot(*service);
  const WallClock wall = readOr(container_, wallClockProvider, systemWallClock());
  diagnostics_ = qorMidiDiagnosticsText(input, link, wall());
  // One text, its lines apart (KitText breaks lines at the line separator).
  QString shown = QString::fromStdString(qorDiagnosticsShownText(diagnostics_));
  shown.replace(QChar('\n'), QChar::LineSeparator);
  // The comparison comes after the separators are replaced, because the label holds the replaced
  // form; an unchanged text is not set again.
  if (shown != shown_->text()) shown_->setText(shown);
}

// Undoes the replacement made in redraw: a label holding two lines around U+2028 comes back with a
// line feed between them.
QString QorMidiDiagnostics::shownLines() const {
  QString text = shown_->text();
  text.replace(QChar::LineSeparator, QChar('\n'));
  return text;
}

void QorMidiDiagnostics::copyDiagnostics() { copy(diagnostics_, Copied::diagnostics); }

void QorMidiDiagnostics::copyLog() { copy(qorLogText(log_), Copied::log); }

// The frames are read from the service at the click, while the diagnostics and log come from the
// last redraw, so the frames can be slightly newer. With no service both frame lists are empty and
// the report is still copied.
void QorMidiDiagnostics::copyAll() {
  const std::shared_ptr<DeviceService> service = readOr(container_, deviceServiceProvider, std::shared_ptr<DeviceService>());
  std::vector<std::string> incomplete;
  std::vector<std::string> events;
  if (service) {
    incomplete = service->traffic().incompleteLines();
    events = service->traffic().lines();
  }
  const std::string build = readOr(container_, qorRunningBuildProvider, std::string());
  copy(qorBugReportText(build, diagnostics_, incomplete, log_, events), Copied::all);
}

// copied_ changes only once the clipboard has answered. If two copies overlap, the one that
// finishes last decides the labels.
void QorMidiDiagnostics::copy(std::string text, Copied tag) {
  detach(copyThen(QPointer<QorMidiDiagnostics>(this), container_, std::move(text),
                  [this, tag](bool took) {
                    copied_ = took ? tag : Copied::failed;
                    showCopied();
                  }),
         "copy diagnostics");
}

void QorMidiDiagnostics::showCopied() {
  // Starts from the button's current parameters so its action and size survive the label change.
  // At most one button matches: with copied_ at log, the log button reads "Copied" and the other
  // two get their own text back. For none and failed no button matches. Nothing resets copied_ on
  // a timer, so the label stays until the next copy ends.
  const auto label = [this](ZumbButton* button, Copied tag, const char* text) {
    ZumbButton::Params params = button->params();
    params.label = copied_ == tag ? QStringLiteral("Copied") : QString::fromUtf8(text);
    button->setParams(std::move(params));
  };
  label(copyDiagnostics_, Copied::diagnostics, "Copy diagnostics");
  label(copyLog_, Copied::log, "Copy log");
  label(copyAll_, Copied::all, "Copy all for a bug report");
  note_->setText(copied_ == Copied::failed
                     ? "The browser did not allow copying (the page needs the focus): click the button again."
                     : "Paste it into a report: the counters, the backend, the QOR log, the last frames on the link.");
}

}  // namespace zumbralo
