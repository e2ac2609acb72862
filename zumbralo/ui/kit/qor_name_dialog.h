// The slot name dialog that the Qor slots and the NAM model manager both ask names with: a field
// in the pedal's font with a counter, an optional hint, and OK / Cancel.
#pragma once

#include <optional>

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class KitText;
class TextEditingController;
class ZumbButton;

// The name dialog (key "qor-name-dialog"): the candidate name is the field's text in the pedal's
// font, trimmed; "OK" ("qor-name-ok") and Enter take it only while it is 1 to `maxLength` long.
class QorNameDialog : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    QString title{};
    QString initial{};
    int maxLength = 10;
    std::optional<QString> hint{};
  };
  QorNameDialog(Params params, ZumbDialogRoute<QString> route, QWidget* parent = nullptr);

  QString candidate() const;
  bool valid() const;
  TextEditingController* text() const { return text_; }

 private:
  void refresh();
  void submit();

  Params params_;
  ZumbDialogRoute<QString> route_;
  TextEditingController* text_;
  KitText* counter_;
  ZumbButton* ok_;
};

// The accepted name, none when cancelled.
QCoro::Task<std::optional<QString>> askQorSlotName(QWidget* context, QorNameDialog::Params params);

}  // namespace zumbralo
