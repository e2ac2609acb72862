// The A2R blob: the byte image of a quantised model in the integer engine's layout. The
// converter writes it, reads it straight back with the engine's own acceptance rules, and runs
// the parsed form through the bit-exact kernel; the NAM3 file takes its file id from the
// checksum of this blob built without a name. Little-endian throughout, CRC-32 as zlib's.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace nam_a2r {

struct QModel;

inline constexpr std::size_t kA2rHeaderSize = 68;

// The engine's refusal of a blob: code -1 (not a blob, bad length), -2 (bad checksum),
// -3 (values out of the engine's ranges) or -4 (truncated).
class A2rParseError : public std::runtime_error {
 public:
  A2rParseError(int code, std::string message);
  int code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  int code_;
  std::string message_;
};

struct KLayer {
  int K = 0;
  int dilation = 0;
  int ez = 0;
  int er = 0;
  std::vector<std::int16_t> conv;  // 9K, index (out x 3 + in) x K + tap
  std::array<std::int32_t, 3> bias{};
  std::array<std::int32_t, 3> mix{};
  std::array<std::int32_t, 3> bias1x1{};
  std::array<std::int16_t, 9> weights1x1{};
};

struct KModel {
  int layerCount = 0;
  int headSize = 0;
  int X = 0;
  int eh = 0;
  int ehw = 0;
  std::int32_t slope = 0;
  std::array<std::int32_t, 3> rech{};
  double hb = 0.0;  // float32 values
  double hs = 0.0;
  std::string name;  // the stored bytes up to the first zero, as they are (the writer stores UTF-8)
  std::vector<KLayer> layers;
  std::vector<std::int16_t> head;  // 3 x headSize, channel-major
};

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::size_t start = 0);

// The name's UTF-8 bytes, cut to at most 24 without splitting a character.
std::vector<std::uint8_t> nameBytes(const std::string& name);

// Refuses a field that does not fit its width as `NamRejected` "range".
std::vector<std::uint8_t> makeBlob(const QModel& model, const std::string& name);

KModel parseA2r(std::span<const std::uint8_t> bytes);

}  // namespace nam_a2r
