/*
 * Gives painted widgets a button role and a live state for screen readers. announceAsButton()
 * hangs a StateSource under the widget, and a factory registered with Qt answers with a
 * StatefulButton for widgets that have one. Each state query then runs from that button through
 * the child to the owner's function.
 */
#include "zumbralo/ui/kit/kit_accessible.h"

#include <QAccessibleWidget>
#include <QObject>
#include <QWidget>

namespace zumbralo {
namespace {

// Held by the announced widget, so that the state lives and goes with it.
class StateSource : public QObject {
 public:
  StateSource(QWidget* widget, std::function<QAccessible::State()> state) : QObject(widget), state_(std::move(state)) {
    setObjectName("kit-accessible-state");
  }
  QAccessible::State state() const { return state_(); }

 private:
  std::function<QAccessible::State()> state_;
};

StateSource* sourceOf(QObject* object) {
  for (QObject* child : object->children()) {
    // The class has no Q_OBJECT macro, so qobject_cast cannot pick it out.
    if (auto* source = dynamic_cast<StateSource*>(child)) return source;
  }
  return nullptr;
}

class StatefulButton : public QAccessibleWidget {
 public:
  explicit StatefulButton(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Button) {}
  QAccessible::State state() const override {
    QAccessible::State shown = QAccessibleWidget::state();
    if (StateSource* source = sourceOf(widget())) {
      const QAccessible::State own = source->state();
      // Only these flags come from the owner; the rest, such as focus, remain what Qt reports for
      // the widget.
      shown.selectable = own.selectable;
      shown.selected = own.selected;
      shown.expandable = own.expandable;
      shown.expanded = own.expanded;
      shown.collapsed = own.collapsed;
    }
    return shown;
  }
};

QAccessibleInterface* statefulAccessible(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget && sourceOf(widget)) return new StatefulButton(widget);
  // Null leaves the object to the other factories.
  return nullptr;
}

}  // namespace

void announceAsButton(QWidget* widget, std::function<QAccessible::State()> state) {
  // The static makes the first call register the factory, once for the process.
  static const bool installed = [] {
    QAccessible::installFactory(statefulAccessible);
    return true;
  }();
  (void)installed;
  new StateSource(widget, std::move(state));
}

QAccessible::State expandableState(bool expanded) {
  QAccessible::State state;
  state.expandable = true;
  state.expanded = expanded;
  state.collapsed = !expanded;
  return state;
}

}  // namespace zumbralo
