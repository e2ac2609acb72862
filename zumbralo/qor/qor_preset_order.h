// Stand-in for the preset-order codec, as far as the operations batch uses it: the read 12 37
// with its parser and the token write 11 37 01. The full codec replaces this file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

struct QorPresetOrder {
  // Entry i is the stored slot shown at position i; a permutation of 0..49.
  std::vector<int> order;
  bool flag = false;

  // The CRC-8 of the order, which proves to the pedal that a write follows a read.
  int token() const;

  bool operator==(const QorPresetOrder&) const = default;
};

// [12 37]
Bytes qorPresetOrderRequest();
// Throws FormatError "12 37: short reply", "12 37: version <n>", "12 37: not a permutation" or
// "12 37: CRC".
QorPresetOrder parseQorPresetOrder(std::span<const std::uint8_t> reply);
// [11 37 01 token] + the 50 entries. Throws ArgumentError "map: not a permutation of 0..49".
Bytes qorOrderWrite(int token, const std::vector<int>& order);

}  // namespace zumbralo
