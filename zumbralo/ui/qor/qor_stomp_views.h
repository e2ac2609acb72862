// STOMP mode: the STOMP card of the settings dialog (the pedal's mode and the footswitch groups of
// the current preset) and the toolbar's "S" badge while the pedal is in STOMP mode. The texts of a
// group come from qor_settings_rules.h (`qorStompGroupText`, `qorStompHelpText`), and the step the
// module editor puts a block into a footswitch group with from qor_block_actions.h
// (`qorAssignFootswitchFromUi`).
#pragma once

#include <optional>

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/model/editing_helpers.h"
#include "zumbralo/ui/qor/qor_block_actions.h"
#include "zumbralo/state/qor/qor_settings_rules.h"
#include "zumbralo/state/qor/qor_stomp_state.h"

namespace zumbralo {

class ProviderContainer;

class QorStompSection : public QWidget {
  Q_OBJECT

 public:
  explicit QorStompSection(ProviderContainer& container, QWidget* parent = nullptr);

 private:
  void refresh();
  ProviderContainer& container_;
  QWidget* rows_;
  bool busy_ = false;
};

// "S" (view key "qor-stomp-chip") while the pedal is in STOMP mode; a tap opens the settings at the
// STOMP card.
class QorStompChip : public QWidget {
  Q_OBJECT

 public:
  static constexpr int gap = 6;
  explicit QorStompChip(ProviderContainer& container, QWidget* parent = nullptr);
  void open();

 private:
  ProviderContainer& container_;
};

}  // namespace zumbralo
