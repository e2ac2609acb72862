// Stand-in for the custom firmware's EQ curve that the module editor places, until the curve is
// built: an empty screen of its height under the curve's own name and key.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QWidget>

#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/qor/eq_curve.h"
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

}  // namespace zumbralo
