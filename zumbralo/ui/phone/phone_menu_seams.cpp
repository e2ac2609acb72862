/*
 * Builds a titled dialog body that ends in a "Close" button and hands it to ZumbDialog as
 * NamSwitchDialog's content. The callback given to the constructor is moved on into that button,
 * so pressing it is what runs the callback.
 */
#include "zumbralo/ui/phone/phone_menu_seams.h"

#include "zumbralo/ui/kit/dialog_buttons.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {

namespace {

QWidget* seamBody(const char* key, const QString& title, std::function<void()> close) {
  auto* body = new QWidget;
  QVBoxLayout* column = bareColumn(body);
  // The joined QByteArray is a temporary that lasts until this statement ends, so its pointer must
  // not be kept beyond it.
  column->addWidget(dialogTitle((QByteArray(key) + "-title").constData(), title));
  column->addSpacing(22);
  auto* button = new ZumbButton({.label = "Close", .onPressed = std::move(close), .height = 36, .minWidth = 90});
  button->setObjectName(QString(key) + "-close");
  dialogButtonRow(column, {button});
  return body;
}

}  // namespace

// ---- dialogs ----

NamSwitchDialog::NamSwitchDialog(std::function<void()> close, QWidget* parent)
    : ZumbDialog(seamBody("nam-switch-dialog", "Switch firmware", std::move(close)),
                 {.maxWidth = 420, .padding = kDialogPadding}, parent) {
  setObjectName("nam-switch-dialog");
}

}  // namespace zumbralo
