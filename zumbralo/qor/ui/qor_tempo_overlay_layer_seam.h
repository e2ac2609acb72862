// Stand-in for the tempo overlay layer until the tempo overlay is built: it takes its place at
// the application's root, around the page, and shows the page alone.
#pragma once

#include <QWidget>

namespace zumbralo {

class QorTempoOverlayLayer : public QWidget {
  Q_OBJECT

 public:
  explicit QorTempoOverlayLayer(QWidget* child, QWidget* parent = nullptr);
};

}  // namespace zumbralo
