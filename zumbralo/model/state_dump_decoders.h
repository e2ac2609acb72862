// Readers of the stock pedal's state dump (the 12 41 reply): one long data frame that holds the
// preset in edit memory. Three independent decoders read the same hex text: the preset-wide
// state, the effect selected in each block and the parameter values of those effects. They are
// pure and never throw: text that is too short or damaged gives none or an empty result, and the
// caller keeps what it had.
//
// Positions: frame byte b is hex characters 2b and 2b+1; after the 11 header bytes every frame
// byte carries one nibble. The dump is cut into blocks of 200 frame bytes from frame byte 11;
// each decoder reads a block as a "block list": the items of "8080F00706000100000000", the
// block's characters and "F7", two characters an item. The offsets in the data assets (effect
// signatures, parameter locations) count items of such lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/effect_signatures.h"
#include "zumbralo/model/modules.h"
#include "zumbralo/model/ordered_map.h"
#include "zumbralo/model/parameter_tables.h"

namespace zumbralo {

// What the state dump says of the current preset as a whole.
class DecodedPresetState {
 public:
  DecodedPresetState(bool isCloneMode, int presetVolume, int presetBpm, OrderedMap<std::string, bool> moduleStates,
                     std::vector<std::string> chainOrder, int fs1Mask, int fs2Mask);

  bool isCloneMode;  // the amp block plays a clone (enable-mask bit 9)
  int presetVolume;
  int presetBpm;
  // On/off of each named module, by block name, in module id order.
  OrderedMap<std::string, bool> moduleStates;
  std::vector<std::string> chainOrder;  // block names, first block first
  int fs1Mask;                          // bit n: module n is on footswitch 1
  int fs2Mask;

  bool operator==(const DecodedPresetState&) const = default;

  // Given by designated initializers: `state.copyWith({.presetVolume = 90})`.
  struct Changes {
    std::optional<bool> isCloneMode = std::nullopt;
    std::optional<int> presetVolume = std::nullopt;
    std::optional<int> presetBpm = std::nullopt;
    std::optional<OrderedMap<std::string, bool>> moduleStates = std::nullopt;
    std::optional<std::vector<std::string>> chainOrder = std::nullopt;
  };
  // A copy with the given fields replaced; the footswitch masks are always kept.
  DecodedPresetState copyWith(Changes changes) const;
  DecodedPresetState withFootswitchMasks(int fs1, int fs2) const;
};

// Module id -> effect id of the selected effect.
using SelectedEffects = OrderedMap<std::int64_t, std::int64_t>;
// Module id -> (parameter algorithm id -> value).
using ParameterValues = OrderedMap<std::int64_t, OrderedMap<std::int64_t, Number>>;

class PresetStateDecoder {
 public:
  // The table must outlive the decoder.
  explicit PresetStateDecoder(const Modules& modules) : modules_(modules) {}

  // None for a text shorter than 422 characters, without the chain-order marker, or damaged.
  std::optional<DecodedPresetState> decode(std::string_view hex) const;

  // The text cut into two-character items; a last single character is dropped.
  static std::vector<std::string> toBytes(std::string_view text);

 private:
  DecodedPresetState decodeOrThrow(const std::string& hex) const;

  const Modules& modules_;
};

class SelectedEffectsDecoder {
 public:
  explicit SelectedEffectsDecoder(const EffectSignatures& signatures) : signatures_(signatures) {}

  // Module 0 holds effect 1 unless a signature says otherwise; empty for a text shorter than
  // 822 characters.
  SelectedEffects decode(std::string_view hex) const;

 private:
  const EffectSignatures& signatures_;
};

class ParameterValuesDecoder {
 public:
  explicit ParameterValuesDecoder(const ParameterTables& tables) : tables_(tables) {}

  // The values of every parameter of the selected effects that `library` knows and the
  // parameter tables place; a module without any value is left out. Empty for a text shorter
  // than 1623 characters or a damaged one.
  ParameterValues decode(std::string_view hex, const SelectedEffects& selected, const EffectLibrary& library) const;

 private:
  ParameterValues decodeOrThrow(const std::string& hex, const SelectedEffects& selected,
                                const EffectLibrary& library) const;

  const ParameterTables& tables_;
};

}  // namespace zumbralo
