/*
 * Checks how preset slots are labelled, listed, compared and hashed. The list from all() gives the
 * reference order, user bank first, and ordering, equality and hash are tried on it through a set,
 * a sort check and an unordered map.
 */
#include "zumbralo/model/preset_ref.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <unordered_map>

namespace zumbralo {
namespace {

TEST(PresetRef, LabelsPadToTwoDigitsAndNeverCut) {
  const struct {
    PresetRef ref;
    const char* label;
  } cases[] = {
      {{PresetBank::user, 1}, "P01"},     {{PresetBank::user, 5}, "P05"},   {{PresetBank::user, 9}, "P09"},
      {{PresetBank::user, 50}, "P50"},    {{PresetBank::factory, 1}, "F01"}, {{PresetBank::factory, 50}, "F50"},
      {{PresetBank::factory, 100}, "F100"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ref.label(), c.label);
}

TEST(PresetRef, AllFollowsThePedalsIndexOrder) {
  const auto all = PresetRef::all();
  ASSERT_EQ(all.size(), 100u);
  EXPECT_EQ(all[0].label(), "P01");
  EXPECT_EQ(all[49].label(), "P50");
  EXPECT_EQ(all[50].label(), "F01");
  EXPECT_EQ(all[99].label(), "F50");
  // A set drops slots that neither order before the other, so 100 remaining entries also show that
  // the ordering tells them all apart.
  EXPECT_EQ(std::set<PresetRef>(all.begin(), all.end()).size(), 100u) << "every slot appears once";
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end())) << "the ordering matches the pedal's index";
}

TEST(PresetRef, ValueEqualityAndHashServeAsMapKeys) {
  const PresetRef a{PresetBank::user, 7};
  const PresetRef b{PresetBank::user, 7};
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<PresetRef>()(a), std::hash<PresetRef>()(b));
  EXPECT_NE((PresetRef{PresetBank::user, 1}), (PresetRef{PresetBank::factory, 1}));

  std::unordered_map<PresetRef, std::string> names;
  // If two slots compared equal, the later label would overwrite the earlier one and the size
  // would fall below 100.
  for (const auto& ref : PresetRef::all()) names[ref] = ref.label();
  EXPECT_EQ(names.size(), 100u);
  EXPECT_EQ(names.at(PresetRef{PresetBank::factory, 1}), "F01");
}

TEST(PresetRef, BankNames) {
  EXPECT_EQ(name(PresetBank::user), "PresetBank.user");
  EXPECT_EQ(name(PresetBank::factory), "PresetBank.factory");
}

}  // namespace
}  // namespace zumbralo
