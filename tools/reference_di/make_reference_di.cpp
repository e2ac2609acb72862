// Writes the clone conversion's reference DI: 72 s of raw little-endian 32-bit floats at
// 44.1 kHz, one channel. 0 to 48 s holds what the fit probes (log sweeps at several levels,
// bursts of white and darker noise, plucked strings); 48 s to 72 s a guitar-like passage of
// plucked notes and chords, which the level measurement and the guitar probe read.
//
// Every value comes from this file's own arithmetic: a seeded xorshift generator, a sine by
// its series (no library transcendental) and Karplus-Strong strings of whole-sample delays,
// built without contraction into fused multiply-adds, so every build writes the same bytes.
//
//   make_reference_di OUT.f32
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.141592653589793;

struct Random {
  std::uint64_t state = 0x5EEDC10E0D1A5EEDull;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  // Uniform in [0, 1).
  double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
  // Roughly normal, unit variance: the sum of four uniforms, centred and scaled.
  double gauss() { return (uniform() + uniform() + uniform() + uniform() - 2.0) * 1.7320508075688772; }
};

// sin(x) by range reduction and its Taylor series to the 17th power.
double detSin(double x) {
  const double twoPi = 2.0 * kPi;
  const double turns = double(std::int64_t(x / twoPi));
  x -= turns * twoPi;
  if (x > kPi) x -= twoPi;
  if (x < -kPi) x += twoPi;
  // Fold to [-pi/2, pi/2]: sin(pi - x) = sin(x).
  if (x > kPi / 2) x = kPi - x;
  if (x < -kPi / 2) x = -kPi - x;
  const double x2 = x * x;
  double term = x, sum = x;
  for (int k = 1; k <= 8; ++k) {
    term = -term * x2 / double((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

// Delays of MIDI notes 40 (E2) to 76 (E5) at 44.1 kHz, in whole samples.
constexpr int kNoteDelays[] = {535, 505, 477, 450, 425, 401, 378, 357, 337, 318, 300, 283, 268,
                               253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126,
                               119, 113, 106, 100, 95,  89,  84,  80,  75,  71,  67};
constexpr int kNotes = int(sizeof kNoteDelays / sizeof kNoteDelays[0]);

// A plucked string added into out from `at` for `length` samples.
void pluck(std::vector<double>& out, std::size_t at, std::size_t length, int delay, double amp, double damping,
           Random& rng) {
  std::vector<double> line(static_cast<std::size_t>(delay));
  // A pick: noise, then smoothed once so the attack is less harsh.
  double previous = 0.0;
  for (double& v : line) {
    const double n = rng.uniform() * 2.0 - 1.0;
    v = 0.5 * (n + previous);
    previous = n;
  }
  std::size_t i = 0;
  for (std::size_t t = 0; t < length && at + t < out.size(); ++t) {
    const std::size_t j = (i + 1) % line.size();
    const double v = line[i];
    line[i] = damping * 0.5 * (line[i] + line[j]);
    out[at + t] += amp * v;
    i = j;
  }
}

// A log sweep from f0 to f1 Hz over [from, to) at amplitude amp, with 10 ms fades.
void sweep(std::vector<double>& out, std::size_t from, std::size_t to, double f0, double f1, double amp) {
  const std::size_t n = to - from;
  const double ratio = f1 / f0;
  // f(t) = f0 * ratio^(t / n): the per-sample factor g with g^n = ratio, by bisection on integer
  // powers (for every sweep here g lies well below 1.001, whose power stays finite).
  double lo = 1.0, hi = 1.001, g = 1.0;
  for (int it = 0; it < 200; ++it) {
    g = 0.5 * (lo + hi);
    double p = 1.0, base = g;
    for (std::size_t e = n; e > 0; e >>= 1) {
      if (e & 1) p *= base;
      base *= base;
    }
    (p < ratio ? lo : hi) = g;
  }
  const double step = g;
  const std::size_t fade = kRate / 100;
  double f = f0, phase = 0.0;
  for (std::size_t t = 0; t < n; ++t) {
    double a = amp;
    if (t < fade) a *= double(t) / double(fade);
    if (n - t < fade) a *= double(n - t) / double(fade);
    out[from + t] += a * detSin(phase);
    phase += 2.0 * kPi * f / double(kRate);
    if (phase > 2.0 * kPi) phase -= 2.0 * kPi;
    f *= step;
  }
}

// Noise over [from, to): white, or darkened by a one-pole low-pass (coefficient `dark`).
void noise(std::vector<double>& out, std::size_t from, std::size_t to, double amp, double dark, Random& rng) {
  double y = 0.0;
  const std::size_t fade = kRate / 100;
  for (std::size_t t = from; t < to; ++t) {
    y = dark * y + (1.0 - dark) * rng.gauss();
    double a = amp;
    if (t - from < fade) a *= double(t - from) / double(fade);
    if (to - t < fade) a *= double(to - t) / double(fade);
    out[t] += a * y / (dark > 0.0 ? 0.45 : 1.0);
  }
}

std::size_t at(double seconds) { return std::size_t(seconds * kRate); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_reference_di OUT.f32\n");
    return 2;
  }
  Random rng;
  std::vector<double> x(std::size_t(72 * kRate), 0.0);

  // 0 to 6.25 s, before the fit range: one sweep to settle the model.
  sweep(x, at(0.0), at(6.0), 30.0, 16000.0, 0.5);
  // 6.25 to 33 s, the fit range and a little beyond: sweeps at three levels, noise bursts,
  // plucked notes across the neck, each part a few seconds.
  double t = 6.5;
  for (int round = 0; round < 3; ++round) {
    const double level = round == 0 ? 0.7 : round == 1 ? 0.25 : 0.5;
    sweep(x, at(t), at(t + 2.5), 40.0, 15000.0, level);
    t += 2.7;
    noise(x, at(t), at(t + 1.2), 0.12 + 0.06 * round, 0.0, rng);
    t += 1.3;
    noise(x, at(t), at(t + 1.2), 0.2, 0.9, rng);
    t += 1.3;
    for (int k = 0; k < 6; ++k) {
      const int note = int(rng.next() % std::uint64_t(kNotes));
      pluck(x, at(t), at(0.6), kNoteDelays[note], 0.3 + 0.4 * rng.uniform(), 0.996, rng);
      t += 0.45;
    }
  }
  // Up to 48 s: more strings, single notes and two-note shapes, with noise between.
  while (t < 47.0) {
    const int note = int(rng.next() % std::uint64_t(kNotes - 7));
    pluck(x, at(t), at(1.2), kNoteDelays[note], 0.35, 0.997, rng);
    pluck(x, at(t + 0.01), at(1.2), kNoteDelays[note + 7], 0.25, 0.997, rng);
    t += 0.8;
    if (rng.uniform() < 0.3) {
      noise(x, at(t), at(t + 0.4), 0.1, 0.7, rng);
      t += 0.5;
    }
  }
  // 48 to 72 s: a guitar passage: strummed chords (six strings a few ms apart), picked lines,
  // let-ring notes and palm-muted runs, at changing dynamics.
  static constexpr int kChords[][6] = {{0, 7, 12, 16, 19, 24}, {5, 12, 17, 21, 24, 29}, {7, 14, 19, 23, 26, 31},
                                       {2, 9, 14, 17, 21, 26}};
  t = 48.2;
  int bar = 0;
  while (t < 71.0) {
    const double dyn = 0.5 + 0.5 * rng.uniform();
    if (bar % 4 != 3) {
      const int* chord = kChords[bar % 4];
      for (int s = 0; s < 6; ++s) {
        pluck(x, at(t) + std::size_t(s) * 180, at(1.8), kNoteDelays[chord[s]], 0.16 * dyn, 0.9985, rng);
      }
      t += 1.0;
      for (int s = 0; s < 6; ++s) {
        pluck(x, at(t) + std::size_t(5 - s) * 150, at(0.9), kNoteDelays[chord[s]], 0.11 * dyn, 0.997, rng);
      }
      t += 0.5;
    } else {
      for (int k = 0; k < 8; ++k) {
        const int note = 5 + int(rng.next() % 24u);
        const bool muted = k % 3 == 0;
        pluck(x, at(t), at(muted ? 0.15 : 0.5), kNoteDelays[note], 0.45 * dyn, muted ? 0.97 : 0.996, rng);
        t += 0.25;
      }
    }
    ++bar;
  }

  // Peak at 0.9.
  double peak = 0.0;
  for (double v : x) peak = v > peak ? v : (-v > peak ? -v : peak);
  const double gain = peak > 0.0 ? 0.9 / peak : 1.0;

  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::fprintf(stderr, "make_reference_di: cannot write %s\n", argv[1]);
    return 1;
  }
  std::vector<unsigned char> bytes(x.size() * 4);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const float v = float(x[i] * gain);
    std::uint32_t u;
    static_assert(sizeof u == sizeof v);
    __builtin_memcpy(&u, &v, 4);
    for (int b = 0; b < 4; ++b) bytes[i * 4 + std::size_t(b)] = static_cast<unsigned char>(u >> (8 * b));
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok ? 0 : 1;
}
