// The update banner: the current update advice for the connected pedal (an offer of a newer
// custom firmware, a note that the pedal runs a firmware newer than the app knows, or an
// introduction of the custom firmware to a stock pedal) with its buttons. One of the notice
// pop-ups; it keeps no state and takes no room without an advice. Opening a link or the flash
// dialog leaves the advice in place; only dismissing takes it away.
#pragma once

#include <optional>

#include <QWidget>

#include "zumbralo/qor/qor_update_advice.h"

namespace zumbralo {

class ProviderContainer;

class QorUpdateBanner : public QWidget {
  Q_OBJECT

 public:
  explicit QorUpdateBanner(ProviderContainer& container, QWidget* parent = nullptr);

 private:
  void showAdvice(const std::optional<QorUpdateAdvice>& advice);
  QWidget* buttonsFor(const QorUpdateAdvice& advice);

  ProviderContainer& container_;
  QWidget* body_ = nullptr;
};

}  // namespace zumbralo
