// Stand-ins for the custom firmware's scene views, EQ curve and pitch panel that the module editor
// places, until those panels are built. Each stands under its own name and key and shows nothing
// (it hides itself) where the panel would show nothing. The scene selector and the scene on/off
// control already pass their picks to the scenes controller; the SCENES switch shows its state
// but takes no turn, the EQ curve is an empty screen of its height and the pitch panel a greyed
// "Sounds" tab. They read the state once, when made: the editor makes them anew when it changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QWidget>

#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/qor/eq_curve.h"
#include "zumbralo/model/qor/qor_pitch_models.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// BASE / SC1 / SC2 of the current preset with the caption "SCENE" (key "scene-selector"): above a
// full-width bar on the phone, below a compact one elsewhere. Shown while scenes are supported.
class QorBlockSceneSelector : public QWidget {
  Q_OBJECT

 public:
  QorBlockSceneSelector(ProviderContainer& container, bool fullWidth, QWidget* parent = nullptr);
};

// BASE / ON / OFF of block slot 0..8 in the playing scene (key "scene-onoff"), under the title
// "SC1 ON / OFF" or "SC2 ON / OFF"; a block in a STOMP group shows "STOMP · not switched by
// scenes" instead. Shown with per-scene on/off while a scene plays.
class QorSceneOnOffControl : public QWidget {
  Q_OBJECT

 public:
  QorSceneOnOffControl(ProviderContainer& container, int slot, bool fullWidth, QWidget* parent = nullptr);
};

// The block header's SCENES switch (key "scene-switch-" + the values block): on while the block
// keeps scene data that plays (its own, or the on/off of the block that carries it). Shown while
// scenes are supported; switching comes with the scenes panels.
class QorSceneSwitch : public QWidget {
  Q_OBJECT

 public:
  QorSceneSwitch(ProviderContainer& container, int valuesBlock, int onOffBlock, bool compact, QWidget* parent = nullptr);
  bool value() const { return value_; }

 private:
  bool value_ = false;
};

// The note under a block whose scene values were made for another model (key "scene-stale-note").
class QorSceneStaleNote : public QWidget {
  Q_OBJECT

 public:
  QorSceneStaleNote(ProviderContainer& container, int block, QWidget* parent = nullptr);
};

// The editable EQ curve of an EQ block (key "eq-curve"): for now its empty screen, `height` high.
class EqCurve : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    std::shared_ptr<const EqCurveModel> model{};
    EqValues values{};
    std::map<std::int64_t, EffectParameter> parameters{};
    std::function<void(std::int64_t algId, double value)> onChanged{};
    bool on = true;
    bool interactive = true;
    double height = 160;
    bool compact = false;
  };

  explicit EqCurve(Params params, QWidget* parent = nullptr);
  const Params& params() const { return params_; }

 private:
  Params params_;
};

// The starting points of a pitch model (key "pitch-panel"): for now the "Sounds" tab, greyed.
class QorPitchModePanel : public QWidget {
  Q_OBJECT

 public:
  using Apply = std::function<void(const QorPitchStartingPoint&)>;

  // The pitch models hold a starting point for the model.
  static bool shows(const QorPitchModels& models, std::int64_t fxId);

  QorPitchModePanel(const QorPitchModels& models, std::int64_t fxId, Apply apply, bool enabled,
                    QWidget* parent = nullptr);
};

}  // namespace zumbralo
