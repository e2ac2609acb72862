// A stand-in for a view of a later feature that the editor's looks call, under the name the
// editor calls: the EQ panel's texts for a band's knob.
#pragma once

#include <cstdint>
#include <optional>

#include "zumbralo/model/qor/knob_display.h"
#include "zumbralo/model/qor/qor_eq_models.h"

namespace zumbralo {

// The EQ panel's texts for an EQ band's knob; none until the EQ panel comes, and the knob shows
// its number and unit.
std::optional<KnobDisplay> eqKnobDisplay(std::optional<std::int64_t> id, std::int64_t algId, const QorEqModels& eqModels);

}  // namespace zumbralo
