/*
 * Gives each container one RealClock, made at the first read and then shared, unless overrideClock
 * supplies another.
 */
#include "zumbralo/runtime/clock_provider.h"

namespace zumbralo {

Provider<std::shared_ptr<Clock>> clockProvider("clockProvider",
                                               [](Ref&) -> std::shared_ptr<Clock> { return std::make_shared<RealClock>(); });

Override overrideClock(std::shared_ptr<Clock> clock) { return clockProvider.overrideWithValue(std::move(clock)); }

}  // namespace zumbralo
