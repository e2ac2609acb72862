/*
 * Hands the page to holdChild and adds no state or behaviour of its own.
 */
#include "zumbralo/qor/ui/qor_tempo_overlay_layer_seam.h"

#include "zumbralo/ui/kit/single_child.h"

namespace zumbralo {

QorTempoOverlayLayer::QorTempoOverlayLayer(QWidget* child, QWidget* parent) : QWidget(parent) {
  holdChild(this, child);
}

}  // namespace zumbralo
