// A Qor controller whose state the test publishes, in place of one that probes a pedal.
#pragma once

#include <utility>

#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {

class ScriptedQorController final : public QorController {
 public:
  void publish(QorState state) { setState(std::move(state)); }
};

}  // namespace zumbralo
