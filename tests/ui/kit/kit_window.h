// The place where the kit's view tests put controls: a window offscreen, in a theme scope, on a
// virtual clock, optionally under TouchTargets. Controls go into `content` at fixed places.
#pragma once

#include <memory>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QWidget>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/single_child.h"
#include "zumbralo/ui/kit/touch_targets.h"
#include "zumbralo/ui/kit/ui_scale.h"

namespace zumbralo::test {

class KitWindow {
 public:
  // `shared`: a clock the test shares with a state container; none makes one.
  explicit KitWindow(QSize size = {800, 600}, bool touch = false, const char* colourway = "graphite", int screen = 0,
                     std::shared_ptr<VirtualClock> shared = nullptr)
      : clock(shared ? std::move(shared) : std::make_shared<VirtualClock>()) {
    content = new QWidget;
    QWidget* inner = content;
    if (touch) inner = new TouchTargets(content);
    window = std::make_unique<AppThemeScope>(AppTheme::of(PedalColourway::byId(colourway), ScreenTheme::byId(screen)));
    scope = new ClockScope(clock, inner, window.get());
    resize(size);
    window->show();
    // Focus goes only to a widget of the active window.
    window->activateWindow();
    QCoreApplication::processEvents();
  }

  // What the window's going away sets off (a dialog's answer) runs before the clock goes.
  ~KitWindow() {
    window.reset();
    clock->flush();
  }
  KitWindow(const KitWindow&) = delete;
  KitWindow& operator=(const KitWindow&) = delete;

  // Puts `widget` into the content at `at`, at its preferred size.
  template <typename W>
  W* add(W* widget, QPoint at = {20, 20}) {
    widget->setParent(content);
    widget->adjustSize();
    widget->move(at);
    widget->show();
    return widget;
  }

  // Puts `page` filling the content into the app's scale, as the root view holds its page: laid
  // out in units of 1/0.9 of the window's pixels and drawn at 0.9. Only into an empty content.
  UiScale* addScaled(QWidget* page) {
    auto* scale = new UiScale(page, content);
    holdChild(content, scale);
    scale->show();
    return scale;
  }

  void resize(QSize size) {
    window->resize(size);
    scope->setGeometry(QRect(QPoint(0, 0), size));
  }

  // Runs what is due now on the clock and deletes what asked to be deleted later.
  void settle() {
    clock->flush();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void advance(Millis by) {
    clock->advance(by);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  QImage grab() const { return window->grab().toImage(); }

  std::shared_ptr<VirtualClock> clock;
  std::unique_ptr<AppThemeScope> window;
  ClockScope* scope;
  QWidget* content;
};

}  // namespace zumbralo::test
