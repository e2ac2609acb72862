// A tone picked on the model service for a slot, as the slot upload gets it: the tone and model
// it came from, the downloaded file (in memory only), its file name and the name the slot asks
// for.
#pragma once

#include <string>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/t3k/t3k_attribution.h"
#include "zumbralo/t3k/t3k_models.h"

namespace zumbralo {

struct T3kPick {
  QorKind kind = QorKind::ir;
  T3kTone tone{};
  T3kModel model{};
  Bytes bytes{};
  std::string fileName{};
  std::string slotName{};

  T3kAttribution attributionFor(const std::string& slotName) const { return T3kAttribution::of(tone, model, slotName); }
  bool operator==(const T3kPick&) const = default;
};

}  // namespace zumbralo
