/*
 * Checks the rules that turn a pedal's reported info and a few UI flags into what the settings
 * screen shows: which cards appear and in what order, where an opened card scrolls to, and the
 * text on each card. The functions are called directly with values and their results compared,
 * without a pedal, a clock or state shared between tests, so the tests can run in any order. The
 * pedal info comes from one helper that sets capability bits and id/value settings. Many cases are
 * about the difference between a value that is absent, one that is zero and one that is out of
 * range.
 */
#include "zumbralo/state/qor/qor_settings_rules.h"

#include <gtest/gtest.h>

#include "zumbralo/qor/qor_setting.h"

namespace zumbralo {
namespace {

using S = QorSettingsSection;

// A setting missing from the list differs from one stored as 0, and several tests below depend on
// that. The second capability word comes last because few cases need it.
QorInfo infoWith(std::uint32_t caps, std::vector<std::pair<int, int>> settings = {}, std::uint32_t caps2 = 0) {
  QorInfo info;
  info.version = "Qor1.0";
  info.caps = caps;
  info.settings = std::move(settings);
  info.caps2 = caps2;
  return info;
}

TEST(QorSettingsSections, KeysTitlesMarksAndLookUp) {
  // Looks every section up by its own key. Two sections with the same key would fail here, since
  // the look-up can return only one of them.
  for (S section : kQorSettingsSections) {
    EXPECT_EQ(qorSettingsSectionByKey(key(section)), section) << key(section);
  }
  EXPECT_EQ(key(S::globalEq), "geq");
  EXPECT_EQ(key(S::audio), "audio");
  EXPECT_EQ(key(S::presetOrder), "order");
  EXPECT_EQ(title(S::stomp), "Footswitches / STOMP");
  EXPECT_EQ(title(S::device), "Reset · About");
  EXPECT_TRUE(qorMarkByDefault(S::midi));
  EXPECT_FALSE(qorMarkByDefault(S::expFs));
  // The look-up takes the key literally: the empty string, a capitalised word and an unknown word
  // all give no section.
  EXPECT_FALSE(qorSettingsSectionByKey(""));
  EXPECT_FALSE(qorSettingsSectionByKey("Levels"));
  EXPECT_FALSE(qorSettingsSectionByKey("nonsense"));
}

TEST(QorSettingsCards, WhichCardsEachPedalGets) {
  using V = std::vector<S>;
  // A field left out of a case keeps the default of QorSettingsCardsIn; the wide cases rely on
  // this and only the narrow one sets the flag.
  struct Case {
    const char* name;
    QorSettingsCardsIn in;
    V cards;
  };
  const QorInfo ecUsbRec = infoWith(QorSettingsCaps::usbRec | QorSettingsCaps::stomp);
  // The vectors are compared whole, so card order counts as much as presence. The narrow layout
  // loses just the backup card. On the Ember Crate the USB Rec capability replaces the usb card
  // with the audio card, and the stomp capability adds its own card after it.
  const Case cases[] = {
      {"stock Cinder Vane, wide", {.family = DeviceModel::cinderVane}, V{S::levels, S::boot, S::display, S::backup, S::device}},
      {"stock Cinder Vane, narrow",
       {.family = DeviceModel::cinderVane, .wide = false},
       V{S::levels, S::boot, S::display, S::device}},
      {"stock Ember Crate",
       {.family = DeviceModel::emberCrate},
       V{S::levels, S::usb, S::expFs, S::display, S::power, S::backup, S::device}},
      {"Ember Crate with USB Rec",
       {.family = DeviceModel::emberCrate, .info = ecUsbRec},
       V{S::levels, S::expFs, S::display, S::power, S::audio, S::stomp, S::backup, S::device}},
      {"Torvane 2 with every feature",
       {.family = DeviceModel::torvane2,
        .info = infoWith(QorSettingsCaps::directMonitor | QorSettingsCaps::stomp),
        .abcKeys = true,
        .globalEq = true,
        .anyMidi = true,
        .scenes = true,
        .presetOrder = true},
       V{S::levels, S::abcKeys, S::globalEq, S::midi, S::audio, S::stomp, S::scenes, S::presetOrder, S::backup,
         S::device}},
  };
  for (const Case& c : cases) EXPECT_EQ(qorSettingsCards(c.in), c.cards) << c.name;
}

// The result is the new scroll offset, or nothing when the card is already fully visible and the
// view should stay put.
TEST(QorSettingsReveal, AnOpenedCardComesIntoView) {
  struct Case {
    int top, bottom, view, offset, max;
    std::optional<int> to;
  };
  // With offset 100 and a view of 300 the visible range is 100 to 400. A card at 500 to 700 needs
  // 700 - 300 = 400. One at 500 to 1200 is 700 tall and cannot fit, so its top at 500 wins. For
  // 1300 to 1400 the sum gives 1100, which is cut to the maximum of 1000.
  const Case cases[] = {
      {100, 200, 300, 0, 1000, std::nullopt},  // already in view
      {100, 200, 300, 150, 1000, 100},         // its top above the view
      {500, 700, 300, 100, 1000, 400},         // its bottom below: the bottom at the bottom
      {500, 1200, 300, 100, 1000, 500},        // taller than the view: its top
      {900, 1400, 300, 100, 1000, 900},
      {1300, 1400, 300, 100, 1000, 1000},      // clamped to the range
      {10, 50, 300, 11, 1000, 10},             // one pixel is a move
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qorRevealOffset(c.top, c.bottom, c.view, c.offset, c.max), c.to) << c.top << ".." << c.bottom;
  }
}

TEST(QorSettingsSummaries, SmallCards) {
  EXPECT_EQ(qorAbcKeysSummary(1), "5 presets per key · hold = scene");
  EXPECT_EQ(qorAbcKeysSummary(0), "3 presets per key · hold = scene");
  // No state yet reads as a pending query, which must not look like an equalizer that is off.
  EXPECT_EQ(qorGeqSummary(std::nullopt), "Reading…");
  EXPECT_EQ(qorGeqSummary(QorGeqState{.on = true, .model = QorGeqModel::studio, .values = {}}), "ON · Studio EQ");
  // When off, the model name is left out even though the state carries one.
  EXPECT_EQ(qorGeqSummary(QorGeqState{.on = false, .model = QorGeqModel::tilt, .values = {}}), "OFF");
  // The second argument adds the "hold a key" hint; the first picks the name, with 0 as BASE.
  EXPECT_EQ(qorScenesSummary(1, false), "Playing SC1 · CC 82 / 83 / 85");
  EXPECT_EQ(qorScenesSummary(0, true), "Playing BASE · hold a key · CC 82 / 83 / 85");
  EXPECT_EQ(qorScenesSummary(2, false), "Playing SC2 · CC 82 / 83 / 85");
  EXPECT_EQ(qorPresetOrderSummary(false), "Drag presets in the list");
  EXPECT_EQ(qorPresetOrderSummary(true), "Order changed · Undo available");
  EXPECT_EQ(qorBackupSummary(std::nullopt), "Presets, settings, Global EQ, scenes, IR / Clone data");
  // A message given by the caller replaces the standing description completely.
  EXPECT_EQ(qorBackupSummary(std::string("Backup saved")), "Backup saved");
}

// Unset fields add nothing to the line, and an entirely unset value gives an empty string.
TEST(QorSettingsSummaries, Midi) {
  struct Case {
    QorMidiValues v;
    const char* text;
  };
  // Zero is not treated alike in every field. Channel 0 reads ALL, map 0 reads Stock and sameAgain
  // 0 reads OFF, but tempoScope, drumSync and btLatency at 0 stay silent, so the fourth case shows
  // only "Same again BACK".
  const Case cases[] = {
      {{}, ""},
      {{.channel = 0}, "Ch ALL"},
      {{.mapId = 2, .channel = 5, .sameAgain = 1, .tempoScope = 1, .drumSync = 1, .btLatency = 1},
       "Map Generic MIDI · Ch 5 · Same again CYCLE · Tempo GLOBAL · Drum Sync ON · BT Low Latency"},
      {{.sameAgain = 2, .tempoScope = 0, .drumSync = 0, .btLatency = 0}, "Same again BACK"},
      {{.mapId = 0, .sameAgain = 0}, "Map Stock · Same again OFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(qorMidiSummary(c.v), c.text);
  EXPECT_FALSE(QorMidiValues{}.any());
  // any() asks whether a field is set, not whether it would be shown: btLatency 0 prints nothing
  // and still counts.
  EXPECT_TRUE(QorMidiValues{.btLatency = 0}.any());
}

// The modes are 0 PRESET, 1 STOMP and, only with the scenes capability, 2 SCENE. A stored value
// above the last offered mode falls back to that mode, so 2 reads STOMP without scenes and 7 reads
// SCENE with them. If the setting is absent, the general description is shown instead of a mode.
TEST(QorSettingsSummaries, StompModeClampedToTheOfferedModes) {
  const int mode = id(QorSetting::stompMode);
  struct Case {
    std::optional<QorInfo> info;
    const char* text;
  };
  const Case cases[] = {
      {std::nullopt, "FS1 / FS2 groups · CC 80 / 81"},
      {infoWith(QorSettingsCaps::stomp), "FS1 / FS2 groups · CC 80 / 81"},
      {infoWith(QorSettingsCaps::stomp, {{mode, 1}}), "Mode STOMP"},
      {infoWith(QorSettingsCaps::stomp, {{mode, 2}}), "Mode STOMP"},  // no scenes: the last choice
      {infoWith(QorSettingsCaps::stomp | QorSettingsCaps::scenes, {{mode, 2}}), "Mode SCENE"},
      {infoWith(QorSettingsCaps::stomp | QorSettingsCaps::scenes, {{mode, 7}}), "Mode SCENE"},
      {infoWith(QorSettingsCaps::stomp, {{mode, 0}}), "Mode PRESET"},
  };
  for (const Case& c : cases) EXPECT_EQ(qorStompSummary(c.info), c.text);
}

TEST(QorSettingsSummaries, DisplayAndIo) {
  // The theme setting is an index into this list: 3 is Synthwave, and 9 is beyond the end and
  // lands on the last entry, Moss LCD.
  const std::vector<std::string> themes{"Default", "Amber CRT", "Tube Amp", "Synthwave", "Stage Hi-Contrast", "Moss LCD"};
  const int theme = id(QorSetting::theme);
  struct Case {
    QorDisplayIn in;
    const char* text;
  };
  // Each part has its own condition. An unknown brightness shows a question mark, ECO appears only
  // with ecoRow, and the home layout only when it is set, 0 for CHAIN and 1 for NAME.
  const Case cases[] = {
      {{.themeNames = themes}, "Brightness ?"},
      {{.info = infoWith(QorSettingsCaps::themes, {{theme, 3}}), .themeNames = themes, .brightness = 70},
       "Synthwave · 70 %"},
      {{.info = infoWith(QorSettingsCaps::themes, {{theme, 9}}), .themeNames = themes, .brightness = 40,
        .ecoRow = true, .homeLayout = 1},
       "Moss LCD · 40 % · ECO off · Home NAME"},
      {{.info = infoWith(0, {{theme, 3}}), .themeNames = themes, .brightness = 100, .ecoRow = true, .ecoOn = true,
        .homeLayout = 0},
       "100 % · ECO on · Home CHAIN"},  // no themes capability: no theme
  };
  for (const Case& c : cases) EXPECT_EQ(qorDisplaySummary(c.in), c.text);

  // The Ember Crate qualifies even before any info has arrived; the Cinder Vane needs the eco
  // capability bit.
  EXPECT_TRUE(qorEcoApplies(DeviceModel::emberCrate, std::nullopt));
  EXPECT_FALSE(qorEcoApplies(DeviceModel::cinderVane, infoWith(0)));
  EXPECT_TRUE(qorEcoApplies(DeviceModel::cinderVane, infoWith(QorSettingsCaps::eco)));

  const int dm = id(QorSetting::directMonitor), rec = id(QorSetting::usbRec);
  const std::uint32_t io = QorSettingsCaps::directMonitor | QorSettingsCaps::usbRec;
  struct IoCase {
    QorIoIn in;
    const char* text;
  };
  // A capability without a stored setting shows its default, ON and WET. The re-amp part needs
  // both its row and a known value, so reampOn without a value leaves it out even though reampRow
  // is true.
  const IoCase ioCases[] = {
      {{.info = infoWith(io)}, "Direct Monitor ON · USB Rec WET"},  // absent settings
      {{.info = infoWith(io, {{dm, 0}, {rec, 1}}), .reampRow = true, .reampOn = false},
       "Direct Monitor OFF · USB Rec DRY DI · Re-amp OFF"},
      {{.info = infoWith(QorSettingsCaps::usbRec, {{rec, 5}}), .reampRow = true, .reampOn = std::nullopt},
       "USB Rec DI L + WET R"},
      {{.info = infoWith(QorSettingsCaps::directMonitor, {{dm, 1}}), .nam = true}, "Direct Monitor ON · records only"},
  };
  for (const IoCase& c : ioCases) EXPECT_EQ(qorIoSummary(c.in), c.text);

  // The capability that counts depends on the model: the first word's usbRec on the Ember Crate,
  // the second word's reamp2 on the Torvane 2. The last argument set to true rules re-amp out
  // despite the capability.
  EXPECT_TRUE(qorReampApplies(DeviceModel::emberCrate, infoWith(QorSettingsCaps::usbRec), false));
  EXPECT_FALSE(qorReampApplies(DeviceModel::emberCrate, infoWith(0, {}, QorSettingsCaps::reamp2), false));
  EXPECT_TRUE(qorReampApplies(DeviceModel::torvane2, infoWith(0, {}, QorSettingsCaps::reamp2), false));
  EXPECT_FALSE(qorReampApplies(DeviceModel::torvane2, infoWith(0, {}, QorSettingsCaps::reamp2), true));
}

TEST(QorStompTexts, GroupsAndHelp) {
  // Bits 2 and 3 of a mask stand for DRV and AMP, so 0b1100 names both.
  QorFootswitchView stored{.fs1Mask = 0b1100, .fs2Mask = 0};  // DRV+AMP and nothing
  EXPECT_EQ(qorStompGroupText(stored, 0), "DRV+AMP");
  EXPECT_EQ(qorStompGroupText(stored, 1), "-");
  stored.stompInfo = QorStompInfo{};
  stored.stompInfo->status = 1;  // the FS1 group on
  EXPECT_EQ(qorStompGroupText(stored, 0), "DRV+AMP · on");
  EXPECT_EQ(qorStompGroupText(stored, 1), "-");  // an empty group says neither on nor off

  // With defaults set the masks are not needed: the text falls back to DRV and DLY and marks them
  // as not saved. On or off appears only once stompInfo is there; status 1 has only the FS1 bit,
  // so the second group reads off.
  QorFootswitchView defaults{.defaults = true};
  EXPECT_EQ(qorStompGroupText(defaults, 0), "DRV · default (not saved)");
  EXPECT_EQ(qorStompGroupText(defaults, 1), "DLY · default (not saved)");
  defaults.stompInfo = QorStompInfo{};
  defaults.stompInfo->status = 1;
  EXPECT_EQ(qorStompGroupText(defaults, 0), "DRV · on · default (not saved)");
  EXPECT_EQ(qorStompGroupText(defaults, 1), "DLY · off · default (not saved)");

  // A known capacity puts its number in the sentence; without one the text says any number and
  // also mentions assigning on the pedal.
  EXPECT_EQ(qorStompHelpText(QorFootswitchView{.capacity = 3}),
            "Assign modules in the editor (STOMP, up to 3 per switch); save the preset to keep them.");
  EXPECT_EQ(qorStompHelpText(QorFootswitchView{}),
            "Assign modules in the editor (STOMP; any number per switch) or on the pedal (Effects editor, STOMP "
            "cell); save the preset to keep them.");
  EXPECT_EQ(qorStompHelpText(QorFootswitchView{.defaults = true, .capacity = 3}),
            "This preset has no assignment: the pedal uses FS1 = DRV, FS2 = DLY (not saved). Assign modules in the "
            "editor (STOMP, up to 3 per switch) and save the preset.");
}

TEST(QorPedalFsTables, LedColoursAndFunctions) {
  EXPECT_STREQ(QorFsLedColor::byId(4).label, "Blue");
  EXPECT_EQ(QorFsLedColor::byId(1).rgb, 0xFF4A4AU);
  // No value, 0, a negative id and 8 all fall back to Yellow, so a caller gets a usable colour for
  // an id outside the table.
  for (std::optional<int> odd : {std::optional<int>(), std::optional<int>(0), std::optional<int>(8),
                                 std::optional<int>(-1)}) {
    EXPECT_STREQ(QorFsLedColor::byId(odd).label, "Yellow");
  }
  // The table holds pairs of id and label. Checking its size and both ends catches an entry added
  // or lost without an update here.
  EXPECT_EQ(kQorFsFunctions.size(), 18U);
  EXPECT_EQ(kQorFsFunctions.front().first, 0);
  EXPECT_EQ(kQorFsFunctions.back().second, "Footswitch mode");
}

// Both readers return nothing when their own setting is absent, even if the other one is present.
// Once it is present, 1 reads as 1 and the other values tried read as 0.
TEST(QorSettingsProviders, KeysAndHomeLayoutFromTheInfo) {
  const int keys = id(QorSetting::abcKeys), home = id(QorSetting::homeLayout);
  EXPECT_FALSE(qorT2KeysModeOf(std::nullopt));
  EXPECT_FALSE(qorT2KeysModeOf(infoWith(0, {{home, 1}})));
  EXPECT_EQ(qorT2KeysModeOf(infoWith(0, {{keys, 1}})), 1);
  EXPECT_EQ(qorT2KeysModeOf(infoWith(0, {{keys, 0}})), 0);
  EXPECT_EQ(qorT2KeysModeOf(infoWith(0, {{keys, 4}})), 0);  // any other value reads as 0
  EXPECT_EQ(qorHomeLayoutOf(infoWith(0, {{home, 1}})), 1);
  EXPECT_EQ(qorHomeLayoutOf(infoWith(0, {{home, 2}})), 0);
  EXPECT_FALSE(qorHomeLayoutOf(infoWith(0, {{keys, 1}})));
}

}  // namespace
}  // namespace zumbralo
