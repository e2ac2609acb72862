// The pedals' screen order as the asset's text: the reader never throws, keeps only the three
// families, and a table it gives, written back as JSON, reads back the same; each list answers
// its own positions and nothing beyond them.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/support/fuzz_require.h"
#include "zumbralo/model/qor/qor_pedal_ui_order.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  using fuzz::require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const QorPedalUiOrder order = readQorPedalUiOrder(text);
  nlohmann::ordered_json written = nlohmann::ordered_json::object();
  for (const auto& [family, blocks] : order.table) {
    require(family == "cv" || family == "ec" || family == "t2", "only the three families are kept");
    nlohmann::ordered_json& byBlock = written[family] = nlohmann::ordered_json::object();
    for (const auto& [block, effects] : blocks) {
      nlohmann::ordered_json& byEffect = byBlock[std::to_string(block)] = nlohmann::ordered_json::object();
      for (const auto& [effect, ids] : effects) {
        byEffect[std::to_string(effect)] = ids;
        const auto count = static_cast<std::int64_t>(ids.size());
        for (std::int64_t at = 0; at < count; ++at) {
          require(order.algIdOf(family, block, effect, at) == ids[static_cast<std::size_t>(at)],
                  "a position answers its list's element");
        }
        require(!order.algIdOf(family, block, effect, count) && !order.algIdOf(family, block, effect, -1),
                "positions outside the list answer nothing");
      }
    }
  }
  require(readQorPedalUiOrder(written.dump()) == order, "a table written back reads back the same");
  return 0;
}
