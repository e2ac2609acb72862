#include "zumbralo/ui/qor/qor_restore_progress.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>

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

// A plain text wrapped to at most `lines` lines, the last one cut with an ellipsis: a status line
// can be long (a file name, an error) and must not push the block taller.
class ClampedText : public KitText {
 public:
  ClampedText(const QString& text, QFont font, Ink ink, int lines)
      : KitText({.spans = {{text}}, .font = std::move(font), .ink = std::move(ink)}), lines_(lines) {}

  int heightForWidth(int width) const override {
    const int shown = std::min(lines_, static_cast<int>(laid(width).size()));
    return static_cast<int>(std::ceil(std::max(1, shown) * QFontMetricsF(params().font).lineSpacing()));
  }
  QSize sizeHint() const override {
    const QSize natural = KitText::sizeHint();
    return {natural.width(), heightForWidth(std::max(1, natural.width()))};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(groupOpacity(this));
    p.setPen(color());
    p.setFont(params().font);
    const QFontMetricsF metrics(params().font);
    const QString all = text();
    const std::vector<std::pair<int, int>> runs = laid(width());
    double y = 0;
    for (int i = 0; i < std::min(lines_, static_cast<int>(runs.size())); ++i) {
      QString line = all.mid(runs[i].first, runs[i].second);
      // The last line shown takes the rest of the text, cut where it no longer fits.
      if (i == lines_ - 1 && runs.size() > static_cast<std::size_t>(lines_)) {
        line = metrics.elidedText(all.mid(runs[i].first).simplified(), Qt::ElideRight, width());
      }
      p.drawText(QRectF(0, y, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                 line);
      y += metrics.lineSpacing();
    }
  }

 private:
  // The text's lines at `width`, each as (start, length).
  std::vector<std::pair<int, int>> laid(int width) const {
    QTextLayout layout(text(), params().font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<std::pair<int, int>> runs;
    for (;;) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      line.setLineWidth(std::max(1, width));
      runs.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return runs;
  }

  int lines_;
};

}  // namespace

QString qorProgressPercent(std::optional<double> fraction) {
  if (!fraction || !std::isfinite(*fraction)) return {};
  return QString::number(std::lround(*fraction * 100)) + "%";
}

// The filled part of the bar, from the left.
class QorRestoreProgress::Fill : public QWidget {
 public:
  Fill() { setAttribute(Qt::WA_TransparentForMouseEvents); }

  void setFraction(double fraction) {
    if (fraction == fraction_) return;
    fraction_ = fraction;
    update();
  }
  double fraction() const { return fraction_; }

 protected:
  void paintEvent(QPaintEvent*) override {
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
  step_ = new ClampedText(kStarting, kitLabelFont(13, 400), inkMutedOf, stepLines);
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
    step_->setText(status && !status->empty() ? QString::fromStdString(*status) : kStarting);
    step_->updateGeometry();
  });
}

double QorRestoreProgress::filled() const { return fill_->fraction(); }

void QorRestoreProgress::showFraction(const std::optional<double>& fraction) {
  fill_->setFraction(fraction && std::isfinite(*fraction) ? std::clamp(*fraction, 0.0, 1.0) : 0.0);
  percent_->setText(qorProgressPercent(fraction));
}

}  // namespace zumbralo
