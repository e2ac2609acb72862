// A stand-in for what the settings dialog places of a feature not built yet: the backup card, under
// the name the dialog calls, as a keyed note.
#pragma once

#include <QWidget>

#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/qor/qor_backup_ui.h"

namespace zumbralo {

// The backup card's body in the settings dialog (view key "qor-backup-card").
class QorBackupCard : public QWidget {
  Q_OBJECT

 public:
  QorBackupCard(ProviderContainer& container, bool embedded, QWidget* parent = nullptr);
};

}  // namespace zumbralo
