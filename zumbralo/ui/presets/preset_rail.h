// PresetRail: the column at the left of the main page (and in the phone layout's drawer) from
// which the user picks a preset: the master volume, the bank, a search field, the presets of the
// bank that match the search, and a footer. It reads everything from the state container and
// updates its views in place on every change; only the list's scroll view, the reorder rows'
// shared drag state and the auto-scroller belong to the rail, so a change of providers never
// loses the scroll position or a drag.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/model/preset_ref.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/qor/qor_preset_order_views.h"
#include "zumbralo/state/qor/qor_preset_order_state.h"
#include "zumbralo/ui/qor/qor_preset_order_drag.h"

namespace zumbralo {

class KitScrollView;
class KnobControl;
class SegmentedBase;
class ZumbField;

class PresetRail : public QWidget {
  Q_OBJECT

 public:
  static constexpr double defaultWidth = 244;
  static constexpr const char* listKey = "preset-rail-list";

  struct Params {
    std::optional<double> width{};  // none: 244
    bool showMasterVolume = false;
  };

  PresetRail(ProviderContainer& container, Params params, QWidget* parent = nullptr);
  ~PresetRail() override;

  // The list's scroll view (its offset is the list's scroll position).
  KitScrollView* list() const { return list_; }
  QorReorderDrag& drag() { return drag_; }
  QorReorderScroller* scroller() const { return scroller_.get(); }
  // The list's rows, top first: PresetChip, or QorReorderRow holding one.
  const std::vector<QWidget*>& rows() const { return rows_; }

  // The one way the rail changes the preset.
  QCoro::Task<void> load(PresetRef preset);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* buildConnected(bool showMasterVolume);
  void refresh();
  void refreshRows();
  QWidget* makeRow(const PresetRef& preset, bool reorder);
  // What every row reads, read once per change.
  struct RowsShown {
    const std::map<PresetRef, std::string>& names;
    std::optional<PresetRef> current;
    bool enabled;
  };
  void updateRow(QWidget* row, const PresetRef& preset, bool reorder, const RowsShown& now);
  void applyLook();

  ProviderContainer& container_;
  QWidget* connected_ = nullptr;
  QWidget* filler_ = nullptr;
  KnobControl* volume_ = nullptr;
  SegmentedBase* bank_ = nullptr;
  ZumbField* search_ = nullptr;
  QWidget* content_ = nullptr;
  KitScrollView* list_ = nullptr;
  QorReorderDrag drag_;
  std::unique_ptr<QorReorderScroller> scroller_;
  std::vector<QWidget*> rows_;
  // What each row shows: its preset, and whether it is a reorder row.
  std::vector<std::pair<PresetRef, bool>> shown_;
};

}  // namespace zumbralo
