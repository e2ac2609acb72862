// A neural amp model file turned into the pedal's NAM3 model file, off the event loop: the
// converter and its quality check run in a worker thread started for that one conversion, which
// shares nothing with the application and hands its result back to the event loop. The outcome
// is a NamConversion, or a NamConversionError with a text for the user.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <QCoroTask>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

struct NamConversion {
  Bytes nam3;  // 8192 bytes
  std::string name;
  // dB, the error of the pedal's copy against the floating-point model: more negative is better.
  double esr = 0.0;
  // dBu, the input level the model was captured at.
  std::optional<double> level;

  // "-46 dB"; "-999 dB" for a score that is not a finite number.
  std::string qualityLabel() const;
  // "excellent", "good" or "poor".
  std::string rating() const;
  // The label and the rating, as the store keeps them for a slot: "-46 dB good".
  std::string qualityText() const { return qualityLabel() + " " + rating(); }
};

// Why a model file was refused: the converter's refusals (its codes "a1", "no_lite",
// "architecture", "topology", "shape", "kernel", "range", "weights", "sample_rate", "json",
// "format") and the conversion's own, "quality".
enum class NamFileRefusal {
  a1,
  noLite,
  architecture,
  topology,
  shape,
  kernel,
  range,
  weights,
  sampleRate,
  json,
  format,
  quality,
};

// The refusal of a converter's code; a code the converter does not give counts as "format".
NamFileRefusal namFileRefusalOf(std::string_view code);
// The code as the converter spells it: "a1", "no_lite", …, "quality".
std::string namFileRefusalCode(NamFileRefusal refusal);

class NamConversionError : public std::runtime_error {
 public:
  NamConversionError(NamFileRefusal code, std::string message);
  NamFileRefusal code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  NamFileRefusal code_;
  std::string message_;
};

// What the worker is given and what it gives back: plain values only.
struct NamJobInput {
  std::string text;
  std::string name;
};
struct NamJobResult {
  // A refusal and the converter's message; none for a conversion.
  std::optional<NamFileRefusal> code;
  std::string message;
  Bytes nam3;
  std::string name;
  std::uint32_t fileId = 0;
  double esr = 0.0;
  int clipped = 0;
  std::optional<double> level;
};

// Runs in the worker: the conversion and its quality check. A converter's refusal and a packing
// error are results; any other error is thrown.
NamJobResult _convertJob(const NamJobInput& input);

// The conversion of a worker's result, or its refusal as a NamConversionError.
NamConversion namConversionOf(NamJobResult result);

// The user's text for a converter refusal.
std::string namRefusalMessage(NamFileRefusal code, const std::string& message);

// `bytes`: the raw .nam file; `name`: the proposed model name.
QCoro::Task<NamConversion> namConvert(Bytes bytes, std::string name);

}  // namespace zumbralo
