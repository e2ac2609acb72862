// The progress block of a long backup or restore: the controller's progress as a bar in a well,
// the step it is at (the status line) with the percentage beside it, and an optional notice in
// bold under them (what the user must not do meanwhile). The backup card and the restore dialog
// show it while they work; it follows the providers and keeps no state of its own.
#pragma once

#include <optional>

#include <QString>
#include <QWidget>

namespace zumbralo {

class KitText;
class ProviderContainer;
class ZumbRecess;

// "33%" for 0.333: the fraction in hundredths to the nearest integer, halves away from zero;
// empty without a fraction.
QString qorProgressPercent(std::optional<double> fraction);

// View key "qor-restore-progress"; its parts "qor-restore-progress-bar" (the well),
// "qor-restore-progress-step", "qor-restore-progress-percent" and "qor-restore-progress-notice".
class QorRestoreProgress : public QWidget {
  Q_OBJECT

 public:
  static constexpr int barHeight = 8;
  static constexpr double barRadius = 5;
  static constexpr int stepLines = 2;

  // `notice`: none or empty for no notice.
  explicit QorRestoreProgress(ProviderContainer& container, std::optional<QString> notice = std::nullopt,
                              QWidget* parent = nullptr);

  // The part of the bar that is filled now, 0..1.
  double filled() const;
  ZumbRecess* bar() const { return bar_; }
  KitText* stepView() const { return step_; }
  KitText* percentView() const { return percent_; }
  // None without a notice.
  KitText* noticeView() const { return notice_; }

 private:
  void showFraction(const std::optional<double>& fraction);

  class Fill;
  Fill* fill_;
  ZumbRecess* bar_;
  KitText* step_;
  KitText* percent_;
  KitText* notice_ = nullptr;
};

}  // namespace zumbralo
