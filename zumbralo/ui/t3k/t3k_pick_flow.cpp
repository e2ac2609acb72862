/*
 * Runs the pick of a TONE3000 tone for one pedal slot from start to end, and also holds the button
 * that offers it and the step that finishes a sign-in after a redirect. A pick gets the service,
 * obtains a sign-in answer, turns it into a tone id, reads the tone, lets the user choose a model
 * and downloads it; browsing again goes back to the splash. The dialogs only answer, and the
 * decisions are taken here. Each wait is tied to a context widget, so the flow does not go on
 * acting for a page that has closed. Changes of the sign-in are announced by raising a shared
 * session tick.
 */
#include "zumbralo/ui/t3k/t3k_pick_flow.h"

#include <exception>
#include <utility>
#include <variant>

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QUrlQuery>

#include "zumbralo/platform/test_run.h"
#include "zumbralo/platform/web_links.h"
#include "zumbralo/qor/qor_web_base.h"
#include "zumbralo/runtime/settled.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/t3k/t3k_attribution.h"
#include "zumbralo/t3k/t3k_service.h"
#include "zumbralo/ui/t3k/t3k_brand.h"
#include "zumbralo/ui/t3k/t3k_dialogs.h"
#include "zumbralo/ui/t3k/t3k_ui_providers.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/footswitch_painter.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {

namespace {

// For dialogs that stand for something still going on: neither a click outside nor Escape closes
// them, so they end through their own buttons or through the code that opened them.
const ZumbDialogOptions kHeld{.barrierDismissible = false, .escapeDismissible = false};

// Shows the busy note over `context` while `task` runs, and closes it before handing on the
// task's value or error.
template <typename T>
QCoro::Task<T> t3kBusy(QPointer<QWidget> context, QString text, QCoro::Task<T> task) {
  // If the context has already gone there is no note, but the task is still awaited. A QPointer is
  // used because the layer can be destroyed by others before the task ends.
  QPointer<DialogLayer> layer;
  if (context) {
    layer = openZumbDialog(
        context, kHeld,
        [text](DialogLayer*) { return new T3kDialogFrame(new T3kBusyDialog(text), T3kBusyDialog::maxWidth); },
        [](std::any) {});
  }
  // The guard closes the note on every way out, be it a value, an exception or the destruction of
  // the suspended coroutine, so no path can leave a note open that the user cannot dismiss.
  const auto close = qScopeGuard([layer] {
    if (layer) layer->pop();
  });
  co_return co_await std::move(task);
}

// What counts is that the value changes, not what it is: adding 1 makes it differ from the
// previous one.
void raiseTick(ProviderContainer& container) {
  container.set(t3kSessionTickProvider, container.read(t3kSessionTickProvider) + 1);
}

// An exception_ptr shows its type only when rethrown, hence the throw and catch. A null pointer
// means there was no error and counts as no service failure.
bool isT3kFailure(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const T3kException&) {
    return true;
  } catch (...) {
    return false;
  }
}

// A step that may change the sign-in: the session tick rises when the service fails it (and
// after it, with `tickAfter`), whether or not the flow's context still stands.
template <typename T>
QCoro::Task<T> ticking(ProviderContainer* pc, QCoro::Task<T> task, bool tickAfter) {
  // settled() turns an exception into a stored value, so the tick can be raised before the error
  // goes on. A success raises it only with tickAfter, a T3kException raises it in either case, and
  // any other error does not. take() then returns the value or throws the stored error again.
  Settled<T> done = co_await settled(std::move(task));
  if ((tickAfter && !done.error) || isT3kFailure(done.error)) raiseTick(*pc);
  co_return done.take();
}

// A step under the busy note: its value, or its error, seen only while the context stands.
template <typename T>
QCoro::Task<T> busyStep(QPointer<QWidget> context, ProviderContainer* pc, QString text, QCoro::Task<T> task,
                        bool tickAfter = false) {
  // The nesting matters. The tick is raised inside whileShown, so it happens even when the context
  // goes during the step. Only the outcome is tied to the context, and take() throws a stored
  // error here, in the flow that can show it.
  Settled<T> done =
      co_await whileShown(context, settled(ticking(pc, t3kBusy<T>(context, std::move(text), std::move(task)), tickAfter)));
  co_return done.take();
}

// Goes further than a plain sign-out by also clearing the remembered attributions of all slots.
// The tick comes last, so whoever reacts to it finds both changes already made.
QCoro::Task<void> disconnectT3k(std::shared_ptr<T3kService> service, ProviderContainer* container) {
  service->signOut();
  container->notifier(t3kAttributionProvider).clearAll();
  raiseTick(*container);
  co_return;
}

// `make` receives the route so that the content it builds can close its own dialog. The result is
// empty when the dialog closes without an answer, and callers read that as a stop.
template <typename T, typename Make>
QCoro::Task<std::optional<T>> showFramed(QWidget* context, double maxWidth, Make make, ZumbDialogOptions options = {}) {
  std::function<QWidget*(ZumbDialogRoute<T>)> build = [make, maxWidth](ZumbDialogRoute<T> route) {
    return new T3kDialogFrame(make(route), maxWidth);
  };
  co_return co_await showZumbDialog<T>(build, context, options);
}

// Built outside the flow's coroutine: GCC destroys the temporaries of an aggregate's designated
// initialisers twice inside a coroutine body.
T3kSplashDialog::Params splashParams(std::shared_ptr<T3kService> service, ProviderContainer* pc, QorKind kind,
                                     int slotNumber, bool redirect) {
  T3kSplashDialog::Params params;
  params.service = service;
  params.kind = kind;
  params.slotNumber = slotNumber;
  // Both callbacks share ownership of the service but hold the container as a bare pointer, so the
  // container has to outlive the splash.
  params.signOut = [service, pc] {
    service->signOut();
    raiseTick(*pc);
  };
  params.disconnect = [service, pc] { return disconnectT3k(service, pc); };
  params.redirect = redirect;
  params.container = pc;
  return params;
}

// Makes a start for a sign-in that already has its answer. With no window, no address and redirect
// left false, signInAnswer() takes its direct branch even when the app is in redirect mode.
T3kStart resumedStart(std::optional<std::string> architecture) {
  T3kStart start;
  start.architecture = std::move(architecture);
  return start;
}

// Copies the tone and the models instead of moving them, because the flow still needs the tone for
// the download after the picker has closed.
T3kModelPickerDialog::Params pickerParams(const std::pair<T3kTone, std::vector<T3kModel>>& found, QorKind kind,
                                          int slotNumber, ProviderContainer* pc) {
  T3kModelPickerDialog::Params params;
  params.tone = found.first;
  params.models = found.second;
  params.kind = kind;
  params.slotNumber = slotNumber;
  params.container = pc;
  return params;
}

}  // namespace

QString t3kErrorTitle(T3kErrorKind kind) {
  switch (kind) {
    case T3kErrorKind::notConfigured: return "TONE3000 not set up";
    case T3kErrorKind::notSignedIn: return "Not signed in to TONE3000";
    case T3kErrorKind::cancelled: return "Nothing selected";
    case T3kErrorKind::stateMismatch: return "TONE3000 sign-in not completed";
    case T3kErrorKind::popupBlocked: return "Pop-up blocked";
    case T3kErrorKind::noMatchingModels: return "No usable file in this tone";
    case T3kErrorKind::rateLimited: return "TONE3000 is busy";
    case T3kErrorKind::network: return "TONE3000 not reachable";
    case T3kErrorKind::auth: return "TONE3000 sign-in failed";
    case T3kErrorKind::server: return "TONE3000 error";
    case T3kErrorKind::badFile: return "Unexpected file";
  }
  return "TONE3000 error";
}

// The exception is taken by value, since a caller's object might not last while the dialog is
// open. The answer is true only for "Browse TONE3000".
QCoro::Task<bool> showT3kError(QWidget* context, T3kException error, bool canBrowse, ProviderContainer*) {
  const QString title = t3kErrorTitle(error.kind());
  const QString message = QString::fromStdString(error.what());
  const auto make = [title, message, canBrowse](ZumbDialogRoute<bool> route) -> QWidget* {
    auto* content = new QWidget;
    content->setObjectName("t3k-error");
    QVBoxLayout* column = bareColumn(content);
    column->addWidget(keyedErrorText("t3k-error-title", title, kitFont(20, QFont::DemiBold)));
    column->addSpacing(10);
    column->addWidget(keyedText("t3k-error-text", message, kitFont(14, QFont::Normal)));
    column->addSpacing(18);
    QHBoxLayout* row = bareRow(column);
    row->addStretch(1);
    if (canBrowse) {
      auto* browse = new ZumbButton({.label = "Browse TONE3000", .onPressed = [route] { route.pop(true); }});
      browse->setObjectName("t3k-error-browse");
      row->addWidget(browse);
      row->addSpacing(10);
    }
    auto* ok = new ZumbButton({.label = "OK", .onPressed = [route] { route.pop(false); }, .footswitch = true});
    ok->setObjectName("t3k-error-ok");
    row->addWidget(ok);
    return content;
  };
  const std::optional<bool> answer = co_await showFramed<bool>(context, 480, make);
  // A dialog closed without an answer counts the same as OK.
  co_return answer.value_or(false);
}

// Exchanges the caller's widget for the one stableFlowContext() gives and then runs the same flow
// as t3kPickForSlotIn(), which uses its context as it is.
QCoro::Task<std::optional<T3kPick>> t3kPickForSlot(QWidget* context, ProviderContainer& container, QorKind kind,
                                                   int slotNumber, int nameLimit) {
  co_return co_await t3kPickForSlotIn(stableFlowContext(context), container, kind, slotNumber, nameLimit);
}

namespace {

// The answer of the service's sign-in page for `start`, or none when the flow ends here (the
// user stopped, or the page's answer goes to the browser); a stop clears what the sign-in left.
QCoro::Task<std::optional<T3kQuery>> signInAnswer(QPointer<QWidget> ctx, ProviderContainer& container,
                                                  std::shared_ptr<T3kService> service, T3kStart start,
                                                  const std::optional<T3kResume>& resume,
                                                  const std::optional<T3kPendingCallback>& pending) {
  const std::shared_ptr<T3kMockBackend> mock = service->mock();
  // The address is copied into the callback, so the dialog can be built without reaching back into
  // `start`.
  const auto mockSelect = [uri = start.authorizeUri, mock](ZumbDialogRoute<T3kQuery> route) {
    return new T3kMockSelectDialog(uri, mock, route);
  };
  std::optional<T3kQuery> query;
  if (start.redirect) {
    const LinkOpener openLink = container.read(qorOpenLinkProvider);
    // The browser leaves for the service's page and this run ends. It returns before
    // clearPending() below on purpose: the stored sign-in data is needed when the page comes back
    // and resumeRedirect() completes it.
    if (!mock) {
      openWebLinkWith(start.authorizeUri, openLink);
      co_return std::nullopt;
    }
    query = co_await showFramed<T3kQuery>(ctx, T3kMockSelectDialog::maxWidth, mockSelect, kHeld);
    if (query) {
      // The simulated reply travels the same way as a real one: its entries become the query of
      // the app's callback page, which is then opened. A pick of tone 42 thus adds tone_id=42 to
      // that address, and the run ends here as a real redirect does. Without a reply the code
      // falls through to the clean-up below.
      QUrl callback = qorAppBaseUri().resolved(QUrl("t3k_callback.html"));
      QUrlQuery parameters;
      for (const auto& [key, value] : *query) parameters.addQueryItem(QString::fromStdString(key), QString::fromStdString(value));
      callback.setQuery(parameters);
      openWebLinkWith(callback, openLink);
      co_return std::nullopt;
    }
  } else {
    std::shared_ptr<T3kPopup> window = start.window;
    // A resumed sign-in is already complete, so its empty query only says "go on"; the caller
    // takes the tone id from `resume` and does not read the query. A pending callback brings the
    // stored reply as the second half of its pair.
    if (resume) {
      query = T3kQuery{};
    } else if (pending) {
      query = pending->second;
    } else if (!mock) {
      const auto wait = [window](ZumbDialogRoute<T3kQuery> route) { return new T3kWaitDialog(window, route); };
      query = co_await showFramed<T3kQuery>(ctx, T3kWaitDialog::maxWidth, wait, kHeld);
    } else {
      query = co_await showFramed<T3kQuery>(ctx, T3kMockSelectDialog::maxWidth, mockSelect, kHeld);
    }
    // The window is no longer needed once there is an answer or a stop. There is none in mock mode
    // or after a resume or pending callback, hence the check.
    if (window) window->dispose();
  }
  // Only a stop clears the pending sign-in. With an answer in hand it must stay, because finish()
  // has yet to run.
  if (!query) service->tokens()->clearPending();
  co_return query;
}

// The whole pick for one slot. It yields a value only after a finished download; every deliberate
// end yields none, after a message where there is something to tell.
QCoro::Task<std::optional<T3kPick>> pickForSlot(QPointer<QWidget> ctx, ProviderContainer& container, QorKind kind,
                                                int slotNumber, int nameLimit) {
  ProviderContainer* pc = &container;

  // settled() is used because a co_await is not allowed inside a catch block: the failure is kept
  // as a value, its text is read out, and the message is awaited after that.
  Settled<std::shared_ptr<T3kService>> started = co_await whileShown(ctx, settled(container.future(t3kServiceProvider)));
  if (started.error) {
    QString failure;
    try {
      std::rethrow_exception(started.error);
    } catch (const std::exception& e) {
      failure = QString::fromStdString(e.what());
    }
    co_await showQorMessage(ctx, "TONE3000", "Could not start TONE3000: " + failure, true);
    co_return std::nullopt;
  }
  const std::shared_ptr<T3kService> service = *started.value;
  if (!service->isAvailable()) {
    const QString text = t3kNotConfiguredMessage(service->config());
    co_await showQorMessage(ctx, "TONE3000 not set up", text, true);
    co_return std::nullopt;
  }

  // Both takes ask only for this kind of slot. The pending callback is asked for only when there
  // is no resume, so it is not taken from the service and then left unused.
  std::optional<T3kResume> resume = service->takeResume(kind);
  std::optional<T3kPendingCallback> pending;
  if (!resume) pending = service->takePendingCallback(kind);
  const bool redirect = container.read(t3kRedirectModeProvider);

  // The first round skips the splash if a resume or a pending callback was found. Later rounds
  // begin at the splash, because both are cleared at the bottom. The loop repeats in two cases:
  // the picker asked to browse again, or the error dialog did.
  for (;;) {
    std::optional<T3kStart> start;
    if (resume) {
      start = resumedStart(resume->architecture);
    } else if (pending) {
      start = resumedStart(pending->first);
    } else {
      const T3kSplashDialog::Params params = splashParams(service, pc, kind, slotNumber, redirect);
      const auto splash = [params](ZumbDialogRoute<T3kStart> route) { return new T3kSplashDialog(params, route); };
      start = co_await whileShown(ctx, showFramed<T3kStart>(ctx, T3kSplashDialog::maxWidth, splash));
    }
    if (!start) co_return std::nullopt;

    const std::optional<T3kQuery> query = co_await whileShown(ctx, signInAnswer(ctx, container, service, *start, resume, pending));
    if (!query) co_return std::nullopt;

    // The error is carried out of the catch block in this variable, since showing it needs a
    // co_await.
    std::optional<T3kException> failure;
    try {
      std::int64_t toneId = 0;
      // After a resume the sign-in was already finished when the redirect came back, so only the
      // tone id is taken and the tick raised. A fresh or pending reply still has to go through
      // finish(), and there the tick rises on success through the last argument.
      if (resume) {
        toneId = resume->toneId;
        raiseTick(container);
      } else {
        toneId = co_await busyStep<std::int64_t>(ctx, pc, "Signing in…", service->finish(*query), true);
      }
      using ToneAndModels = std::pair<T3kTone, std::vector<T3kModel>>;
      const QString reading = "Reading the tone from TONE3000…";
      // A QCoro task starts when it is called, so the read is already under way when the busy note
      // opens.
      QCoro::Task<ToneAndModels> read = service->client().toneForSlot(toneId, kind, start->architecture);
      ToneAndModels found = co_await busyStep<ToneAndModels>(ctx, pc, reading, std::move(read));
      const T3kModelPickerDialog::Params params = pickerParams(found, kind, slotNumber, pc);
      const auto picker = [params](ZumbDialogRoute<T3kPickerResult> route) { return new T3kModelPickerDialog(params, route); };
      const std::optional<T3kPickerResult> answer =
          co_await whileShown(ctx, showFramed<T3kPickerResult>(ctx, T3kModelPickerDialog::maxWidth, picker));
      // No answer means Cancel and ends the pick, which is different from the "browse again"
      // answer that falls through to the next round.
      if (!answer) co_return std::nullopt;
      if (const auto* chosen = std::get_if<T3kPickModel>(&*answer)) {
        const T3kModel model = chosen->model;
        const QString downloading =
            "Downloading \"" + QString::fromStdString(model.name) + "\" from TONE3000 (into this tab only)…";
        QCoro::Task<T3kPick> download = service->download(found.first, model, kind, nameLimit);
        // A failed download arrives as an exception and is handled below like a failed sign-in or
        // read.
        T3kPick pick = co_await busyStep<T3kPick>(ctx, pc, downloading, std::move(download));
        co_return pick;
      }
      // Browse again: back to the splash, with nothing resumed.
    } catch (const T3kException& e) {
      failure = e;
    }
    if (failure) {
      // The user's own cancel ends the pick without a message.
      if (failure->kind() == T3kErrorKind::cancelled) co_return std::nullopt;
      // Only a tone without matching models offers browsing again, since another tone can solve
      // that. For every other error the dialog has just OK, and the pick ends.
      const bool canBrowse = failure->kind() == T3kErrorKind::noMatchingModels;
      const T3kException shown = *failure;
      const bool again = co_await whileShown(ctx, showT3kError(ctx, shown, canBrowse, pc));
      if (!again) co_return std::nullopt;
    }
    // Needed before the next round: otherwise the loop would skip the splash again and land on the
    // same tone.
    resume.reset();
    pending.reset();
  }
}

}  // namespace

QCoro::Task<std::optional<T3kPick>> t3kPickForSlotIn(QWidget* context, ProviderContainer& container, QorKind kind,
                                                     int slotNumber, int nameLimit) {
  // A context that went ends the pick with none, as a stop does.
  return endsQuietly(pickForSlot(QPointer<QWidget>(context), container, kind, slotNumber, nameLimit),
                     std::optional<T3kPick>());
}

// Files the credit under the pick's kind and the slot number, the same pair t3kForgetSlot()
// removes it by. Nothing here suspends, so the entry is in place when the call returns, even if
// the task is not awaited.
QCoro::Task<void> t3kRememberIn(ProviderContainer& container, T3kPick pick, int slotNumber, std::string slotName) {
  container.notifier(t3kAttributionProvider).put(pick.kind, slotNumber, pick.attributionFor(slotName));
  co_return;
}

QCoro::Task<void> t3kRemember(ProviderContainer& container, T3kPick pick, int slotNumber, std::string slotName) {
  co_await t3kRememberIn(container, std::move(pick), slotNumber, std::move(slotName));
}

QCoro::Task<void> t3kForgetSlot(ProviderContainer& container, QorKind kind, int slotNumber) {
  container.notifier(t3kAttributionProvider).remove(kind, slotNumber);
  co_return;
}

// Outside a test run the entry is shown unconditionally; in a test run it appears only in mock
// mode. T3kLoadButton follows the same rule but binds to the mode, while this reads it once.
bool t3kEntryVisible(ProviderContainer& container) {
  if (!isTestRun()) return true;
  return container.read(t3kMockModeProvider);
}

// ---- the redirect resume ----

namespace {

// Completes a sign-in that left the page by redirect and tells the user where to go on. It loads
// no tone itself: the next pick for that kind of slot does so.
QCoro::Task<void> resumeRedirect(QPointer<QWidget> ctx, ProviderContainer* container) {
  // Asking the token store first keeps an ordinary page start from creating the service at all.
  if (!container->read(t3kTokenStoreProvider)->pendingCallback()) co_return;
  std::optional<T3kException> failure;
  try {
    // Wrapped in ticking() so that a service error during the start raises the tick even if the
    // page has gone; a start that succeeds leaves the tick alone.
    QCoro::Task<std::shared_ptr<T3kService>> starting = ticking(container, container->future(t3kServiceProvider), false);
    std::shared_ptr<T3kService> service = (co_await whileShown(ctx, settled(std::move(starting)))).take();
    if (!service->hasRedirectReply()) co_return;
    const QString note = "Signing in to TONE3000…";
    const std::optional<T3kResume> record =
        co_await busyStep<std::optional<T3kResume>>(ctx, container, note, service->completeRedirect(), true);
    // Without a record there is no picked tone to announce, so the page goes on silently.
    if (!record) co_return;
    // A record for a clone in slot 3 reads "User Profile 3"; without a slot number the label
    // stands alone, with no trailing space.
    const QString slot = t3kSlotLabel(record->kind) + (record->slot ? " " + QString::number(*record->slot) : QString());
    const QString text = "You are signed in to TONE3000. Connect the pedal (or start the demo), then press From TONE3000 on " +
                         slot + " to load the tone you picked.";
    co_await showQorMessage(ctx, "TONE3000: tone picked", text);
    co_return;
  } catch (const T3kException& e) {
    failure = e;
  } catch (const std::exception&) {
    co_return;  // anything else is dropped: the page goes on as if nothing came back
  }
  if (failure->kind() == T3kErrorKind::cancelled) co_return;
  const T3kException shown = *failure;
  // Browsing is not offered, because there is no pick loop here to go back to.
  co_await showT3kError(ctx, shown, false, container);
}

}  // namespace

void useT3kRedirectResume(QWidget* context, ProviderContainer& container) {
  if (!context) return;
  // Once per mount: the page marks itself, so a rebuild does not run it again.
  if (context->property("t3kRedirectResumed").toBool()) return;
  // Marked before the work is scheduled, so a second call that comes before the timer fires is
  // turned away as well.
  context->setProperty("t3kRedirectResumed", true);
  QPointer<QWidget> ctx(context);
  ProviderContainer* pc = &container;
  // The zero delay lets the code that is setting up the page finish before a dialog can open over
  // it. The page may be gone when the timer fires, so it is checked again there.
  ClockScope::of(context)->schedule(Millis(0), [ctx, pc] {
    if (ctx) detach(resumeRedirect(ctx, pc), "resuming the TONE3000 sign-in");
  });
}

// ---- the load button ----

T3kLoadButton::T3kLoadButton(Params params, ProviderContainer& container, QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
  // The label is a child widget laid over a face that paintEvent() draws. The constructor settles
  // visible_ first and then lets apply() derive size, cursor and opacity from it.
  setObjectName("t3k-load");
  setAccessibleName("Load from TONE3000");
  content_ = new QWidget(this);
  // Mouse events pass through the label to the button; otherwise a press on the text would go to
  // the label.
  content_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* row = new QHBoxLayout(content_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(3);
  const QFont font = kitFont(11, QFont::DemiBold);
  const auto ink = [](const AppTheme& theme) { return qcolor(theme.ink); };
  if (params_.prefix) row->addWidget(keyedText("t3k-load-from", "From ", font, ink), 0, Qt::AlignVCenter);
  row->addWidget(new T3kWordmark(12), 0, Qt::AlignVCenter);
  row->addWidget(keyedText("t3k-load-more", "…", font, ink), 0, Qt::AlignVCenter);
  content_->adjustSize();
  // In a test run the visibility follows mock mode, also when the mode changes later, and each
  // change goes through apply().
  if (isTestRun()) {
    bindProvider(this, container, t3kMockModeProvider, [this](const bool& mock) {
      visible_ = mock;
      apply();
    });
  } else {
    visible_ = true;
  }
  apply();
}

// Must run after each change of visible_. Without an action the button stays in view but is dimmed
// to 0.45 and shows the plain arrow.
void T3kLoadButton::apply() {
  const bool enabled = static_cast<bool>(params_.onPressed);
  setGroupOpacity(this, enabled ? 1.0 : 0.45);
  setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  content_->setVisible(visible_);
  // A hidden button is not removed from its layout but shrunk to 0 by 0, as sizeHint() reports
  // that size while visible_ is false.
  setFixedSize(sizeHint());
  updateGeometry();
  update();
}

QSize T3kLoadButton::sizeHint() const {
  if (!visible_) return {0, 0};
  const QSize inner = content_->sizeHint();
  // The 28 is split by the centring in placeContent(): a label 90 wide makes a button 118 wide
  // with 14 free on each side.
  return {inner.width() + 28, static_cast<int>(params_.height)};
}

void T3kLoadButton::paintEvent(QPaintEvent*) {
  if (!visible_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  FootswitchPainter::plain(appTheme(this), pressed_).paintFace(p, QSizeF(size()));
}

// Centres the label and moves it down by 1 while pressed. With a height of 32 and a label 16 high
// it sits at 8, and at 9 during a press. No layout holds content_ itself, so this must be called
// again after a resize or a change of pressed_.
void T3kLoadButton::placeContent() {
  const QSize inner = content_->sizeHint();
  content_->setGeometry((width() - inner.width()) / 2, (height() - inner.height()) / 2 + (pressed_ ? 1 : 0),
                        inner.width(), inner.height());
}

void T3kLoadButton::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeContent();
}

void T3kLoadButton::mousePressEvent(QMouseEvent* event) {
  // A press that cannot lead to an action goes to the base class, which ignores it, so a parent
  // widget can still use it.
  if (!visible_ || !params_.onPressed || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  placeContent();
  update();
}

void T3kLoadButton::mouseReleaseEvent(QMouseEvent* event) {
  // Only a release that follows an accepted press counts, and leaveEvent() cancels such a press
  // when the pointer leaves.
  if (!pressed_) return QWidget::mouseReleaseEvent(event);
  pressed_ = false;
  placeContent();
  update();
  if (rect().contains(event->position().toPoint()) && params_.onPressed) {
    // The action is copied and called last because it may lead to this button being destroyed. The
    // copy keeps the running function alive, and no member is touched after the call.
    const auto action = params_.onPressed;
    action();
  }
}

void T3kLoadButton::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (pressed_) {
    pressed_ = false;
    placeContent();
    update();
  }
}

}  // namespace zumbralo
