#include "zumbralo/ui/kit/tap_tempo_control.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "zumbralo/model/editing_helpers.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_pieces.h"

namespace zumbralo {
namespace {

constexpr int kGap = 4;
constexpr double kCellHeight = 120;  // the height of the knob area's plain cells, so a row lines up
constexpr double kDisabledOpacity = 0.4;

// One line of text drawn in a colour read when it is painted; `reserve` keeps room for the widest
// text it will show, so that it does not jump.
class TextLine : public QWidget {
 public:
  TextLine(QFont font, std::function<QString()> text, std::function<QColor(const QWidget*)> colour,
           std::function<QString()> reserve = {})
      : font_(std::move(font)), text_(std::move(text)), colour_(std::move(colour)), reserve_(std::move(reserve)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    const QFontMetricsF m(font_);
    double width = m.horizontalAdvance(text_());
    if (reserve_) width = std::max(width, m.horizontalAdvance(reserve_()));
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(m.height()))};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setOpacity(groupOpacity(this));
    p.setFont(font_);
    p.setPen(colour_(this));
    p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text_());
  }

 private:
  QFont font_;
  std::function<QString()> text_;
  std::function<QColor(const QWidget*)> colour_;
  std::function<QString()> reserve_;
};

QString bpmLabel(double bpm) { return QString::number(bpm, 'f', 1); }

// Translucent and deaf to the pointer (and to focus) while the control is disabled.
void setActive(QWidget* widget, bool active) {
  if (!widget) return;
  setGroupOpacity(widget, active ? 1.0 : kDisabledOpacity);
  widget->setEnabled(active);
}

}  // namespace

TapTempoControl::TapTempoControl(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  if (params_.valueMs > 0) bpm_ = clampBpm(60000.0 / params_.valueMs);
  bpmText_.setText(bpmLabel(bpm_));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  build();
  refresh();
}

TapTempoControl::~TapTempoControl() {
  alive_ = false;
  flash_.reset();
  beat_.reset();
  tapReset_.reset();
}

Clock& TapTempoControl::clock() {
  // The nearest scope's at first use, and kept: the timers hold it for as long as they live.
  if (!clock_) {
    clock_ = ClockScope::of(this);
    tapReset_ = std::make_unique<Timer>(*clock_);
    beat_ = std::make_unique<Timer>(*clock_);
    flash_ = std::make_unique<Timer>(*clock_);
  }
  return *clock_;
}

void TapTempoControl::build() {
  // The cells of `extra` outlive the layout they sit in.
  for (QWidget* cell : params_.extra) cell->setParent(this);
  if (body_) {
    // Later: the owner may be passing new parameters from inside a tap on the old row.
    body_->hide();
    body_->setParent(nullptr);
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  layout()->addWidget(body_);

  const bool compact = params_.compact;
  tapButton_ = new ZumbButton({});  // its parameters come with the state (showLit)
  tapButton_->setObjectName("tap-tempo-tap");

  auto* field = new ZumbField({.controller = &bpmText_,
                               .font = kitFont(16, 500),
                               .textAlign = Qt::AlignHCenter,
                               .keyboardType = ZumbField::Keyboard::unsignedDecimal,
                               .onSubmitted = [this](const QString& text) { submitBpm(text); },
                               .padding = {4, 9, 4, 9},
                               .recessed = true});
  field->setObjectName("tap-tempo-bpm");
  field->setFixedWidth(compact ? 52 : 60);

  auto* readout = new TextLine(
      kitFont(22, 600), [this] { return readoutText(); }, [this](const QWidget*) { return readoutColor(); },
      [this] { return QString(QString::number(params_.maxMs).size(), QChar('8')) + " ms"; });
  readout->setObjectName("tap-tempo-readout");
  readout_ = readout;

  if (compact) {
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kGap);
    auto* cells = new QWidget;
    auto* wrap = new WrapLayout(cells);
    for (QWidget* cell : params_.extra) wrap->addWidget(cell);
    column->addWidget(cells);
    cells->setVisible(!params_.extra.empty());  // no empty line above the row
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(tapButton_);
    line->addWidget(field);
    line->addWidget(new TextLine(
        kitLabelFont(13.5, 500, 1.2), [] { return QString("BPM"); },
        [](const QWidget* w) { return qcolor(appTheme(w).labelInk); }));
    line->addStretch(1);
    line->addWidget(readout);
    column->addWidget(row);
    division_ = nullptr;
    bpmCell_ = row;
    readoutCell_ = nullptr;
  } else {
    auto* wrap = new WrapLayout(body_);
    auto* division = new ZumbDropdown<double>({});
    division->setObjectName("tap-tempo-div");
    division_ = division;
    const auto cell = [](QWidget* child, const char* label) {
      return new PanelCell(child, {.label = label, .height = kCellHeight, .sidePadding = 8});
    };
    wrap->addWidget(cell(tapButton_, ""));
    bpmCell_ = cell(field, "BPM");
    wrap->addWidget(bpmCell_);
    wrap->addWidget(cell(division, "Div"));
    readoutCell_ = cell(readout, "");
    wrap->addWidget(readoutCell_);
    for (QWidget* cell : params_.extra) wrap->addWidget(cell);
  }
  for (QWidget* cell : params_.extra) cell->show();
  body_->show();
}

void TapTempoControl::showLit() {
  tapButton_->setParams({.label = "TAP",
                         .onPressed = params_.enabled ? std::function<void()>([this] { tap(); }) : nullptr,
                         .height = params_.compact ? 40.0 : 44.0,
                         .minWidth = params_.compact ? 76.0 : 92.0,
                         .footswitch = lit_});
}

void TapTempoControl::refresh() {
  const bool enabled = params_.enabled;
  showLit();
  if (division_) {
    ZumbDropdownParams<double> choice;
    for (const NoteDivision& d : noteDivisions) choice.items.push_back({QString::fromUtf8(d.label), d.fraction});
    choice.value = fraction_;
    choice.onChanged = [this](double f) { chooseFraction(f); };
    choice.width = 92;
    choice.height = 40;
    choice.enabled = enabled;
    static_cast<ZumbDropdown<double>*>(division_)->set(std::move(choice));
  }
  setActive(bpmCell_, enabled);
  setActive(readoutCell_, enabled);
  readout_->updateGeometry();
  readout_->update();
}

void TapTempoControl::setParams(Params params) {
  const int before = params_.valueMs;
  std::vector<QWidget*> dropped;
  for (QWidget* cell : params_.extra) {
    if (std::find(params.extra.begin(), params.extra.end(), cell) == params.extra.end()) dropped.push_back(cell);
  }
  const bool relayout = params.compact != params_.compact || params.extra != params_.extra;
  params_ = std::move(params);
  for (QWidget* cell : dropped) {
    // Later: the owner may be passing its new cells from inside an event of an old one.
    cell->setParent(this);
    cell->hide();
    cell->deleteLater();
  }
  if (relayout) build();
  if (params_.valueMs != before) {
    if (shown_) {
      followValue();
    } else if (params_.valueMs > 0) {
      setBpm(60000.0 / params_.valueMs);  // still the state it starts from
    }
  }
  refresh();
}

void TapTempoControl::showEvent(QShowEvent*) {
  if (shown_) return;
  shown_ = true;
  followValue();
}

int TapTempoControl::sentMs() const {
  // maxMs wins over a minMs above it, so nothing beyond the upper bound is ever sent.
  const std::int64_t ms = delayMs(bpm_, fraction_);
  return static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(ms, params_.minMs), params_.maxMs));
}

bool TapTempoControl::overLimit() const { return delayMs(bpm_, fraction_) > params_.maxMs; }

bool TapTempoControl::beatRunning() const { return beat_ && beat_->isActive(); }

QString TapTempoControl::readoutText() const {
  return params_.enabled ? QString::number(sentMs()) + " ms" : QString::fromUtf8("\u2014 ms");
}

QColor TapTempoControl::readoutColor() const {
  const AppTheme& theme = appTheme(this);
  return qcolor(overLimit() ? theme.error : theme.ink);
}

Millis TapTempoControl::beatPeriod(double bpm) {
  return Millis(std::clamp<std::int64_t>(std::llround(60000 / bpm), 60, 2000));
}

Millis TapTempoControl::flashLength(Millis period) {
  return Millis(std::clamp<std::int64_t>(std::llround(static_cast<double>(period.count()) * 0.28), 40, 140));
}

void TapTempoControl::setBpm(double bpm) {
  bpm_ = clampBpm(bpm);
  bpmText_.setText(bpmLabel(bpm_));
  readout_->update();
}

void TapTempoControl::send() {
  const int ms = sentMs();
  lastSentMs_ = ms;
  readout_->update();
  // A copy: the owner may pass new parameters from inside its callback.
  const auto onChanged = params_.onChanged;
  if (onChanged) onChanged(ms);
}

void TapTempoControl::tap() {
  if (!params_.enabled) return;
  // The monotonic clock: a change of the wall clock between two taps makes no tempo.
  taps_.push_back(clock().now().count());
  if (taps_.size() > maxTaps) taps_.erase(taps_.begin());
  tapReset_->start(tapSeriesEnd, [this] {
    if (alive_) taps_.clear();
  });
  const auto tapped = bpmFromTaps(taps_);
  if (!tapped) return;
  setBpm(*tapped);
  QPointer<TapTempoControl> self(this);
  send();
  if (self) restartBeat();
}

void TapTempoControl::submitBpm(const QString& text) {
  if (!params_.enabled) return;
  // Plain decimal notation only: "nan" would reach the integer rounding of the delay time.
  const auto typed = parsePlainDecimal(text.toStdString());
  if (!typed) return;
  setBpm(*typed);
  restartBeat();
  send();
}

void TapTempoControl::chooseFraction(double fraction) {
  if (!params_.enabled) return;
  fraction_ = fraction;
  QPointer<TapTempoControl> self(this);
  send();
  if (self) refresh();
}

void TapTempoControl::seedFromMs(int ms) {
  if (ms <= 0) return;
  setBpm(fraction_ * 60000.0 / ms);
}

void TapTempoControl::followValue() {
  // The control's own send comes back as the value it sent: no new seed.
  if (!params_.enabled || lastSentMs_ == params_.valueMs) return;
  seedFromMs(params_.valueMs);
  restartBeat();
}

void TapTempoControl::restartBeat() {
  clock();
  period_ = beatPeriod(bpm_);
  beat_->startPeriodic(period_, [this] { beat(); });
}

void TapTempoControl::beat() {
  if (!alive_) return;
  lit_ = true;
  showLit();
  flash_->start(flashLength(period_), [this] {
    if (!alive_) return;
    lit_ = false;
    showLit();
  });
}

}  // namespace zumbralo
