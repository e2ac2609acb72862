// The signal chain of the phone and tablet layouts: small chips in the LCD look, five to a row,
// each naming a block and its model and showing whether it is on, selected, switched off by the
// pedal's DSP, on a footswitch or changed by a scene. A tap selects the block for the module
// editor, a long press switches it; the last chip opens the chain-order dialog or, on the NAM
// edition, the output editor. What each chip shows is a pure function of the app state; the grid
// works it out again on every change of what it reads and draws it again only when it changed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/editing_helpers.h"
#include "zumbralo/model/state_dump_decoders.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/qor/qor_scenes.h"
#include "zumbralo/state/qor/qor_stomp_state.h"
#include "zumbralo/ui/kit/shadow_layer.h"
#include "zumbralo/model/nam_blocks.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/nam/nam_shed.h"
#include "zumbralo/state/nam/nam_store.h"

namespace zumbralo {

class Timer;

// ---- what the chips show ----

struct PhoneChipModel {
  std::string key;  // "phone-chip-" and the module name, "phone-chip-OUT"
  std::string label;
  std::optional<std::string> modelName;
  int moduleIndex = 0;  // its colour
  bool on = false;      // as shown
  bool selected = false;
  FootswitchAssignment footswitch = FootswitchAssignment::none;
  bool footswitchDefault = false;
  bool scene1 = false;
  bool scene2 = false;
  bool forcedOff = false;
  // What a tap selects: none clears the selection.
  std::optional<int> editId;
  // What a long press switches; none: no long press.
  std::optional<int> toggleSlot;

  bool operator==(const PhoneChipModel&) const = default;
};

struct PhoneChainGridModel {
  // A decoded preset and the data assets are there; else the grid is empty.
  bool shown = false;
  // The NAM edition: the chips end with the output chip and the store's elements stand below;
  // else they end with the order chip.
  bool nam = false;
  std::vector<PhoneChipModel> chips;

  bool operator==(const PhoneChainGridModel&) const = default;
};

struct PhoneChainGridInputs {
  std::optional<DecodedPresetState> state;
  SelectedEffects selectedEffects;
  ParameterValues parameters;
  bool loading = false;
  std::shared_ptr<const DataAssets> assets;
  std::optional<int> selectedModule;
  bool nam = false;
  NamFeatures namFeatures;
  int shedBits = 0;
  // The user slots' names, on the NAM edition with its effect names over them.
  std::map<std::int64_t, std::string> names;
  bool showFootswitch = false;
  std::optional<QorFootswitchView> footswitchView;
  std::optional<QorScenesState> scenes;  // none while scenes are not supported
  bool sceneOnOffSupported = false;
};

PhoneChainGridModel phoneChainGridModelOf(const PhoneChainGridInputs& in);
PhoneChainGridInputs phoneChainGridInputsOf(ProviderContainer& container);

// ---- the views ----

// How a chip's frame is drawn: 2 pixels of the screen's accent when selected, else 1 pixel of
// the module colour when lit, else dashed in the screen's line colour.
enum class PhoneChipFrame { accent, module, dashed };

// One block of the grid. Its widget reaches 6 above and 3 right of the chip's frame, where the
// footswitch badge stands; `frameRect()` is the chip itself.
class PhoneModuleChip : public QWidget {
  Q_OBJECT

 public:
  static constexpr Millis kLongPress{500};
  static constexpr double kSlop = 6;  // px a held press may wander
  static constexpr int kBadgeRise = 6;
  static constexpr int kBadgeOut = 3;

  struct Params {
    bool forcedOff = false;
    double width = 60;
    double height = 58;
    QString label{};
    std::optional<QString> modelName{};
    int moduleIndex = 0;
    bool on = false;
    bool selected = false;
    FootswitchAssignment footswitch = FootswitchAssignment::none;
    bool footswitchDefault = false;
    bool scene1 = false;
    bool scene2 = false;
    std::function<void()> onTap{};
    std::function<void()> onLongPress{};  // none: no long press
  };

  explicit PhoneModuleChip(Params params, QWidget* parent = nullptr);
  ~PhoneModuleChip() override;

  const Params& params() const { return params_; }
  // The grid fits its chips to its width.
  void setFrameSize(QSize size);
  bool tall() const { return params_.height > 58; }
  bool lit() const { return params_.on && !params_.forcedOff; }
  PhoneChipFrame frameStyle() const;
  QRect frameRect() const;
  // What it says to accessibility: the label, the model and its state.
  static QString semanticsOf(const Params& params);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // A chip taken away (the grid was rebuilt under the finger) drops its press.
  void hideEvent(QHideEvent* event) override;

 private:
  void cancelPress();
  void placeParts();

  Params params_;
  QWidget* frame_ = nullptr;  // the face, or the cross over it
  QWidget* badge_ = nullptr;
  ShadowLayer::Handle glow_;
  std::shared_ptr<Clock> clock_;  // the nearest scope's, taken at the first press
  std::unique_ptr<Timer> pressTimer_;
  std::optional<QPointF> pressOrigin_;
  bool longPressed_ = false;
};

// The chain-order dialog of the order chip: `chainView` in an LCD panel that scrolls beyond 0.6 of
// the window's height (`windowHeight`), and "Close", which runs `close`.
QWidget* phoneChainOrderDialog(QWidget* chainView, double windowHeight, std::function<void()> close);

// The FS1 / FS2 mark of a chip: outlined for the firmware's default group, else filled.
class PhoneFsBadge : public QWidget {
  Q_OBJECT

 public:
  PhoneFsBadge(FootswitchAssignment assignment, bool isDefault, QWidget* parent = nullptr);

  QString text() const;
  bool isDefault() const { return default_; }
  QFont textFont() const;
  QColor fillColor() const;
  QColor textColor() const;
  std::optional<QColor> borderColor() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  FootswitchAssignment assignment_;
  bool default_;
};

class PhoneChainGrid : public QWidget {
  Q_OBJECT

 public:
  PhoneChainGrid(ProviderContainer& container, bool tall, QWidget* parent = nullptr);

  // The chips' width in a grid whose inner width is `width`: five to a row, 6 apart.
  static double chipWidthFor(double width) { return (width - 24) / 5; }
  double chipHeight() const { return tall_ ? 74 : 58; }

  const PhoneChainGridModel& model() const { return model_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  void refresh();
  void present(const PhoneChainGridModel& model);
  void openOrderDialog();

  ProviderContainer& container_;
  bool tall_;
  PhoneChainGridModel model_;
  QWidget* panel_ = nullptr;
};

}  // namespace zumbralo
