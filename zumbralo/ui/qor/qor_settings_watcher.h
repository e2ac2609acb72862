// The invisible view around the application that keeps the connected custom-firmware pedal's
// state fresh for as long as the window lives: it holds its child unchanged and the watch that
// polls and routes the pedal's pushes, and tells the watch when the application comes back to the
// front.
#pragma once

#include <memory>

#include <QWidget>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/qor/qor_settings_watch.h"

namespace zumbralo {

class QorSettingsWatcher : public QWidget {
  Q_OBJECT

 public:
  using Periods = QorSettingsWatch::Periods;

  QorSettingsWatcher(ProviderContainer& container, Periods periods, QWidget* child, QWidget* parent = nullptr);
  ~QorSettingsWatcher() override;

  const Periods& periods() const { return watch_->periods(); }

  // The application's state as Qt reports it; coming back to active (from inactive, hidden or
  // suspended) re-checks the pedal. Called by Qt's signal, and by tests.
  void applicationStateChanged(Qt::ApplicationState state);

 private:
  std::unique_ptr<QorSettingsWatch> watch_;
  Qt::ApplicationState last_;
};

}  // namespace zumbralo
