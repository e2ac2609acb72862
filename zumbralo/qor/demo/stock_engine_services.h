// What the virtual Qor pedal of demo mode asks of the simulated stock pedal once the demo
// transport attaches one: the store of preset records, block states, footswitch masks, block
// models and tempo that the two simulations share. `DemoPresetEngine` implements it; until an
// engine is attached the pedal keeps these in its own fields.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

class StockEngineServices {
 public:
  virtual ~StockEngineServices() = default;

  // The custom-firmware record of preset 0..99, or none.
  virtual std::optional<Bytes> presetRecord(int preset) const = 0;
  // Stores a record written to user preset slot 0..49.
  virtual void storePresetRecord(int slot, const Bytes& record) = 0;
  // The user presets follow a new order: the preset now at slot i was at moved[i].
  virtual void reorderPresets(const std::vector<int>& moved) = 0;

  // Of the current preset: the block on/off mask (blocks 0..7, bit 8 the amp side), the FS1 (0)
  // and FS2 (1) footswitch masks, and the effect id selected in a block (0 when none).
  virtual int moduleEnable() const = 0;
  virtual int fsMask(int fs) const = 0;
  virtual std::uint32_t sceneModelOf(int block) const = 0;
  // The current preset's tempo in BPM and its delay time in ms.
  virtual int tempoBpm() const = 0;
  virtual int dlyTimeMs() const = 0;

  // Writes the FS1 (0) or FS2 (1) footswitch mask of the current preset.
  virtual void setFsMask(int fs, int mask) = 0;
  // The current preset's own value of a block parameter, which scene values equal to it repeat;
  // none when it has none.
  virtual std::optional<double> sceneBaseOf(int block, int param) const = 0;
  // Bit k for every parameter k <= 7 of the block's effect, the ones a scene may change.
  virtual int sceneParamMask(int block) const = 0;
  // The DLY block's effect id (none without one) and its delay model number.
  virtual std::optional<std::int64_t> dlyFxId() const = 0;
  virtual int dlyModel() const = 0;
  // A DLY parameter of the current preset, none when it has none, and its write.
  virtual std::optional<double> dlyParam(int param) const = 0;
  virtual void setDlyParam(int param, double value) = 0;
  // Writes the preset's tempo, then its delay time.
  virtual void applyTempo(int bpm, double delayMs) = 0;
};

}  // namespace zumbralo
