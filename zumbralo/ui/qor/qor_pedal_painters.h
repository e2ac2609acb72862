// The drawn expression pedals EXP A–D: each EXP's colour, the painter of the small pedal that
// stands for one EXP everywhere (a housing, a treadle tilted by the live position, a light, the
// letter), the painters of the pedal editor's percent slider and live bar, and QorPedalIcon, the
// view that draws the pedal with an optional trigger tag above it, and QorJackMark, the "JACK" box
// of an EXP on a jack. The painters draw on any QPainter; each says whether a new one must be
// drawn again.
#pragma once

#include <optional>

#include <QPainter>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include "zumbralo/theme/app_theme.h"

namespace zumbralo {

// The dark text on every EXP-coloured fill.
inline constexpr Colour kQorOnPedalInk{0xFF120D20};
// The lit light of an assigned pedal.
inline constexpr Colour kQorPedalLightOn{0xFFFFF3B0};

// A orange, B blue, C pink, D green, each raised to a contrast of 2.2 on the face (the ink as
// the fallback); an index outside 0..3 is taken as the nearest.
Colour qorPedalColor(const AppTheme& theme, int exp);
// "A".."D".
QString qorPedalLetter(int exp);

// The pedal, designed in a box of 200 × 130 and drawn as large as the canvas allows, centred.
class QorPedalIconPainter {
 public:
  struct Look {
    Colour colour{};  // the owner passes it weaker for a free EXP
    QString letter{};
    bool assigned = false;  // solid with feet, pivot and light; otherwise a dashed outline only
    std::optional<double> position{};  // live 0..1
    std::optional<bool> on{};          // lights the light
    Colour face{};                     // the body and the unlit light
    bool operator==(const Look&) const = default;
  };

  static constexpr double kDesignWidth = 200;
  static constexpr double kDesignHeight = 130;

  explicit QorPedalIconPainter(Look look) : look_(std::move(look)) {}
  const Look& look() const { return look_; }
  void paint(QPainter& painter, const QSizeF& size) const;
  bool shouldRepaint(const QorPedalIconPainter& old) const { return !(look_ == old.look_); }

  // Degrees, clockwise on the screen: −8 without a position, else from −13 at 0 to −1 at 1.
  static double treadleAngle(std::optional<double> position);
  // The scale and the offset that fit the design box into `size`.
  static double scaleFor(const QSizeF& size);
  static QPointF offsetFor(const QSizeF& size);

 private:
  Look look_;
};

// The pedal editor's percent slider: a track, its filled part and the thumb.
class PedalSliderPainter {
 public:
  struct Look {
    double value = 0;  // 0..1
    Colour active{};
    Colour track{};
    bool operator==(const Look&) const = default;
  };
  explicit PedalSliderPainter(Look look) : look_(look) {}
  void paint(QPainter& painter, const QSizeF& size) const;
  bool shouldRepaint(const PedalSliderPainter& old) const { return !(look_ == old.look_); }

 private:
  Look look_;
};

// The bar of an assignment's range with the pedal's live position on it.
class PedalLivePainter {
 public:
  struct Look {
    double start = 0;  // 0..1, in either order
    double end = 1;
    std::optional<double> live{};
    Colour colour{};
    Colour muted{};
    bool operator==(const Look&) const = default;
  };
  explicit PedalLivePainter(Look look) : look_(std::move(look)) {}
  void paint(QPainter& painter, const QSizeF& size) const;
  // The muted colour alone never asks for a repaint.
  bool shouldRepaint(const PedalLivePainter& old) const;

 private:
  Look look_;
};

// One EXP's drawn pedal, `size` wide and 0.65 × size high; with a tag, a column of the tag (the
// trigger text in a rounded box), a short stem and the pedal.
class QorPedalIcon : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    int exp = 0;
    double size = 30;  // the width in logical pixels
    std::optional<QString> tag{};
    bool assigned = false;
    std::optional<double> level{};
    std::optional<bool> on{};
  };

  explicit QorPedalIcon(Params params, QWidget* parent = nullptr);
  const Params& params() const { return params_; }
  // The colour it is drawn in now: the EXP's, at 75 % while free.
  QColor drawColor() const;
  // The painter for the theme it is drawn in.
  QorPedalIconPainter painter() const;
  // The tag's box and the drawing's, in the icon's coordinates.
  QRectF tagRect() const;
  QRectF drawingRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Params params_;
};

// "JACK" on the EXP's colour: what stands for an EXP on a jack rather than a drawn pedal. The owner
// names it, so each view's tests find their own.
class QorJackMark final : public QWidget {
 public:
  QorJackMark(int exp, const QString& objectName, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int exp_;
};

}  // namespace zumbralo
