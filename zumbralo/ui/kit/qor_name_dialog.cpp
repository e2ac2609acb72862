/*
 * Asks for a slot name in a dialog and hands back the accepted text, or nothing. A change of the
 * field runs refresh(), which recounts the candidate and gives OK its action or takes it away; OK
 * and Enter both end in submit(), which closes the dialog through the route. The counter, the
 * length check and the result all go through candidate(), so the length the user sees is that of
 * the name the caller receives.
 */
#include "zumbralo/ui/kit/qor_name_dialog.h"

#include <functional>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "zumbralo/state/qor/qor_toolbar_rules.h"
#include "zumbralo/ui/kit/dialog_buttons.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_field.h"

namespace zumbralo {

QorNameDialog::QorNameDialog(Params params, ZumbDialogRoute<QString> route, QWidget* parent)
    : QWidget(parent),
      params_(std::move(params)),
      route_(std::move(route)),
      text_(new TextEditingController(params_.initial.left(params_.maxLength), this)) {
  setObjectName("qor-name-dialog");
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(dialogTitle("qor-name-title", params_.title));
  column->addSpacing(14);
  QHBoxLayout* top = bareRow(column);
  top->addWidget(keyedText("qor-name-label", "Name", kitLabelFont(12, 600), inkMutedOf), 1);
  counter_ = keyedText("qor-name-counter", "", kitLabelFont(12, 400), inkMutedOf);
  top->addWidget(counter_, 0, Qt::AlignRight);
  column->addSpacing(6);
  auto* field = new ZumbField({.controller = text_,
                               .autofocus = true,
                               .maxLength = params_.maxLength,
                               .hint = QString("Name"),
                               .onChanged = [this](const QString&) { refresh(); },
                               .onSubmitted = [this](const QString&) { submit(); },
                               .recessed = true});
  field->setObjectName("qor-name-field");
  column->addWidget(field);
  if (params_.hint) {
    column->addSpacing(8);
    column->addWidget(keyedText("qor-name-hint", *params_.hint, kitLabelFont(12, 400), inkMutedOf));
  }
  column->addSpacing(22);
  QHBoxLayout* buttons = bareRow(column);
  buttons->addStretch(1);
  buttons->addWidget(dialogButton("qor-name-cancel", "Cancel", [route = route_] { route.pop(); }));
  buttons->addSpacing(10);
  // OK starts without an action; refresh() supplies one once the name is valid.
  ok_ = dialogButton("qor-name-ok", "OK", {}, true);
  buttons->addWidget(ok_);
  connect(text_, &TextEditingController::changed, this, &QorNameDialog::refresh);
  // Fills the empty counter and sets OK for the initial text. It uses counter_ and ok_, so it has
  // to come after both are created.
  refresh();
}

QString QorNameDialog::candidate() const { return QString::fromStdString(qorNameCandidate(text_->text().toStdString())); }

// The limits apply to the candidate, not to the raw text, so input that reduces to nothing counts
// as empty.
bool QorNameDialog::valid() const {
  const qsizetype length = candidate().size();
  return length >= 1 && length <= params_.maxLength;
}

void QorNameDialog::refresh() {
  counter_->setText(QString("%1/%2").arg(candidate().size()).arg(params_.maxLength));
  ZumbButton::Params params = ok_->params();
  params.onPressed = valid() ? std::function<void()>([this] { submit(); }) : std::function<void()>();
  ok_->setParams(std::move(params));
}

void QorNameDialog::submit() {
  // Enter gets here without passing the OK button, so the check is needed again; an invalid name
  // leaves the dialog open.
  if (valid()) route_.pop(candidate());
}

QCoro::Task<std::optional<QString>> askQorSlotName(QWidget* context, QorNameDialog::Params params) {
  // The builder keeps its own copy of the parameters, so the page does not depend on the caller's.
  std::function<QWidget*(ZumbDialogRoute<QString>)> build = [params](ZumbDialogRoute<QString> route) {
    return new ZumbDialog(new QorNameDialog(params, route), {.maxWidth = 440, .padding = kDialogPadding, .footer = nullptr});
  };
  std::optional<QString> answer = co_await showZumbDialog<QString>(build, context);
  co_return answer;
}

}  // namespace zumbralo
