// Knob displays of the custom firmware's FX2, delay, reverb and pitch model parameters: the
// texts they show and the numbers a user types for them.
#pragma once

#include <cstdint>
#include <optional>

#include "zumbralo/model/qor/knob_display.h"
#include "zumbralo/model/qor/qor_fx_models.h"
#include "zumbralo/model/qor/qor_pitch_models.h"

namespace zumbralo {

// The display of a parameter with texts of its own; none for one that shows its plain value.
std::optional<KnobDisplay> qorFxParamDisplay(const QorFxParam& param);

// For blocks 6, 7 and 8: the display of a Qor model's knob in that block, else (with extra
// knobs on) of a stock effect's extra knob. `fxModels` is the whole table of the data assets;
// the layout picks what the connected pedal offers of it.
std::optional<KnobDisplay> qorFxKnobDisplay(const QorFxModels& fxModels, int block, std::int64_t fxId,
                                            std::int64_t algId, const QorFxLayout& layout, bool extraKnobsOn);

// The display of a pitch model's knob; none for any other effect.
std::optional<KnobDisplay> qorPitchKnobDisplay(const QorPitchModels& pitch, int block, std::int64_t fxId,
                                               std::int64_t algId);

}  // namespace zumbralo
