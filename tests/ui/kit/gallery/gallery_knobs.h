// The knob sheets of the kit's gallery.
#pragma once

#include <QString>

namespace zumbralo {

// Writes knobs-colourways.png (every colourway, each state of a knob) and knobs-sizes.png into
// `folder`; false when a file could not be written.
bool drawKnobSheets(const QString& folder);

}  // namespace zumbralo
