/*
 * Checks the WaveNet runners against pinned outputs and against each other. The reference runner
 * has to give the pinned outputs bit for bit; the streamed runner, under each kernel this
 * processor offers, has to stay within a small gap relative to the peak. The helpers price a Work
 * for the very input they pass and hand arrays and head scale to one runner. Equal bits are asked
 * where the chain of operations is the same, as with chunked and whole runs, and a tolerance where
 * rounding may differ. Block sizes, activations, refusals, progress and stopping are checked as
 * well.
 */
#include "zumbralo/protocol/clo_dsp/wavenet.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "tests/protocol/clo_dsp/clo_fixtures.h"

namespace zumbralo::clo_dsp {
namespace {

using testing::firstArray;
using testing::fixtureText;
using testing::tinyWavenet;

// The same arguments repeat the same samples within one standard library, but the algorithm of
// normal_distribution is left to the library. Tests therefore compare two runs over this signal
// and never hold its results against stored numbers.
std::vector<double> seededSignal(std::size_t n, unsigned seed, double sigma = 0.3) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> d(0.0, sigma);
  std::vector<double> x(n);
  for (double& v : x) v = d(rng);
  return x;
}

// Goes through the public entry with no kernel named, unlike runWith. The Work is priced for this
// length of x, because total is what the run's units are counted towards.
std::vector<double> run(const WavenetModel& model, std::span<const double> x) {
  Work work{.total = wavenetCost(model.arrays, std::int64_t(x.size())), .onProgress = {}};
  return runWavenet(x, model.arrays, work, model.headScale);
}

// Compares bit patterns, which is stricter than ==: 0.0 and -0.0 differ, and a NaN matches only a
// NaN of the same bits. A failed ASSERT leaves this helper only, so the calling test goes on.
void expectSameBits(const std::vector<double>& a, const std::vector<double>& b, const char* what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i])) << what << " sample " << i;
  }
}

// The kernels the streamed runner can take on this processor.
std::vector<WavenetKernel> kernelsHere() {
  // The separate kernel is always in the list, so loops over it never run empty; the fused one
  // joins only where it is available.
  std::vector<WavenetKernel> k{WavenetKernel::separate};
  if (detail::fusedKernelAvailable()) k.push_back(WavenetKernel::fused);
  return k;
}

std::vector<double> runWith(WavenetKernel kernel, const WavenetModel& model, std::span<const double> x) {
  Work work{.total = wavenetCost(model.arrays, std::int64_t(x.size())), .onProgress = {}};
  return detail::runWavenetWith(kernel, x, model.arrays, work, model.headScale);
}

std::vector<double> runReference(const WavenetModel& model, std::span<const double> x) {
  Work work{.total = wavenetCost(model.arrays, std::int64_t(x.size())), .onProgress = {}};
  return detail::runWavenetReference(x, model.arrays, work, model.headScale);
}

// The largest difference relative to the output's peak.
double relativeGap(const std::vector<double>& a, const std::vector<double>& b) {
  // b is the yardstick: the peak is taken from b alone, and b needs at least as many samples as a.
  // A largest difference of 1e-12 against a peak of 2 gives 5e-13. When b is silent the plain
  // difference comes back, which avoids a division by zero.
  double gap = 0.0, peak = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    gap = std::max(gap, std::fabs(a[i] - b[i]));
    peak = std::max(peak, std::fabs(b[i]));
  }
  return peak > 0.0 ? gap / peak : gap;
}

TEST(CloWavenet, TheTestModelsGiveThePlainPythonReadingsOutputs) {
  const Json pinned = Json::parse(fixtureText("clone_small_outputs.json"));
  const auto small = parseModel(fixtureText("clone_small.nam"));
  EXPECT_EQ(small->headScale, 0.75);
  EXPECT_EQ(receptiveField(small->arrays), pinned["receptive_field"].get<std::int64_t>());
  struct Case {
    const char* model;
    const char* input;
    const char* output;
  };
  // The small model's widths (3 and 2) take the plain loops of the reference and the padded
  // 4-wide tiles of the streamed runner, the standard one's (16 and 8) the vector sums and the
  // 8-wide tiles; its input is long enough for every layer's four-sample pass.
  for (const Case c :
       {Case{"clone_small.nam", "input", "output"}, Case{"clone_standard.nam", "standard_input", "standard_output"}}) {
    const std::vector<double> x = testing::hexDoubles(pinned[c.input]);
    const std::vector<double> expected = testing::hexDoubles(pinned[c.output]);
    const auto model = parseModel(fixtureText(c.model));
    // The reference follows the plain reading's order of operations in IEEE doubles: equal bits.
    expectSameBits(runReference(*model, x), expected, c.model);
    // The streamed runner rounds its exponentials and fused products its own way.
    for (WavenetKernel kernel : kernelsHere()) {
      const std::vector<double> y = runWith(kernel, *model, x);
      // relativeGap reads expected at every index of y, so the lengths have to agree before it is
      // called.
      ASSERT_EQ(y.size(), expected.size()) << c.model;
      EXPECT_LT(relativeGap(y, expected), 1e-12) << c.model << " kernel " << int(kernel);
    }
  }
}

TEST(CloWavenet, TheStreamedRunnerGivesTheReferencesOutputsToRounding) {
  struct Case {
    const char* what;
    Json model;
  };
  Json leaky = tinyWavenet(16, {1, 3, 9, 27}, 3, 2);
  // One activation for each of the four dilations, so a single model runs the leaky, plain and
  // tanh kinds. The slope of 1.5 is there because a slope above 1 cannot be computed as the larger
  // of two values.
  firstArray(leaky)["activation"] =
      Json::array({"LeakyReLU", "ReLU", Json{{"type", "LeakyReLU"}, {"negative_slope", 1.5}}, "Tanh"});
  Json wide = tinyWavenet(64, {1, 2}, 1);
  // With kernel 3 and dilations doubling from 1 to 2048, the layers reach back 2 x 4095 = 8190
  // samples before the head adds its own. The history of a layer therefore has to carry over
  // several blocks, not just from the one before.
  Json twelve = tinyWavenet(12, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048}, 3, 3);
  std::vector<Case> cases{{"standard", Json::parse(fixtureText("clone_standard.nam"))},
                          {"small", Json::parse(fixtureText("clone_small.nam"))},
                          {"leaky kinds, head of 2 taps", leaky},
                          {"64 channels, kernel 1", wide},
                          {"12 channels, reach beyond a block", twelve}};
  // Lengths below a block, across block ends and of many blocks.
  for (const Case& c : cases) {
    const auto model = parseModel(c.model.dump());
    for (std::size_t n : {std::size_t(1), std::size_t(1000), std::size_t(5000), std::size_t(40000)}) {
      const std::vector<double> x = seededSignal(n, unsigned(n), 0.5);
      const std::vector<double> reference = runReference(*model, x);
      for (WavenetKernel kernel : kernelsHere()) {
        const std::vector<double> y = runWith(kernel, *model, x);
        ASSERT_EQ(y.size(), n);
        EXPECT_LT(relativeGap(y, reference), 1e-11) << c.what << " n " << n << " kernel " << int(kernel);
      }
    }
  }
}

TEST(CloWavenet, ManyWideLayersStreamInShorterBlocksWithinTheirBudget) {
  const auto standard = parseModel(fixtureText("clone_standard.nam"));
  EXPECT_EQ(streamBlockSamples(standard->arrays), kStreamBlockMost);
  EXPECT_LT(streamedRunnerBytes(standard->arrays), std::size_t(8) << 20);
  // 64 layers of 64 channels: blocks of 1024 would take 32 MB.
  const auto deep = parseModel(tinyWavenet(64, std::vector<int>(64, 1), 1).dump());
  // At one double per layer, channel and sample, 64 x 64 x 512 x 8 bytes make 16 MiB, half of what
  // blocks of 1024 need. The next check allows 4 MiB beyond the block budget.
  EXPECT_EQ(streamBlockSamples(deep->arrays), 512u);
  EXPECT_LT(streamedRunnerBytes(deep->arrays), kStreamBlockBytes + (std::size_t(4) << 20));
  // At 512 samples a block, 1500 samples make two full blocks and a last one of 476, so the
  // shorter block length is also tried with an incomplete end.
  const std::vector<double> x = seededSignal(1500, 61, 0.5);
  const std::vector<double> reference = runReference(*deep, x);
  for (WavenetKernel kernel : kernelsHere()) {
    EXPECT_LT(relativeGap(runWith(kernel, *deep, x), reference), 1e-11) << int(kernel);
  }
}

// The larger of z and slope x z equals the leaky rule only for slopes up to 1. With slope 1.5 and
// z = -1 it would give -1, where the sign test gives -1.5, so useMax is off in that row. The tanh
// rows at 25 and -25 expect exactly 1 and -1, which is what tanh rounds to that far out.
TEST(CloWavenet, ActivationsAsTheirKindsSay) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    bool isTanh, useMax;
    double slope, z, expected;
  };
  for (const Case c :
       {Case{true, false, 0.0, 25.0, 1.0}, Case{true, false, 0.0, -25.0, -1.0}, Case{true, false, 0.0, 0.0, 0.0},
        Case{true, false, 0.0, 20.0, std::tanh(20.0)}, Case{false, true, 0.2, -1.0, -0.2},
        Case{false, true, 0.2, 3.0, 3.0}, Case{false, true, 0.0, -4.0, 0.0},
        // slope 1.5: the sign test, not the larger of z and 1.5 z
        Case{false, false, 1.5, -1.0, -1.5}, Case{false, false, 1.5, 2.0, 2.0}, Case{false, false, -0.5, -2.0, 1.0}}) {
    EXPECT_EQ(act1(c.isTanh, c.useMax, c.slope, c.z), c.expected) << c.z << " slope " << c.slope;
  }
  // Doubles near tanh(0.3), about 0.29, lie 5.6e-17 apart, so this tolerance lets the result be
  // one step off but not two.
  EXPECT_NEAR(act1(true, false, 0.0, 0.3), std::tanh(0.3), 1e-16);
  // A NaN has to come through both kinds as a NaN and not turn into a plausible number. It equals
  // nothing, itself included, so the table's EXPECT_EQ could not hold these cases.
  EXPECT_TRUE(std::isnan(act1(false, true, 0.2, nan)));
  EXPECT_TRUE(std::isnan(act1(true, false, 0.0, nan)));
}

TEST(CloWavenet, RefusesAnInputWidthThatIsNotThePreviousArraysOutput) {
  Json model = tinyWavenet();
  firstArray(model)["input_size"] = 2;
  // A wider input needs one more weight per channel. With them the model gets through parseModel,
  // which is called outside the try block, so the refusal comes from the run itself.
  model["weights"].push_back(0.1);
  model["weights"].push_back(0.1);  // the rechannel's second column
  const auto parsed = parseModel(model.dump());
  const std::vector<double> x(10, 0.1);
  try {
    run(*parsed, x);
    // Reached only if nothing was thrown. The try block is used in place of EXPECT_THROW because
    // the text of the error is checked too.
    ADD_FAILURE() << "ran";
  } catch (const CloStateError& e) {
    EXPECT_STREQ(e.what(), "Bad state: WaveNet input_size 2 does not match its input (1 channels)");
  }
  Json conditioned = tinyWavenet(2, {1});
  firstArray(conditioned)["condition_size"] = 2;
  // The single layer has two channels, and a second condition value adds one weight for each of
  // them.
  conditioned["weights"].push_back(0.1);
  conditioned["weights"].push_back(0.1);
  try {
    run(*parseModel(conditioned.dump()), x);
    ADD_FAILURE() << "ran";
  } catch (const CloStateError& e) {
    // message() is the bare text; what() puts "Bad state: " in front of it, as the check above
    // shows.
    EXPECT_EQ(e.message(), "WaveNet condition_size != 1 not supported");
  }
  // An empty list of arrays is refused as well, so the run has no pass-through case that would
  // hand x back.
  Work work;
  EXPECT_THROW(runWavenet(x, {}, work, 1.0), CloStateError);
}

TEST(CloWavenet, AnOutputDependsOnlyOnTheReceptiveFieldBeforeIt) {
  const auto model = parseModel(fixtureText("clone_standard.nam"));
  const std::int64_t field = receptiveField(model->arrays);
  for (unsigned seed : {31u, 32u}) {
    const std::vector<double> x = seededSignal(20000, seed);
    const std::vector<double> whole = run(*model, x);
    // Whichever block a sample falls in, and wherever the chunk starts, its value is one chain
    // of operations: equal bits.
    // Chunks, each with its warm-up, give the whole run's bits from their start on.
    std::vector<double> joined;
    for (auto [start, end] :
         {std::pair<std::int64_t, std::int64_t>{0, 5000}, {5000, 5001}, {5001, 13000}, {13000, 20000}}) {
      // The chunk is fed the field's worth of samples before its start, or as many as exist, and
      // the outputs of this warm-up are dropped below. If the field were 4000, the chunk from 5001
      // would begin at 1001 and its first 4000 outputs would be skipped. With less warm-up the
      // first samples kept would be computed without their full past.
      const std::int64_t warm = std::max<std::int64_t>(start - field, 0);
      const std::span<const double> in(x.data() + warm, std::size_t(end - warm));
      const std::vector<double> y = run(*model, in);
      joined.insert(joined.end(), y.begin() + (start - warm), y.end());
    }
    expectSameBits(joined, whole, "chunks");

    std::vector<double> changed = x;
    // One changed input may show only from its own index up to the field's length later. A
    // difference before 10000 would mean that an output looks ahead; one after the field would
    // mean that receptiveField is too small and that chunks cut by it would go wrong.
    changed[10000] += 0.5;
    const std::vector<double> other = run(*model, changed);
    std::size_t lastChanged = 0;
    for (std::size_t t = 0; t < x.size(); ++t) {
      if (t < 10000 || t > std::size_t(10000 + field)) {
        ASSERT_EQ(other[t], whole[t]) << t;
      }
      if (other[t] != whole[t]) lastChanged = t;
    }
    EXPECT_NE(other[10000], whole[10000]);
    // The far end of the field reaches back through the first tap of every layer, a product too
    // small to show; well inside it the change shows.
    EXPECT_GT(lastChanged, std::size_t(10000 + field / 2));
  }
}

TEST(CloWavenet, TheFourSamplePassTheSinglePassAndTheBaselineCodeAgreeBitForBit) {
  const auto model = parseModel(fixtureText("clone_small.nam"));
  const auto standard = parseModel(fixtureText("clone_standard.nam"));
  std::mt19937 rng(41);
  for (const LayerArray* array : {&model->arrays[0], &model->arrays[1], &standard->arrays[0], &standard->arrays[1]}) {
    const auto C = std::size_t(array->channels);
    const std::size_t n = 5000;
    // x has one value per sample. The layer's input, output and head sums have C values per sample
    // side by side, so channel i of sample t lies at t * C + i.
    const std::vector<double> x = seededSignal(n, 42), in = seededSignal(n * C, 43, 1.0);
    for (const Layer& layer : array->layers) {
      const FastLayer fast(layer);
      // One scratch buffer serves all three ways and is not cleared between ranges, so no pass may
      // count on what it finds there.
      std::vector<double> scratch(8 * C);
      std::vector<std::vector<double>> outs, accs;
      for (int way = 0; way < 3; ++way) {
        // The head sums start at 0.25 because from zero a pass that overwrites them would give the
        // same numbers as one that adds to them.
        std::vector<double> out(n * C, 0.0), acc(n * C, 0.25);
        // Ranges of every length mod 4, starting inside and outside the first taps' reach.
        std::size_t start = 0;
        std::uniform_int_distribution<std::size_t> step(1, 700);
        // Each way draws its own seed and so cuts the samples at other places. Equal bits then
        // also show that the result does not depend on where ranges begin and end.
        std::mt19937 cuts(rng());
        while (start < n) {
          const std::size_t end = std::min(n, start + step(cuts));
          if (way == 0) layerRange(fast, start, end, x.data(), in.data(), out.data(), acc.data(), scratch.data());
          if (way == 1)
            detail::layerRangeOneByOne(fast, start, end, x.data(), in.data(), out.data(), acc.data(), scratch.data());
          if (way == 2)
            detail::layerRangeBaselineOnly(fast, start, end, x.data(), in.data(), out.data(), acc.data(),
                                           scratch.data());
          start = end;
        }
        outs.push_back(out);
        accs.push_back(acc);
      }
      expectSameBits(outs[1], outs[0], "one by one");
      expectSameBits(outs[2], outs[0], "baseline");
      expectSameBits(accs[1], accs[0], "head sums");
      // And the single-sample form of one sample.
      std::vector<double> out(n * C, 0.0), acc(n * C, 0.25);
      layerSample(fast, 3, x.data(), in.data(), out.data(), acc.data(), scratch.data());
      for (std::size_t i = 0; i < C; ++i) EXPECT_EQ(out[3 * C + i], outs[0][3 * C + i]);
    }
  }
}

TEST(CloWavenet, PricesAndReportsItsWorkPerBlock) {
  const auto model = parseModel(fixtureText("clone_standard.nam"));
  // 16 + 10 x 1840 + 144 for the first array, 128 + 8 + 10 x 664 + 10 for the second, 1 for the output.
  EXPECT_EQ(wavenetCost(model->arrays, 1), 25347.0);
  // The price has no fixed part: it grows strictly with the number of samples. These counts are
  // whole numbers far below 2^53, so doubles hold them exactly and EXPECT_EQ is fair.
  EXPECT_EQ(wavenetCost(model->arrays, 40000), 25347.0 * 40000);
  const std::vector<double> x = seededSignal(100000, 51);
  std::vector<double> reports;
  Work work{.total = wavenetCost(model->arrays, 100000), .onProgress = [&](double f) { reports.push_back(f); }};
  runWavenet(x, model->arrays, work, model->headScale);
  EXPECT_EQ(work.done, work.total);
  // Every 16384 samples and at the end.
  EXPECT_EQ(reports.size(), 7u);
  // Equal bits can be asked here: done and total are exact multiples of the same price per sample,
  // so their quotient rounds to the same double as 16384 / 100000.
  EXPECT_EQ(reports.front(), 16384.0 / 100000.0);
  EXPECT_EQ(reports.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  // The reference adds its units layer by layer, to the same total.
  Work plain{.total = work.total, .onProgress = {}};
  detail::runWavenetReference(x, model->arrays, plain, model->headScale);
  EXPECT_EQ(plain.done, plain.total);

  std::atomic<bool> stop{false};
  int calls = 0;
  // The fifth report raises the flag from inside the run, and the runner has to see it before it
  // reports again. A sixth call would set the flag back to false, since the expression is true for
  // the fifth call only.
  Work stopped{.total = work.total, .onProgress = [&](double) { stop = ++calls == 5; }, .stop = &stop};
  EXPECT_THROW(runWavenet(x, model->arrays, stopped, model->headScale), CloWorkStopped);
  EXPECT_EQ(calls, 5) << "stopped at the next block";
}

}  // namespace
}  // namespace zumbralo::clo_dsp
