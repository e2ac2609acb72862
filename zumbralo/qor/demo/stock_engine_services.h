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
};

}  // namespace zumbralo
