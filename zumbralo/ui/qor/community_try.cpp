/*
 * Runs the try, undo and save of a community preset as coroutines around modal dialogs. A try
 * downloads the document, asks for confirmation, hands the document to the import and then records
 * in communityTryingProvider what was there before. Undo imports that recorded document again and
 * ends the try; a save ends it too, once the save dialog reports success. The widget and the
 * provider container can both go away during a wait, so the flows hold a QPointer and a LiveToken
 * and test them again before going on.
 */
#include "zumbralo/ui/qor/community_try.h"

#include <memory>
#include <utility>

#include <QPointer>
#include <nlohmann/json.hpp>

#include "zumbralo/model/device_file_checks.h"
#include "zumbralo/state/community_state.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/ui/kit/community_callout.h"
#include "zumbralo/ui/kit/dialog_buttons.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/dialog_scroll_column.h"
#include "zumbralo/ui/kit/save_preset.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

constexpr const char* kNoStatus = "the pedal did not take the preset";

QFont bodyFont() { return kitLabelFont(14, 400); }

// Goes by the first letter alone, so the name must not be empty.
QString article(const QString& name) { return QString("AEIOUaeiou").contains(name.front()) ? "an" : "a"; }

// Without changes the text is complete and ends in a full stop. With changes it ends in a colon,
// because tryContent puts the list right below it: 1 gives "this part changes:", 3 gives "these 3
// parts change:".
QString crossText(DeviceModel fromModel, DeviceModel toModel, std::size_t changes) {
  const QString from = QString::fromStdString(label(fromModel));
  const QString to = QString::fromStdString(label(toModel));
  const QString made = "This preset was made on " + article(from) + " " + from + ".";
  if (changes == 0) {
    return made + " Every model and knob of it exists on the " + to + ": it is set knob by knob, as if you had built it here.";
  }
  const QString change = changes == 1 ? QString("this part changes") : QString("these %1 parts change").arg(changes);
  return made + " It is set on the " + to + " knob by knob; " + change + ":";
}

QWidget* changeList(const std::vector<std::string>& changes) {
  auto* list = new QWidget;
  QVBoxLayout* rows = bareColumn(list);
  for (const std::string& change : changes) {
    rows->addWidget(keyedText("community-try-change", "•  " + QString::fromStdString(change), bodyFont()));
    rows->addSpacing(4);
  }
  auto* capped = new DialogScrollColumn(list, [] { return 220; });
  capped->setObjectName("community-try-changes");
  return capped;
}

// Builds both forms of the dialog. It is the cross-pedal form only when both pedals are given;
// with just one of them it falls back to the plain text. The result goes out through the route:
// false from Cancel, true from the confirm button.
QWidget* tryContent(const QString& name, const QString& slotText, bool modified,
                    const CommunityTryDialogOptions& options, ZumbDialogRoute<bool> route) {
  const bool cross = options.crossFrom && options.crossTo;
  auto* content = new QWidget;
  content->setObjectName("community-try-dialog");
  QVBoxLayout* column = bareColumn(content);
  column->addWidget(dialogTitle("community-try-title", QString::fromUtf8("Try “") + name + QString::fromUtf8("”?")));
  column->addSpacing(12);
  if (cross) {
    column->addWidget(
        keyedText("community-try-text", crossText(*options.crossFrom, *options.crossTo, options.changes.size()), bodyFont()));
    if (!options.changes.empty()) {
      column->addSpacing(8);
      column->addWidget(changeList(options.changes));
    }
  } else {
    auto* text = new KitText({.spans = {{.text = name + " is loaded into the pedal's edit buffer, on top of "},
                                        {.text = slotText, .bold = true},
                                        {.text = ": you hear it at once."}},
                              .font = bodyFont()});
    text->setObjectName("community-try-text");
    column->addWidget(text);
  }
  // Independent of the cross-pedal choice: unsaved edits are announced in both forms, and the
  // confirm button then reads "Try anyway".
  if (modified) {
    column->addSpacing(12);
    auto* unsaved = new CommunityCallout(
        {.text = "Try replaces them. Undo brings them back while you stay on this preset; a preset change on the pedal "
                 "loses them for good.",
         .title = slotText + " has unsaved edits.",
         .error = true});
    unsaved->setObjectName("community-try-unsaved");
    column->addWidget(unsaved);
  }
  column->addSpacing(12);
  const QString nothing =
      cross ? "It plays on " + slotText + " until you switch preset on the pedal. Save to… overwrites a slot: only when "
                                          "you are sure."
            : "Switching preset on the pedal brings " + slotText +
                  " back as it was saved. Use Save to… only when you are sure: saving overwrites the slot you pick.";
  auto* saved = new CommunityCallout({.text = nothing, .title = "Nothing is saved."});
  saved->setObjectName("community-try-nothing-saved");
  column->addWidget(saved);

  // Shared by the toggle's handler and the confirm button's handler, which both run after this
  // function has returned; a local bool would be gone by then.
  auto dontAsk = std::make_shared<bool>(false);
  // Not offered when there are edits to lose or the pedals differ, since those cases ask every
  // time whatever the stored choice is.
  if (options.onDontAsk && !modified && !cross) {
    column->addSpacing(14);
    QHBoxLayout* row = bareRow(column);
    auto* toggle = new ZumbToggle({});
    toggle->setObjectName("community-dont-ask");
    // Set after construction because the handler captures the toggle's own pointer. It writes the
    // new value back into the params, so that they agree with dontAsk.
    toggle->setParams({.value = false, .onChanged = [toggle, dontAsk](bool on) {
                         *dontAsk = on;
                         ZumbToggle::Params params = toggle->params();
                         params.value = on;
                         toggle->setParams(params);
                       }});
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    row->addSpacing(10);
    row->addWidget(keyedText("community-dont-ask-label", "Don't ask again", bodyFont()), 0, Qt::AlignVCenter);
    row->addStretch(1);
  }
  column->addSpacing(22);
  std::function<void(bool)> onDontAsk = options.onDontAsk;
  dialogButtonRow(column, {dialogButton("community-try-cancel", "Cancel", [route] { route.pop(false); }),
                           dialogButton("community-try-ok", modified ? "Try anyway" : "Try",
                                        [route, dontAsk, onDontAsk] {
                                          // The choice is stored only on confirming: switching the
                                          // toggle on and then pressing Cancel leaves the question
                                          // in place. It is stored before the pop, while the
                                          // dialog is still up.
                                          if (*dontAsk && onDontAsk) onDontAsk(true);
                                          route.pop(true);
                                        },
                                        true)});
  return content;
}

// A missing status and an empty one both give the general message, so an error dialog has a text
// in either case.
QString statusOr(ProviderContainer& container) {
  const std::optional<std::string> status = container.read(presetLoadStatusProvider);
  return QString::fromStdString(status && !status->empty() ? *status : std::string(kNoStatus));
}

// What a try starts from: the preset the pedal plays, the try that runs on it, and what Undo
// brings back.
struct TryBase {
  // Empty when no current preset is known; the import can still succeed then, but no try is
  // recorded.
  std::optional<PresetRef> slot;
  std::optional<CommunityTrying> running;
  // Null when no document could be taken before the try; undo then just ends the try without
  // writing to the pedal.
  std::shared_ptr<const nlohmann::ordered_json> undoDoc;
  bool wasModified = false;
};

// A running try hands on its own undo document and modified flag instead of the present ones.
// Trying A on an edited preset and then B over it keeps the edited preset as what Undo brings
// back, not A.
TryBase tryBase(ProviderContainer& c) {
  TryBase base{c.read(currentPresetProvider), c.read(communityTryingProvider), nullptr, false};
  if (base.running) {
    base.undoDoc = base.running->undoDoc;
    base.wasModified = base.running->wasModified;
  } else {
    if (std::optional<nlohmann::ordered_json> now = currentPresetDoc(c)) {
      base.undoDoc = std::make_shared<const nlohmann::ordered_json>(std::move(*now));
    }
    base.wasModified = c.read(presetModifiedProvider);
  }
  return base;
}

// The confirmation the import asks for a cross-pedal try; false once the view is gone. The pedal
// may have changed preset while the dialog stood, ending the try before: the try then starts
// over on the preset the pedal plays now, before the import writes its edit buffer.
QCoro::Task<bool> confirmCrossTry(QPointer<QWidget> view, LiveToken alive, ProviderContainer* c,
                                  std::shared_ptr<TryBase> base, QString name, QString slotText, bool modified,
                                  DeviceModel from, DeviceModel to, std::vector<std::string> changes) {
  // The import calls this after waits of its own, so the page may already be closed.
  if (!view) co_return false;
  CommunityTryDialogOptions options{.onDontAsk = {}, .crossFrom = from, .crossTo = to, .changes = std::move(changes)};
  const bool confirmed = co_await showTryDialog(view, name, slotText, modified, std::move(options));
  // Refusing here leaves base as it was; it is read anew only for a confirmed try whose view and
  // container are still there.
  if (!confirmed || !view || !alive) co_return false;
  *base = tryBase(*c);
  co_return true;
}

}  // namespace

QCoro::Task<bool> showTryDialog(QWidget* context, QString name, QString slotText, bool modified,
                                CommunityTryDialogOptions options) {
  // Everything is captured by value, so the builder does not depend on the caller's strings or
  // options.
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [name, slotText, modified,
                                                          options = std::move(options)](ZumbDialogRoute<bool> route) {
    return new ZumbDialog(tryContent(name, slotText, modified, options, route),
                          {.maxWidth = 520, .padding = kDialogPadding});
  };
  // A dialog that closes without an answer counts as a refusal.
  const std::optional<bool> answer = co_await showZumbDialog<bool>(build, context);
  co_return answer.value_or(false);
}

QCoro::Task<void> showError(QWidget* context, QString title, QString message) {
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [title, message](ZumbDialogRoute<bool> route) {
    auto* content = new QWidget;
    content->setObjectName("community-error");
    QVBoxLayout* column = bareColumn(content);
    column->addWidget(dialogTitle("community-error-title", title));
    column->addSpacing(12);
    column->addWidget(keyedText("community-error-text", message, bodyFont()));
    column->addSpacing(22);
    dialogButtonRow(column, {dialogButton("community-error-ok", "OK", [route] { route.pop(true); }, true)});
    return new ZumbDialog(content, {.maxWidth = 460, .padding = kDialogPadding});
  };
  co_await showZumbDialog<bool>(build, context);
}

QCoro::Task<bool> tryCommunityPreset(QWidget* context, ProviderContainer& container, CommunityCatalog catalog,
                                     CommunityPreset preset) {
  const QPointer<QWidget> view(context);
  const LiveToken alive = containerAlive(container);
  ProviderContainer& c = container;
  // Checked before the download, and refused without a message.
  if (!communityCanTry(c)) co_return false;
  const QString name = QString::fromStdString(preset.name);
  const QString failedTitle = "Could not try " + name;

  const BytesFetcher fetch = c.read(communityBytesFetcherProvider);
  std::optional<nlohmann::ordered_json> document;
  // Carries the message out of the handler: C++ does not allow co_await inside a catch block, so
  // the error dialog has to wait until after it.
  QString failure;
  try {
    QCoro::Task<nlohmann::ordered_json> download = fetchCommunityPresetDoc(fetch, catalog, preset);
    document = co_await std::move(download);
  } catch (const std::exception& e) {
    failure = QString::fromStdString(e.what());
  }
  if (!alive || !view) co_return false;
  if (!document) {
    co_await showError(view, failedTitle, failure);
    co_return false;
  }

  const std::optional<CommunityTrying> runningBefore = c.read(communityTryingProvider);
  // Taken before any dialog, so the dialogs name the slot that was current when the download
  // ended.
  const QString slotText = QString::fromStdString(communitySlotText(c));
  // A try over a try replaces only what the first one brought.
  const bool modified = runningBefore ? false : c.read(presetModifiedProvider);
  const DeviceModel filePedal = c.read(filePedalProvider);
  const DeviceModel documentPedal = presetFileDevice(*document);
  // An unknown pedal on either side counts as no difference and takes the plain dialog; only two
  // known, differing pedals make a cross-pedal try.
  const bool cross =
      filePedal != DeviceModel::unknown && documentPedal != DeviceModel::unknown && filePedal != documentPedal;

  // Unsaved edits bring up the dialog even when the user chose not to be asked. A cross-pedal try
  // skips it because its question needs the list of changes, which the import passes to the
  // confirm callback below.
  if (!cross && (modified || !c.read(communitySkipTryConfirmProvider))) {
    ProviderContainer* target = &c;
    std::function<void(bool)> onDontAsk = [target, alive](bool skip) {
      // The container may be gone by the time the handler runs, so the raw pointer is used only
      // while the token holds.
      if (alive) target->set(communitySkipTryConfirmProvider, skip);
    };
    CommunityTryDialogOptions options{.onDontAsk = std::move(onDontAsk), .crossFrom = {}, .crossTo = {}, .changes = {}};
    const bool confirmed = co_await showTryDialog(view, name, slotText, modified, std::move(options));
    if (!alive || !confirmed || !view) co_return false;
  }
  // Read after the plain dialog: the pedal may have changed preset while it stood, ending the try
  // before: this is then a first try, on the preset the pedal plays now and over its edit buffer.
  const auto base = std::make_shared<TryBase>(tryBase(c));

  // Stays empty for a plain try, which has been confirmed or needed no question by this point.
  ConfirmCrossPedal confirm;
  if (cross) {
    ProviderContainer* target = &c;
    // Shares base with this coroutine, so that a fresh reading made in confirmCrossTry is what the
    // code after the import sees.
    confirm = [view, alive, target, base, name, slotText, modified](DeviceModel from, DeviceModel to,
                                                                   std::vector<std::string> changes) {
      return confirmCrossTry(view, alive, target, base, name, slotText, modified, from, to, std::move(changes));
    };
  }
  QCoro::Task<bool> import = importPresetDoc(c, std::move(*document), std::move(confirm));
  const bool imported = co_await std::move(import);
  if (!alive) co_return false;
  if (imported) {
    // Without a slot there is nothing to tie an undo to; the try still reports success.
    if (base->slot) {
      CommunityTryingNotifier& trying = c.notifier(communityTryingProvider);
      if (base->running) {
        // Only the preset is exchanged; the record of the running try is otherwise carried on,
        // with what Undo brings back.
        trying.start(base->running->withPreset(preset));
      } else {
        const std::map<PresetRef, std::string> names = c.read(presetNamesProvider);
        // A slot without a known name gets an empty one.
        const auto found = names.find(*base->slot);
        trying.start({.preset = preset,
                      .slot = *base->slot,
                      .slotName = found == names.end() ? std::string() : found->second,
                      .undoDoc = base->undoDoc,
                      .wasModified = base->wasModified});
      }
    }
    co_return true;
  }
  const QString status = statusOr(c);
  // A refusal in the cross-pedal dialog is the user's own choice and needs no error message.
  if (view && status != "import cancelled") co_await showError(view, failedTitle, status);
  co_return false;
}

// Does nothing when no try is running. If the import fails, the try is kept, so Undo can be used
// again.
QCoro::Task<void> undoCommunityTry(QWidget* context, ProviderContainer& container) {
  const QPointer<QWidget> view(context);
  const LiveToken alive = containerAlive(container);
  ProviderContainer& c = container;
  const std::optional<CommunityTrying> trying = c.read(communityTryingProvider);
  if (!trying) co_return;
  if (trying->undoDoc) {
    QCoro::Task<bool> import = importPresetDoc(c, *trying->undoDoc);
    const bool imported = co_await std::move(import);
    if (!alive) co_return;
    if (!imported) {
      if (view) co_await showError(view, "Undo failed", statusOr(c));
      co_return;
    }
    // Set after the import, so that the flag from before the try is the one that stays: a preset
    // that had unsaved edits shows as edited again.
    c.set(presetModifiedProvider, trying->wasModified);
    c.set(importedPresetNameProvider, std::optional<std::pair<std::string, std::int64_t>>());
    // Trimmed because the slot name may be empty, which would leave a space at the end.
    c.set(presetLoadStatusProvider, std::optional<std::string>(
                                        QString::fromStdString("back to " + trying->slot.label() + " " + trying->slotName)
                                            .trimmed()
                                            .toStdString()));
  }
  c.notifier(communityTryingProvider).clear();
}

// If this very preset is being tried already, goes straight to the save dialog; otherwise it tries
// it first, with the same questions as a plain try. A refused or failed try ends here without a
// save dialog.
QCoro::Task<void> saveCommunityPreset(QWidget* context, ProviderContainer& container, CommunityCatalog catalog,
                                      CommunityPreset preset) {
  const QPointer<QWidget> view(context);
  const LiveToken alive = containerAlive(container);
  const std::optional<CommunityTrying> trying = container.read(communityTryingProvider);
  if (!trying || trying->preset.id != preset.id) {
    QCoro::Task<bool> first = tryCommunityPreset(context, container, std::move(catalog), std::move(preset));
    const bool tried = co_await std::move(first);
    if (!alive || !tried) co_return;
  }
  // The view may have gone during the try; saveCommunityTry checks it for null before opening its
  // dialog.
  co_await saveCommunityTry(view, container);
}

QCoro::Task<void> saveCommunityTry(QWidget* context, ProviderContainer& container) {
  const QPointer<QWidget> view(context);
  const LiveToken alive = containerAlive(container);
  if (!view) co_return;
  QCoro::Task<std::optional<bool>> dialog = showSavePresetDialog(view, container, true);
  const std::optional<bool> saved = co_await std::move(dialog);
  // Both false and no answer leave the try running, so Undo still works after a cancelled save.
  if (alive && saved == true) container.notifier(communityTryingProvider).clear();
}

}  // namespace zumbralo
