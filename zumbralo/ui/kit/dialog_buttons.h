// The buttons of the editor screens' dialogs: 44 high, at least 104 wide, right-aligned at the
// bottom and 10 apart, the confirming one last.
#pragma once

#include <functional>
#include <initializer_list>

#include <QBoxLayout>
#include <QString>

#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {

// A dialog button found by `key`; without an action it is disabled.
inline ZumbButton* dialogButton(const char* key, const QString& label, std::function<void()> onPressed,
                                bool footswitch = false) {
  auto* button = new ZumbButton(
      {.label = label, .onPressed = std::move(onPressed), .height = 44, .minWidth = 104, .footswitch = footswitch});
  button->setObjectName(key);
  return button;
}

// The buttons at the end of `column`, right-aligned and 10 apart.
inline void dialogButtonRow(QVBoxLayout* column, std::initializer_list<ZumbButton*> buttons) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addStretch(1);
  for (ZumbButton* button : buttons) row->addWidget(button);
  column->addLayout(row);
}

}  // namespace zumbralo
