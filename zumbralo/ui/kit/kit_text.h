// KitText: a plain text (never rich text: names come from the pedal and from files), wrapped
// to the width it is given and broken at every '\n', or kept to a number of lines with an ellipsis, in a colour taken
// from the theme at every paint. Parts of it may be bold, so a value can stand out inside a sentence.
#pragma once

#include <functional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QPainter;

namespace zumbralo {

struct AppTheme;

class KitText : public QWidget {
  Q_OBJECT

 public:
  // A colour of the theme; none: the ink of the surface or well the text lies on.
  using Ink = std::function<QColor(const AppTheme&)>;

  struct Span {
    QString text{};
    bool bold = false;
  };

  struct Params {
    std::vector<Span> spans{};
    QFont font{};
    Ink ink{};
    // 0: as many lines as the width needs; n: at most n lines, the last taking the rest of the
    // text on one line cut with an ellipsis, so that a long name or status never makes its block
    // taller (1: one line, its line breaks read as blanks).
    int maxLines = 0;
    Qt::Alignment align = Qt::AlignLeft;
    // An error text: in the theme's error colour (unless an ink is given), after an error mark,
    // so that it reads as an error on every face, also where the red has to give way to the ink.
    bool error = false;
  };

  explicit KitText(Params params, QWidget* parent = nullptr);
  // One span of plain text.
  KitText(const QString& text, QFont font, Ink ink = {}, QWidget* parent = nullptr);

  void setParams(Params params);
  void setText(const QString& text);
  void setInk(Ink ink);
  void setError(bool error);
  const Params& params() const { return params_; }

  // The whole text, spans joined.
  QString text() const;
  // The colour it is drawn in now.
  QColor color() const;

  bool hasHeightForWidth() const override { return params_.maxLines != 1; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void changed();
  // The room the error mark takes before the text, 0 without one.
  double markIndent() const;
  void paintMark(QPainter& p, QPointF at) const;

  Params params_;
};

}  // namespace zumbralo
