/*
 * Builds the dialogs shown around a long import and keeps them in step with its state. Provider
 * changes reach ImportProgressDialog, which switches between a plain body (status line, bar and
 * percentage) and a CloneImportBody, then hands the values down to the bars and texts; what goes
 * back is the cancel callback. The bar and the clone body hold their timers only between show and
 * hide, and look up the clock when they are shown. The error dialog stands apart: its caller
 * awaits it, and its buttons answer through the dialog route.
 */
#include "zumbralo/ui/kit/import_dialogs.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/single_child.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_pieces.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {
namespace {

constexpr double kTrackRadius = 5;

// Takes the theme as an argument, so that PhaseRow::set can hand it over as an ink function
// instead of a fixed colour.
QColor errorInk(const AppTheme& t) { return qcolor(t.error); }

// A spinner of 22, 14 px, then the text.
QHBoxLayout* spinnerLine(QVBoxLayout* column, KitText* line) {
  QHBoxLayout* row = bareRow(column);
  row->addWidget(new ZumbSpinner(22), 0, Qt::AlignVCenter);
  row->addSpacing(14);
  row->addWidget(line, 1, Qt::AlignVCenter);
  return row;
}

// Rounds to the nearest whole percent after clamping: 0.456 gives 46% and 0.996 already gives
// 100%.
QString percentOf(double value) { return QString::number(std::lround(std::clamp(value, 0.0, 1.0) * 100)) + "%"; }

}  // namespace

// ---- ImportBar ----

ImportBar::ImportBar(std::optional<double> fraction, QWidget* parent) : QWidget(parent), fraction_(fraction) {
  setFixedHeight(8);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ImportBar::setFraction(std::optional<double> fraction) {
  if (fraction == fraction_) return;
  fraction_ = fraction;
  // On a hidden bar this starts nothing; showEvent calls follow() again and catches up.
  follow();
  update();
}

// Brings the timer in line with the state: it runs while there is no fraction and the bar is
// visible. If that is already so it returns early, so a running sweep is not thrown back to the
// left end.
void ImportBar::follow() {
  const bool sweep = !fraction_ && isVisible();
  if (sweep == isSweeping()) return;
  if (!sweep) {
    frames_.reset();
    return;
  }
  // frames_ is empty at this point, so the clock can be replaced without taking it from a running
  // timer, which works on *clock_. The new start time makes the sweep begin at the left.
  clock_ = ClockScope::of(this);
  startedAt_ = clock_->now();
  frames_ = std::make_unique<Timer>(*clock_);
  frames_->startPeriodic(Animation::frameInterval, [this] { update(); });
}

double ImportBar::sweepValue() const {
  if (!frames_) return 0;
  // The remainder makes the sweep repeat: 3500 ms after the start it is 700 of 1400, so the value
  // is 0.5.
  const auto elapsed = (clock_->now() - startedAt_).count() % sweepPeriod.count();
  return static_cast<double>(elapsed) / static_cast<double>(sweepPeriod.count());
}

// The sweeping fill travels only over the width it leaves free, so it never runs past the right
// end: in a bar 200 wide the fill is 60, and at a sweep value of 0.5 its left edge is at 0.5 * 140
// = 70.
QRectF ImportBar::fillRect() const {
  const double w = width();
  if (fraction_) return {0, 0, std::clamp(*fraction_, 0.0, 1.0) * w, static_cast<double>(height())};
  const double fill = sweepWidth * w;
  return {sweepValue() * (w - fill), 0, fill, static_cast<double>(height())};
}

void ImportBar::showEvent(QShowEvent*) { follow(); }
// Drops the timer directly instead of through follow(): when the window system hides the window,
// as on minimising, isVisible() stays true and follow() would leave the timer running.
void ImportBar::hideEvent(QHideEvent*) { frames_.reset(); }

void ImportBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appTheme(this);
  // Track and fill are faded together as one picture, so the track does not show through the fill
  // in a dimmed row.
  paintLayer(p, size(), groupOpacity(this), [&](QPainter& q) {
    RecessPainter::paint(q, QRectF(rect()), theme, kTrackRadius, std::nullopt, blur_);
    const QRectF fill = fillRect();
    // A fraction of 0 leaves the bare track.
    if (fill.width() <= 0) return;
    q.setPen(Qt::NoPen);
    q.setBrush(qcolor(theme.progressFill));
    q.drawRoundedRect(fill, kTrackRadius, kTrackRadius);
  });
}

// ---- CloneImportBody ----

struct CloneImportBody::PhaseRow {
  // Plain handles: the widgets belong to the widget tree once the body has put `view` into its
  // layout, so the row deletes nothing.
  QWidget* view;
  KitText* label;
  KitText* right;
  ImportBar* bar;
  KitText* detail;

  PhaseRow(const char* key, const QString& labelText) : view(new QWidget) {
    view->setObjectName(key);
    QVBoxLayout* column = bareColumn(view);
    QHBoxLayout* top = bareRow(column);
    label = keyedText("phase-label", labelText, kitLabelFont(13, 500));
    right = new KitText({.spans = {{}}, .font = kitLabelFont(13, 500), .align = Qt::AlignRight});
    right->setObjectName("phase-right");
    top->addWidget(label, 1);
    top->addWidget(right, 0);
    column->addSpacing(6);
    bar = new ImportBar;
    bar->setObjectName("phase-bar");
    column->addWidget(bar);
    column->addSpacing(4);
    detail = keyedText("phase-detail", {}, kitLabelFont(12, 400), inkDimOf);
    column->addWidget(detail);
  }

  // An empty fraction sets the bar sweeping. Dimming goes through the group opacity of `view`,
  // which the children pick up when they paint.
  void set(std::optional<double> fraction, const QString& rightText, const QString& detailText, bool warns, bool dimmed) {
    bar->setFraction(fraction);
    right->setText(rightText);
    detail->setText(detailText);
    detail->setInk(warns ? KitText::Ink(errorInk) : KitText::Ink(inkDimOf));
    setGroupOpacity(view, dimmed ? 0.55 : 1.0);
  }
};

// Only builds the widgets. The texts stay empty and the cancel button has no handler until the
// first setProgress() leads to refresh().
CloneImportBody::CloneImportBody(std::function<Millis()> now, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), now_(std::move(now)), onCancel_(std::move(onCancel)) {
  setObjectName("clone-import-body");
  QVBoxLayout* column = bareColumn(this);
  headline_ = keyedText("clone-import-headline", {}, kitLabelFont(15, 500));
  spinnerLine(column, headline_);
  column->addSpacing(18);
  convert_ = std::make_unique<PhaseRow>("clone-import-convert", "1 · Convert the NAM (in this browser)");
  column->addWidget(convert_->view);
  column->addSpacing(14);
  upload_ = std::make_unique<PhaseRow>("clone-import-upload", "2 · Upload to the pedal");
  column->addWidget(upload_->view);
  column->addSpacing(18);
  QHBoxLayout* bottom = bareRow(column);
  noCancelNote_ = new KitText({.spans = {{"The upload cannot be cancelled."}}, .font = kitLabelFont(12, 400), .ink = inkDimOf,
                               .align = Qt::AlignRight});
  noCancelNote_->setObjectName("clone-import-no-cancel");
  // Hidden while converting, it still keeps the button on the right.
  QSizePolicy notePolicy = noCancelNote_->sizePolicy();
  notePolicy.setRetainSizeWhenHidden(true);
  noCancelNote_->setSizePolicy(notePolicy);
  bottom->addWidget(noCancelNote_, 1, Qt::AlignVCenter);
  bottom->addSpacing(12);
  cancel_ = new ZumbButton({.label = "Cancel", .height = 36, .minWidth = 92});
  cancel_->setObjectName("clone-import-cancel");
  bottom->addWidget(cancel_, 0, Qt::AlignVCenter);
}

// The phase rows are widgets of this body; only their handles go here.
CloneImportBody::~CloneImportBody() = default;

void CloneImportBody::setProgress(const CloneImportProgress& progress) {
  // Kept as a copy, because the timer calls refresh() between reports and the elapsed time must
  // move on with the same progress.
  progress_ = progress;
  refresh();
}

void CloneImportBody::showEvent(QShowEvent*) {
  if (ticks_) return;
  clock_ = ClockScope::of(this);
  ticks_ = std::make_unique<Timer>(*clock_);
  ticks_->startPeriodic(tick, [this] { refresh(); });
}

void CloneImportBody::hideEvent(QHideEvent*) { ticks_.reset(); }

// Works out every text and bar anew from the stored progress and the current time, so it may run
// at any moment and as often as needed; before the first progress it does nothing.
void CloneImportBody::refresh() {
  if (!progress_) return;
  const CloneImportProgress& p = *progress_;
  const bool converting = p.phase == ImportPhase::converting;
  std::optional<int> pct;
  // Rounded down, so that 100 shows only when the fraction has reached 1: 0.999 gives 99.
  if (p.convertFraction) pct = static_cast<int>(std::floor(std::clamp(*p.convertFraction, 0.0, 1.0) * 100));

  QString headline;
  // Cancelling comes first, whatever the phase.
  if (p.isCancelling) {
    headline = "Cancelling…";
  } else if (converting) {
    headline = pct ? QString("Converting NAM… %1 %").arg(*pct) : QString("Converting NAM…");
  } else {
    // A total of 0 means there is no count to show yet; the upload bar below then gets no fraction
    // and sweeps.
    headline = p.total != 0 ? QString("Uploading to the pedal… %1/%2").arg(p.sent).arg(p.total)
                            : QString("Uploading to the pedal…");
  }
  headline_->setText(headline);

  // After the conversion the time stands at its length.
  const Millis duration = p.convertEndedAt.value_or(now_()) - p.startedAt;
  const QString elapsed = QString::fromStdString(formatElapsed(duration)) + " elapsed";
  QString detail;
  // The order decides: a finished conversion shows its length, and a stall hides the estimate of
  // the time left. The stall itself is decided by whoever fills in the progress; stallSeconds only
  // supplies the number in the text.
  if (!converting) {
    detail = "done in " + QString::fromStdString(formatElapsed(duration));
  } else if (p.isStalled) {
    detail = elapsed + QString(" · still working… (no progress for %1 s)").arg(stallSeconds);
  } else if (!p.convertRemaining) {
    detail = elapsed + " · " + (p.reportsProgress ? "estimating the time left…" : "usually 1–3 min");
  } else {
    detail = elapsed + " · " + QString::fromStdString(formatRemaining(*p.convertRemaining));
  }
  // While converting, a missing fraction passes through and makes the bar sweep; afterwards the
  // bar is held full.
  convert_->set(converting ? p.convertFraction : std::optional<double>(1.0),
                converting ? (pct ? QString("%1 %").arg(*pct) : QString()) : QString("100 %"), detail,
                converting && p.isStalled, false);

  std::optional<double> sentFraction;
  // Divided as doubles: 3 of 12 sent gives 0.25.
  if (!converting && p.total != 0) sentFraction = static_cast<double>(p.sent) / p.total;
  // During the conversion the bar gets 0.0 and not an empty fraction, so it stands empty in its
  // dimmed row instead of sweeping.
  upload_->set(converting ? std::optional<double>(0.0) : sentFraction,
               !converting && p.total != 0 ? QString("%1/%2").arg(p.sent).arg(p.total) : QString(),
               converting ? "starts after the conversion" : "keep the pedal connected", false, converting);

  noCancelNote_->setVisible(!converting);
  // Once cancelling has begun, or the upload runs, the button gets no handler, so a press cannot
  // send another cancel.
  const bool cancellable = converting && !p.isCancelling;
  cancel_->setParams({.label = "Cancel", .onPressed = cancellable ? onCancel_ : nullptr, .height = 36, .minWidth = 92});
}

// ---- ImportProgressDialog ----

ImportProgressDialog::ImportProgressDialog(ProviderContainer& container, QString title, QWidget* parent)
    : QWidget(parent), container_(container), title_(std::move(title)) {
  setObjectName("import-progress-dialog");
  // The first body is built before the bindings, as their callbacks go by cloneBody_ and status_
  // to tell which body is there.
  rebuild(container_.read(cloneImportProvider).has_value());
  bindProvider(this, container_, cloneImportProvider, [this](const std::optional<CloneImportProgress>& progress) {
    // Rebuilds only when a clone import appears or goes, not at each report; otherwise every
    // report would replace the widgets and restart their timers. After a rebuild cloneBody_ is the
    // new body, so the same report fills it at once.
    if (progress.has_value() != (cloneBody_ != nullptr)) rebuild(progress.has_value());
    if (cloneBody_ && progress) cloneBody_->setProgress(*progress);
  });
  bindProvider(this, container_, presetLoadStatusProvider, [this](const std::optional<std::string>&) { refreshPlain(); }, false);
  bindProvider(this, container_, importProgressProvider, [this](const std::optional<double>&) { refreshPlain(); }, false);
}

// Replaces the frame and everything in it. The caller has to fill a clone body with setProgress();
// the plain body fills itself at the end.
void ImportProgressDialog::rebuild(bool clone) {
  if (frame_) {
    frame_->hide();
    // Deleted later, not here, so that a handler of a widget inside the old frame can still return
    // if it led to this call. Hiding it keeps the two frames from showing together until then.
    frame_->deleteLater();
  }
  // These pointed into the old frame. They must be null before the new body is built, since
  // refreshPlain() and the provider callbacks test them.
  cloneBody_ = nullptr;
  status_ = nullptr;
  progress_ = nullptr;
  bar_ = nullptr;
  percent_ = nullptr;

  auto* content = new QWidget;
  QVBoxLayout* column = bareColumn(content);
  column->addWidget(dialogTitle("import-progress-title", title_));
  column->addSpacing(20);
  if (clone) {
    // Captures the container by reference and not the dialog, so the container must outlive the
    // body.
    auto cancel = [&container = container_] { container.notifier(cloneImportProvider).cancel(); };
    cloneBody_ = new CloneImportBody(container_.read(importClockProvider), cancel);
    column->addWidget(cloneBody_);
  } else {
    status_ = keyedText("import-progress-status", {}, kitLabelFont(14, 400));
    spinnerLine(column, status_);
    // Bar, percentage and the gap above them share one widget, so refreshPlain() hides them
    // together and leaves no empty space.
    progress_ = new QWidget;
    QVBoxLayout* bars = bareColumn(progress_);
    bars->addSpacing(18);
    bar_ = new ImportBar(0.0);
    bar_->setObjectName("import-progress-bar");
    bars->addWidget(bar_);
    bars->addSpacing(6);
    percent_ = new KitText({.spans = {{}}, .font = kitLabelFont(12, 500), .ink = inkMutedOf, .align = Qt::AlignRight});
    percent_->setObjectName("import-progress-percent");
    bars->addWidget(percent_);
    column->addWidget(progress_);
  }
  column->addSpacing(6);
  frame_ = new ZumbDialog(content, {.maxWidth = clone ? 420.0 : 360.0, .padding = kDialogPadding});
  // The first call sets up the layout through holdChild(); later calls reuse it for the new frame.
  if (layout()) {
    layout()->addWidget(frame_);
  } else {
    holdChild(this, frame_);
  }
  frame_->show();
  if (!clone) refreshPlain();
}

void ImportProgressDialog::refreshPlain() {
  // No status line means that the clone body is shown, and the plain providers have nowhere to go.
  if (!status_) return;
  const std::optional<std::string> status = container_.read(presetLoadStatusProvider);
  status_->setText(status ? QString::fromStdString(*status) : QString("Preparing…"));
  const std::optional<double> value = container_.read(importProgressProvider);
  // A job without a progress value shows its status line alone.
  progress_->setVisible(value.has_value());
  if (value) {
    bar_->setFraction(std::clamp(*value, 0.0, 1.0));
    percent_->setText(percentOf(*value));
  }
}

ZumbDialogRoute<bool> showImportProgressDialog(ProviderContainer& container, QString title, QWidget* context) {
  // Shared with the build function, which may be copied and kept beyond this call; a reference to
  // a local would dangle there.
  auto route = std::make_shared<std::optional<ZumbDialogRoute<bool>>>();
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [&container, title, route](ZumbDialogRoute<bool> r) {
    *route = r;
    return new ImportProgressDialog(container, title);
  };
  // The dialog is built before the task first waits, so the route is there on return.
  detach(showZumbDialog<bool>(build, context, {.barrierDismissible = false, .escapeDismissible = false}),
         "import progress dialog");
  // value() throws if the dialog has not been built by now, so this rests on the order described
  // above.
  return route->value();
}

// ---- ImportErrorDialog ----

namespace {

QWidget* errorContent(const ImportErrorOptions& options, ZumbDialogRoute<bool> route) {
  auto* content = new QWidget;
  content->setObjectName("import-error-dialog");
  QVBoxLayout* column = bareColumn(content);
  column->addWidget(dialogTitle("import-error-title", options.title));
  column->addSpacing(12);
  column->addWidget(keyedText("import-error-message", options.message, kitLabelFont(14, 400)));
  if (options.showFormats) {
    column->addSpacing(18);
    column->addWidget(keyedText("import-error-formats", "SUPPORTED FORMATS", kitLabelFont(12, 600, 0.8), inkMutedOf));
    column->addSpacing(8);
    for (const char* format :
         {"NAM WaveNet — standard (v0.5.x – v0.7.x)", "NAM WaveNet inside a SlimmableContainer (Tone3000 v0.7.0)"}) {
      QHBoxLayout* bullet = bareRow(column);
      bullet->addWidget(keyedText("format-bullet", "•  ", kitLabelFont(14, 400)), 0, Qt::AlignTop);
      bullet->addWidget(keyedText("format", format, kitLabelFont(14, 400)), 1, Qt::AlignTop);
      column->addSpacing(6);
    }
  }
  column->addSpacing(22);
  QHBoxLayout* buttons = bareRow(column);
  buttons->addStretch(1);
  // The helper holds `route` by reference but is used only within this function; each button's
  // handler keeps its own copy, which stays valid after the return.
  auto button = [&route](const char* key, const char* label, bool answer, bool footswitch) {
    auto* b = new ZumbButton({.label = label, .onPressed = [route, answer] { route.pop(answer); }, .height = 44,
                              .minWidth = 104, .footswitch = footswitch});
    b->setObjectName(key);
    return b;
  };
  // Of these answers only "Retry" is true, so a caller looping on the result ends with "Close" or
  // "OK".
  if (options.retry) {
    buttons->addWidget(button("import-error-close", "Close", false, false));
    buttons->addSpacing(10);
    buttons->addWidget(button("import-error-retry", "Retry", true, true));
  } else {
    buttons->addWidget(button("import-error-ok", "OK", false, true));
  }
  return content;
}

}  // namespace

// The options come by value because a coroutine outlives the caller's full expression: a reference
// could dangle once it waits. The build function takes its own copy as well.
QCoro::Task<bool> showImportErrorDialog(QWidget* context, ImportErrorOptions options) {
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [options](ZumbDialogRoute<bool> route) {
    return new ZumbDialog(errorContent(options, route), {.maxWidth = 440, .padding = kDialogPadding});
  };
  // Stays empty when the dialog closes without a button's answer.
  const std::optional<bool> answer = co_await showZumbDialog<bool>(build, context);
  co_return answer.value_or(false);
}

}  // namespace zumbralo
