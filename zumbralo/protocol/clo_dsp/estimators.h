// The spectral estimators the clone fit strings together: whether the smallest probe level is
// buried in the model's noise and the removal of its DC floor, the small-signal pre-filter
// magnitude and its minimum-phase FIR, the first post-filter, and the deconvolution of a response
// by a post-filter. All at 48 kHz on the 8192-point spectra of fourier.h.
#pragma once

#include <cmath>
#include <functional>
#include <span>
#include <vector>

#include "zumbralo/protocol/clo_dsp/fourier.h"

namespace zumbralo::clo_dsp {

struct CloQuietCheck {
  double snrDb = 0.0;  // coherent-to-noise ratio of the smallest level, dB
  double floor = 0.0;  // the DC floor of its response
  // Below 8 dB the smallest level is noise; NaN compares false.
  bool quiet() const { return snrDb < 8.0; }
};

// xSmall the smallest-level input, ySmall its response (from absolute sample 300000), yFrames the
// frames of ySmall. Reads at most 708000 samples.
CloQuietCheck quietCheck(std::span<const double> xSmall, std::span<const double> ySmall, const Frames& yFrames);

// y less the floor, then a 5 Hz second-order high-pass from a zero state.
std::vector<double> removeFloor(std::span<const double> y, double floor);

// The pre-filter's magnitude: |sSmall| / |sFull| smoothed, 1 at 996 Hz, held flat below 41 Hz and
// above 8 kHz, limited to -40..+40 dB. 4097 bins.
std::vector<double> smallSignalRatio(const HalfSpectrum& sSmall, const HalfSpectrum& sFull);

// The 128-tap minimum-phase filter of a 4097-bin magnitude (real cepstrum on 8192 points).
std::vector<double> minphaseMag(std::span<const double> magnitude);

// The first 2048 samples of the impulse response of a half spectrum, cut without a window.
std::vector<double> firify(const HalfSpectrum& half);

// The framed response divided by the post-filter (regularised at 0.003 of its peak power),
// rebuilt by weighted overlap-add; the frames' signal length. Reports after every frame.
std::vector<double> deconv(const Frames& frames, std::span<const double> post,
                           const std::function<void(double)>& onProgress = {});

}  // namespace zumbralo::clo_dsp
