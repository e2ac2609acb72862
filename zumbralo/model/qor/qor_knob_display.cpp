#include "zumbralo/model/qor/qor_knob_display.h"

#include <cctype>
#include <cmath>
#include <memory>
#include <vector>

namespace zumbralo {

namespace {

struct StepNumbers {
  QorFxParam param;
  std::vector<double> values;                  // the step values, min upwards
  std::vector<std::optional<double>> numbers;  // what each one's text stands for
};

// A text such as "1.5 s": a time in seconds, edited with one decimal.
bool endsWithSeconds(const std::string& text) {
  const std::size_t n = text.size();
  return n >= 3 && text[n - 1] == 's' && text[n - 2] == ' ' && std::isdigit(static_cast<unsigned char>(text[n - 3]));
}

std::vector<double> stepValues(const QorFxParam& p) {
  std::vector<double> values;
  const double min = p.min.toDouble();
  const double max = p.max.toDouble();
  const double step = p.step.toDouble();
  // Computed from min rather than summed, so that a step such as 0.1 does not drift past max;
  // the slack lets the top step through despite rounding of the product.
  const double slack = step * 1e-9;
  for (std::int64_t i = 0;; ++i) {
    const double v = min + static_cast<double>(i) * step;
    if (v > max + slack) break;
    values.push_back(v);
  }
  return values;
}

}  // namespace

std::optional<KnobDisplay> qorFxParamDisplay(const QorFxParam& param) {
  if (!param.hasOwnText()) return std::nullopt;
  // Without a positive step there is no list of values to choose from (and no end to it).
  const double step = param.step.toDouble();
  if (!(step > 0) || !std::isfinite(step) || !std::isfinite(param.min.toDouble()) ||
      !std::isfinite(param.max.toDouble())) {
    return std::nullopt;
  }

  auto steps = std::make_shared<StepNumbers>();
  steps->param = param;
  steps->values = stepValues(param);
  for (double v : steps->values) steps->numbers.push_back(qorFxTextNumber(param.text(v)));

  KnobDisplay display;
  display.toDisplay = [steps](double v) { return qorFxTextNumber(steps->param.text(v)).value_or(v); };
  display.fromDisplay = [steps](double x) {
    std::optional<std::size_t> best;
    double bestDistance = 0;
    for (std::size_t i = 0; i < steps->values.size(); ++i) {
      if (!steps->numbers[i]) continue;
      const double d = std::abs(*steps->numbers[i] - x);
      if (!best || d < bestDistance) {
        best = i;
        bestDistance = d;
      }
    }
    return best ? steps->values[*best] : steps->param.defaultValue.toDouble();
  };
  display.text = [steps](double v) { return steps->param.text(v); };
  display.decimals = 0;
  for (const auto& [key, text] : param.texts) {
    if (endsWithSeconds(text)) display.decimals = 1;
  }
  return display;
}

std::optional<KnobDisplay> qorFxKnobDisplay(const QorFxModels& fxModels, int block, std::int64_t fxId,
                                            std::int64_t algId, const QorFxLayout& layout, bool extraKnobsOn) {
  if (block < 6 || block > 8) return std::nullopt;
  const QorFxModels& table = fxModels.inLayout(layout);
  const QorFxParam* param = nullptr;
  if (const QorFxModel* model = table.byFxId(fxId); model && model->block == block) {
    param = model->param(algId);
  } else if (extraKnobsOn) {
    param = table.stockExtra(block, fxId, algId);
  }
  if (!param) return std::nullopt;
  return qorFxParamDisplay(*param);
}

std::optional<KnobDisplay> qorPitchKnobDisplay(const QorPitchModels& pitch, int block, std::int64_t fxId,
                                               std::int64_t algId) {
  if (!qorPitchIsModel(pitch, block, fxId)) return std::nullopt;
  const QorFxParam* param = pitch.byFxId(fxId)->param(algId);
  if (!param) return std::nullopt;
  return qorFxParamDisplay(*param);
}

}  // namespace zumbralo
