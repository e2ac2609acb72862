/*
 * Shows the pedal's Global EQ as a card and carries the user's edits back to it. A knob, switch,
 * curve dot or model pick becomes a whole new state in pending_, which the card shows at once and
 * hands to a queue after a short pause or immediately. One coroutine at a time drains that queue
 * through the Qor controller and can go on after the card is destroyed. Slot actions first wait
 * for the queue to run dry, so they act after the edits made before them. Provider changes lead to
 * refresh(), which makes the body's widgets again when the card's shape changes and otherwise
 * updates them in place.
 */
#include "zumbralo/ui/qor/qor_geq_section.h"

#include <algorithm>
#include <utility>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/qor/eq_curve.h"
#include "zumbralo/model/qor/eq_curve_view.h"
#include "zumbralo/ui/qor/qor_eq_curve.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_fx_gates.h"
#include "zumbralo/state/qor/qor_geq_state.h"
#include "zumbralo/theme/appearance_prefs.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/click_press.h"
#include "zumbralo/ui/kit/dialog_buttons.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_accessible.h"
#include "zumbralo/ui/kit/knob_control.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_notices.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_field.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {

namespace {

// Null while the assets have no value or carry a null pointer, so callers test the result before
// using it. Holding the returned pointer keeps the EQ models and the effect library alive for the
// length of the call.
std::shared_ptr<const DataAssets> assetsOf(ProviderContainer& c) {
  return c.read(dataAssetsProvider).value().value_or(nullptr);
}

// Reads the stored acknowledgement without asking. A write that goes on after the card is gone
// relies on it, as there is no widget left to put the question over.
bool riskAccepted(ProviderContainer& c) { return c.read(appearancePrefsProvider)->riskNoticeAcknowledged(); }

// A chip of the slot bar: filled and bold while active, outlined otherwise.
class GeqSlotChip : public QWidget {
 public:
  GeqSlotChip(QString label, bool active, bool narrow, std::function<void()> onTap)
      : label_(std::move(label)), active_(active), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("qor-geq-slot-%1").arg(label_));
    // The state is captured by value; a chip's active flag does not change after construction,
    // because the bar is made again instead.
    announceAsButton(this, [active] {
      QAccessible::State state;
      state.selectable = true;
      state.selected = active;
      return state;
    });
    setAccessibleName(QStringLiteral("Global EQ slot ") + label_);
    setCursor(Qt::PointingHandCursor);
    // 92 has to match chipLeast() of the bar, which decides from that number whether the chips fit
    // beside the buttons.
    setMinimumWidth(narrow ? 0 : 92);
    setFixedHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  bool active() const { return active_; }
  QSize sizeHint() const override {
    // The 24 px cover the 10 px text margin at both sides, the half-pixel inset of the outline and
    // a little spare. A label 30 px wide gives 54, which is raised to 64.
    return {std::max(64, QFontMetrics(font14()).horizontalAdvance(label_) + 24), 32};
  }
  QSize minimumSizeHint() const override { return {minimumWidth(), 32}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px outline on pixel centres, so it is drawn sharp and not
    // cut off at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (active_) {
      p.setPen(Qt::NoPen);
      p.setBrush(qcolor(theme.selectFill));
    } else {
      p.setPen(QPen(qcolor(theme.divider), 1));
      p.setBrush(Qt::NoBrush);
    }
    p.drawRoundedRect(r, 8, 8);
    QFont f = font14();
    f.setBold(active_);
    p.setFont(f);
    p.setPen(active_ ? qcolor(theme.selectInk) : qcolor(theme.ink));
    const QRectF text = r.adjusted(10, 0, -10, 0);
    p.drawText(text, Qt::AlignCenter, QFontMetrics(f).elidedText(label_, Qt::ElideRight, static_cast<int>(text.width())));
  }
  void mousePressEvent(QMouseEvent* event) override { takeClickPress(event, static_cast<bool>(onTap_)); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The tap counts on release and inside the chip, so dragging off before letting go calls it
    // off. The active chip has an empty onTap_ and ignores the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  static QFont font14() { return kitFont(14, 500); }
  QString label_;
  bool active_;
  std::function<void()> onTap_;
};

QString slotLabel(const std::optional<QorGeqSlotsState>& slots, int index) {
  // The two branches differ in type, so the result is a temporary optional whose life the
  // reference extends. The index must be 0 to 3; it is not checked here.
  const std::optional<QorGeqSlot>& slot = slots ? slots->entries[static_cast<std::size_t>(index)] : std::nullopt;
  // The number shown is one above the index: index 0 with the name "Club" gives "1 Club". A slot
  // that was not read shows its default name.
  return QStringLiteral("%1 ").arg(index + 1) +
         QString::fromStdString(slot ? slot->name : qorGeqSlotDefaultName(index));
}

}  // namespace

// ---- the slot bar ----

namespace {
// Pixels between the chip line and the button line when the bar needs two lines; heightForWidth()
// and resizeEvent() both count with it.
constexpr int kBarLineGap = 6;
}  // namespace

// Children get the bar as parent but no layout: resizeEvent() places them by hand, because the
// switch between one and two lines depends on the width.
QorGeqSlotBar::QorGeqSlotBar(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  setObjectName("qor-geq-slot-bar");
  for (int i = 0; i < 4; ++i) {
    const bool active = i == params_.active;
    std::function<void()> tap;
    // The active slot gets no action, so a click on it cannot recall it again and overwrite what
    // is being edited. The index is captured by value, as the loop variable is gone by the time of
    // the click.
    if (!active && params_.onSelect) tap = [select = params_.onSelect, i] { select(i); };
    chips_.push_back(new GeqSlotChip(params_.labels[static_cast<std::size_t>(i)], active, params_.narrow, tap));
    chips_.back()->setParent(this);
  }
  auto* rename = new ZumbIconButton({.icon = QStringLiteral("edit"),
                                     .onPressed = params_.onRename,
                                     .size = 18,
                                     .padding = {6, 6, 6, 6},
                                     .semanticLabel = QStringLiteral("Rename slot %1").arg(params_.active + 1)});
  rename->setObjectName("qor-geq-rename");
  rename->setParent(this);
  rename_ = rename;
  auto* copy = new ZumbButton({.label = QStringLiteral("Copy to…"), .onPressed = params_.onCopy, .height = 32,
                               .minWidth = params_.narrow ? 96.0 : 104.0});
  copy->setObjectName("qor-geq-copy");
  copy->setParent(this);
  copy_ = copy;
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Without this flag a parent layout would not ask heightForWidth(), and the second line would
  // get no room.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// The least width the chips are counted with. In the narrow form it is 0: the chips shrink and
// elide their labels.
int QorGeqSlotBar::chipLeast() const { return params_.narrow ? 0 : 92; }

int QorGeqSlotBar::actionsWidth() const { return rename_->sizeHint().width() + gap() + copy_->sizeHint().width(); }

int QorGeqSlotBar::gap() const { return params_.narrow ? 4 : 6; }

// Four chips, the three gaps between them, one gap before the buttons, then the buttons. In the
// wide form that is 4 × 92 + 18 + 6 = 392 px plus actionsWidth(); in the narrow form 16 px plus
// actionsWidth().
bool QorGeqSlotBar::oneLine(int width) const {
  return width >= 4 * chipLeast() + 3 * gap() + gap() + actionsWidth();
}

// Chips are 32 px high, and the button line is at least that. With buttons no higher than 32 the
// bar is 32 px on one line and 32 + 6 + 32 = 70 px on two.
int QorGeqSlotBar::heightForWidth(int width) const {
  const int line = std::max({32, rename_->sizeHint().height(), copy_->sizeHint().height()});
  return oneLine(width) ? line : 32 + kBarLineGap + line;
}

QSize QorGeqSlotBar::sizeHint() const {
  int chips = 3 * gap();
  for (const QWidget* chip : chips_) chips += chip->sizeHint().width();
  const int width = chips + gap() + actionsWidth();
  return {width, heightForWidth(width)};
}

// The least width is that of the two-line form, the wider of the chip line and the button line.
// For the wide form the chip line needs 4 × 92 + 18 = 386 px, which is below the one-line limit,
// so the height returned is that of two lines.
QSize QorGeqSlotBar::minimumSizeHint() const {
  const int width = std::max(4 * chipLeast() + 3 * gap(), actionsWidth());
  return {width, heightForWidth(width)};
}

void QorGeqSlotBar::resizeEvent(QResizeEvent*) {
  const bool one = oneLine(width());
  // Takes the chip line and the gap off again, which leaves the height of the line holding the
  // buttons in both forms.
  const int line = heightForWidth(width()) - (one ? 0 : 32 + kBarLineGap);
  const int chipsRoom = one ? width() - gap() - actionsWidth() : width();
  // The division rounds down, so up to 3 px stay free at the right. On two lines at 400 px in the
  // wide form: (400 - 18) / 4 = 95, with chips at 0, 101, 202 and 303, ending at 398.
  const int chipWidth = std::max(0, (chipsRoom - 3 * gap()) / 4);
  const int chipTop = one ? (line - 32) / 2 : 0;
  for (std::size_t i = 0; i < chips_.size(); ++i) {
    chips_[i]->setGeometry(static_cast<int>(i) * (chipWidth + gap()), chipTop, chipWidth, 32);
  }
  const int actionsTop = one ? 0 : 32 + kBarLineGap;
  const QSize copy = copy_->sizeHint();
  const QSize rename = rename_->sizeHint();
  // The buttons are laid from the right edge inwards, copy first, since the place of rename
  // follows from copy's x. Each is centred in its line.
  copy_->setGeometry(width() - copy.width(), actionsTop + (line - copy.height()) / 2, copy.width(), copy.height());
  rename_->setGeometry(copy_->x() - gap() - rename.width(), actionsTop + (line - rename.height()) / 2, rename.width(),
                       rename.height());
}

// ---- the copy dialog ----

QorGeqCopyDialog::QorGeqCopyDialog(QString activeLabel, std::vector<std::pair<int, QString>> others,
                                   std::function<void(int)> chosen, std::function<void()> cancel, QWidget* parent)
    : QWidget(parent) {
  setObjectName("qor-geq-copy-dialog");
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(dialogTitle("qor-geq-copy-title", QStringLiteral("Copy the Global EQ to…")));
  column->addSpacing(10);
  column->addWidget(keyedText("qor-geq-copy-text",
                              QStringLiteral("The EQ of ") + activeLabel +
                                  QStringLiteral(" replaces the EQ of the slot you pick (its name stays)."),
                              kitLabelFont(14, 400), inkMutedOf));
  column->addSpacing(14);
  // The pair holds the slot's index, not the row's position. With slot 1 active the rows are 0, 2
  // and 3, and the third button reports 3. The callback is copied into the buttons, as the
  // constructor's arguments are gone when one is pressed.
  for (const auto& [index, label] : others) {
    auto* button = new ZumbButton({.label = label, .onPressed = [chosen, index = index] { chosen(index); }, .height = 36});
    button->setObjectName(QStringLiteral("qor-geq-copy-to-%1").arg(index));
    column->addWidget(button);
    column->addSpacing(6);
  }
  column->addSpacing(10);
  auto* close = new ZumbButton({.label = QStringLiteral("Cancel"), .onPressed = std::move(cancel), .height = 36, .minWidth = 90});
  close->setObjectName("qor-geq-copy-cancel");
  dialogButtonRow(column, {close});
}

// ---- the slot name dialog ----

QorGeqSlotNameDialog::QorGeqSlotNameDialog(int slot, QString name, int nameMax, std::function<void(QString)> done,
                                           std::function<void()> cancel, QWidget* parent)
    : QWidget(parent) {
  setObjectName("qor-geq-name-dialog");
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(dialogTitle("qor-geq-name-title", QStringLiteral("Rename Global EQ slot %1").arg(slot + 1)));
  column->addSpacing(14);
  QHBoxLayout* line = bareRow(column);
  line->addWidget(keyedText("qor-geq-name-label", QStringLiteral("Name"), kitLabelFont(13, 600)));
  line->addStretch(1);
  // The present name passes the same filter as typed text, so the counter and the field start from
  // a text that fits the rules of a slot name.
  const QString start = QString::fromStdString(qorGeqNameFilter(name.toStdString(), nameMax));
  KitText* counter =
      keyedText("qor-geq-name-counter", QStringLiteral("%1/%2").arg(start.size()).arg(nameMax), kitLabelFont(12, 400), inkMutedOf);
  line->addWidget(counter);
  column->addSpacing(6);

  auto* controller = new TextEditingController(start, this);
  auto* ok = new ZumbButton({.label = QStringLiteral("OK"), .height = 36, .minWidth = 90});
  ok->setObjectName("qor-geq-name-ok");
  // Judges the trimmed text, the same text that submit hands on. The counter, by contrast, counts
  // the spaces at the ends too.
  const auto valid = [nameMax](const QString& text) {
    return qorGeqNameValid(text.trimmed().toStdString(), nameMax);
  };
  // Checks the name again because Enter in the field comes here directly, whatever state the OK
  // button is in.
  const auto submit = [controller, done, valid] {
    if (valid(controller->text())) done(controller->text().trimmed());
  };
  // OK is enabled by having an action and disabled by a null one, so its parameters are set anew
  // after each change of the text.
  const auto update = [ok, counter, nameMax, valid, submit](const QString& text) {
    counter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(nameMax));
    ok->setParams({.label = QStringLiteral("OK"), .onPressed = valid(text) ? std::function<void()>(submit) : nullptr,
                   .height = 36, .minWidth = 90});
  };
  auto* field = new ZumbField({.controller = controller,
                               .autofocus = true,
                               .maxLength = nameMax,
                               .hint = QStringLiteral("e.g. Bar Roma"),
                               .onChanged =
                                   [controller, nameMax, update](const QString& text) {
                                     // Characters the filter refuses are taken out as they are
                                     // typed or pasted. The text is written back only when it
                                     // differs, as setting it moves the cursor to the end and
                                     // would disturb typing in the middle.
                                     const QString filtered = QString::fromStdString(qorGeqNameFilter(text.toStdString(), nameMax));
                                     if (filtered != text) {
                                       controller->setText(filtered);  // the cursor at its end
                                     }
                                     update(filtered);
                                   },
                               .onSubmitted = [submit](const QString&) { submit(); }});
  field->setObjectName("qor-geq-name-field");
  column->addWidget(field);
  column->addSpacing(8);
  column->addWidget(keyedText("qor-geq-name-note",
                              QStringLiteral("Up to %1 characters: letters, digits, spaces and plain punctuation (no accents).")
                                  .arg(nameMax),
                              kitLabelFont(12, 400), inkMutedOf));
  column->addSpacing(18);
  auto* close = new ZumbButton({.label = QStringLiteral("Cancel"), .onPressed = std::move(cancel), .height = 36, .minWidth = 90});
  close->setObjectName("qor-geq-name-cancel");
  dialogButtonRow(column, {close, ok});
  // OK was made without an action; this first call enables it when the starting name is already
  // valid.
  update(start);
}

// Ends with the index of the picked slot, or empty when the dialog was cancelled. The arguments
// are copied into the builder, so it does not depend on the caller's variables.
QCoro::Task<std::optional<int>> showQorGeqCopyDialog(QWidget* context, QString activeLabel,
                                                     std::vector<std::pair<int, QString>> others) {
  std::function<QWidget*(ZumbDialogRoute<int>)> build = [activeLabel, others](ZumbDialogRoute<int> route) {
    auto* page = new QorGeqCopyDialog(activeLabel, others, [route](int i) { route.pop(i); }, [route] { route.pop(); });
    return new ZumbDialog(page, {.maxWidth = 440, .padding = kDialogPadding});
  };
  co_return co_await showZumbDialog<int>(build, context);
}

// Ends with the trimmed, valid name, or empty when the dialog was cancelled.
QCoro::Task<std::optional<QString>> showQorGeqSlotNameDialog(QWidget* context, int slot, QString name, int nameMax) {
  std::function<QWidget*(ZumbDialogRoute<QString>)> build = [slot, name, nameMax](ZumbDialogRoute<QString> route) {
    auto* page = new QorGeqSlotNameDialog(
        slot, name, nameMax, [route](QString n) { route.pop(std::move(n)); }, [route] { route.pop(); });
    return new ZumbDialog(page, {.maxWidth = 440, .padding = kDialogPadding});
  };
  co_return co_await showZumbDialog<QString>(build, context);
}

// ---- the card ----

// The writes of one card: one at a time, the latest waiting edit next. It outlives the card, so
// that what the user saw set still reaches the pedal after the card went.
struct QorGlobalEqSection::CommitQueue {
  // Holds one edit: a newer one replaces it unsent. With A being written while B and then C
  // arrive, the pedal gets A and C. That loses nothing, because an edit is a whole state and not a
  // difference.
  std::optional<QorGeqState> queued;
  // True while a runQorGeqCommits() is draining the queue. Whoever fills `queued` starts one only
  // when this is false; two at once could write out of order.
  bool running = false;
  // Completes when the present run has emptied the queue; flush() waits on it. Each run leaves a
  // new one behind for the next.
  Completer<bool> idle;
};

// What decides which widgets the body holds. refresh() rebuilds only when one of these fields
// changes, so a knob being dragged survives the refresh its own edit causes. A new condition in
// rebuild() that picks widgets needs a field here, or the body would stay as it was.
struct QorGlobalEqSection::Shape {
  bool supported = false;
  bool loaded = false;
  bool hasState = false;
  QorGeqModel model = QorGeqModel::studio;
  bool narrow = false;
  bool offerAll = false;
  bool operator==(const Shape&) const = default;
};

// Drains the queue: takes the waiting edit, makes sure the risk notice is accepted, writes, then
// tells the card if it is still there. The queue is shared and the card is held by a QPointer, so
// the card may go during any wait; `view` has to be tested again after each co_await.
QCoro::Task<void> runQorGeqCommits(ProviderContainer& container, std::shared_ptr<QorGlobalEqSection::CommitQueue> queue,
                                   QPointer<QorGlobalEqSection> view) {
  queue->running = true;
  while (queue->queued) {
    const QorGeqState state = *queue->queued;
    // Emptied before the first wait, so an edit arriving during the question or the write is seen
    // as new by the next pass of the loop.
    queue->queued.reset();
    bool accepted = false;
    if (view) {
      accepted = co_await ensureQorRiskAcknowledged(view, container);
    } else {
      // With no card to ask over, the stored answer decides, and an edit without it is dropped.
      accepted = riskAccepted(container);
    }
    if (!accepted) {
      // Refused: the card goes back to the pedal's state, but only if it still shows this very
      // edit. A newer one has its own pause or place in the queue and must stay.
      if (view && view->pending_ == state) {
        view->pending_.reset();
        view->refresh();
      }
      continue;
    }
    const QorOpResult result = co_await container.notifier(qorControllerProvider).writeGlobalEq(state);
    if (view) {
      // The written state stops covering the provider's state, after a failure too, so that the
      // refresh shows what the app knows of the pedal. When the user has moved on during the
      // write, pending_ differs and is kept, and the knob does not jump back.
      if (view->pending_ == state) view->pending_.reset();
      view->refresh();
      if (!result.ok) {
        // Detached, so that an open message does not hold up the next write.
        detach(showQorMessage(view, QStringLiteral("Global EQ not changed"), QString::fromStdString(result.message), true),
               "showing a Global EQ failure");
      }
    } else if (!result.ok) {
      // The card is gone, so the failure goes to the status text of the preset load instead of a
      // message box.
      container.set(presetLoadStatusProvider, std::optional<std::string>("Global EQ not changed: " + result.message));
    }
  }
  // Cleared before the waiters are woken: one that queues another edit at once must find it false,
  // or it would start no run and the edit would stay unsent.
  queue->running = false;
  // The new completer is in place before the old one completes, so a waiter that resumes inside
  // complete() and starts another run does not meet a finished one.
  Completer<bool> idle = queue->idle;
  queue->idle = Completer<bool>();
  idle.complete(true);
}

// timer_ runs on *clock_, so clock_ has to be declared before it in the class. The two containers
// stay in the column for the card's whole life; refresh() and rebuild() exchange only what is
// inside them.
QorGlobalEqSection::QorGlobalEqSection(ProviderContainer& container, QWidget* parent)
    : QWidget(parent),
      container_(container),
      clock_(container.read(clockProvider)),
      timer_(*clock_),
      queue_(std::make_shared<CommitQueue>()) {
  setObjectName("qor-geq-section");
  QVBoxLayout* column = bareColumn(this);
  column->setSpacing(12);
  slotBarSlot_ = new QWidget;
  slotBarSlot_->setObjectName("qor-geq-slot-bar-slot");
  bareColumn(slotBarSlot_);
  column->addWidget(slotBarSlot_);
  body_ = new QWidget;
  body_->setObjectName("qor-geq-body");
  bareColumn(body_)->setSpacing(12);
  column->addWidget(body_);

  const auto again = [this](const auto&) { refresh(); };
  // A change of what the pedal supports calls for a new read from it, whereas the other providers
  // below only need the card drawn again.
  const auto reread = [this](const bool&) { read(); };
  bindProvider(this, container, qorGeqSupportedProvider, std::function<void(const bool&)>(reread), false);
  bindProvider(this, container, qorGeqSlotsSupportedProvider, std::function<void(const bool&)>(reread), false);
  bindProvider(this, container, qorGeqProvider, std::function<void(const std::optional<QorGeqState>&)>(again), false);
  bindProvider(this, container, qorGeqSlotsProvider, std::function<void(const std::optional<QorGeqSlotsState>&)>(again),
               false);
  bindProvider(this, container, qorDeviceFamilyProvider, std::function<void(const DeviceModel&)>(again), false);
  bindProvider(this, container, qorFxExtrasSupportedProvider, std::function<void(const bool&)>(again), false);
  bindProvider(this, container, dataAssetsProvider,
               std::function<void(const AsyncValue<std::shared_ptr<const DataAssets>>&)>(again), false);
  // First shows what the providers already hold, or the reading text, then asks the pedal; the
  // answers come back through the bindings.
  refresh();
  read();
}

QorGlobalEqSection::~QorGlobalEqSection() {
  // An edit still waiting for its pause was seen by the user: it goes without the card.
  if (timer_.isActive() && pending_) {
    timer_.stop();
    queue_->queued = pending_;
  }
  // A run already under way takes the edit by itself, since it shares the queue. Otherwise one is
  // started with no view, so that it does not touch the card being destroyed.
  if (queue_->queued && !queue_->running) {
    detach(runQorGeqCommits(container_, queue_, nullptr), "writing the Global EQ");
  }
}

void QorGlobalEqSection::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The window's width is known once the card is placed in it.
  if (builtShape_ && builtShape_->narrow != narrow()) refresh();
}

// Judged by the top-level window and not by the card's own width. In the constructor the card may
// not be in its window yet, which is why resizeEvent() checks the answer again.
bool QorGlobalEqSection::narrow() const { return window()->width() < narrowBelow; }

// The user's unsent or unconfirmed edit comes before the pedal's state. Without that the controls
// would jump back to the old value between an edit and the end of its write.
std::optional<QorGeqState> QorGlobalEqSection::shown() const {
  if (pending_) return pending_;
  return container_.read(qorGeqProvider);
}

void QorGlobalEqSection::read() {
  // A new read drops an edit still waiting for its pause: the pedal's state shows again.
  if (timer_.isActive()) {
    timer_.stop();
    pending_.reset();
    refresh();
  }
  // An edit already handed to the queue is not affected by a read; only one still in its pause was
  // dropped above.
  if (!container_.read(qorGeqSupportedProvider)) return;
  const bool slots = container_.read(qorGeqSlotsSupportedProvider);
  // The lambda captures nothing and takes its values as parameters, because those live in the
  // coroutine's own frame. Captures would live in `run`, which is gone when read() returns while
  // the coroutine still waits. The two reads go one after the other.
  std::function<QCoro::Task<void>(ProviderContainer&, bool)> run = [](ProviderContainer& c,
                                                                      bool withSlots) -> QCoro::Task<void> {
    (void)co_await c.notifier(qorControllerProvider).readGlobalEq();
    if (withSlots) (void)co_await c.notifier(qorControllerProvider).readGlobalEqSlots();
  };
  detach(run(container_, slots), "reading the Global EQ");
}

// The common way in for knobs, toggles and curve dots. It starts from shown(), so turning a second
// knob during the pause keeps the first knob's new value. An index the model does not have is
// ignored.
void QorGlobalEqSection::setValue(std::int64_t index, double value) {
  const std::shared_ptr<const DataAssets> assets = assetsOf(container_);
  const std::optional<QorGeqState> state = shown();
  if (!assets || !state) return;
  const std::vector<QorGeqParam> params = qorGeqParamsOf(state->model, assets->qorEqModels);
  const auto knob = std::find_if(params.begin(), params.end(), [&](const QorGeqParam& p) { return p.algId == index; });
  if (knob == params.end()) return;
  std::map<std::int64_t, double> values = state->values;
  // Snapped to the parameter's own steps, so that a dot dragged on the curve lands on a value the
  // knob can show as well.
  values[index] = knob->snap(value).toDouble();
  edit(state->copyWith(std::nullopt, values), false);
}

// Takes the edit into the display at once and sends it either now (switch, model) or after the
// pause (values). Each call stops the timer first, so a knob going through 10, 11 and 12 within
// the pause leads to a single write with 12.
void QorGlobalEqSection::edit(QorGeqState state, bool now) {
  const bool changed = pending_ != state;
  pending_ = state;
  timer_.stop();
  if (now) {
    enqueue(state);
  } else {
    timer_.start(debounce, [this] {
      // Reads pending_ when the pause ends, not the state this timer was started with. The timer
      // belongs to the card, so the captured `this` is valid here.
      if (pending_) enqueue(*pending_);
    });
  }
  // Comes after pending_ is set, as refresh() draws from shown(). An edit equal to the one already
  // pending restarts the pause but changes nothing on screen.
  if (changed) refresh();
}

// Replaces an edit that has not been taken yet. When a run is under way its loop finds the new
// edit; a second run is not started.
void QorGlobalEqSection::enqueue(QorGeqState state) {
  queue_->queued = std::move(state);
  if (!queue_->running) detach(runQorGeqCommits(container_, queue_, this), "writing the Global EQ");
}

// Ends once no edit waits or is being written; it says nothing about whether the writes succeeded.
// After the wait it touches no member, because the card may be gone by then; the caller checks
// that.
QCoro::Task<void> QorGlobalEqSection::flush() {
  if (timer_.isActive() && pending_) {
    timer_.stop();
    enqueue(*pending_);
  }
  if (queue_->running) {
    // A copy is needed: the run puts a new completer in the queue before it completes this one,
    // and the card holding queue_ may be destroyed during the wait.
    Completer<bool> idle = queue_->idle;
    (void)co_await idle;
  }
}

// The common frame of recall, rename and copy: the risk question, the waiting edits, then the
// action. The flush has to come before `op`; otherwise a knob edit still in its pause would be
// written after a recall and replace the EQ just recalled.
QCoro::Task<void> QorGlobalEqSection::slotAction(std::function<QCoro::Task<QorOpResult>()> op, QString failureTitle) {
  // Taken before the first wait, as `this` may not be used after one until `self` has been tested.
  const QPointer<QorGlobalEqSection> self(this);
  const bool accepted = co_await ensureQorRiskAcknowledged(this, container_);
  if (!accepted || !self) co_return;
  co_await flush();
  if (!self) co_return;
  const QorOpResult result = co_await op();
  if (!self || result.ok) co_return;
  co_await showQorMessage(self, failureTitle, QString::fromStdString(result.message), true);
}

void QorGlobalEqSection::startSlotAction(std::function<QCoro::Task<QorOpResult>()> op, QString failureTitle) {
  detach(slotAction(std::move(op), std::move(failureTitle)), "a Global EQ slot action");
}

void QorGlobalEqSection::rename() {
  const std::optional<QorGeqSlotsState> slots = container_.read(qorGeqSlotsProvider);
  if (!slots) return;
  const int active = slots->info.active;
  const std::optional<QorGeqSlot>& slot = slots->entries[static_cast<std::size_t>(std::clamp(active, 0, 3))];
  const QString name = QString::fromStdString(slot ? slot->name : qorGeqSlotDefaultName(active));
  std::function<QCoro::Task<void>(QPointer<QorGlobalEqSection>, int, QString, int)> run =
      [](QPointer<QorGlobalEqSection> self, int index, QString current, int max) -> QCoro::Task<void> {
    const std::optional<QString> chosen = co_await showQorGeqSlotNameDialog(self, index, current, max);
    // Cancelled, or the card went while the dialog was open. The dialog is awaited here, so the
    // risk question follows it and is not put to a user who cancels.
    if (!chosen || !self) co_return;
    ProviderContainer& c = self->container_;
    std::string newName = chosen->toStdString();
    // The action captures the container and plain values but not the card, so it holds nothing
    // that goes with the card.
    self->startSlotAction(
        [&c, index, newName]() { return c.notifier(qorControllerProvider).renameGlobalEqSlot(index, newName); },
        QStringLiteral("Global EQ slot not renamed"));
  };
  detach(run(this, active, name, slots->info.nameMax), "renaming a Global EQ slot");
}

void QorGlobalEqSection::copy() {
  const std::optional<QorGeqSlotsState> slots = container_.read(qorGeqSlotsProvider);
  if (!slots) return;
  const int active = slots->info.active;
  std::vector<std::pair<int, QString>> others;
  for (int i = 0; i < 4; ++i) {
    // The active slot is left out, being the source of the copy. The index travels with the label
    // because the list has a hole in it.
    if (i != active) others.emplace_back(i, slotLabel(slots, i));
  }
  std::function<QCoro::Task<void>(QPointer<QorGlobalEqSection>, QString, std::vector<std::pair<int, QString>>)> run =
      [](QPointer<QorGlobalEqSection> self, QString label,
         std::vector<std::pair<int, QString>> targets) -> QCoro::Task<void> {
    const std::optional<int> target = co_await showQorGeqCopyDialog(self, label, targets);
    if (!target || !self) co_return;
    // Read after the dialog closed, so the EQ copied is the one on screen at that moment, an edit
    // in its pause included.
    const std::optional<QorGeqState> state = self->shown();
    const std::shared_ptr<const DataAssets> assets = assetsOf(self->container_);
    if (!state || !assets) co_return;
    Bytes payload;
    std::optional<QString> failure;
    try {
      payload = qorGeqPayloadOf(*state, assets->qorEqModels);
    } catch (const std::exception& e) {
      // C++ allows no co_await inside a catch block, so the text is carried out of it and shown
      // below.
      failure = QString::fromUtf8(e.what());
    }
    if (failure) {
      co_await showQorMessage(self, QStringLiteral("Global EQ not copied"), *failure, true);
      co_return;
    }
    ProviderContainer& c = self->container_;
    const int slot = *target;
    // The payload is captured by value: what the user turns during the risk question or the flush
    // does not change the copy.
    self->startSlotAction([&c, slot, payload]() { return c.notifier(qorControllerProvider).writeGlobalEqSlot(slot, payload); },
                          QStringLiteral("Global EQ not copied"));
  };
  detach(run(this, slotLabel(slots, active), others), "copying the Global EQ");
}

// Brings the card in line with the providers and pending_, and may be called at any time. It makes
// the slot bar again, rebuilds the body if its shape changed, then sets the values on the widgets
// that are there.
void QorGlobalEqSection::refresh() {
  const bool supported = container_.read(qorGeqSupportedProvider);
  const std::shared_ptr<const DataAssets> assets = assetsOf(container_);
  const std::optional<QorGeqState> state = (supported && assets) ? shown() : std::nullopt;
  const DeviceModel family = container_.read(qorDeviceFamilyProvider);
  // Without a state the model reads as studio; hasState keeps that apart from a pedal that really
  // runs studio, so the first state still causes a rebuild.
  Shape shape{.supported = supported,
              .loaded = assets != nullptr,
              .hasState = state.has_value(),
              .model = state ? state->model : QorGeqModel::studio,
              .narrow = narrow(),
              .offerAll = family == DeviceModel::torvane2 || family == DeviceModel::emberCrate ||
                          container_.read(qorFxExtrasSupportedProvider)};

  // The slot bar: made again each time, its chips are cheap.
  QLayout* slotColumn = slotBarSlot_->layout();
  while (QLayoutItem* item = slotColumn->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Hidden at once, as deleteLater() leaves the widget alive until the event loop runs. The
      // delay matters because the refresh may have been started from a widget in this bar.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const std::optional<QorGeqSlotsState> slots = container_.read(qorGeqSlotsProvider);
  // The bar needs a state as well as the slots, since copying takes its payload from the state
  // shown.
  const bool slotBar = supported && assets && container_.read(qorGeqSlotsSupportedProvider) && slots && state;
  slotBarSlot_->setVisible(slotBar);
  if (slotBar) {
    // Clamped so that one chip is marked and the labels fit the four chips, whatever number the
    // pedal gave.
    QorGeqSlotBar::Params bar{.active = std::clamp(slots->info.active, 0, 3), .narrow = shape.narrow};
    for (int i = 0; i < 4; ++i) bar.labels[static_cast<std::size_t>(i)] = slotLabel(slots, i);
    ProviderContainer& c = container_;
    bar.onSelect = [this, &c](int slot) {
      startSlotAction([&c, slot]() { return c.notifier(qorControllerProvider).recallGlobalEqSlot(slot); },
                      QStringLiteral("Global EQ slot not recalled"));
    };
    bar.onRename = [this] { rename(); };
    bar.onCopy = [this] { copy(); };
    auto* view = new QorGeqSlotBar(std::move(bar));
    slotColumn->addWidget(view);
    view->show();
  }

  if (!builtShape_ || !(*builtShape_ == shape)) {
    // Stored before the call, because rebuild() reads builtShape_ to know what to make.
    builtShape_ = std::make_unique<Shape>(shape);
    rebuild();
  }
  // Below here onSwitch_ exists: a state with assets means the shape had support, assets and a
  // state, and for that shape rebuild() makes the switch.
  if (!state || !assets) return;

  // The values, in place.
  onSwitch_->setParams({.value = state->on,
                        .onChanged = [this](bool on) {
                          // Starts from the state shown at the moment of the click, not at the
                          // time of this refresh, and is sent without a pause. The values stay as
                          // they are.
                          if (const std::optional<QorGeqState> s = shown()) edit(s->copyWith(on, std::nullopt), true);
                        },
                        .height = 26});
  const std::vector<QorGeqParam> params = qorGeqParamsOf(state->model, assets->qorEqModels);
  // The value in the state, else the parameter's default, else 0. A state need not hold an entry
  // for each parameter.
  const auto valueOf = [&](std::int64_t index) {
    if (auto it = state->values.find(index); it != state->values.end()) return it->second;
    for (const QorGeqParam& p : params) {
      if (p.algId == index) return p.defaultValue.toDouble();
    }
    return 0.0;
  };
  for (auto& [index, knob] : knobs_) {
    // The present parameters are copied and only the value is exchanged, so label, range and
    // callbacks stay as rebuild() set them.
    KnobControl::Params p = knob->params();
    p.value = valueOf(index);
    knob->setParams(std::move(p));
  }
  for (auto& [index, toggle] : switches_) {
    ZumbToggle::Params p = toggle->params();
    // Switches travel as numbers: setValue() gets 1 or 0, and from 0.5 up the value counts as on.
    p.value = valueOf(index) >= 0.5;
    toggle->setParams(std::move(p));
  }
  if (curve_) {
    EqCurve::Params p = curve_->params();
    p.on = state->on;
    // The curve gets a value for each parameter, with defaults where the state has none, so that
    // it matches the knobs.
    for (const QorGeqParam& param : params) p.values[param.algId] = valueOf(param.algId);
    curve_->setParams(std::move(p));
  }
}

// Makes the body for builtShape_, which must be set. Values here are only starting ones; refresh()
// puts in the real ones right after, so this is to be called from there.
void QorGlobalEqSection::rebuild() {
  QLayout* column = body_->layout();
  while (QLayoutItem* item = column->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // A pick in the model dropdown leads here from that dropdown's own callback, so the widget
      // must not be deleted on the spot.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  // The old widgets are on their way out, so each pointer to them is cleared. The early returns
  // below leave them empty, and a model without a curve leaves curve_ null, which refresh() tests.
  curve_ = nullptr;
  onSwitch_ = nullptr;
  model_ = nullptr;
  knobs_.clear();
  switches_.clear();
  const Shape& shape = *builtShape_;
  if (!shape.supported || !shape.loaded) return;
  if (!shape.hasState) {
    auto* reading = keyedText("qor-geq-reading", QStringLiteral("Reading the Global EQ from the pedal…"),
                              kitLabelFont(13, 400), inkMutedOf);
    column->addWidget(reading);
    reading->show();
    return;
  }
  const std::shared_ptr<const DataAssets> assets = assetsOf(container_);
  // Holds a value here: hasState was worked out from the same shown() in the refresh() that called
  // this.
  const std::optional<QorGeqState> state = shown();
  const QorEqModels& eqModels = assets->qorEqModels;

  onSwitch_ = new ZumbToggle({.height = 26});
  onSwitch_->setObjectName("qor-geq-on");
  auto* head = new QorRow(
      {.label = QStringLiteral("Global EQ"),
       .control = onSwitch_,
       .caption = QStringLiteral("One EQ for every preset, after the whole chain"),
       .info = QStringLiteral(
           "It shapes the guitar, the looper and USB WET, never the clean DI and not the music you play over Bluetooth "
           "or USB. Use it to fit the pedal to an amp, a PA or headphones without touching your presets. The models "
           "and knobs are the ones of the EQ block (GT EQ 2 and Bass EQ need QOR 1.0); drag the dots on the curve or "
           "turn the knobs. Also on the pedal: Settings → G-EQ."),
       .infoAnchor = QStringLiteral("global-eq"),
       .container = &container_});
  head->setObjectName("qor-geq-row");
  column->addWidget(head);

  ZumbDropdownParams<int> models{.value = wire(shape.model), .width = shape.narrow ? 170.0 : 200.0};
  for (QorGeqModel m : qorGeqModelsOffered(shape.offerAll)) models.items.push_back({QString::fromStdString(label(m)), wire(m)});
  // A model the pedal already runs is listed even when it is not on offer, so that the dropdown
  // has an entry for its present value.
  if (needsAllModels(shape.model) && !shape.offerAll) {
    models.items.push_back({QString::fromStdString(label(shape.model)), wire(shape.model)});
  }
  models.onChanged = [this](int byte) {
    const std::optional<QorGeqModel> chosen = qorGeqModelByWire(byte);
    const std::optional<QorGeqState> s = shown();
    const std::shared_ptr<const DataAssets> a = assetsOf(container_);
    // Picking the present model again does nothing; without this test it would reset the user's
    // values to the defaults.
    if (!chosen || !s || !a || *chosen == s->model) return;
    // Another model has its own parameters, so the old values are not carried over; only the
    // on/off state is. The edit is sent without a pause and its refresh rebuilds the knobs.
    edit(QorGeqState::defaults(*chosen, a->qorEqModels, s->on), true);
  };
  model_ = new ZumbDropdown<int>(std::move(models));
  model_->setObjectName("qor-geq-model");
  auto* modelRow = new QorRow({.label = QStringLiteral("Model"), .control = model_, .stackNarrow = true,
                               .container = &container_});
  modelRow->setObjectName("qor-geq-model-row");
  column->addWidget(modelRow);

  const std::optional<std::int64_t> fxId = qorGeqFxId(shape.model, eqModels);
  const std::vector<QorGeqParam> knobs = qorGeqParamsOf(shape.model, eqModels);
  const EffectDefinition* definition = fxId ? assets->library.find(*fxId) : nullptr;
  std::map<std::int64_t, EffectParameter> parameters;
  // Gives each knob a parameter description: the one of the EQ effect in the library where its
  // algId matches, else one made from the EQ model's own name, range and step. The loop over the
  // knobs below relies on an entry for each of them.
  for (const QorGeqParam& k : knobs) {
    const EffectParameter* found = nullptr;
    if (definition) {
      for (const EffectParameter& p : definition->alg) {
        if (p.algId == k.algId) found = &p;
      }
    }
    if (found) {
      parameters[k.algId] = *found;
    } else {
      EffectParameter made;
      made.name = k.name;
      made.algId = k.algId;
      made.defaultValue = k.defaultValue;
      made.min = k.min;
      made.max = k.max;
      made.step = k.step;
      parameters[k.algId] = made;
    }
  }
  // Not each model needs to have a curve; without one the knobs stand alone. Dragging a dot goes
  // through setValue() like a turn of a knob, and the refresh that follows moves the knob along.
  if (std::shared_ptr<const EqCurveModel> model = eqCurveModelFor(fxId, &eqModels)) {
    curve_ = new EqCurve({.model = std::move(model),
                          .parameters = parameters,
                          .onChanged = [this](std::int64_t index, double value) { setValue(index, value); },
                          .on = state->on,
                          .interactive = true,
                          .height = shape.narrow ? 140.0 : 150.0,
                          .compact = shape.narrow});
    column->addWidget(curve_);
  }

  auto* knobArea = new QWidget;
  knobArea->setObjectName("qor-geq-knobs");
  // The layout installs itself on knobArea, which is how knobArea->layout() finds it below; the
  // variable itself is not needed.
  auto* wrap = new WrapLayout(knobArea, shape.narrow ? 6 : 10, 6);
  (void)wrap;
  const double size = shape.narrow ? 80 : 84;
  for (const QorGeqParam& k : knobs) {
    const EffectParameter& p = parameters[k.algId];
    const std::int64_t index = k.algId;
    // An on/off parameter gets a toggle with its name below, in a cell as wide as a knob so that
    // the rows stay even. It is kept in switches_ and not in knobs_, as refresh() sets it from a
    // threshold.
    if (p.widgetType == WidgetType::toggle) {
      auto* cell = new QWidget;
      cell->setObjectName(QStringLiteral("qor-geq-knob-%1").arg(index));
      cell->setFixedWidth(static_cast<int>(size));
      QVBoxLayout* cellColumn = bareColumn(cell);
      cellColumn->setSpacing(6);
      auto* toggle = new ZumbToggle({.onChanged = [this, index](bool on) { setValue(index, on ? 1 : 0); }, .height = 26});
      cellColumn->addWidget(toggle, 0, Qt::AlignHCenter);
      cellColumn->addWidget(keyedText("qor-geq-knob-label", QString::fromStdString(k.name), kitLabelFont(12, 500)), 0,
                            Qt::AlignHCenter);
      switches_.emplace_back(index, toggle);
      knobArea->layout()->addWidget(cell);
      continue;
    }
    auto* knob = new KnobControl({.display = eqKnobDisplay(fxId, index, eqModels),
                                  .value = k.defaultValue.toDouble(),
                                  .min = p.min ? p.min->toDouble() : 0,
                                  .max = p.max ? p.max->toDouble() : 100,
                                  .step = p.step ? p.step->toDouble() : 1,
                                  .label = QString::fromStdString(k.name),
                                  .onChanged = [this, index](double v) { setValue(index, v); },
                                  .enabled = true,
                                  .size = size});
    knob->setObjectName(QStringLiteral("qor-geq-knob-%1").arg(index));
    knobs_.emplace_back(index, knob);
    knobArea->layout()->addWidget(knob);
  }
  auto* centred = new QWidget;
  auto* centreRow = new QHBoxLayout(centred);
  centreRow->setContentsMargins(0, 0, 0, 0);
  centreRow->addWidget(knobArea, 1);
  column->addWidget(centred);
  // A rebuild can happen while the card is already on screen, so the new rows are shown explicitly
  // and at once.
  for (int i = 0; i < column->count(); ++i) {
    if (QWidget* w = column->itemAt(i)->widget()) w->show();
  }
}

}  // namespace zumbralo
