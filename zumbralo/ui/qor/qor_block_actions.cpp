/*
 * Carries out two block edits for the editors: putting a block into a footswitch group, and
 * switching it on or off. The first waits for the controller's result and opens a message for a
 * refusal or a missing answer. The second picks the playing scene or the preset from values read
 * at its start. Both are coroutines that hold `container` by reference, so it must outlive them,
 * and both pass exceptions to reportError.
 */
#include "zumbralo/ui/qor/qor_block_actions.h"

#include <exception>

#include <QPointer>

#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_edits.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_scene_rules.h"
#include "zumbralo/state/qor/qor_stomp_state.h"
#include "zumbralo/ui/kit/qor_views.h"

namespace zumbralo {

bool showFootswitchUi(ProviderContainer& container) {
  return container.read(effectiveDeviceModelProvider) == DeviceModel::emberCrate || container.read(qorStompProvider);
}

QCoro::Task<void> qorAssignFootswitchFromUi(QWidget* context, ProviderContainer& container, int slot,
                                            FootswitchAssignment assignment) {
  // Taken before the first wait, since the widget can be deleted while the pedal's answer is
  // pending.
  const QPointer<QWidget> view(context);
  try {
    const QorOpResult result = co_await container.notifier(qorControllerProvider).assignFootswitch(slot, assignment);
    // Busy, no preset and no link are the controller's to report: only a refusal or silence of the
    // pedal needs the user's eye.
    const bool pedalSaidNo = result.code == QorOpCode::notOnFirmware || result.code == QorOpCode::noAnswer;
    if (result.ok || !pedalSaidNo || !view) co_return;
    co_await showQorMessage(view, QStringLiteral("Foot switch not changed"), QString::fromStdString(result.message),
                            true);
  } catch (...) {
    reportError("foot switch assignment", std::current_exception());
  }
}

QCoro::Task<void> qorToggleModuleFromUi(ProviderContainer& container, int slot, bool on) {
  try {
    const bool scenes = container.read(qorScenesSupportedProvider);
    const bool onOff = container.read(qorSceneOnOffSupportedProvider);
    const std::optional<DecodedPresetState> preset = container.read(currentPresetStateProvider);
    // False without a loaded preset too, so the rule below also gets preset.has_value() to tell
    // the cases apart.
    const bool stomp = preset && qorSceneStompMember(slot, preset->fs1Mask, preset->fs2Mask);
    std::optional<QorScenesState> state;
    if (scenes) state = container.read(qorScenesProvider);
    // With a scene number the scene takes the change and the preset is left alone.
    if (const std::optional<int> scene = qorToggleSceneOf(onOff, state ? &*state : nullptr, preset.has_value(), stomp)) {
      container.notifier(qorScenesProvider).setOnOff(slot, *scene, on);
      co_return;
    }
    co_await toggleModule(container, slot, on);
  } catch (...) {
    reportError("block switch", std::current_exception());
  }
}

}  // namespace zumbralo
