#include "zumbralo/ui/nam_edition_seams.h"

namespace zumbralo {

const Provider<NamFeatures> namFeaturesProvider("namFeaturesProvider", [](Ref&) { return NamFeatures{}; });
const Provider<std::map<std::int64_t, std::string>> namFxNamesProvider(
    "namFxNamesProvider", [](Ref&) { return std::map<std::int64_t, std::string>{}; });
const StateProvider<int> namShedProvider("namShedProvider", [](Ref&) { return 0; });

std::vector<std::pair<std::string, std::string>> namChainOf(const NamFeatures& features) {
  std::vector<std::pair<std::string, std::string>> chain{{"NR", "GATE"}, {"DRV", "BOOST"}, {"AMP", "NAM"}};
  if (features.ir) chain.emplace_back("IR", "IR");
  chain.emplace_back("EQ", "EQ");
  if (features.fx) {
    chain.emplace_back("DLY", "DLY");
    chain.emplace_back("RVB", "RVB");
  }
  return chain;
}

bool namShedOf(int bits, int module) {
  switch (module) {
    case 7: return (bits & 1) != 0;
    case 8: return (bits & 2) != 0;
    case 4: return (bits & 4) != 0;
    default: return false;
  }
}

int namEditorModuleOf(std::optional<int> module, const NamFeatures& features) {
  if (!module) return 0;
  const int m = *module;
  if (m == 3 || m == 9) return 9;
  const bool offered = m == 0 || m == 2 || m == 5 || m == 10 || (m == 4 && features.ir) ||
                       ((m == 7 || m == 8) && features.fx);
  return offered ? m : 0;
}

std::vector<std::int64_t> namPickableIds(int block) {
  switch (block) {
    case 0: return {9000};
    case 2: return {9001};
    case 7: return {9004, 9005};
    case 8: return {9006, 9007};
    case 9: {
      std::vector<std::int64_t> models;
      for (std::int64_t id = 9100; id <= 9119; ++id) models.push_back(id);
      return models;
    }
    default: return {};
  }
}

}  // namespace zumbralo
