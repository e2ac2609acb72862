// Every dialog of the application opens through showZumbDialog and sits in one frame, ZumbDialog.
//   auto name = co_await showZumbDialog<QString>(
//       [](ZumbDialogRoute<QString> route) { return new ZumbDialog(new NameForm(route), {.maxWidth = 440}); },
//       this);   // none when the barrier closed it, or when the window went away
// The dialog lies in a layer of the window's overlay host, over a dimming barrier; it fades in and
// out in 160 ms on the opener's clock. Its answer is delivered through a zero-delay timer of that
// clock, never from inside the click that gave it. Main thread only.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QMarginsF>
#include <QPointer>
#include <QWidget>

#include "zumbralo/runtime/completer.h"
#include "zumbralo/ui/kit/tween.h"

namespace zumbralo {

class KitScrollView;
class ZumbSurface;

// The frame of a dialog: a raised plate centred in the window, as wide as `maxWidth` allows
// within the side margins, and as tall as its content within the margins above and below; a
// content taller than that scrolls inside the plate, so that its buttons stay reachable. A footer
// stays under the content, outside the scrolling part, always in view.
class ZumbDialog : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    double maxWidth = 480;
    QMarginsF padding{24, 22, 24, 18};
    QWidget* footer = nullptr;
  };

  static constexpr double verticalMargin = 24;
  // 40 in a window at least 520 wide, else 12.
  static double sideMargin(double windowWidth) { return windowWidth >= 520 ? 40 : 12; }

  ZumbDialog(QWidget* child, Params params, QWidget* parent = nullptr);

  QWidget* child() const { return child_; }
  QWidget* footer() const { return params_.footer; }
  ZumbSurface* plate() const { return plate_; }
  KitScrollView* scrollView() const { return scroll_; }
  // Whether the content is taller than the plate can be.
  bool scrolls() const;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relayout();
  // The footer's height at the content's width; 0 without one.
  double footerHeight(int width) const;

  QWidget* child_;
  Params params_;
  ZumbSurface* plate_;
  KitScrollView* scroll_;
};

struct ZumbDialogOptions {
  // A press on the barrier closes the dialog without an answer.
  bool barrierDismissible = true;
  // Esc closes the dialog without an answer.
  bool escapeDismissible = true;
  // How long the page fades in and out; a picker that drops from its bar fades faster.
  Millis transition{160};
};

// The layer of one open dialog: its barrier, the fade and the answer.
class DialogLayer : public QWidget {
  Q_OBJECT

 public:
  // The fade of a dialog shown with the default options.
  static constexpr Millis transition{160};
  static constexpr std::uint32_t barrierColour = 0x8A000000;

  // `onPopped` gets the answer once: at the first pop, or an empty value when the layer goes
  // away unanswered.
  DialogLayer(std::shared_ptr<Clock> clock, ZumbDialogOptions options, std::function<void(std::any)> onPopped);
  ~DialogLayer() override;

  // The dialog's page; shown once the fade-in ends.
  void setPage(QWidget* page);
  QWidget* page() const { return page_; }

  // Closes with `answer` (empty: none). Only the first pop counts; the layer fades out and goes.
  void pop(std::any answer = {});
  bool closing() const { return closing_; }
  // 0..1: how far the dialog has faded in.
  double fade() const { return fade_.value(); }
  bool barrierDismissible() const { return options_.barrierDismissible; }
  // The opener's clock, which the dialog's page runs on (the layer itself may lie outside the
  // opener's clock scope).
  const std::shared_ptr<Clock>& clock() const { return clock_; }
  // While held, neither a press on the barrier nor Esc closes the dialog (work it shows is still
  // running); pop() still does.
  void setHeld(bool held) { held_ = held; }
  bool held() const { return held_; }

  // The dialog layer that `widget` lies in, or null.
  static DialogLayer* enclosing(const QWidget* widget);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Tab moves among the dialog's own controls only.
  bool focusNextPrevChild(bool next) override;

 private:
  void takeSnapshot();
  void settle();
  void answer(std::any value);

  std::shared_ptr<Clock> clock_;
  ZumbDialogOptions options_;
  std::function<void(std::any)> onPopped_;
  QWidget* holder_;
  QWidget* page_ = nullptr;
  Tween fade_;
  QImage snapshot_;  // the page while it fades, drawn by the layer
  bool closing_ = false;
  bool held_ = false;
};

// The handle of an open dialog, for the view that the builder makes: pop() closes it with none,
// pop(value) with an answer. Copies share the dialog; popping a closed dialog does nothing.
template <typename T>
class ZumbDialogRoute {
 public:
  explicit ZumbDialogRoute(DialogLayer* layer) : layer_(layer) {}
  // The route's own widget: the parent of the dialog's page.
  QWidget* context() const { return layer_; }
  void pop() const {
    if (layer_) layer_->pop();
  }
  void pop(T value) const {
    if (layer_) layer_->pop(std::any(std::move(value)));
  }
  // Keeps the barrier and Esc from closing the dialog while `held`.
  void hold(bool held) const {
    if (layer_) layer_->setHeld(held);
  }

 private:
  QPointer<DialogLayer> layer_;
};

// Opens a dialog layer over the window of `context` with the page that `build` makes; the answer
// reaches `deliver` later, on the clock of `context`. Returns the layer.
DialogLayer* openZumbDialog(QWidget* context, ZumbDialogOptions options, const std::function<QWidget*(DialogLayer*)>& build,
                            std::function<void(std::any)> deliver);

template <typename T>
QCoro::Task<std::optional<T>> showZumbDialog(std::function<QWidget*(ZumbDialogRoute<T>)> builder, QWidget* context,
                                             ZumbDialogOptions options = {}) {
  Completer<std::optional<T>> result;
  auto build = [builder](DialogLayer* layer) { return builder(ZumbDialogRoute<T>(layer)); };
  auto deliver = [result](std::any value) mutable {
    if (T* answer = std::any_cast<T>(&value)) {
      result.complete(std::optional<T>(std::move(*answer)));
    } else {
      result.complete(std::nullopt);
    }
  };
  openZumbDialog(context, options, build, deliver);
  std::optional<T> answer = co_await result;
  co_return answer;
}

}  // namespace zumbralo
