/*
 * Lets the user load, rename and clear the pedal's IR and clone slots. The dialog rebuilds its
 * whole content from the providers, so a row is a snapshot that is replaced, not updated. The row
 * buttons start detached coroutines that take the dialog as their context, because a rebuild
 * during the work replaces the row itself. Each flow asks the user first, sends through the
 * controller, and after a success updates the slot's TONE3000 record before it looks whether the
 * view still stands to show a message.
 */
#include "zumbralo/ui/qor/qor_slots_dialog.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>

#include <QHBoxLayout>
#include <QResizeEvent>

#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_slot_import.h"
#include "zumbralo/state/qor/qor_toolbar_rules.h"
#include "zumbralo/ui/t3k/t3k_pick_flow.h"
#include "zumbralo/ui/t3k/t3k_slot_views.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_buttons.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/dialog_scroll_column.h"
#include "zumbralo/ui/kit/import_dialogs.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/nam_level_dialogs.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_notices.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::string kindName(QorKind kind) { return kind == QorKind::ir ? "ir" : "clone"; }

// Two buttons at the right, the action one lit; `key` names the dialog and its parts.
QWidget* choiceBody(const char* key, const QString& title, const QString& text, const QString& cancel,
                    const QString& action, ZumbDialogRoute<bool> route) {
  auto* body = new QWidget;
  body->setObjectName(key);
  QVBoxLayout* column = bareColumn(body);
  column->addWidget(dialogTitle((std::string(key) + "-title").c_str(), title));
  column->addSpacing(12);
  column->addWidget(keyedText((std::string(key) + "-text").c_str(), text, kitLabelFont(14, 400)));
  column->addSpacing(22);
  QHBoxLayout* buttons = bareRow(column);
  buttons->addStretch(1);
  buttons->addWidget(dialogButton((std::string(key) + "-cancel").c_str(), cancel, [route] { route.pop(false); }));
  buttons->addSpacing(10);
  buttons->addWidget(dialogButton((std::string(key) + "-action").c_str(), action, [route] { route.pop(true); }, true));
  return body;
}

// The texts are taken by value because the coroutine goes on after the caller's temporaries are
// gone. The key stays a bare pointer and must live as long as the dialog, as a literal does.
QCoro::Task<bool> askChoice(QWidget* context, const char* key, QString title, QString text, QString cancel,
                            QString action) {
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [=](ZumbDialogRoute<bool> route) {
    return new ZumbDialog(choiceBody(key, title, text, cancel, action, route),
                          {.maxWidth = 440, .padding = kDialogPadding, .footer = nullptr});
  };
  const std::optional<bool> answer = co_await showZumbDialog<bool>(build, context);
  // A dialog closed without either button gives no answer, which counts as cancel.
  co_return answer.value_or(false);
}

}  // namespace

// ---- files ----

QCoro::Task<std::optional<QorPicked>> pickQorFile(ProviderContainer& container, QorKind kind, int slot) {
  std::vector<std::string> extensions =
      kind == QorKind::ir ? std::vector<std::string>{"wav", "bin"} : std::vector<std::string>{"nam", "clo"};
  std::optional<PickedFile> file = co_await pickOneFile(container, "Load into " + qorSlotTitle(kind, slot), extensions);
  // No file and a file without bytes look the same to the caller, and the load then ends without a
  // message.
  if (!file || file->bytes.empty()) co_return std::nullopt;
  co_return QorPicked{.name = std::move(file->name), .bytes = std::move(file->bytes)};
}

// ---- flows ----

QCoro::Task<void> qorLoadSlot(QWidget* context, ProviderContainer& container, QorKind kind, int slot,
                              std::optional<QorPicked> picked, QorAfterUpload onUploaded) {
  // Dialogs need a live context, so the pointer is tested again before another one is opened. The
  // record kept after a successful upload does not depend on it.
  const QPointer<QWidget> self(context);
  const std::optional<QorCapabilities> caps = container.read(qorControllerProvider).caps;
  if (!caps) co_return;
  // Both notices come before the file picker, so a user who declines one has not chosen and named
  // a file for nothing.
  const bool risk = co_await ensureQorRiskAcknowledged(self, container);
  if (!risk || !self) co_return;
  const bool ble = co_await ensureBleUploadAcknowledged(self, container);
  if (!ble || !self) co_return;
  // A caller that already holds the bytes, such as the TONE3000 flow, skips the picker.
  if (!picked) {
    // A coroutine cannot wait inside a catch handler, so the text is kept here and shown once the
    // handler has been left.
    std::optional<std::string> failure;
    try {
      picked = co_await pickQorFile(container, kind, slot);
    } catch (...) {
      failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (failure) {
      co_await showQorMessage(self, "Load failed", qs(*failure), true);
      co_return;
    }
    if (!picked) co_return;
  }
  const std::string title = qorSlotTitle(kind, slot);
  // The file's stem is only a proposal. The length limit comes from the pedal's capabilities and
  // differs by kind.
  const QorNameDialog::Params naming{.title = qs("Name for " + title),
                                     .initial = qs(QorProtocol::fontName(picked->stem())),
                                     .maxLength = caps->nameMax(kind),
                                     .hint = qs(qorLoadNameHint(kind, caps->longNames))};
  const std::optional<QString> chosen = co_await askQorSlotName(self, naming);
  if (!chosen || !self) co_return;
  const std::string name = chosen->toStdString();
  const std::shared_ptr<AppearancePrefs> preferences = container.read(appearancePrefsProvider);
  CloLevelOptions level{};
  // Only a .nam file brings up the level question; a .clo file and an IR go on with the default
  // options. Leaving the question unanswered ends the load.
  if (kind == QorKind::clone && picked->extension() == "nam") {
    const std::optional<CloLevelOptions> asked = co_await askNamLevel(self, preferences, qs(picked->name));
    if (!asked || !self) co_return;
    level = *asked;
  }

  // Both values outlive a round of the loop. Bytes handed back by a failed round go into the next
  // request, and a level note from an earlier round is still there for the final message if the
  // last round brings none.
  std::optional<Bytes> payload;
  std::optional<std::string> levelNote;
  // Only Retry leads to another round; success, cancel, a final failure and Close all return. For
  // example, a round that ends with canRetry and a payload asks the user, and on Retry the second
  // request carries that payload along with the same name and level.
  while (self) {
    // Closed by its own handle: another dialog may lie above it by the time the attempt ends.
    const ZumbDialogRoute<bool> progress = showImportProgressDialog(container, qs("Importing to " + title), self);
    // The file, name and payload are copied into the request, which is then moved away, because a
    // retry needs them again.
    QorImportRequest request{.kind = kind,
                             .slot = slot,
                             .picked = *picked,
                             .name = name,
                             .level = level,
                             .payload = payload,
                             .review = namBoostReview(self, preferences, qs(picked->name)),
                             .saveClo = preferences->namSaveClo()};
    QorImportOutcome outcome = co_await qorImportWithPollsPaused(container, std::move(request));
    if (outcome.levelNote) levelNote = outcome.levelNote;
    // Closed before the outcome is looked at, so that none of the exits below leaves the progress
    // dialog standing.
    progress.pop();
    if (outcome.isCancelled) co_return;
    // A nothingSaved result may be tried again even when canRetry is false. Any other result
    // without canRetry is final, be it a success or a failure.
    const bool refused = outcome.result.code == QorOpCode::nothingSaved;
    if (!outcome.canRetry && !refused) {
      const bool ok = outcome.result.ok;
      // What the slot now holds is recorded whether or not the view that started the load stands.
      if (ok) {
        // A TONE3000 load supplies a callback that records its tone under the final name. A plain
        // file instead drops the record of what the slot held before.
        if (onUploaded) {
          co_await onUploaded(name);
        } else {
          co_await t3kForgetSlot(container, kind, slot);
        }
      }
      if (!self) co_return;
      QString text = qs(outcome.result.message);
      if (ok && levelNote) text += "\n" + qs(*levelNote);
      co_await showQorMessage(self, ok ? "Upload done" : "Upload failed", text, !ok);
      co_return;
    }
    if (!self) co_return;
    if (outcome.payload) payload = outcome.payload;
    // Both retryable cases share this dialog and differ only in key and title. Closing it leaves
    // the slot's TONE3000 record as it was.
    const bool retry = co_await askChoice(self, refused ? "qor-upload-refused" : "qor-conversion-failed",
                                          refused ? "Upload not saved" : "Conversion failed",
                                          qs(outcome.result.message), "Close", "Retry");
    if (!retry) co_return;
  }
}

QCoro::Task<void> qorRenameSlot(QWidget* context, ProviderContainer& container, QorKind kind, int slot,
                                std::string current) {
  const QPointer<QWidget> self(context);
  const std::optional<QorCapabilities> caps = container.read(qorControllerProvider).caps;
  if (!caps) co_return;
  std::optional<QString> hint;
  if (const std::optional<std::string> text = qorRenameNameHint(kind, caps->longNames)) hint = qs(*text);
  const QorNameDialog::Params naming{.title = qs("Rename " + qorSlotTitle(kind, slot)),
                                     .initial = qs(current),
                                     .maxLength = caps->nameMax(kind),
                                     .hint = hint};
  const std::optional<QString> chosen = co_await askQorSlotName(self, naming);
  if (!chosen || !self) co_return;
  const QorOpResult result = co_await container.notifier(qorControllerProvider).rename(kind, slot, chosen->toStdString());
  // The record was made under the name used at the upload, so a new name drops it. This comes
  // before the view test, so closing the dialog during the rename does not leave the old record
  // behind.
  if (result.ok) co_await t3kForgetSlot(container, kind, slot);
  if (!self) co_return;
  co_await showQorMessage(self, result.ok ? "Renamed" : "Rename failed", qs(result.message), !result.ok);
}

QCoro::Task<void> qorClearSlot(QWidget* context, ProviderContainer& container, QorKind kind, int slot) {
  const QPointer<QWidget> self(context);
  const bool sure = co_await askChoice(
      self, "qor-clear-slot", qs("Clear " + qorSlotTitle(kind, slot) + "?"),
      "This erases the slot. The pedal may stop committing writes after a delete until it is power-cycled: "
      "overwriting a slot is preferred.",
      "Cancel", "Clear");
  if (!sure || !self) co_return;
  const QorOpResult result = co_await container.notifier(qorControllerProvider).deleteSlot(kind, slot);
  // A failed delete keeps the record, as the slot may still hold the tone.
  if (result.ok) co_await t3kForgetSlot(container, kind, slot);
  if (!self) co_return;
  co_await showQorMessage(self, result.ok ? "Cleared" : "Clear failed", qs(result.message), !result.ok);
}

QCoro::Task<void> qorLoadSlotFromT3k(QWidget* context, ProviderContainer& container, QorKind kind, int slot) {
  const QPointer<QWidget> self(context);
  const std::optional<QorCapabilities> caps = container.read(qorControllerProvider).caps;
  if (!caps) co_return;
  const std::optional<T3kPick> pick = co_await t3kPickForSlot(self, container, kind, slot, caps->nameMax(kind));
  if (!pick || !self) co_return;
  ProviderContainer* ref = &container;
  // Runs inside qorLoadSlot after a successful upload. The pick is copied in because it is needed
  // that late, and the name is the one settled in the name dialog, which may differ from the one
  // the pick came with.
  QorAfterUpload remember = [ref, pick = *pick, slot](std::string name) {
    return t3kRemember(*ref, pick, slot, std::move(name));
  };
  // Handed over like a file from disk, so the extension of its name still decides whether the
  // level question is asked.
  std::optional<QorPicked> picked = QorPicked{.name = pick->fileName, .bytes = pick->bytes};
  co_await qorLoadSlot(self, container, kind, slot, std::move(picked), std::move(remember));
}

// ---- rows and columns ----

SlotRow::SlotRow(ProviderContainer& container, QWidget* owner, QorKind kind, int slot, std::optional<QorSlotName> name,
                 bool busy, QWidget* parent)
    : QWidget(parent) {
  // Shared ending of the object names in this row: clone slot 5 gives "clone-5", and its load
  // button "qor-slot-load-clone-5".
  const std::string key = kindName(kind) + "-" + std::to_string(slot);
  setObjectName(qs("qor-slot-row-" + key));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 3, 0, 3);
  row->setSpacing(8);
  auto* tag = new KitText(qs((kind == QorKind::ir ? "IR " : "CL ") + std::to_string(slot)),
                          kitLabelFont(12, QFont::DemiBold), inkMutedOf);
  tag->setFixedWidth(40);
  row->addWidget(tag, 0, Qt::AlignVCenter);
  // No entry means that nothing is known about the slot: it shows a dash and is not called empty.
  // Only an entry marked unused gets the dim italics and the "empty" tag further down.
  const bool knownEmpty = name && !name->used;
  QString shown = !name ? "—" : name->name.empty() ? "(no name)" : qs(name->name);
  QFont font = kitLabelFont(13, 400);
  font.setItalic(knownEmpty);
  name_ = new KitText({.spans = {{shown}},
                       .font = font,
                       .ink = knownEmpty ? KitText::Ink(inkDimOf) : KitText::Ink(),
                       .maxLines = 1});
  name_->setObjectName(qs("qor-slot-name-" + key));
  auto* nameRow = new QHBoxLayout;
  nameRow->setContentsMargins(0, 0, 0, 0);
  nameRow->setSpacing(0);
  // A one-line text gives up its width to any stretch beside it; here it keeps its own width, so
  // that the credit follows the name. The name comes first: the credit beside it gives way
  // before the name does, and the row is at least as wide as a name of the longest length.
  name_->setSizePolicy(QSizePolicy::Preferred, name_->sizePolicy().verticalPolicy());
  // A short name reserves just its own width, a long one no more than nameRoom(). With a room of
  // 200, a name 90 wide reserves 90 and one 260 wide reserves 200, the rest being cut when space
  // is short.
  name_->setMinimumWidth(std::min(name_->sizeHint().width(), nameRoom()));
  nameRow->addWidget(name_, 0);
  auto* credit = new T3kSlotAttributionLine(
      kind, slot, name && name->used ? std::optional<std::string>(name->name) : std::nullopt, container);
  credit->setObjectName(qs("qor-slot-credit-" + key));
  nameRow->addWidget(credit, 0);
  nameRow->addStretch(1);
  row->addLayout(nameRow, 1);
  if (knownEmpty) {
    row->addWidget(keyedText(("qor-slot-empty-" + key).c_str(), "empty  ", kitLabelFont(11, 400), inkDimOf), 0,
                   Qt::AlignVCenter);
  }
  // The flows can outlast this row, so the actions capture no part of it. The container is held by
  // bare pointer and must outlive every flow started here.
  QPointer<QWidget> self(owner);
  ProviderContainer* ref = &container;
  const std::string current = name ? name->name : std::string();
  // While the controller is busy the button gets an empty action, so the row cannot start a second
  // operation. The rebuild that follows the end of the work makes it anew with its action.
  auto button = [&](const std::string& id, const QString& label, std::function<void()> action) {
    auto* b = new ZumbButton({.label = label,
                              .onPressed = busy ? std::function<void()>() : std::move(action),
                              .height = 30,
                              .minWidth = 64,
                              .footswitch = false});
    b->setObjectName(qs("qor-slot-" + id + "-" + key));
    row->addWidget(b, 0, Qt::AlignVCenter);
  };
  // The button decides on its own whether TONE3000 is offered; the holder only follows the width.
  t3k_ = new QWidget;
  auto* t3kBox = new QHBoxLayout(t3k_);
  t3kBox->setContentsMargins(0, 0, 0, 0);
  std::function<void()> fromT3k;
  if (!busy) fromT3k = [self, ref, kind, slot] { detach(qorLoadSlotFromT3k(self, *ref, kind, slot), "loading a tone"); };
  auto* load = new T3kLoadButton({.onPressed = std::move(fromT3k), .height = 30, .prefix = false}, container);
  load->setObjectName(qs("qor-slot-t3k-" + key));
  t3kBox->addWidget(load);
  // Starts hidden, since the row has no final width yet; resizeEvent decides.
  t3k_->setVisible(false);
  row->addWidget(t3k_, 0, Qt::AlignVCenter);
  button("load", "Load…", [self, ref, kind, slot] {
    detach(qorLoadSlot(self, *ref, kind, slot), "loading a slot");
  });
  button("rename", "Name…", [self, ref, kind, slot, current] {
    detach(qorRenameSlot(self, *ref, kind, slot, current), "renaming a slot");
  });
  button("clear", "Clear", [self, ref, kind, slot] { detach(qorClearSlot(self, *ref, kind, slot), "clearing a slot"); });
}

QString SlotRow::nameText() const { return name_->text(); }

// Rounded up to whole pixels: an average width of 6.71 gives 201.3 and so 202.
int SlotRow::nameRoom() {
  // Names run up to 30 characters; this is the room of 30 average ones.
  return static_cast<int>(std::ceil(QFontMetricsF(kitLabelFont(13, 400)).averageCharWidth() * 30));
}

void SlotRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Offered from 470 on, and only where the name keeps its room beside it.
  const int extra = t3k_->sizeHint().width() + layout()->spacing();
  // The row's least width as if the button were hidden. Without the subtraction the limit would
  // shift with the button's own visibility, and it could flip at each resize. With 430 for the
  // rest and 88 for button and gap, it appears from 518; with 360 the sum is 448, so the fixed
  // minimum of 470 decides.
  const int without = layout()->minimumSize().width() - (t3k_->isVisibleTo(this) ? extra : 0);
  t3k_->setVisible(width() >= std::max(t3kMinWidth, without + extra));
}

SlotColumn::SlotColumn(ProviderContainer& container, QWidget* owner, QorKind kind, int count,
                       const std::vector<QorSlotName>& names, bool busy, QWidget* parent)
    : QWidget(parent) {
  setObjectName(qs("qor-slot-column-" + kindName(kind)));
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(new QorSectionHeader(qs(qorSlotColumnTitle(kind, count, container.read(qorDeviceFamilyProvider)))));
  column->addSpacing(4);
  // Slots count from 1. One without an entry in the names keeps an empty optional and shows as
  // unknown; if two entries name the same slot, the later one wins.
  for (int slot = 1; slot <= count; ++slot) {
    std::optional<QorSlotName> name;
    for (const QorSlotName& n : names) {
      if (n.slot == slot) name = n;
    }
    column->addWidget(new SlotRow(container, owner, kind, slot, name, busy));
  }
}

// ---- the dialog ----

namespace {
// Used both as the spacing of the pair and in the least width computed for it, which must agree.
constexpr int kColumnGap = 24;
}  // namespace

// The base class needs a child before the members here exist, so it gets an empty widget, which
// rebuild() then fills through body_.
QorSlotsDialog::QorSlotsDialog(ProviderContainer& container, std::vector<QorKind> kinds, std::function<void()> close,
                               QWidget* parent)
    : ZumbDialog(new QWidget, {.maxWidth = maxWidth, .padding = kDialogPadding, .footer = nullptr}, parent),
      container_(container),
      kinds_(std::move(kinds)),
      close_(std::move(close)),
      body_(child()) {
  setObjectName("qor-slots-dialog");
  // The controller brings capabilities, names and the busy flag, the demo provider a badge, and
  // the family the titles. A change in any of them makes the content anew.
  const auto again = [this](const auto&) { rebuild(); };
  bindProvider(this, container, qorControllerProvider, again, false);
  bindProvider(this, container, qorDemoProvider, again, false);
  bindProvider(this, container, qorDeviceFamilyProvider, again, false);
  rebuild();
}

// The room the columns have: the plate within the window's margins, less its padding.
int QorSlotsDialog::columnsWidth() const {
  const double plate = std::min(width() - 2 * sideMargin(width()), maxWidth);
  return static_cast<int>(plate - kDialogPadding.left() - kDialogPadding.right());
}

// Both limits must hold. If the pair needs 824, a width of 800 stacks the columns; if it needs
// only 700, 760 still stacks them and 761 does not.
bool QorSlotsDialog::pairFits(int width) const { return width > 760 && width >= pairLeast_; }

void QorSlotsDialog::resizeEvent(QResizeEvent* event) {
  ZumbDialog::resizeEvent(event);
  // Compared with the width of the last build, not of the last resize, so resizing within one
  // arrangement costs no rebuild, while a slow drag across the limit is still noticed.
  if (pairFits(columnsWidth()) != pairFits(builtWidth_)) rebuild();
}

void QorSlotsDialog::rebuild() {
  const QorState state = container_.read(qorControllerProvider);
  const std::optional<QorMockVariant> demo = container_.read(qorDemoProvider);
  const DeviceModel family = container_.read(qorDeviceFamilyProvider);
  // Taken once, so that the arrangement chosen below and the comparison at the next resize rest on
  // the same number.
  builtWidth_ = columnsWidth();
  auto* content = new QWidget;
  QVBoxLayout* column = bareColumn(content);
  auto* heading = new QWidget;
  auto* wrap = new WrapLayout(heading, 8);
  wrap->setLeftAligned(true);
  wrap->addWidget(dialogTitle("qor-slots-title", qs(qorSlotsTitle(kinds_, family))));
  if (demo) wrap->addWidget(new QorBadge("DEMO · MOCK PEDAL"));
  if (state.caps) wrap->addWidget(new QorBadge(qs(state.caps->label())));
  column->addWidget(heading);
  column->addSpacing(8);
  column->addWidget(
      keyedText("qor-slots-description", qs(qorSlotsDescription(state.caps, kinds_)), kitLabelFont(13, 400), inkMutedOf));
  column->addSpacing(12);
  sideBySide_ = false;
  if (state.caps) {
    auto* columns = new QWidget;
    QVBoxLayout* stack = bareColumn(columns);
    std::vector<QWidget*> made;
    for (const QorKind kind : kinds_) {
      const int count = kind == QorKind::ir ? state.caps->irSlots : state.caps->cloneSlots;
      const auto found = state.names.find(kind);
      // A kind whose names have not been read gets an empty list, and all its rows show a dash.
      const std::vector<QorSlotName> names = found == state.names.end() ? std::vector<QorSlotName>{} : found->second;
      made.push_back(new SlotColumn(container_, this, kind, count, names, state.busy));
    }
    // Side by side, each column must still hold its rows' names whole.
    pairLeast_ = made.size() >= 2 ? 2 * std::max(made[0]->minimumSizeHint().width(), made[1]->minimumSizeHint().width()) +
                                        kColumnGap
                                  : 0;
    // Relies on pairLeast_ having just been set from the new columns. They share the width
    // equally, so the wider one counts twice: least widths of 360 and 400 need 2 * 400 + 24 = 824.
    // A single column is never paired, however wide the dialog is.
    sideBySide_ = made.size() >= 2 && pairFits(builtWidth_);
    std::size_t next = 0;
    if (sideBySide_) {
      auto* pair = new QHBoxLayout;
      pair->setContentsMargins(0, 0, 0, 0);
      pair->setSpacing(kColumnGap);
      pair->addWidget(made[0], 1, Qt::AlignTop);
      pair->addWidget(made[1], 1, Qt::AlignTop);
      stack->addLayout(pair);
      next = 2;
    }
    // Continues after the pair, or from the first column when there is none. The gap goes before
    // each column except the very first.
    for (; next < made.size(); ++next) {
      if (next > 0) stack->addSpacing(14);
      stack->addWidget(made[next]);
    }
    // The height limit is passed as a function rather than a number, so it can follow the window:
    // one 900 high allows 594.
    column->addWidget(
        new DialogScrollColumn(columns, [this] { return window() ? static_cast<int>(window()->height() * 0.66) : 500; }));
    column->addSpacing(14);
  }
  QHBoxLayout* buttons = bareRow(column);
  ProviderContainer* ref = &container_;
  const std::vector<QorKind> kinds = kinds_;
  std::function<void()> refresh;
  // Without capabilities, or while the controller is busy, the action stays empty and the button
  // starts nothing.
  if (state.caps && !state.busy) {
    // Captures the container and a copy of the kinds but not the dialog, because the reading may
    // go on after the dialog has closed.
    refresh = [ref, kinds] {
      detach(ref->notifier(qorControllerProvider).refreshNames(kinds), "reading the slot names");
    };
  }
  buttons->addWidget(dialogButton("qor-slots-refresh", "Refresh", std::move(refresh)));
  buttons->addStretch(1);
  buttons->addWidget(dialogButton("qor-slots-close", "Close", close_));
  // Put in place last, when the content is complete.
  body_.show(content);
}

QCoro::Task<void> openQorSlotsDialog(QWidget* context, ProviderContainer& container, std::vector<QorKind> kinds) {
  ProviderContainer* ref = &container;
  // The route is popped without a value and the answer is ignored; the task simply ends when the
  // dialog has closed.
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [ref, kinds](ZumbDialogRoute<bool> route) {
    return new QorSlotsDialog(*ref, kinds, [route] { route.pop(); });
  };
  co_await showZumbDialog<bool>(build, context);
}

}  // namespace zumbralo
