// The reference DI asset as the clone generator reads it (`cloReferenceDiOf`): any bytes give
// byte length / 4 floats, each the little-endian bits of its four bytes (NaN and infinity kept
// as they are: the probe chunks refuse a response that is not finite); a trailing 1 to 3 bytes
// are left out.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/support/fuzz_require.h"
#include "zumbralo/state/clone_generator.h"

using zumbralo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<float> di = zumbralo::cloReferenceDiOf(bytes);
  require(di.size() == size / 4, "one float per four bytes");
  for (std::size_t i = 0; i < di.size(); ++i) {
    const std::uint32_t bits = std::uint32_t(data[4 * i]) | std::uint32_t(data[4 * i + 1]) << 8 |
                               std::uint32_t(data[4 * i + 2]) << 16 | std::uint32_t(data[4 * i + 3]) << 24;
    require(std::bit_cast<std::uint32_t>(di[i]) == bits, "the float's bits are its bytes, little-endian");
  }
  return 0;
}
