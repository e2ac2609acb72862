// The conversion of a neural amp model into a clone as the application runs it: the converter
// behind `namConverterProvider`, and the tracked conversion that drives the import record,
// applies the user's level options and asks the user to review a very large boost.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoroTask>

#include "zumbralo/protocol/clone_conversion.h"
#include "zumbralo/protocol/clone_level.h"
#include "zumbralo/protocol/clone_profile.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// Turns a model's text into a clone. It reports progress through `onProgress` (which may be
// empty) and fails with `CloConversionCancelled` once the token is cancelled,
// `CloConversionTimeout` when it runs too long, or the error that stopped it.
using NamConverter = std::function<QCoro::Task<CloProfile>(
    std::string namJson, std::shared_ptr<CloCancelToken> cancelToken,
    std::function<void(CloConversionProgress)> onProgress)>;

// The clone generator of clone_generator.h on the container's clock and data assets, with the
// 30-minute time-out; tests put scripted converters in its place.
extern const Provider<NamConverter> namConverterProvider;
// Whether the converter reports progress: decides whether the stall timer runs before the first
// report, and the progress dialog's hint.
extern const Provider<bool> namConverterReportsProgressProvider;

// The boost at or above which the user reviews the level before the clone is uploaded.
inline constexpr double kCloReviewBoostDb = 20;

// The user's answer to a boost review: the same options to go on, other options, or none to
// cancel.
using CloLevelReview = std::function<QCoro::Task<std::optional<CloLevelOptions>>(CloLevelReport, CloLevelOptions)>;

// Starts the import record, converts the model and applies the level step; the callers end the
// record. Errors of the converter pass unchanged; a dismissed review fails with
// `CloConversionCancelled`; a clone whose level or filter B is not a finite number fails with
// the state error "the clone's level could not be measured".
QCoro::Task<CloProfile> convertNamTracked(ProviderContainer& container, std::string namJson, CloLevelOptions options,
                                          CloLevelReview askLevel);

}  // namespace zumbralo
