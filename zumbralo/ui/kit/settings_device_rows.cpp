/*
 * Puts two pedal settings on the page: a factory reset and the choice of device model. The reset
 * button starts a detached coroutine that asks, runs the reset and, when the pedal wants its own
 * confirmation, opens a second dialog whose text follows the connection state. The model selector
 * keeps no choice of its own: a tap writes the override provider, and the bindings then redraw the
 * widgets from the providers. The container is held by reference throughout, so it must outlive
 * the widgets and a running reset.
 */
#include "zumbralo/ui/kit/settings_device_rows.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/device_model.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_prefs.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/global_settings_ops.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_segmented.h"

namespace zumbralo {
namespace {

QFont bodyFont() { return kitLabelFont(14, 400); }

// Used when the reset is only requested from here and the pedal has the last word; kRebootText is
// for a pedal that resets without asking.
const char* const kConfirmOnPedalText =
    "The pedal asks you to confirm on its screen, and the reset starts only from there. It deletes everything on the "
    "pedal: the presets go back to factory and your settings and stored data are cleared (the pedal screen lists "
    "them). Make a backup first in Backup & restore.";
const char* const kRebootText = "This restores all presets and settings to factory defaults. The pedal will reboot and disconnect.";

// Both buttons only pop the route with the answer; the reset itself is left to
// confirmFactoryReset(), which awaits it.
QWidget* confirmContent(bool confirmOnPedal, ZumbDialogRoute<bool> route) {
  auto* content = new QWidget;
  content->setObjectName("factory-reset-confirmation");
  QVBoxLayout* column = bareColumn(content);
  column->addWidget(dialogTitle("dialog-title", "Reset to factory settings?"));
  column->addSpacing(12);
  column->addWidget(keyedText("factory-reset-text", confirmOnPedal ? kConfirmOnPedalText : kRebootText, bodyFont()));
  column->addSpacing(22);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(10);
  buttons->addStretch(1);
  auto* cancel = new ZumbButton({.label = "Cancel", .onPressed = [route] { route.pop(false); }});
  cancel->setObjectName("factory-reset-cancel");
  auto* reset = new ZumbButton({.label = "Reset", .onPressed = [route] { route.pop(true); }, .footswitch = true});
  reset->setObjectName("factory-reset-confirm");
  buttons->addWidget(cancel);
  buttons->addWidget(reset);
  column->addLayout(buttons);
  return content;
}

// Asks, resets, and for a pedal that confirms on its screen sends the user there, while the
// button that started it still stands.
QCoro::Task<void> confirmFactoryReset(QPointer<QWidget> button, ProviderContainer& container) {
  // Read before asking and used only for the wording of the question. What happens after the reset
  // depends on the outcome it returns, not on this flag.
  const std::optional<QorCapabilities> caps = container.read(qorControllerProvider).caps;
  const bool confirmOnPedal = qorFactoryResetConfirmOnPedal(caps ? caps->info : std::nullopt);
  std::function<QWidget*(ZumbDialogRoute<bool>)> ask = [confirmOnPedal](ZumbDialogRoute<bool> route) {
    return new ZumbDialog(confirmContent(confirmOnPedal, route), {.maxWidth = 360, .padding = kDialogPadding});
  };
  // The barrier counts as "Cancel"; so does a dialog whose opener went away.
  const std::optional<bool> answer = co_await whileShown(button, showZumbDialog<bool>(ask, button));
  // Compared with true on purpose: the answer may be empty (barrier) or false ("Cancel"), and both
  // must stop here. A test for a value alone would let "Cancel" through to the reset.
  if (answer != true) co_return;
  const FactoryResetOutcome outcome = co_await whileShown(button, factoryReset(container));
  // The status line tells of a reboot or a failure.
  if (outcome != FactoryResetOutcome::confirmOnPedal) co_return;
  std::function<QWidget*(ZumbDialogRoute<bool>)> lookAtPedal = [&container](ZumbDialogRoute<bool> route) {
    return new ZumbDialog(new FactoryResetLookAtPedalDialog(container, [route] { route.pop(true); }),
                          {.maxWidth = 380, .padding = kDialogPadding});
  };
  // The answer is dropped, because OK and the barrier mean the same here: the reset has already
  // been requested.
  co_await showZumbDialog<bool>(lookAtPedal, button);
}

}  // namespace

// For "DeviceModel.cinderVane" the dot is at 11, so the text from 12 on, "cinderVane", is
// returned. Without a dot find() gives npos, npos + 1 wraps to 0 and the whole name comes back.
QString deviceModelMemberName(DeviceModel model) {
  const std::string full = name(model);  // "DeviceModel.cinderVane"
  return QString::fromStdString(full.substr(full.find('.') + 1));
}

// `name` is the model that is in use, not the one chosen by hand. The flag only picks the reason
// given; whether a note is shown at all is decided by DeviceModelSelector::refresh().
std::string deviceModelIgnoredNote(const std::string& name, bool byFirmware) {
  if (byFirmware) return "The firmware reports a " + name + ", so it is used: the manual choice is ignored.";
  return "A " + name +
         " is connected (detected from its own name), so it is used. The manual choice applies only to a device whose "
         "name is not recognised.";
}

// ---- SettingsDeviceRows ----

SettingsDeviceRows::SettingsDeviceRows(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
  setObjectName("settings-device-rows");
  QVBoxLayout* column = bareColumn(this);
  column->addSpacing(6);
  auto* reset = new ZumbButton({.label = "Reset to factory settings", .height = 44, .minWidth = 104});
  reset->setObjectName("factory-reset-button");
  // The action needs a pointer to the button itself, so it can be set only once the button exists.
  // The parameters are replaced as a whole, hence the repeated label and sizes.
  reset->setParams({.label = "Reset to factory settings",
                    .onPressed = [button = QPointer<QWidget>(reset), &container] {
                      detach(confirmFactoryReset(button, container), "factory reset");
                    },
                    .height = 44,
                    .minWidth = 104});
  column->addWidget(reset, 0, Qt::AlignLeft);
  column->addSpacing(6);
  column->addSpacing(10);
  column->addWidget(new DeviceModelSelector(container));
  column->addSpacing(4);
}

// ---- FactoryResetLookAtPedalDialog ----

FactoryResetLookAtPedalDialog::FactoryResetLookAtPedalDialog(ProviderContainer& container, std::function<void()> onOk,
                                                             QWidget* parent)
    : QWidget(parent) {
  setObjectName("factory-reset-look-at-pedal");
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(dialogTitle("dialog-title", "Confirm on the pedal"));
  column->addSpacing(12);
  // Both texts start empty and are filled by the connection binding at the end of the constructor.
  first_ = keyedText("factory-reset-look-text", {}, bodyFont());
  column->addWidget(first_);
  // The gap is a widget rather than layout spacing so that it can be hidden together with the hint
  // below it.
  auto* between = new QWidget;
  between->setFixedHeight(10);
  column->addWidget(between);
  second_ = keyedText("factory-reset-look-hint", {}, bodyFont());
  column->addWidget(second_);
  column->addSpacing(22);
  auto* ok = new ZumbButton({.label = "OK", .onPressed = std::move(onOk), .footswitch = true});
  ok->setObjectName("factory-reset-look-ok");
  column->addWidget(ok, 0, Qt::AlignRight);
  // A lost connection is taken as the restart that follows the confirmation on the pedal, so the
  // instructions give way to one sentence. If the pedal connects again while the dialog is open,
  // the instructions return.
  bindProvider(this, container, connectionStateProvider, [this, between](const bool& connected) {
    if (connected) {
      first_->setText(
          "Look at the pedal screen: confirm the reset there (turn to RESET, push). CANCEL is preselected, so nothing "
          "is deleted until you do. The pedal then shows the progress and restarts by itself: tap Connect when it is "
          "back.");
      second_->setText(
          "No confirm screen? The pedal opens it only from its normal screens: close the tuner or any open menu on the "
          "pedal and tap Reset again.");
    } else {
      first_->setText("The pedal is restarting after the reset. When it shows its home screen again, tap Connect.");
    }
    between->setVisible(connected);
    second_->setVisible(connected);
  });
}

// ---- DeviceModelSelector ----

DeviceModelSelector::DeviceModelSelector(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("device-model-selector");
  QVBoxLayout* column = bareColumn(this);
  auto* heading = new QHBoxLayout;
  heading->setSpacing(12);
  heading->addWidget(keyedText("device-model-heading", "Device model", kitLabelFont(14, 500)), 1);
  state_ = new KitText({.spans = {{}}, .font = kitLabelFont(13, 400), .ink = inkMutedOf, .align = Qt::AlignRight});
  state_->setObjectName("device-model-state");
  heading->addWidget(state_, 0);
  column->addLayout(heading);
  column->addSpacing(6);
  // The "Auto" segment carries DeviceModel::unknown, which is stored as no override at all; any
  // other model is stored as itself. It must be assigned before the first segmentsFor() call,
  // which copies it into the control's parameters.
  choose_ = [&container](DeviceModel model) {
    const std::optional<DeviceModel> chosen =
        model == DeviceModel::unknown ? std::nullopt : std::optional<DeviceModel>(model);
    // The provider comes first, so the choice takes effect at once and does not wait for the
    // store. The binding below then moves the highlighted segment.
    container.set(deviceModelOverrideProvider, chosen);
    // Not awaited: a store that cannot keep it leaves the choice in force for the run.
    detach(container.read(connectionPrefsProvider)->saveModelOverride(chosen), "storing the pedal model");
  };
  segments_ = new ZumbSegmented<DeviceModel>(segmentsFor(DeviceModel::unknown));
  segments_->setObjectName("device-model-segments");
  column->addWidget(segments_);
  // A widget for the same reason as in the dialog above: the gap must vanish with the note.
  noteGap_ = new QWidget;
  noteGap_->setFixedHeight(6);
  column->addWidget(noteGap_);
  note_ = keyedText("device-model-ignored", {}, kitLabelFont(12, 400), inkMutedOf);
  column->addWidget(note_);
  // The value passed in is ignored, because what is shown depends on several providers together
  // and refresh() reads them all again. The std::function wrappers give this generic lambda the
  // value type of each provider.
  const auto again = [this](const auto&) { refresh(); };
  bindProvider(this, container_, deviceModelOverrideProvider, std::function<void(const std::optional<DeviceModel>&)>(again), false);
  bindProvider(this, container_, detectedDeviceModelProvider, std::function<void(const DeviceModel&)>(again), false);
  bindProvider(this, container_, deviceModelOverrideIgnoredProvider, std::function<void(const std::optional<DeviceModel>&)>(again), false);
  bindProvider(this, container_, deviceModelOverrideIgnoredByFirmwareProvider, std::function<void(const std::optional<bool>&)>(again), false);
  bindProvider(this, container_, dataAssetsProvider,
               std::function<void(const AsyncValue<std::shared_ptr<const DataAssets>>&)>(again), false);
  // Draws the first state, once the widgets and bindings are in place.
  refresh();
}

ZumbSegmentedParams<DeviceModel> DeviceModelSelector::segmentsFor(DeviceModel selected) const {
  std::vector<Segment<DeviceModel>> segments{{"Auto", DeviceModel::unknown}};
  for (const DeviceModel model : kDeviceModels) {
    // Unknown is already there as "Auto"; without this test it would appear a second time if
    // kDeviceModels contains it.
    if (model != DeviceModel::unknown) segments.push_back({QString::fromStdString(label(model)), model});
  }
  return {.value = selected,
          .segments = std::move(segments),
          .onChanged = choose_,
          .height = 34,
          .expand = true};
}

// Rebuilds everything shown from the providers, so it may run at any time and in any order of
// changes.
void DeviceModelSelector::refresh() {
  const std::optional<DeviceModel> chosen = container_.read(deviceModelOverrideProvider);
  // Null as long as the assets have no value; shownName() then falls back to the bare member name,
  // such as "cinderVane".
  const std::shared_ptr<const DataAssets> assets = container_.read(dataAssetsProvider).value().value_or(nullptr);
  const auto shownName = [&assets](DeviceModel model) {
    return assets ? QString::fromStdString(assets->capabilities.displayName(model)) : deviceModelMemberName(model);
  };
  if (chosen) {
    state_->setText("Manual");
  } else {
    // Without the assets the line reads "detecting…" whatever the detected model is, so the
    // fallback in shownName() serves only the note below.
    const QString detected = assets ? shownName(container_.read(detectedDeviceModelProvider)) : QString("detecting…");
    state_->setText("Auto — " + detected);
  }
  // No override maps back to unknown, which highlights "Auto": the reverse of what choose_ does.
  segments_->set(segmentsFor(chosen.value_or(DeviceModel::unknown)));
  // Holds the model used in place of the manual choice, and is empty when nothing is overruled.
  // The state line and the segments go on showing the manual choice even then, so the note is what
  // tells the user it has no effect.
  const std::optional<DeviceModel> ignored = container_.read(deviceModelOverrideIgnoredProvider);
  noteGap_->setVisible(ignored.has_value());
  note_->setVisible(ignored.has_value());
  if (ignored) {
    // With no answer about the firmware the note gives the other reason, detection from the
    // device's own name.
    const bool byFirmware = container_.read(deviceModelOverrideIgnoredByFirmwareProvider).value_or(false);
    note_->setText(QString::fromStdString(deviceModelIgnoredNote(shownName(*ignored).toStdString(), byFirmware)));
  }
}

}  // namespace zumbralo
