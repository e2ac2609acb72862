#include "zumbralo/ui/phone/bar_seams.h"

#include <cmath>

#include <QPainter>

#include "zumbralo/state/qor/qor_tempo_state.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/phone/phone_slider.h"

namespace zumbralo {
namespace {

QCoro::Task<QorOpResult> themeNotWritten(int) {
  co_return QorOpResult{.ok = false, .message = "Theme not changed", .names = std::nullopt, .code = QorOpCode::done};
}

int ceilInt(double v) { return static_cast<int>(std::ceil(v)); }

}  // namespace

BarSeams BarSeams::none() { return {.namWriteTheme = themeNotWritten}; }

const StateProvider<BarSeams> barSeamsProvider{"barSeamsProvider", [](Ref&) { return BarSeams::none(); }};

QCoro::Task<QorOpResult> namWriteTheme(ProviderContainer& container, int number) {
  const auto write = container.read(barSeamsProvider).namWriteTheme;
  QorOpResult result = co_await write(number);
  co_return result;
}

const Provider<std::optional<QorBattery>> qorBatteryShownProvider{"qorBatteryShownProvider",
                                                                   [](Ref&) { return std::optional<QorBattery>(); }};

// ---- tap button ----

QorTapButton::QorTapButton(double height, double width, QWidget* parent) : QWidget(parent) {
  setObjectName("qor-tap-button");
  setAccessibleName("Tap tempo");
  setFixedSize(ceilInt(width), ceilInt(height));
}

void QorTapButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setOpacity(groupOpacity(this));
  const AppTheme& theme = appTheme(this);
  paintPhoneBarChip(p, QRectF(rect()), theme, true);
  p.setPen(qcolor(theme.screen.accent));
  p.setFont(kitFont(16, QFont::Bold, 1.2));
  p.drawText(QRectF(rect()), Qt::AlignCenter, "TAP");
}

// ---- load chip ----

QorLoadChip::QorLoadChip(double height, double textSize, QWidget* parent)
    : QWidget(parent), height_(height), textSize_(textSize) {
  setObjectName("qor-load-chip");
  setFixedHeight(ceilInt(height));
}

QSize QorLoadChip::sizeHint() const { return {ceilInt(std::max(58.0, height_ * 1.4)), ceilInt(height_)}; }

void QorLoadChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setOpacity(groupOpacity(this));
  const AppTheme& theme = appTheme(this);
  paintPhoneBarChip(p, QRectF(rect()), theme);
  p.setPen(qcolor(theme.screen.dim));
  p.setFont(kitFont(textSize_, QFont::DemiBold, 0.6));
  p.drawText(QRectF(rect()), Qt::AlignCenter, QString::fromUtf8("DSP \u2013"));
}

// ---- tempo readout and mark ----

QorTempoReadout::QorTempoReadout(ProviderContainer& container, Params params, QWidget* parent)
    : QWidget(parent), params_(params) {
  setObjectName("qor-tempo-readout");
  setFixedHeight(ceilInt(params_.height));
  bindProvider(this, container, qorTempoProvider, [this](const std::optional<QorTempo>& tempo) {
    text_ = tempo ? QString::number(tempo->bpm) : QString::fromUtf8("\u2013\u2013\u2013");
    if (params_.bpmSuffix) text_ += " BPM";
    update();
  });
}

QSize QorTempoReadout::sizeHint() const {
  const double w = QFontMetricsF(kitFont(params_.textSize, QFont::DemiBold)).horizontalAdvance(text_);
  return {ceilInt(w + (params_.framed ? 16 : 4)), ceilInt(params_.height)};
}

void QorTempoReadout::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setOpacity(groupOpacity(this));
  const AppTheme& theme = appTheme(this);
  if (params_.framed) paintPhoneBarChip(p, QRectF(rect()), theme);
  p.setPen(qcolor(theme.screen.ink));
  p.setFont(kitFont(params_.textSize, QFont::DemiBold));
  p.drawText(QRectF(rect()), Qt::AlignCenter, text_);
}

QorGlobalTempoMark::QorGlobalTempoMark(bool global, double size, QWidget* parent)
    : QWidget(parent), global_(global), size_(size) {
  setObjectName("qor-global-tempo-mark");
}

QSize QorGlobalTempoMark::sizeHint() const {
  const QFont font = kitLabelFont(size_, QFont::Bold, 0.6);
  return {ceilInt(QFontMetricsF(font).horizontalAdvance(global_ ? "GLOBAL" : "PRESET")) + 2,
          ceilInt(QFontMetricsF(font).height())};
}

void QorGlobalTempoMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setOpacity(groupOpacity(this));
  const AppTheme& theme = appTheme(this);
  p.setPen(qcolor(global_ ? theme.screen.accent : theme.screen.dim));
  p.setFont(kitLabelFont(size_, QFont::Bold, 0.6));
  p.drawText(QRectF(rect()), Qt::AlignCenter, global_ ? "GLOBAL" : "PRESET");
}

// ---- battery ----

QorBatteryIndicator::QorBatteryIndicator(QWidget* parent) : QWidget(parent) {
  setObjectName("qor-battery-indicator");
  setFixedSize(sizeHint());
}

QSize QorBatteryIndicator::sizeHint() const { return {ceilInt(width), 16}; }

void QorBatteryIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appTheme(this);
  const QRectF body(9, 3.5, 18, 9);
  p.setPen(QPen(qcolor(theme.wellInk), 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(body, 2, 2);
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(theme.wellInk));
  p.drawRect(QRectF(body.right() + 0.6, 6, 1.6, 4));
}

}  // namespace zumbralo
