/*
 * Builds the "Switch firmware" dialog and runs its step buttons. showNamSwitchDialog() wraps a
 * NamSwitchDialog in a ZumbDialog and waits until the route is popped. The constructor lays out
 * the edition line, the numbered steps in a scrolling column and a "Close" button below it, then
 * binds to qorControllerProvider so that refresh() rewrites the edition line. The step buttons
 * open further dialogs from this one, and their callbacks check a QPointer first. The container is
 * held by reference and by raw pointer, so it must outlive the dialog and the tasks started from
 * it.
 */
#include "zumbralo/qor/ui/nam_switch_dialogs.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/nam/ui/nam_model_manager.h"
#include "zumbralo/qor/ui/qor_firmware_seams.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/dialog_scroll_column.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Until the preset bank reset comes, clearing by hand does nothing.
QCoro::Task<void> namClearUserPresets(QWidget*, ProviderContainer&) { co_return; }

// The step's number in a small filled circle.
class StepNumber : public QWidget {
 public:
  explicit StepNumber(int number) : number_(number) { setFixedSize(22, 22); }

 protected:
  // Colours are looked up in the theme on each paint and not stored, so a repaint is enough to
  // show another theme.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = appTheme(this);
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(theme.selectFill));
    // Half a pixel is taken off each side: the 22 by 22 widget gets a 21 by 21 circle from 0.5 to
    // 21.5, which keeps the smoothed edge from being cut off.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(qcolor(theme.selectInk));
    p.setFont(kitLabelFont(12, 700));
    p.drawText(rect(), Qt::AlignCenter, QString::number(number_));
  }

 private:
  int number_;
};

QWidget* heading(const char* key, const QString& text) { return keyedText(key, text, kitLabelFont(15, QFont::Bold)); }

QWidget* note(const char* key, const QString& text) { return keyedText(key, text, kitLabelFont(13, 400), inkMutedOf); }

// A row: the number, the text and the step's button at the right.
QWidget* step(const char* key, int number, const QString& text, ZumbButton* button) {
  // One key names three widgets: "nam-switch-bank" goes to the button, "nam-switch-bank-step" to
  // the row and "nam-switch-bank-text" to the words. The row has no parent yet, so the caller must
  // add it to a layout.
  auto* row = new QWidget;
  row->setObjectName(QString(key) + "-step");
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(10);
  line->addWidget(new StepNumber(number), 0, Qt::AlignTop);
  // The joined key is a temporary that lives until the end of this statement, so its pointer is
  // valid during the call.
  auto* words = keyedText((QByteArray(key) + "-text").constData(), text, kitLabelFont(14, 400));
  words->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Only the words stretch, so they take the spare width and push the button to the right edge.
  line->addWidget(words, 1);
  button->setObjectName(key);
  line->addWidget(button, 0, Qt::AlignTop);
  return row;
}

ZumbButton* stepButton(const QString& label, std::function<void()> onPressed) {
  return new ZumbButton({.label = label, .onPressed = std::move(onPressed), .height = 36, .minWidth = 96});
}

// The backup dialog of the backup and restore feature, from the switch dialog.
void openBackupDialog(QWidget* context) {
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [](ZumbDialogRoute<bool> route) {
    // The route is captured by value because the builder has long returned when the button is
    // pressed.
    return new QorBackupDialog([route] { route.pop(); });
  };
  detach(showZumbDialog<bool>(build, context), "opening the backup");
}

// The view comes as a QPointer by value: the copy lives in the coroutine and can still be checked
// after the wait. The container is a plain reference and must stay alive until the task ends.
QCoro::Task<void> flashNormalQor(QPointer<QWidget> view, ProviderContainer& container) {
  const bool go = co_await namConfirm(
      view, QStringLiteral("Go back to the normal Qor?"),
      QStringLiteral("Before you flash: back up the pedal (step 1: presets, settings and NAM models in one file). The "
                     "normal Qor then erases the NAM models; your Clones and user IRs are still there (the NAM Qor "
                     "never touched them). After the flash, restore the presets backup you made BEFORE switching to "
                     "the NAM Qor: NAM presets do not play on the normal Qor."),
      QStringLiteral("Firmware update"), true);
  // The view can be destroyed while the question is open, so a yes alone is not enough to go on to
  // the firmware dialog.
  if (!go || !view) co_return;
  co_await openFirmwareUpdateDialog(view, container, DeviceModel::cinderVane);
}

}  // namespace

NamSwitchDialog::NamSwitchDialog(ProviderContainer& container, ZumbDialogRoute<bool> route, QWidget* parent)
    : QWidget(parent), container_(container), route_(route) {
  setObjectName("nam-switch");
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(dialogTitle("nam-switch-title", QStringLiteral("Switch firmware")));
  column->addSpacing(4);
  // Created without text; refresh() fills it, so this label must exist before the first call of
  // refresh().
  edition_ = keyedText("nam-switch-edition", {}, kitLabelFont(14, 400), inkMutedOf);
  column->addWidget(edition_);
  column->addSpacing(14);

  // The button callbacks run after the constructor has returned. They keep the container's address
  // and a QPointer that turns null when this dialog is destroyed.
  ProviderContainer* c = &container;
  QPointer<QWidget> self(this);
  auto* steps = new QWidget;
  QVBoxLayout* list = bareColumn(steps);
  list->setSpacing(10);
  list->addWidget(heading("nam-switch-to-heading", QStringLiteral("Just switched to the NAM Qor")));
  list->addWidget(note("nam-switch-to-note",
                       QStringLiteral("A switch flashed from this app offers a backup first (recommended), then replaces "
                                      "P01–P50 with Empty NAM presets right after the flash. That backup restores on the "
                                      "normal Qor only (no presets of one Qor are restored on the other).")));
  list->addWidget(step("nam-switch-bank", 1,
                       QStringLiteral("Clear P01–P50 by hand (each becomes an Empty NAM preset: the demo model, clean), "
                                      "e.g. after a flash made with another tool. A backup is made first."),
                       stepButton(QStringLiteral("Clear…"), [self, c] {
                         if (self) detach(namClearUserPresets(self, *c), "clearing the User presets");
                       })));
  list->addWidget(step("nam-switch-backup", 2,
                       QStringLiteral("Been on the NAM Qor before: restore the backup you made on the NAM Qor before you "
                                      "left it (presets, settings and NAM models)."),
                       stepButton(QStringLiteral("Restore…"), [self] {
                         if (self) openBackupDialog(self);
                       })));
  list->addSpacing(6);
  list->addWidget(heading("nam-switch-back-heading", QStringLiteral("Going back to the normal Qor")));
  list->addWidget(step("nam-switch-models", 1,
                       QStringLiteral("Flash… below offers a backup first (recommended): one file with the NAM presets, "
                                      "the settings and the NAM models (the normal Qor erases the models). Coming back to "
                                      "the NAM Qor = restore that file. Back up… makes one now."),
                       stepButton(QStringLiteral("Back up…"), [self] {
                         // Opens the same dialog as "Restore…" above; only the label and the
                         // step's text differ.
                         if (self) openBackupDialog(self);
                       })));
  list->addWidget(step("nam-switch-flash", 2,
                       QStringLiteral("Flash the normal Qor: right after the flash the app replaces P01–P50 with its "
                                      "factory presets (forced). Then you may restore the backup you made on the normal "
                                      "Qor before you flashed the NAM Qor."),
                       stepButton(QStringLiteral("Flash…"), [self, c] {
                         // A button callback returns nothing and cannot await, so the flash runs
                         // as a detached task that keeps its own guarded pointer to this dialog.
                         if (self) detach(flashNormalQor(self, *c), "going back to the normal Qor");
                       })));
  list->addWidget(note("nam-switch-lost",
                       QStringLiteral("Lost: the NAM models (re-load them from your backup when you come back). Kept: "
                                      "Clones and user IRs (the NAM Qor never writes there), the stock settings. Themes T "
                                      "Green and Red White show as Default on the normal Qor. Coming back to the NAM Qor: "
                                      "the model list shows Incomplete until you restore the models backup.")));
  // At most 62 % of the window's height; the rest scrolls.
  auto* scrolled = new DialogScrollColumn(steps, [self] {
    // The limit is worked out on each call, so it can follow the window: a height of 1000 gives
    // 620. Once the dialog is gone, 700 stands in and gives 434.
    const QWidget* window = self ? self->window() : nullptr;
    return static_cast<int>((window ? window->height() : 700) * 0.62);
  });
  scrolled->scroll()->setObjectName("nam-switch-scroll");
  // Only the steps scroll; the title, the edition line and "Close" are outside this column and
  // stay in view.
  column->addWidget(scrolled);
  column->addSpacing(18);

  QHBoxLayout* buttons = bareRow(column);
  buttons->addStretch(1);
  auto* close = new ZumbButton({.label = QStringLiteral("Close"), .onPressed = [route] { route.pop(true); }, .height = 44,
                                .minWidth = 104, .footswitch = true});
  close->setObjectName("nam-switch-close");
  buttons->addWidget(close);

  // The callback ignores the state it is handed, since refresh() reads the provider itself. That
  // lets the constructor and later changes share one path.
  bindProvider(this, container, qorControllerProvider, std::function<void(const QorState&)>([this](const QorState&) {
                 refresh();
               }), false);
  refresh();
}

void NamSwitchDialog::refresh() {
  const QorState state = container_.read(qorControllerProvider);
  // Both the caps and the info inside them can be absent. The label is then made from an empty
  // version text, so namEditionLabel() must accept one.
  const std::optional<QorInfo> info = state.caps ? state.caps->info : std::nullopt;
  edition_->setText(q(namEditionLabel(info ? info->version : std::string()) + " on this Cinder Vane"));
}

QCoro::Task<void> showNamSwitchDialog(QWidget* context, ProviderContainer& container) {
  ProviderContainer* c = &container;
  // The builder captures a pointer to the container, and a new NamSwitchDialog gets the route that
  // its "Close" button pops.
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [c](ZumbDialogRoute<bool> route) {
    return new ZumbDialog(new NamSwitchDialog(*c, route), {.maxWidth = 560, .padding = kDialogPadding});
  };
  // The result is dropped, so the value that "Close" pops makes no difference here.
  co_await showZumbDialog<bool>(build, context);
}

}  // namespace zumbralo
