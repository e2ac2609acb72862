// The question asked before another preset is loaded over edits that are not saved.
//   if (container.read(presetModifiedProvider) && !co_await showUnsavedChangesDialog(this)) co_return;
// Main thread only.
#pragma once

#include <QCoroTask>
#include <QWidget>

namespace zumbralo {

// True when the user chooses to discard the edits; false from "Cancel", the barrier and Esc.
QCoro::Task<bool> showUnsavedChangesDialog(QWidget* context);

}  // namespace zumbralo
