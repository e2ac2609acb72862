/*
 * Shows a title, a text and an "OK" button in a dialog and waits until its route is popped.
 * showQorMessage() takes its strings by value, so they live in the coroutine for as long as it
 * waits, and the builder holds its own copies.
 */
#include "zumbralo/qor/ui/qor_message_seam.h"

#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {
namespace {

QWidget* messageContent(const QString& title, const QString& text, bool isError, ZumbDialogRoute<bool> route) {
  auto* content = new QWidget;
  content->setObjectName("qor-message");
  QVBoxLayout* column = bareColumn(content);
  // Left default-constructed unless this is an error; the error ink is a function of the theme,
  // not a fixed colour.
  KitText::Ink titleInk;
  if (isError) titleInk = [](const AppTheme& theme) { return qcolor(theme.error); };
  column->addWidget(keyedText("qor-message-title", title, kitFont(20, QFont::DemiBold), titleInk));
  column->addSpacing(12);
  column->addWidget(keyedText("qor-message-text", text, kitLabelFont(14, 400)));
  column->addSpacing(22);
  QHBoxLayout* buttons = bareRow(column);
  buttons->addStretch(1);
  // The popped value only ends the wait; showQorMessage() does not pass it on.
  auto* ok = new ZumbButton({.label = "OK", .onPressed = [route] { route.pop(true); }, .height = 44, .minWidth = 104});
  ok->setObjectName("qor-message-ok");
  buttons->addWidget(ok);
  return content;
}

}  // namespace

QCoro::Task<void> showQorMessage(QWidget* context, QString title, QString text, bool isError) {
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [title, text, isError](ZumbDialogRoute<bool> route) {
    return new ZumbDialog(messageContent(title, text, isError, route), {.maxWidth = 460, .padding = kDialogPadding});
  };
  co_await showZumbDialog<bool>(build, context);
}

}  // namespace zumbralo
