// Stand-ins for the custom firmware's EQ curve and pitch panel that the module editor places,
// until those panels are built. Each stands under its own name and key and hides itself where the
// panel would show nothing: the EQ curve is an empty screen of its height and the pitch panel a
// greyed "Sounds" tab.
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
