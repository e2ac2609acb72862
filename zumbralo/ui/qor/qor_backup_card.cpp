/*
 * Turns the state of the backup providers and the Qor controller into a card with a row of buttons
 * above a changing lower part, and wraps that card in a dialog. Four bindings lead to one refresh,
 * which compares what should be shown with what was last built and rebuilds only the half that
 * differs. The button handlers are set again on each refresh, so they follow the busy state even
 * when nothing is rebuilt. Presses start detached tasks or set the cancel provider, and a change
 * in a bound provider leads back to the same refresh.
 */
#include "zumbralo/ui/qor/qor_backup_card.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "zumbralo/qor/qor_backup_replies.h"
#include "zumbralo/ui/qor/qor_restore_dialog.h"
#include "zumbralo/ui/qor/qor_restore_progress.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/qor/qor_backup_now.h"
#include "zumbralo/state/qor/qor_backup_read.h"
#include "zumbralo/state/qor/qor_backup_ui.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/dialog_scroll_column.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {
namespace {

const QString kUsbNote =
    QStringLiteral("USB recommended (Bluetooth is slow: the backup reads ~25 KB, a restore writes 50 presets).");
const QString kSelectsNotice = QStringLiteral(
    "Don't touch the pedal until the backup ends: it selects its presets to read the on/off scenes.");

QString q(const std::string& text) { return QString::fromStdString(text); }

// Makes the button without a handler; refresh() gives it one once it knows whether the pedal is
// idle. The height and width set here are read back from the params there.
ZumbButton* cardButton(const char* key, const QString& label) {
  auto* button = new ZumbButton({.label = label, .height = 36, .minWidth = 110});
  button->setObjectName(key);
  return button;
}

// Empties a host that is built again, at once: tests and the layout see only the new parts. A
// part may be the button whose press set this off, so it goes later.
void clear(QWidget* host) {
  // The host must already have a layout. Deleting a layout item frees spacers and nested rows but
  // leaves the widgets, which are still children of the host, so they are dealt with separately
  // below.
  QLayout* layout = host->layout();
  while (QLayoutItem* item = layout->takeAt(0)) delete item;
  for (QWidget* child : host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // Taking the parent away removes the part from the host now, while the deletion waits for the
    // event loop.
    child->hide();
    child->setParent(nullptr);
    child->deleteLater();
  }
}

}  // namespace

QString qorBackupCaption(bool nam, bool readBack) {
  // The NAM edition decides first; `readBack` changes the caption only on the normal edition.
  if (nam) return QStringLiteral("Presets + scenes, settings, NAM models");
  return readBack ? QStringLiteral("Presets + scenes, settings, G-EQ, IR / Clone data")
                  : QStringLiteral("Presets, settings, Global EQ");
}

QString qorBackupInfo(bool nam) {
  if (nam) {
    return QStringLiteral(
               "One file with the 50 User presets exactly as the pedal stores them, their scenes and EXP A–D, the "
               "pedal and Qor settings and the NAM models of slots 02–20 (both halves of each, checked). Restore it on "
               "the NAM Qor: the models go back first, then the presets. ") +
           kUsbNote;
  }
  return QStringLiteral(
             "One file with the 50 User presets exactly as the pedal stores them (names, STOMP groups, every knob), "
             "the pedal and Qor settings and the Global EQ. With Qor 1.0 also the scenes and the data of the User IR "
             "and Clone slots. The factory presets are not included. ") +
         kUsbNote;
}

// ---- the report ----

QorBackupReport::QorBackupReport(const std::vector<std::string>& lines, QWidget* parent) : QWidget(parent) {
  setObjectName("qor-backup-report");
  QVBoxLayout* column = bareColumn(this);
  column->setSpacing(3);
  column->addWidget(keyedText("qor-backup-report-heading", QStringLiteral("Not restored / plays differently here:"),
                              kitLabelFont(13, 700)));
  // Given 34 lines, 30 become bullets and the last row says "… 4 more"; with exactly 30 there is
  // no such row. An empty list would leave the heading alone, so buildLive() makes no report for
  // it.
  const std::size_t shown = std::min<std::size_t>(lines.size(), shownLines);
  for (std::size_t i = 0; i < shown; ++i) {
    column->addWidget(keyedText("qor-backup-report-line", "• " + q(lines[i]), kitLabelFont(12, 400), inkMutedOf));
  }
  if (lines.size() > shown) {
    column->addWidget(keyedText("qor-backup-report-more", "… " + QString::number(lines.size() - shown) + " more",
                                kitLabelFont(12, 400), inkMutedOf));
  }
}

// ---- the card ----

QorBackupCard::QorBackupCard(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
  setObjectName("qor-backup-card");
  QVBoxLayout* column = bareColumn(this);
  rowHost_ = new QWidget;
  bareColumn(rowHost_);
  column->addWidget(rowHost_);
  column->addSpacing(6);
  column->addWidget(keyedText("qor-backup-usb-note", kUsbNote, kitLabelFont(12, 400), inkMutedOf));
  liveHost_ = new QWidget;
  bareColumn(liveHost_);
  column->addWidget(liveHost_);

  // One handler serves the four providers, since what is shown depends on their combination. Both
  // hosts must exist before the first refresh(), which fills them.
  const auto again = [this](const auto&) { refresh(); };
  bindProvider(this, container, qorControllerProvider, std::function<void(const QorState&)>(again), false);
  bindProvider(this, container, qorBackupUiProvider, std::function<void(const QorBackupUi&)>(again), false);
  bindProvider(this, container, namModeProvider, std::function<void(const bool&)>(again), false);
  bindProvider(this, container, qorBackupCancelProvider, std::function<void(const bool&)>(again), false);
  refresh();
}

void QorBackupCard::refresh() {
  const QorState& qor = container_.read(qorControllerProvider);
  const QorBackupUi& ui = container_.read(qorBackupUiProvider);
  const bool nam = container_.read(namModeProvider);
  // Without caps there is no firmware info to pass, so the question is asked with an empty
  // optional.
  const bool readBack = qorSupportsBackupReadBack(qor.caps ? qor.caps->info : std::nullopt);
  // `rowShows_` starts empty and so differs from any pair: the first refresh always builds the
  // row, and `backup_` and `restore_` are set from here on. A later rebuild replaces both buttons,
  // which is why their handlers are set after this line.
  if (rowShows_ != std::pair{nam, readBack}) buildRow(nam, readBack);

  // A backup of our own counts as busy from its first step (the global settings are read before
  // the controller's operation starts) until the save window has closed.
  const bool idle = qor.caps && !qor.busy && !ui.busy;
  ProviderContainer* c = &container_;
  // setParams() is given a whole set of params, so the label and sizes are carried over from the
  // current ones and only the handler changes. While not idle the handler is an empty function.
  // The lambda holds the container rather than the card, so the detached backup does not need the
  // card to stay alive.
  backup_->setParams({.label = backup_->params().label,
                      .onPressed = idle ? std::function<void()>([c] { detach(qorBackupNow(*c), "backup"); })
                                        : std::function<void()>(),
                      .height = backup_->params().height,
                      .minWidth = backup_->params().minWidth});
  QWidget* context = this;
  restore_->setParams({.label = restore_->params().label,
                       .onPressed = idle ? std::function<void()>([context, c] {
                         detach(qorPickAndRestore(context, *c), "restore");
                       })
                                         : std::function<void()>(),
                       .height = restore_->params().height,
                       .minWidth = restore_->params().minWidth});

  // Gathers the lower part's content in one value so that a single comparison decides about
  // rebuilding. The notice and Cancel belong to the reading stage and go once saving starts.
  Live live;
  live.busy = ui.busy;
  live.notice = ui.busy && !ui.saving && qorBackupSelectsPresets(container_);
  live.cancel = nam && ui.busy && !ui.saving;
  // The outcome of an earlier run is held back while a new one is busy, so it cannot be taken for
  // the result of the current one. The report is not held back here.
  if (!ui.busy) {
    live.message = ui.message;
    live.error = ui.error;
  }
  live.report = ui.report;
  // Skipping equal content keeps the progress view in place when a bound provider changes
  // something that is not shown here. The first refresh always builds, as `liveShows_` is still
  // empty.
  if (liveShows_ != live) buildLive(live);
  // The cancel request is left out of `Live`: a press only takes the handler off the existing
  // button and does not rebuild the progress around it. Setting the provider to true brings
  // refresh() back here through the binding, so a second press has nothing to run.
  if (cancel_) {
    const bool asked = container_.read(qorBackupCancelProvider);
    cancel_->setParams({.label = cancel_->params().label,
                        .onPressed = asked ? std::function<void()>()
                                           : std::function<void()>([c] { c->set(qorBackupCancelProvider, true); }),
                        .height = cancel_->params().height,
                        .minWidth = cancel_->params().minWidth});
  }
}

void QorBackupCard::buildRow(bool nam, bool readBack) {
  // Recorded before building so that the next refresh() with the same pair leaves the row alone.
  // The new buttons stay without handlers until the caller sets them.
  rowShows_ = std::pair{nam, readBack};
  clear(rowHost_);
  auto* buttons = new QWidget;
  auto* wrap = new WrapLayout(buttons, 8, 8);
  wrap->setRightAligned(true);
  backup_ = cardButton("qor-backup-now", QStringLiteral("Back up now"));
  restore_ = cardButton("qor-backup-restore", QStringLiteral("Restore…"));
  wrap->addWidget(backup_);
  wrap->addWidget(restore_);
  row_ = new QorRow({.label = QStringLiteral("Whole pedal"),
                     .control = buttons,
                     .caption = qorBackupCaption(nam, readBack),
                     .info = qorBackupInfo(nam),
                     .infoAnchor = QStringLiteral("backup"),
                     .stackNarrow = true,
                     .container = &container_});
  row_->setObjectName("qor-backup-row");
  rowHost_->layout()->addWidget(row_);
}

void QorBackupCard::buildLive(const Live& live) {
  liveShows_ = live;
  clear(liveHost_);
  // clear() has just sent the old button to deletion. Without this reset, refresh() would go on
  // using it whenever the new content has no Cancel.
  cancel_ = nullptr;
  // The cast holds because the constructor gave this host its layout through bareColumn(), which
  // makes a QVBoxLayout.
  auto* column = static_cast<QVBoxLayout*>(liveHost_->layout());
  if (live.busy) {
    column->addSpacing(12);
    column->addWidget(new QorRestoreProgress(container_, live.notice ? std::optional(kSelectsNotice) : std::nullopt));
    if (live.cancel) {
      column->addSpacing(8);
      QHBoxLayout* line = bareRow(column);
      line->addStretch(1);
      cancel_ = cardButton("qor-backup-cancel", QStringLiteral("Cancel"));
      // Replaces the card's usual button size with a smaller one; refresh() then keeps 34 and 90,
      // as it copies them from the params.
      cancel_->setParams({.label = QStringLiteral("Cancel"), .height = 34, .minWidth = 90});
      line->addWidget(cancel_);
    }
  }
  if (live.message) {
    column->addSpacing(10);
    KitText* message = keyedErrorText("qor-backup-message", q(*live.message), kitLabelFont(13, 400), live.error);
    // Only a message that is not an error gets the theme's normal ink; an error keeps the colour
    // keyedErrorText() gave it.
    if (!live.error) message->setInk([](const AppTheme& t) { return qcolor(t.ink); });
    column->addWidget(message);
  }
  if (!live.report.empty()) {
    column->addSpacing(10);
    column->addWidget(new QorBackupReport(live.report));
  }
  updateGeometry();
}

// ---- the dialog ----

namespace {

QWidget* dialogBody(ProviderContainer& container) {
  auto* body = new QWidget;
  QVBoxLayout* column = bareColumn(body);
  column->addWidget(dialogTitle("qor-backup-dialog-title", QStringLiteral("Backup & restore")));
  column->addSpacing(14);
  auto* card = new QorBackupCard(container);
  // What the window leaves under the title, the footer and the dialog's margins.
  auto* scrolled = new DialogScrollColumn(card, [body] {
    // Looked up on each call, because the body joins its dialog only after this function has
    // returned. A window 900 high leaves the card 680; one of 300 would leave 80, so the minimum
    // of 160 applies.
    const QWidget* window = body->window();
    const int room = window ? window->height() : 700;
    return std::max(160, room - 220);
  });
  scrolled->scroll()->setObjectName("qor-backup-dialog-scroll");
  column->addWidget(scrolled, 1);
  return body;
}

QWidget* closeRow(std::function<void()> close) {
  auto* footer = new QWidget;
  QVBoxLayout* column = bareColumn(footer);
  column->addSpacing(16);
  QHBoxLayout* row = bareRow(column);
  row->addStretch(1);
  auto* button = new ZumbButton({.label = QStringLiteral("Close"), .onPressed = std::move(close), .height = 36, .minWidth = 90});
  button->setObjectName("qor-backup-dialog-close");
  row->addWidget(button);
  return footer;
}

}  // namespace

// The body and footer are built as arguments, before the base class exists. That is why their
// builders are free functions that make parentless widgets and leave it to ZumbDialog to take them
// in.
QorBackupDialog::QorBackupDialog(ProviderContainer& container, std::function<void()> close, QWidget* parent)
    : ZumbDialog(dialogBody(container), {.maxWidth = width, .padding = kDialogPadding, .footer = closeRow(std::move(close))},
                 parent) {
  setObjectName("qor-backup-dialog");
}

}  // namespace zumbralo
