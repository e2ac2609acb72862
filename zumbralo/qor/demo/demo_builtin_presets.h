// The simulated stock pedal's built-in data, generated from the asset tables by
// tools/assets/generate_assets.py: five template presets as 12 41 state dumps (964 frame bytes
// each), the 12 40 names dump of the 100 presets and the 12 10 global-settings frame.
#pragma once

#include <array>
#include <string_view>

namespace zumbralo {

const std::array<std::string_view, 5>& demoTemplateDumps();
std::string_view demoNamesDump();
std::string_view demoGlobalsFrame();

}  // namespace zumbralo
