// The gallery's sheets of the shared dialogs and the device card.
#pragma once

#include <QString>

namespace zumbralo {

// Writes the sheets into `folder`; false when one could not be written.
bool drawDialogSheets(const QString& folder);

}  // namespace zumbralo
