// Stand-in for the notice of a feature not built yet that the notice pop-ups show: the banner of a
// switch between the normal and the NAM edition (the switch itself is the edition switch's state).
// It does the least: a keyed title.
#pragma once

#include <optional>
#include <variant>

#include <QWidget>

#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/nam/nam_edition_switch.h"

namespace zumbralo {

class NamEditionSwitchBanner : public QWidget {
  Q_OBJECT

 public:
  explicit NamEditionSwitchBanner(ProviderContainer& container, QWidget* parent = nullptr);
};

}  // namespace zumbralo
