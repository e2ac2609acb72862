/*
 * Shows one icon beside a paragraph and takes its height from the taller of the two. The
 * constructor and the setters go through refresh(), which rewrites the text, asks the layout to
 * measure again and places the text. textRect() is the shared geometry behind heightForWidth(),
 * refresh() and resizeEvent(), while paintEvent() draws the box and icon from the same margins.
 */
#include "zumbralo/ui/kit/community_callout.h"

#include <QPainter>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/symbol_icon.h"
#include "zumbralo/ui/kit/ui_scale.h"

namespace zumbralo {
namespace {

constexpr QMargins kPadding{12, 10, 14, 10};
constexpr int kIconGap = 10;

const AlertTone& toneOf(const AppTheme& theme, bool error) { return error ? theme.errorTone : theme.warningTone; }

}  // namespace

CommunityCallout::CommunityCallout(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  setObjectName("community-callout");
  const bool error = params_.error;
  // The ink is a function of the theme, so it needs no fixed colour here; `error` is copied in,
  // which is enough because no setter changes it later.
  text_ = new KitText({.spans = {}, .font = kitLabelFont(13, 400),
                       .ink = [error](const AppTheme& theme) { return qcolor(toneOf(theme, error).text); },
                       .maxLines = 0},
                      this);
  text_->setObjectName("community-callout-text");
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  refresh();
}

void CommunityCallout::setTitle(const QString& title) {
  params_.title = title;
  refresh();
}

void CommunityCallout::setText(const QString& text) {
  params_.text = text;
  refresh();
}

void CommunityCallout::refresh() {
  // Starts from the current params so that font and ink survive and only the spans are replaced.
  KitText::Params text = text_->params();
  text.spans.clear();
  if (!params_.title.isEmpty()) text.spans.push_back({.text = params_.title + " ", .bold = true});
  text.spans.push_back({.text = params_.text, .bold = false});
  text_->setParams(text);
  updateGeometry();
  // A new text can need another height at an unchanged width, without a resize event to place it.
  text_->setGeometry(textRect(width()));
}

// At width 420 the text starts at 12 + 18 + 10 = 40 and is 420 - 40 - 14 = 366 wide. The floor of
// 1 keeps the width positive when the callout is narrower than its margins.
QRect CommunityCallout::textRect(int width) const {
  const int left = kPadding.left() + static_cast<int>(iconSize) + kIconGap;
  const int textWidth = std::max(1, width - left - kPadding.right());
  return QRect(left, kPadding.top(), textWidth, text_->heightForWidth(textWidth));
}

int CommunityCallout::heightForWidth(int width) const {
  const int textHeight = textRect(width).height();
  // The icon sets the least height: a text lower than 18 still gives 10 + 18 + 10 = 38.
  return kPadding.top() + std::max(textHeight, static_cast<int>(iconSize)) + kPadding.bottom();
}

QSize CommunityCallout::sizeHint() const { return {420, heightForWidth(420)}; }

// The height follows the width given (heightForWidth); a minimum taken at a narrow width would
// make every column it stands in as tall as that.
QSize CommunityCallout::minimumSizeHint() const {
  return {160, kPadding.top() + static_cast<int>(iconSize) + kPadding.bottom()};
}

void CommunityCallout::resizeEvent(QResizeEvent*) { text_->setGeometry(textRect(width())); }

void CommunityCallout::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AlertTone& tone = toneOf(appTheme(this), params_.error);
  p.setPen(QPen(qcolorAt(tone.base, 0.7), 1));
  p.setBrush(qcolor(tone.panel));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  // The pixmap is made for the widget's pixel ratio, so its own size can differ from the 18 units
  // it is drawn into.
  const QPixmap icon = symbolIcon(params_.error ? "error" : "info", qcolor(tone.base), iconSize, unitPixelRatio(this));
  p.drawPixmap(QRectF(kPadding.left(), kPadding.top(), iconSize, iconSize), icon, QRectF(icon.rect()));
}

}  // namespace zumbralo
