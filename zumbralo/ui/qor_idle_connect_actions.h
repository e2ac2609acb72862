// What the main page offers while nothing is connected: "Connect device" with a one-line hint of
// what the link is doing, and two choices, a virtual pedal ("Try demo") and the firmware update.
// All three wait while a reconnect or a connect runs.
#pragma once

#include <QWidget>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class KitText;
class ZumbButton;

class QorIdleConnectActions : public QWidget {
  Q_OBJECT

 public:
  static constexpr double choiceWidth = 220;

  explicit QorIdleConnectActions(ProviderContainer& container, QWidget* parent = nullptr);

  QString hint() const;

 private:
  void refresh();

  ProviderContainer& container_;
  ZumbButton* connect_;
  KitText* hint_;
  ZumbButton* demo_;
  ZumbButton* firmware_;
};

}  // namespace zumbralo
