// Sets a pitch model's starting point on a block: its values one after another through the
// ordinary parameter edit, each after the one before has finished. The values belong to one
// model, so the run stops as soon as the block holds another model, the preset changes or a
// preset starts loading.
#pragma once

#include <cstdint>
#include <functional>

#include <QCoroTask>

#include "zumbralo/model/qor/qor_pitch_models.h"

namespace zumbralo {

class ProviderContainer;

// One parameter write: the block, the parameter's alg id and its value.
using QorParameterWrite = std::function<QCoro::Task<void>(int block, std::int64_t parameter, double value)>;

// Writes the point's values in their stored order; gives how many were written. `write` is
// `setParameter` unless a test passes its own.
QCoro::Task<int> qorApplyPitchStartingPoint(ProviderContainer& container, int block, QorPitchStartingPoint point,
                                            QorParameterWrite write = {});

}  // namespace zumbralo
