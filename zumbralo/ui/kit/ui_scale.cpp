#include "zumbralo/ui/kit/ui_scale.h"

#include <QByteArray>

#include "zumbralo/ui/kit/single_child.h"

namespace zumbralo {

void applyAppUiScale() {
  bool ok = false;
  double factor = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
  if (!ok || factor <= 0) factor = 1.0;
  qputenv("QT_SCALE_FACTOR", QByteArray::number(factor * appUiScale, 'g', 6));
}

UiScale::UiScale(QWidget* child, QWidget* parent) : QWidget(parent) {
  setObjectName("ui-scale");
  holdChild(this, child);
}

}  // namespace zumbralo
