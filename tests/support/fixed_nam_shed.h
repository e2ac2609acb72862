// A shed poll whose state a view test fixes: it still attaches and detaches its pollers, and
// shows the given bits whatever the pedal says.
#pragma once

#include <memory>

#include "zumbralo/state/nam/nam_shed.h"

namespace zumbralo::test_support {

class FixedNamShed final : public NamShedNotifier {
 public:
  explicit FixedNamShed(int bits) : bits_(bits) {}
  int build(Ref& ref) override {
    (void)NamShedNotifier::build(ref);
    return bits_;
  }

 private:
  int bits_;
};

inline Override namShedFixed(int bits) {
  return namShedProvider.overrideWith([bits] { return std::make_unique<FixedNamShed>(bits); });
}

}  // namespace zumbralo::test_support
