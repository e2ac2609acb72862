// The module editor's cells for the NAM block: the actions of the model slot that the current
// preset plays, and the way to the model manager.
#pragma once

#include <QWidget>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// "nam-slot-actions": a panel "NAM Model" with the slot's name and Load…, Name… and Clear for it
// ("nam-block-load-" + slot, …); empty while the preset plays no model slot. It follows the
// store and the current preset.
class NamSlotActionsCell : public QWidget {
  Q_OBJECT

 public:
  NamSlotActionsCell(ProviderContainer& container, bool enabled, QWidget* parent = nullptr);

 private:
  void rebuild();

  ProviderContainer& container_;
  bool enabled_;
  QWidget* body_ = nullptr;
};

// "nam-models": a panel "NAM models" whose "Models…" ("nam-models-open") opens the manager.
class NamModelsCell : public QWidget {
  Q_OBJECT

 public:
  NamModelsCell(ProviderContainer& container, bool enabled, QWidget* parent = nullptr);
};

}  // namespace zumbralo
