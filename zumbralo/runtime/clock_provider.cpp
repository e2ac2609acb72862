#include "zumbralo/runtime/clock_provider.h"

namespace zumbralo {

Provider<std::shared_ptr<Clock>> clockProvider("clockProvider",
                                               [](Ref&) -> std::shared_ptr<Clock> { return std::make_shared<RealClock>(); });

Override overrideClock(Clock& clock) {
  // Not owned: the test's clock outlives the container.
  return clockProvider.overrideWithValue(std::shared_ptr<Clock>(&clock, [](Clock*) {}));
}

}  // namespace zumbralo
