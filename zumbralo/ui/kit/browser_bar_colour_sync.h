// Keeps a browser host's bar colours in step with the colourway: applies the current colours when
// it starts and every new value after. The desktop window has no such bars (its updater does
// nothing); the view builds its child unchanged.
#pragma once

#include <QWidget>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class BrowserBarColourSync : public QWidget {
  Q_OBJECT

 public:
  BrowserBarColourSync(ProviderContainer& container, QWidget* child, QWidget* parent = nullptr);
};

}  // namespace zumbralo
