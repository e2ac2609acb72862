/*
 * Answers every request with no display, whatever the arguments.
 */
#include "zumbralo/ui/editor/editor_view_seams.h"

namespace zumbralo {

std::optional<KnobDisplay> eqKnobDisplay(std::optional<std::int64_t>, std::int64_t, const QorEqModels&) {
  return std::nullopt;
}

}  // namespace zumbralo
