/*
 * Gives the host a vertical layout without margins or spacing, which reparents the child to it.
 */
#include "zumbralo/ui/kit/single_child.h"

#include <QVBoxLayout>

namespace zumbralo {

void holdChild(QWidget* host, QWidget* child) {
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(child);
}

}  // namespace zumbralo
