// What a knob can carry besides its value: the custom firmware's scene values (KnobScenes, shown
// as two chips under the dial by KnobSceneChips and as rings on it) and the mark of the EXP pedal
// that drives it (KnobPedalMark, shown by KnobPedalRing as a ring and a lettered badge). The knob
// builds these views; their owner passes the values in and hears taps through callbacks.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QWidget>

#include "zumbralo/model/qor/knob_display.h"
#include "zumbralo/theme/colour.h"
#include "zumbralo/ui/kit/image_blur.h"

namespace zumbralo {

class Clock;
class Timer;
class Tween;

// A knob's values in the two scenes, while a scene other than the base is shown.
struct KnobScenes {
  int active = 1;  // the scene shown, 1 or 2
  double base = 0;
  std::optional<double> sc1{};  // none: the scene follows the base
  std::optional<double> sc2{};
  bool stale = false;  // stored for another model than the block's: grey, no chip active

  std::optional<double> own(int scene) const { return scene == 1 ? sc1 : sc2; }
  double shown(int scene) const { return own(scene).value_or(base); }
  bool operator==(const KnobScenes&) const = default;
};

// The mark of the EXP pedal (A to D) that drives a knob.
struct KnobPedalMark {
  Colour colour{};
  QString letter{};   // "A", "B", "C" or "D"
  bool pending = false;  // a preview while an EXP chip is dragged over: faded, the badge inert
  std::function<void()> onTap{};
  // Wraps the badge into another view (which takes it as a child) and returns that view.
  std::function<QWidget*(QWidget* badge)> wrap{};
};

// A number in its ordinary shortest form ("50", "3.5", "-0.25"), locale-free.
QString knobPlainNumber(double value);

// One scene chip: "SC1 =50" while scene 1 follows a base of 50, "SC2 62" for its own 62.
class KnobSceneChip : public QWidget {
  Q_OBJECT

 public:
  struct Look {
    QColor border, fill, text, shadow;
    bool operator==(const Look&) const = default;
  };

  KnobSceneChip(int scene, QWidget* parent = nullptr);
  ~KnobSceneChip() override;

  void set(const KnobScenes& scenes, const std::optional<KnobDisplay>& display, std::function<void(int)> onTap,
           std::function<void(int)> onClear);
  QString text() const { return text_; }
  bool isActive() const { return active_; }
  bool isSet() const { return set_; }
  // The look now (mid-way while a change of look animates) and the one it heads to.
  Look look() const;
  const Look& targetLook() const { return to_; }
  // The room the chip takes at scale 1.
  QSizeF naturalSize() const;
  void setScale(double scale);
  static Look lookOf(Colour colour, bool active, bool set, const QColor& labelInk);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void clear();
  // The look for the theme the chip paints in now: the label ink is read from the nearest scope,
  // which the chip may have been made outside of.
  Look lookNow() const;

  int scene_;
  Colour colour_{};
  QString text_;
  bool active_ = false;
  bool set_ = false;
  double scale_ = 1;
  std::function<void(int)> onTap_;
  std::function<void(int)> onClear_;
  Look from_{}, to_{};
  std::unique_ptr<Tween> change_;
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<Timer> hold_;
  bool held_ = false;
};

// The two scene chips side by side, 4 px apart, scaled down to fit and set at the bottom centre.
class KnobSceneChips : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    KnobScenes scenes{};
    std::function<void(int)> onTap{};
    std::function<void(int)> onClear{};
    std::optional<KnobDisplay> display{};
  };

  explicit KnobSceneChips(Params params, QWidget* parent = nullptr);
  void setParams(Params params);
  KnobSceneChip* chip(int scene) const { return scene == 1 ? one_ : two_; }
  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  Params params_;
  KnobSceneChip* one_;
  KnobSceneChip* two_;
  BlurCache shadows_;
};

// The EXP mark around a dial: `child` (the dial, `size` square) sits 3 px in from each edge; a
// ring 3 px outside the dial when no scene rings are shown, and the letter badge at the bottom
// centre of the dial.
class KnobPedalRing : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMargin = 3;

  KnobPedalRing(KnobPedalMark mark, double size, bool hasScenes, QWidget* child, QWidget* parent = nullptr);
  const KnobPedalMark& mark() const { return mark_; }
  // Whether this ring already shows `mark` that way; then only its actions need passing in.
  bool shows(const KnobPedalMark& mark, double size, bool hasScenes) const;
  void setActions(const KnobPedalMark& mark);
  QWidget* child() const { return child_; }
  QWidget* badge() const { return badge_; }
  // clamp(0.2 × size, 18, 26)
  static double badgeSize(double size);

 private:
  KnobPedalMark mark_;
  double size_;
  bool hasScenes_;
  QWidget* child_;
  QWidget* badge_;
};

}  // namespace zumbralo
