// The offer of a newer Windows app, one of the notice pop-ups: what is offered and what comes
// next, "Later", and the main button that downloads and starts the installer ("Try again" after
// a failure, with the download page beside it). While the installer downloads or starts, only
// the text moves on; while a firmware flash is busy the main button waits and the text says why.
// It takes no room without an offer.
#pragma once

#include <optional>

#include <QMargins>
#include <QWidget>

#include "zumbralo/state/qor/qor_native_update.h"

namespace zumbralo {

class ProviderContainer;

class QorNativeUpdateBanner : public QWidget {
  Q_OBJECT

 public:
  explicit QorNativeUpdateBanner(ProviderContainer& container, QMargins margin = {}, QWidget* parent = nullptr);

 private:
  void showOffer(const std::optional<QorNativeUpdateState>& offer, bool flashBusy);
  QWidget* buttonsFor(const QorNativeUpdateState& offer, bool flashBusy);

  ProviderContainer& container_;
  QWidget* body_ = nullptr;
  std::optional<QorNativeUpdateState> offer_;
  bool flashBusy_ = false;
};

}  // namespace zumbralo
