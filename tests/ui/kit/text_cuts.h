// Finds the texts of a shown view that a person cannot read whole: a label, button or dropdown
// whose text is cut with an ellipsis, a text box lower than its lines (a lost last line or its
// descenders), a word broken across two lines, and a control that lies partly outside a view
// that holds it (a button below its dialog's frame). What a scroll view holds may run past it:
// that is what scrolling is for.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <QFontMetricsF>
#include <QTextLayout>
#include <QWidget>

#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"

namespace zumbralo::test {

struct TextCut {
  QWidget* widget = nullptr;
  QString text;
  QString how;   // "elided", "clipped", "broken" (a word across two lines) or "outside <what>"
  QString path;  // the object names from the outermost named view inward, for the message

  std::string describe() const {
    return ("\"" + text + "\" " + how + " (" + path + ", " + QString::number(widget->width()) + " × " +
            QString::number(widget->height()) + ")")
        .toStdString();
  }
};

namespace detail {

inline QString namePath(const QWidget* widget, const QWidget* root) {
  QStringList names;
  for (const QWidget* w = widget; w && w != root; w = w->parentWidget()) {
    if (!w->objectName().isEmpty()) names.prepend(w->objectName());
  }
  return names.isEmpty() ? QString(widget->metaObject()->className()) : names.join(" / ");
}

// The width the text takes on one line, bold spans in bold.
inline double kitTextAdvance(const KitText& text) {
  QFont bold = text.params().font;
  bold.setWeight(QFont::Bold);
  double width = 0;
  for (const KitText::Span& span : text.params().spans) {
    width += QFontMetricsF(span.bold ? bold : text.params().font).horizontalAdvance(span.text);
  }
  return width;
}

// Whether the text, laid out at the box's width as KitText lays it out, breaks a line inside a
// word.
inline bool breaksAWord(const KitText& text) {
  const QString all = text.text();
  QTextLayout layout(all, text.params().font);
  QList<QTextLayout::FormatRange> formats;
  int at = 0;
  for (const KitText::Span& span : text.params().spans) {
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    if (span.bold) formats.append({at, static_cast<int>(span.text.size()), bold});
    at += static_cast<int>(span.text.size());
  }
  layout.setFormats(formats);
  QTextOption option(text.params().align);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  bool broken = false;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(1.0, static_cast<double>(text.width())));
    const int start = line.textStart();
    // A line may also start after a hyphen, a dash or a slash.
    if (start > 0 && !all[start - 1].isSpace() && !QStringLiteral("-/–—").contains(all[start - 1])) broken = true;
  }
  layout.endLayout();
  return broken;
}

inline QString kitTextCut(const KitText& text) {
  const QFontMetricsF metrics(text.params().font);
  if (text.params().maxLines == 1) {
    if (kitTextAdvance(text) > text.width() + 0.5) return "elided";
    // The line is centred on the box: the glyphs as drawn must lie inside it.
    const double baseline = (text.height() - metrics.height()) / 2 + metrics.ascent();
    const QRectF ink = metrics.tightBoundingRect(text.text());
    if (baseline + ink.top() < -0.5 || baseline + ink.bottom() > text.height() + 0.5) return "clipped";
    return {};
  }
  // Lines are laid from the top: a box lower than its lines cuts the last one, unless what it
  // cuts is only the room for descenders that no letter of the text has.
  const double unused = metrics.descent() - std::max(0.0, metrics.tightBoundingRect(text.text()).bottom());
  if (text.height() + std::max(0.0, unused) + 0.5 < text.heightForWidth(text.width())) return "clipped";
  // A word wider than the text's width is broken across two lines ("BLAC" / "K").
  if (breaksAWord(text)) return "broken";
  return {};
}

inline QString buttonCut(const ZumbButton& button) {
  if (QFontMetricsF(button.labelFont()).horizontalAdvance(button.params().label) > button.labelRect().width() + 0.5) {
    return "elided";
  }
  return {};
}

inline QString dropdownCut(const DropdownBase& dropdown) {
  if (dropdown.options().triggerBuilder) return {};
  const QString label = dropdown.shownLabel();
  const QStringList lines = dropdown.labelLines();
  if (lines.join(' ').simplified() != label.simplified()) return "elided";
  if (linesHeight(dropdown.labelFont(), lines.size()) > dropdown.height() + 0.5) return "clipped";
  return {};
}

// The first view up the parents (up to the nearest scroll view, else the window) that does not
// hold the whole of `widget`.
inline const QWidget* notHolding(const QWidget* widget) {
  QRect rect(QPoint(0, 0), widget->size());
  const QWidget* inner = widget;
  for (const QWidget* w = widget->parentWidget(); w; inner = w, w = w->parentWidget()) {
    if (qobject_cast<const KitScrollView*>(w)) return nullptr;
    rect.translate(inner->pos());
    if (!QRect(QPoint(0, 0), w->size()).adjusted(-1, -1, 1, 1).contains(rect)) return w;
  }
  return nullptr;
}

}  // namespace detail

// Every cut text among the shown labels, buttons and dropdowns under `root`.
inline std::vector<TextCut> textCuts(QWidget* root) {
  std::vector<TextCut> cuts;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (!widget->isVisible() || widget->width() <= 0 || widget->height() <= 0) continue;
    QString text, how;
    if (auto* kit = qobject_cast<KitText*>(widget)) {
      text = kit->text();
      if (text.trimmed().isEmpty()) continue;
      how = detail::kitTextCut(*kit);
    } else if (auto* button = qobject_cast<ZumbButton*>(widget)) {
      text = button->params().label;
      how = detail::buttonCut(*button);
    } else if (auto* dropdown = qobject_cast<DropdownBase*>(widget)) {
      if (dropdown->options().triggerBuilder) continue;
      text = dropdown->shownLabel();
      how = detail::dropdownCut(*dropdown);
    } else {
      continue;
    }
    if (how.isEmpty()) {
      if (const QWidget* holder = detail::notHolding(widget)) how = "outside " + detail::namePath(holder, root);
    }
    if (!how.isEmpty()) cuts.push_back({widget, text, how, detail::namePath(widget, root)});
  }
  return cuts;
}

}  // namespace zumbralo::test
