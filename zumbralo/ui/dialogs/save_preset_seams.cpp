/*
 * Paints a tinted, rounded box and stacks two labels in it, both coloured by the same tone that
 * fills the box. `toneOf` makes that choice for the painting and for the labels' ink from one
 * `error` flag, so the two cannot disagree. The texts live in child labels; only the background is
 * drawn here.
 */
#include "zumbralo/ui/dialogs/save_preset_seams.h"

#include <QPainter>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"

namespace zumbralo {
namespace {

constexpr double kRadius = 10;

const AlertTone& toneOf(const AppTheme& theme, bool error) { return error ? theme.errorTone : theme.warningTone; }

}  // namespace

CommunityCallout::CommunityCallout(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  setObjectName("community-callout");
  const bool error = params_.error;
  // The ink is a function of the theme, not a fixed colour, and it copies `error`, so it needs
  // nothing from the constructor's scope later.
  KitText::Ink ink = [error](const AppTheme& theme) { return qcolor(toneOf(theme, error).text); };
  QVBoxLayout* column = bareColumn(this);
  column->setContentsMargins(14, 12, 14, 12);
  title_ = keyedText("community-callout-title", params_.title, kitLabelFont(14, 700), ink);
  column->addWidget(title_);
  column->addSpacing(4);
  text_ = keyedText("community-callout-text", params_.text, kitLabelFont(13, 400), ink);
  column->addWidget(text_);
}

void CommunityCallout::setTitle(const QString& title) {
  // Stored as well as shown, so that `params()` keeps matching the label.
  params_.title = title;
  title_->setText(title);
}

void CommunityCallout::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AlertTone& tone = toneOf(appTheme(this), params_.error);
  p.setPen(QPen(qcolorAt(tone.base, 0.7), 1));
  p.setBrush(qcolor(tone.panel));
  // A 1 px pen is centred on its path, so the half-pixel inset keeps the border inside: 100 px
  // wide, the path runs from 0.5 to 99.5.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

}  // namespace zumbralo
