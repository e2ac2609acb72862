// The converter's entry point: the text of a neural amp model file and a name in, the pedal's
// NAM3 model file out, or a `NamRejected`. Callable from any thread: the only state it shares
// is the calibration signal and the DI clip, each built once and never changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "nam_a2r_converter/src/nam_model.h"
#include "nam_a2r_converter/src/quantize.h"

namespace nam_a2r {

struct Nam3Result {
  A2rResult a2r;
  std::vector<std::uint8_t> nam3;  // 8192 bytes
  std::string name;                // as read back from the file: at most 30 bytes of UTF-8
  std::uint32_t fileId = 0;
  std::optional<double> level;     // dBu, from the model file's metadata
};

Nam3Result convertNamToNam3(const std::string& text, const std::string& name);

std::optional<double> namInputLevelDbu(const Json& json, const Json& wavenet);

// The packer's refusal of a shape, as the entry point reports it.
NamRejected shapeRefusal(const std::string& packerMessage);

}  // namespace nam_a2r
