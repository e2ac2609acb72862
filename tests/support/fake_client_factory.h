// A platform-client factory for tests: makes a scripted fake for every call and remembers each
// one it made, so a test can reach the client behind a transport the code under test built.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "zumbralo/platform/fake_midi_port_client.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo {

template <typename Fake, typename Interface>
struct FakeClientFactory {
  std::function<void(Fake&)> script;
  std::vector<Fake*> made;

  std::function<std::unique_ptr<Interface>(std::shared_ptr<Clock>)> factory() {
    return [this](std::shared_ptr<Clock> clock) -> std::unique_ptr<Interface> {
      auto fake = std::make_unique<Fake>(std::move(clock));
      if (script) script(*fake);
      made.push_back(fake.get());
      return fake;
    };
  }
};

}  // namespace zumbralo
