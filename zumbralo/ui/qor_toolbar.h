// The custom firmware's items in the main page's top bar: the demo and no-poll badges, the probe
// spinner or the Qor badge, the stomp, DSP-load and tempo chips, the slots and NAM user-IR
// buttons, the install button and the about button. Whatever it shows, while it lives it also
// holds the application's Qor listeners (a real pedal's link going down, the stock names, the demo
// choice), connects a chosen virtual pedal whose link is down once its frame is drawn, and keeps
// the tap-tempo keys. The phone layout keeps an instance that is never shown for these duties.
#pragma once

#include <optional>

#include <QWidget>

#include "zumbralo/ui/qor/qor_view_parts.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/qor/qor_toolbar_rules.h"

namespace zumbralo {

class QorToolbar : public QWidget {
  Q_OBJECT

 public:
  QorToolbar(ProviderContainer& container, bool showTempoChip, QWidget* parent = nullptr);
  ~QorToolbar() override;

  bool showsTempoChip() const { return showTempoChip_; }
  const QorToolbarItems& items() const { return items_; }

  // Opens the about dialog; the Qor badge, the no-poll badge and the about button call it.
  void about();

 private:
  void refresh();
  void rebuild();
  void connectDemoAfterFrame();

  ProviderContainer& container_;
  bool showTempoChip_;
  std::shared_ptr<Clock> clock_;
  SwapHost row_;
  std::optional<QorToolbarItems> built_;
  QorToolbarItems items_;
  std::optional<TimerId> afterFrame_;
};

}  // namespace zumbralo
