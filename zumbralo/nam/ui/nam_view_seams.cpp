/*
 * Asks for a name in a modal form and hands the answer back to the awaiting caller. The function
 * wraps the form in a builder that receives the dialog's route, and the two buttons end the wait
 * through that route: Cancel pops no value, Save pops the field's text.
 */
#include "zumbralo/nam/ui/nam_view_seams.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_field.h"

namespace zumbralo {

QCoro::Task<std::optional<std::string>> showQorNameDialog(QWidget* context, QString title, QString current, int limit) {
  std::function<QWidget*(ZumbDialogRoute<std::string>)> build = [title, current, limit](ZumbDialogRoute<std::string> route) {
    auto* content = new QWidget;
    content->setObjectName("qor-name-dialog");
    QVBoxLayout* column = bareColumn(content);
    column->addWidget(dialogTitle("qor-name-title", title));
    column->addSpacing(12);
    auto* field = new QLineEdit(current);
    field->setObjectName("qor-name-field");
    // Set after the text, so a longer current name is cut to the limit at once. The limit counts
    // UTF-16 units, not bytes: eight "é" pass a limit of 8 but leave as 16 bytes of UTF-8.
    field->setMaxLength(limit);
    column->addWidget(field);
    column->addSpacing(18);
    QHBoxLayout* buttons = bareRow(column);
    buttons->addStretch(1);
    buttons->addWidget(new ZumbButton({.label = "Cancel", .onPressed = [route] { route.pop(); }}));
    buttons->addSpacing(10);
    // The text is read at the press and goes out as typed, so an empty or blank name reaches the
    // caller as a value, distinct from a cancel.
    auto* save = new ZumbButton(
        {.label = "Save", .onPressed = [route, field] { route.pop(field->text().toStdString()); }, .footswitch = true});
    save->setObjectName("qor-name-save");
    buttons->addWidget(save);
    return new ZumbDialog(content, {.maxWidth = 420, .padding = kDialogPadding});
  };
  co_return co_await showZumbDialog<std::string>(build, context);
}

}  // namespace zumbralo
