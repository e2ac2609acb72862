// Quantisation of the checked network to the pedal's fixed-point model. A value at exponent e
// stands for integer x 2^-e; one exponent per signal and weight group, chosen from the
// calibration maxima with headroom, and every weight rounded half to even at its exponent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nam_a2r_converter/src/calibration.h"
#include "nam_a2r_converter/src/nam_model.h"

namespace nam_a2r {

// The integers are plain 64-bit integers here (a value beyond them saturates, so every width
// check still refuses it); the widths are checked by `quantize` and by the blob writer.
struct QLayer {
  int K = 0;
  int dilation = 0;
  int ez = 0;
  int er = 0;
  std::vector<std::int64_t> conv;        // 9K at exponent ez - X + 16
  std::vector<std::int64_t> bias;        // 3 at ez
  std::vector<std::int64_t> mix;         // 3 at ez + 1
  std::vector<std::int64_t> weights1x1;  // 9 at er - ez + 16
  std::vector<std::int64_t> bias1x1;     // 3 at er

  bool operator==(const QLayer&) const = default;
};

struct QModel {
  int layerCount = 0;
  int headSize = 0;
  int X = 0;
  int eh = 0;
  int ehw = 0;
  std::int64_t slope = 0;           // at exponent 16
  std::vector<std::int64_t> rech;   // 3 at X + 1
  std::vector<std::int64_t> head;   // 3 x headSize at ehw
  double hb = 0.0;
  double hs = 0.0;
  std::vector<QLayer> layers;

  bool operator==(const QModel&) const = default;
};

struct A2rResult {
  A2Model model;
  QModel qmodel;
  std::vector<std::uint8_t> blob;
  std::string name;  // as the blob stores it: at most 24 bytes of UTF-8
};

// Calibration, quantisation, the A2R blob and its read-back as the pedal would read it.
A2rResult convertModel(const A2Model& model, const std::string& name);

QModel quantize(const A2Model& model, const Ranges& ranges);

double pow2(int n);
std::int64_t roundHalfEven(double x);
int pyFloorLog2(double x);
int expFor(double limit, double x, double factor = 1.0);
double maxAbs(const std::vector<double>& values);
double numpyPairwiseSum(const std::vector<double>& values, std::size_t start, std::size_t count);
inline double numpyPairwiseSum(const std::vector<double>& values) {
  return numpyPairwiseSum(values, 0, values.size());
}

// Refuses a layer whose conv or 1x1 integers do not fit 16 bits (conv first), naming layer j.
void checkLayerWidths(const QLayer& layer, std::size_t j);

// The range refusal, naming the field or group that does not fit.
[[noreturn]] void refuseRange(const std::string& what);

}  // namespace nam_a2r
