// The pieces of the chain view: the card of one block (its icon or miniature, label, model, LED,
// footswitch badge and scene markers), the chevron between cards, and the dashed frame that holds
// the amp block's four cards together. All are stateless: the chain view builds them anew from
// the app state on every change.
#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "zumbralo/model/editing_helpers.h"

namespace zumbralo {

// "assets/images/<module>.svg" of module index 0..8; any other index takes index 0's.
QString moduleIconPath(int moduleIndex);
// The module's icon as a square of `size` units drawn in `colour`; null when the file is missing.
QPixmap moduleIcon(int moduleIndex, const QColor& colour, double size, qreal devicePixelRatio);

// The output card's picture: a speaker of `size` units in module colour 1 ("card-speaker").
QWidget* speakerPicture(double size);

class ModuleCard : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    bool forcedOff = false;    // the DSP shed the block (NAM edition)
    QWidget* picture = nullptr;  // replaces the icon; the card takes it
    bool scene1 = false;
    bool scene2 = false;
    bool compact = false;
    int moduleIndex = 0;
    QString name{};
    std::optional<QString> modelText{};
    bool on = false;
    bool selected = false;
    bool toggleEnabled = false;
    FootswitchAssignment footswitch = FootswitchAssignment::none;
    bool footswitchDefault = false;
    bool draggable = true;
    std::function<void()> onTap{};
    std::function<void()> onToggle{};  // used only while the toggle is enabled
  };

  static constexpr double width = 96;
  static constexpr double compactWidth = 76;
  // How far the footswitch badge stands out past the card's right edge.
  static constexpr double badgeOverhang = 4;

  explicit ModuleCard(Params params, QWidget* parent = nullptr);
  const Params& params() const { return params_; }
  bool lit() const { return params_.on && !params_.forcedOff; }

  // The framed card itself (under the cross and beside the badges), which takes the taps.
  QWidget* frame() const { return frame_; }

 private:
  Params params_;
  QWidget* frame_;
};

// A chevron pointing right between two cards.
class ChainConnector : public QWidget {
  Q_OBJECT

 public:
  explicit ChainConnector(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {24, 20}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The amp block's frame: a light fill and a dashed outline round the wrap of its cards.
class AmpBlockBorder : public QWidget {
  Q_OBJECT

 public:
  static constexpr double radius = 12;
  static constexpr double padding = 10;

  explicit AmpBlockBorder(QWidget* child, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Strokes the outline of a rounded rectangle of `size` as dashes: a 5-unit dash at every multiple
// of 9 units along each contour.
struct DashPainter {
  QColor color;
  void paint(QPainter& p, QSizeF size, double radius) const;
  bool shouldRepaint(const DashPainter& old) const { return old.color != color; }
};

}  // namespace zumbralo
