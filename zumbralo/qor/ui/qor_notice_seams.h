// Stand-ins for the notices of features not built yet that the notice pop-ups show first: a
// pending switch between the normal and the NAM edition with its banner. Each stands under the
// name the pop-ups watch and does the least: the switch is none until a test sets it, its banner
// shows a keyed title.
#pragma once

#include <optional>
#include <variant>

#include <QWidget>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// A switch between the editions that is offered or forced now.
struct EditionSwitch {
  bool operator==(const EditionSwitch&) const = default;
};
extern const StateProvider<std::optional<EditionSwitch>> namEditionSwitchProvider;

class NamEditionSwitchBanner : public QWidget {
  Q_OBJECT

 public:
  explicit NamEditionSwitchBanner(ProviderContainer& container, QWidget* parent = nullptr);
};

}  // namespace zumbralo
