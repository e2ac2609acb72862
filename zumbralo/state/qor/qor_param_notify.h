// A knob turned on the pedal itself: the pedal pushes the block, the knob's position on its own
// screen and the value (12 48), and the editor's current parameters follow. The screen order of
// the Ember Crate and the Torvane 2 comes from the "qor_pedal_ui_order" asset, read here on its
// own so that a missing or broken asset only turns these pushes off.
#pragma once

#include "zumbralo/model/qor/qor_pedal_ui_order.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The screen order of every family; the empty table when the asset is missing or broken.
extern const FutureProvider<QorPedalUiOrder> qorPedalUiOrderProvider;

// Writes the pushed value into the current parameters; true when it did. Nothing while a preset
// loads, on the NAM edition, on a pedal of no known family, before the screen order has loaded,
// or when the pedal does not announce the pitch models (caps2 bit 8000), whose firmware pushes
// positions this table describes.
bool qorApplyParamNotify(ProviderContainer& container, const Bytes& message);

}  // namespace zumbralo
