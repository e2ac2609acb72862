// The NAM3 model file of the NAM edition's model store: 8192 bytes, the DSP page then the MCU
// page, each 4096 bytes with every global value and its own CRC-32, so that each page can be
// checked alone on its way to the pedal and back. The layer split says which processor runs
// which layer (MCU integer, DSP integer, DSP float). Its file id is the checksum of the model's
// A2R blob without a name, so a rename or a re-split keeps it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "nam_a2r_converter/src/quantize.h"

namespace nam_a2r {

inline constexpr std::size_t kNam3PageSize = 4096;
inline constexpr std::size_t kNam3FileSize = 8192;
inline constexpr std::uint32_t kA2LiteShapeId = 0x77D72AB3;
inline constexpr std::array<int, 3> kConversionSplit{11, 14, 20};
inline constexpr int kNoLevel = 0x7FFF;

class Nam3Error : public std::runtime_error {
 public:
  explicit Nam3Error(std::string message);
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// One record as read. Lists a record type does not carry are empty.
struct Nam3Record {
  int K = 0;
  int type = 0;  // 0 MCU integer layer, 1 DSP integer layer, 2 DSP float layer, 3 head
  int dilation = 0;
  int ez = 0;
  int er = 0;
  std::vector<std::int64_t> bias, mix, bias1x1, weights1x1, conv, head;
  std::vector<double> fconv, fbias, fmix, fweights1x1, fbias1x1;
};

struct Nam3Page {
  std::uint32_t fileId = 0;
  int layerCount = 0;
  int headSize = 0;
  std::uint32_t shapeId = 0;
  int X = 0;
  int eh = 0;
  int ehw = 0;
  std::int32_t slope = 0;
  int level = kNoLevel;  // the raw input-level field
  std::array<int, 3> split{};
  std::array<std::int32_t, 3> rech{};
  double hb = 0.0;
  double hs = 0.0;
  std::string name;
  std::map<int, Nam3Record> layers;
  std::optional<Nam3Record> head;
};

struct Nam3File {
  QModel model;
  std::string name;
  std::array<int, 3> split{};
  std::uint32_t fileId = 0;
  int level = kNoLevel;  // the raw input-level field
};

// Throws `Nam3Error` when the model is not the A2-Lite shape or a page overflows, and
// `std::invalid_argument` ("bad split [a, b, c]") for a split that is not 0 < a <= b < c < layers.
std::vector<std::uint8_t> packNam3(const QModel& model, const std::string& name, std::optional<double> level,
                                   std::array<int, 3> split);
Nam3File parseNam3(std::span<const std::uint8_t> bytes);
Nam3Page parseNam3Page(std::span<const std::uint8_t> bytes, std::optional<int> kind = std::nullopt);
std::vector<std::uint8_t> renameNam3(std::span<const std::uint8_t> bytes, const std::string& name);
std::vector<std::uint8_t> resplitNam3(std::span<const std::uint8_t> bytes, std::array<int, 3> split);

std::uint32_t nam3ShapeId(const QModel& model);
// Throws `Nam3Error` unless the network is the A2-Lite shape (head size 16, shape id
// `kA2LiteShapeId`), the only one `packNam3` takes. The checked float model can be held to it
// before any of the conversion's arithmetic, which grows with the receptive field.
void requireA2LiteShape(const QModel& model);
void requireA2LiteShape(const A2Model& model);
std::uint32_t nam3ContentId(const QModel& model);
std::pair<int, int> nam3TruncOffsets(int K);
std::vector<std::uint8_t> nam3NameField(const std::string& name);
int nam3LevelField(std::optional<double> level);
// The level a raw field stands for, in dBu; none for 0x7FFF.
std::optional<double> nam3Level(int field);

// UTF-8 with every malformed sequence replaced by U+FFFD.
std::string decodeUtf8Lenient(std::span<const std::uint8_t> bytes);

}  // namespace nam_a2r
