// What the Qor controller stored after probing the connected pedal: whether it keeps long slot
// names, how many user IR and clone slots it has, and its info (none on stock firmware).
#pragma once

#include <optional>

#include "zumbralo/qor/qor_info.h"

namespace zumbralo {

struct QorCapabilities {
  bool longNames = false;
  int irSlots = 5;
  int cloneSlots = 5;
  std::optional<QorInfo> info;

  bool operator==(const QorCapabilities&) const = default;
};

}  // namespace zumbralo
