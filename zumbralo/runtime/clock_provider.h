// The application's one clock in the state container. The app uses the real clock; tests and
// benchmarks override it with a VirtualClock they share with the container.
#pragma once

#include <memory>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

extern Provider<std::shared_ptr<Clock>> clockProvider;

// Overrides clockProvider with the caller's clock; whatever the container builds on it keeps
// its share of it.
Override overrideClock(std::shared_ptr<Clock> clock);

}  // namespace zumbralo
