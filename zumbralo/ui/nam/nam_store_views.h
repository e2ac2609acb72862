// The invisible view elements of the NAM edition's chain views: the first read of the model
// store's slot list, and the shed poll kept running while the view lives.
#pragma once

#include <QWidget>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// Once built, reads the slot list when it is empty and the store is idle.
class NamStoreAutoRead : public QWidget {
  Q_OBJECT

 public:
  explicit NamStoreAutoRead(ProviderContainer& container, QWidget* parent = nullptr);
};

// Keeps the shed poll attached for as long as it lives.
class NamShedPoller : public QWidget {
  Q_OBJECT

 public:
  NamShedPoller(ProviderContainer& container, Millis interval, QWidget* parent = nullptr);
  ~NamShedPoller() override;
  Millis period() const { return interval_; }

 private:
  ProviderContainer& container_;
  LiveToken containerAlive_;
  Millis interval_;
};

}  // namespace zumbralo
