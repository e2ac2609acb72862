// The notice pop-ups laid over a stand-in for the main page, as the main page holds them.
#pragma once

#include <chrono>
#include <initializer_list>

#include <QVBoxLayout>
#include <QWidget>

#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/ui/qor/qor_notice_popups.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo::gallery {

// The page behind the pop-ups: a panel of `rows`.
inline QWidget* pageBehind(std::initializer_list<const char*> rows) {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(12);
  for (const char* row : rows) {
    column->addWidget(new ZumbSurface(keyedText("row", row, kitFont(18, 500)), {.padding = {18, 12, 18, 12}, .radius = 12}));
  }
  column->addStretch(1);
  return page;
}

inline void withPopups(GallerySheet& sheet, std::initializer_list<const char*> rows) {
  using namespace std::chrono_literals;
  auto* host = new QWidget;
  auto* behind = pageBehind(rows);
  behind->setParent(host);
  sheet.column->addWidget(host, 1);
  auto* popups = new QorNoticePopups(sheet.container, host);
  sheet.advance(10ms);
  behind->setGeometry(host->rect());
  popups->setGeometry(host->rect());
  popups->raise();
}

}  // namespace zumbralo::gallery
