// Stand-ins for what the chain view takes from the NAM edition's model store and from the custom
// firmware's scene panels until those are built: the NAM edition's fixed chain and shed bits, its
// invisible store reader and shed poller, and the scene markers on a card. Each does the least it
// can (nothing is read, nothing is polled, no slot is offered); the rules that are fully known (the
// NAM chain, the shed bits, the editable modules, the scene markers) are whole. Tests override the
// providers.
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
#include "zumbralo/ui/nam_edition_seams.h"
#include "zumbralo/state/qor/qor_scenes.h"

namespace zumbralo {

// ---- the NAM edition ----

// Starts the first read of the model list when it is empty, once, when first shown. It reads
// nothing yet.
class NamStoreAutoRead : public QWidget {
  Q_OBJECT

 public:
  explicit NamStoreAutoRead(QWidget* parent = nullptr);
};

// Keeps the shed poll running with its period while shown. It polls nothing yet.
class NamShedPoller : public QWidget {
  Q_OBJECT

 public:
  explicit NamShedPoller(Millis period, QWidget* parent = nullptr);
  Millis period() const { return period_; }

 private:
  Millis period_;
};

// Where a NAM-edition preset's model that the pedal lacks should go: the chosen 0-based slot, or
// none when the user declines. `modelName` is the model the preset names.
using NamModelPlace = std::function<QCoro::Task<std::optional<int>>(std::string modelName)>;
// The placement an import hands on; it declines every model until the store exists.
NamModelPlace namModelPlaceOf(QWidget* context);

}  // namespace zumbralo
