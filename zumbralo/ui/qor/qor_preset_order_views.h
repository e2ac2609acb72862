// Moving the pedal's user presets: one requested move confirmed, backed up to a file and written;
// the last move undone; the whole order reset; the rail's undo strip and the settings card. Every
// step after a wait checks that its view is still shown and ends quietly when it is not.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/qor/qor_preset_order_rules.h"

namespace zumbralo {

// Asks to apply a new order, describing it by `lines`; true only for "Apply".
QCoro::Task<bool> qorConfirmPresetOrder(QWidget* context, ProviderContainer& container, std::vector<std::string> lines,
                                        QString title);
// The risk notice, the backup file (unless `backup` is false) and the write; true when the pedal
// took the order.
QCoro::Task<bool> qorBackupAndWriteOrder(QWidget* context, ProviderContainer& container, std::vector<int> order,
                                         bool backup = true);
// The backup document of writing `order` now, as the file holds it: the names before and after,
// the pedal's version and the preset selected before.
std::string qorPresetOrderBackup(ProviderContainer& container, const std::vector<int>& order);
// Dropping the preset at `from` on `target`: described, confirmed, backed up and written.
QCoro::Task<void> qorConfirmAndReorder(QWidget* context, ProviderContainer& container, int from, QorReorderTarget target);
QCoro::Task<void> qorUndoPresetOrder(QWidget* context, ProviderContainer& container);
QCoro::Task<void> qorResetPresetOrder(QWidget* context, ProviderContainer& container);

// The rail's strip under its search field (key "qor-reorder-undo-bar"): "Order saved" with "Undo"
// (key "qor-reorder-undo") for 10 s after a move, counted on the container's clock.
class QorReorderUndoBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr Millis shownFor{10000};
  explicit QorReorderUndoBar(ProviderContainer& container, QWidget* parent = nullptr);
  // The strip is up.
  bool showing() const { return strip_ != nullptr; }

 private:
  void rebuild();

  ProviderContainer& container_;
  QWidget* strip_ = nullptr;
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<Timer> timer_;
};

// The settings card's row (key "qor-preset-order-section"): "Undo last" while a last order is
// kept and "Reset order", both off while the controller is busy. Nothing without the feature.
class QorPresetOrderSection : public QWidget {
  Q_OBJECT

 public:
  explicit QorPresetOrderSection(ProviderContainer& container, QWidget* parent = nullptr);

 private:
  void rebuild();
  ProviderContainer& container_;
  QWidget* row_ = nullptr;
};

}  // namespace zumbralo
