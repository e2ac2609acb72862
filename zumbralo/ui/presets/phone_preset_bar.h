// The phone and tablet layouts show and change the current preset in one LCD bar: arrows step
// through the presets the search keeps, and a tap on the name drops a picker of one bank right
// under the bar. Both load through phoneLoadPreset, which keeps the tuner's lock and the question
// about unsaved edits. The bar and the picker read everything from the state container.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoroTask>
#include <QRectF>
#include <QWidget>

#include "zumbralo/model/preset_ref.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/kit/image_blur.h"
#include "zumbralo/ui/kit/shadow_layer.h"

namespace zumbralo {

class KitScrollView;
class PresetChip;
class PresetSlotChip;
class SegmentedBase;
class ZumbIconButton;
class CommunityLcdTitle;

// The preset `delta` steps from `preset` among the presets of its bank that match `search` (all
// of its bank when it does not match itself), wrapping at both ends; none with fewer than two.
std::optional<PresetRef> phoneStepPreset(const PresetRef& preset, int delta, std::string_view search,
                                         const std::map<PresetRef, std::string>& names);
// The same, on the names and search text the container holds now.
std::optional<PresetRef> phoneStepPreset(ProviderContainer& container, const PresetRef& preset, int delta);

// Loads `target` behind the tuner's lock and the unsaved-changes question; ends quietly once
// `context` is gone.
QCoro::Task<void> phoneLoadPreset(QWidget* context, ProviderContainer& container, PresetRef target);

// Opens the picker under `context` (a laid-out view with a size; else nothing happens).
void openPhonePresetPicker(QWidget* context, ProviderContainer& container);
// Shows the picker under `anchor` (in the overlay host's coordinates) and loads what it returns
// from the window's stable context, since the phone body makes the bar again on every change of
// the preset's state; ends quietly once that context is gone.
QCoro::Task<void> showPhonePresetPicker(QWidget* context, ProviderContainer& container, QRectF anchor);

// Where the picker's panel lies in a screen of `screen` size under `anchor`: 4 below it, as wide,
// down to 12 above the bottom padding, at most 440 and at least 160 high (which may run past the
// bottom edge).
QRectF phonePickerRect(QRectF anchor, QSizeF screen, double bottomPadding);

class PhonePresetBar : public QWidget {
  Q_OBJECT

 public:
  PhonePresetBar(ProviderContainer& container, PresetRef preset, QWidget* parent = nullptr);
  void setPreset(PresetRef preset);
  const PresetRef& preset() const { return preset_; }

  // A load or a long operation that is not a preset selection runs.
  bool busy() const;
  // The title's text: the name, and "  ✱" when modified.
  QString titleText() const;

 private:
  void refresh();
  void step(int delta);

  ProviderContainer& container_;
  PresetRef preset_;
  ZumbIconButton* prev_;
  ZumbIconButton* next_;
  QWidget* name_;
  PresetSlotChip* slot_;
  CommunityLcdTitle* title_;
};

// The picker's content: the bank switch (when the pedal has the factory bank) and the 50 presets
// of the bank in an LCD list. `onPick` gets the tapped preset.
class PhonePresetPickerPanel : public QWidget {
  Q_OBJECT

 public:
  PhonePresetPickerPanel(ProviderContainer& container, std::shared_ptr<Clock> clock,
                         std::function<void(PresetRef)> onPick, QWidget* parent = nullptr);

  PresetBank chosenBank() const { return chosen_; }
  PresetBank shownBank() const;
  KitScrollView* list() const { return list_; }
  const std::vector<PresetChip*>& rows() const { return rows_; }

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  // After the next frame: the current preset's row 40 % down the list, or the list's top.
  void scrollToCurrentLater();
  void scrollToCurrent();

  ProviderContainer& container_;
  std::shared_ptr<Clock> clock_;
  std::function<void(PresetRef)> onPick_;
  PresetBank chosen_;
  std::optional<PresetBank> listed_;
  SegmentedBase* bank_;
  QWidget* bankBox_;
  QWidget* content_;
  KitScrollView* list_;
  std::vector<PresetChip*> rows_;
  BlurCache blur_;
  ShadowLayer::Handle shadow_;
};

}  // namespace zumbralo
