// What the user sees of a NAM edition pedal's model store: the model manager with its 20 slot
// rows, and the flows its buttons start (load a model with conversion, review and upload; name,
// clear, put the demo back; back up and restore all models), with the confirmation and busy
// dialogs and the progress bar they share. Every pedal operation goes through the store's
// notifier; the views only ask, show and start.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "zumbralo/model/nam_store_messages.h"
#include "zumbralo/nam/nam_convert.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/nam/nam_store.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class KitText;
class ZumbButton;
class ZumbField;

// A bar 8 high, filled from the left over the value clamped to 0.02..1, or 0.15 without one.
class NamProgressBar : public QWidget {
  Q_OBJECT

 public:
  explicit NamProgressBar(std::optional<double> value, QWidget* parent = nullptr);
  void setValue(std::optional<double> value);
  // The share of the width that is filled.
  double filled() const;
  QSize sizeHint() const override { return {120, 8}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<double> value_;
};

// One slot of the manager ("nam-slot-" + slot). The manager makes the rows again on every change
// of the store, so the flows its buttons start run on `host`, the manager, which stands while it
// is open, and name their slot by number.
class NamSlotRow : public QWidget {
  Q_OBJECT

 public:
  NamSlotRow(ProviderContainer& container, const NamSlotName& slot, bool narrow, bool busy, QWidget* host,
             QWidget* parent = nullptr);
};

// The manager ("nam-model-manager"); it follows the store and the pedal's info. A change of the
// store's progress alone moves the progress bar; every other change builds the body again.
class NamModelManagerDialog : public QWidget {
  Q_OBJECT

 public:
  NamModelManagerDialog(ProviderContainer& container, ZumbDialogRoute<bool> route, bool narrow, QWidget* parent = nullptr);

 private:
  void storeChanged(const NamStoreState& store);
  void rebuild();

  ProviderContainer& container_;
  ZumbDialogRoute<bool> route_;
  bool narrow_;
  QWidget* body_ = nullptr;
  NamProgressBar* progress_ = nullptr;
  // What the body shows.
  NamStoreState store_;
  std::optional<QorInfo> info_;
  int scroll_ = 0;
};

// The review of a converted model ("nam-converted"): closes with the cleaned name or nothing.
class NamConvertedDialog : public QWidget {
  Q_OBJECT

 public:
  NamConvertedDialog(const NamConversion& conversion, int slot, bool engine48k, ZumbDialogRoute<std::string> route,
                     QWidget* parent = nullptr);

 private:
  void nameChanged(const QString& typed);

  ZumbDialogRoute<std::string> route_;
  KitText* counter_;
  ZumbButton* upload_;
  std::string cleaned_;
};

// Starts the refresh and shows the manager.
QCoro::Task<void> openNamModelManager(QWidget* context, ProviderContainer& container);

// The load flow, on the window so that it outlives the dialog that started it.
QCoro::Task<void> namLoadSlot(QWidget* context, ProviderContainer& container, int slot, bool fromT3k = false);
QCoro::Task<void> namLoadSlotIn(QWidget* stable, ProviderContainer& container, int slot, bool fromT3k);
QCoro::Task<void> namClearSlot(QWidget* context, ProviderContainer& container, int slot);
QCoro::Task<void> namRenameSlot(QWidget* context, ProviderContainer& container, int slot, std::string current);

// True only when the confirm button ("nam-confirm-yes") was pressed.
QCoro::Task<bool> namConfirm(QWidget* context, QString title, QString text, QString confirm, bool danger = false);

// Shows a dialog the user cannot dismiss ("nam-busy") while `work` runs, started at once; closes
// it when the work ends, also when that is before the dialog was built; passes on the work's
// error. With `progress`, the store's progress shows under the text.
QCoro::Task<void> namBusyDialog(QWidget* context, ProviderContainer& container, QString text,
                                std::function<QCoro::Task<void>()> work, bool progress = false);

}  // namespace zumbralo
