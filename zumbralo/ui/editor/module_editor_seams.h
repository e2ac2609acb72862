// Stand-ins for what the module editor shows of features not built yet, each under the name the
// editor calls: the custom firmware's slot cell for slots the stock cells cannot serve, which
// shows the slot's name without its actions. The edition's names are the model store's
// (state/nam/nam_store.h).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/model/nam_blocks.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/nam/nam_store.h"
#include "zumbralo/state/slot_services_seam.h"

namespace zumbralo {

// ---- custom firmware settings ----

// The custom firmware's own cell for a user slot (index 0-9): the slot's name in a panel; its
// Load…, Name… and Clear come with the slots dialog.
class QorSlotActionsCell : public QWidget {
  Q_OBJECT

 public:
  QorSlotActionsCell(QorKind kind, int slot, bool enabled, QString name, QWidget* parent = nullptr);
  QorKind kind() const { return kind_; }
  int slot() const { return slot_; }
  bool enabled() const { return enabled_; }

 private:
  QorKind kind_;
  int slot_;
  bool enabled_;
};

}  // namespace zumbralo
