/*
 * Builds one trigger list per EXP index 0 to 3 from the active map; selecting only the table keeps
 * changes of the loading flag or error from rebuilding the lists.
 */
#include "zumbralo/state/qor/qor_midi_pedal_triggers.h"

#include <optional>

#include "zumbralo/qor/midi/qor_pedal_assign.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/state/qor/qor_midi_table_state.h"

namespace zumbralo {

const Provider<QorPedalTriggers> qorPedalTriggersProvider("qorPedalTriggersProvider", [](Ref& ref) {
  const std::optional<QorMidiTable> table =
      ref.select(qorMidiTableProvider, [](const QorMidiTableState& s) { return s.table; });
  QorPedalTriggers triggers;
  for (int exp = 0; exp < 4; ++exp) triggers[static_cast<std::size_t>(exp)] = qorPedalTriggers(table, exp);
  return triggers;
});

}  // namespace zumbralo
