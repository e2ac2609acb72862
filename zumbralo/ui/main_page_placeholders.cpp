/*
 * Draws a dashed, captioned box of a fixed size hint; the two derived pieces differ only in
 * caption, size and the arguments they keep for their accessors. The container passed to them is
 * not used, and the menu task finishes at once without showing anything.
 */
#include "zumbralo/ui/main_page_placeholders.h"

#include <QPainter>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/fonts.h"

namespace zumbralo {

PlaceholderPiece::PlaceholderPiece(QString caption, QSize hint, QWidget* parent)
    : QWidget(parent), caption_(std::move(caption)), hint_(hint) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PlaceholderPiece::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appTheme(this);
  QPen pen(qcolor(theme.inkDim), 1, Qt::DashLine);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // The 1 px pen is centred on its path, so the box is pulled in by half a pixel: at 300 wide the
  // path runs from 0.5 to 299.5 and the stroke fills 0 to 300 uncut.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  p.setFont(captionFont(11, 500));
  p.setPen(qcolor(theme.inkDim));
  p.drawText(rect().adjusted(6, 0, -6, 0), Qt::AlignCenter | Qt::TextWordWrap, caption_);
}

PlaceholderModuleEditor::PlaceholderModuleEditor(ProviderContainer&, int module, EditorForm form,
                                                 std::optional<double> knobSize, QWidget* parent)
    : PlaceholderPiece("Module editor (block " + QString::number(module) + ")", QSize(400, 212), parent),
      module_(module), form_(form), knobSize_(knobSize) {
  setMinimumHeight(form == EditorForm::desktop ? 212 : 160);
}

PlaceholderPhoneChainGrid::PlaceholderPhoneChainGrid(ProviderContainer&, bool tall, QWidget* parent)
    : PlaceholderPiece("Chain grid", QSize(300, tall ? 180 : 140), parent), tall_(tall) {}

QCoro::Task<void> placeholderShowPhoneOverflowMenu(QWidget*, ProviderContainer&) { co_return; }

}  // namespace zumbralo
