/*
 * Asks a yes-or-no question in a dialog and hands the answer to the awaiting coroutine as a bool.
 * The content's two buttons close the route with their own value, which comes back through
 * `showZumbDialog` as an optional. An absent answer is folded into "no", so a caller goes on only
 * after an explicit Discard.
 */
#include "zumbralo/ui/dialogs/unsaved_changes.h"

#include <optional>

#include "zumbralo/ui/kit/dialog_buttons.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {
namespace {

QWidget* unsavedChangesContent(ZumbDialogRoute<bool> route) {
  auto* content = new QWidget;
  content->setObjectName("unsaved-changes-dialog");
  QVBoxLayout* column = bareColumn(content);
  column->addWidget(dialogTitle("unsaved-changes-title", "Discard unsaved changes?"));
  column->addSpacing(12);
  column->addWidget(keyedText("unsaved-changes-text",
                              "The current preset has edits that are not saved to a slot. Loading another preset "
                              "will discard them.",
                              kitLabelFont(14, 400)));
  column->addSpacing(22);
  // Each button's handler holds its own copy of the route, since the handlers run after this
  // function has returned.
  dialogButtonRow(column, {dialogButton("unsaved-changes-cancel", "Cancel", [route] { route.pop(false); }),
                           dialogButton("unsaved-changes-discard", "Discard", [route] { route.pop(true); }, true)});
  return content;
}

}  // namespace

QCoro::Task<bool> showUnsavedChangesDialog(QWidget* context) {
  // A local of the coroutine, so the builder stays alive in its frame during the wait below.
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [](ZumbDialogRoute<bool> route) {
    return new ZumbDialog(unsavedChangesContent(route), {.maxWidth = 480, .padding = kDialogPadding});
  };
  const std::optional<bool> answer = co_await showZumbDialog<bool>(build, context);
  co_return answer.value_or(false);
}

}  // namespace zumbralo
