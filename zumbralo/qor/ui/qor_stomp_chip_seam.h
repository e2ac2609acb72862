// Stand-in for the stomp mode chip of the toolbar, until its view comes: shows nothing.
#pragma once

#include <QWidget>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class QorStompChip : public QWidget {
 public:
  explicit QorStompChip(ProviderContainer&, QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName("qor-stomp-chip");
    setFixedSize(0, 0);
  }
};

}  // namespace zumbralo
