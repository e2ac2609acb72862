// The application's one clock in the state container. The app uses the real clock; tests and
// benchmarks override it with a VirtualClock they own.
#pragma once

#include <memory>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

extern Provider<std::shared_ptr<Clock>> clockProvider;

// Overrides clockProvider with a clock the caller keeps alive for the container's life.
Override overrideClock(Clock& clock);

}  // namespace zumbralo
