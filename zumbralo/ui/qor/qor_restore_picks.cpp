/*
 * Lets the user pick which presets of a backup to restore and where they go. A row shows the
 * current choice as handed in and reports each change through callbacks; its button opens a
 * chooser that works on its own copy of the picks and answers only when closed with OK. Two
 * conventions run through the code: no set of picks means every preset in the backup, and no start
 * means each preset keeps its own number. The free functions translate between these optionals and
 * what the widgets show, so a full selection comes back as none.
 */
#include "zumbralo/ui/qor/qor_restore_picks.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPointer>

#include "zumbralo/protocol/text.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/dialog_buttons.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/dialog_scroll_column.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A record that cannot be decoded shows no name.
std::string presetName(const QorBackupPreset& preset) {
  try {
    // The chooser calls this for each preset while it is being built, so one undecodable record
    // must not end the construction. Exceptions other than FormatError still pass through.
    return preset.name();
  } catch (const FormatError&) {
    return {};
  }
}

}  // namespace

// With a count of 50, no picks give "All 50 presets", three picks "3 of 50 presets" and an empty
// set "0 of 50 presets".
std::string qorRestorePicksText(int count, const std::optional<std::set<int>>& picks) {
  if (!picks) return "All " + std::to_string(count) + " presets";
  return std::to_string(picks->size()) + " of " + std::to_string(count) + " presets";
}

std::vector<DropdownItem<int>> qorRestoreWhereItems() {
  // The dropdown's values are plain ints, so -1 stands for "no start".
  std::vector<DropdownItem<int>> items{{"Their own numbers", -1}};
  // Labels count from 1 and values from 0: slot 12 reads "From P12 on" and carries 11.
  for (int slot = 1; slot <= 50; ++slot) items.push_back({qs("From P" + twoDigits(slot) + " on"), slot - 1});
  return items;
}

// Turns a dropdown value back into a start. Zero is a real start, the first slot, so only negative
// values mean none.
std::optional<int> qorRestoreStartOf(int value) {
  if (value < 0) return std::nullopt;
  return value;
}

// Compares the indexes themselves, not how many there are. For a backup holding 0, 1 and 4,
// choosing {0, 1, 4} returns none, while {0, 4} is returned as it is. An empty choice stays an
// empty set unless the backup has no presets.
std::optional<std::set<int>> qorRestorePicksOf(const QorBackup& backup, std::set<int> chosen) {
  std::set<int> all;
  for (const QorBackupPreset& preset : backup.presets) all.insert(preset.index);
  if (chosen == all) return std::nullopt;
  return chosen;
}

// ---- the rows ----

QorRestorePresetPicks::QorRestorePresetPicks(Params params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
  setObjectName("qor-restore-picks");
  QVBoxLayout* column = bareColumn(this);
  // The row can be built without a backup and then counts zero presets; choose() returns early in
  // that case.
  const int count = params_.backup ? static_cast<int>(params_.backup->presets.size()) : 0;

  QHBoxLayout* which = bareRow(column);
  which->addWidget(keyedText("qor-restore-picks-text", qs(qorRestorePicksText(count, params_.picks)),
                             kitLabelFont(13, 400), inkMutedOf),
                   1, Qt::AlignVCenter);
  auto* choose = new ZumbButton({.label = "Choose…",
                                 .onPressed = params_.enabled ? std::function<void()>([this] { this->choose(); })
                                                              : std::function<void()>(),
                                 .height = 32,
                                 .minWidth = 90,
                                 .footswitch = false});
  choose->setObjectName("qor-restore-choose");
  which->addWidget(choose, 0, Qt::AlignVCenter);
  column->addSpacing(8);

  QHBoxLayout* where = bareRow(column);
  where->addWidget(keyedText("qor-restore-where-label", "Where", kitLabelFont(13, 400), inkMutedOf), 1,
                   Qt::AlignVCenter);
  // The handler below owns this copy of the callback and does not reach through the row.
  std::function<void(std::optional<int>)> onStart = params_.onStart;
  where_ = new ZumbDropdown<int>({.value = params_.start.value_or(-1),
                                  .items = qorRestoreWhereItems(),
                                  .onChanged = [onStart](int value) {
                                    if (onStart) onStart(qorRestoreStartOf(value));
                                  },
                                  .width = whereWidth,
                                  .enabled = params_.enabled,
                                  .height = 36,
                                  .compact = true});
  where_->setObjectName("qor-restore-where");
  where->addWidget(where_, 0, Qt::AlignVCenter);
}

void QorRestorePresetPicks::choose() {
  if (!params_.enabled || !params_.backup) return;
  // The dialog makes the row again while the chooser is open (a change of the pedal's state does):
  // the chooser runs on the window's stable context, and the answer goes to the dialog through the
  // callbacks, which stand as long as the dialog does.
  detach(
      [](QWidget* context, Params params) -> QCoro::Task<void> {
        // Context and params are coroutine parameters, not captures: the lambda object is a
        // temporary that is gone after the detach statement, while parameters live in the
        // coroutine's frame across this wait.
        const std::optional<std::set<int>> chosen = co_await askQorRestorePresets(context, params.backup, params.picks);
        // None here means the chooser was cancelled and nothing is reported. It differs from the
        // none that qorRestorePicksOf may return, which is reported and means all presets.
        if (chosen && params.onPicks) params.onPicks(qorRestorePicksOf(*params.backup, *chosen));
      }(stableFlowContext(this), params_),
      "choosing presets to restore");
}

// ---- the chooser ----

QorRestorePresetChooser::QorRestorePresetChooser(std::shared_ptr<const QorBackup> backup,
                                                 std::optional<std::set<int>> picks,
                                                 ZumbDialogRoute<std::set<int>> route, QWidget* parent)
    : QWidget(parent), backup_(std::move(backup)), route_(std::move(route)) {
  setObjectName("qor-restore-chooser");
  std::vector<const QorBackupPreset*> presets;
  for (const QorBackupPreset& preset : backup_->presets) presets.push_back(&preset);
  // Orders pointers by preset number, leaving the shared backup as it is.
  std::sort(presets.begin(), presets.end(), [](auto* a, auto* b) { return a->index < b->index; });
  // Inside the chooser the choice is always an explicit set, so none is spelled out as all indexes
  // and single toggles can then remove from it.
  if (picks) {
    chosen_ = *picks;
  } else {
    for (const QorBackupPreset* preset : presets) chosen_.insert(preset->index);
  }

  QVBoxLayout* column = bareColumn(this);
  column->addWidget(dialogTitle("qor-restore-chooser-title", "Presets to restore"));
  column->addSpacing(12);
  QHBoxLayout* top = bareRow(column);
  auto small = [](const char* key, const QString& label, std::function<void()> action) {
    auto* b = new ZumbButton({.label = label, .onPressed = std::move(action), .height = 32, .minWidth = 72});
    b->setObjectName(key);
    return b;
  };
  top->addWidget(small("qor-restore-chooser-all", "All", [this] {
    std::set<int> all;
    for (const QorBackupPreset& preset : backup_->presets) all.insert(preset.index);
    setChosen(std::move(all));
  }));
  top->addSpacing(8);
  top->addWidget(small("qor-restore-chooser-none", "None", [this] { setChosen({}); }));
  top->addStretch(1);
  count_ = keyedText("qor-restore-chooser-count", "", kitLabelFont(13, 400), inkMutedOf);
  top->addWidget(count_, 0, Qt::AlignVCenter);
  column->addSpacing(10);

  auto* list = new QWidget;
  QVBoxLayout* rows = bareColumn(list);
  for (const QorBackupPreset* preset : presets) {
    const int index = preset->index;
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);
    auto* name = new KitText({.spans = {{qs(preset->label() + "  " + presetName(*preset))}},
                              .font = kitLabelFont(13, 400),
                              .maxLines = 1});
    name->setObjectName(qs("qor-restore-chooser-name-" + std::to_string(index)));
    row->addWidget(name, 1, Qt::AlignVCenter);
    // The handler edits a copy and hands it to setChosen(), so the count and the OK button follow
    // each switch.
    auto* toggle = new ZumbToggle({.value = chosen_.contains(index), .onChanged = [this, index](bool on) {
                                     std::set<int> next = chosen_;
                                     if (on) {
                                       next.insert(index);
                                     } else {
                                       next.erase(index);
                                     }
                                     setChosen(std::move(next));
                                   }});
    toggle->setObjectName(qs("qor-restore-chooser-" + std::to_string(index)));
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    toggles_.emplace_back(index, toggle);
    rows->addLayout(row);
  }
  // The window's height is read when the callback runs, since the chooser is not yet inside its
  // dialog here. A window 800 high gives 440.
  column->addWidget(
      new DialogScrollColumn(list, [this] { return window() ? static_cast<int>(window()->height() * 0.55) : 400; }));
  column->addSpacing(18);

  QHBoxLayout* buttons = bareRow(column);
  buttons->addWidget(dialogButton("qor-restore-chooser-cancel", "Cancel", [route = route_] { route.pop(); }));
  buttons->addStretch(1);
  // Made without a handler; refresh() supplies it once the choice is known.
  ok_ = dialogButton("qor-restore-chooser-ok", "OK", {}, true);
  buttons->addWidget(ok_);
  // Must come last, as it uses the count text, the toggles and the OK button made above.
  refresh();
}

void QorRestorePresetChooser::setChosen(std::set<int> chosen) {
  chosen_ = std::move(chosen);
  refresh();
}

void QorRestorePresetChooser::refresh() {
  count_->setText(QString::number(chosen_.size()) + " chosen");
  for (auto& [index, toggle] : toggles_) {
    // Starts from the toggle's present params so that its change handler is kept and only the
    // value differs.
    ZumbToggle::Params params = toggle->params();
    params.value = chosen_.contains(index);
    toggle->setParams(std::move(params));
  }
  // With nothing chosen OK gets no handler, so an empty set cannot become the answer. Otherwise
  // the handler reads the choice at the moment of the press.
  ZumbButton::Params params = ok_->params();
  params.onPressed =
      chosen_.empty() ? std::function<void()>() : std::function<void()>([this] { route_.pop(chosen_); });
  ok_->setParams(std::move(params));
}

QCoro::Task<std::optional<std::set<int>>> askQorRestorePresets(QWidget* context, std::shared_ptr<const QorBackup> backup,
                                                               std::optional<std::set<int>> picks) {
  // The factory holds its own share of the backup and stays in this coroutine's frame until the
  // dialog has answered.
  std::function<QWidget*(ZumbDialogRoute<std::set<int>>)> build = [backup, picks](ZumbDialogRoute<std::set<int>> route) {
    return new ZumbDialog(new QorRestorePresetChooser(backup, picks, route),
                          {.maxWidth = QorRestorePresetChooser::width, .padding = kDialogPadding, .footer = nullptr});
  };
  std::optional<std::set<int>> answer = co_await showZumbDialog<std::set<int>>(build, context);
  co_return answer;
}

}  // namespace zumbralo
