// A stand-in for a notice of a feature not built yet that the notice pop-ups show: an offer of a
// newer Windows application with its banner, under the names the pop-ups use. The offer is none
// until a test sets it; the banner shows a keyed title.
#pragma once

#include <optional>
#include <variant>

#include <QWidget>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// A newer Windows application on offer.
struct QorNativeUpdate {
  bool operator==(const QorNativeUpdate&) const = default;
};
extern const StateProvider<std::optional<QorNativeUpdate>> qorNativeUpdateProvider;

class QorNativeUpdateBanner : public QWidget {
  Q_OBJECT

 public:
  explicit QorNativeUpdateBanner(ProviderContainer& container, QWidget* parent = nullptr);
};

}  // namespace zumbralo
