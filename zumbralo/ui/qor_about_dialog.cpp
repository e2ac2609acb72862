/*
 * Lays out the about dialog as a fixed frame around a scrolling middle, with five parts that are
 * swapped whole when their state changes. Each of these parts sits in a SwapHost, and its rebuild
 * method reads the providers afresh and hands over a new widget. The bindings made in the
 * constructor decide which rebuilds a change sets off. Buttons act on the container and not on the
 * dialog, so a press changes a provider and the screen follows through the bindings.
 */
#include "zumbralo/ui/qor_about_dialog.h"

#include <algorithm>

#include <QHBoxLayout>

#include "zumbralo/ui/nam/nam_credits.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/ui/qor/qor_demo_views.h"
#include "zumbralo/ui/qor/qor_midi_diagnostics.h"
#include "zumbralo/ui/qor/qor_pwa_views.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/qor/link_log.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_toolbar_rules.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_buttons.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/dialog_scroll_column.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_notices.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QFont bodyFont() { return kitLabelFont(13, 400); }

QWidget* hosted(SwapHost& host) { return host.host(); }

void addSection(QVBoxLayout* column, const QString& title) {
  column->addSpacing(14);
  column->addWidget(new QorSectionHeader(title));
  column->addSpacing(6);
}

}  // namespace

// The five hosts start as widgets without a parent, and each SwapHost puts a layout on its own at
// once. They get their parent when they are added to a column below, so a new host must be added
// to one too.
QorAboutDialog::QorAboutDialog(ProviderContainer& container, std::function<void()> close, QWidget* parent)
    : ZumbDialog(new QWidget, {.maxWidth = 620, .padding = kDialogPadding, .footer = nullptr}, parent),
      container_(container),
      close_(std::move(close)),
      credits_(new QWidget),
      firmware_(new QWidget),
      demo_(new QWidget),
      log_(new QWidget),
      buttons_(new QWidget) {
  setObjectName("qor-about-dialog");
  QVBoxLayout* column = bareColumn(child());
  column->addWidget(dialogTitle("qor-about-title", "Helvaran QOR"));
  column->addSpacing(8);
  column->addWidget(keyedText("qor-about-edition",
                              "Web app 1.5, made for QOR 1.5 on the Cinder Vane, the Ember Crate and the Torvane 2.",
                              kitLabelFont(13, QFont::DemiBold)));
  column->addSpacing(6);
  column->addWidget(keyedText(
      "qor-about-what",
      "Editor for the Helvaran Cinder Vane, Ember Crate and Torvane 2, extended for their custom firmware (QOR).",
      bodyFont()));
  column->addSpacing(12);
  column->addWidget(new QorRiskNotice);
  column->addSpacing(6);

  auto* scrolled = new QWidget;
  QVBoxLayout* inner = bareColumn(scrolled);
  addSection(inner, "Credits");
  inner->addWidget(hosted(credits_));
  addSection(inner, "Disclaimer");
  inner->addWidget(keyedText("qor-about-disclaimer",
                             "This editor and the custom firmware are unofficial: neither is affiliated with or "
                             "endorsed by Helvaran. The maker's and the pedals' names only identify the hardware. "
                             "You use both at your own risk.",
                             bodyFont(), inkMutedOf));
  addSection(inner, "Firmware");
  inner->addWidget(hosted(firmware_));
  addSection(inner, "MIDI diagnostics");
  inner->addWidget(new QorMidiDiagnostics(container));
  inner->addWidget(new QorPwaAboutSection(container));
  addSection(inner, QString::fromUtf8("Offline demo (virtual pedal — nothing is sent anywhere)"));
  inner->addWidget(hosted(demo_));
  addSection(inner, "QOR log");
  inner->addWidget(hosted(log_));
  scroll_ = new DialogScrollColumn(scrolled, [this] { return scrollCap(); });
  column->addWidget(scroll_, 1);
  column->addSpacing(14);
  column->addWidget(hosted(buttons_));

  // These bindings pass false and so make no first call; the five rebuild calls after them fill
  // the hosts. The controller's state and the demo choice both affect the firmware text and
  // Re-probe, which is why both rebuild the buttons.
  bindProvider(this, container, namModeProvider, [this](const auto&) { rebuildCredits(); }, false);
  bindProvider(this, container, qorControllerProvider, [this](const auto&) {
    rebuildFirmware();
    rebuildButtons();
  }, false);
  bindProvider(this, container, qorDemoProvider, [this](const auto&) {
    rebuildFirmware();
    rebuildDemo();
    rebuildButtons();
  }, false);
  bindProvider(this, container, linkLogProvider, [this](const auto&) { rebuildLog(); }, false);
  rebuildCredits();
  rebuildFirmware();
  rebuildDemo();
  rebuildLog();
  rebuildButtons();
}

// Takes the smaller of 0.6 of the window and what the window leaves, but at least 120. Say the
// padding is 20 above and below, so the frame is 88, and the other items need 300: a window 800
// high gives min(480, 412) = 412. At 300 high the space left is -88, so the floor of 120 applies.
int QorAboutDialog::scrollCap() const {
  if (!window()) return 400;
  const int windowHeight = window()->height();
  const int width = child()->width();
  int others = 0;
  QLayout* layout = child()->layout();
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    // The scrolling part must not count against its own height.
    if (item->widget() == scroll_) continue;
    // Wrapped text grows taller as the dialog gets narrower, so its height is asked for at the
    // real width; the plain size hint would assume another one. Spacings are layout items too and
    // are counted here.
    others += item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
  }
  // The dialog's margins above and below and its padding.
  const int frame = static_cast<int>(2 * 24 + kDialogPadding.top() + kDialogPadding.bottom());
  return std::max(120, std::min(static_cast<int>(windowHeight * 0.6), windowHeight - frame - others));
}

// Static, so that the demo buttons need to capture only the container. Setting the provider
// rebuilds the row that holds the pressed button, which works because SwapHost deletes the old
// content later.
QorMockVariant QorAboutDialog::startDemo(ProviderContainer& container, QorMockVariant variant) {
  container.set(qorDemoProvider, std::optional<QorMockVariant>(variant));
  return variant;
}

void QorAboutDialog::rebuildCredits() {
  auto* content = new QWidget;
  QVBoxLayout* column = bareColumn(content);
  column->addWidget(keyedText("qor-about-credits",
                              "Zumbralo is written for these pedals in C++20 on Qt 6 (LGPL 3), with QCoro (MIT) and "
                              "nlohmann/json (MIT).",
                              bodyFont()));
  column->addSpacing(6);
  column->addWidget(keyedText("qor-about-features",
                              "For the custom firmware it adds: long slot names and 10 + 10 user slots, IR and clone "
                              "uploads with read-back, neural amp models converted to clones, scenes, the tuner, tap "
                              "tempo, the global EQ and its slots, the preset order, MIDI maps and pedals, the DSP load "
                              "and the battery, and firmware updates.",
                              bodyFont()));
  column->addSpacing(6);
  column->addWidget(keyedText("qor-about-licences",
                              "The \"Oswald\" text face is under the SIL Open Font License 1.1; Montserrat and Roboto "
                              "too, and the icons (Material Symbols) under the Apache License 2.0: their licence texts "
                              "ship beside the fonts and icons.",
                              kitLabelFont(12, 400), inkMutedOf));
  if (container_.read(namModeProvider)) {
    column->addSpacing(10);
    column->addWidget(new NamCreditsBlock(container_));
  }
  credits_.show(content);
}

void QorAboutDialog::rebuildFirmware() {
  const QorState state = container_.read(qorControllerProvider);
  QString text = "Not probed (connect the pedal, or start the offline demo).";
  if (state.caps) {
    text = qs(state.caps->label()) + ": ";
    const std::vector<std::string> parts = state.caps->describe();
    // Joins the parts with commas and puts none before the first: a label "QOR 1.5" with the parts
    // "scenes" and "tuner" reads "QOR 1.5: scenes, tuner".
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + qs(parts[i]);
  }
  firmware_.show(keyedText("qor-about-firmware", text, bodyFont()));
}

void QorAboutDialog::rebuildDemo() {
  const std::optional<QorMockVariant> chosen = container_.read(qorDemoProvider);
  ProviderContainer* ref = &container_;
  auto* content = new QWidget;
  QVBoxLayout* column = bareColumn(content);
  auto* row = new QWidget;
  auto* wrap = new WrapLayout(row, 8);
  wrap->setLeftAligned(true);
  for (const QorMockVariant variant : qorOfferedDemoVariants()) {
    // Keeps what follows the first dot: "QorMockVariant.qor15" becomes "qor15" and the button
    // "about-demo-qor15". Without a dot, find() returns npos, adding 1 wraps it to 0, and the
    // whole name stays.
    const std::string member = name(variant).substr(name(variant).find('.') + 1);
    auto* button = new ZumbButton({.label = qs(label(variant)),
                                   .onPressed = [ref, variant] { startDemo(*ref, variant); },
                                   .height = 34,
                                   .minWidth = 0,
                                   .footswitch = chosen == variant});
    button->setObjectName(qs("about-demo-" + member));
    wrap->addWidget(button);
  }
  // Stays empty while no demo is chosen, so OFF has nothing to run when it is already the lit
  // choice.
  std::function<void()> off;
  if (chosen) off = [ref] { ref->set(qorDemoProvider, std::optional<QorMockVariant>()); };
  auto* offButton =
      new ZumbButton({.label = "OFF", .onPressed = off, .height = 34, .minWidth = 0, .footswitch = !chosen});
  offButton->setObjectName("about-demo-off");
  wrap->addWidget(offButton);
  column->addWidget(row);
  column->addSpacing(6);
  const QString line = chosen ? "Demo: a virtual pedal with " + qs(description(*chosen)) +
                                    ". Pick another firmware to restart it."
                              : QString("Demo off: the app talks to the connected pedal.");
  column->addWidget(keyedText("qor-about-demo-line", line, bodyFont()));
  demo_.show(content);
}

void QorAboutDialog::rebuildLog() { log_.show(new QorLogView(container_.read(linkLogProvider))); }

void QorAboutDialog::rebuildButtons() {
  const QorState state = container_.read(qorControllerProvider);
  const bool demo = container_.read(qorDemoProvider).has_value();
  ProviderContainer* ref = &container_;
  std::function<void()> reprobe;
  // Re-probe gets an action only when no probe is running and there is something to ask: known
  // capabilities or a chosen demo. During a probe the function stays empty; the controller's next
  // state change brings the button back through rebuildButtons().
  if (!state.probing && (state.caps || demo)) {
    reprobe = [ref] { detach(ref->notifier(qorControllerProvider).detect(), "probing the custom firmware"); };
  }
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addWidget(dialogButton("qor-about-reprobe", "Re-probe", std::move(reprobe)));
  row->addStretch(1);
  // close_ is copied and not moved, because the next rebuild needs it again.
  row->addWidget(dialogButton("qor-about-close", "Close", close_, true));
  buttons_.show(content);
}

QCoro::Task<void> openQorAboutDialog(QWidget* context, ProviderContainer& container) {
  ProviderContainer* ref = &container;
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [ref](ZumbDialogRoute<bool> route) {
    // QorAboutDialog is itself a ZumbDialog, so the builder returns it without wrapping it. Its
    // Close pops the route without a value, and the caller ignores the answer.
    return new QorAboutDialog(*ref, [route] { route.pop(); });
  };
  co_await showZumbDialog<bool>(build, context);
}

}  // namespace zumbralo
