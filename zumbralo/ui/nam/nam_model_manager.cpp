/*
 * Manages the pedal's NAM model slots through dialogs. Loading takes bytes from a file or a
 * TONE3000 pick, converts them behind a busy dialog, lets the user review the result and name it,
 * then uploads it through the store's notifier. Clearing, renaming, backup and restore go through
 * the same store. The manager dialog follows that store and rebuilds its rows, whose buttons start
 * these flows again. The flows are coroutines that can outlast the widget that started them, so
 * they hold guarded pointers to it and share their results through shared pointers.
 */
#include "zumbralo/ui/nam/nam_model_manager.h"

#include <QHBoxLayout>
#include <QMetaObject>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <memory>

#include "nam_a2r_converter/src/nam3_file.h"
#include "zumbralo/model/nam_edition.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/nam/nam_models_file.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/nam/nam_credits.h"
#include "zumbralo/ui/t3k/t3k_pick_flow.h"
#include "zumbralo/ui/t3k/t3k_slot_views.h"
#include "zumbralo/platform/file_windows.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/state/nam/nam_store.h"
#include "zumbralo/runtime/settled.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/theme/app_theme.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/click_press.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/dialog_scroll_column.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_name_dialog.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_field.h"

namespace zumbralo {

namespace {

// The review's field and counter, the rename dialog and the TONE3000 pick all take this limit, so
// a name accepted in one has room in the others.
constexpr int kNameLimit = 30;

QString q(const std::string& s) { return QString::fromStdString(s); }

// Callers pass an empty function as onPressed when the action is not available at the moment.
ZumbButton* keyedButton(const QString& key, const QString& label, std::function<void()> onPressed, bool footswitch = false,
                        double height = 40, double minWidth = 84) {
  auto* button = new ZumbButton(
      {.label = label, .onPressed = std::move(onPressed), .height = height, .minWidth = minWidth, .footswitch = footswitch});
  button->setObjectName(key);
  return button;
}

// A text that opens something when tapped.
class TapText : public KitText {
 public:
  TapText(const QString& text, QFont font, Ink ink, std::function<void()> onTap)
      : KitText(text, std::move(font), std::move(ink)), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override { takeClickPress(event, static_cast<bool>(onTap_)); }
  // The widget that took the press also gets the release, wherever the pointer is by then, so the
  // tap counts only if it ends inside the text; dragging away cancels it.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (onTap_ && rect().contains(event->position().toPoint())) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

// Empty until the controller has read the device's capabilities; callers treat that as an unknown
// pedal.
std::optional<QorInfo> infoOf(ProviderContainer& c) {
  const QorState state = c.read(qorControllerProvider);
  if (!state.caps) return std::nullopt;
  return state.caps->info;
}

// The busy dialog's page: a spinner, the text and, while the store reports it, its progress.
class BusyPage : public QWidget {
 public:
  BusyPage(ProviderContainer& c, const QString& text, bool progress) {
    setObjectName("nam-busy");
    QVBoxLayout* column = bareColumn(this);
    QHBoxLayout* row = bareRow(column);
    auto* spinner = new KitText(QStringLiteral("◌"), kitFont(22, QFont::Bold));
    spinner->setObjectName("nam-busy-spinner");
    row->addWidget(spinner);
    row->addSpacing(14);
    row->addWidget(keyedText("nam-busy-text", text, kitLabelFont(14, 500)), 1);
    // Without progress the page has no bar and does not listen to the store.
    if (!progress) return;
    column->addSpacing(14);
    auto* bar = new NamProgressBar(std::nullopt);
    column->addWidget(bar);
    // The bar is hidden, not removed, while the store has no progress to report, so the pointer
    // captured here stays good for as long as the page stands.
    bindProvider(this, c, namStoreProvider, [bar](const NamStoreState& s) {
      bar->setValue(s.progress);
      bar->setVisible(s.progress.has_value());
    });
  }
};

}  // namespace

// ---- NamProgressBar ----

NamProgressBar::NamProgressBar(std::optional<double> value, QWidget* parent) : QWidget(parent), value_(value) {
  setObjectName("nam-progress");
  setFixedHeight(8);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void NamProgressBar::setValue(std::optional<double> value) {
  value_ = value;
  update();
}

// An unknown value shows a fixed 15 %, and a known one is held between 2 % and 100 % so that a
// start at zero is still visible: on a bar 300 wide, none gives 45, 0 gives 6 and 0.5 gives 150.
double NamProgressBar::filled() const { return value_ ? std::clamp(*value_, 0.02, 1.0) : 0.15; }

void NamProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appTheme(this);
  const QRectF track(rect());
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(theme.divider));
  p.drawRoundedRect(track, 4, 4);
  // The fill is chosen against the track as it is seen, the divider blended over the face, and not
  // against the bare divider colour.
  p.setBrush(qcolor(AppTheme::fillOn(theme.accent, alphaBlend(theme.divider, theme.face))));
  p.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * filled(), track.height()), 4, 4);
}

// ---- the dialogs ----

QCoro::Task<bool> namConfirm(QWidget* context, QString title, QString text, QString confirm, bool danger) {
  // The builder owns copies of the texts, so it does not depend on this coroutine's frame.
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [title, text, confirm, danger](ZumbDialogRoute<bool> route) {
    auto* content = new QWidget;
    content->setObjectName("nam-confirm");
    QVBoxLayout* column = bareColumn(content);
    column->addWidget(keyedErrorText("nam-confirm-title", title, kitFont(20, QFont::DemiBold), danger));
    column->addSpacing(12);
    column->addWidget(keyedText("nam-confirm-text", text, kitLabelFont(14, 400)));
    column->addSpacing(22);
    QHBoxLayout* buttons = bareRow(column);
    buttons->addStretch(1);
    buttons->addWidget(keyedButton("nam-confirm-no", "Cancel", [route] { route.pop(false); }, false, 44, 104));
    buttons->addSpacing(10);
    buttons->addWidget(keyedButton("nam-confirm-yes", confirm, [route] { route.pop(true); }, true, 44, 104));
    return new ZumbDialog(content, {.maxWidth = 460, .padding = kDialogPadding});
  };
  const std::optional<bool> answer = co_await showZumbDialog<bool>(build, context);
  // A dialog that closes without either button gives no answer, which counts as a no.
  co_return answer.value_or(false);
}

namespace {

// Where the work and its dialog meet. Either may be first: the work sets done, the builder sets
// route, and whichever comes second sees the other's mark and closes the dialog.
struct BusyWork {
  bool done = false;
  std::exception_ptr error;
  std::optional<ZumbDialogRoute<bool>> route;
};

// Runs detached, so nobody awaits its failure: an exception is kept in the shared state, and
// namBusyDialog throws it again once the dialog is gone. The function is taken by value so that it
// lives in this frame for as long as the task it made is running.
QCoro::Task<void> runBusyWork(std::function<QCoro::Task<void>()> work, std::shared_ptr<BusyWork> shared) {
  try {
    co_await work();
  } catch (...) {
    shared->error = std::current_exception();
  }
  // Set before the route is looked at: with no route yet, the builder finds done and closes the
  // dialog itself.
  shared->done = true;
  if (shared->route) shared->route->pop();
}

}  // namespace

// Shows a dialog for as long as the work takes and returns when the dialog has closed. A failure
// of the work is thrown from here, after the dialog, so callers handle it as if they had awaited
// the work directly.
QCoro::Task<void> namBusyDialog(QWidget* context, ProviderContainer& container, QString text,
                                std::function<QCoro::Task<void>()> work, bool progress) {
  auto shared = std::make_shared<BusyWork>();
  ProviderContainer* c = &container;
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [shared, text, progress, c](ZumbDialogRoute<bool> route) {
    shared->route = route;
    auto* page = new BusyPage(*c, text, progress);
    // The work ended before the dialog was built: it closes right after, on the dialog's clock.
    if (shared->done) {
      // A pop inside the builder would come before there is a dialog to close, so it is put on the
      // dialog's clock with no delay. This is the path of work that ends without ever having to
      // wait.
      if (auto* layer = qobject_cast<DialogLayer*>(route.context())) {
        layer->clock()->schedule(Millis(0), [route] { route.pop(); });
      }
    }
    return new ZumbDialog(page, {.maxWidth = 380, .padding = kDialogPadding});
  };
  // The work starts before the dialog is opened, which is why the builder has to check done.
  detach(runBusyWork(std::move(work), shared), "NAM busy work");
  // Neither a press outside nor Escape closes it, so the user cannot go on to another action while
  // the work is still writing its result.
  co_await showZumbDialog<bool>(build, context, {.barrierDismissible = false, .escapeDismissible = false});
  if (shared->error) std::rethrow_exception(shared->error);
}

// ---- NamConvertedDialog ----

NamConvertedDialog::NamConvertedDialog(const NamConversion& conversion, int slot, bool engine48k,
                                       ZumbDialogRoute<std::string> route, QWidget* parent)
    : QWidget(parent), route_(route) {
  // Pops the route with the cleaned name on Upload and with nothing on Cancel; the caller tells
  // the two apart by whether there is a value.
  setObjectName("nam-converted");
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(dialogTitle("nam-converted-title", "Load into slot " + q(twoDigits(slot))));
  column->addSpacing(14);
  // One key names two widgets: the value gets the key itself, its heading the key with "-label"
  // added.
  const auto line = [column](const char* key, const QString& label, const QString& value, bool error) {
    column->addWidget(keyedText((std::string(key) + "-label").c_str(), label, kitLabelFont(12, 600), inkMutedOf));
    column->addWidget(keyedErrorText(key, value, kitLabelFont(14, 400), error));
    column->addSpacing(8);
  };
  line("nam-converted-model", "Model", "NAM A2 (A2-Lite part), converted for the pedal", false);
  // Only the rating "poor" is marked as an error; the model can still be uploaded.
  line("nam-converted-quality", "Quality",
       q(conversion.qualityLabel() + " (" + conversion.rating() + ")") +
           ": the pedal copy against the original model on a guitar clip",
       conversion.rating() == "poor");
  // The model's rate is fixed at 48 kHz, so the line is an error exactly when the engine is not at
  // 48 kHz. It informs and does not block the upload.
  line("nam-converted-rate", "Rate",
       engine48k ? QStringLiteral("Model 48 kHz · pedal 48 kHz: they match")
                 : QStringLiteral("Model 48 kHz · pedal 44.1 kHz: up to 7 dB of high treble is lost"),
       !engine48k);
  // Left out for a model whose file states no input level, so that no figure is made up.
  if (conversion.level) {
    line("nam-converted-level", "Captured at",
         QString::number(*conversion.level, 'f', 1) + " dBu input level (use BOOST / NAM Input to match)", false);
  }
  column->addSpacing(6);
  QHBoxLayout* head = bareRow(column);
  head->addWidget(keyedText("nam-name-label", "Name on the pedal", kitLabelFont(12, 600), inkMutedOf));
  head->addStretch(1);
  counter_ = keyedText("nam-name-count", "", kitLabelFont(12, 500), inkMutedOf);
  head->addWidget(counter_);
  column->addSpacing(6);
  // The field starts from the cleaned name, so what the user first sees is already what would be
  // sent.
  const QString start = q(namCleanName(conversion.name));
  auto* field = new ZumbField({.font = kitLabelFont(15, 500),
                               .maxLength = kNameLimit,
                               .hint = QStringLiteral("Name"),
                               .onChanged = [this](const QString& typed) { nameChanged(typed); },
                               .recessed = true});
  field->setObjectName("nam-name-field");
  field->editor()->setText(start);
  column->addWidget(field);
  column->addSpacing(20);
  QHBoxLayout* buttons = bareRow(column);
  buttons->addStretch(1);
  buttons->addWidget(keyedButton("nam-converted-cancel", "Cancel", [route] { route.pop(); }, false, 44, 104));
  buttons->addSpacing(10);
  // Made without an action; nameChanged gives it one when the name is usable.
  upload_ = keyedButton("nam-upload", "Upload", {}, true, 44, 104);
  buttons->addWidget(upload_);
  // Called once both the counter and the button exist, since it writes to both; a starting name
  // that cleans to nothing leaves Upload without an action.
  nameChanged(start);
}

// What counts is the cleaned name, not the typed text: the counter measures it and Upload returns
// it. The field itself keeps what was typed, so the counter can differ from the number of
// characters in view.
void NamConvertedDialog::nameChanged(const QString& typed) {
  cleaned_ = namCleanName(typed.toStdString());
  counter_->setText(QString::number(QString::fromStdString(cleaned_).size()) + "/" + QString::number(kNameLimit));
  ZumbButton::Params params = upload_->params();
  // The action reads cleaned_ when pressed, so it returns the latest name. An empty name takes the
  // action away, and the dialog cannot return an empty string.
  params.onPressed = cleaned_.empty() ? std::function<void()>() : [this] { route_.pop(cleaned_); };
  upload_->setParams(std::move(params));
}

// ---- the flows ----

namespace {

// A file window's failure as the user reads it; anything but a failure of its own passes on.
QString failureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
}

}  // namespace

// Looks up a stable context before anything is awaited, because the same widget has to carry
// several dialogs in a row. Code that already holds such a context calls namLoadSlotIn directly.
QCoro::Task<void> namLoadSlot(QWidget* context, ProviderContainer& container, int slot, bool fromT3k) {
  co_await namLoadSlotIn(stableFlowContext(context), container, slot, fromT3k);
}

// Picks, converts, reviews and uploads, in that order, and nothing reaches the pedal before the
// user presses Upload. A cancelled pick or review ends the flow silently; a failed read,
// conversion or upload ends it with a message.
QCoro::Task<void> namLoadSlotIn(QWidget* stable, ProviderContainer& container, int slot, bool fromT3k) {
  const QPointer<QWidget> context = stable;
  Bytes bytes;
  std::string fileName;
  std::optional<T3kPick> fromTone;
  if (fromT3k) {
    // The pick gets the slot and the name limit along with the context; no pick means the user
    // turned back, and nothing is reported.
    fromTone = co_await whileShown(context, t3kPickForSlotIn(stable, container, QorKind::clone, slot, kNameLimit));
    if (!fromTone) co_return;
    bytes = fromTone->bytes;
    fileName = fromTone->fileName;
  } else {
    std::vector<std::string> extensions{"nam"};
    Settled<std::optional<PickedFile>> picked =
        co_await whileShown(context, settled(pickOneFile(container, "NAM A2 model", std::move(extensions))));
    // Three outcomes are told apart: an error is shown, an empty value means that no file was
    // chosen and ends quietly, and a file goes on to the conversion.
    if (picked.error) {
      co_await showQorMessage(context, "Not a .nam file", failureText(picked.error), true);
      co_return;
    }
    if (!*picked.value) co_return;
    bytes = std::move((*picked.value)->bytes);
    fileName = (*picked.value)->name;
  }

  // Shared with the work because that runs detached inside namBusyDialog: if this flow ends early
  // with its context, the conversion still has somewhere to write.
  auto conversion = std::make_shared<std::optional<NamConversion>>();
  auto refusal = std::make_shared<std::optional<NamConversionError>>();
  std::function<QCoro::Task<void>()> convert = [bytes, fileName, conversion, refusal]() -> QCoro::Task<void> {
    // The inner lambda captures nothing and takes everything as parameters, which a coroutine
    // copies into its own frame. Captures would live in the closure instead and be gone if it were
    // destroyed while the conversion was suspended.
    return [](Bytes b, std::string name, std::shared_ptr<std::optional<NamConversion>> out,
              std::shared_ptr<std::optional<NamConversionError>> refused) -> QCoro::Task<void> {
      // A refusal and any other standard exception both end up in refused, so the busy dialog
      // closes normally and the reason is shown after it, not thrown through it.
      try {
        *out = co_await namConvert(std::move(b), std::move(name));
      } catch (const NamConversionError& e) {
        *refused = e;
      } catch (const std::exception& e) {
        *refused =
            NamConversionError(NamFileRefusal::format, std::string("This file could not be read (") + e.what() + ").");
      }
    }(bytes, namNameOfFile(fileName), conversion, refusal);
  };
  co_await whileShown(context, namBusyDialog(context, container, "Converting the model and checking it…", std::move(convert)));
  // An empty conversion is the sign of failure; the general sentence covers the case where no
  // refusal was stored either.
  if (!*conversion) {
    const QString text = *refusal ? q((*refusal)->message()) : QStringLiteral("This file could not be read.");
    co_await showQorMessage(context, "Model refused", text, true);
    co_return;
  }

  // Read after the conversion, so the review speaks of the engine as it is known at that moment.
  const bool engine48k = namEngineIs48k(infoOf(container));
  const NamConversion converted = **conversion;
  std::function<QWidget*(ZumbDialogRoute<std::string>)> review = [converted, slot, engine48k](ZumbDialogRoute<std::string> route) {
    return new ZumbDialog(new NamConvertedDialog(converted, slot, engine48k, route), {.maxWidth = 480, .padding = kDialogPadding});
  };
  const std::optional<std::string> name = co_await whileShown(context, showZumbDialog<std::string>(review, context));
  // No name means Cancel or a dismissed dialog: the converted model is dropped and the slot stays
  // as it was.
  if (!name) co_return;

  auto result = std::make_shared<NamOpResult>();
  ProviderContainer* c = &container;
  // What the slot now holds is recorded with the upload, whether or not the context still stands.
  std::function<QCoro::Task<void>()> upload = [c, slot, converted, name = *name, result, fromTone]() -> QCoro::Task<void> {
    return [](ProviderContainer* c, int slot, NamConversion conv, std::string name, std::shared_ptr<NamOpResult> out,
              std::optional<T3kPick> tone) -> QCoro::Task<void> {
      *out = co_await c->notifier(namStoreProvider).upload(slot, conv.nam3, name, conv.qualityText());
      // The tone is recorded only after the upload succeeded, so a failed one does not credit the
      // slot with a tone it never received. A model from a file has no tone to record.
      if (out->ok && tone) co_await t3kRememberIn(*c, *tone, slot, name);
    }(c, slot, converted, name, result, fromTone);
  };
  const QString text = "Loading \"" + q(*name) + "\" into slot " + q(twoDigits(slot)) + "…";
  co_await whileShown(context, namBusyDialog(context, container, text, std::move(upload), true));
  if (result->ok) co_return;
  QString failure = q(result->message);
  // The hint belongs to failures that can be tried again; the manager shows its Retry button while
  // the store holds something to retry.
  if (result->retryable) failure += QStringLiteral(" Retry is in NAM models.");
  co_await showQorMessage(context, "Model not loaded", failure, true);
}

// Clearing has an effect on presets that play the slot, so the confirmation says which ones. This
// needs the usage map, which is scanned first if the store has none yet.
QCoro::Task<void> namClearSlot(QWidget* context, ProviderContainer& container, int slot) {
  const QPointer<QWidget> shown = context;
  if (!container.read(namStoreProvider).usage) {
    QCoro::Task<NamOpResult> scan = container.notifier(namStoreProvider).scanUsage();
    (void)co_await whileShown(shown, std::move(scan));
  }
  // Read again after the scan, whose direct result is dropped: the store is where the map arrives.
  // It can still be missing, and the text then says that the presets could not be checked.
  const std::optional<std::map<int, int>> usage = container.read(namStoreProvider).usage;
  const QString nn = q(twoDigits(slot));
  QString text;
  bool danger = false;
  if (!usage) {
    // Three cases: unknown usage warns in general terms, known users are listed and make the
    // dialog a dangerous one, and a slot without users gets a plain note.
    text = "The presets could not be checked. Presets that play slot " + nn + " play the dry signal after this.";
  } else if (const std::string users = namUsedBy(*usage, slot); !users.empty()) {
    text = "Used by " + q(users) + ": these presets play the dry signal until you load a model into slot " + nn + " again.";
    danger = true;
  } else {
    text = "No user preset plays slot " + nn + ".";
  }
  const bool yes = co_await whileShown(shown, namConfirm(context, "Clear slot " + nn + "?", text, "Clear", danger));
  if (!yes) co_return;
  // Not bound to the widget any more: once confirmed, the removal runs to its end even if the
  // dialog that asked has closed.
  QCoro::Task<NamOpResult> clearing = container.notifier(namStoreProvider).remove(slot);
  (void)co_await std::move(clearing);
}

// The current name is only the starting text of the dialog. No answer leaves the slot alone, and a
// given name is written without being tied to the context.
QCoro::Task<void> namRenameSlot(QWidget* context, ProviderContainer& container, int slot, std::string current) {
  const QPointer<QWidget> shown = context;
  const QorNameDialog::Params naming{.title = "Name of NAM slot " + q(twoDigits(slot)), .initial = q(current), .maxLength = kNameLimit};
  QCoro::Task<std::optional<QString>> asking = askQorSlotName(context, naming);
  const std::optional<QString> name = co_await whileShown(shown, std::move(asking));
  if (!name) co_return;
  QCoro::Task<NamOpResult> renaming = container.notifier(namStoreProvider).rename(slot, name->toStdString());
  (void)co_await std::move(renaming);
}

namespace {

QCoro::Task<void> backupFlow(QPointer<QWidget> dialog, ProviderContainer* c) {
  QCoro::Task<NamBackupResult> running = c->notifier(namStoreProvider).backupAll();
  const NamBackupResult backup = co_await whileShown(dialog, std::move(running));
  // Without a text there is nothing to save, so the flow ends before a file window opens.
  if (!backup.text) co_return;
  std::vector<std::string> extensions{"json"};
  Bytes bytes(backup.text->begin(), backup.text->end());
  // Only an error is reported; a saved file and a closed window both end the flow without a word.
  const auto saved = co_await whileShown(
      dialog, settled(saveBytesFile(*c, std::move(bytes), "Save the NAM model backup", namBackupFileName(), std::move(extensions))));
  if (saved.error) co_await showQorMessage(dialog, "Not saved", failureText(saved.error), true);
}

// Reads a backup file, shows what it would change and writes only after a yes. Where no file
// windows are provided, it ends at once.
QCoro::Task<void> restoreFlow(QPointer<QWidget> dialog, ProviderContainer* c) {
  const std::shared_ptr<FileWindows> windows = c->read(fileWindowsProvider);
  if (!windows) co_return;
  std::vector<std::string> extensions{"json"};
  const Settled<std::optional<PickedFile>> picked =
      co_await whileShown(dialog, settled(windows->pickOneFile("NAM model backup", std::move(extensions), false)));
  if (picked.error) {
    co_await showQorMessage(dialog, "Not opened", failureText(picked.error), true);
    co_return;
  }
  if (!*picked.value) co_return;
  const NamBackupRead read = namBackupDecode(nam_a2r::decodeUtf8Lenient((*picked.value)->bytes));
  // A file without a usable model ends here with its problems, one to a line, or with a general
  // sentence if the decoder named none.
  if (read.models.empty()) {
    QStringList lines;
    for (const std::string& p : read.problems) lines << q(p);
    const QString problems = lines.isEmpty() ? QStringLiteral("The file holds no model.") : lines.join("\n");
    co_await showQorMessage(dialog, "Nothing to restore", problems, true);
    co_return;
  }
  // A partly readable file is still offered: its good models are listed by slot and its problems
  // follow as skipped. With models for slots 2 and 5 the title reads "Restore 2 models?" and the
  // text "Slots 2, 5 get the models of the file".
  QStringList slots, problems;
  for (const NamBackupSlot& m : read.models) slots << QString::number(m.slot);
  for (const std::string& p : read.problems) problems << q(p);
  QString text = "Slots " + slots.join(", ") + " get the models of the file (the other slots stay as they are).";
  if (!problems.isEmpty()) text += "\nSkipped: " + problems.join("; ");
  const bool yes = co_await whileShown(
      dialog, namConfirm(dialog, "Restore " + QString::number(read.models.size()) + " models?", text, "Restore"));
  if (!yes) co_return;
  // The confirmed models are written without a tie to the dialog, so closing it does not stop the
  // restore half way.
  QCoro::Task<NamOpResult> restoring = c->notifier(namStoreProvider).restoreAll(read.models);
  (void)co_await std::move(restoring);
}

// Asks first because the upload replaces whatever slot 1 holds now; the button has no action while
// that slot is the built-in demo.
QCoro::Task<void> demoFlow(QPointer<QWidget> dialog, ProviderContainer* c) {
  const bool yes = co_await whileShown(dialog, namConfirm(dialog, "Restore the demo model?",
                                                          "Slot 01 gets \"NAM A2 demo\" again (the factory model).",
                                                          "Restore"));
  if (!yes) co_return;
  QCoro::Task<NamOpResult> restoring = c->notifier(namStoreProvider).restoreDemo();
  (void)co_await std::move(restoring);
}

// Wraps a function that makes a task, not a task, as a button action: a button can be pressed
// repeatedly, and each press needs a new task of its own.
template <typename F>
std::function<void()> starting(F start, const char* what) {
  return [start, what] { detach(start(), what); };
}

}  // namespace

// ---- NamSlotRow ----

NamSlotRow::NamSlotRow(ProviderContainer& container, const NamSlotName& slot, bool narrow, bool busy, QWidget* host,
                       QWidget* parent)
    : QWidget(parent) {
  // The row is a snapshot of the store at the time it is built and does not listen for changes;
  // the manager builds new rows instead.
  const int n = slot.slot;
  setObjectName(QString("nam-slot-%1").arg(n));
  const NamStoreState store = container.read(namStoreProvider);
  // Only slot 1 can be the read-only demo. Together with a busy store this locks all the actions
  // of the row.
  const bool rom = n == 1 && store.slot1Rom();
  const bool locked = busy || rom;
  ProviderContainer* c = &container;

  QVBoxLayout* column = bareColumn(this);
  column->setContentsMargins(0, 6, 0, 6);
  QHBoxLayout* top = bareRow(column);
  auto* number = new KitText({.spans = {{q(twoDigits(n))}}, .font = kitFont(12, QFont::Bold), .ink = inkMutedOf, .maxLines = 1});
  number->setObjectName(QString("nam-slot-num-%1").arg(n));
  // The number keeps its own column, so that the names line up.
  auto* numberBox = new QWidget;
  numberBox->setFixedWidth(30);
  QVBoxLayout* numberColumn = bareColumn(numberBox);
  numberColumn->addWidget(number);
  numberColumn->addStretch(1);
  top->addWidget(numberBox);
  top->addSpacing(10);
  QString shown = q(slot.name);
  // Only a blank name of an unused slot is replaced on screen; the actions below keep working with
  // the stored name.
  if (!slot.used && shown.trimmed().isEmpty()) shown = QStringLiteral("Empty");
  auto* name = new KitText({.spans = {{shown}}, .font = kitLabelFont(15, 600), .ink = slot.used ? KitText::Ink() : inkDimOf,
                            .maxLines = 1});
  name->setObjectName(QString("nam-slot-name-%1").arg(n));
  QVBoxLayout* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(2);
  // The name and, while the slot still holds the tone it got from TONE3000, that tone's credit.
  auto* nameRow = new QHBoxLayout;
  nameRow->setContentsMargins(0, 0, 0, 0);
  nameRow->setSpacing(0);
  // A one-line text gives up its width to any stretch beside it; here it keeps its own width, so
  // that the credit follows the name, and shrinks (eliding) only when the row is short of room.
  name->setSizePolicy(QSizePolicy::Preferred, name->sizePolicy().verticalPolicy());
  nameRow->addWidget(name, 0);
  auto* credit = new T3kSlotAttributionLine(QorKind::clone, n, slot.used ? std::optional<std::string>(slot.name) : std::nullopt,
                                            container);
  credit->setObjectName(QString("nam-slot-credit-%1").arg(n));
  nameRow->addWidget(credit, 0);
  nameRow->addStretch(1);
  texts->addLayout(nameRow);
  QStringList notes;
  if (rom) notes << QStringLiteral("built-in demo (read only)");
  if (const auto it = store.quality.find(n); it != store.quality.end()) notes << "quality " + q(it->second);
  // Without a scan nothing is said about presets. After one, a slot with users lists them, a used
  // slot without any says so, and an unused slot stays without the note.
  if (store.usage) {
    const std::string users = namUsedBy(*store.usage, n);
    if (!users.empty()) {
      notes << "used by " + q(users);
    } else if (slot.used) {
      notes << QStringLiteral("not used by a preset");
    }
  }
  auto* noteText = keyedText(QString("nam-slot-notes-%1").arg(n).toUtf8().constData(), notes.join(" · "),
                             kitLabelFont(12, 400), inkMutedOf);
  noteText->setVisible(!notes.isEmpty());
  texts->addWidget(noteText);
  top->addLayout(texts, 1);

  auto* buttons = new QWidget;
  auto* wrap = new WrapLayout(buttons, 6, 6);
  const auto add = [wrap](ZumbButton* b) { wrap->addWidget(b); };
  // The flows get the host, not the row: the store changes while they run, the manager rebuilds,
  // and this row is deleted before they are finished.
  QWidget* context = host;
  if (t3kEntryVisible(container)) {
    add(keyedButton(QString("nam-t3k-%1").arg(n), "TONE3000…",
                    locked ? std::function<void()>() : starting([context, c, n] { return namLoadSlot(context, *c, n, true); }, "TONE3000 load")));
  }
  add(keyedButton(QString("nam-load-%1").arg(n), "Load…",
                  locked ? std::function<void()>() : starting([context, c, n] { return namLoadSlot(context, *c, n); }, "NAM load")));
  const std::string listed = slot.name;
  add(keyedButton(QString("nam-name-%1").arg(n), "Name…",
                  locked || !slot.used ? std::function<void()>()
                                       : starting([context, c, n, listed] { return namRenameSlot(context, *c, n, listed); }, "NAM rename")));
  // Clear goes by the stored name and not by the used flag, so a slot that is not marked as used
  // but has a name other than "Empty" can still be cleared.
  add(keyedButton(QString("nam-clear-%1").arg(n), "Clear",
                  locked || slot.name == "Empty" ? std::function<void()>()
                                                 : starting([context, c, n] { return namClearSlot(context, *c, n); }, "NAM clear")));
  // On a narrow window the buttons get a line of their own under the texts; otherwise they would
  // squeeze the name out of the row.
  if (narrow) {
    column->addSpacing(6);
    column->addWidget(buttons);
  } else {
    top->addSpacing(10);
    top->addWidget(buttons, 0, Qt::AlignTop);
  }
}

// ---- NamModelManagerDialog ----

NamModelManagerDialog::NamModelManagerDialog(ProviderContainer& container, ZumbDialogRoute<bool> route, bool narrow,
                                             QWidget* parent)
    : QWidget(parent), container_(container), route_(route), narrow_(narrow) {
  setObjectName("nam-model-manager");
  bareColumn(this);
  bindProvider(this, container_, namStoreProvider, [this](const NamStoreState& store) { storeChanged(store); }, false);
  // The controller's state changes for more reasons than this dialog shows, so it rebuilds only
  // when the device info differs from the one last drawn.
  bindProvider(this, container_, qorControllerProvider, [this](const QorState&) {
    if (infoOf(container_) != info_) rebuild();
  }, false);
  rebuild();
}

// Tells a mere step of progress from a real change. The new state gets the old progress and is
// compared with the old state: going from 0.40 to 0.41 with all else equal moves only the bar,
// while a new message or an end of busy rebuilds the dialog.
void NamModelManagerDialog::storeChanged(const NamStoreState& store) {
  // An upload reports its progress some hundreds of times.
  NamStoreState sameProgress = store;
  sameProgress.progress = store_.progress;
  if (progress_ && sameProgress == store_) {
    // The kept copy follows the progress too, so it goes on matching what is shown.
    store_.progress = store.progress;
    progress_->setValue(store.progress);
    return;
  }
  rebuild();
}

// Builds the whole content anew from one reading of the store and the device info, and keeps both
// in store_ and info_ as the basis of the next comparison.
void NamModelManagerDialog::rebuild() {
  // The bar belongs to the old body, so the pointer is dropped first; it is set again only if the
  // store is busy.
  progress_ = nullptr;
  if (body_) {
    // The scroll position lives in the old list, so it is saved before that goes and given to the
    // new one below. Without this the list would jump to the top at each change.
    if (auto* scroll = body_->findChild<KitScrollView*>("nam-slots-scroll")) scroll_ = scroll->offset();
    body_->hide();
    body_->deleteLater();
  }
  body_ = new QWidget;
  layout()->addWidget(body_);
  store_ = container_.read(namStoreProvider);
  info_ = infoOf(container_);
  const NamStoreState& store = store_;
  const std::optional<QorInfo>& info = info_;
  const bool busy = store.busy;
  ProviderContainer* c = &container_;
  // Guarded, because the backup, restore and demo flows wait for dialogs and the pedal, and this
  // dialog may be closed by then.
  QPointer<QWidget> self = this;

  QVBoxLayout* column = bareColumn(body_);
  QHBoxLayout* head = bareRow(column);
  head->addWidget(dialogTitle("nam-title", "NAM models"));
  head->addSpacing(10);
  auto* badge = new QorBadge(info ? q(namEditionLabel(info->version)) : QStringLiteral("NAM Qor"));
  badge->setObjectName("nam-edition-badge");
  head->addWidget(badge, 0, Qt::AlignVCenter);
  head->addStretch(1);
  ZumbDialogRoute<bool> route = route_;
  head->addWidget(keyedButton("nam-close", "Close", [route] { route.pop(true); }, false, 36, 72));
  column->addSpacing(6);
  column->addWidget(keyedText("nam-engine-line",
                              "Engine " + q(namEngineRateLabel(info)) + " · " + QString::number(kNamSlots) +
                                  " slots · NAM A2 models (A2-Lite) only",
                              kitLabelFont(13, 400), inkMutedOf));
  column->addSpacing(12);

  auto* buttons = new QWidget;
  auto* wrap = new WrapLayout(buttons, 8, 8);
  // Takes the action away while the store is busy, so no second operation starts beside the
  // running one. The rebuild at the end of busy brings it back.
  const auto gate = [busy](std::function<void()> fn) { return busy ? std::function<void()>() : fn; };
  wrap->addWidget(keyedButton("nam-refresh", "Refresh", gate([c] { detach(c->notifier(namStoreProvider).refresh(), "NAM refresh"); })));
  wrap->addWidget(keyedButton("nam-scan", "Used by…", gate([c] { detach(c->notifier(namStoreProvider).scanUsage(), "NAM preset check"); })));
  wrap->addWidget(keyedButton("nam-backup", "Back up all", gate([self, c] { detach(backupFlow(self, c), "NAM backup"); })));
  wrap->addWidget(keyedButton("nam-restore", "Restore all…", gate([self, c] { detach(restoreFlow(self, c), "NAM restore"); })));
  wrap->addWidget(keyedButton("nam-demo", "Restore demo",
                              store.slot1Rom() ? std::function<void()>() : gate([self, c] { detach(demoFlow(self, c), "NAM demo"); })));
  column->addWidget(buttons);

  if (busy) {
    column->addSpacing(10);
    progress_ = new NamProgressBar(store.progress);
    column->addWidget(progress_);
  }
  if (store.message) {
    column->addSpacing(10);
    QHBoxLayout* line = bareRow(column);
    line->addWidget(keyedErrorText("nam-message", q(*store.message), kitLabelFont(13, 500), store.isError), 1);
    // Needs something to retry and an idle store; it stands beside the message that tells of the
    // failure.
    if (store.retry && !busy) {
      line->addSpacing(10);
      line->addWidget(keyedButton("nam-retry", "Retry", [c] { detach(c->notifier(namStoreProvider).retryUpload(), "NAM retry"); }, true));
    }
  }
  column->addSpacing(12);

  auto* list = new QWidget;
  QVBoxLayout* rows = bareColumn(list);
  // While busy the list may still be on its way, so the hint to refresh appears only when the
  // store is idle.
  if (store.slots.empty() && !busy) {
    rows->addWidget(keyedText("nam-slots-empty", "No list yet: Refresh reads it from the pedal.", kitLabelFont(14, 400), inkMutedOf));
  }
  for (const NamSlotName& slot : store.slots) rows->addWidget(new NamSlotRow(container_, slot, narrow_, busy, this));
  const QWidget* window = this->window();
  const int screen = window ? window->height() : 700;
  // The list may take half of the window's height when narrow and 56 % otherwise: of 900 that is
  // 450 or 504. Without a window 700 is assumed.
  const int cap = static_cast<int>(screen * (narrow_ ? 0.5 : 0.56));
  // The column keeps a gutter for the bar beside the rows while they scroll, so that the bar
  // never lies over a row's buttons.
  auto* slotsColumn = new DialogScrollColumn(list, [cap] { return cap; });
  KitScrollView* scroll = slotsColumn->scroll();
  scroll->setObjectName("nam-slots-scroll");
  slotsColumn->setMaximumHeight(cap);
  // A short list is given just the height it asks for, 200 for rows that need 200; a longer one
  // has its minimum and maximum both at the cap and scrolls.
  slotsColumn->setMinimumHeight(std::min(cap, list->sizeHint().height()));
  column->addWidget(slotsColumn);
  // Comes after the new list is in its scroll view, since the saved position means nothing to an
  // empty one.
  scroll->setOffset(scroll_);
  column->addSpacing(10);

  QWidget* host = this;
  auto* link = new TapText("The NAM converter and the demo model are this app's own work. Licences…", kitLabelFont(12, 400),
                           inkMutedOf, [host, c] { detach(showNamLicences(host, *c), "NAM licences"); });
  QFont underlined = link->params().font;
  underlined.setUnderline(true);
  KitText::Params lp = link->params();
  lp.font = underlined;
  link->setParams(lp);
  link->setObjectName("nam-licences-link");
  column->addWidget(link);
  body_->show();
}

// Starts a refresh without waiting for it and opens the dialog at once on what the store already
// holds; the dialog's binding brings in the new list when it arrives.
QCoro::Task<void> openNamModelManager(QWidget* context, ProviderContainer& container) {
  detach(container.notifier(namStoreProvider).refresh(), "NAM refresh");
  ProviderContainer* c = &container;
  // Decided once, at opening: 599 is narrow, 600 is not, and no context counts as wide. Resizing
  // the window later does not change the layout of an open dialog.
  const bool narrow = context && context->window() && context->window()->width() < 600;
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [c, narrow](ZumbDialogRoute<bool> route) {
    const QMarginsF padding(narrow ? 14 : 24, 22, narrow ? 14 : 24, 18);
    return new ZumbDialog(new NamModelManagerDialog(*c, route, narrow), {.maxWidth = 760, .padding = padding});
  };
  co_await showZumbDialog<bool>(build, context);
}

}  // namespace zumbralo
