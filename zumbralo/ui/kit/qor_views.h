// The small views every custom-firmware screen is built from, so that all of them look and behave
// alike: the unfolding explanation under a settings row (QorInfoPanel) with its link into the
// manual (QorManualLink), the section headers, the outlined badge, the "QOR" chip, the message
// dialog and the duration of their animations. QorRow (qor_row.h) puts them together.
#pragma once

#include <functional>

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/theme/app_theme.h"
#include "zumbralo/ui/kit/tween.h"

namespace zumbralo {

class KitText;
class ProviderContainer;

// `ms`, or zero when the platform asks the application not to animate (reducedMotionProvider;
// without a container the platform has not asked).
Millis qorAnimDuration(ProviderContainer* container, Millis ms);

// Shows the message dialog (at most 460 wide): the title, large and semi-bold, in the theme's
// error colour for an error; the text; "OK" on the right, which closes it. Completes when closed.
QCoro::Task<void> showQorMessage(QWidget* context, QString title, QString text, bool isError = false);

// "QOR" in small bold accent letters on a dark rounded plate: marks a feature of the custom
// firmware.
class QorChip : public QWidget {
  Q_OBJECT

 public:
  static inline const QString text = QStringLiteral("QOR");
  explicit QorChip(QWidget* parent = nullptr);
  QFont textFont() const;
  // The colour of its letters now.
  QColor letterColor() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A small outlined text badge: the text and frame in `color`, the theme's accent when none; a
// tap action makes it react to taps (with the click cursor); without one it is inert.
class QorBadge : public QWidget {
  Q_OBJECT

 public:
  using Tint = std::function<Colour(const AppTheme&)>;

  explicit QorBadge(QString text, Tint color = {}, std::function<void()> onTap = {}, QWidget* parent = nullptr);

  QString text() const { return text_; }
  // The colour it is drawn in now.
  QColor color() const;
  QFont textFont() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString text_;
  Tint color_;
  std::function<void()> onTap_;
};

// A section's title in upper case, small and letter-spaced, in the theme's label ink.
class QorSectionHeader : public QWidget {
  Q_OBJECT

 public:
  explicit QorSectionHeader(const QString& title, QWidget* parent = nullptr);
  KitText* titleView() const { return title_; }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  KitText* title_;
};

// A smaller title in upper case followed by a thin line in the divider colour to the end of the
// line.
class QorSubHeader : public QWidget {
  Q_OBJECT

 public:
  static constexpr int lineGap = 8;
  explicit QorSubHeader(const QString& title, QWidget* parent = nullptr);
  KitText* titleView() const { return title_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // Where the line runs.
  QRectF lineRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  KitText* title_;
};

// "More in the manual" (or "More in the MIDI guide" for a MIDI-guide anchor), underlined in the
// accent colour, with an open-in-new mark: opens the help page of the anchor for the connected
// pedal's family (qorHelpUri) with the container's link opener. The family is read once, at the
// tap; without a container, or when it cannot be read, the Cinder Vane's site serves.
class QorManualLink : public QWidget {
  Q_OBJECT

 public:
  static constexpr double iconSize = 14;
  static constexpr double iconGap = 4;

  QorManualLink(QString anchor, ProviderContainer* container, QWidget* parent = nullptr);

  QString anchor() const { return anchor_; }
  QString text() const;
  QFont textFont() const;
  // Opens the page, as a tap does.
  void open();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString anchor_;
  ProviderContainer* container_;
};

// The explanation under a settings row: open, a box (view key "qor-info-text-<label>") on a faint
// ground with an accent line down its left edge, holding the text and, with an anchor, the
// manual link; closed, nothing of full width and no height. Opening and closing animate its
// height from the top (ease-out cubic opening, ease-in cubic closing) and its opacity over
// qorAnimDuration of 220 ms, on the clock of the nearest ClockScope.
class QorInfoPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr Millis duration{220};
  static constexpr int topGap = 8;       // above the box, part of the open height
  static constexpr int accentWidth = 3;
  static constexpr QMargins boxPadding{12, 10, 12, 10};
  static constexpr int linkGap = 8;

  struct Params {
    bool open = false;
    QString text{};
    QString anchor{};  // empty: no manual link
    QString label{};   // the row's label, for the view key
    ProviderContainer* container = nullptr;
  };

  explicit QorInfoPanel(Params params, QWidget* parent = nullptr);

  bool isOpen() const { return open_; }
  void setOpen(bool open);
  // 0 closed .. 1 open, as it stands now.
  double openness() const { return active_->value(); }
  bool isAnimating() const { return active_->isAnimating(); }
  Millis animationDuration() const { return duration_; }

  QWidget* box() const { return box_; }
  KitText* textView() const { return text_; }
  QorManualLink* link() const { return link_; }
  // The height of the open panel at `width`.
  int openHeightForWidth(int width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  // On every frame of the animation: the height it asks for changed.
  void heightChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void moved();
  int boxHeightForWidth(int width) const;

  bool open_;
  Millis duration_;
  Tween opening_;  // ease-out cubic
  Tween closing_;  // ease-in cubic
  Tween* active_;
  QWidget* box_;
  KitText* text_;
  QorManualLink* link_ = nullptr;
};

}  // namespace zumbralo
