// Byte lists and the error that readers of replies, records and files throw.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zumbralo {

using Bytes = std::vector<std::uint8_t>;

// A reply, record or file that does not have the expected form. Its text names what was read
// ("not a 12 2D reply", "preset record: bad magic") or is a whole sentence for the user.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zumbralo
