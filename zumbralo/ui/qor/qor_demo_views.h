// The offline demo's picker, and the log box of the Qor controller that the about dialog shows.
// Both only choose the virtual pedal; the toolbar's listener and the demo session start, switch
// and end the demo from that choice.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/ui/qor/qor_view_parts.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class KitScrollView;

// The lines joined, "(empty)" without any, in a 150 px box that starts at its newest line (key
// "qor-log-view").
class QorLogView : public QWidget {
  Q_OBJECT

 public:
  explicit QorLogView(std::vector<std::string> lines, QWidget* parent = nullptr);
  QString text() const { return text_; }
  KitScrollView* scroll() const { return scroll_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void toEnd();

  QString text_;
  KitScrollView* scroll_;
};

// The demo dialog (key "qor-demo-dialog"): one button per offered virtual pedal ("demo-fw-" and
// the variant's enumeration name), "Exit demo" ("demo-exit") while one runs, and "Close".
class QorDemoDialog : public ZumbDialog {
  Q_OBJECT

 public:
  QorDemoDialog(ProviderContainer& container, std::function<void()> close, QWidget* parent = nullptr);

 private:
  void rebuild();

  ProviderContainer& container_;
  std::function<void()> close_;
  SwapHost body_;
};

QCoro::Task<void> openQorDemoDialog(QWidget* context, ProviderContainer& container);

}  // namespace zumbralo
