#include "zumbralo/state/qor/qor_backup_ui.h"

namespace zumbralo {

const StateProvider<QorBackupUi> qorBackupUiProvider("qorBackupUiProvider", QorBackupUi{});

}  // namespace zumbralo
