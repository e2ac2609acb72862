// The gate against custom firmware older than the app supports: the root view's home, which
// always holds the main page and, while the connected pedal is below its family's minimum
// (qorUnsupportedProvider), covers the whole window with an update screen that leaves only the
// download, a backup and a disconnect. The page beneath stays alive but is disabled, so neither
// focus nor its shortcuts reach it; without a verdict it is shown alone and works as usual.
#pragma once

#include <QWidget>

#include "zumbralo/qor/qor_min_supported.h"

namespace zumbralo {

class ProviderContainer;

class QorUnsupportedGate : public QWidget {
  Q_OBJECT

 public:
  QorUnsupportedGate(ProviderContainer& container, QWidget* page, QWidget* parent = nullptr);
  QWidget* page() const { return page_; }
  // The update screen while a verdict stands, else null.
  QWidget* screen() const { return screen_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void follow(const std::optional<QorUnsupported>& verdict);

  ProviderContainer& container_;
  QWidget* page_;
  QWidget* screen_ = nullptr;
  std::optional<QorUnsupported> shown_;
};

// The update screen of one verdict: the theme's face over the whole window and, centred on it, a
// raised card with the title, the body and the buttons.
class QorUnsupportedScreen : public QWidget {
  Q_OBJECT

 public:
  QorUnsupportedScreen(ProviderContainer& container, const QorUnsupported& verdict, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace zumbralo
