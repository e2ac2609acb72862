// Views that wrap one child and lay it out over their whole area.
#pragma once

#include <QWidget>

namespace zumbralo {

// Makes `child` fill `host`, without margins.
void holdChild(QWidget* host, QWidget* child);

}  // namespace zumbralo
