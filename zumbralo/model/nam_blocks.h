// The NAM edition's blocks as the editor sees them: their editor ids in the effect library,
// their parameters, the chain the chain view draws, the blocks the module editor opens and
// offers, the frames an edit sends, and how the pedal's current preset record turns into the
// editor's selected effects and values.
//
// Two kinds of ids meet here: editor ids (9000 and up), which the effect library and the
// selected effects hold, and the record ids that the pedal stores and takes in frames
// (nam_records.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/state_dump_decoders.h"
#include "zumbralo/protocol/qor_protocol.h"

namespace zumbralo {

struct DataAssets;
class QorPresetRecord;
struct NamPresetView;

// The optional blocks of the build: delay and reverb, the cab IR.
struct NamFeatures {
  bool fx = false;
  bool ir = false;
  bool operator==(const NamFeatures&) const = default;
};

struct NamParam {
  const char* name;
  int algId;  // the value's index within the block and the frame's parameter number
  double min;
  double max;
  double step;
  double defaultValue;
  const char* unit;  // "" for none
  bool isToggle;

  // Clamped, moved to the step grid from `min` (halves away from zero), clamped again. An
  // infinity clamps; a value that is not a number gives `min`.
  double snap(double x) const;
};

// Editor ids: 9000 gate, 9001 boost, 9002 no boost, 9003 no model, 9004..9007 the delays and
// reverbs, 9100..9119 model slots 1..20.
namespace NamFx {
inline constexpr std::int64_t gate = 9000;
inline constexpr std::int64_t boost = 9001;
inline constexpr std::int64_t noBoost = 9002;
inline constexpr std::int64_t noModel = 9003;
inline constexpr std::int64_t studioDelay = 9004;
inline constexpr std::int64_t tapeEcho = 9005;
inline constexpr std::int64_t room = 9006;
inline constexpr std::int64_t spring = 9007;
inline constexpr std::int64_t firstSlot = 9100;
inline constexpr std::int64_t lastSlot = 9119;
}  // namespace NamFx

// The parameters of an editor id (empty for 9002, 9003 and ids that are not the edition's).
std::span<const NamParam> namParamsOf(std::int64_t editorId);

// The short names the editor shows for 9000..9007 ("Gate", "No NAM block", "Studio Delay", …),
// in place of the definitions' long ones; none for any other id.
std::optional<std::string> namFixedFxName(std::int64_t editorId);

// The edition's definitions, 9000..9007 then 9100..9119, as the data-asset load adds them.
std::vector<EffectDefinition> namEffectDefinitions();

// The editor id of model slot 1..20 (else a `RangeError` naming "slot").
std::int64_t namFxOfSlot(int slot);
// The record id of a delay or reverb editor id (9004..9007); none otherwise.
std::optional<std::uint32_t> namFxIdOf(std::int64_t editorId);
// The editor id of a NAM delay or reverb record id; none otherwise.
std::optional<std::int64_t> namEditorIdOfRecord(std::uint32_t recordId);

// The chain the chain view draws, as (module name, card label), in play order.
std::vector<std::pair<std::string, std::string>> namChainOf(const NamFeatures& features);
// The blocks the module editor edits: 0, 2, 9, IR 4, 5, DLY 7 and RVB 8, OUT 10.
std::vector<int> namEditorModulesOf(const NamFeatures& features);
// The block the editor opens for a chain position: AMP and Clone give the NAM block (9), an
// edited block stays, anything else gives the gate (0).
int namEditorModuleOf(std::optional<int> module, const NamFeatures& features);
// The effects the model picker offers in a block; none for a block the edition does not pick for.
std::vector<std::int64_t> namPickableIds(int block);
// "03 name", "04 (empty)" or only "05" for a slot the list lacks.
std::string namSlotLabel(int slot, const std::vector<QorSlotName>& names);

// The 11 48 write of a NAM parameter, its value snapped; none for a block, effect or parameter
// without one, and for a value that is not a number (nothing the user chose can be sent).
std::optional<std::string> namParameterFrame(int block, std::optional<std::int64_t> editorId, std::int64_t algId,
                                             double value);
// The 11 47 select of a model slot, the boost, or a delay or reverb in its own block; none
// otherwise (the caller sends its ordinary frame).
std::optional<std::string> namEffectTypeFrame(int block, std::int64_t editorId);

struct NamDecoded {
  ParameterValues parameters;  // block -> algorithm id -> value
  SelectedEffects selected;    // block -> editor id
  bool operator==(const NamDecoded&) const = default;
};

// The selected effects and values of a record as the edition plays it; without `ir` the IR
// block and without `fx` the delay and reverb are left out. Every value stored is finite.
NamDecoded namDecodeRecord(const QorPresetRecord& record, const DataAssets& assets, bool fx, bool ir);
// The IR block's editor id of a record id, by the block's effect signatures; none without one.
// A signature whose digits at 3 or 5 are not hex is a `FormatError`.
std::optional<std::int64_t> namCabFxOf(std::uint32_t irRecordId, const DataAssets& assets);
// The EQ block's editor id of a record id; none without one.
std::optional<std::int64_t> namEqFxOf(std::uint32_t eqRecordId, const DataAssets& assets);
// Another firmware's DRV values as the boost plays them: [gain, tight, 0 …], at least 2 long.
std::vector<double> namBoostForeign(std::span<const double> values);

// The note for a delay (block 7) or reverb (any other block) of another firmware that the edition
// plays as one of its own; none for its own and for ids of another kind.
std::optional<std::string> namFxLegacyNote(int block, std::uint32_t recordId);
// The one note under a block's editor about what the edition plays differently from what the
// current preset says; none without a current preset view. `fx`: the delay and reverb blocks.
std::optional<std::string> namBlockNote(int block, const std::optional<NamPresetView>& view,
                                        const SelectedEffects& selected, bool fx);

}  // namespace zumbralo
