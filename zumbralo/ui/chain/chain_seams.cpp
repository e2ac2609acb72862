/*
 * Supplies a placement whose task finishes without waiting and holds no slot, whatever widget or
 * model name it is given.
 */
#include "zumbralo/ui/chain/chain_seams.h"

#include <QPainter>

#include "zumbralo/state/qor/qor_scene_rules.h"
#include "zumbralo/theme/app_theme.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"

namespace zumbralo {

NamModelPlace namModelPlaceOf(QWidget* /*context*/) {
  return [](std::string) -> QCoro::Task<std::optional<int>> { co_return std::nullopt; };
}

}  // namespace zumbralo
