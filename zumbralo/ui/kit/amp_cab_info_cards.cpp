/*
 * Turns one amp or cab description into a fixed tree of text widgets, built once in the
 * constructor, and then answers a width with a height. Lines go into a column, the column into an
 * LCD panel, and the panels and the note are direct children placed by hand. The `place` method
 * works out the rectangles for both `heightForWidth` and `resizeEvent`, so the height asked for
 * and the layout applied agree. Wrapping works the same way one level down: `Paragraph` and
 * `FlowRow` measure and show with one shared routine. Colours are looked up while painting.
 */
#include "zumbralo/ui/kit/amp_cab_info_cards.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/click_press.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/lcd_panel.h"

namespace zumbralo {
namespace {

// The panels are built with this bezel and the padding below, and `panelHeightFor` counts the same
// values again: 2 * 4 + 14 + 16 = 38 across and 2 * 4 + 10 + 10 = 28 down. A change here reaches
// both.
constexpr double kBezel = 4;
constexpr QMarginsF kPadding(14, 10, 16, 10);
constexpr int kPanelGap = 10;    // between the panels side by side
constexpr int kStackGap = 8;     // between the panels one above the other, and above the note
constexpr int kItemGap = 6;      // between the lines of a panel
constexpr double kBodyLineHeight = 1.4;

// The screen theme's colours the texts take; read at paint time, so a new theme needs nothing.
enum class Ink { ink, accent, dim };

// `Ink::ink` leaves the switch for the last return, which also keeps a return on every path. The
// theme is asked of the widget being painted, so the answer follows where it sits in the tree.
QColor inkAt(const QWidget* widget, Ink ink) {
  const AppTheme& theme = appTheme(widget);
  switch (ink) {
    case Ink::accent:
      return qcolor(theme.screen.accent);
    case Ink::dim:
      return qcolor(theme.lcdDim);
    case Ink::ink:
      break;
  }
  return qcolor(theme.screen.ink);
}

QFont headerFont() { return kitFont(11, 400, 1.2); }
QFont bodyFont() { return kitFont(13, 400); }

struct Span {
  QString text;
  Ink ink = Ink::ink;
};

// Text wrapped to the width it is given, in runs of their own colours.
class Paragraph : public QWidget {
 public:
  Paragraph(std::vector<Span> spans, const QFont& font, double lineHeight = 0) : spans_(std::move(spans)) {
    setFont(font);
    setAccessibleName(text());
    step_ = lineHeight > 0 ? font.pixelSize() * lineHeight : QFontMetricsF(font).height();
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  bool hasHeightForWidth() const override { return true; }
  // Rounds up after multiplying, so fractions do not add up line by line: three lines of 18.2 need
  // 54.6 and get 55.
  int heightForWidth(int width) const override {
    QTextLayout layout(text(), font());
    return static_cast<int>(std::ceil(lay(layout, width) * step_));
  }
  // The width of the whole text on one line, rounded up so that a lost fraction does not push the
  // last word onto a second line.
  QSize sizeHint() const override {
    const int width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
    return {width, heightForWidth(width)};
  }
  QSize minimumSizeHint() const override { return {0, static_cast<int>(std::ceil(step_))}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(groupOpacity(this));
    QTextLayout layout(text(), font());
    QList<QTextLayout::FormatRange> formats;
    // Ranges are offsets into the joined text, so they must follow the order in which `text()`
    // joins the spans: "Mids: " covers 0 to 5 and the next span starts at 6. They change the
    // foreground alone, which is why `heightForWidth` can measure without them and still find the
    // same breaks.
    int start = 0;
    for (const Span& span : spans_) {
      QTextLayout::FormatRange range;
      range.start = start;
      range.length = static_cast<int>(span.text.size());
      range.format.setForeground(inkAt(this, span.ink));
      formats.append(range);
      start += range.length;
    }
    layout.setFormats(formats);
    lay(layout, width());
    layout.draw(&p, QPointF(0, 0));
  }

 private:
  QString text() const {
    QString all;
    for (const Span& span : spans_) all += span.text;
    return all;
  }
  // Breaks the text into lines `step_` apart, each centred in its step; answers how many.
  int lay(QTextLayout& layout, int width) const {
    int lines = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      // The width has to be set before the next `createLine`, since it decides where that line
      // starts. A widget not yet laid out may have width 0, hence the floor of 1.
      line.setLineWidth(std::max(1, width));
      line.setPosition(QPointF(0, lines * step_ + (step_ - line.height()) / 2));
      ++lines;
    }
    layout.endLayout();
    return std::max(lines, 1);
  }

  std::vector<Span> spans_;
  double step_;
};

// One word of a wrapping row: a chip on the screen's panel colour, a link, or plain text.
class Word : public QWidget {
 public:
  enum class Look { plain, chip, link };

  Word(const QString& text, Ink ink, Look look, std::function<void()> onTap = {})
      : text_(text), ink_(ink), look_(look), onTap_(std::move(onTap)) {
    QFont f = look == Look::chip ? kitFont(11, 400) : bodyFont();
    f.setUnderline(look == Look::link);
    setFont(f);
    if (look == Look::link) setCursor(Qt::PointingHandCursor);
  }

  // A chip gets 8 pixels at each side and 3 above and below. Plain words and links take the 1.4
  // line height of the paragraphs instead, so a row of them matches the text around it: 13 * 1.4 =
  // 18.2, rounded up to 19.
  QSize sizeHint() const override {
    const QFontMetricsF m(font());
    const QSizeF pad = look_ == Look::chip ? QSizeF(16, 6) : QSizeF(0, 0);
    const double height = look_ == Look::chip ? m.height() : font().pixelSize() * kBodyLineHeight;
    return {static_cast<int>(std::ceil(m.horizontalAdvance(text_) + pad.width())),
            static_cast<int>(std::ceil(height + pad.height()))};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(groupOpacity(this));
    if (look_ == Look::chip) {
      p.setPen(Qt::NoPen);
      p.setBrush(qcolor(appTheme(this).screen.panel));
      p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    p.setFont(font());
    p.setPen(inkAt(this, ink_));
    p.drawText(QRectF(rect()), Qt::AlignCenter, text_);
  }
  void mousePressEvent(QMouseEvent* event) override { takeClickPress(event, look_ == Look::link && onTap_); }
  // The link acts on release, and a release outside the word does nothing, so a press can be
  // called off by dragging away. Chips, plain words and links without a callback ignore it.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (look_ == Look::link && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        onTap_) {
      onTap_();
    }
  }

 private:
  QString text_;
  Ink ink_;
  Look look_;
  std::function<void()> onTap_;
};

// Its words left to right, wrapping onto the next line where the width ends.
class FlowRow : public QWidget {
 public:
  // Setting the parent hands the words to this row, which deletes them as its children; `words_`
  // just keeps their order.
  FlowRow(std::vector<QWidget*> words, int spacing, int runSpacing)
      : words_(std::move(words)), spacing_(spacing), runSpacing_(runSpacing) {
    for (QWidget* word : words_) word->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(width, false); }
  // Every word adds its spacing and the last one is taken back: words of 40 and 60 with spacing 6
  // give 112 - 6 = 106, which is just enough for one line. The floor of 0 covers a row without
  // words.
  QSize sizeHint() const override {
    int width = 0;
    for (QWidget* word : words_) width += word->sizeHint().width() + spacing_;
    width = std::max(0, width - spacing_);
    return {width, heightForWidth(width)};
  }
  QSize minimumSizeHint() const override { return {0, heightForWidth(0)}; }

 protected:
  void resizeEvent(QResizeEvent*) override { arrange(width(), true); }

 private:
  // With `place` false this is a dry run that returns the height; with true it also moves the
  // words. At width 100, words of 40 and 60 with spacing 6 break, since 46 + 60 is over 100; at
  // height 20 and run spacing 6 the result is 46. The test for `x > 0` keeps a word wider than the
  // row at the start of its line instead of leaving an empty line above it.
  int arrange(int width, bool place) const {
    int x = 0, y = 0, lineHeight = 0;
    for (QWidget* word : words_) {
      const QSize size = word->sizeHint();
      if (x > 0 && x + size.width() > width) {
        x = 0;
        y += lineHeight + runSpacing_;
        lineHeight = 0;
      }
      if (place) word->setGeometry(QRect(QPoint(x, y), size));
      x += size.width() + spacing_;
      lineHeight = std::max(lineHeight, size.height());
    }
    return y + lineHeight;
  }

  std::vector<QWidget*> words_;
  int spacing_;
  int runSpacing_;
};

// Returns null without pairs, which `column` skips, so callers can push the result unchecked.
QWidget* pairsLine(const AmpCabInfoCards::Params& params) {
  if (params.pairs.empty()) return nullptr;
  std::vector<QWidget*> words{new Word("Pairs with: ", Ink::accent, Word::Look::plain)};
  for (std::size_t i = 0; i < params.pairs.size(); ++i) {
    const auto& [id, name] = params.pairs[i];
    std::function<void()> tap;
    // The link keeps its own copy of the callback and the id, so it does not depend on `params`
    // after this function. Without `onPair` the tap stays empty.
    if (params.onPair) tap = [onPair = params.onPair, id = id] { onPair(id); };
    auto* link = new Word(name, Ink::ink, Word::Look::link, std::move(tap));
    link->setObjectName(QString("amp-pair-%1").arg(id));
    words.push_back(link);
    // The comma is a word of its own, which keeps it out of the link's underline and click area.
    if (i + 1 < params.pairs.size()) words.push_back(new Word(", ", Ink::ink, Word::Look::plain));
  }
  return new FlowRow(std::move(words), 0, 0);
}

QString qtext(const std::string& text) { return QString::fromStdString(text); }

QWidget* column(const std::vector<QWidget*>& items) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kItemGap);
  for (QWidget* item : items) {
    if (item) layout->addWidget(item);
  }
  layout->addStretch(1);  // a panel made taller to match its neighbour keeps its lines at the top
  return box;
}

LcdPanel* panel(QWidget* content, const char* key, QWidget* parent) {
  auto* p = new LcdPanel(content, {.padding = kPadding, .radius = 10, .bezel = kBezel, .glow = false}, parent);
  p->setObjectName(key);
  return p;
}

}  // namespace

// A cab from 1965 with back "open" and tags "Open back" and "Vintage" gives "1965", "Open back",
// "Vintage". A back other than "open" reads as closed. The two back tags are dropped for a cab
// even when `back` is unset; an amp keeps them.
QStringList AmpCabInfoCards::chipsOf(const AmpCabInfo& info) {
  QStringList chips;
  if (info.year) chips << qtext(*info.year);
  if (info.isCab && info.back) chips << (*info.back == "open" ? "Open back" : "Closed back");
  for (const std::string& tag : info.tags) {
    if (info.isCab && (tag == "Open back" || tag == "Closed back")) continue;
    chips << qtext(tag);
  }
  return chips;
}

// The description is read from `params_`, because the argument has already been moved from when
// the body runs.
AmpCabInfoCards::AmpCabInfoCards(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  const AmpCabInfo& info = params_.info;
  const QFont body = bodyFont();
  auto line = [&body](const QString& text, Ink ink) {
    return new Paragraph({{text, ink}}, body, kBodyLineHeight);
  };

  std::vector<QWidget*> chips;
  for (const QString& chip : chipsOf(info)) chips.push_back(new Word(chip, Ink::accent, Word::Look::chip));
  std::vector<QWidget*> about{
      new Paragraph({{info.isCab ? "ABOUT THIS CAB" : "ABOUT THIS AMP", Ink::dim}}, headerFont()),
      new Paragraph({{"Based on " + qtext(info.basedOn), Ink::ink}}, kitFont(15, 600, 1.6)),
  };
  // An empty row would still take an item gap in the column, so none is added when there are no
  // chips.
  if (!chips.empty()) about.push_back(new FlowRow(std::move(chips), 6, 6));
  if (info.speakers) about.push_back(line(qtext(*info.speakers), Ink::dim));
  if (!info.about.empty()) about.push_back(line(qtext(info.about), Ink::ink));
  if (info.heardOn) about.push_back(line("Heard on: " + qtext(*info.heardOn), Ink::dim));
  if (info.isCab) about.push_back(pairsLine(params_));
  about_ = panel(column(about), "amp-info-about", this);

  // Pairs alone are enough for an amp's second panel, which then holds the heading and the pairs
  // line.
  if (!info.isCab && (!info.tips.empty() || !params_.pairs.empty())) {
    std::vector<QWidget*> tips{new Paragraph({{"TIPS", Ink::dim}}, headerFont())};
    for (const auto& [label, text] : info.tips) {
      tips.push_back(new Paragraph({{qtext(label) + ": ", Ink::accent}, {qtext(text), Ink::ink}}, body, kBodyLineHeight));
    }
    tips.push_back(pairsLine(params_));
    tips_ = panel(column(tips), "amp-info-tips", this);
  }

  note_ = new Paragraph({{trademarkNote, Ink::dim}}, kitFont(10, 400));
  note_->setParent(this);
  note_->setObjectName("amp-info-note");

  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Removes the frame from the width, asks the content, and adds the frame back to the height: a
// panel 300 wide leaves 262, and content 100 high makes it 128. The column answers through its box
// layout, which passes the width on to the wrapping lines.
int AmpCabInfoCards::panelHeightFor(const LcdPanel* panel, int width) {
  const int inner = std::max(0, width - static_cast<int>(2 * kBezel + kPadding.left() + kPadding.right()));
  const QWidget* content = panel->child();
  const int contentHeight = content->hasHeightForWidth() ? content->heightForWidth(inner) : content->sizeHint().height();
  return contentHeight + static_cast<int>(2 * kBezel + kPadding.top() + kPadding.bottom());
}

AmpCabInfoCards::Placement AmpCabInfoCards::place(int width) const {
  Placement at;
  int y = 0;
  if (sideBySide()) {
    const int room = std::max(0, width - kPanelGap);
    // The first panel takes 55 percent and the second the remainder, so rounding loses no pixel.
    // At width 560 the room is 550: 302.5 rounds to 303, the other gets 247 and starts at 313.
    // Both then take the taller one's height.
    const int aboutWidth = static_cast<int>(std::lround(room * 11 / 20.0));
    const int tipsWidth = room - aboutWidth;
    const int height = std::max(panelHeightFor(about_, aboutWidth), panelHeightFor(tips_, tipsWidth));
    at.about = QRect(0, 0, aboutWidth, height);
    at.tips = QRect(aboutWidth + kPanelGap, 0, tipsWidth, height);
    y = height;
  } else {
    at.about = QRect(0, 0, width, panelHeightFor(about_, width));
    y = at.about.height();
    if (tips_) {
      at.tips = QRect(0, y + kStackGap, width, panelHeightFor(tips_, width));
      // `QRect::bottom()` is the last row inside the rectangle, so the next free row is one
      // further. A first panel 120 high puts the second at 128; if that is 80 high, `y` becomes
      // 208 and the note starts at 216.
      y = at.tips.bottom() + 1;
    }
  }
  at.note = QRect(0, y + kStackGap, width, note_->heightForWidth(width));
  return at;
}

int AmpCabInfoCards::heightForWidth(int width) const { return place(width).note.bottom() + 1; }

QSize AmpCabInfoCards::sizeHint() const { return {560, heightForWidth(560)}; }

QSize AmpCabInfoCards::minimumSizeHint() const { return {200, heightForWidth(200)}; }

void AmpCabInfoCards::resizeEvent(QResizeEvent*) {
  const Placement at = place(width());
  about_->setGeometry(at.about);
  if (tips_) tips_->setGeometry(at.tips);
  note_->setGeometry(at.note);
}

}  // namespace zumbralo
