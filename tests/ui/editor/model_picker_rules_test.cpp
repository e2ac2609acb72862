// The picker's arrows and the phone's own-row rule, with the label measured in the shipped font.
#include "zumbralo/ui/editor/model_picker_rules.h"

#include <gtest/gtest.h>

#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/symbol_icon.h"

namespace zumbralo {
namespace {

// Checks how the picker steps through models, when a phone gives it a row of its own, and how wide
// its labels are. steppedModel turns a list, the selected id and a step into the neighbouring id,
// or into nothing. phonePickerOwnRow weighs the label's width against the room left in the header.
// The first two tests feed made-up numbers; the last one loads the fonts and passes
// pickerLabelWidth's result into the same row rule.
TEST(ModelPicker, ArrowsWrapAroundTheList) {
  const std::vector<std::int64_t> ids{101, 102, 103};
  struct Case {
    std::int64_t selected;
    int step;
    std::optional<std::int64_t> want;
  };
  // The step wraps at both ends: from 101, step -1 lands on 103. Id 999 is not in the list, so it
  // has no neighbour.
  for (const Case& c : {Case{101, -1, 103}, Case{103, 1, 101}, Case{102, 1, 103}, Case{102, -1, 101},
                        Case{999, 1, std::nullopt}}) {
    EXPECT_EQ(steppedModel(ids, c.selected, c.step), c.want) << c.selected << " " << c.step;
  }
  EXPECT_EQ(steppedModel({101}, 101, 1), std::nullopt) << "one model: no arrows";
}

TEST(ModelPicker, ThePhonePickerTakesItsOwnRowWhenTheNameDoesNotFit) {
  // 390 - 32 - 60 (title) - 8 - 50 (ON/OFF) = 240 before the picker's own terms.
  const PhonePickerRow base{.maxWidth = 390, .titleWidth = 60, .labelWidth = 100};
  struct Case {
    const char* what;
    PhonePickerRow row;
    bool ownRow;
  };
  const auto with = [&](auto change) {
    PhonePickerRow r = base;
    change(r);
    return r;
  };
  for (const Case& c : {
           Case{"plain text fits", base, false},
           Case{"exactly fits", with([](PhonePickerRow& r) { r.labelWidth = 240; }), false},
           Case{"a hair over", with([](PhonePickerRow& r) { r.labelWidth = 240.5; }), true},
           // 240 - 45 - 56 = 139.
           Case{"dropdown with arrows", with([](PhonePickerRow& r) { r.dropdown = r.arrows = true; r.labelWidth = 139; }),
                false},
           Case{"and a badge", with([](PhonePickerRow& r) { r.dropdown = r.arrows = r.listBadge = true; r.labelWidth = 70; }),
                true},
           Case{"a badge counts only in a dropdown", with([](PhonePickerRow& r) { r.listBadge = true; r.labelWidth = 170; }),
                false},
           // Each more switch takes 58.
           Case{"STOMP and SCENES", with([](PhonePickerRow& r) { r.stompShown = r.sceneShown = true; r.labelWidth = 125; }),
                true},
       }) {
    EXPECT_EQ(phonePickerOwnRow(c.row), c.ownRow) << c.what;
  }
}

TEST(ModelPicker, LabelsAreMeasuredInTheShippedPickerFont) {
  // The labels are measured in these fonts, so a failed load ends the test here.
  ASSERT_FALSE(loadAppFonts(assetPath("fonts")).isEmpty());
  const double shortName = pickerLabelWidth("Tweed");
  const double longName = pickerLabelWidth("Tweed Deluxe Bright Channel");
  EXPECT_GT(shortName, 30);
  EXPECT_GT(longName, 3 * shortName);
  // A long amp name beside the title and the switches of a 390 wide phone needs a row.
  PhonePickerRow row{.maxWidth = 390, .titleWidth = 40, .dropdown = true, .arrows = true, .labelWidth = longName};
  // By the terms above, the room is 390 - 32 - 40 - 8 - 50 - 45 - 56 = 159 px: the long name
  // exceeds it, the short one fits.
  EXPECT_TRUE(phonePickerOwnRow(row));
  row.labelWidth = shortName;
  EXPECT_FALSE(phonePickerOwnRow(row));
}

}  // namespace
}  // namespace zumbralo
