// Stand-in for the view of the gate against unsupported custom firmware until its update screen
// is built: the home page, holding the main page, which the real gate keeps alive under its update
// screen. The verdict it will follow is qorUnsupportedProvider; this stand-in never covers the page.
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
