// Whether a neural amp model file (".nam", JSON) has a network the clone converter and the Qor
// slots can use: a plain WaveNet without gating, bottleneck, head 1x1 or FiLM conditioning.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace zumbralo {

class UnsupportedNamFormat : public std::runtime_error {
 public:
  explicit UnsupportedNamFormat(std::string reason)
      : std::runtime_error("Unsupported NAM architecture: " + reason), reason_(std::move(reason)) {}
  const std::string& reason() const { return reason_; }
  std::string toString() const { return what(); }

 private:
  std::string reason_;
};

// Returns when the file is supported; throws `UnsupportedNamFormat` with the reason otherwise.
// A value of an unexpected JSON type inside the document fails with nlohmann's type error.
void assertNamSupported(std::string_view text);

// Whether an error text from the later conversion steps names a format problem of the file.
bool looksLikeNamFormatError(std::string_view errorText);

}  // namespace zumbralo
