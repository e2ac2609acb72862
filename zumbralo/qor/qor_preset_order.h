// The order of the 50 user presets on a custom-firmware pedal: the read 12 37 and its reply,
// the write 11 37 01 with the token that proves the order was read first, and the permutation
// helpers the preset order editor builds a new order with.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

inline constexpr int kQorOrderSlots = 50;

struct QorPresetOrder {
  // Entry i is the stored slot shown at position i; a permutation of 0..49.
  std::vector<int> order;
  // Carried from the reply, not acted on.
  bool flag = false;

  // qorCrc8 of the order: the token of the write that replaces it.
  int token() const;

  bool operator==(const QorPresetOrder&) const = default;
};

// [12 37]
Bytes qorPresetOrderRequest();
// Throws FormatError "12 37: short reply", "12 37: version <n>", "12 37: not a permutation" or
// "12 37: CRC".
QorPresetOrder parseQorPresetOrder(std::span<const std::uint8_t> reply);
// The reply the parser reads back (the virtual pedal's answer).
Bytes buildQorPresetOrderReply(const QorPresetOrder& order);

// [11 37 01 token] and the 50 entries. Throws ArgumentError "map: not a permutation of 0..49";
// only the token's low byte is sent.
Bytes qorOrderWrite(int token, const std::vector<int>& order);

// CRC-8/SMBUS over the low byte of each value.
int qorCrc8(std::span<const int> values);
bool qorOrderIsPermutation(std::span<const int> values);
std::vector<int> qorOrderIdentity();

// Entry i of the result is the entry of `list` at position permutation[i]. Throws ArgumentError
// when the permutation does not have the list's length or names a position it does not have.
template <typename T>
std::vector<T> qorOrderApply(const std::vector<T>& list, std::span<const int> permutation);

// The permutation that undoes `permutation`: i at position permutation[i]. Throws ArgumentError
// unless it is a permutation of 0..n-1.
std::vector<int> qorOrderInverse(std::span<const int> permutation);

// The order that moves the preset at position `from` to before the one at position `to` (50:
// to the end). Throws RangeError for `from` outside 0..49 or `to` outside 0..50.
std::vector<int> qorOrderInsert(int from, int to);

// ---- implementation ----

namespace detail {
// Throws the ArgumentError of qorOrderApply.
void checkOrderFits(std::size_t listSize, std::span<const int> permutation);
}  // namespace detail

template <typename T>
std::vector<T> qorOrderApply(const std::vector<T>& list, std::span<const int> permutation) {
  detail::checkOrderFits(list.size(), permutation);
  std::vector<T> applied;
  applied.reserve(permutation.size());
  for (const int position : permutation) applied.push_back(list[static_cast<std::size_t>(position)]);
  return applied;
}

}  // namespace zumbralo
