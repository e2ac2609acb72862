/*
 * Makes the pieces of a notice as separate widgets, which the caller joins by adding them to its
 * own layouts. Panel and texts take their colours from the theme's selection colours, so they
 * match each other.
 */
#include "zumbralo/ui/qor/qor_notice_parts.h"

#include <QPainter>
#include <QPainterPath>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/single_child.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {
namespace {

constexpr double kRadius = 10;

QColor selectInkOf(const AppTheme& theme) { return qcolor(theme.selectInk); }

// The selection fill inside the well's rim, with the content inside its padding.
class SelectionFill : public QWidget {
 public:
  explicit SelectionFill(QWidget* content) { holdChildPadded(this, content, {16, 14, 16, 14}); }

 protected:
  // The theme is looked up at each paint, so a repaint is enough to pick up a changed one.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = qcolor(appTheme(this).selectFill);
    // Replaces whatever alpha the theme colour has, so the well behind shows through.
    fill.setAlphaF(0.55f);
    QPainterPath path;
    // The fill lies 2 inside a rim of radius 10, so a radius of 8 keeps both curves parallel.
    path.addRoundedRect(QRectF(rect()), kRadius - 2, kRadius - 2);
    p.fillPath(path, fill);
  }
};

}  // namespace

QWidget* qorNoticePanel(QWidget* content) {
  return new ZumbRecess(new SelectionFill(content), {.radius = kRadius, .padding = {2, 2, 2, 2}});
}

KitText* qorNoticeHeading(const char* key, const QString& text) {
  return keyedText(key, text, kitLabelFont(15, QFont::Bold), selectInkOf);
}

KitText* qorNoticeBody(const char* key, const QString& text) {
  return keyedText(key, text, kitLabelFont(14, 400), selectInkOf);
}

// An empty onPressed is passed on unchanged; the update banner uses that for buttons that must not
// act yet.
ZumbButton* qorNoticeButton(const char* key, const QString& label, std::function<void()> onPressed, bool main) {
  auto* button = new ZumbButton(
      {.label = label, .onPressed = std::move(onPressed), .height = 40, .minWidth = 96, .footswitch = main});
  button->setObjectName(key);
  return button;
}

QWidget* qorNoticeButtonRow(const std::vector<QWidget*>& buttons) {
  auto* row = new QWidget;
  row->setObjectName("qor-notice-buttons");
  auto* wrap = new WrapLayout(row, 8);
  wrap->setRightAligned(true);
  wrap->setContentsMargins(0, 0, 0, 0);
  // The order of the list is the order in the row, so the main button goes last.
  for (QWidget* button : buttons) wrap->addWidget(button);
  return row;
}

}  // namespace zumbralo
