/*
 * Ignores its arguments and finishes without waiting for anything.
 */
#include "zumbralo/qor/ui/qor_midi_custom_editor_seam.h"

namespace zumbralo {

QCoro::Task<void> showQorMidiCustomEditor(QWidget*, ProviderContainer&, std::optional<int>) { co_return; }

}  // namespace zumbralo
