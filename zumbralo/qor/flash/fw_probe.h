// What runs on the pedal at the end of the flasher's link: a Qor firmware (its version and
// family), a stock firmware, or nothing that answers, which is how a pedal in update mode
// looks. Also the joiner of the pedal's normal-mode replies, which may come in chunks.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include <QCoroTask>

#include "zumbralo/model/device_model.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo {

class FwMidiLink;

struct FwProbeQor {
  std::string label;                  // the version label, "NAM" + it on the NAM edition
  std::optional<DeviceModel> family;  // none when the firmware announces no known family
  bool operator==(const FwProbeQor&) const = default;
};
struct FwProbeStock {
  bool operator==(const FwProbeStock&) const = default;
};
struct FwProbeSilent {
  bool operator==(const FwProbeSilent&) const = default;
};
using FwProbeResult = std::variant<FwProbeQor, FwProbeStock, FwProbeSilent>;

// Joins the chunks of one normal-mode reply. A message is F0, nibble pairs of [CRC-8, chunk
// count, chunk index, length, data…], F7; the joiner reads count, index and data and leaves
// the CRC and the length to the pedal link's own reader.
class FwReplyJoiner {
 public:
  // The whole reply's data once its last chunk is in; none while it is incomplete or for a
  // message that is no normal-mode reply. A reply of one chunk (count 0 or 1) is returned at
  // once and leaves a half-joined one as it is; a chunk out of turn is ignored, and chunk 0
  // starts over.
  std::optional<Bytes> add(std::span<const std::uint8_t> message);

 private:
  std::map<int, Bytes> chunks_;
  int expected_ = 0;
};

inline constexpr Millis kFwInfoWait{900};
inline constexpr Millis kFwNormalWait{700};

// Sends the two-byte request as a command frame and waits up to `timeout` for the joined
// reply whose data starts with the request's bytes. Throws only what sending throws.
QCoro::Task<std::optional<Bytes>> fwAskPedal(FwMidiLink& link, std::array<std::uint8_t, 2> request, Millis timeout);

// 12 2A for 900 ms (a Qor info that parses is Qor, any other answer stock), then 12 10 for
// 700 ms (an answer is stock, none silent).
QCoro::Task<FwProbeResult> fwProbePedal(FwMidiLink& link);

}  // namespace zumbralo
