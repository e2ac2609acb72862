// Stand-in for the gate against unsupported custom firmware until the release feeds and the
// minimum versions are built: the home page, holding the main page, which the real gate keeps
// alive under its update screen. With no versions to compare it never covers the page.
#pragma once

#include <QWidget>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class QorUnsupportedGate : public QWidget {
  Q_OBJECT

 public:
  QorUnsupportedGate(ProviderContainer& container, QWidget* page, QWidget* parent = nullptr);
};

}  // namespace zumbralo
