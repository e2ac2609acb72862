/*
 * Turns a NAM model's text into a clone and brings it to the level the options ask for.
 * convertNamTracked opens the import record, hands its cancel token to the provided converter and
 * feeds progress reports back into the record. The level measured on the result then decides
 * whether askLevel is consulted before applyCloLevel makes the profile that is returned.
 */
#include "zumbralo/state/nam_conversion.h"

#include <cmath>
#include <utility>

#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/state/clone_generator.h"
#include "zumbralo/state/clone_import.h"
#include "zumbralo/state/preset_state.h"

namespace zumbralo {

const Provider<NamConverter> namConverterProvider("namConverterProvider", [](Ref& ref) {
  const CloGenerator generator(ref.watch(clockProvider), ref.watch(assetBundleProvider));
  // The generator is copied into the converter, which is still called after this function has
  // returned.
  return NamConverter([generator](std::string namJson, std::shared_ptr<CloCancelToken> cancelToken,
                                  std::function<void(CloConversionProgress)> onProgress) {
    return generator.fromNam(std::move(namJson), std::move(cancelToken), std::move(onProgress));
  });
});

const Provider<bool> namConverterReportsProgressProvider("namConverterReportsProgressProvider",
                                                         [](Ref&) { return false; });

QCoro::Task<CloProfile> convertNamTracked(ProviderContainer& container, std::string namJson, CloLevelOptions options,
                                          CloLevelReview askLevel) {
  CloneImportController& imports = container.notifier(cloneImportProvider);
  const std::shared_ptr<CloCancelToken> token =
      imports.beginConversion(container.read(namConverterReportsProgressProvider));
  container.set(presetLoadStatusProvider, std::optional<std::string>("Converting NAM…"));
  const NamConverter convert = container.read(namConverterProvider);
  // The record may be ended (and the notifier replaced) while the converter runs: each report
  // finds the current one.
  std::function<void(CloConversionProgress)> onProgress = [&container](CloConversionProgress progress) {
    container.notifier(cloneImportProvider).reportConversion(progress);
  };
  CloProfile profile = co_await convert(std::move(namJson), token, std::move(onProgress));
  // A level that is not a number would make every gain below one too, and filter B with it.
  requireCloLevelMeasured(profile);

  const double boost = kCloStockLoudness - profile.levelProbe.loudness;
  // Changed options lead to a new report and a new question, since `boost` comes from the probe
  // alone and stays the same. The loop ends when the answer equals the options asked about, or
  // when it turns normalize off.
  while (options.normalize) {
    CloLevelReport report = planCloLevel(profile.levelProbe, options);
    report.normalizeDb = boost;
    if (!(boost >= kCloReviewBoostDb)) break;
    container.notifier(cloneImportProvider).pauseForReview();
    const std::optional<CloLevelOptions> answer = co_await askLevel(report, options);
    if (!answer) throw CloConversionCancelled();
    if (*answer == options) break;
    options = *answer;
  }
  CloProfile leveled = applyCloLevel(profile, options);
  // The level step yields a new profile, so the check made on the converter's result does not
  // cover it.
  requireCloLevelMeasured(leveled);
  co_return leveled;
}

}  // namespace zumbralo
