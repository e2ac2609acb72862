// Stand-ins for what the chain view takes from the NAM edition's preset documents and from the
// custom firmware's scene panels until those are built: the placement of a model a preset names
// (no slot is offered), and the scene markers on a card, whose rules are whole. The NAM store's
// reader and shed poller are the NAM views' (nam/ui/nam_store_views.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/model/state_dump_decoders.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/model/nam_blocks.h"
#include "zumbralo/nam/ui/nam_store_views.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/nam/nam_shed.h"
#include "zumbralo/state/nam/nam_store.h"
#include "zumbralo/state/qor/qor_scenes.h"

namespace zumbralo {

// ---- the NAM edition ----

// Where a NAM-edition preset's model that the pedal lacks should go: the chosen 0-based slot, or
// none when the user declines. `modelName` is the model the preset names.
using NamModelPlace = std::function<QCoro::Task<std::optional<int>>(std::string modelName)>;
// The placement an import hands on; it declines every model until the store exists.
NamModelPlace namModelPlaceOf(QWidget* context);

}  // namespace zumbralo
