// The rules the chain view draws the NAM edition by, without a view: its chain, shed bits and
// editable modules.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zumbralo/model/nam_blocks.h"
#include "zumbralo/state/nam/nam_shed.h"

#include <gtest/gtest.h>

namespace zumbralo {
namespace {

// The expected values are written out by hand, so a change to a rule fails here without a view or
// a pedal being involved.
TEST(NamEdition, TheChainShedBitsAndEditorModulesFollowTheFeatures) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The extra parentheses around Pairs keep the commas inside its braces from being read as more
  // macro arguments.
  EXPECT_EQ(namChainOf({}), (Pairs{{"NR", "GATE"}, {"DRV", "BOOST"}, {"AMP", "NAM"}, {"EQ", "EQ"}}));
  EXPECT_EQ(namChainOf({.fx = true, .ir = true}), (Pairs{{"NR", "GATE"},
                                                          {"DRV", "BOOST"},
                                                          {"AMP", "NAM"},
                                                          {"IR", "IR"},
                                                          {"EQ", "EQ"},
                                                          {"DLY", "DLY"},
                                                          {"RVB", "RVB"}}));
  struct Shed {
    int bits, module;
    bool shed;
  };
  // Bits 1, 2 and 4 shed modules 7, 8 and 4. Mask 6 is 2 + 4, so module 7 stays; mask 7 sets all
  // three, yet modules 3 and 9 answer false.
  for (const Shed& s : {Shed{1, 7, true}, Shed{2, 8, true}, Shed{4, 4, true}, Shed{6, 7, false}, Shed{7, 3, false},
                        Shed{7, 9, false}, Shed{0, 8, false}}) {
    EXPECT_EQ(namShedOf(s.bits, s.module), s.shed) << s.bits << " " << s.module;
  }
  struct Editor {
    std::optional<int> selected;
    NamFeatures features;
    int want;
  };
  // Selecting 3 gives 9, the same as selecting 9. Module 4 needs ir and otherwise gives 0, which
  // is also the answer for module 1 and for no selection.
  for (const Editor& e : {Editor{3, {}, 9}, Editor{9, {}, 9}, Editor{2, {}, 2}, Editor{10, {}, 10}, Editor{4, {}, 0},
                          Editor{4, {.ir = true}, 4}, Editor{7, {}, 0}, Editor{8, {.fx = true}, 8}, Editor{1, {}, 0},
                          Editor{std::nullopt, {}, 0}}) {
    // The -1 only labels an empty selection in the failure message.
    EXPECT_EQ(namEditorModuleOf(e.selected, e.features), e.want) << e.selected.value_or(-1);
  }
}

}  // namespace
}  // namespace zumbralo
