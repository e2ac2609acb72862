// The small pictures that stand for an amp or a cab on the chain view's block cards: an amp head
// in its skin's colours, or a speaker cabinet with its grille cloth and cones laid out as the
// cab's speaker layout says. A look that names no skin or grille draws nothing at all.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include "zumbralo/model/amp_cab_info.h"
#include "zumbralo/theme/amp_skin.h"

class QPainter;

namespace zumbralo {

class CabPainter {
 public:
  struct Cone {
    QPointF centre;
    double radius = 0;
  };

  CabPainter(const CabGrille& grille, int cols, int rows, std::int64_t inch)
      : grille_(&grille), cols_(cols), rows_(rows), inch_(inch) {}
  // The cabinet of a cab's speaker layout; one 12-inch speaker for a layout the grid cannot read.
  static CabPainter of(const CabGrille& grille, const std::optional<SpeakerGrid>& grid);

  const CabGrille& grille() const { return *grille_; }
  int cols() const { return cols_; }
  int rows() const { return rows_; }
  std::int64_t inch() const { return inch_; }
  // A cone's radius in parts of its cell: small speakers leave more cloth round them.
  double radiusFactor() const;
  // The cones, column by column, in a picture of `size`.
  std::vector<Cone> cones(QSizeF size) const;

  void paint(QPainter& painter, QSizeF size) const;
  bool shouldRepaint(const CabPainter& old) const {
    return grille_ != old.grille_ || cols_ != old.cols_ || rows_ != old.rows_ || inch_ != old.inch_;
  }

 private:
  const CabGrille* grille_;
  int cols_;
  int rows_;
  std::int64_t inch_;
};

// The small amp head of a skin.
void paintMiniHead(QPainter& painter, QSizeF size, const AmpSkin& skin);

class AmpCabMiniature : public QWidget {
  Q_OBJECT

 public:
  explicit AmpCabMiniature(const AmpCabInfo& info, QWidget* parent = nullptr);

  // What is drawn: a cabinet, an amp head, or nothing (a 0 × 0 box).
  const std::optional<CabPainter>& cab() const { return cab_; }
  const AmpSkin* head() const { return head_; }
  bool drawsNothing() const { return !cab_ && !head_; }
  // Width over height of the picture; 0 when nothing is drawn.
  double aspectRatio() const;

  bool hasHeightForWidth() const override { return !drawsNothing(); }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<CabPainter> cab_;
  const AmpSkin* head_ = nullptr;
};

}  // namespace zumbralo
