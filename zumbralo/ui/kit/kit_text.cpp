/*
 * Measures and paints a text made of plain and bold spans, with an optional error mark before it.
 * Wrapped text takes its height and its painting from the same layOut, at the width less the
 * mark's indent, so a widget given its heightForWidth has room for what is drawn. When lines are
 * cut, all but the last shown come from that layout and restOnOneLine makes the last. A text
 * limited to one line skips layOut and uses font metrics alone. Changes that can alter the size go
 * through changed(), which also tells the parent's layout.
 */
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
// A text of more lines than `maxLines` shows `shown` of them, the last one cut.
struct Laid {
  // Lines fetched with lineAt are handles into this layout and are valid only while it lives.
  std::unique_ptr<QTextLayout> layout;
  double height = 0;
  int shown = 0;
  bool cut = false;
};

// The bold spans as formats of the text from `from` on, `length` characters of it.
QList<QTextLayout::FormatRange> boldFormats(const KitText::Params& params, int from, int length) {
  QList<QTextLayout::FormatRange> formats;
  // Span positions are counted from `from`, so they start negative. With a plain span of 5
  // characters, a bold one of 5 and `from` 7, the bold span runs from -2 to 3 and is clipped to
  // 0..3.
  int at = -from;
  for (const KitText::Span& span : params.spans) {
    const int end = at + static_cast<int>(span.text.size());
    if (span.bold && std::max(at, 0) < std::min(end, length)) {
      QTextCharFormat bold;
      bold.setFontWeight(QFont::Bold);
      formats.append({std::max(at, 0), std::min(end, length) - std::max(at, 0), bold});
    }
    at = end;
  }
  return formats;
}

Laid layOut(const KitText::Params& params, const QString& text, double width) {
  Laid laid;
  // The formats below count positions in the text as passed in, so withLineBreaks has to keep one
  // character for each break.
  laid.layout = std::make_unique<QTextLayout>(withLineBreaks(text), params.font);
  laid.layout->setFormats(boldFormats(params, 0, static_cast<int>(text.size())));
  QTextOption option(params.align);
  // A word wider than the line is broken inside rather than running out of the widget.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  laid.layout->setTextOption(option);
  laid.layout->beginLayout();
  double y = 0;
  for (;;) {
    QTextLine line = laid.layout->createLine();
    if (!line.isValid()) break;
    // The width can be zero or negative when the mark takes all the room. A line's height is known
    // only once its width is set, so y advances afterwards.
    line.setLineWidth(std::max(1.0, width));
    line.setPosition({0, y});
    y += line.height();
  }
  laid.layout->endLayout();
  const int lines = laid.layout->lineCount();
  // 0 means no limit here. A limit of 1 is handled by the callers before they get this far.
  laid.shown = params.maxLines > 1 ? std::min(lines, params.maxLines) : lines;
  laid.cut = laid.shown < lines;
  if (laid.cut) {
    const QTextLine last = laid.layout->lineAt(laid.shown - 1);
    // The height ends at the last line shown: five lines of 20 with a limit of 3 give 60, not 100.
    y = last.y() + last.height();
  }
  laid.height = std::max(y, QFontMetricsF(params.font).height());
  return laid;
}

// The text from `from` on as one line of `width`, cut with an ellipsis where it no longer fits;
// its bold spans stay bold and its line breaks read as blanks.
std::unique_ptr<QTextLayout> restOnOneLine(const KitText::Params& params, const QString& text, int from, double width) {
  QString rest = text.mid(from);
  for (QChar& c : rest) {
    // Blanks replace the breaks one for one, so the bold positions counted from `from` still hold.
    // A separator left in would end the line even without wrapping.
    if (c.isSpace()) c = u' ';
  }
  const auto lay = [&](const QString& shown) {
    auto layout = std::make_unique<QTextLayout>(shown, params.font);
    layout->setFormats(boldFormats(params, from, static_cast<int>(shown.size())));
    QTextOption option(params.align);
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->beginLayout();
    QTextLine line = layout->createLine();
    if (line.isValid()) line.setLineWidth(std::max(1.0, width));
    layout->endLayout();
    return layout;
  };
  std::unique_ptr<QTextLayout> whole = lay(rest);
  const QTextLine line = whole->lineAt(0);
  if (line.naturalTextWidth() <= width) return whole;
  const QString ellipsis(QChar(0x2026));
  // Room is kept for the ellipsis first: of a width of 100 with an ellipsis of 12, the text gets
  // 88. Where not even the ellipsis fits, room is negative and the cut falls back to 0, leaving
  // the ellipsis alone.
  const double room = width - QFontMetricsF(params.font).horizontalAdvance(ellipsis);
  int cut = line.xToCursor(std::max(0.0, room), QTextLine::CursorOnCharacter);
  while (cut > 0 && line.cursorToX(cut) > room) --cut;
  // Laid out afresh, so that the alignment applies to the shortened text.
  return lay(rest.left(cut) + ellipsis);
}

constexpr double kMarkGap = 5;

// The error mark is a disc about as tall as the letters with capitals.
double markSize(const QFont& font) { return std::round(QFontMetricsF(font).height() * 0.8); }

}  // namespace

KitText::KitText(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  // Presses go to the widget underneath, so a text lying on a control does not block it.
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
  // A single bold span with the same words does not count as equal, since the new span is plain.
  if (params_.spans.size() == 1 && params_.spans.front().text == text && !params_.spans.front().bold) return;
  params_.spans = {{text}};
  changed();
}

void KitText::setInk(Ink ink) {
  params_.ink = std::move(ink);
  // A colour changes no size, so a repaint is enough.
  update();
}

void KitText::setError(bool error) {
  if (params_.error == error) return;
  params_.error = error;
  // The mark takes room before the text, so the size has to be worked out again.
  changed();
}

void KitText::changed() {
  QSizePolicy policy = sizePolicy();
  policy.setHeightForWidth(hasHeightForWidth());
  // A layout may now give the line less or more than its hint; the paint cuts what does not fit.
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

QColor KitText::color() const {
  if (params_.ink) return params_.ink(appTheme(this));
  if (params_.error) return qcolor(appTheme(this).error);
  return inheritedInk(this);
}

double KitText::markIndent() const {
  // An empty error text gets no mark. The paint takes an indent above 0 as the sign to draw one.
  return params_.error && !text().isEmpty() ? markSize(params_.font) + kMarkGap : 0;
}

void KitText::paintMark(QPainter& p, QPointF at) const {
  const AppTheme& theme = appTheme(this);
  const double d = markSize(params_.font);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The red disc says "error" by its colour and its "!"; its ring in the text's colour keeps it
  // apart from a face the red does not stand out on.
  p.setPen(QPen(color(), 1));
  p.setBrush(qcolor(theme.errorTone.base));
  // The half pixel inset keeps the one pixel ring inside the d by d square.
  p.drawEllipse(QRectF(at, QSizeF(d, d)).adjusted(0.5, 0.5, -0.5, -0.5));
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(theme.errorTone.onBase));
  // For a disc of 16 the bar of the "!" is 2.24 wide and runs from 3.2 to 9.6 below the top, with
  // its dot centred at 12.16.
  const double bar = std::max(1.5, d * 0.14);
  const double cx = at.x() + d / 2;
  p.drawRoundedRect(QRectF(cx - bar / 2, at.y() + d * 0.2, bar, d * 0.4), bar / 2, bar / 2);
  p.drawEllipse(QPointF(cx, at.y() + d * 0.76), bar * 0.6, bar * 0.6);
  p.restore();
}

int KitText::heightForWidth(int width) const {
  if (params_.maxLines == 1) return static_cast<int>(std::ceil(QFontMetricsF(params_.font).height()));
  return static_cast<int>(std::ceil(layOut(params_, text(), width - markIndent()).height));
}

QSize KitText::sizeHint() const {
  const QFontMetricsF metrics(params_.font);
  QFont bold = params_.font;
  bold.setWeight(QFont::Bold);
  const QFontMetricsF boldMetrics(bold);
  // As wide as the widest of its lines.
  double width = 0;
  double line = 0;
  for (const Span& span : params_.spans) {
    const QStringList pieces = span.text.split(u'\n');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
      // Only a break ends a line, not the end of a span: a plain span followed by a bold one adds
      // up to one width, each part measured in its own weight.
      if (i > 0) {
        width = std::max(width, line);
        line = 0;
      }
      line += (span.bold ? boldMetrics : metrics).horizontalAdvance(pieces[i]);
    }
  }
  width = std::max(width, line) + markIndent();
  const int w = static_cast<int>(std::ceil(width));
  // The width already holds the mark's indent, which heightForWidth takes off again.
  return {w, params_.maxLines == 1 ? static_cast<int>(std::ceil(metrics.height())) : heightForWidth(std::max(1, w))};
}

QSize KitText::minimumSizeHint() const {
  // No least width, so a parent can squeeze the text; the height stays one line.
  if (params_.maxLines == 1) return {0, sizeHint().height()};
  return {0, static_cast<int>(std::ceil(QFontMetricsF(params_.font).height()))};
}

void KitText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setOpacity(groupOpacity(this));
  p.setPen(color());
  const double indent = markIndent();
  const QFontMetricsF metrics(params_.font);
  if (params_.maxLines == 1) {
    // One line has no room for a break: its lines follow each other, a blank apart.
    QString one = text();
    one.replace(u'\n', u' ');
    const double room = width() - indent;
    const QString shown = metrics.elidedText(one, Qt::ElideRight, room);
    p.setFont(params_.font);
    const QRectF box(indent, 0, room, height());
    const auto flags = (params_.align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine;
    p.drawText(box, static_cast<int>(flags), shown);
    if (indent > 0) {
      // Centred or right-aligned text starts somewhere inside the box, so the mark is placed from
      // the drawn text: with an indent of 21 and text starting at 60 it sits at 39.
      const double left = p.boundingRect(box, static_cast<int>(flags), shown).left();
      paintMark(p, {left - indent, (height() - markSize(params_.font)) / 2});
    }
    return;
  }
  Laid laid = layOut(params_, text(), width() - indent);
  if (laid.cut) {
    for (int i = 0; i < laid.shown - 1; ++i) laid.layout->lineAt(i).draw(&p, {indent, 0});
    const QTextLine last = laid.layout->lineAt(laid.shown - 1);
    // textStart counts in the layout's own text, so that text is passed on. The line keeps the y
    // it had in the wrapped layout.
    restOnOneLine(params_, laid.layout->text(), last.textStart(), width() - indent)->draw(&p, {indent, last.y()});
  } else {
    laid.layout->draw(&p, {indent, 0});
  }
  if (indent > 0 && laid.layout->lineCount() > 0) {
    const QTextLine first = laid.layout->lineAt(0);
    // The layout is drawn shifted right by the indent while this rectangle is not, so its left
    // edge lies exactly one indent before the drawn text.
    paintMark(p, {first.naturalTextRect().left(), first.y() + (first.height() - markSize(params_.font)) / 2});
  }
}

}  // namespace zumbralo
