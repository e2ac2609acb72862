/*
 * Checks the 8192-point transforms, the framed spectra and the filters built on them against
 * direct sums, simpler code paths or results that follow from arithmetic. Spectra travel as
 * separate arrays of real and imaginary parts, and a signal's half spectrum covers bins 0 to 4096.
 * No direction of the transform scales, so a trip there and back returns 8192 times the input, and
 * the expected values carry that factor. Seeded noise serves as input wherever no special shape is
 * needed.
 */
#include "zumbralo/protocol/clo_dsp/fourier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>

#include "zumbralo/protocol/clo_dsp/signal.h"

namespace zumbralo::clo_dsp {
namespace {

constexpr double kPi = std::numbers::pi;

// Zero mean and unit variance, the default of the distribution. The seed alone fixes the samples,
// so calls with different seeds give the separate signals that a test needs side by side.
std::vector<double> noise(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> d;
  std::vector<double> x(n);
  for (double& v : x) v = d(rng);
  return x;
}

// Real and imaginary input are independent noise, so the complex transform is tested without the
// symmetry that a real signal would bring.
TEST(CloFft, ForwardIsTheUnscaledDftWithEToTheMinusI) {
  const std::vector<double> x = noise(kFftSize, 11), y = noise(kFftSize, 12);
  std::vector<double> re = x, im = y;
  fft().transform(re.data(), im.data(), false);
  // A direct sum costs 8192 terms per bin, so a few bins stand for all: DC, the first, a low one,
  // the middle and the last.
  for (std::size_t k : {std::size_t(0), std::size_t(1), std::size_t(5), std::size_t(4096), std::size_t(8191)}) {
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < kFftSize; ++i) {
      // The product k * i is reduced modulo the transform size before it becomes an angle. A whole
      // turn changes nothing, and the small angle keeps rounding out of the reference: at k = i =
      // 8191 the product is 67092481, which reduces to 1.
      sum += std::complex<double>(x[i], y[i]) *
             std::polar(1.0, -2.0 * kPi * double((k * i) % kFftSize) / double(kFftSize));
    }
    EXPECT_NEAR(re[k], sum.real(), 1e-8) << k;
    EXPECT_NEAR(im[k], sum.imag(), 1e-8) << k;
  }
  // A sine of 5 cycles lands at bin 5 as -i N/2: the forward sign is e^-i.
  std::vector<double> s(kFftSize), zero(kFftSize, 0.0);
  for (std::size_t i = 0; i < kFftSize; ++i) s[i] = std::sin(2.0 * kPi * 5.0 * double(i) / double(kFftSize));
  fft().transform(s.data(), zero.data(), false);
  EXPECT_NEAR(s[5], 0.0, 1e-9);
  EXPECT_NEAR(zero[5], -4096.0, 1e-9);

  // Back again unscaled: N times the input.
  fft().transform(re.data(), im.data(), true);
  // The stride of 97 shares no factor with 8192, so the samples looked at fall on odd and even
  // positions alike.
  for (std::size_t i = 0; i < kFftSize; i += 97) {
    EXPECT_NEAR(re[i], 8192.0 * x[i], 1e-8);
    EXPECT_NEAR(im[i], 8192.0 * y[i], 1e-8);
  }
}

TEST(CloFft, TheRealTransformsGoThereAndBack) {
  const std::vector<double> x = noise(9000, 13);  // longer than a frame: its first 8192 only
  std::vector<double> re(kFftSize), im(kFftSize), outRe(kHalfBins), outIm(kHalfBins);
  rfftForwardInto(x, re.data(), im.data(), outRe.data(), outIm.data());
  // Bin 0 is the plain sum of real samples, so its imaginary part must be exactly zero and not
  // merely small.
  EXPECT_EQ(outIm[0], 0.0);
  const std::vector<double> back = irfft(outRe, outIm);
  ASSERT_EQ(back.size(), kFftSize);
  for (std::size_t i = 0; i < kFftSize; ++i) ASSERT_NEAR(back[i], 8192.0 * x[i], 1e-8) << i;

  // With 100 samples the rest of the frame counts as zeros: index 99 is the last real sample,
  // index 100 the first of the filling.
  const std::vector<double> shorter = noise(100, 14);
  rfftForwardInto(shorter, re.data(), im.data(), outRe.data(), outIm.data());
  const std::vector<double> padded = irfft(outRe, outIm);
  EXPECT_NEAR(padded[99], 8192.0 * shorter[99], 1e-9);
  EXPECT_NEAR(padded[100], 0.0, 1e-9);
}

TEST(CloFrames, CountsFramesOfHop2048AndCachesTheSameSpectra) {
  struct Case {
    std::int64_t length, frames;
  };
  const std::vector<double> signal = noise(8192 + 3 * 2048 + 5, 15);
  // A frame counts only when all its 8192 samples are there: 8192 + 2047 still gives one, one
  // sample more gives two. The last case claims a length of 1 << 20, far past the signal's 14341
  // samples, and still gets 4 frames, so the signal's own size limits the count.
  for (const Case c : {Case{0, 0}, Case{8191, 0}, Case{8192, 1}, Case{8192 + 2047, 1}, Case{8192 + 2048, 2},
                       Case{8192 + 3 * 2048 + 5, 4}, Case{1 << 20, 4}}) {
    EXPECT_EQ(Frames(signal, c.length).count(), c.frames) << c.length;
  }
  std::vector<double> reports;
  const Frames cached(signal, std::int64_t(signal.size()), true, [&](double f) { reports.push_back(f); });
  const Frames plain(signal, std::int64_t(signal.size()));
  // Building the cache reports once per frame, as the fraction done: four frames give steps of a
  // quarter.
  EXPECT_EQ(reports, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
  std::vector<double> a(kFftSize), b(kFftSize), c(kFftSize), d(kFftSize);
  for (std::int64_t k = 0; k < 4; ++k) {
    cached.spectrum(k, a.data(), b.data());
    plain.spectrum(k, c.data(), d.data());
    std::vector<double> e(kHalfBins), g(kHalfBins);
    // Read in place from the cache, transformed into the buffers without one.
    const auto [cachedRe, cachedIm] = cached.bins(k, e.data(), g.data());
    // Both calls are given the same scratch buffers. Without a cache the returned pointer is the
    // buffer itself, so the result lasts only until the buffer is written again.
    const auto [plainRe, plainIm] = plain.bins(k, e.data(), g.data());
    EXPECT_EQ(plainRe, e.data());
    for (std::size_t i = 0; i < kHalfBins; ++i) {
      ASSERT_EQ(a[i], c[i]);
      ASSERT_EQ(b[i], d[i]);
      ASSERT_EQ(cachedRe[i], a[i]);
      ASSERT_EQ(cachedIm[i], b[i]);
      ASSERT_EQ(plainRe[i], c[i]);
      ASSERT_EQ(plainIm[i], d[i]);
    }
  }
  // Frame 1 is samples 2048.. windowed by the periodic Hann window.
  plain.transform(1, a.data(), b.data());
  std::complex<double> dc = 0.0;
  for (std::size_t i = 0; i < kFftSize; ++i)
    dc += signal[2048 + i] * (0.5 - 0.5 * std::cos(2.0 * kPi * double(i) / 8192.0));
  // Bin 0 is the sum of the windowed samples, so this one value already depends on the frame's
  // start at 2048 and on the window's period of 8192 rather than 8191.
  EXPECT_NEAR(a[0], dc.real(), 1e-9);
}

// The real transforms run as complex ones of half the size: each against the complex transform
// of the same signal, on whole frames, windowed frames and short ones zero-filled.
TEST(CloFft, TheRealTransformsGiveTheComplexTransformsBins) {
  const std::vector<double> x = noise(kFftSize, 15);
  const std::vector<double>& hann = hannWindow();
  struct Case {
    std::size_t count;
    bool windowed;
  };
  // The odd counts 8191 and 1 cannot be split evenly into the halves of a half-size transform, and
  // 100 leaves most of the frame to be zero-filled.
  for (const Case c : {Case{kFftSize, false}, Case{kFftSize, true}, Case{8191, true}, Case{100, false}, Case{1, false}}) {
    std::vector<double> re(kFftSize, 0.0), im(kFftSize, 0.0);
    for (std::size_t i = 0; i < c.count; ++i) re[i] = c.windowed ? x[i] * hann[i] : x[i];
    fft().transform(re.data(), im.data(), false);
    std::vector<double> hr(kHalfBins), hi(kHalfBins);
    fft().realForward(x.data(), c.count, c.windowed ? hann.data() : nullptr, hr.data(), hi.data());
    for (std::size_t k = 0; k < kHalfBins; ++k) {
      ASSERT_NEAR(hr[k], re[k], 1e-9) << c.count << " bin " << k;
      ASSERT_NEAR(hi[k], im[k], 1e-9) << c.count << " bin " << k;
    }
  }
  // Back from a half spectrum whose bins 0 and 4096 carry imaginary parts that a real signal
  // cannot have: the real part of the complex inverse of it and its mirror, into its own
  // output or over its input.
  const std::vector<double> specRe = noise(kHalfBins, 16), specIm = noise(kHalfBins, 17);
  std::vector<double> re(kFftSize), im(kFftSize);
  for (std::size_t k = 0; k < kHalfBins; ++k) {
    re[k] = specRe[k];
    im[k] = specIm[k];
  }
  // Bins 1 to 4095 get their conjugates at 8191 down to 4097. Bins 0 and 4096 are their own
  // mirrors and are left out, so the imaginary parts they carry stay in the reference.
  for (std::size_t k = 1; k < kHalfBins - 1; ++k) {
    re[kFftSize - k] = specRe[k];
    im[kFftSize - k] = -specIm[k];
  }
  fft().transform(re.data(), im.data(), true);
  for (const bool overInput : {false, true}) {
    // hr has room for 8192 values although the spectrum fills only 4097 of them, because in the
    // second round the whole output is written over it.
    std::vector<double> hr(kFftSize), hi(kHalfBins), out(kFftSize);
    std::copy(specRe.begin(), specRe.end(), hr.begin());
    std::copy(specIm.begin(), specIm.end(), hi.begin());
    double* to = overInput ? hr.data() : out.data();
    fft().realInverse(hr.data(), hi.data(), to);
    for (std::size_t i = 0; i < kFftSize; ++i) ASSERT_NEAR(to[i], re[i], 1e-9) << overInput << " sample " << i;
  }
}


TEST(CloConvFft, FiltersAsTheDirectSumAtTheInputsLength) {
  const std::vector<double> x = noise(20000, 16);
  const std::vector<double> same = convFft(x, std::vector<double>{1.0});
  ASSERT_EQ(same.size(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(same[i], x[i], 1e-12) << i;

  // A filter of one sample's delay shows the alignment: output i is input i - 1, the first output
  // is zero because nothing precedes the signal, and the last input sample falls off the end.
  const std::vector<double> delayed = convFft(x, std::vector<double>{0.0, 1.0});
  ASSERT_EQ(delayed.size(), x.size());
  EXPECT_NEAR(delayed[0], 0.0, 1e-12);
  for (std::size_t i = 1; i < x.size(); ++i) ASSERT_NEAR(delayed[i], x[i - 1], 1e-12) << i;

  // The lengths vary how many new samples fit into one transform. The reference is the direct sum
  // of convFir, which uses no blocks, so a mistake at a block border would show up in the worst
  // difference.
  for (std::size_t taps : {std::size_t(128), std::size_t(557), std::size_t(2048)}) {
    const std::vector<double> h = noise(taps, unsigned(17 + taps));
    const std::vector<double> fast = convFft(x, h);
    const std::vector<double> direct = convFir(x, h);
    double worst = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::fabs(fast[i] - direct[i]));
    EXPECT_LT(worst, 1e-9) << taps << " taps";
  }
  // The longest filter: one input sample per block.
  const std::vector<double> shortX(x.begin(), x.begin() + 300), longH = noise(8192, 18);
  const std::vector<double> longFast = convFft(shortX, longH), longDirect = convFir(shortX, longH);
  for (std::size_t i = 0; i < shortX.size(); ++i) ASSERT_NEAR(longFast[i], longDirect[i], 1e-9) << i;
  // One tap more than the transform holds leaves no room for an input sample, so the call must
  // throw. An empty input is no error and gives an empty output.
  EXPECT_THROW(convFft(x, std::vector<double>(8193, 0.1)), std::out_of_range);
  EXPECT_TRUE(convFft({}, std::vector<double>{1.0}).empty());
}

TEST(CloWelch, EstimatesTheTransferFunctionOfAFilter) {
  // A short decaying filter: by its last tap the envelope is down to about 0.0004, so its response
  // is tiny in length beside a frame of 8192.
  const std::vector<double> h = [] {
    std::vector<double> v(48);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::exp(-double(i) / 6.0) * std::cos(0.7 * double(i));
    return v;
  }();
  std::vector<WelchPair> pairs;
  std::vector<std::vector<double>> inputs, outputs;
  // The pairs keep plain pointers to the frames. Holding each one through a unique_ptr keeps its
  // address fixed while this vector grows.
  std::vector<std::unique_ptr<Frames>> frames;
  for (unsigned seed : {21u, 22u}) {
    inputs.push_back(noise(8192 + 40 * 2048, seed));
    outputs.push_back(convFir(inputs.back(), h));
  }
  // Frames and pairs are made only after both signal vectors have stopped growing, so nothing
  // built on their elements sees them move.
  for (std::size_t p = 0; p < inputs.size(); ++p) {
    frames.push_back(std::make_unique<Frames>(outputs[p], std::int64_t(outputs[p].size()), true));
    pairs.emplace_back(inputs[p], frames.back().get());
  }
  std::vector<double> reports;
  const HalfSpectrum H = welchPairs(pairs, [&](double f) { reports.push_back(f); });
  // Each signal holds 41 frames, (8192 + 40 * 2048 - 8192) / 2048 + 1, and two pairs with one
  // report per frame make 82.
  ASSERT_EQ(reports.size(), 82u);
  EXPECT_EQ(reports.back(), 1.0);
  std::vector<double> re(kFftSize), im(kFftSize), hr(kHalfBins), hi(kHalfBins);
  rfftForwardInto(h, re.data(), im.data(), hr.data(), hi.data());
  double worst = 0.0;
  for (std::size_t b = 0; b < kHalfBins; ++b)
    worst = std::max(worst, std::abs(std::complex(H.re[b] - hr[b], H.im[b] - hi[b])));
  // The estimate is not exact even without noise, since the filter's tail carries samples across
  // the edges of the windowed frames. Hence a bound of 0.02 here and not one near rounding.
  EXPECT_LT(worst, 0.02);

  // A matched estimate of a clean linear system has coherence 1: no correction.
  const HalfSpectrum matched = welchPairs(pairs, {}, 1.0);
  for (std::size_t b = 10; b < kHalfBins; b += 400) {
    EXPECT_NEAR(std::abs(std::complex(matched.re[b], matched.im[b])), std::abs(std::complex(H.re[b], H.im[b])), 1e-4)
        << b;
  }

  // Too short: no frames, NaN bins.
  const std::vector<double> shortIn = noise(8000, 23);
  const Frames shortFrames(shortIn, 8000);
  const HalfSpectrum none = welchPairs({{shortIn, &shortFrames}});
  EXPECT_TRUE(std::isnan(none.re[3]));
}

TEST(CloMagnitudeMatch, ScalesHByTheLimitedSmoothedCoherenceRatio) {
  struct Case {
    double sxy, sxx, syy, strength, gain;
  };
  const double kMost = 3.981071705534973;
  // The gain is the coherence |sxy|² / (sxx syy) to the power -strength / 2, held between 1 and 12
  // dB. The first case has coherence 1/4 and gain 2; half the strength gives the root of 2. With
  // syy = 100 the gain of 10 is cut to 3.98, and a coherence of 16 would give 1/4 but is raised to
  // 1. Infinity times zero is NaN, and that case must end at the upper limit.
  for (const Case c :
       {Case{1.0, 1.0, 4.0, 1.0, 2.0}, Case{1.0, 1.0, 4.0, 0.5, std::sqrt(2.0)}, Case{1.0, 1.0, 100.0, 1.0, kMost},
        Case{4.0, 1.0, 1.0, 1.0, 1.0}, Case{0.0, std::numeric_limits<double>::infinity(), 0.0, 1.0, kMost},
        Case{1.0, 1.0, 4.0, 0.0, 1.0}}) {
    // All bins of a case hold the same values, so smoothing over neighbours changes nothing and
    // one expected gain serves every bin.
    std::vector<double> hRe(kHalfBins, 0.5), hIm(kHalfBins, -0.25);
    const std::vector<double> sxyRe(kHalfBins, c.sxy), sxyIm(kHalfBins, 0.0), sxx(kHalfBins, c.sxx),
        syy(kHalfBins, c.syy);
    magnitudeMatch(hRe, hIm, sxyRe, sxyIm, sxx, syy, c.strength);
    for (std::size_t b : {std::size_t(0), std::size_t(1), std::size_t(2000), std::size_t(4096)}) {
      EXPECT_DOUBLE_EQ(hRe[b], 0.5 * c.gain) << c.syy << " " << c.strength << " bin " << b;
      EXPECT_DOUBLE_EQ(hIm[b], -0.25 * c.gain);
    }
    // The comparison above allows a few units in the last place; at strength 0 the value must be
    // exactly the one put in.
    if (c.strength == 0.0) {
      EXPECT_EQ(hRe[7], 0.5) << "strength 0 leaves H unchanged";
    }
  }
}

TEST(CloLogSmooth, AveragesOverBandsOfATwelfthAndASixthOfAnOctave) {
  // 2.5 and its sums over a band are exact in binary, so the mean may be compared without a
  // tolerance.
  std::vector<double> flat(kHalfBins, 2.5);
  EXPECT_EQ(logsmooth(flat), flat);
  EXPECT_EQ(logsmoothBy(flat), flat);
  // On a ramp the mean of a band is the midpoint of its first and last bin, so each result gives
  // away the band's edges. Bin 0 is set to -7 so that it would spoil any mean it entered.
  std::vector<double> ramp(kHalfBins);
  for (std::size_t i = 0; i < kHalfBins; ++i) ramp[i] = double(i);
  ramp[0] = -7.0;
  const std::vector<double> fine = logsmooth(ramp), wide = logsmoothBy(ramp);
  EXPECT_EQ(fine[0], -7.0);
  EXPECT_EQ(fine[1], 1.0);                         // bins 1..1
  // The edges lie a twelfth of an octave to each side, rounded down: 100 / 2^(1/12) is 94.4 and
  // 100 * 2^(1/12) is 105.9. The wide form goes a sixth to each side, 89.1 and 112.2. At bin 4096
  // the upper edge is cut to the last bin.
  EXPECT_EQ(fine[100], (94.0 + 105.0) / 2.0);      // bins 94..105
  EXPECT_EQ(wide[100], (89.0 + 112.0) / 2.0);      // bins 89..112
  EXPECT_EQ(fine[4096], (3866.0 + 4096.0) / 2.0);  // bins 3866..4096
  EXPECT_EQ(wide[4096], (3649.0 + 4096.0) / 2.0);  // bins 3649..4096
}

}  // namespace
}  // namespace zumbralo::clo_dsp
