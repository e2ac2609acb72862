/*
 * Fills the backup card with one muted line of text; the container and the bool are not used.
 */
#include "zumbralo/qor/ui/qor_settings_seams.h"

#include "zumbralo/ui/kit/dialog_parts.h"

namespace zumbralo {

namespace {

// The host must not have a layout yet, as bareColumn() sets one up.
void note(QWidget* host, const char* key, const QString& text) {
  host->setObjectName(key);
  bareColumn(host)->addWidget(keyedText((QByteArray(key) + "-text").constData(), text, kitLabelFont(13, 400), inkMutedOf));
}

}  // namespace

QorBackupCard::QorBackupCard(ProviderContainer&, bool, QWidget* parent) : QWidget(parent) {
  note(this, "qor-backup-card", QStringLiteral("Backup & restore"));
}

}  // namespace zumbralo
