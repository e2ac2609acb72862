// The chain view's rules without a view: where a dropped cell lands, the drag data, and the NAM
// edition's chain, shed bits, editable modules and scene markers.
#include "zumbralo/ui/chain/chain_model.h"

#include <gtest/gtest.h>

#include "zumbralo/ui/chain/chain_seams.h"

namespace zumbralo {
namespace {

using Names = std::vector<std::string>;

// Turns a refused drop into an empty list, so a table row can say "nothing changes" with {}.
// Otherwise the groups are laid out as one list of names.
Names flat(const std::optional<ChainGroups>& groups) { return groups ? flattenChain(*groups) : Names{}; }

// Drag index and target count cells, not names: in `full` the four names from DRV to EQ share cell
// 2, so FX2 is cell 3. The names in the drag must still match the cell at its index, or the drop
// is refused.
TEST(ChainDrop, TheDraggedGroupMovesToTheTargetOnlyWhileItStillStandsThere) {
  const Names five{"NR", "FX1", "FX2", "DLY", "RVB"};
  const Names full{"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"};
  struct Case {
    const char* what;
    Names chain;
    ChainDrag drag;
    int target;
    Names want;  // empty: nothing changes
  };
  for (const Case& c : {
           // NR is taken out first, leaving FX1, FX2, DLY, RVB, and goes back in at index 3, which
           // is before RVB. The target is thus the index the group has afterwards.
           Case{"0 onto 3 of five", five, {0, {"NR"}}, 3, {"FX1", "FX2", "DLY", "NR", "RVB"}},
           Case{"3 onto 0 of five", five, {3, {"DLY"}}, 0, {"DLY", "NR", "FX1", "FX2", "RVB"}},
           Case{"onto itself", five, {2, {"FX2"}}, 2, {}},
           Case{"a target past the end", five, {1, {"FX1"}}, 5, {}},
           Case{"a dragged index past the end", five, {7, {"FX1"}}, 1, {}},
           Case{"another block stands at the index now", five, {0, {"FX1"}}, 3, {}},
           Case{"a single block onto the amp block", full, {0, {"NR"}}, 2,
                {"FX1", "DRV", "AMP", "IR", "EQ", "NR", "FX2", "DLY", "RVB"}},
           Case{"the amp block's names at its index", full, {2, {"DRV", "AMP", "IR", "EQ"}}, 0,
                {"DRV", "AMP", "IR", "EQ", "NR", "FX1", "FX2", "DLY", "RVB"}},
           Case{"a group that broke up under the drag", {"NR", "FX1", "AMP", "DRV", "IR", "EQ", "FX2", "DLY", "RVB"},
                {2, {"DRV", "AMP", "IR", "EQ"}}, 0, {}},
       }) {
    EXPECT_EQ(flat(chainOrderAfterDrop(c.chain, c.drag, c.target)), c.want) << c.what;
  }
}

TEST(ChainDrop, DragDataComesBackWholeAndAnythingElseIsRefused) {
  for (const ChainDrag& drag : {ChainDrag{0, {"NR"}}, ChainDrag{2, {"DRV", "AMP", "IR", "EQ"}}}) {
    EXPECT_EQ(decodeChainDrag(encodeChainDrag(drag)), drag);
  }
  // One payload loses its last three bytes and the other gains one, so the decoder must notice
  // both missing and left-over data.
  QByteArray cut = encodeChainDrag({2, {"DRV", "AMP"}});
  cut.chop(3);
  QByteArray longer = encodeChainDrag({1, {"FX1"}});
  longer.append('x');
  // The last two payloads are encoded in the normal way, but a negative index or an empty name
  // list is refused for its value.
  for (const QByteArray& data : {QByteArray(), QByteArray("NR"), cut, longer, encodeChainDrag({-1, {"NR"}}),
                                 encodeChainDrag({0, {}})}) {
    EXPECT_FALSE(decodeChainDrag(data)) << data.toHex().toStdString();
  }
}

TEST(NamEdition, TheChainShedBitsAndEditorModulesFollowTheFeatures) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(namChainOf({}), (Pairs{{"NR", "GATE"}, {"DRV", "BOOST"}, {"AMP", "NAM"}, {"EQ", "EQ"}}));
  // The features add to the basic four: `ir` puts IR between NAM and EQ, and `fx` puts DLY and RVB
  // at the end.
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
  // Bit 1 sheds module 7, bit 2 module 8 and bit 4 module 4. So 6, which is 4 + 2, leaves module 7
  // alone, and 7 still sheds neither module 3 nor module 9.
  for (const Shed& s : {Shed{1, 7, true}, Shed{2, 8, true}, Shed{4, 4, true}, Shed{6, 7, false}, Shed{7, 3, false},
                        Shed{7, 9, false}, Shed{0, 8, false}}) {
    EXPECT_EQ(namShedOf(s.bits, s.module), s.shed) << s.bits << " " << s.module;
  }
  struct Editor {
    std::optional<int> selected;
    NamFeatures features;
    int want;
  };
  // Module 3 opens as 9, while 2, 9 and 10 open as themselves. Modules 4 and 8 open here with `ir`
  // and `fx` set, and 0 means there is nothing to edit.
  for (const Editor& e : {Editor{3, {}, 9}, Editor{9, {}, 9}, Editor{2, {}, 2}, Editor{10, {}, 10}, Editor{4, {}, 0},
                          Editor{4, {.ir = true}, 4}, Editor{7, {}, 0}, Editor{8, {.fx = true}, 8}, Editor{1, {}, 0},
                          Editor{std::nullopt, {}, 0}}) {
    EXPECT_EQ(namEditorModuleOf(e.selected, e.features), e.want) << e.selected.value_or(-1);
  }
}

TEST(SceneMarkers, AMarkerShowsSceneValuesOrAnOnOffThatDiffersFromTheBase) {
  // The block's effect id matches the 701 selected in slot 7 below. The stale case changes it to
  // 702, and its scene values then no longer count.
  QorSceneBlock dly{.slot = 7, .enabled = true, .effectId = 701};
  const SelectedEffects selected = [] {
    SelectedEffects s;
    s.set(7, 701);
    return s;
  }();
  // The block's own value for parameter 0 is 0.5, so a scene value of 0.8 gives a marker and one
  // of 0.5 does not.
  OrderedMap<std::int64_t, Number> base;
  base.set(0, Number(0.5));
  const auto scenesWith = [](QorSceneBlock block) {
    // Scene 1 is the active one in all cases, yet scene 2 values still light the second marker:
    // the markers do not depend on which scene plays.
    QorScenesState s{.active = 1};
    s.blocks.set(block.slot, block);
    return s;
  };
  struct Case {
    const char* what;
    QorSceneBlock block;
    // Whether the block is on outside the scenes. Empty means that scenes switch no blocks, and a
    // stored on/off then gives no marker.
    std::optional<bool> baseOn;
    SceneMarkers want;
  };
  for (const Case& c : {
           Case{"no scene data", dly, true, {}},
           Case{"scene 2 values", dly.withValue(2, 0, 0.8), true, {false, true}},
           Case{"a scene value equal to the block's own", dly.withValue(1, 0, 0.5), true, {}},
           Case{"values of a disabled block", dly.withValue(1, 0, 0.8).copyWith(std::nullopt, false), true, {}},
           Case{"stale values", dly.withValue(1, 0, 0.8).copyWith(702), true, {}},
           Case{"scene 1 switches it off", dly.withOnOff(1, false), true, {true, false}},
           Case{"scene 1 keeps it on", dly.withOnOff(1, true), true, {}},
           Case{"an on/off while scenes switch no blocks", dly.withOnOff(2, false), std::nullopt, {}},
       }) {
    EXPECT_EQ(qorSceneDots(scenesWith(c.block), 7, selected, base, 7, c.baseOn), c.want) << c.what;
  }
}

}  // namespace
}  // namespace zumbralo
