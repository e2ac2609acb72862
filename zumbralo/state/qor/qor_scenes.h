// Stand-in for the scenes of the custom firmware (three per preset) until they are built: the
// controller that hardware sync and the save call, on a pedal without scenes. Tests override it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QCoroTask>

#include "zumbralo/qor/qor_scenes.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

struct QorScenesState {
  std::optional<int> baseOnMask{};
  QorSceneBlocks blocks{};
  int active = 0;  // 0 is the base
  // The scene data of the current preset was read; until then nothing can be edited.
  bool blocksRead = false;

  const QorSceneBlock* block(int index) const;
  bool operator==(const QorScenesState&) const = default;
};

// The block's scene values were made for another model than the selected one (`selectedIds` by
// block); the IR and Clone blocks never.
bool qorSceneBlockStale(const QorScenesState& state, int block, const std::vector<std::optional<std::int64_t>>& selectedIds);
// Equal as the pedal stores them (32-bit floats); false without a base.
bool qorSceneSameAsBase(double value, std::optional<double> base);

class QorScenesController : public Notifier<QorScenesState> {
 public:
  QorScenesState build(Ref&) override { return QorScenesState{}; }

  // The pedal changed the current preset by itself; the scenes are read again shortly after.
  // Without scenes there is nothing to read.
  virtual void notePedalChange() {}

  // Forgets the scene values that equal the base before a save. Without scenes it returns at
  // once.
  virtual QCoro::Task<void> pruneEqualToBase() { co_return; }

  // The delay time was turned on the pedal; the scenes that keep a DLY block are read again.
  // Without scenes there is nothing to read.
  virtual void onDlyTimeNotify() {}

  // Stores a scene's value of a block's parameter (none returns it to the base) and makes a scene
  // active. Without scenes there is nothing to store.
  virtual void setValue(int /*block*/, std::int64_t /*algId*/, int /*scene*/, std::optional<double> /*value*/) {}
  virtual void select(int /*scene*/) {}
  // Makes scene 1 or 2 switch the block on or off, or follow the base again (none). Without scenes
  // there is nothing to switch.
  virtual void setOnOff(int /*block*/, int /*scene*/, std::optional<bool> /*on*/) {}
};

extern const NotifierProvider<QorScenesController> qorScenesProvider;
// The pedal has scenes; and whether its scenes can also switch blocks on and off.
extern const Provider<bool> qorScenesSupportedProvider;
extern const Provider<bool> qorSceneOnOffSupportedProvider;
// The pedal is in its SCENE mode (`qorSceneModeOn`).
extern const Provider<bool> qorSceneModeProvider;

}  // namespace zumbralo
