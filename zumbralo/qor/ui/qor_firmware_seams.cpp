/*
 * Builds a title over a right-aligned "Close" button and hands it to the ZumbDialog base as
 * content. The button only runs the given callback, so the opener must close the dialog there.
 */
#include "zumbralo/qor/ui/qor_firmware_seams.h"

#include <QHBoxLayout>

#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {
namespace {

QWidget* backupBody(std::function<void()> close) {
  auto* body = new QWidget;
  QVBoxLayout* column = bareColumn(body);
  column->addWidget(dialogTitle("qor-backup-dialog-title", "Backup & restore"));
  column->addSpacing(22);
  auto* button = new ZumbButton({.label = "Close", .onPressed = std::move(close), .height = 36, .minWidth = 90});
  button->setObjectName("qor-backup-dialog-close");
  QHBoxLayout* row = bareRow(column);
  row->addStretch(1);
  row->addWidget(button);
  return body;
}

}  // namespace

// The body is built before the base class exists, so backupBody() must not depend on this object.
QorBackupDialog::QorBackupDialog(std::function<void()> close, QWidget* parent)
    : ZumbDialog(backupBody(std::move(close)), {.maxWidth = 420, .padding = kDialogPadding}, parent) {
  setObjectName("qor-backup-dialog");
}

}  // namespace zumbralo
