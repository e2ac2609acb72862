/*
 * Wraps content in a scroll view and reports the content's height, held down to the cap. The
 * height the layout then grants arrives in resizeEvent(), which decides from it whether to keep
 * room for the bar.
 */
#include "zumbralo/ui/kit/dialog_scroll_column.h"

#include <algorithm>

#include <QEvent>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"

namespace zumbralo {

DialogScrollColumn::DialogScrollColumn(QWidget* content, std::function<int()> cap, QWidget* parent)
    : QWidget(parent), cap_(std::move(cap)) {
  scroll_ = new KitScrollView(content, this);
}

int DialogScrollColumn::heightForWidth(int width) const {
  const int natural = scroll_->contentHeightFor(width);
  // The cap is asked at each call, so a moving limit counts: content of 500 under a cap of 300
  // gives 300, content of 200 stays 200.
  return cap_ ? std::min(natural, cap_()) : natural;
}

QSize DialogScrollColumn::sizeHint() const { return {scroll_->content()->sizeHint().width(), heightForWidth(width())}; }

bool DialogScrollColumn::event(QEvent* event) {
  // Colours are the theme's at the time, as the dialog's own bar takes them.
  if (event->type() == themeChangeEvent() || event->type() == QEvent::Show) {
    // Show supplies the first look, since the theme event comes only with a change.
    const AppTheme& theme = appTheme(this);
    scroll_->setLook({.thumb = qcolor(theme.inkDim), .track = qcolorAt(theme.colourway.divider, 0.5)});
  }
  return QWidget::event(event);
}

void DialogScrollColumn::resizeEvent(QResizeEvent*) {
  // The content is measured at the full width, before any gutter is taken off.
  scroll_->setGutter(scroll_->contentHeightFor(width()) > height() ? gutter : 0);
  scroll_->setGeometry(rect());
}

}  // namespace zumbralo
