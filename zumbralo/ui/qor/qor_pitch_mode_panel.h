// The "Sounds" menu of a pitch model: its starting points, each a ready-made setting of the
// model's parameters, from the pitch models asset. The panel only offers the choice; the module
// editor sets the values.
#pragma once

#include <cstdint>
#include <functional>

#include <QWidget>

#include "zumbralo/model/qor/qor_pitch_models.h"

namespace zumbralo {

class DropdownBase;

// Key "pitch-panel"; the tab "pitch-panel-tab", the menu "pitch-panel-menu".
class QorPitchModePanel : public QWidget {
  Q_OBJECT

 public:
  using Apply = std::function<void(const QorPitchStartingPoint&)>;

  // The pitch models hold a starting point for the model.
  static bool shows(const QorPitchModels& models, std::int64_t fxId);

  QorPitchModePanel(const QorPitchModels& models, std::int64_t fxId, Apply apply, bool enabled,
                    QWidget* parent = nullptr);
  DropdownBase* menu() const { return menu_; }
  // Calls the pick action as a pick of the item at `index` does.
  void pick(int index);

 private:
  std::vector<QorPitchStartingPoint> points_;
  Apply apply_;
  DropdownBase* menu_ = nullptr;
};

}  // namespace zumbralo
