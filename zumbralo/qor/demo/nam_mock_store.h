// Stand-in for the simulated model store of the NAM edition until the model store and editions
// are built. A NAM virtual pedal carries one, so that its image and CPU-protection report are
// set where the store's own work will read them; the stand-in takes no message, so every
// message reaches the pedal's own handling.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/qor_info.h"

namespace zumbralo {

// The firmware images the store imitates: m1l, and m1i, which refuses uploads.
enum class NamMockImage { m1l, m1i };

class NamMockStore {
 public:
  explicit NamMockStore(NamMockImage image) : image_(image) {}

  NamMockImage image() const { return image_; }

  // The replies to a complete app message, or none when the message is not the store's (an
  // empty list: taken, nothing to answer). `setInfo` replaces the pedal's info.
  std::optional<std::vector<Bytes>> handle(std::span<const std::uint8_t> /*message*/,
                                           const std::optional<QorInfo>& /*info*/,
                                           const std::function<void(QorInfo)>& /*setInfo*/) {
    return std::nullopt;
  }

  // The blocks the CPU protection forces off, as the store reports them; none: not answered.
  std::optional<int> cpuProtection;
  // With p > 0 the report alternates between the value for p queries and 0 for p queries.
  int cpuProtectionPeriod = 0;

 private:
  NamMockImage image_;
};

}  // namespace zumbralo
