#include "zumbralo/qor/qor_preset_order.h"

#include <algorithm>

#include "zumbralo/protocol/crc.h"

namespace zumbralo {
namespace {

constexpr std::size_t kOrderAt = 5;
constexpr std::size_t kReplyBytes = kOrderAt + kQorOrderSlots;

// Whether the values are 0..n-1, each once.
bool coversEveryPosition(std::span<const int> values) {
  std::vector<bool> seen(values.size(), false);
  for (const int v : values) {
    if (v < 0 || static_cast<std::size_t>(v) >= values.size() || seen[static_cast<std::size_t>(v)]) return false;
    seen[static_cast<std::size_t>(v)] = true;
  }
  return true;
}

}  // namespace

int QorPresetOrder::token() const { return qorCrc8(order); }

Bytes qorPresetOrderRequest() { return {0x12, 0x37}; }

QorPresetOrder parseQorPresetOrder(std::span<const std::uint8_t> reply) {
  if (reply.size() < kReplyBytes || reply[0] != 0x12 || reply[1] != 0x37) throw FormatError("12 37: short reply");
  if (reply[2] != 1) throw FormatError("12 37: version " + std::to_string(reply[2]));
  const std::vector<int> order(reply.begin() + kOrderAt, reply.begin() + kReplyBytes);
  if (!qorOrderIsPermutation(order)) throw FormatError("12 37: not a permutation");
  if (qorCrc8(order) != reply[4]) throw FormatError("12 37: CRC");
  return QorPresetOrder{order, (reply[3] & 1) != 0};
}

Bytes buildQorPresetOrderReply(const QorPresetOrder& order) {
  Bytes reply{0x12, 0x37, 0x01, static_cast<std::uint8_t>(order.flag ? 1 : 0),
              static_cast<std::uint8_t>(order.token())};
  for (const int slot : order.order) reply.push_back(static_cast<std::uint8_t>(slot));
  return reply;
}

Bytes qorOrderWrite(int token, const std::vector<int>& order) {
  if (!qorOrderIsPermutation(order)) throw ArgumentError("map", "not a permutation of 0..49");
  Bytes write{0x11, 0x37, 0x01, static_cast<std::uint8_t>(token)};
  for (const int slot : order) write.push_back(static_cast<std::uint8_t>(slot));
  return write;
}

int qorCrc8(std::span<const int> values) {
  Bytes low(values.size());
  std::transform(values.begin(), values.end(), low.begin(), [](int v) { return static_cast<std::uint8_t>(v); });
  return Crc8Smbus::ofBytes(low);
}

bool qorOrderIsPermutation(std::span<const int> values) {
  return values.size() == kQorOrderSlots && coversEveryPosition(values);
}

std::vector<int> qorOrderIdentity() {
  std::vector<int> identity(kQorOrderSlots);
  for (int i = 0; i < kQorOrderSlots; ++i) identity[static_cast<std::size_t>(i)] = i;
  return identity;
}

void detail::checkOrderFits(std::size_t listSize, std::span<const int> permutation) {
  if (permutation.size() != listSize) {
    throw ArgumentError("permutation", "has " + std::to_string(permutation.size()) + " entries for a list of " +
                                           std::to_string(listSize));
  }
  for (const int position : permutation) {
    if (position < 0 || static_cast<std::size_t>(position) >= listSize) {
      throw RangeError::range("permutation", position, 0, static_cast<long long>(listSize) - 1);
    }
  }
}

std::vector<int> qorOrderInverse(std::span<const int> permutation) {
  if (!coversEveryPosition(permutation)) {
    throw ArgumentError("permutation", "not a permutation of 0.." + std::to_string(permutation.size() - 1));
  }
  std::vector<int> inverse(permutation.size());
  for (std::size_t i = 0; i < permutation.size(); ++i) {
    inverse[static_cast<std::size_t>(permutation[i])] = static_cast<int>(i);
  }
  return inverse;
}

std::vector<int> qorOrderInsert(int from, int to) {
  if (from < 0 || from >= kQorOrderSlots) throw RangeError::range("from", from, 0, kQorOrderSlots - 1);
  if (to < 0 || to > kQorOrderSlots) throw RangeError::range("to", to, 0, kQorOrderSlots);
  std::vector<int> order = qorOrderIdentity();
  order.erase(order.begin() + from);
  order.insert(order.begin() + (from < to ? to - 1 : to), from);
  return order;
}

}  // namespace zumbralo
