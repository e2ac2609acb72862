// Stand-in for the custom firmware's settings watcher until its polls and push listener are
// built: it takes its place around the application with the poll periods it will run on, and
// holds its child unchanged.
#pragma once

#include <QWidget>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class QorSettingsWatcher : public QWidget {
  Q_OBJECT

 public:
  struct Periods {
    Millis info{10'000};
    Millis load{1'000};
    Millis battery{30'000};
  };

  QorSettingsWatcher(ProviderContainer& container, Periods periods, QWidget* child, QWidget* parent = nullptr);

  const Periods& periods() const { return periods_; }

 private:
  Periods periods_;
};

}  // namespace zumbralo
