// The banner of a switch between the normal and the NAM edition, the first of the notice pop-ups.
// An offered switch offers its replacement and "Not now"; a forced one starts the replacement by
// itself, once per switch, shows how it goes and, after a stop, why and "Try again".
#pragma once

#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "zumbralo/state/nam/nam_edition_switch.h"

namespace zumbralo {

class ProviderContainer;

// View key "nam-edition-switch-banner" (the panel); takes no room without a switch.
class NamEditionSwitchBanner : public QWidget {
  Q_OBJECT

 public:
  explicit NamEditionSwitchBanner(ProviderContainer& container, QWidget* parent = nullptr);

  // A replacement started from this banner is under way.
  bool running() const { return running_; }

 private:
  void follow();
  void rebuild();
  void run();
  static QCoro::Task<void> runReset(QPointer<NamEditionSwitchBanner> self, ProviderContainer& container,
                                    EditionSwitch which, bool needsBackup);

  ProviderContainer& container_;
  QWidget* body_ = nullptr;
  bool running_ = false;
  bool started_ = false;
  std::optional<std::string> shownKey_;
};

}  // namespace zumbralo
