// The pedal's DSP load as the toolbar and the phone bar show it: the chip in the colours of the
// pedal's screen, the dialog with the last reading's details, and the overload banner laid over
// the top of the main page. The readings and the warning's episodes are the Qor controller's.
#pragma once

#include <optional>

#include <QMarginsF>
#include <QWidget>

#include "zumbralo/ui/qor/qor_view_parts.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/qor/qor_toolbar_rules.h"

namespace zumbralo {

class KitText;

// The chip icon: a 9 × 9 pixel pattern, centred, each pixel the floor of the room (1..64 px),
// drawn without smoothing.
void paintQorChipIcon(QPainter& painter, const QRectF& box, const QColor& colour);

// The icon as a view, `size` square, in the colour `ink` gives for the theme.
class QorChipIcon : public QWidget {
  Q_OBJECT

 public:
  using Ink = std::function<QColor(const QWidget*)>;
  QorChipIcon(Ink ink, double size, QWidget* parent = nullptr);
  QColor colour() const { return ink_(this); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Ink ink_;
  double size_;
};

// The chip (key "qor-load-chip"): nothing without a reading on a pedal with the DSP-load reading;
// a tap opens the load dialog.
class QorLoadChip : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    std::optional<double> height{};
    std::optional<double> fontSize{};
  };
  QorLoadChip(ProviderContainer& container, Params params, QWidget* parent = nullptr);

  QString text() const { return text_; }
  QorLoadInk ink() const { return ink_; }
  QColor inkColour() const;
  double fontSize() const { return params_.fontSize.value_or(12); }
  double numberWidth() const { return qorLoadNumberWidth(fontSize()); }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void refresh();

  ProviderContainer& container_;
  Params params_;
  QString text_;
  QorLoadInk ink_ = QorLoadInk::dim;
};

// The dialog's content (key "qor-load-dialog"), following new readings while open.
class QorLoadDialog : public QWidget {
  Q_OBJECT

 public:
  QorLoadDialog(ProviderContainer& container, std::function<void()> close, QWidget* parent = nullptr);

 private:
  void rebuild();

  ProviderContainer& container_;
  SwapHost body_;
};

QCoro::Task<void> openQorLoadDialog(QWidget* context, ProviderContainer& container);

// The overload warning (key "qor-dsp-load-banner" on its well): hidden unless the warning is on and
// was not closed; its close button (key "qor-dsp-load-close") closes it for the run. The host
// gives it a room of its own above the work, across its width, so that it hides no control;
// `padding` is the room around the well.
class QorDspLoadBanner : public QWidget {
  Q_OBJECT

 public:
  QorDspLoadBanner(ProviderContainer& container, QMarginsF padding, QWidget* parent = nullptr);
  ~QorDspLoadBanner() override;

  QString text() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void fitHeight();

  ProviderContainer& container_;
  QMarginsF padding_;
  QWidget* well_;
  KitText* text_;
};

}  // namespace zumbralo
