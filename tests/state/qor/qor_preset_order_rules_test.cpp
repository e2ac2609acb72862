// The preset moves as rules: the drop zones at their bounds, the permutations of inserts and
// swaps with their lines, the chip's hints, the auto-scroll's speed, the backup file and its
// name, and the last order forgotten with the pedal.
#include "zumbralo/state/qor/qor_preset_order_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QTimeZone>

#include <nlohmann/json.hpp>

#include "zumbralo/qor/qor_preset_order.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_preset_order_state.h"

namespace zumbralo {
namespace {

using T = QorReorderTarget;

// Takes pairs of position and value. Nothing checks that the result is still a permutation, so a
// swap needs both of its pairs.
std::vector<int> identityWith(std::initializer_list<std::pair<int, int>> changes) {
  std::vector<int> order = qorOrderIdentity();
  for (auto [at, value] : changes) order[static_cast<std::size_t>(at)] = value;
  return order;
}

TEST(QorPresetOrderRules, DropZonesSwapBetweenThirtyAndSeventyPercentBothIncluded) {
  struct Case {
    double y, h;
    T target;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // With a height of 40 the bounds are 12 and 28: 11.9 is the gap above row 7, 12 and 28 are the
  // row itself, and 28.1 is gap 8 below it. A height of zero, below zero or NaN gives no usable
  // fraction and falls back to the swap.
  for (const Case& c : {Case{0, 40, T::insertAt(7)}, Case{11.9, 40, T::insertAt(7)}, Case{12, 40, T::swapWithRow(7)},
                        Case{28, 40, T::swapWithRow(7)}, Case{28.1, 40, T::insertAt(8)}, Case{40, 40, T::insertAt(8)},
                        Case{3, 0, T::swapWithRow(7)}, Case{3, -5, T::swapWithRow(7)}, Case{3, nan, T::swapWithRow(7)}}) {
    SCOPED_TRACE(std::to_string(c.y) + " of " + std::to_string(c.h));
    EXPECT_EQ(qorReorderZone(7, c.y, c.h), c.target);
  }
  // Row 3 and gap 3 share a number, so the kind of target has to enter the hash.
  EXPECT_NE(QorReorderTargetHash()(T::insertAt(3)), QorReorderTargetHash()(T::swapWithRow(3)));
}

// Gaps are counted from 0 above the first row to 50 below the last, so row n touches gaps n and n
// + 1. Dropping it on either, or swapping it with itself, yields an empty optional instead of the
// identity.
TEST(QorPresetOrderRules, DropsThatLeaveThePresetWhereItIsGiveNoOrder) {
  EXPECT_FALSE(T::swapWithRow(2).orderFor(2));
  EXPECT_FALSE(T::insertAt(2).orderFor(2)) << "the line above P03";
  EXPECT_FALSE(T::insertAt(3).orderFor(2)) << "the line below P03";
  EXPECT_FALSE(T::insertAt(50).orderFor(49)) << "P50 below itself";
  EXPECT_TRUE(T::insertAt(50).orderFor(48));
  EXPECT_EQ(qorReorderLines(2, T::insertAt(3), {}), std::vector<std::string>{});
}

TEST(QorPresetOrderRules, TheTwoInsertsAndTheSwapWithTheirLines) {
  const std::map<PresetRef, std::string> names{{PresetRef{PresetBank::user, 1}, "Lead"},
                                               {PresetRef{PresetBank::user, 10}, "Clean"},
                                               {PresetRef{PresetBank::user, 50}, "Pad"},
                                               {PresetRef{PresetBank::user, 5}, ""}};
  // Each entry is the old position of the preset that now stands there. Row 0 dropped at gap 5
  // lands at position 4, not 5, because the rows after it close up first; the line therefore says
  // P05.
  std::vector<int> up = qorOrderIdentity();
  up[0] = 1, up[1] = 2, up[2] = 3, up[3] = 4, up[4] = 0;
  EXPECT_EQ(T::insertAt(5).orderFor(0), up);
  EXPECT_EQ(qorReorderLines(0, T::insertAt(5), names),
            (std::vector<std::string>{"P01 Lead  →  P05", "P02–P05 move up by one"}));

  // Moving up needs no such correction: gap 0 is position 0, and the nine rows that were above
  // shift down.
  std::vector<int> down{9, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  for (int i = 10; i < 50; ++i) down.push_back(i);
  EXPECT_EQ(T::insertAt(0).orderFor(9), down);
  EXPECT_EQ(qorReorderLines(9, T::insertAt(0), names),
            (std::vector<std::string>{"P10 Clean  →  P01", "P01–P09 move down by one"}));

  EXPECT_EQ(T::swapWithRow(49).orderFor(0), identityWith({{0, 49}, {49, 0}}));
  EXPECT_EQ(qorReorderLines(0, T::swapWithRow(49), names), std::vector<std::string>{"P01 Lead  ↔  P50 Pad"});
  // P05 has an empty name and P06 has no entry in the map; both count as unnamed.
  EXPECT_EQ(qorReorderLines(4, T::swapWithRow(5), names), std::vector<std::string>{"P05  ↔  P06"})
      << "presets without a name are their labels";
}

TEST(QorPresetOrderRules, HintsAndScrollSpeeds) {
  EXPECT_EQ(qorReorderHint(std::nullopt), "Move to…");
  EXPECT_EQ(qorReorderHint(T::swapWithRow(6)), "Swap with P07");
  EXPECT_EQ(qorReorderHint(T::insertAt(0)), "Insert before P01");
  EXPECT_EQ(qorReorderHint(T::insertAt(50)), "Insert after P50");
  // Gap 4 lies between positions 3 and 4, whose labels count from one. Only the two outer gaps
  // have a single neighbour and so their own wording.
  EXPECT_EQ(qorReorderHint(T::insertAt(4)), "Insert between P04 and P05");
  // The speed grows evenly over the 48 px next to an edge, up to 13 at the edge: 24 px in gives 13
  // × 24 / 48 = 6.5, negative towards the top. At -48 the distance is 96 px, hence -26.
  EXPECT_DOUBLE_EQ(qorReorderScrollSpeed(24, 400), -6.5) << "24 px below the top";
  EXPECT_DOUBLE_EQ(qorReorderScrollSpeed(0, 400), -13);
  EXPECT_DOUBLE_EQ(qorReorderScrollSpeed(-48, 400), -26) << "no cap beyond the edge";
  EXPECT_DOUBLE_EQ(qorReorderScrollSpeed(200, 400), 0);
  EXPECT_DOUBLE_EQ(qorReorderScrollSpeed(376, 400), 6.5);
}

TEST(QorPresetOrderRules, TheBackupOfASwapAndItsName) {
  QorPresetOrderBackupInput in;
  // value() would throw on a drop that changes nothing; swapping rows 0 and 1 is a real move.
  in.order = T::swapWithRow(1).orderFor(0).value();
  for (int i = 0; i < 50; ++i) in.namesBefore.push_back(i < 3 ? std::string(1, static_cast<char>('A' + i)) : "");
  in.qorVersion = "Qor1.0";
  // The time is given one hour ahead of UTC, so the file must show 09:04 for 10:04, with the
  // milliseconds kept.
  in.created = QDateTime(QDate(2024, 5, 6), QTime(10, 4, 5, 120), QTimeZone(3600));
  const std::string text = qorPresetOrderBackupText(in);
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  // The ordered parser keeps the members as they stand in the text, so this checks their order as
  // well as their presence.
  for (const auto& item : doc.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "version", "created", "qor", "order", "names_before", "names_after",
                                            "current_before"}));
  EXPECT_EQ(doc["type"], "zumbralo-qor-preset-order");
  EXPECT_EQ(doc["version"], 1);
  EXPECT_EQ(doc["created"], "2024-05-06T09:04:05.120Z");
  EXPECT_EQ(doc["qor"], "Qor1.0");
  EXPECT_EQ(doc["names_before"][0], "A");
  // The name after the move at position i is the name before it at order[i]: order starts 1, 0, 2,
  // which turns A, B, C into B, A, C.
  EXPECT_EQ(doc["names_after"][0], "B");
  EXPECT_EQ(doc["names_after"][1], "A");
  EXPECT_EQ(doc["names_after"][2], "C");
  EXPECT_TRUE(doc["current_before"].is_null()) << "no preset selected";
  EXPECT_NE(text.find("\n  \"type\""), std::string::npos) << "indented by two spaces";
  EXPECT_EQ(qorPresetOrderFileName(QDateTime(QDate(2024, 5, 6), QTime(9, 4, 5))), "preset-order-20240506-090405.json");
}

// Stands in for the real controller with a default state that changes only through setBusy(), so
// the test alone decides when it is busy.
class StillController final : public QorController {
 public:
  QorState build(Ref&) override { return QorState{}; }
  void setBusy(bool busy) {
    QorState s = state();
    s.busy = busy;
    // Going through setState() rather than changing a field in place lets providers that watch the
    // controller recompute.
    setState(s);
  }
};

TEST(QorPresetOrderRules, RowsAreDraggableOnlyOnTheWholeUserBankWhileNothingElseRuns) {
  // Support is forced on so that it cannot be the reason for a false below. Each condition is put
  // back before the next one is tried, which leaves every false with a single cause.
  ProviderContainer c{{qorPresetOrderSupportedProvider.overrideWithValue(true),
                       qorControllerProvider.overrideWith([] { return std::make_unique<StillController>(); })}};
  EXPECT_TRUE(c.read(qorReorderEnabledProvider));
  c.set(presetSearchProvider, std::string("  "));
  EXPECT_TRUE(c.read(qorReorderEnabledProvider)) << "blanks are no search";
  c.set(presetSearchProvider, std::string(" lead"));
  EXPECT_FALSE(c.read(qorReorderEnabledProvider)) << "while searching";
  c.set(presetSearchProvider, std::string());
  c.set(presetTabProvider, PresetBank::factory);
  EXPECT_FALSE(c.read(qorReorderEnabledProvider)) << "on the factory tab";
  c.set(presetTabProvider, PresetBank::user);
  c.set(presetLoadingProvider, true);
  EXPECT_FALSE(c.read(qorReorderEnabledProvider)) << "during a load";
  c.set(presetLoadingProvider, false);
  // The cast holds because the override above creates a StillController for this provider.
  static_cast<StillController&>(c.notifier(qorControllerProvider)).setBusy(true);
  EXPECT_FALSE(c.read(qorReorderEnabledProvider)) << "while the controller is busy";
  static_cast<StillController&>(c.notifier(qorControllerProvider)).setBusy(false);
  EXPECT_TRUE(c.read(qorReorderEnabledProvider));
}

}  // namespace
}  // namespace zumbralo
