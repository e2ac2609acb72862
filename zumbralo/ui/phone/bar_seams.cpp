#include "zumbralo/ui/phone/bar_seams.h"

#include <cmath>

#include <QPainter>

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
