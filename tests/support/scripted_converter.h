// A clone converter that the tests script in place of `namConverterProvider`: it reports the
// given fractions at the given times on the container's clock, then returns its clone, fails
// with a text, times out, or waits until it is cancelled. A cancel shows at its next step.
//   auto script = std::make_shared<test_support::ConverterScript>();
//   ProviderContainer container({overrideClock(clock), test_support::scriptedConverter(clock, script)});
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoroTask>

#include "zumbralo/protocol/clone_conversion.h"
#include "zumbralo/protocol/clone_profile.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/state/nam_conversion.h"

namespace zumbralo::test_support {

// A clone at the given loudness, its peak at full scale, with small taps everywhere.
inline CloProfile sampleClone(double loudness, double peak = 1.0) {
  CloProfile p;
  p.levelProbe = {.loudness = loudness, .peak = peak};
  p.gains = {0.5, 1.5, 0.25, 2};
  p.arrayA.assign(CloProfile::kArrayATaps, 0.0f);
  p.arrayA[0] = 1.0f;
  for (int i = 0; i < CloProfile::kArrayBTaps; ++i) p.arrayB.push_back(0.5f / static_cast<float>(i + 1));
  return p;
}

struct ConverterScript {
  // Each (delay after the previous step, fraction) is reported in turn.
  std::vector<std::pair<Millis, double>> progress{};
  CloProfile profile = sampleClone(-12);
  std::optional<std::string> failure{};
  bool timeout = false;
  // Waits after the progress until the token is cancelled.
  bool untilCancelled = false;

  int calls = 0;
  std::string lastModel{};
};

inline QCoro::Task<CloProfile> runScript(std::shared_ptr<Clock> clock, std::shared_ptr<ConverterScript> script,
                                         std::string model, std::shared_ptr<CloCancelToken> token,
                                         std::function<void(CloConversionProgress)> onProgress) {
  ++script->calls;
  script->lastModel = std::move(model);
  const auto check = [&token] {
    if (token && token->isCancelled()) throw CloConversionCancelled();
  };
  check();
  for (const auto& [delay, fraction] : script->progress) {
    co_await clock->sleep(delay);
    check();
    if (onProgress) onProgress(CloConversionProgress{fraction, CloConversionStage::inference});
  }
  if (script->untilCancelled && token) {
    Completer<void> cancelled;
    const std::function<void()> remove = token->onCancel([cancelled]() mutable { cancelled.complete(); });
    co_await cancelled;
    remove();
  }
  check();
  if (script->failure) throw std::runtime_error(*script->failure);
  if (script->timeout) throw CloConversionTimeout(std::chrono::minutes(30), true);
  CloProfile profile = script->profile;  // QCoro would move the script's own out
  co_return profile;
}

inline Override scriptedConverter(std::shared_ptr<Clock> clock, std::shared_ptr<ConverterScript> script) {
  return namConverterProvider.overrideWithValue(
      NamConverter([clock, script](std::string model, std::shared_ptr<CloCancelToken> token,
                                   std::function<void(CloConversionProgress)> onProgress) {
        return runScript(clock, script, std::move(model), std::move(token), std::move(onProgress));
      }));
}

}  // namespace zumbralo::test_support
