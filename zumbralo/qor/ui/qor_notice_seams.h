// Stand-ins for the notices of features not built yet that the notice pop-ups show: the banner of
// a switch between the normal and the NAM edition (the switch itself is the edition switch's
// state), and an offer of a newer Windows application with its banner. Each stands under the name
// the pop-ups use and does the least: the offer is none until a test sets it, the banners show a
// keyed title.
#pragma once

#include <optional>
#include <variant>

#include <QWidget>

#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/nam/nam_edition_switch.h"

namespace zumbralo {

// A newer Windows application on offer.
struct QorNativeUpdate {
  bool operator==(const QorNativeUpdate&) const = default;
};
extern const StateProvider<std::optional<QorNativeUpdate>> qorNativeUpdateProvider;

class NamEditionSwitchBanner : public QWidget {
  Q_OBJECT

 public:
  explicit NamEditionSwitchBanner(ProviderContainer& container, QWidget* parent = nullptr);
};

class QorNativeUpdateBanner : public QWidget {
  Q_OBJECT

 public:
  explicit QorNativeUpdateBanner(ProviderContainer& container, QWidget* parent = nullptr);
};

}  // namespace zumbralo
