// What a screen reader learns of a painted control that is not a kit button: a button with the
// accessible name of the widget and a state that the owner gives when asked (a chip that is the
// selected one, a card header whose card is open).
//   announceAsButton(chip, [chip] { QAccessible::State s; s.selectable = true; s.selected = chip->active(); return s; });
#pragma once

#include <functional>

#include <QAccessible>

class QWidget;

namespace zumbralo {

// `widget` is announced as a button in the state `state` gives; the state is read at every ask.
// Called before anything else asks about the widget (before its accessible name is set), as the
// first answer is kept.
void announceAsButton(QWidget* widget, std::function<QAccessible::State()> state);

// The state of a card header: expandable, and expanded or collapsed.
QAccessible::State expandableState(bool expanded);

}  // namespace zumbralo
