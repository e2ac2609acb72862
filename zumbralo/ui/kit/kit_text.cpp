#include "zumbralo/ui/kit/kit_text.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"

namespace zumbralo {
namespace {

// The text laid out in lines of `width`; every line at least one line high, so that an empty
// text still takes its line.
struct Laid {
  std::unique_ptr<QTextLayout> layout;
  double height = 0;
};

Laid layOut(const KitText::Params& params, const QString& text, double width) {
  Laid laid;
  laid.layout = std::make_unique<QTextLayout>(text, params.font);
  QList<QTextLayout::FormatRange> formats;
  int at = 0;
  for (const KitText::Span& span : params.spans) {
    if (span.bold && !span.text.isEmpty()) {
      QTextCharFormat bold;
      bold.setFontWeight(QFont::Bold);
      formats.append({at, static_cast<int>(span.text.size()), bold});
    }
    at += static_cast<int>(span.text.size());
  }
  laid.layout->setFormats(formats);
  QTextOption option(params.align);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  laid.layout->setTextOption(option);
  laid.layout->beginLayout();
  double y = 0;
  for (;;) {
    QTextLine line = laid.layout->createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(1.0, width));
    line.setPosition({0, y});
    y += line.height();
  }
  laid.layout->endLayout();
  laid.height = std::max(y, QFontMetricsF(params.font).height());
  return laid;
}

}  // namespace

KitText::KitText(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  changed();
}

KitText::KitText(const QString& text, QFont font, Ink ink, QWidget* parent)
    : KitText(Params{.spans = {{text}}, .font = std::move(font), .ink = std::move(ink)}, parent) {}

void KitText::setParams(Params params) {
  params_ = std::move(params);
  changed();
}

void KitText::setText(const QString& text) {
  if (params_.spans.size() == 1 && params_.spans.front().text == text && !params_.spans.front().bold) return;
  params_.spans = {{text}};
  changed();
}

void KitText::setInk(Ink ink) {
  params_.ink = std::move(ink);
  update();
}

void KitText::changed() {
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(hasHeightForWidth());
  if (params_.maxLines == 1) policy.setHorizontalPolicy(QSizePolicy::Ignored);
  setSizePolicy(policy);
  updateGeometry();
  update();
}

QString KitText::text() const {
  QString all;
  for (const Span& span : params_.spans) all += span.text;
  return all;
}

QColor KitText::color() const { return params_.ink ? params_.ink(appTheme(this)) : inheritedInk(this); }

int KitText::heightForWidth(int width) const {
  if (params_.maxLines == 1) return static_cast<int>(std::ceil(QFontMetricsF(params_.font).height()));
  return static_cast<int>(std::ceil(layOut(params_, text(), width).height));
}

QSize KitText::sizeHint() const {
  const QFontMetricsF metrics(params_.font);
  QFont bold = params_.font;
  bold.setWeight(QFont::Bold);
  const QFontMetricsF boldMetrics(bold);
  double width = 0;
  for (const Span& span : params_.spans) {
    width += (span.bold ? boldMetrics : metrics).horizontalAdvance(span.text);
  }
  const int w = static_cast<int>(std::ceil(width));
  return {w, params_.maxLines == 1 ? static_cast<int>(std::ceil(metrics.height())) : heightForWidth(std::max(1, w))};
}

QSize KitText::minimumSizeHint() const {
  if (params_.maxLines == 1) return {0, sizeHint().height()};
  return {0, static_cast<int>(std::ceil(QFontMetricsF(params_.font).height()))};
}

void KitText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setOpacity(groupOpacity(this));
  p.setPen(color());
  if (params_.maxLines == 1) {
    const QString shown = QFontMetricsF(params_.font).elidedText(text(), Qt::ElideRight, width());
    p.setFont(params_.font);
    p.drawText(rect(), static_cast<int>((params_.align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine),
               shown);
    return;
  }
  Laid laid = layOut(params_, text(), width());
  laid.layout->draw(&p, {0, 0});
}

}  // namespace zumbralo
