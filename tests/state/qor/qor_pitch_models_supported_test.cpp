/*
 * Checks that pitch model support is off by default, turns on when the feature provider grants
 * that feature, and reaches listeners when the grant changes.
 */
#include "zumbralo/state/qor/qor_pitch_models_supported.h"

#include <vector>

#include <gtest/gtest.h>

#include "zumbralo/state/qor/qor_feature_providers.h"

namespace zumbralo {
namespace {

TEST(QorPitchModelsSupported, FollowsThePitchModelsFeature) {
  ProviderContainer plain;
  EXPECT_FALSE(plain.read(qorPitchModelsSupportedProvider));

  ProviderContainer c({qorFeatureProvider.overrideWith(
      [](Ref&, const QorFeature& f) { return f == QorFeature::pitchModels; })});
  EXPECT_TRUE(c.read(qorPitchModelsSupportedProvider));

  StateProvider<bool> pitchOn("pitchOn", false);
  // Watching pitchOn inside the override makes the feature depend on it, so one set() has to
  // travel through both providers.
  ProviderContainer d({qorFeatureProvider.overrideWith([&pitchOn](Ref& ref, const QorFeature& f) {
    return f == QorFeature::pitchModels && ref.watch(pitchOn);
  })});
  std::vector<bool> seen;
  auto sub = d.listen(qorPitchModelsSupportedProvider, [&seen](const bool*, const bool& now) { seen.push_back(now); });
  d.set(pitchOn, true);
  // One entry only: listening does not report the initial false.
  EXPECT_EQ(seen, (std::vector<bool>{true}));
  EXPECT_TRUE(d.read(qorPitchModelsSupportedProvider));
}

}  // namespace
}  // namespace zumbralo
