/*
 * Builds the dialogs around a preset import and turns their buttons into the answers the import
 * waits for. An import starts in importPresetFromFile, which clears the shared status, hands the
 * import callbacks tied to the calling view and reads the status again when the import is done.
 * The callbacks hold the view through a QPointer and go through confirmWhileShown and
 * pickWhileShown, which answer no or none if it has gone before the dialog opens. Each content
 * builder gets the dialog's route, and its buttons close the dialog by popping a value, or
 * nothing, from it.
 */
#include "zumbralo/ui/dialogs/cross_pedal_import.h"

#include <algorithm>
#include <functional>

#include <QPointer>

#include "zumbralo/model/device_file_checks.h"
#include "zumbralo/ui/nam/nam_model_place.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/ui/kit/dialog_buttons.h"
#include "zumbralo/ui/kit/dialog_scroll_column.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {
namespace {

QFont bodyFont() { return kitLabelFont(14, 400); }

// "•  " and the text, top-aligned, 6 below.
void addBullet(QVBoxLayout* column, const QString& text) {
  QHBoxLayout* row = bareRow(column);
  // The bullet has stretch 0 and the text stretch 1, so the text gets the spare width; top
  // alignment keeps the bullet level with the start of a taller note.
  row->addWidget(keyedText("bullet", "•  ", bodyFont()), 0, Qt::AlignTop);
  row->addWidget(keyedText("cross-pedal-import-note", text, bodyFont()), 1, Qt::AlignTop);
  column->addSpacing(6);
}

// The ending has to match crossPedalContent: with notes the text ends in a colon because the
// bullets follow, without notes it is a complete sentence. Two notes give "these 2 parts change:",
// a single one "this part changes:".
QString crossPedalText(const std::vector<std::string>& notes, const std::string& article, const std::string& source,
                       const std::string& target) {
  const std::string made = "This preset was made on " + article + " " + source + ".";
  if (notes.empty()) {
    return QString::fromStdString(made + " Every model and knob of it exists on the " + target +
                                  ": it is set knob by knob, as if you had built it here.");
  }
  const std::string change =
      notes.size() == 1 ? "this part changes" : "these " + std::to_string(notes.size()) + " parts change";
  return QString::fromStdString(made + " It is set on the " + target + " knob by knob; " + change + ":");
}

QWidget* crossPedalContent(const std::vector<std::string>& notes, DeviceModel source, DeviceModel target,
                           ZumbDialogRoute<bool> route) {
  const std::string from = pedalLabel(source);
  // Chosen by the first letter alone, in either case. The label must not be empty, since front()
  // of an empty string is undefined.
  const std::string article = std::string("AEIOUaeiou").find(from.front()) != std::string::npos ? "an" : "a";
  auto* content = new QWidget;
  content->setObjectName("cross-pedal-import");
  QVBoxLayout* column = bareColumn(content);
  column->addWidget(dialogTitle("cross-pedal-import-title", QString::fromStdString("Preset from " + article + " " + from)));
  column->addSpacing(12);
  column->addWidget(keyedText("cross-pedal-import-text",
                              crossPedalText(notes, article, from, pedalLabel(target)), bodyFont()));
  if (!notes.empty()) {
    column->addSpacing(10);
    auto* list = new QWidget;
    QVBoxLayout* rows = bareColumn(list);
    for (const std::string& note : notes) addBullet(rows, QString::fromStdString(note));
    // Keeps a long list of notes from stretching the dialog: the list scrolls, and the text above
    // and the buttons below stay outside it.
    auto* capped = new DialogScrollColumn(list, [] { return 320; });
    capped->setObjectName("cross-pedal-import-notes");
    column->addWidget(capped);
  }
  column->addSpacing(10);
  column->addWidget(keyedText("cross-pedal-import-unsaved", "Nothing is stored until you save the preset to a slot.",
                              bodyFont()));
  column->addSpacing(22);
  dialogButtonRow(column, {dialogButton("cross-pedal-import-cancel", "Cancel", [route] { route.pop(false); }),
                           dialogButton("cross-pedal-import-ok", "Import", [route] { route.pop(true); }, true)});
  return content;
}

QWidget* backupPickContent(const std::vector<std::pair<int, std::string>>& entries, ZumbDialogRoute<int> route) {
  auto* content = new QWidget;
  content->setObjectName("backup-preset-pick");
  QVBoxLayout* column = bareColumn(content);
  column->addWidget(dialogTitle("backup-preset-pick-title", "Load one preset of the backup"));
  column->addSpacing(10);
  auto* list = new QWidget;
  QVBoxLayout* rows = bareColumn(list);
  for (const auto& [index, label] : entries) {
    // The button pops the entry's own index, not its position in the list: an only entry with
    // index 4 answers 4. The index and the route are copied into the lambda, so a tap does not
    // depend on `entries` still existing.
    auto* button = new ZumbButton({.label = QString::fromStdString(label),
                                   .onPressed = [route, index = index] { route.pop(index); },
                                   .height = 34,
                                   .minWidth = 104});
    button->setObjectName(QString("backup-preset-pick-%1").arg(index));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    rows->addWidget(button);
    rows->addSpacing(6);
  }
  QWidget* layer = route.context();
  // The limit is worked out from the layer's height when it is asked for, so it can follow a
  // resized window: 1000 high gives 600. The QPointer covers a call after the layer has gone,
  // which gets 0.
  auto* capped = new DialogScrollColumn(list, [layer = QPointer<QWidget>(layer)] {
    return layer ? static_cast<int>(layer->height() * 0.6) : 0;
  });
  capped->setObjectName("backup-preset-pick-list");
  column->addWidget(capped);
  column->addSpacing(12);
  // Popping without a value is what makes the answer none; any number here would be taken for a
  // chosen entry.
  dialogButtonRow(column, {dialogButton("backup-preset-pick-cancel", "Cancel", [route] { route.pop(); })});
  return content;
}

// "Preset not imported", with the problem and "OK".
QCoro::Task<void> showPresetImportError(QWidget* context, QString problem) {
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [problem](ZumbDialogRoute<bool> route) {
    auto* content = new QWidget;
    content->setObjectName("preset-import-error");
    QVBoxLayout* column = bareColumn(content);
    column->addWidget(dialogTitle("preset-import-error-title", "Preset not imported"));
    column->addSpacing(10);
    column->addWidget(keyedText("preset-import-error-text", problem, bodyFont()));
    column->addSpacing(18);
    dialogButtonRow(column, {dialogButton("preset-import-error-ok", "OK", [route] { route.pop(true); })});
    return new ZumbDialog(content, {.maxWidth = 440, .padding = kDialogPadding});
  };
  // The wait lasts until the dialog closes. Its value carries no information, as OK is the only
  // button.
  const std::optional<bool> closed = co_await showZumbDialog<bool>(build, context);
  (void)closed;
}

// A coroutine of its own with parameters by value, which are kept in its frame across the wait.
// The captures of a coroutine lambda would live in the lambda object, which can be gone by then.
QCoro::Task<bool> confirmWhileShown(QPointer<QWidget> view, DeviceModel source, DeviceModel target,
                                    std::vector<std::string> notes) {
  if (!view) co_return false;
  const bool confirmed = co_await showCrossPedalImportDialog(view, std::move(notes), source, target);
  co_return confirmed;
}

// A view that has gone gives the same none as "Cancel", so the import has one case to handle for
// both.
QCoro::Task<std::optional<int>> pickWhileShown(QPointer<QWidget> view, std::vector<std::pair<int, std::string>> entries) {
  if (!view) co_return std::nullopt;
  const std::optional<int> picked = co_await showBackupPresetPick(view, std::move(entries));
  co_return picked;
}

}  // namespace

std::optional<std::string> presetImportProblem(const std::optional<std::string>& status) {
  if (!status) return std::nullopt;
  for (const std::string prefix : {"import failed: ", "import refused: ", "import push failed: "}) {
    // rfind with position 0 only tests the start of the status, so a prefix further inside does
    // not count. No prefix is the beginning of another, so their order does not matter.
    if (status->rfind(prefix, 0) != 0) continue;
    QString rest = QString::fromStdString(status->substr(prefix.size()));
    // Searched for anywhere in the rest, not just at its start, and only the first one is removed:
    // "import failed: FormatException: bad header" becomes "Bad header".
    const qsizetype format = rest.indexOf("FormatException: ");
    if (format >= 0) rest.remove(format, static_cast<qsizetype>(std::string_view("FormatException: ").size()));
    // Has to come before rest[0], which needs at least one character. A bare "import failed: "
    // ends here and is returned whole, so the dialog still has something to say.
    if (rest.isEmpty()) return status;
    rest[0] = rest[0].toUpper();
    return rest.toStdString();
  }
  return std::nullopt;
}

QCoro::Task<void> importPresetFromFile(QWidget* context, ProviderContainer& container) {
  const QPointer<QWidget> view(context);
  const LiveToken alive = containerAlive(container);
  // Cleared before the import starts; otherwise a failure left by an earlier import could be read
  // below as the result of this one.
  container.set(presetLoadStatusProvider, std::optional<std::string>());
  ConfirmCrossPedal confirm = crossPedalConfirmOf(context);
  ChoosePreset pick = backupPresetPickOf(context);
  NamPlace place = namModelPlaceOf(context);
  // The wait is tied to both the view and the container, because the lines after it use them
  // without a check of their own.
  co_await whileShown(view, whileAlive(alive, importPreset(container, std::move(confirm), std::move(pick), std::move(place))));
  // The outcome is read from the status, not from a result of importPreset; a status without one
  // of the failure prefixes opens no dialog.
  const std::optional<std::string> problem = presetImportProblem(container.read(presetLoadStatusProvider));
  if (problem) co_await showPresetImportError(view, QString::fromStdString(*problem));
}

ConfirmCrossPedal crossPedalConfirmOf(QWidget* context) {
  // Holds the view weakly, because the import may ask long after this function has returned.
  return [view = QPointer<QWidget>(context)](DeviceModel source, DeviceModel target, std::vector<std::string> notes) {
    return confirmWhileShown(view, source, target, std::move(notes));
  };
}

ChoosePreset backupPresetPickOf(QWidget* context) {
  return [view = QPointer<QWidget>(context)](std::vector<std::pair<int, std::string>> entries) {
    return pickWhileShown(view, std::move(entries));
  };
}

QCoro::Task<bool> showCrossPedalImportDialog(QWidget* context, std::vector<std::string> notes, DeviceModel source,
                                             DeviceModel target) {
  // The notes are moved into the builder, which has to own them as it creates the content. Source
  // and target have the same type, so swapping them would compile and reverse the wording.
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [notes = std::move(notes), source,
                                                          target](ZumbDialogRoute<bool> route) {
    return new ZumbDialog(crossPedalContent(notes, source, target, route), {.maxWidth = 520, .padding = kDialogPadding});
  };
  const std::optional<bool> answer = co_await showZumbDialog<bool>(build, context);
  // A dialog closed without either button gives none, which counts as a no.
  co_return answer.value_or(false);
}

QCoro::Task<std::optional<int>> showBackupPresetPick(QWidget* context, std::vector<std::pair<int, std::string>> entries) {
  std::function<QWidget*(ZumbDialogRoute<int>)> build = [entries = std::move(entries)](ZumbDialogRoute<int> route) {
    return new ZumbDialog(backupPickContent(entries, route), {.maxWidth = 420, .padding = kDialogPadding});
  };
  const std::optional<int> answer = co_await showZumbDialog<int>(build, context);
  // Passed on as an optional, not flattened to a number: 0 can be an entry's index and must stay
  // distinct from no choice.
  co_return answer;
}

}  // namespace zumbralo
