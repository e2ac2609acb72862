// The small parts the shared dialogs and settings rows are built from: their inner margins, bare
// columns and rows, keyed texts in the kit's fonts and the theme's secondary inks.
#pragma once

#include <QBoxLayout>
#include <QMarginsF>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"

namespace zumbralo {

// The inner margins of the shared dialogs: 24 left and right, 22 above, 18 below.
inline const QMarginsF kDialogPadding{24, 22, 24, 18};

inline QColor inkMutedOf(const AppTheme& theme) { return qcolor(theme.inkMuted); }
inline QColor inkDimOf(const AppTheme& theme) { return qcolor(theme.inkDim); }

// A column over the whole of `host`, without margins or spacing.
inline QVBoxLayout* bareColumn(QWidget* host) {
  auto* column = new QVBoxLayout(host);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  return column;
}

// A row without margins or spacing at the end of `column`.
inline QHBoxLayout* bareRow(QVBoxLayout* column) {
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  column->addLayout(row);
  return row;
}

// A text that tests find by `key`.
inline KitText* keyedText(const char* key, const QString& shown, QFont font, KitText::Ink ink = {}) {
  auto* view = new KitText(shown, std::move(font), std::move(ink));
  view->setObjectName(key);
  return view;
}

// An error text that tests find by `key`: with its mark, in the error colour while `error` holds.
inline KitText* keyedErrorText(const char* key, const QString& shown, QFont font, bool error = true) {
  KitText* view = keyedText(key, shown, std::move(font));
  view->setError(error);
  return view;
}

// A dialog's title: 20 px, semi-bold.
inline KitText* dialogTitle(const char* key, const QString& shown) {
  return keyedText(key, shown, kitFont(20, QFont::DemiBold));
}

}  // namespace zumbralo
