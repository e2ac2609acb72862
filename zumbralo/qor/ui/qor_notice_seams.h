// Stand-ins for the notices of features not built yet that the notice pop-ups show first: a
// pending switch between the normal and the NAM edition with its banner, and an offer of a newer
// Windows application with its banner. Each stands under the name the pop-ups watch and does the
// least: the switch and the offer are none until a test sets them, their banners show a keyed
// title.
#pragma once

#include <optional>
#include <variant>

#include <QWidget>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// A switch between the editions that is offered or forced now.
enum class EditionSwitch { toNam, fromNam };
extern const StateProvider<std::optional<EditionSwitch>> namEditionSwitchProvider;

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
