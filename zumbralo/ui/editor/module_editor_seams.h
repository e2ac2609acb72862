// Stand-ins for what the module editor shows or reads of features not built yet, each under the
// name the editor calls: the custom
// firmware's slot cell for slots the stock cells cannot serve; the EXP
// A-D dock, knob target and blocked note. Each does the least: the views are empty, the knob
// target builds the knob without a mark, and nothing is blocked. The edition's names are the
// model store's (state/nam/nam_store.h).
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
#include "zumbralo/model/qor/qor_pedal_pics.h"
#include "zumbralo/ui/kit/knob_marks.h"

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

// ---- EXP A-D ----

// Why EXP A-D cannot be edited now; none when they can.
extern const Provider<std::optional<std::string>> qorPedalsBlockedProvider;

// The EXP A-D chips under the knob area ("qor-pedal-dock"): empty until the MIDI editors come.
class QorPedalDock : public QWidget {
  Q_OBJECT

 public:
  QorPedalDock(bool tablet, int block, QWidget* parent = nullptr);
};

// Takes a dropped EXP chip or a long press on a knob; until then the knob is built without a mark
// or a long press.
using PedalKnobBuilder = std::function<QWidget*(std::optional<KnobPedalMark>, std::function<void()>)>;
QWidget* qorPedalKnobTarget(int block, std::int64_t algId, const QString& name, double position,
                            const PedalKnobBuilder& builder);

}  // namespace zumbralo
