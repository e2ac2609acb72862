/*
 * Checks how a footswitch configuration is read from the settings of an info, which function and
 * argument pairs are allowed, and which setting writes a change of action needs. Reading is
 * lenient: a value that does not fit becomes a default. Planning is strict: a pair that is not
 * allowed throws an ArgumentError. The plan also counts on what the pedal itself does to the old
 * argument when the function changes, so it can be shorter than the change.
 */
#include "zumbralo/qor/qor_pedal_fs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {
namespace {

// The pairs are setting number and value. In these tests 25 is the mode, 26 to 33 are function and
// argument for FS1 click, FS1 hold, FS2 click and FS2 hold in turn, and 34 and 35 are the LEDs.
QorInfo infoWith(std::vector<std::pair<int, int>> settings) {
  QorInfo info;
  info.version = "Qor1.2";
  info.caps = 0x10000000;
  info.settings = std::move(settings);
  return info;
}

TEST(QorPedalFsFromInfo, ReadsTheModeSlotsAndLeds) {
  EXPECT_EQ(QorPedalFs::fromInfo(std::nullopt), std::nullopt);
  // Without the mode setting there is no configuration, even though a slot's settings are present.
  EXPECT_EQ(QorPedalFs::fromInfo(infoWith({{26, 12}, {27, 3}})), std::nullopt);

  // Mode 0 means stock, yet the slot settings are still read. Slots without settings read as 0/0
  // and missing LED settings as 3.
  const std::optional<QorPedalFs> stock = QorPedalFs::fromInfo(infoWith({{25, 0}, {26, 12}, {27, 3}}));
  ASSERT_TRUE(stock);
  EXPECT_FALSE(stock->custom);
  EXPECT_EQ(stock->summary(), "Pedal FS: STOCK");
  EXPECT_EQ(stock->slot(QorFsSlot::fs1Click), (QorFsAction{12, 3}));
  EXPECT_EQ(stock->slot(QorFsSlot::fs2Hold), (QorFsAction{0, 0}));
  EXPECT_EQ(stock->leds, (std::array<int, 2>{3, 3}));

  struct Case {
    std::vector<std::pair<int, int>> settings;
    QorFsSlot slot;
    QorFsAction read;
  };
  // An argument that does not fit is dropped and the function kept: 20 does not take 1, so 20/1
  // reads as 20/0. An unknown or missing function clears both numbers, so 9/1 reads as 0/0.
  const Case cases[] = {
      {{{28, 12}, {29, 9}}, QorFsSlot::fs1Hold, {12, 0}},  // argument the function does not take
      {{{30, 9}, {31, 1}}, QorFsSlot::fs2Click, {0, 0}},   // function not in the table
      {{{32, 26}, {33, 0}}, QorFsSlot::fs2Hold, {0, 0}},
      {{{26, 0}, {27, 4}}, QorFsSlot::fs1Click, {0, 0}},   // stock behaviour takes only 0
      {{{26, 20}, {27, 1}}, QorFsSlot::fs1Click, {20, 0}},
      {{{26, 20}, {27, 4}}, QorFsSlot::fs1Click, {20, 4}},
      {{{26, 1}, {27, 99}}, QorFsSlot::fs1Click, {1, 99}},
      {{{27, 5}}, QorFsSlot::fs1Click, {0, 0}},            // no function setting
      {{{30, 6}}, QorFsSlot::fs2Click, {6, 0}},            // no argument setting
  };
  for (const Case& c : cases) {
    // The mode goes in first, since fromInfo() gives nothing without it.
    std::vector<std::pair<int, int>> settings = {{25, 1}};
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    const std::optional<QorPedalFs> config = QorPedalFs::fromInfo(infoWith(settings));
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->custom);
    EXPECT_EQ(config->slot(c.slot), c.read) << c.settings.front().first << " " << c.settings.front().second;
  }

  // Each entry is a raw setting and the value read from it. The raw values 1, 5 and 7 are kept,
  // while 0, 8 and -1 become 3, the same as a missing setting.
  const std::pair<int, int> leds[][2] = {{{0, 3}, {8, 3}}, {{1, 1}, {7, 7}}, {{5, 5}, {-1, 3}}};
  for (const auto& pair : leds) {
    const std::optional<QorPedalFs> config =
        QorPedalFs::fromInfo(infoWith({{25, 1}, {34, pair[0].first}, {35, pair[1].first}}));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->leds, (std::array<int, 2>{pair[0].second, pair[1].second})) << pair[0].first;
    EXPECT_EQ(config->summary(), "Pedal FS: CUSTOM");
  }
}

TEST(QorPedalFsTable, PairsAndLabels) {
  struct Case {
    int fn;
    int arg;
    bool ok;
  };
  // Allowed arguments need not be one unbroken range: 20 takes 0, 2 and 4 but not 1, so a check
  // against a maximum would not do.
  const Case pairs[] = {
      {0, 0, true},   {0, 1, false},  {1, 0, true},   {1, 99, true},  {1, 100, false}, {1, -1, false},
      {4, 0, true},   {4, 1, false},  {6, 8, true},   {6, 9, false},  {9, 0, false},   {15, 0, false},
      {20, 0, true},  {20, 1, false}, {20, 2, true},  {20, 4, true},  {20, 5, false},  {12, 8, true},
      {12, 9, false}, {14, 2, true},  {14, 3, false}, {26, 0, false}, {25, 2, true},   {-3, 0, false},
  };
  for (const Case& c : pairs) EXPECT_EQ(qorPedalFsPairOk(c.fn, c.arg), c.ok) << c.fn << "/" << c.arg;

  // Function 0 has no entry in the table although the pair 0/0 is allowed above, so looking a
  // function up in the table is not enough to judge a pair.
  for (const int missing : {0, 9, 15, 16, 17, 18, 21, 22, 23, 26}) {
    EXPECT_FALSE(qorPedalFsArgs().contains(missing)) << missing;
  }
  // Every labelled function has one label per allowed argument.
  for (const auto& [fn, args] : qorPedalFsArgs()) {
    const std::vector<std::string>& labels = qorPedalFsArgLabels(fn);
    if (!labels.empty()) {
      EXPECT_EQ(labels.size(), args.size()) << fn;
    }
  }

  struct Label {
    // A position in the label list, not an argument. The two differ where arguments are skipped:
    // function 20 does not take 1, so its label 1 belongs to another argument.
    int fn;
    std::size_t at;
    const char* text;
  };
  const Label labels[] = {
      {1, 0, "P01"},   {1, 49, "P50"}, {1, 50, "F01"},        {1, 99, "F50"}, {3, 0, "Preset −1"},
      {6, 1, "1/8D"},  {6, 6, "1/4D"}, {6, 8, "1/16"},        {8, 3, "Rec / Play / Overdub"},
      {14, 0, "BASE ↔ SC1"},          {20, 0, "Cycle PRESET → STOMP → SCENE"}, {20, 3, "SCENE"},
      {25, 2, "Back to the preset note"},
  };
  for (const Label& l : labels) {
    // Stops the test before the index below could run past the end of the list.
    ASSERT_LT(l.at, qorPedalFsArgLabels(l.fn).size()) << l.fn;
    EXPECT_EQ(qorPedalFsArgLabels(l.fn)[l.at], l.text) << l.fn << "/" << l.at;
  }
  // An empty list does not mean an unknown function: 4 is allowed with argument 0 and has no
  // labels.
  for (const int bare : {0, 4, 5, 7, 9, 10, 19, 26}) EXPECT_TRUE(qorPedalFsArgLabels(bare).empty()) << bare;
}

TEST(QorPedalFsSlotWrites, WritesOnlyWhatThePedalWouldNotHold) {
  using W = std::vector<std::pair<QorSetting, int>>;
  struct Case {
    QorFsAction current;
    QorFsAction next;
    W writes;
  };
  // When the function changes, the pedal keeps an argument that fits the new one and otherwise
  // resets it to 0. The argument is written only if the wanted one differs from that. From 12/5 to
  // 2/1 the 5 does not fit, the pedal would hold 0, and so the function and then the 1 are
  // written.
  const Case cases[] = {
      {{12, 5}, {6, 5}, {{QorSetting::fs2ClickFn, 6}}},                               // 5 fits 6 and stays
      {{12, 5}, {2, 1}, {{QorSetting::fs2ClickFn, 2}, {QorSetting::fs2ClickArg, 1}}},  // 5 does not fit 2
      {{12, 5}, {2, 0}, {{QorSetting::fs2ClickFn, 2}}},                               // the reset gives 0
      {{20, 3}, {20, 3}, {}},
      {{0, 0}, {5, 0}, {{QorSetting::fs2ClickFn, 5}}},
      {{12, 5}, {12, 7}, {{QorSetting::fs2ClickArg, 7}}},
      {{12, 5}, {0, 0}, {{QorSetting::fs2ClickFn, 0}}},
  };
  for (const Case& c : cases) {
    QorPedalFs config;
    // Index 2 is the FS2 click, the slot planned below.
    config.actions[2] = c.current;
    EXPECT_EQ(qorPedalFsSlotWrites(config, QorFsSlot::fs2Click, c.next), c.writes)
        << c.current.fn << "/" << c.current.arg << " -> " << c.next.fn << "/" << c.next.arg;
  }

  // Each slot writes its own pair of settings.
  for (const QorFsSlot slot : kQorFsSlots) {
    // The default configuration holds 0/0, so 13/1 differs in both numbers and both writes must
    // appear.
    const W writes = qorPedalFsSlotWrites(QorPedalFs{}, slot, {13, 1});
    EXPECT_EQ(writes, (W{{qorFsFnSetting(slot), 13}, {qorFsArgSetting(slot), 1}}));
  }
}

TEST(QorPedalFsSlotWrites, RefusesAnActionThePedalRejects) {
  QorPedalFs config;
  config.actions[0] = {12, 5};
  // The three kinds of refusal: an argument that is skipped or too large, a function without a
  // table entry, and an argument for the stock function 0.
  const QorFsAction refused[] = {{20, 1}, {12, 9}, {9, 0}, {0, 1}, {1, 100}, {26, 0}};
  for (const QorFsAction& action : refused) {
    try {
      (void)qorPedalFsSlotWrites(config, QorFsSlot::fs1Click, action);
      // Without this a call that does not throw would pass unnoticed.
      ADD_FAILURE() << "planned " << action.fn << "/" << action.arg;
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.name(), "action");
      EXPECT_EQ(std::string(error.what()), "action: function " + std::to_string(action.fn) +
                                                " does not take argument " + std::to_string(action.arg));
    }
  }
}

}  // namespace
}  // namespace zumbralo
