/*
 * Asks how loud a converted amp model will be and returns the choice as options, or none for a
 * cancel. The level dialog keeps two flags and a trim as its state; each change goes into that
 * state first and refresh then writes it out to the controls. Buttons end a dialog by popping its
 * route, which resumes the coroutine waiting in askNamLevel or reviewBoostShown. The boost warning
 * can lead back into the level dialog, whose answer then replaces the options. Preference writes
 * go through logged, so a failed write does not end the flow.
 */
#include "zumbralo/ui/kit/nam_level_dialogs.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/model/editing_helpers.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_field.h"
#include "zumbralo/ui/kit/zumb_surface.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

QColor wellInk(const AppTheme& t) { return qcolor(t.wellInk); }

// The button is made without a parent; SplitButtons adopts it later. The key becomes the object
// name.
ZumbButton* button(const char* key, const QString& label, std::function<void()> action, double minWidth,
                   bool footswitch = false) {
  auto* b = new ZumbButton({.label = label, .onPressed = std::move(action), .height = 38, .minWidth = minWidth,
                            .footswitch = footswitch});
  b->setObjectName(key);
  return b;
}

// Runs the write at once and turns a std::exception into a log entry, so that it reaches neither
// the toggle's callback nor the waiting coroutine. Other exception types pass through.
void logged(const std::function<void()>& write) {
  try {
    write();
  } catch (const std::exception& error) {
    // The value stays in memory for the run.
    logPreferencesWriteError(error);
  }
}

// "0"; "+1.5", "-3", "+12".
QString trimText(double x) {
  // Also catches negative zero, which clampTrimDb returns for a small negative value such as -0.2;
  // it would otherwise read "-0".
  if (x == 0) return "0";
  // One decimal is enough because trims are multiples of 0.5. parseTrimDb drops the "+" again, so
  // this text reads back as the same value.
  const bool whole = x == std::trunc(x);
  const QString number = QString::number(x, 'f', whole ? 0 : 1);
  return x > 0 ? "+" + number : number;
}

// A dialog's buttons: in one row with `lead` on the left and the others on the right when the
// content is at least `oneRowFrom` wide; narrower, the others in a row on the right and `lead`
// on the right below them.
class SplitButtons : public QWidget {
 public:
  static constexpr int gap = 10;

  SplitButtons(QWidget* lead, QList<QWidget*> trail, int oneRowFrom)
      : lead_(lead), trail_(std::move(trail)), oneRowFrom_(oneRowFrom) {
    // Reparenting hands the buttons to this widget, which places them by hand in resizeEvent
    // instead of through a layout.
    lead_->setParent(this);
    for (QWidget* b : trail_) b->setParent(this);
    // Not fixed in height: the layout must ask heightForWidth.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  bool oneRow() const { return width() >= oneRowFrom_; }
  bool hasHeightForWidth() const override { return true; }
  // Must use the same threshold as oneRow, or the height given by the layout would not fit the
  // placement. With buttons 38 high this is 38 in one row and 38 + 10 + 38 = 86 in two.
  int heightForWidth(int width) const override {
    const int line = rowHeight();
    return width >= oneRowFrom_ ? line : line + gap + lead_->sizeHint().height();
  }
  QSize sizeHint() const override { return {oneRowFrom_, heightForWidth(oneRowFrom_)}; }
  // A minimum width of 0 lets the layout go below oneRowFrom_, without which the two-row form
  // could not appear. The height follows the current width, taken as at least 1.
  QSize minimumSizeHint() const override { return {0, heightForWidth(std::max(1, width()))}; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const int line = rowHeight();
    int x = width();
    // Walks the list backwards from the right edge, so the last button ends up rightmost. At width
    // 400 with buttons 84 and 96 wide, the second starts at 304 and the first at 304 - 10 - 84 =
    // 210.
    for (auto it = trail_.crbegin(); it != trail_.crend(); ++it) {
      const QSize s = (*it)->sizeHint();
      x -= s.width();
      (*it)->setGeometry(x, (line - s.height()) / 2, s.width(), s.height());
      x -= gap;
    }
    const QSize s = lead_->sizeHint();
    if (oneRow()) {
      lead_->setGeometry(0, (line - s.height()) / 2, s.width(), s.height());
    } else {
      lead_->setGeometry(width() - s.width(), line + gap, s.width(), s.height());
    }
  }

 private:
  int rowHeight() const {
    // The tallest button sets the line, lead included, and lower ones are centred in it. The lead
    // counts even when it stands on the second row.
    int line = lead_->sizeHint().height();
    for (QWidget* b : trail_) line = std::max(line, b->sizeHint().height());
    return line;
  }

  QWidget* lead_;
  QList<QWidget*> trail_;
  int oneRowFrom_;
};

// Hands a press on its child (a text) to `onTap`.
class Tappable : public QWidget {
 public:
  Tappable(QWidget* child, std::function<void()> onTap) : onTap_(std::move(onTap)) {
    bareColumn(this)->addWidget(child);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // Accepting keeps the press from travelling on to the parent; the action waits for the release.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Sliding off the text before letting go calls the tap off.
    if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};


}  // namespace

double clampTrimDb(double x) {
  // Limiting comes before rounding, and ±12 is itself a multiple of the step, so rounding cannot
  // leave the range. 3.3 becomes 6.6 steps, then 7, then 3.5; 20 becomes 12. NaN would pass
  // through, which is why parseTrimDb tests for it first.
  const double limited = std::clamp(x, -kTrimLimitDb, kTrimLimitDb);
  // std::round takes halves away from zero.
  return std::round(limited / kTrimStepDb) * kTrimStepDb;
}

std::optional<double> parseTrimDb(const QString& text) {
  QString kept;
  // Characters are dropped wherever they stand, not just at the end. The minus sign and unknown
  // characters are kept for the parser to judge.
  for (QChar c : text) {
    if (c == ',') {
      kept += '.';
    } else if (c != 'd' && c != 'D' && c != 'b' && c != 'B' && c != '+' && !c.isSpace()) {
      kept += c;
    }
  }
  const std::optional<double> value = parsePlainDecimal(kept.toStdString());
  if (!value || !std::isfinite(*value)) return std::nullopt;
  // A number out of range is accepted and limited: "99" gives 12, and "1.3" gives 1.5.
  return clampTrimDb(*value);
}

// ---- NamLevelDialog ----

NamLevelDialog::NamLevelDialog(Params params, ZumbDialogRoute<NamLevelAnswer> route, QWidget* parent)
    : QWidget(parent),
      params_(std::move(params)),
      route_(route),
      normalize_(params_.initialNormalize),
      saveClo_(params_.initialSaveClo),
      trim_(clampTrimDb(params_.initialTrimDb)) {
  // Members are initialised in the order of their declaration, with params_ first, so the flags
  // and the trim can be read from it after the move.
  setObjectName("nam-level-dialog");
  trimText_ = new TextEditingController(trimText(trim_), this);
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(dialogTitle("nam-level-title", "NAM level"));
  column->addSpacing(2);
  column->addWidget(new KitText({.spans = {{params_.name}}, .font = kitLabelFont(12, 400), .ink = inkMutedOf, .maxLines = 1}));
  // Names the text just added by taking the column's last item, so this must directly follow its
  // addWidget.
  column->itemAt(column->count() - 1)->widget()->setObjectName("nam-level-name");
  column->addSpacing(14);

  auto* well = new QWidget;
  QVBoxLayout* inWell = bareColumn(well);
  QHBoxLayout* normalizeLine = bareRow(inWell);
  normalizeToggle_ = new ZumbToggle({.value = normalize_, .onChanged = [this](bool on) { setNormalize(on); }});
  normalizeToggle_->setObjectName("nam-level-normalize");
  normalizeLine->addWidget(normalizeToggle_, 0, Qt::AlignVCenter);
  normalizeLine->addSpacing(10);
  auto* normalizeText = new Tappable(keyedText("nam-level-normalize-label", "Match the volume of the Helvaran stock amps",
                                          kitLabelFont(14, 400), wellInk),
                                     [this] { setNormalize(!normalize_); });
  normalizeText->setObjectName("nam-level-normalize-text");
  normalizeLine->addWidget(normalizeText, 1, Qt::AlignVCenter);
  inWell->addSpacing(10);

  trimRow_ = new QWidget;
  trimRow_->setObjectName("nam-level-trim-row");
  auto* trimLine = new QHBoxLayout(trimRow_);
  trimLine->setContentsMargins(0, 0, 0, 0);
  trimLine->setSpacing(0);
  trimLine->addWidget(keyedText("nam-level-trim-label", "Gain trim", kitLabelFont(14, 400), wellInk), 1, Qt::AlignVCenter);
  // Both step buttons start without an action; refresh at the end of the constructor supplies it,
  // according to the trim.
  minus_ = new ZumbButton({.label = QString(QChar(0x2212)), .height = 32, .minWidth = 36});
  minus_->setObjectName("nam-level-trim-minus");
  plus_ = new ZumbButton({.label = "+", .height = 32, .minWidth = 36});
  plus_->setObjectName("nam-level-trim-plus");
  // Several of these paths can fire for one entry. That does no harm: a second commit parses the
  // text the first one wrote and arrives at the same trim.
  field_ = new ZumbField({.controller = trimText_,
                          .textAlign = Qt::AlignCenter,
                          .keyboardType = ZumbField::Keyboard::signedDecimal,
                          .onSubmitted = [this](const QString&) { commitField(); },
                          .onTapOutside = [this](const QMouseEvent&) { commitField(); }});
  field_->setObjectName("nam-level-trim-field");
  field_->setFixedWidth(64);
  // A click beside the field takes the focus to the dialog before the field hears of the click:
  // losing the focus commits as well.
  field_->editor()->installEventFilter(this);
  trimLine->addWidget(minus_, 0, Qt::AlignVCenter);
  trimLine->addSpacing(6);
  trimLine->addWidget(field_, 0, Qt::AlignVCenter);
  trimLine->addSpacing(6);
  trimLine->addWidget(plus_, 0, Qt::AlignVCenter);
  trimLine->addSpacing(8);
  trimLine->addWidget(keyedText("nam-level-trim-unit", "dB", kitLabelFont(14, 400), wellInk), 0, Qt::AlignVCenter);
  inWell->addWidget(trimRow_);

  // Made with empty parameters; applyStrip fills them in and therefore has to come after this
  // line.
  recess_ = new ZumbRecess(well, {});
  column->addWidget(recess_);
  applyStrip();
  column->addSpacing(12);
  column->addWidget(keyedText("nam-level-note",
                         "Anti-clip guard always on: if the clone would clip, its level is lowered and you are told by "
                         "how much. The stock-amp level is provisional.",
                         kitLabelFont(11, 400), inkMutedOf));
  column->addSpacing(14);

  QHBoxLayout* saveLine = bareRow(column);
  saveToggle_ = new ZumbToggle({.value = saveClo_, .onChanged = [this](bool on) { setSaveClo(on); }});
  saveToggle_->setObjectName("nam-level-save-clo");
  saveLine->addWidget(saveToggle_, 0, Qt::AlignVCenter);
  saveLine->addSpacing(10);
  auto* saveTexts = new QWidget;
  QVBoxLayout* saveColumn = bareColumn(saveTexts);
  saveColumn->addWidget(keyedText("nam-level-save-clo-label", "Also save the .clo file", kitLabelFont(14, 400)));
  saveColumn->addSpacing(2);
  saveColumn->addWidget(keyedText("nam-level-save-clo-caption",
                             "Downloads the converted clone too, to load it again later without converting",
                             kitLabelFont(11, 400), inkMutedOf));
  saveLine->addWidget(saveTexts, 1, Qt::AlignVCenter);
  column->addSpacing(18);

  // Leaves the field unread, since the fixed no-change options ignore the trim. converted = false
  // also keeps askNamLevel from storing the normalize flag.
  auto* importAsIs = button("nam-level-import-as-is", "Import as is",
                            [this] { route_.pop({.options = kCloLevelNoChange, .converted = false}); }, 110);
  // Popping without a value makes the answer none, which callers take as a cancel.
  auto* cancel = button("nam-level-cancel", "Cancel", [this] { route_.pop(); }, 84);
  auto* convert = button("nam-level-convert", "Convert", [this] {
    // Takes in text still being typed before the options are built from trim_.
    commitField();
    // The trim is for use without normalization: with a trim of +3 and normalize on, the options
    // carry 0.
    route_.pop({.options = {.normalize = normalize_, .trimDb = normalize_ ? 0.0 : trim_}, .converted = true});
  }, 96, true);
  auto* buttons = new SplitButtons(importAsIs, {cancel, convert}, oneRowFrom);
  buttons->setObjectName("nam-level-buttons");
  column->addWidget(buttons);
  refresh();
}

bool NamLevelDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_->editor() && event->type() == QEvent::FocusOut) commitField();
  // The event goes on to the editor, which still has to handle its own loss of focus.
  return QWidget::eventFilter(watched, event);
}

bool NamLevelDialog::event(QEvent* event) {
  // The strip's colour was handed over as a plain value, so a new theme shows up only when it is
  // set again.
  if (event->type() == themeChangeEvent()) applyStrip();
  return QWidget::event(event);
}

void NamLevelDialog::applyStrip() {
  recess_->setParams({.radius = 10, .padding = {14, 12, 12, 12}, .stripColor = qcolor(appTheme(this).selectFill)});
}

// Brings the controls in line with the state, and has to run after each change to it. setParams
// gets the whole set each time, which is why labels and sizes are repeated from the constructor.
void NamLevelDialog::refresh() {
  normalizeToggle_->setParams({.value = normalize_, .onChanged = [this](bool on) { setNormalize(on); }});
  saveToggle_->setParams({.value = saveClo_, .onChanged = [this](bool on) { setSaveClo(on); }});
  const bool trimmable = !normalize_;
  trimRow_->setEnabled(trimmable);
  setGroupOpacity(trimRow_, trimmable ? 1.0 : 0.4);
  // At the limit the button gets no action. The plain comparison is reliable because multiples of
  // 0.5 are exact in a double: from 11.5 one step gives exactly 12, and plus then goes dead.
  minus_->setParams({.label = QString(QChar(0x2212)),
                     .onPressed = trim_ > -kTrimLimitDb ? std::function<void()>([this] { moveTrim(-kTrimStepDb); }) : nullptr,
                     .height = 32,
                     .minWidth = 36});
  plus_->setParams({.label = "+",
                    .onPressed = trim_ < kTrimLimitDb ? std::function<void()>([this] { moveTrim(kTrimStepDb); }) : nullptr,
                    .height = 32,
                    .minWidth = 36});
}

void NamLevelDialog::setNormalize(bool on) {
  // trim_ keeps its value while its row is disabled, so switching normalization off brings the
  // earlier trim back.
  normalize_ = on;
  refresh();
}

void NamLevelDialog::setSaveClo(bool on) {
  saveClo_ = on;
  // Reported at once, not with the answer: the choice is stored even if the dialog is cancelled
  // afterwards.
  if (params_.onSaveCloChanged) params_.onSaveCloChanged(on);
  refresh();
}

void NamLevelDialog::moveTrim(double by) {
  // Steps from the committed trim, not from the text in the field, which the next line overwrites.
  trim_ = clampTrimDb(trim_ + by);
  trimText_->setText(trimText(trim_));
  refresh();
}

void NamLevelDialog::commitField() {
  if (const std::optional<double> typed = parseTrimDb(trimText_->text())) trim_ = clampTrimDb(*typed);
  // Written back in both cases: an accepted "3.3" turns into "+3.5", and a refused entry gives way
  // to the old trim.
  trimText_->setText(trimText(trim_));
  refresh();
}

QCoro::Task<std::optional<CloLevelOptions>> askNamLevel(QWidget* context, std::shared_ptr<AppearancePrefs> preferences,
                                                        QString name, NamLevelAsk ask) {
  // A preset from the caller wins over the stored normalize flag; the save flag comes from the
  // preferences in either case.
  NamLevelDialog::Params params{.name = std::move(name),
                                .initialNormalize = ask.initialNormalize.value_or(preferences->namLevelNormalize()),
                                .initialTrimDb = ask.initialTrimDb,
                                .initialSaveClo = preferences->namSaveClo(),
                                .onSaveCloChanged = [preferences](bool on) {
                                  logged([&] { preferences->saveNamSaveClo(on); });
                                }};
  // The builder owns a copy of the parameters and so does not lean on this coroutine's locals.
  std::function<QWidget*(ZumbDialogRoute<NamLevelAnswer>)> build = [params](ZumbDialogRoute<NamLevelAnswer> route) {
    return new ZumbDialog(new NamLevelDialog(params, route), {.maxWidth = 440, .padding = kDialogPadding});
  };
  const std::optional<NamLevelAnswer> answer =
      co_await showZumbDialog<NamLevelAnswer>(build, context, {.barrierDismissible = false});
  if (!answer) co_return std::nullopt;
  // The flag is stored for a "Convert" alone, since the options of "Import as is" say nothing
  // about what the user prefers.
  if (ask.remember && answer->converted) {
    const bool normalize = answer->options.normalize;
    logged([&] { preferences->saveNamLevelNormalize(normalize); });
  }
  co_return std::optional<CloLevelOptions>(answer->options);
}

// ---- NamBoostWarningDialog ----

NamBoostWarningDialog::NamBoostWarningDialog(double boostDb, ZumbDialogRoute<NamBoostChoice> route, QWidget* parent)
    : QWidget(parent) {
  setObjectName("nam-boost-dialog");
  // Formatted once, so that the message and the "Raise" button show the same figure.
  const QString boost = QString::fromStdString(formatDb(boostDb));
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(dialogTitle("nam-boost-title", "Very low input level"));
  column->addSpacing(12);
  auto* message = new KitText(
      {.spans = {{"This NAM was recorded at a very low level, so matching the Helvaran amps takes "},
                 {boost, true},
                 {". If it then sounds noisy or harsh on the pedal, load it again with the normalization off and a "
                  "smaller boost (gain trim)."}},
       .font = kitLabelFont(14, 400)});
  message->setObjectName("nam-boost-text");
  column->addWidget(message);
  column->addSpacing(10);
  column->addWidget(keyedText("nam-boost-note", "The anti-clip guard still applies in every case.", kitLabelFont(11, 400), inkMutedOf));
  column->addSpacing(18);
  // The actions copy the route, as this dialog keeps no member for it.
  auto* cancel = button("nam-boost-cancel", "Cancel", [route] { route.pop(); }, 84);
  auto* goBack = button("nam-boost-go-back", "Go back", [route] { route.pop(NamBoostChoice::goBack); }, 96);
  auto* raise = button("nam-boost-raise", "Raise " + boost, [route] { route.pop(NamBoostChoice::raise); }, 120, true);
  auto* buttons = new SplitButtons(cancel, {goBack, raise}, oneRowFrom);
  buttons->setObjectName("nam-boost-buttons");
  column->addWidget(buttons);
}

namespace {

QCoro::Task<std::optional<CloLevelOptions>> reviewBoostShown(QPointer<QWidget> context,
                                                             std::shared_ptr<AppearancePrefs> preferences, QString name,
                                                             CloLevelReport report, CloLevelOptions options) {
  // The widget may be gone by the time the conversion asks; the QPointer is then null and the
  // answer is a cancel.
  if (!context) co_return std::nullopt;
  // A report without a normalize figure is shown as a boost of 0.
  const double boost = report.normalizeDb.value_or(0);
  std::function<QWidget*(ZumbDialogRoute<NamBoostChoice>)> build = [boost](ZumbDialogRoute<NamBoostChoice> route) {
    return new ZumbDialog(new NamBoostWarningDialog(boost, route), {.maxWidth = 460, .padding = kDialogPadding});
  };
  const std::optional<NamBoostChoice> choice =
      co_await whileShown(context, showZumbDialog<NamBoostChoice>(build, context, {.barrierDismissible = false}));
  if (!choice) co_return std::nullopt;
  if (*choice == NamBoostChoice::raise) co_return std::optional<CloLevelOptions>(options);
  // Back to the level choice with room for a smaller boost by hand; that answer is not kept.
  NamLevelAsk again{.initialNormalize = false, .initialTrimDb = kTrimLimitDb, .remember = false};
  // Last use of both arguments, so they can be moved. The result is passed on as it is: a cancel
  // in the level dialog cancels the conversion too.
  const std::optional<CloLevelOptions> level = co_await askNamLevel(context, std::move(preferences), std::move(name), again);
  co_return level;
}

}  // namespace

CloLevelAskFn namBoostReview(QWidget* context, std::shared_ptr<AppearancePrefs> preferences, QString name) {
  // The callback may be kept and called more than once, so each call copies the preferences and
  // the name. The QPointer does not keep the widget alive.
  return [context = QPointer<QWidget>(context), preferences, name](CloLevelReport report, CloLevelOptions options) {
    // The conversion that asks takes a context that went for a cancel.
    return endsQuietly(reviewBoostShown(context, preferences, name, std::move(report), options),
                       std::optional<CloLevelOptions>());
  };
}

}  // namespace zumbralo
