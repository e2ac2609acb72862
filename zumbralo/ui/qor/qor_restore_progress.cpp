/*
 * Turns the import progress and the preset load status into a bar, a percentage and a status line.
 * The constructor builds the views first and binds the two providers last, because the callbacks
 * write to those views. From then on a progress change runs through showFraction, which feeds the
 * bar and the percentage from the same fraction, while a status change touches the step text
 * alone.
 */
#include "zumbralo/ui/qor/qor_restore_progress.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include "zumbralo/state/preset_state.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {
namespace {

const QString kStarting = QStringLiteral("Starting…");

}  // namespace

QString qorProgressPercent(std::optional<double> fraction) {
  // lround has no usable result for NaN or infinity, so both give the empty text, as a missing
  // fraction does.
  if (!fraction || !std::isfinite(*fraction)) return {};
  return QString::number(std::lround(*fraction * 100)) + "%";
}

// The filled part of the bar, from the left.
class QorRestoreProgress::Fill : public QWidget {
 public:
  Fill() { setAttribute(Qt::WA_TransparentForMouseEvents); }

  void setFraction(double fraction) {
    // An unchanged fraction costs no repaint.
    if (fraction == fraction_) return;
    fraction_ = fraction;
    update();
  }
  double fraction() const { return fraction_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    // A fraction of 0.25 on a bar 200 wide fills 50 pixels; at 0 nothing is drawn, not even the
    // rounded ends.
    const double w = fraction_ * width();
    if (w <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(groupOpacity(this));
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(appTheme(this).progressFill));
    p.drawRoundedRect(QRectF(0, 0, w, height()), barRadius, barRadius);
  }

 private:
  double fraction_ = 0;
};

QorRestoreProgress::QorRestoreProgress(ProviderContainer& container, std::optional<QString> notice, QWidget* parent)
    : QWidget(parent) {
  setObjectName("qor-restore-progress");
  QVBoxLayout* column = bareColumn(this);

  fill_ = new Fill;
  bar_ = new ZumbRecess(fill_, {.radius = barRadius});
  bar_->setObjectName("qor-restore-progress-bar");
  bar_->setFixedHeight(barHeight);
  bar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  column->addWidget(bar_);
  column->addSpacing(8);

  QHBoxLayout* row = bareRow(column);
  // A status line can be long (a file name, an error) and must not push the block taller.
  step_ = new KitText({.spans = {{kStarting}}, .font = kitLabelFont(13, 400), .ink = inkMutedOf, .maxLines = stepLines});
  step_->setObjectName("qor-restore-progress-step");
  percent_ = new KitText({.spans = {{}}, .font = kitLabelFont(13, 500), .align = Qt::AlignRight});
  percent_->setObjectName("qor-restore-progress-percent");
  // As wide as "100%" whatever it shows, so that the step beside it does not move.
  percent_->setFixedWidth(static_cast<int>(std::ceil(QFontMetricsF(percent_->params().font).horizontalAdvance("100%"))) + 1);
  row->addWidget(step_, 1, Qt::AlignTop);
  row->addSpacing(12);
  row->addWidget(percent_, 0, Qt::AlignTop);

  if (notice && !notice->isEmpty()) {
    column->addSpacing(8);
    notice_ = keyedText("qor-restore-progress-notice", *notice, kitLabelFont(13, 700),
                        [](const AppTheme& t) { return qcolor(t.accent); });
    column->addWidget(notice_);
  }

  bindProvider(this, container, importProgressProvider,
               [this](const std::optional<double>& fraction) { showFraction(fraction); });
  bindProvider(this, container, presetLoadStatusProvider, [this](const std::optional<std::string>& status) {
    // A missing and an empty status both fall back to the starting text, so the line is not left
    // blank.
    step_->setText(status && !status->empty() ? QString::fromStdString(*status) : kStarting);
    // The new text may wrap to another number of lines, so the layout has to ask for the size
    // again.
    step_->updateGeometry();
  });
}

double QorRestoreProgress::filled() const { return fill_->fraction(); }

void QorRestoreProgress::showFraction(const std::optional<double>& fraction) {
  // The bar needs a number from 0 to 1, so a missing or non-finite fraction empties it. The
  // percentage tells the cases apart: 0.0 reads "0%", while no fraction shows no text.
  fill_->setFraction(fraction && std::isfinite(*fraction) ? std::clamp(*fraction, 0.0, 1.0) : 0.0);
  percent_->setText(qorProgressPercent(fraction));
}

}  // namespace zumbralo
