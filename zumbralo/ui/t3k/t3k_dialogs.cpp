/*
 * Builds the dialogs through which a user signs in to TONE3000 and picks one model of a tone, each
 * a QWidget laid out in its constructor. A dialog answers by popping the route it was given, with
 * a value or, on a plain cancel, with none, and whoever opened it decides what follows. In a full
 * pick the splash comes first, then the wait dialog or, in mock mode, the simulated picker, and
 * then the model picker. The coroutines that work on a dialog take a QPointer to it instead of
 * `this`, because the dialog can close while they are suspended.
 */
#include "zumbralo/ui/t3k/t3k_dialogs.h"

#include <utility>

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QUrlQuery>

#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/t3k/t3k_mock.h"
#include "zumbralo/t3k/t3k_service.h"
#include "zumbralo/ui/t3k/t3k_brand.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/click_press.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/dialog_scroll_column.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_segmented.h"

namespace zumbralo {

namespace {

QFont textFont(double size, int weight = QFont::Normal) { return kitFont(size, weight); }
QColor accentOf(const AppTheme& theme) { return qcolor(theme.accent); }

// The key becomes the object name, by which the button can be found. A main button differs from
// the others in its footswitch look and its larger minimum width, 104 against 88.
ZumbButton* button(const char* key, const QString& label, std::function<void()> action, bool main = false) {
  auto* b = new ZumbButton({.label = label, .onPressed = std::move(action), .height = 44, .minWidth = main ? 104.0 : 88.0,
                            .footswitch = main});
  b->setObjectName(key);
  return b;
}

// A right-aligned row of buttons, 10 apart, that breaks onto a second line where the dialog is
// too narrow for all of them.
QWidget* buttonRow(const std::vector<ZumbButton*>& buttons) {
  auto* host = new QWidget;
  auto* row = new WrapLayout(host, 10, 10);
  row->setRightAligned(true);
  for (ZumbButton* b : buttons) row->addWidget(b);
  return host;
}

// The Preferred width lets the layout give the text less room than its size hint asks for, so a
// long paragraph does not force the dialog wider.
KitText* wrapped(const char* key, const QString& text, QFont f, KitText::Ink ink = {}) {
  KitText* t = keyedText(key, text, std::move(f), std::move(ink));
  t->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  return t;
}

}  // namespace

QString t3kSlotLabel(QorKind kind) { return kind == QorKind::ir ? "User IR" : "User Profile"; }

QString t3kNotConfiguredMessage(const T3kConfig& config) {
  return "TONE3000 is not configured for this copy of the app: the publishable key (client_id) is missing.\n\n"
         "The site owner sets it in \"t3k_config.json\" next to the app (see README_T3K.md), with the redirect URI " +
         QString::fromStdString(config.redirectUri()) +
         " registered in the TONE3000 settings.\n\n"
         "To try the flow without a key, open the app with ?t3kmock=1.";
}

// The coroutine awaits a local copy of the completer, which lives in the coroutine's own frame, so
// after it suspends it no longer reads the member through a popup that may be gone.
QCoro::Task<T3kQuery> T3kMockPopup::result() {
  const Completer<T3kQuery> result = result_;
  T3kQuery query = co_await result;
  co_return query;
}

// Only a count of exactly 1 drops the "s", so an empty list reads "0 models". Every kind other
// than a clone counts files.
QString t3kModelCount(std::size_t count, QorKind kind) {
  return QString::number(count) + " " + (kind == QorKind::clone ? "model" : "file") + (count == 1 ? "" : "s");
}

// A part that is absent leaves no separator behind: a size "standard" with version "2" gives
// "standard · A2", the version alone gives "A2", and a model with neither gives an empty string.
QString t3kModelDetail(const T3kModel& model) {
  QStringList parts;
  if (model.size) parts << QString::fromStdString(*model.size);
  if (model.architectureVersion) parts << "A" + QString::fromStdString(*model.architectureVersion);
  return parts.join(" · ");
}

// Gear can be absent or an empty string. Both are skipped, since an empty part would show as two
// separators in a row.
QString t3kToneDetail(const T3kTone& tone, std::size_t count, QorKind kind) {
  QStringList parts{QString::fromStdString(t3kFormatLabel(tone.format))};
  if (tone.gear && !tone.gear->empty()) parts << QString::fromStdString(*tone.gear);
  parts << t3kModelCount(count, kind);
  return parts.join(" · ");
}

// ---- the sign-in splash ----

T3kSplashDialog::T3kSplashDialog(Params params, ZumbDialogRoute<T3kStart> route, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), route_(route), signedIn_(params_.service->isSignedIn()) {
  // The initialisers rely on params_ being declared before signedIn_: the argument has been moved
  // from by then, so the service is asked through the member. For the same reason the body below
  // reads params_ and not params.
  setObjectName("t3k-splash");
  const bool mock = params_.service->mock() != nullptr;
  QVBoxLayout* column = bareColumn(this);
  QHBoxLayout* header = bareRow(column);
  header->addWidget(new T3kWordmark(26), 0, Qt::AlignVCenter);
  header->addStretch(1);
  if (mock) {
    auto* badge = new QorBadge("MOCK");
    badge->setObjectName("t3k-mock-badge");
    header->addWidget(badge, 0, Qt::AlignVCenter);
  }
  column->addSpacing(8);
  column->addWidget(new T3kPoweredBy(13, params_.container), 0, Qt::AlignLeft);
  column->addSpacing(14);
  column->addWidget(wrapped("t3k-splash-intro",
                            "Helvaran Qor works with TONE3000, a library of NAM captures and impulse responses of real gear, "
                            "made by a global community of musicians.",
                            textFont(14)));
  column->addSpacing(12);
  // The three lines start empty because their wording depends on the sign-in state.
  // rebuildButtons() fills them by position, so the order of these keys is the order of steps_[0]
  // to steps_[2].
  for (const char* key : {"t3k-step-1", "t3k-step-2", "t3k-step-3"}) {
    steps_.push_back(wrapped(key, {}, textFont(14)));
    column->addWidget(steps_.back());
    column->addSpacing(6);
  }
  column->addSpacing(6);
  column->addWidget(wrapped("t3k-splash-small",
                            "Tones belong to their creators; respect each tone's license. Downloads happen only when you ask.",
                            textFont(12), inkMutedOf));
  // Only a clone slot offers the choice. For other kinds architectureControl_ stays null, so
  // applyArchitecture() must not be called for them, and architecture_ keeps its initial "2",
  // which start() still passes on.
  if (params_.kind == QorKind::clone) {
    column->addSpacing(14);
    QHBoxLayout* row = bareRow(column);
    row->addWidget(keyedText("t3k-architecture-label", "NAM architecture", textFont(14)), 0, Qt::AlignVCenter);
    row->addSpacing(12);
    architectureControl_ = new ZumbSegmented<QString>({});
    architectureControl_->setObjectName("t3k-architecture");
    applyArchitecture();
    auto* segmented = architectureControl_;
    row->addWidget(segmented, 0, Qt::AlignVCenter);
    row->addStretch(1);
  }
  const QString slot = t3kSlotLabel(params_.kind) + " " + QString::number(params_.slotNumber);
  if (params_.redirect) {
    column->addSpacing(12);
    column->addWidget(wrapped("t3k-redirect-note",
                              "Installed app: TONE3000 opens in this window and the pedal connection closes while you are "
                              "there. When you come back, connect again and press From TONE3000 on " +
                                  slot + ": the tone you picked is loaded.",
                              textFont(13), accentOf));
  }
  if (mock) {
    column->addSpacing(10);
    column->addWidget(wrapped("t3k-mock-note",
                              "Mock mode (?t3kmock=1): a sample picker replaces TONE3000; nothing is sent to TONE3000.",
                              textFont(12), accentOf));
  }
  // The error line has its place in the column from the start but stays hidden, so showError()
  // only has to set its text and visibility.
  errorText_ = wrapped("t3k-splash-error", {}, textFont(13));
  errorText_->setError(true);
  column->addSpacing(10);
  column->addWidget(errorText_);
  errorText_->hide();
  column->addSpacing(16);
  // This host stays for the dialog's whole life while the row inside it is replaced. It needs its
  // layout before rebuildButtons() runs, because that method takes the old row out of the layout
  // and puts the new one in.
  buttons_ = new QWidget;
  bareColumn(buttons_);
  column->addWidget(buttons_);
  // Comes last because it writes into steps_ and into the layout of buttons_, both of which must
  // exist by now.
  rebuildButtons();
}

// Pushes architecture_ into the control, and the control's change callback writes architecture_
// and calls this again, so the member stays the one source of the shown value. The standard
// architecture is "a1" in the control but an empty optional in the member: a tap on "Standard
// (A1)" reports "a1", architecture_ becomes empty, and the next pass maps that back to "a1".
void T3kSplashDialog::applyArchitecture() {
  architectureControl_->set({.value = architecture_ ? QString("2") : QString("a1"),
                             .segments = {{.label = "Standard (A1)", .value = "a1"}, {.label = "A2", .value = "2"}},
                             .onChanged = [this](QString value) {
                               architecture_ = value == "2" ? std::optional<std::string>("2") : std::nullopt;
                               applyArchitecture();
                             }});
}

QStringList T3kSplashDialog::steps() const {
  QStringList lines;
  for (KitText* t : steps_) lines << t->text();
  return lines;
}

// Rewrites the step texts and replaces the button row to match signedIn_, so it has to run after
// each change of that flag. Signed out, without redirect and for a clone slot, the first line
// becomes "1. TONE3000 opens in your browser: sign in (email + code), then pick a NAM capture
// tone."; once signed in, the sign-in part drops out.
void T3kSplashDialog::rebuildButtons() {
  const bool clone = params_.kind == QorKind::clone;
  const QString a = params_.redirect ? "TONE3000 opens in this window" : "TONE3000 opens in your browser";
  const QString b = signedIn_ ? "" : "sign in (email + code), then ";
  const QString f = t3kSlotLabel(params_.kind);
  steps_[0]->setText("1. " + a + ": " + b + "pick a " + (clone ? "NAM capture" : "cab IR") + " tone.");
  steps_[1]->setText(QString("2. Back here, choose one of its ") + (clone ? "models" : "files") +
                     ": it is downloaded only into this app, never stored, then " +
                     (clone ? "converted to a Clone and " : "") + "loaded into " + f + " " +
                     QString::number(params_.slotNumber) + " (read back as usual).");
  steps_[2]->setText("3. The creator and the license stay shown next to the slot in this app.");

  auto* layout = static_cast<QVBoxLayout*>(buttons_->layout());
  // takeAt() hands over the layout item but not the widget, so each is disposed of separately. The
  // old row goes through deleteLater() because this method can run inside the click handler of a
  // button in that very row, and deleting it at once would destroy the button under its own
  // handler. Hiding it first keeps it off the screen until the event loop gets to it.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* old = item->widget()) {
      old->hide();
      old->deleteLater();
    }
    delete item;
  }
  std::vector<ZumbButton*> row;
  // Turns null when the dialog is destroyed, so the callbacks below can tell whether there is
  // still a dialog to act on.
  QPointer<T3kSplashDialog> self(this);
  if (signedIn_) {
    // Signing out keeps the splash open: the callback, if one was given, runs first, then the flag
    // and the row follow, which removes this button and renames the main one to "Sign in &
    // browse".
    row.push_back(button("t3k-sign-out", "Sign out", [self] {
      if (!self) return;
      if (self->params_.signOut) self->params_.signOut();
      self->signedIn_ = false;
      self->rebuildButtons();
    }));
    row.push_back(button("t3k-disconnect", "Disconnect TONE3000", [self] {
      if (self) detach(disconnectThen(self, self->params_.disconnect), "disconnecting TONE3000");
    }));
  }
  // Popping without a value is the "user stopped" answer. The callback holds its own copy of the
  // route and needs nothing from the dialog.
  row.push_back(button("t3k-splash-cancel", "Cancel", [route = route_] { route.pop(); }));
  row.push_back(button("t3k-splash-start", signedIn_ ? "Browse TONE3000" : "Sign in & browse", [self] {
    if (self) self->start();
  }, true));
  QWidget* buttons = buttonRow(row);
  layout->addWidget(buttons);
  // A child added under a parent that is already visible starts out hidden, so a rebuild after the
  // dialog has opened must show the new row itself.
  buttons->show();
}

// Static, with its arguments by value, so the coroutine frame owns the callback and the guarded
// pointer across the wait. Without a callback nothing suspends, and self is still the dialog the
// click handler has just checked. With one, whileShown stands between the wait and the use of
// self.
QCoro::Task<void> T3kSplashDialog::disconnectThen(QPointer<T3kSplashDialog> self,
                                                  std::function<QCoro::Task<void>()> disconnect) {
  if (disconnect) co_await whileShown(self, disconnect());
  self->signedIn_ = false;
  self->rebuildButtons();
}

void T3kSplashDialog::showError() {
  errorText_->setText(error_.value_or(QString()));
  errorText_->setVisible(error_.has_value());
}

// Asks the service to begin the sign-in and closes the splash with what the flow needs to
// continue. Redirect mode yields only an address to open, the other mode a window. If the service
// throws a T3kException, the route is not popped: the dialog stays open with the message, and the
// button can be pressed again.
void T3kSplashDialog::start() {
  T3kService& service = *params_.service;
  try {
    if (params_.redirect) {
      const QUrl uri = service.startRedirect(params_.kind, architecture_, params_.slotNumber);
      route_.pop(T3kStart{.window = nullptr, .authorizeUri = uri, .architecture = architecture_, .redirect = true});
      return;
    }
    T3kPopupOpener opener;
    // Mock mode supplies an opener that creates a T3kMockPopup instead of a real window. The popup
    // is also kept in mockPopup_ with its concrete type, because startSelect() returns the base
    // type, from which authorizeUri() cannot be read. Outside mock mode the opener is passed on
    // empty.
    if (service.mock()) {
      opener = [this](const QUrl& uri) -> std::shared_ptr<T3kPopup> {
        mockPopup_ = std::make_shared<T3kMockPopup>(uri);
        return mockPopup_;
      };
    }
    std::shared_ptr<T3kPopup> window = service.startSelect(params_.kind, architecture_, opener);
    const bool mock = service.mock() != nullptr;
    // In mock mode the flow gets the address and no window, since the simulated picker gives the
    // answer. Otherwise it gets the window and an empty address. The check of mockPopup_ covers a
    // startSelect() that returned without using the opener.
    route_.pop(T3kStart{.window = mock ? nullptr : window,
                        .authorizeUri = mock && mockPopup_ ? mockPopup_->authorizeUri() : QUrl(),
                        .architecture = architecture_,
                        .redirect = false});
  } catch (const T3kException& e) {
    error_ = QString::fromStdString(e.what());
    showError();
  }
}

// ---- the wait for the sign-in window ----

T3kWaitDialog::T3kWaitDialog(std::shared_ptr<T3kPopup> window, ZumbDialogRoute<T3kQuery> route, QWidget* parent)
    : QWidget(parent), window_(std::move(window)), route_(route) {
  // Only the view is built here. The clock and the watch on the window start in showEvent(), since
  // the clock is looked up from the dialog's place among other widgets, and the flow creates the
  // dialog without a parent.
  setObjectName("t3k-wait");
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(new T3kWordmark(20), 0, Qt::AlignLeft);
  column->addSpacing(14);
  column->addWidget(dialogTitle("t3k-wait-title", "Waiting for TONE3000…"));
  column->addSpacing(10);
  body_ = wrapped("t3k-wait-body", body(), textFont(14));
  column->addWidget(body_);
  column->addSpacing(18);
  column->addWidget(buttonRow({button("t3k-wait-cancel", "Cancel", [route] { route.pop(); })}));
}

// The scheduled tick captures a bare `this`, so it must be cancelled before the object goes. Both
// checks are needed because a dialog that was never shown has neither a timer nor a clock.
T3kWaitDialog::~T3kWaitDialog() {
  active_ = false;
  if (timer_ && clock_) clock_->cancel(*timer_);
}

QString T3kWaitDialog::body() const {
  return seemsClosed_ ? "The TONE3000 window seems closed. If you finished there, this continues by itself; otherwise "
                        "press Cancel."
                      : "Sign in and pick a tone in your browser. When the browser asks to open Helvaran Qor, allow it: "
                        "this dialog then continues by itself.";
}

// Qt may send more than one show event to the same widget. active_ lets only the first one set up
// the timer and the watch, and it stays set until the destructor.
void T3kWaitDialog::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (active_) return;
  active_ = true;
  // Inside a dialog layer the layer's own clock is used, otherwise the one ClockScope finds for
  // this widget. It is kept in clock_ so that later ticks and the cancel in the destructor go to
  // the same clock.
  DialogLayer* layer = DialogLayer::enclosing(this);
  clock_ = layer ? layer->clock() : ClockScope::of(this);
  timer_ = clock_->schedule(tick, [this] { onTick(); });
  if (!window_) return;
  // Any other kind of popup can be awaited straight away, while a native one first has to show
  // that it has a result.
  auto* native = dynamic_cast<NativeT3kPopup*>(window_.get());
  if (!native) {
    detach(await(QPointer<T3kWaitDialog>(this), window_), "waiting for the TONE3000 window");
    return;
  }
  // The program's window may never answer: its result is awaited only once it has come, and the
  // watch on the links ends with the dialog, so nothing is left waiting after a Cancel.
  const auto takeIfCome = [self = QPointer<T3kWaitDialog>(this), native] {
    // `native` is a bare pointer into window_, which the dialog owns and does not reassign, so it
    // may be used only after self has been found to be still there. The order of these conditions
    // matters.
    if (self && self->active_ && native->hasResult()) detach(await(self, self->window_), "taking the TONE3000 reply");
  };
  new BoundSubscription(this, t3kDeepLinks().listen([takeIfCome](const QUrl&) { takeIfCome(); }));
  // Listening starts before this check. A reply that was already there when the dialog opened
  // would not be announced by a later link, so it is picked up here.
  takeIfCome();
}

// Each scheduled call is good for one tick, so the next one is booked first and timer_ holds the
// id the destructor has to cancel. A closed window changes only the text, once per change and in
// either direction; it does not end the wait, because the reply may still come.
void T3kWaitDialog::onTick() {
  timer_ = clock_->schedule(tick, [this] { onTick(); });
  const bool closed = window_ && window_->isClosed();
  if (closed != seemsClosed_) {
    seemsClosed_ = closed;
    body_->setText(body());
  }
}

QCoro::Task<void> T3kWaitDialog::await(QPointer<T3kWaitDialog> self, std::shared_ptr<T3kPopup> window) {
  // The window alone is held: a result that comes after the dialog went is dropped.
  T3kQuery query = co_await whileShown(self, window->result());
  if (!self->active_) co_return;
  // The reply is handed on unread, and the flow passes it to the service's finish().
  self->route_.pop(std::move(query));
}

// ---- the model picker ----

namespace {

// One model's row: a rounded box, filled while selected; a tap selects it.
class ModelRow final : public QWidget {
 public:
  // The name takes all spare width and the detail keeps its own. A tap only reports to the dialog;
  // the row's look changes when the dialog calls setSelected() in return.
  ModelRow(const T3kModel& model, std::function<void()> onTap) : onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(10);
    name_ = keyedText("t3k-model-name", QString::fromStdString(model.name), textFont(14));
    name_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    detail_ = keyedText("t3k-model-detail", t3kModelDetail(model), textFont(12));
    row->addWidget(name_, 1);
    row->addWidget(detail_, 0);
  }
  // The ink is given as a function of the theme and holds `selected` by value, so the colour is
  // worked out from whichever theme it is called with. update() is needed as well because the fill
  // behind the text is drawn by paintEvent().
  void setSelected(bool selected) {
    selected_ = selected;
    const auto ink = [selected](const AppTheme& theme) { return qcolor(selected ? theme.selectInk : theme.ink); };
    name_->setInk(ink);
    detail_->setInk(ink);
    update();
  }
  bool selected() const { return selected_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(qcolor(theme.divider), 1));
    p.setBrush(selected_ ? QBrush(qcolor(theme.selectFill)) : Qt::NoBrush);
    // A pen 1 wide is centred on its path, so half of it would fall outside the widget without the
    // inset. In a row 200 wide the path runs from 0.5 to 199.5 and the line covers 0 to 200
    // exactly.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  }
  void mousePressEvent(QMouseEvent* event) override { takeClickPress(event, static_cast<bool>(onTap_)); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The tap counts on release and only inside the row, so a press can be taken back by dragging
    // off before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
  KitText* name_;
  KitText* detail_;
  bool selected_ = false;
};

}  // namespace

T3kModelPickerDialog::T3kModelPickerDialog(Params params, ZumbDialogRoute<T3kPickerResult> route, QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
  setObjectName("t3k-picker");
  const T3kTone& tone = params_.tone;
  ProviderContainer* container = params_.container;
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(new T3kWordmark(20), 0, Qt::AlignLeft);
  column->addSpacing(14);
  column->addWidget(dialogTitle("t3k-picker-title", QString::fromStdString(tone.title)));
  column->addSpacing(4);
  column->addWidget(wrapped("t3k-picker-detail", t3kToneDetail(tone, params_.models.size(), params_.kind), textFont(13),
                            inkMutedOf));
  column->addSpacing(12);
  column->addWidget(new T3kCreatorLicense({.creatorName = QString::fromStdString(tone.user.name()),
                                           .license = T3kLicense::of(tone.license, tone.pageUrl()),
                                           .pictureUrl = tone.user.avatarUrl,
                                           .creatorUrl = tone.user.url,
                                           .container = container}));
  column->addSpacing(8);
  auto* page = new T3kLink("View this tone on TONE3000", QString::fromStdString(tone.pageUrl()), textFont(13), container);
  page->setObjectName("t3k-picker-page");
  column->addWidget(page, 0, Qt::AlignLeft);
  column->addSpacing(14);
  column->addWidget(keyedText("t3k-picker-into",
                              "Load into " + t3kSlotLabel(params_.kind) + " " + QString::number(params_.slotNumber) + ":",
                              textFont(14, QFont::DemiBold)));
  column->addSpacing(8);
  auto* list = new QWidget;
  list->setObjectName("t3k-model-list");
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(6);
  // Row i stands for model i. Neither list changes after construction, so the index captured here
  // stays valid for select() and for paintRows().
  for (std::size_t i = 0; i < params_.models.size(); ++i) {
    auto* row = new ModelRow(params_.models[i], [this, i] { select(i); });
    row->setObjectName("t3k-model-row-" + QString::number(i));
    rows_.push_back(row);
    rows->addWidget(row);
  }
  QPointer<QWidget> self(this);
  // The height limit is a function and not a number because the dialog is not yet in its window
  // while this constructor runs. It gives 40 percent of the window's height, so 320 for a window
  // 800 high, and 240 once the dialog has gone.
  auto* scroll = new DialogScrollColumn(list, [self] {
    return self && self->window() ? static_cast<int>(self->window()->height() * 0.4) : 240;
  });
  column->addWidget(scroll);
  column->addSpacing(12);
  column->addWidget(new T3kPoweredBy(12, container), 0, Qt::AlignLeft);
  column->addSpacing(16);
  // The three buttons give three distinct answers: a request to browse again, no value at all, or
  // the chosen model. selected_ starts at 0 and select() accepts only indexes inside the list, so
  // at() finds its model whenever the list has one.
  column->addWidget(buttonRow({
      button("t3k-picker-browse", "Browse TONE3000", [route] { route.pop(T3kPickerResult(kT3kBrowseAgain)); }),
      button("t3k-picker-cancel", "Cancel", [route] { route.pop(); }),
      button("t3k-picker-download", "Download & load",
             [this, route] { route.pop(T3kPickerResult(T3kPickModel{params_.models.at(selected_)})); }, true),
  }));
  // Marks the first row, as selected_ is 0 and the rows were created unselected.
  paintRows();
}

// An index past the end is ignored and the selection stays as it was: with three models, 2 is
// accepted and 3 is not.
void T3kModelPickerDialog::select(std::size_t index) {
  if (index >= params_.models.size()) return;
  selected_ = index;
  paintRows();
}

// Sets every row, so the former selection is cleared in the same pass. The cast holds because the
// constructor puts only ModelRow objects into rows_; the header stores them as QWidget because
// ModelRow is local to this source file.
void T3kModelPickerDialog::paintRows() {
  for (std::size_t i = 0; i < rows_.size(); ++i) static_cast<ModelRow*>(rows_[i])->setSelected(i == selected_);
}

// ---- the busy note ----

T3kBusyDialog::T3kBusyDialog(const QString& text, QWidget* parent) : QWidget(parent) {
  // It has no button and takes no route, so it cannot close itself: whoever opened it must also
  // close it.
  setObjectName("t3k-busy");
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(new T3kWordmark(18), 0, Qt::AlignLeft);
  column->addSpacing(12);
  KitText* body = wrapped("t3k-busy-text", text, textFont(14));
  column->addWidget(body);
}

// ---- the simulated picker ----

T3kMockSelectDialog::T3kMockSelectDialog(const QUrl& authorizeUri, std::shared_ptr<T3kMockBackend> mock,
                                         ZumbDialogRoute<T3kQuery> route, QWidget* parent)
    : QWidget(parent), mock_(std::move(mock)) {
  // Plays the part of the service's own page: it reads the request from the query of the authorize
  // address and answers with the same kind of key and value pairs that a real reply carries.
  setObjectName("t3k-mock-select");
  const QUrlQuery query(authorizeUri);
  // The state is kept so that both answers can return it unchanged, which is how an OAuth client
  // matches a reply to its request. Full decoding matters here, since a value left percent-encoded
  // would no longer equal the one that was sent.
  state_ = query.queryItemValue("state", QUrl::FullyDecoded).toStdString();
  // An absent format is shown as "any", while one that is present but empty stays empty.
  const QString format = query.hasQueryItem("format") ? query.queryItemValue("format", QUrl::FullyDecoded) : "any";
  const QString prompt = query.queryItemValue("prompt", QUrl::FullyDecoded);

  QVBoxLayout* column = bareColumn(this);
  QHBoxLayout* header = bareRow(column);
  header->addWidget(new T3kWordmark(20), 0, Qt::AlignVCenter);
  header->addStretch(1);
  auto* badge = new QorBadge("MOCK SELECT");
  badge->setObjectName("t3k-mock-select-badge");
  header->addWidget(badge, 0, Qt::AlignVCenter);
  column->addSpacing(10);
  column->addWidget(wrapped("t3k-mock-select-note",
                            "Simulated TONE3000 Select (format=" + format + ", prompt=" + prompt +
                                "). Synthetic samples, nothing is downloaded from TONE3000.",
                            textFont(12), inkMutedOf));
  column->addSpacing(12);
  for (const T3kMockToneEntry& tone : t3kMockSampleTones()) {
    QHBoxLayout* row = bareRow(column);
    const QString id = QString::number(tone.id);
    KitText* text = keyedText("", QString::fromStdString(tone.title) + "  ·  " +
                                      QString::fromStdString(t3kFormatLabel(tone.format)) + "  ·  " +
                                      QString::fromStdString(T3kLicense::of(tone.license).label),
                              textFont(13));
    text->setObjectName("t3k-mock-tone-" + id);
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(text, 1, Qt::AlignVCenter);
    row->addSpacing(8);
    // The id is copied into the callback because `tone` is only a reference for this pass of the
    // loop, and the button is pressed long after the loop has ended.
    auto* pick = new ZumbButton(
        {.label = "Pick", .onPressed = [this, route, toneId = tone.id] { route.pop(pickAnswer(toneId)); }, .height = 32,
         .minWidth = 64});
    pick->setObjectName("t3k-mock-pick-" + id);
    row->addWidget(pick, 0, Qt::AlignVCenter);
    column->addSpacing(6);
  }
  column->addSpacing(8);
  QHBoxLayout* simulate = bareRow(column);
  simulate->addWidget(keyedText("t3k-mock-simulate-label", "Simulate", textFont(14)), 0, Qt::AlignVCenter);
  simulate->addSpacing(12);
  std::vector<DropdownItem<T3kMockFault>> items;
  for (T3kMockFault fault : {T3kMockFault::none, T3kMockFault::rateLimited, T3kMockFault::network, T3kMockFault::expiredToken}) {
    items.push_back({.label = QString::fromStdString(t3kMockFaultLabel(fault)), .value = fault});
  }
  // Starts at the fault the backend holds and writes changes straight back to it. The callback
  // shares ownership of the backend and so does not depend on this dialog.
  auto* faults = new ZumbDropdown<T3kMockFault>({.value = mock_->fault(),
                                                 .items = std::move(items),
                                                 .onChanged = [mock = mock_](T3kMockFault fault) { mock->setFault(fault); },
                                                 .width = 220.0});
  faults->setObjectName("t3k-mock-fault");
  simulate->addWidget(faults, 0, Qt::AlignVCenter);
  simulate->addStretch(1);
  column->addSpacing(16);
  // Closing here answers with a "canceled" reply instead of an empty pop, so the flow treats it as
  // an answer from the page and carries on, where an empty pop would end the flow at once.
  column->addWidget(buttonRow({button("t3k-mock-close", "Close (cancel)", [this, route] { route.pop(cancelAnswer()); })}));
}

// Tone 42 gives "tone_id" = "42" beside the code and the echoed state. cancelAnswer() has the same
// first two entries but carries "canceled" in place of a tone.
T3kQuery T3kMockSelectDialog::pickAnswer(std::int64_t toneId) const {
  return {{"code", std::string(kT3kMockCode)}, {"state", state_}, {"tone_id", std::to_string(toneId)}};
}

T3kQuery T3kMockSelectDialog::cancelAnswer() const {
  return {{"code", std::string(kT3kMockCode)}, {"state", state_}, {"canceled", "true"}};
}

}  // namespace zumbralo
