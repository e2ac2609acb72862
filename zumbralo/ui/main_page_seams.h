// Stand-ins for the later features that the main page and the phone layout place or call: the
// custom firmware's toolbar, DSP-load banner and idle connect choices (the settings dialog stands
// with the phone menu's, in phone/phone_menu_seams.h). Each stands under the name the page calls
// and does the least: nothing shown, nothing done.
#pragma once

#include <optional>

#include <QCoroTask>
#include <QMarginsF>
#include <QWidget>

#include "zumbralo/qor/ui/qor_tuner_view.h"
#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The custom firmware's toolbar of the top bar; empty.
class QorToolbar : public QWidget {
  Q_OBJECT

 public:
  QorToolbar(ProviderContainer& container, bool showTempoChip, QWidget* parent = nullptr);
  bool showsTempoChip() const { return showTempoChip_; }
  QSize sizeHint() const override { return {0, 0}; }

 private:
  bool showTempoChip_;
};

// The DSP-load warning over the top of the work area; takes no room while there is no warning.
class QorDspLoadBanner : public QWidget {
  Q_OBJECT

 public:
  QorDspLoadBanner(ProviderContainer& container, QMarginsF margins, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {0, 0}; }
};

// The choices offered while nothing is connected; none yet.
class QorIdleConnectActions : public QWidget {
  Q_OBJECT

 public:
  explicit QorIdleConnectActions(ProviderContainer& container, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {0, 0}; }
};

}  // namespace zumbralo
