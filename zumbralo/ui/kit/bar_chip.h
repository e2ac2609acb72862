// The look of the small chips of the phone's bottom bar, which the custom firmware's tuner chip
// and tempo controls wear too.
#pragma once

#include <QFont>
#include <QPainter>
#include <QRectF>

#include "zumbralo/theme/app_theme.h"
#include "zumbralo/ui/kit/lcd_panel.h"

namespace zumbralo {

// The chips of the phone bar: the screen theme's background, a 1 px border (its accent while
// active, else its line colour), corners of 5.
void paintPhoneBarChip(QPainter& painter, const QRectF& box, const AppTheme& theme, bool active = false);
// That look as a decoration, in the theme of `themeOf` at every paint (so a new colourway or
// screen theme reaches a field that keeps its decoration).
BoxDecoration phoneBarChipDecoration(const QWidget* themeOf, bool active = false);
// The chips' text: 15 px, semi-bold, letter spacing 0.6, tabular figures; in the screen theme's
// ink.
QFont phoneBarChipFont();
inline Colour phoneBarChipInk(const AppTheme& theme) { return theme.screen.ink; }

}  // namespace zumbralo
