// The tracked conversion with scripted converters: the import record it drives, the boost
// review and the clones it refuses.
#include "zumbralo/state/nam_conversion.h"


#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/clock_environment.h"
#include "tests/support/scripted_converter.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/clone_import.h"
#include "zumbralo/state/preset_state.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test_support::ConverterScript;
using test_support::sampleClone;
using test_support::start;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// asked records the questions in order; answers are used up from the front, and nullopt among them
// is a dismissed review.
struct Review {
  std::vector<std::pair<CloLevelReport, CloLevelOptions>> asked;
  std::vector<std::optional<CloLevelOptions>> answers;
};

// The parameters are taken by value so that they live in the coroutine frame. With no scripted
// answer left the proposed options go back unchanged, which accepts the boost.
QCoro::Task<std::optional<CloLevelOptions>> answerReview(std::shared_ptr<Review> review, CloLevelReport report,
                                                         CloLevelOptions options) {
  review->asked.emplace_back(report, options);
  std::optional<CloLevelOptions> answer = options;
  if (!review->answers.empty()) {
    answer = review->answers.front();
    review->answers.erase(review->answers.begin());
  }
  co_return answer;
}

class NamConversionTest : public ::testing::Test {
 protected:
  // The container goes first, so that what its disposal leaves on the clock can run out while the
  // other members still exist.
  ~NamConversionTest() override {
    container.reset();
    test_support::runUntilIdle(*clock);
  }
  CloLevelReview askLevel() {
    return [r = review](CloLevelReport report, CloLevelOptions options) { return answerReview(r, report, options); };
  }
  std::shared_ptr<test_support::Outcome<CloProfile>> convert(CloLevelOptions options) {
    return start(clock, convertNamTracked(*container, "{\"model\":1}", options, askLevel()));
  }
  // Bounded by ten minutes of virtual time, so a conversion that hangs fails the test.
  void finish(const std::shared_ptr<test_support::Outcome<CloProfile>>& out) {
    test_support::runUntil(*clock, [&] { return out->done; }, 10min);
    ASSERT_TRUE(out->done);
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<ConverterScript> script = std::make_shared<ConverterScript>();
  std::shared_ptr<Review> review = std::make_shared<Review>();
  // Must stay declared after clock and script, which its initialiser uses: members are initialised
  // in order of declaration.
  std::unique_ptr<ProviderContainer> container = std::make_unique<ProviderContainer>(
      std::vector<Override>{overrideClock(clock), test_support::scriptedConverter(clock, script)});
};

TEST_F(NamConversionTest, TheDefaultConverterIsTheCloneGenerator) {
  // Without the scripted converter: the reference DI from the data assets, then the model reader.
  auto assets = std::make_shared<MemoryAssetBundle>();
  ProviderContainer bare{{overrideClock(clock), assetBundleProvider.overrideWithValue(std::shared_ptr<AssetBundle>(assets))}};
  const auto missing = start(clock, convertNamTracked(bare, "{}", kCloLevelNoChange, askLevel()));
  ASSERT_TRUE(missing->done);
  EXPECT_EQ(missing->error, "asset not found: assets/data/nam_reference_di_44100.f32");
  // 44100 samples of 4 bytes let the second conversion get past the asset and fail on the model
  // instead.
  assets->put("assets/data/nam_reference_di_44100.f32", std::string(4 * 44100, '\0'));
  const auto refused = start(clock, convertNamTracked(bare, "{}", kCloLevelNoChange, askLevel()));
  ASSERT_TRUE(refused->done);
  EXPECT_EQ(refused->error, "invalid .nam: the model's \"weights\" is missing");
  EXPECT_EQ(assets->reads("assets/data/nam_reference_di_44100.f32"), 2);
  EXPECT_FALSE(bare.read(namConverterReportsProgressProvider));
}

TEST_F(NamConversionTest, DrivesTheImportRecordAndReturnsTheLeveledClone) {
  // Each delay counts from the step before: 0.1 is reported at 1 s, 0.5 at 5 s and 0.9 at 9 s, so
  // the advance by 5 s below lands on 0.5.
  script->progress = {{1s, 0.1}, {4s, 0.5}, {4s, 0.9}};
  script->profile = sampleClone(-15);
  const auto out = convert({.normalize = true, .trimDb = -2});
  EXPECT_EQ(container->read(presetLoadStatusProvider), "Converting NAM…");
  ASSERT_TRUE(container->read(cloneImportProvider));
  EXPECT_EQ(container->read(cloneImportProvider)->phase, ImportPhase::converting);
  clock->advance(5s);
  EXPECT_EQ(container->read(cloneImportProvider)->convertFraction, 0.5);
  EXPECT_TRUE(container->read(cloneImportProvider)->convertRemaining) << "4 s and 40 % give an estimate";
  finish(out);
  ASSERT_EQ(out->error, "");
  EXPECT_EQ(script->lastModel, "{\"model\":1}");
  EXPECT_TRUE(review->asked.empty()) << "a boost of 6 dB is not reviewed";
  // -15 raised by 6 dB to the stock level of -9, then trimmed by 2 dB, gives -11.
  EXPECT_NEAR(out->value->levelProbe.loudness, -11, 1e-9);
  EXPECT_EQ(out->value->levelNote, "Normalized to stock level (+6 dB), trim -2 dB");
  EXPECT_TRUE(container->read(cloneImportProvider)) << "its callers end the record";
}

TEST_F(NamConversionTest, ABoostOfTwentyDecibelsOrMoreIsReviewed) {
  struct Case {
    const char* what;
    double loudness;
    std::vector<std::optional<CloLevelOptions>> answers;
    int asked;
    std::optional<CloLevelOptions> applied;  // none: cancelled
  };
  const CloLevelOptions on{.normalize = true, .trimDb = 0};
  const CloLevelOptions off{.normalize = false, .trimDb = 0};
  const CloLevelOptions trimmed{.normalize = true, .trimDb = -3};
  for (const Case& c : {
           Case{"-30 LUFS asks, the same options go on", -30, {on}, 1, on},
           Case{"-28.9 LUFS does not ask", -28.9, {}, 0, on},
           Case{"normalising turned off is applied without a further question", -30, {off}, 1, off},
           Case{"a new trim with normalising on asks again", -30, {trimmed, trimmed}, 2, trimmed},
           Case{"a dismissed review cancels", -30, {std::nullopt}, 1, std::nullopt},
       }) {
    SCOPED_TRACE(c.what);
    script->profile = sampleClone(c.loudness, 0.01);
    // The cases share one container and one review, so the questions and answers of the last case
    // must be replaced. Its import record is not ended here; the next conversion starts over it.
    review->asked.clear();
    review->answers = c.answers;
    const auto out = convert(on);
    finish(out);
    EXPECT_EQ(static_cast<int>(review->asked.size()), c.asked);
    if (!review->asked.empty()) {
      EXPECT_NEAR(*review->asked[0].first.normalizeDb, 21, 1e-9);
      EXPECT_EQ(review->asked[0].second, on);
      EXPECT_EQ(container->read(cloneImportProvider)->convertFraction, 1.0) << "shown complete while asked";
    }
    if (!c.applied) {
      EXPECT_TRUE(out->errorAs<CloConversionCancelled>()) << out->error;
      continue;
    }
    ASSERT_EQ(out->error, "");
    // The expected clone is the scripted profile levelled once with the last answer, so levelling
    // it twice or with the options first asked about would show.
    EXPECT_EQ(*out->value, applyCloLevel(script->profile, *c.applied));
  }
}

TEST_F(NamConversionTest, AClipWhoseLevelIsNotANumberFailsBeforeAnyBlob) {
  struct Case {
    const char* what;
    CloProfile profile;
    CloLevelOptions options;
  };
  // Loudness and peak are finite here; a single NaN among the taps must be enough to refuse the
  // clone.
  CloProfile nanTap = sampleClone(-12);
  nanTap.arrayB[7] = std::numeric_limits<float>::quiet_NaN();
  // Options that change nothing do not excuse a bad measurement, and an infinite peak is refused
  // like a NaN.
  for (const Case& c : {Case{"loudness", sampleClone(kNan), {.normalize = true, .trimDb = 0}},
                        Case{"loudness, not normalised", sampleClone(kNan), kCloLevelNoChange},
                        Case{"peak", sampleClone(-12, std::numeric_limits<double>::infinity()), kCloLevelNoChange},
                        Case{"trim", sampleClone(-12), {.normalize = false, .trimDb = kNan}},
                        Case{"a tap of filter B", nanTap, kCloLevelNoChange}}) {
    SCOPED_TRACE(c.what);
    script->profile = c.profile;
    review->asked.clear();
    const auto out = convert(c.options);
    finish(out);
    EXPECT_EQ(out->error, "Bad state: the clone's level could not be measured");
    EXPECT_TRUE(review->asked.empty());
  }
}

TEST_F(NamConversionTest, CancelFromTheRecordStopsTheConverter) {
  script->progress = {{1s, 0.1}};
  // Keeps the converter running after its last step, so that the cancel is what ends it.
  script->untilCancelled = true;
  const auto out = convert(kCloLevelNoChange);
  clock->advance(2s);
  EXPECT_FALSE(out->done);
  // The clock does not move after this, so the cancel must end the conversion within the call. The
  // record stays, marked as cancelling.
  container->notifier(cloneImportProvider).cancel();
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->error, "NAM conversion cancelled");
  EXPECT_TRUE(container->read(cloneImportProvider)->isCancelling);
}

}  // namespace
}  // namespace zumbralo
