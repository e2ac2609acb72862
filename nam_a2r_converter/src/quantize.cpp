/*
 * Turns the float network into integers by choosing a power-of-two exponent for each stage, as
 * large as the measured signal ranges and the weights' own sizes allow. The choice runs as a
 * chain: the stream exponent `X` limits each layer's `ez`, that limits its `er`, and the smallest
 * `ez` limits the head's `eh`. `convertModel` ties it together: calibrate, quantize, build the
 * blob, then read the blob back as a last test.
 */
#include "nam_a2r_converter/src/quantize.h"

#include <algorithm>
#include <cmath>

#include "nam_a2r_converter/src/a2r_blob.h"
#include "nam_a2r_converter/src/numbers.h"

namespace nam_a2r {

void refuseRange(const std::string& what) {
  throw NamRejected("range", "This model's weights do not fit the pedal's number format (" + what + ").");
}

double pow2(int n) {
  double v = 1.0;
  if (n >= 0) {
    for (int i = 0; i < n; ++i) v *= 2.0;
  } else {
    for (int i = 0; i < -n; ++i) v *= 0.5;
  }
  return v;
}

// Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
std::int64_t roundHalfEven(double x) {
  const double f = std::floor(x);
  const double d = x - f;
  double r = f;
  if (d > 0.5) {
    r = f + 1;
  } else if (d == 0.5) {
    r = std::fmod(f, 2.0) == 0.0 ? f : f + 1;
  }
  return saturatingInt64(r);
}

// Takes the exponent from the bits and uses the logarithm only for the remaining factor between 1
// and 2: for 10 that is 3 plus log2(1.25), so 3. Numbers below the normal range have no usable
// exponent bits and are first scaled up by 2^64.
int pyFloorLog2(double x) {
  int correction = 0;
  if (x < 2.2250738585072014e-308) {  // below the normal range
    x = x * 18446744073709551616.0;    // 2^64
    correction = 64;
  }
  const std::uint64_t bits = bitsOf(x);
  const int e = int((bits >> 52) & 0x7FF) - 1023;
  // An exact power of two returns here, so rounding in the logarithm cannot move it to the wrong
  // side of a whole number.
  if ((bits & 0xFFFFFFFFFFFFFull) == 0) return e - correction;
  const double l = std::floor(double(e) + std::log(x / pow2(e)) / 0.6931471805599453);
  return int(saturatingInt64(l)) - correction;
}

// Gives the largest exponent, at most 30, that keeps x times `factor` within `limit`. For a limit
// of 32767 and a factor of 1, x = 0.5 gives 15, as 0.5 x 2^15 = 16384; a zero x gives 30.
int expFor(double limit, double x, double factor) {
  if (x > 0 || std::isnan(x)) return std::min(pyFloorLog2(limit / (x * factor)), 30);
  return 30;
}

double maxAbs(const std::vector<double>& values) {
  double m = 0.0;
  for (double value : values) {
    const double v = std::fabs(value);
    if (v > m) m = v;
  }
  return m;
}

// The order of the additions decides the rounding, so it is part of the result. Above 128 values
// the list is halved at a multiple of 8: 200 values split into 96 and 104.
double numpyPairwiseSum(const std::vector<double>& values, std::size_t start, std::size_t count) {
  if (count < 8) {
    double s = 0.0;
    for (std::size_t i = 0; i < count; ++i) s += values[start + i];
    return s;
  }
  if (count > 128) {
    std::size_t h = count / 2;
    h -= h % 8;
    return numpyPairwiseSum(values, start, h) + numpyPairwiseSum(values, start + h, count - h);
  }
  double r[8];
  for (std::size_t k = 0; k < 8; ++k) r[k] = values[start + k];
  std::size_t i = 8;
  for (; i < count - count % 8; i += 8) {
    for (std::size_t k = 0; k < 8; ++k) r[k] = r[k] + values[start + i + k];
  }
  double s = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
  for (; i < count; ++i) s += values[start + i];
  return s;
}

namespace {

double maxOf(const std::vector<double>& values) {
  double m = values.front();
  for (double v : values) {
    // `std::max` could drop a NaN depending on the order of its arguments, so it is returned at
    // once.
    if (std::isnan(v)) return v;
    m = std::max(m, v);
  }
  return m;
}

std::vector<std::int64_t> scaled(const std::vector<double>& values, double scale) {
  std::vector<std::int64_t> out;
  out.reserve(values.size());
  for (double v : values) out.push_back(roundHalfEven(v * scale));
  return out;
}

// The range is symmetric, so -32768 is refused as well.
bool allFit16(const std::vector<std::int64_t>& values) {
  return std::all_of(values.begin(), values.end(), [](std::int64_t v) { return v >= -32767 && v <= 32767; });
}

bool finite(const Ranges& ranges) {
  const auto ok = [](double v) { return std::isfinite(v); };
  return std::all_of(ranges.stream.begin(), ranges.stream.end(), ok) &&
         std::all_of(ranges.z.begin(), ranges.z.end(), ok) && ok(ranges.skip);
}

}  // namespace

void checkLayerWidths(const QLayer& layer, std::size_t j) {
  if (!allFit16(layer.conv) || !allFit16(layer.weights1x1)) refuseRange("layer " + std::to_string(j) + " weights");
}

QModel quantize(const A2Model& model, const Ranges& ranges) {
  const std::size_t L = model.layers.size();
  // Without layers there is no smallest layer exponent, and a maximum that overflowed the
  // float pass has no exponent at all: neither model fits the pedal's numbers.
  if (L == 0) refuseRange("no layers");
  // The stream has one range more than there are layers because layer j reads entries j and j + 1.
  if (ranges.stream.size() != L + 1 || ranges.z.size() != L) refuseRange("calibration");
  if (!finite(ranges)) refuseRange("calibration overflow");

  QModel q;
  q.X = expFor(2147483647.0, maxOf(ranges.stream), 4.0);
  for (std::size_t j = 0; j < L; ++j) {
    const A2Layer& l = model.layers[j];
    const int zExp = expFor(2147483647.0, ranges.z[j], 4.0);
    // The highest `ez` at which the largest convolution weight still fits 16 bits. With X = 28 and
    // a largest weight of 0.5 it is 15 + 28 - 16 = 27.
    const int convExp = expFor(32767.0, maxAbs(l.conv)) + q.X - 16;
    int ez = std::min(zExp, convExp);
    // The loop below lowers `ez` until the mix weights, stored one bit finer, fit 32 bits and the
    // biases stay within 2^30.
    const double mixMax = maxAbs(l.mix), biasMax = maxAbs(l.bias);
    while (mixMax * pow2(ez + 1) > 2147483647.0 || biasMax * pow2(ez) > 1073741824.0) --ez;
    const double s = std::isnan(ranges.stream[j]) || std::isnan(ranges.stream[j + 1])
                         ? ranges.stream[j] + ranges.stream[j + 1]
                         : std::max(ranges.stream[j], ranges.stream[j + 1]);
    const int inExp = expFor(2147483647.0, s * 2.0, 4.0);
    const int w1Exp = expFor(32767.0, maxAbs(l.weights1x1)) + ez - 16;
    int er = std::min(inExp, w1Exp);
    const double bias1x1Max = maxAbs(l.bias1x1);
    while (bias1x1Max * pow2(er) > 1073741824.0) --er;

    QLayer ql;
    ql.K = l.K;
    ql.dilation = l.dilation;
    ql.ez = ez;
    ql.er = er;
    // A stream value at exponent X times a weight at ez - X + 16 lands at ez + 16, so dropping 16
    // bits brings the product to `ez`. The 1x1 weights follow the same rule from `ez` to `er`.
    ql.conv = scaled(l.conv, pow2(ez - q.X + 16));
    ql.bias = scaled(l.bias, pow2(ez));
    ql.mix = scaled(l.mix, pow2(ez + 1));
    ql.weights1x1 = scaled(l.weights1x1, pow2(er - ez + 16));
    ql.bias1x1 = scaled(l.bias1x1, pow2(er));
    checkLayerWidths(ql, j);
    q.layers.push_back(std::move(ql));
  }
  int smallestEz = q.layers.front().ez;
  for (const QLayer& l : q.layers) smallestEz = std::min(smallestEz, l.ez);
  q.eh = std::min(expFor(2147483647.0, ranges.skip, 4.0), smallestEz);

  std::vector<double> magnitudes;
  for (double v : model.head) magnitudes.push_back(std::fabs(v));
  // The first bound keeps the sum of full-scale 32-bit samples times the head weights within 2^62,
  // and the second keeps each weight in 16 bits. The tiny addend avoids a zero sum for an all-zero
  // head.
  q.ehw = std::min(expFor(4611686018427387904.0, (numpyPairwiseSum(magnitudes) + 1e-12) * 2147483648.0),
                   expFor(32767.0, maxAbs(model.head)));

  q.rech = scaled({model.rech.begin(), model.rech.end()}, pow2(q.X + 1));
  q.head = scaled(model.head, pow2(q.ehw));
  if (!std::all_of(q.rech.begin(), q.rech.end(), [](std::int64_t v) { return v >= -2147483647 && v <= 2147483647; }) ||
      !allFit16(q.head)) {
    refuseRange("rechannel / head");
  }
  // Stored in 65536ths: 0.01 becomes 655.
  q.slope = roundHalfEven(model.slope * 65536.0);
  q.layerCount = int(L);
  q.headSize = model.headSize;
  q.hb = model.hb;
  q.hs = model.hs;
  return q;
}

A2rResult convertModel(const A2Model& model, const std::string& name) {
  const Ranges ranges = calibrationRanges(model, calibSignal());
  QModel q = quantize(model, ranges);
  std::vector<std::uint8_t> blob = makeBlob(q, name);
  try {
    // The parsed result is dropped; only whether it throws matters, and a failure is turned into
    // the same kind of refusal as the others.
    parseA2r(blob);
  } catch (const A2rParseError& e) {
    throw NamRejected("kernel", "The pedal could not run this model (" + e.message() + ").");
  }
  const std::vector<std::uint8_t> stored = nameBytes(name);
  return A2rResult{model, std::move(q), std::move(blob), std::string(stored.begin(), stored.end())};
}

}  // namespace nam_a2r
