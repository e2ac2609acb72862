// The restore plan against a fresh read: what is written, what already matches, and every note
// of what cannot be restored, for the sections and firmware features that decide it.
#include "zumbralo/backup/qor_restore_plan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/clo_file.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/qor/midi/qor_midi_protocol.h"
#include "zumbralo/qor/qor_geq.h"
#include "zumbralo/qor/qor_scenes.h"

namespace zumbralo {
namespace {

// The feature bits most tests start from. Tests clear a bit to play an older firmware (0x8000
// scenes, 0x1000000 EXP A–D, 0x40000 Global EQ, 0x400 STOMP groups, 0x200000 scene read-back).
// 0x80000 and 0x400000 are left out on purpose: the cases for every Global EQ model and for sync
// per block add them, so putting them here would break the cases that expect a refusal.
constexpr std::uint32_t kCaps = 0x400 | 0x8000 | 0x40000 | 0x200000 | 0x1000000 | 0x10000;

// The 80 parameters are ten blocks of eight, and `value` fills them all, so two records made with
// different values differ even under one name. `fs1` carries the STOMP masks and nothing else,
// which lets a test change the masks alone.
QorPresetRecord recordNamed(const std::string& name, double value = 1.0, std::uint32_t fs1 = 0) {
  return QorPresetRecord(name, 50, 120, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, std::vector<std::uint32_t>(10, 0),
                         std::vector<double>(80, value), fs1, 0);
}

// Names count from zero as the indexes do, while the plan's labels count from one: index 4 is
// named "P4" but is reported as P05.
QorBackup fiftyPresets(double value = 1.0) {
  QorBackup b;
  b.pedal.qorTag = "Qor1.0.4";
  b.pedal.caps = kCaps;
  for (int i = 0; i < 50; ++i) b.presets.push_back({i, recordNamed("P" + std::to_string(i), value).encode(), {}, {}, false});
  return b;
}

// The pairs are the Qor settings this firmware lists, as id and value. Id 4 is missing from them,
// and the "not listed" settings case depends on that. A default QorCapabilities, which has no
// info, stands for the stock firmware instead.
QorCapabilities capsOf(std::uint32_t caps, std::uint32_t caps2 = 0x100, std::string version = "Qor1.0.4") {
  QorCapabilities c;
  c.info = QorInfo{1, std::move(version), caps, 30, {{1, 0}, {3, 0}, {6, 0}, {15, 1}, {21, 1}, {23, 0}}, caps2};
  return c;
}

// Fills s1 alone, so `values` must not run past its end; spreadScenes moves on to s2 after eight
// values.
Bytes scenesBlob(int values) {
  QorSceneBlock block;
  block.slot = 3;
  block.sc1 = true;
  for (int k = 0; k < values; ++k) block.s1[k] = k + 1;
  QorSceneBlocks blocks;
  blocks.set(3, block);
  return buildQorSceneBlob(blocks);
}

// Passes no effect ids and leaves the last parameter, the sync conversion, at its default. Tests
// of synced presets therefore call qorRestorePlan directly.
QorRestorePlan planOf(const QorBackup& backup, const QorBackup& pedal, std::set<std::string> sections,
                      const QorCapabilities& caps = capsOf(kCaps)) {
  return qorRestorePlan(backup, pedal, sections, caps, {}, {}, false);
}

// Choosing a section the backup does not hold adds neither a write nor a note, so tests can pass
// this set for a backup with presets alone.
const std::set<std::string> kAll{"presets", "scenes",     "order",   "globals",  "qorSettings", "globalEq",
                                 "irs",     "clones",     "midiPedals", "midiMap", "namModels"};

TEST(QorRestorePlan, WhatDiffersIsWrittenAndDescribed) {
  const QorBackup pedal = fiftyPresets();
  const QorRestorePlan same = planOf(pedal, pedal, kAll);
  EXPECT_TRUE(same.isEmpty());
  // An empty plan still describes itself with one line, so a caller always has text to show for
  // this case.
  EXPECT_EQ(same.describe(), std::vector<std::string>{"Nothing differs from the pedal: nothing to write"});

  // Every parameter is 2.0 against 1.0 on the pedal, so all fifty records differ, and the unbroken
  // run is shortened to a range.
  const QorRestorePlan all = planOf(fiftyPresets(2.0), pedal, {"presets"});
  EXPECT_EQ(all.presets.size(), 50u);
  EXPECT_EQ(all.describe(), std::vector<std::string>{"Presets: 50 written (P01\u2013P50)"});

  QorBackup some = pedal;
  // Touches indexes 0, 3, 6 up to 36, that is P01 to P37 in steps of three. The description names
  // twelve labels and counts the rest, so P37 is the "+ 1 more".
  for (int i = 0; i < 13; ++i) some.presets[static_cast<std::size_t>(i * 3)].record = recordNamed("new").encode();
  const QorRestorePlan thirteen = planOf(some, pedal, {"presets"});
  EXPECT_EQ(thirteen.describe(),
            std::vector<std::string>{"Presets: 13 written (P01, P04, P07, P10, P13, P16, P19, P22, P25, P28, P31, "
                                     "P34, + 1 more)"});
  // Records are keyed by preset index, not by their place in the list of writes: P04 is the second
  // preset written but is found under 3.
  EXPECT_EQ(thirteen.records.at(3), recordNamed("new").encode());
  // Not chosen: not written.
  EXPECT_TRUE(planOf(some, pedal, {"scenes", "qorSettings"}).isEmpty());
}

TEST(QorRestorePlan, ScenesAndExpRideOnTheRecordTheyBelongTo) {
  const QorBackup pedal = fiftyPresets();
  QorBackup backup = pedal;
  backup.presets[4].scenes = scenesBlob(3);
  const QorRestorePlan plan = planOf(backup, pedal, kAll);
  // The records are equal and the scenes alone differ, yet the preset counts as written, because
  // scenes reach the pedal together with a record.
  EXPECT_EQ(plan.presets, std::vector<int>{4});
  EXPECT_EQ(plan.scenes, std::vector<int>{4});
  EXPECT_EQ(plan.records.at(4), pedal.presets[4].record) << "the pedal's own record, saved again";
  EXPECT_EQ(plan.describe(), (std::vector<std::string>{"Presets: 1 written (P05)", "Scenes: restored on P05"}));

  // Without scenes on the firmware: a note, nothing written.
  const QorRestorePlan old = planOf(backup, pedal, kAll, capsOf(kCaps & ~0x8000u));
  // The records match, so once the scenes are ruled out there is no reason left to write P05, and
  // the note does not make the plan non-empty.
  EXPECT_TRUE(old.isEmpty());
  EXPECT_EQ(old.notes, std::vector<std::string>{"P05 scenes: need Qor 1.0"});

  // An EXP A–D block, with and without room beside the scenes.
  Bytes exp(26, 0);
  exp[0] = 0x50;
  QorBackup withExp = pedal;
  withExp.presets[7].midiPedals = exp;
  const QorRestorePlan expPlan = planOf(withExp, pedal, kAll);
  EXPECT_EQ(expPlan.midiPedals, std::vector<int>{7});
  EXPECT_EQ(expPlan.describe().back(), "EXP A\u2013D: restored on P08");
  QorBackup crowded = pedal;
  // The flag is set on the fresh read of the pedal, not on the backup: it is the pedal's preset
  // that has no room left for the block.
  crowded.presets[7].pedalsNoRoom = true;
  const QorRestorePlan noRoom = planOf(withExp, crowded, kAll);
  // A block that cannot go along does not cause a write of its otherwise equal preset.
  EXPECT_TRUE(noRoom.isEmpty());
  EXPECT_EQ(noRoom.notes, std::vector<std::string>{"P08 EXP A\u2013D: not restored (no room: its scenes use the space)"});
  const QorRestorePlan noExp = planOf(withExp, pedal, kAll, capsOf(kCaps & ~0x1000000u));
  EXPECT_EQ(noExp.notes, std::vector<std::string>{"P08 EXP A\u2013D: need Qor 1.0"});
  // The note takes the model name from the backup's pedal; with no model set, as in the check
  // before, it reads "need Qor 1.0" alone.
  withExp.pedal.model = "Ember Crate";
  EXPECT_EQ(planOf(withExp, pedal, kAll, capsOf(kCaps & ~0x1000000u)).notes,
            std::vector<std::string>{"P08 EXP A\u2013D: need Ember Crate Qor 1.0"});
}

// Scenes and EXP A–D the pedal holds where the backup's preset has none: the preset is written
// again with its own record, which carries none, and nothing rides on it.
TEST(QorRestorePlan, ScenesAndExpTheBackupLacksAreCleared) {
  Bytes exp(26, 0);
  exp[0] = 0x50;
  QorBackup pedal = fiftyPresets();
  pedal.presets[4].scenes = scenesBlob(3);
  pedal.presets[7].midiPedals = exp;
  const QorBackup backup = fiftyPresets();
  const QorRestorePlan plan = planOf(backup, pedal, kAll);
  // Both records equal the pedal's, so these two presets are here purely to be cleared. P05 loses
  // its scenes and P08 its EXP A–D block.
  EXPECT_EQ(plan.presets, (std::vector<int>{4, 7}));
  EXPECT_EQ(plan.records.at(4), pedal.presets[4].record);
  // The scenes and midiPedals lists name what is put back, not what is cleared, so a preset
  // written to clear them appears in neither.
  EXPECT_TRUE(plan.scenes.empty());
  EXPECT_TRUE(plan.midiPedals.empty());
  // Only the sections chosen, on a firmware that keeps them.
  EXPECT_TRUE(planOf(backup, pedal, {"presets"}).isEmpty());
  // Without the two feature bits the pedal's blocks no longer count as a difference, so no preset
  // is written to clear them.
  EXPECT_TRUE(planOf(backup, pedal, kAll, capsOf(kCaps & ~0x8000u & ~0x1000000u)).isEmpty());
}

// Scene blocks of `values` values spread over the ten blocks.
Bytes spreadScenes(int values) {
  QorSceneBlocks blocks;
  for (int slot = 0; slot < 10; ++slot) {
    QorSceneBlock block;
    block.slot = slot;
    block.sc1 = true;
    // `values` is used up across the slots, sixteen to a block: eight in s1, then eight in s2.
    // With 125, slots 0 to 6 take 112, slot 7 takes the last 13 (eight and five), and slots 8 and
    // 9 stay without values.
    for (int k = 0; k < 16 && values > 0; ++k, --values) (k < 8 ? block.s1 : block.s2)[k % 8] = k + 1;
    blocks.set(slot, block);
  }
  return buildQorSceneBlob(blocks);
}

// The 616-byte scene area holds a 26-byte EXP A–D block beside 588 bytes of scenes, not beside
// 592 (a rebuilt blob grows in steps of four).
TEST(QorRestorePlan, ExpNeedsRoomBesideTheScenes) {
  const QorBackup pedal = fiftyPresets();
  Bytes exp(26, 0);
  exp[0] = 0x50;
  // The two sizes sit on either side of the limit: 588 + 26 = 614 fits into 616, while 592 + 26 =
  // 618 does not. One more scene value, 126 instead of 125, is enough to cross it.
  for (const auto& [values, size, room] : {std::tuple{125, 588u, true}, std::tuple{126, 592u, false}}) {
    SCOPED_TRACE(size);
    QorBackup backup = pedal;
    backup.presets[9].scenes = spreadScenes(values);
    // Stops the test if the blob builder gives another size, since the checks below say something
    // about the limit only at these exact sizes.
    ASSERT_EQ(backup.presets[9].scenes->size(), size);
    backup.presets[9].midiPedals = exp;
    const QorRestorePlan plan = planOf(backup, pedal, kAll);
    // The scenes win the space: they are restored in both cases, and where there is no room it is
    // the EXP block that is dropped, with a note.
    EXPECT_EQ(plan.scenes, std::vector<int>{9});
    EXPECT_EQ(plan.midiPedals.size(), room ? 1u : 0u);
    EXPECT_EQ(plan.notes.empty(), room);
  }
}

TEST(QorRestorePlan, StompGroupsCountOnlyWhereThePedalKeepsThem) {
  const QorBackup pedal = fiftyPresets();
  QorBackup backup = pedal;
  // Keeps the name "P2" that fiftyPresets gave this index, so the masks are the one difference
  // from the pedal's record.
  backup.presets[2].record = recordNamed("P2", 1.0, 0x5).encode();
  EXPECT_EQ(planOf(backup, pedal, {"presets"}).presets, std::vector<int>{2});
  const QorCapabilities noStomp = capsOf(kCaps & ~0x400u);
  EXPECT_TRUE(planOf(backup, pedal, {"presets"}, noStomp).isEmpty()) << "equal but for the masks";
  // The new name now forces a write. The masks are not stripped from the record for a firmware
  // that does not keep them; the plan sends them and adds a note that they will be lost.
  backup.presets[2].record = recordNamed("renamed", 1.0, 0x5).encode();
  const QorRestorePlan written = planOf(backup, pedal, {"presets"}, noStomp);
  EXPECT_EQ(written.records.at(2), backup.presets[2].record) << "sent with its masks";
  EXPECT_EQ(written.notes.front(), "P03: STOMP groups not kept (needs Qor 1.0)");
}

TEST(QorRestorePlan, QorSettings) {
  QorBackup pedal = fiftyPresets();
  // The pedal already has the Custom map active (21 at 1), so a backup with the same value writes
  // nothing for 21 and leaves its options, 23, as the change to look for.
  pedal.qorSettings = {{1, 0}, {3, 0}, {6, 0}, {21, 1}, {23, 0}};
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> backup;
    std::vector<std::pair<int, int>> written;
    std::vector<std::string> notes;
  };
  // Writes keep the backup's order, as "changed" shows with 6 before 1. Ids 15 and 16 are skipped
  // without a note, even though capsOf lists 15. Id 3 is listed too but still needs a feature bit
  // that kCaps lacks. For the map options the backup's own 21 decides: with 21 at 0, setting 23 is
  // dropped silently although the Custom map is active on the pedal.
  const Case cases[] = {
      {"equal", {{1, 0}, {6, 0}}, {}, {}},
      {"changed", {{6, 2}, {1, 3}}, {{6, 2}, {1, 3}}, {}},
      {"scene keep and active scene never", {{15, 0}, {16, 2}}, {}, {}},
      {"not listed", {{4, 1}}, {}, {"Qor setting USB Rec: not on this firmware"}},
      {"unknown id", {{99, 1}}, {}, {"Qor setting 99: not on this firmware"}},
      {"direct monitor without its bit", {{3, 1}}, {}, {"Qor setting Direct Monitor: not on this firmware"}},
      {"out of range", {{6, 7}}, {}, {"Qor setting STOMP mode: value 7 not on this firmware"}},
      {"map options with the Custom map active", {{21, 1}, {23, 2}}, {{23, 2}}, {}},
      {"map options with another map", {{21, 0}, {23, 2}}, {{21, 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QorBackup backup = pedal;
    backup.qorSettings = c.backup;
    const QorRestorePlan plan = planOf(backup, pedal, {"qorSettings"});
    EXPECT_EQ(plan.settings, c.written);
    EXPECT_EQ(plan.notes, c.notes);
  }
  QorBackup backup = pedal;
  backup.qorSettings = {{6, 1}};
  QorCapabilities stock;
  // On the stock firmware one note covers the whole section instead of one for each setting.
  EXPECT_EQ(planOf(backup, pedal, {"qorSettings"}, stock).notes,
            std::vector<std::string>{"Qor settings: this pedal runs the stock firmware"});
  const QorRestorePlan described = planOf(backup, pedal, {"qorSettings"});
  EXPECT_EQ(described.describe(), std::vector<std::string>{"Qor settings: 1 to change"});
}

TEST(QorRestorePlan, TheCustomMapIsWrittenWhenItDiffersAndThePedalTakesIt) {
  QorBackup pedal = fiftyPresets();
  pedal.midiMap = QorMidiTable{1, 0, {}, 0};
  QorBackup backup = pedal;
  // The third and fourth numbers are the low and high end of the entry's range, the sixth is its
  // function and the seventh the function's argument. The entries below vary these.
  const QorMidiEntry cc{1, 0, 20, 20, 0, 2, 0, 1};
  backup.midiMap = QorMidiTable{1, 0, {cc}, 3};
  const QorRestorePlan plan = planOf(backup, pedal, {"midiMap"}, capsOf(kCaps, 0x100 | 0x2000));
  ASSERT_TRUE(plan.midiMap);
  EXPECT_EQ(plan.describe(), std::vector<std::string>{"Custom MIDI map: 1 entries written"});
  // With the maps made equal the plan is empty. The later checks keep this pedal map, so a changed
  // entry in the backup is what makes them differ again.
  pedal.midiMap = backup.midiMap;
  EXPECT_TRUE(planOf(backup, pedal, {"midiMap"}).isEmpty());

  QorBackup geqSlot = backup;
  // Function 26 picks a Global EQ slot. The default capabilities used here lack the 0x2000 bit of
  // the second feature word, and that is enough to refuse the whole map.
  geqSlot.midiMap->entries = {QorMidiEntry{1, 0, 20, 20, 0, 26, 0, 1}};
  EXPECT_EQ(planOf(geqSlot, pedal, {"midiMap"}).notes,
            std::vector<std::string>{"Custom MIDI map: it uses Global EQ slot, which needs Qor 1.0.4"});
  // The two maps are equal at this point and the note is still given, so the firmware is checked
  // before the maps are compared.
  EXPECT_EQ(planOf(backup, pedal, {"midiMap"}, capsOf(kCaps & ~0x1000000u)).notes,
            std::vector<std::string>{"Custom MIDI map: needs Qor 1.0"});
  QorBackup bad = backup;
  bad.midiMap->entries = {QorMidiEntry{1, 0, 20, 10, 0, 2, 0, 1}};  // lo above hi
  EXPECT_EQ(planOf(bad, pedal, {"midiMap"}).notes,
            std::vector<std::string>{
                "Custom MIDI map: the pedal would refuse it (an entry out of range or the preset rule broken)"});
}

// The pedal's own acceptance rule under each firmware's flags: the first test that refuses the
// map gives its note, and no map is written.
TEST(QorRestorePlan, CustomMapTestsOfTheFirmware) {
  // This flag gets the map past the general "needs Qor 1.0" test when the EXP A–D bit is cleared,
  // so that row 5 is refused for its function and not for the map as a whole.
  constexpr std::uint32_t kFootswitches = 0x10000000;  // MIDI maps without EXP A–D
  struct Case {
    const char* what;
    const char* model;
    QorCapabilities caps;
    int func;
    int arg;
    std::string note;
  };
  // Each row's flags are chosen so that the test it names is the one that answers. Row 7, for
  // example, adds 0x400000 so that sync per block is no obstacle, then clears the second feature
  // word to have function 22 refused. Changing kCaps can move a row on to another test and so to
  // another note.
  const Case cases[] = {
      {"2: a function the Torvane 2 lacks", "Cinder Vane", capsOf(kCaps | 0x400000, 0x100 | 0x10, "T2-Qor1.0.4"), 7, 0,
       "Custom MIDI map: it uses " + qorMidiFuncName(7, true).value_or("F7") +
           ", which the Torvane 2 Qor 1.0.4 does not have"},
      {"3: looper Rec / Play", "Cinder Vane", capsOf(kCaps), 8, 3,
       "Custom MIDI map: it uses looper Rec / Play or Stop, which need Qor 1.0"},
      {"4: sync per block", "Cinder Vane", capsOf(kCaps), 24, 0,
       "Custom MIDI map: it uses Sync on / off or Delay note \u2212 / +, which need the Qor with Sync per block"},
      {"5: EXP A–D of an Ember Crate", "Ember Crate", capsOf((kCaps & ~0x1000000u) | kFootswitches), 18, 0,
       "Custom MIDI map: it uses EXP A\u2013D, which needs Ember Crate Qor 1.0"},
      {"6: Freeze", "Ember Crate", capsOf(kCaps, 0x100), 17, 0,
       "Custom MIDI map: it uses Freeze, which needs Ember Crate Qor 1.0"},
      {"7: the functions of the one set", "Cinder Vane", capsOf(kCaps | 0x400000, 0), 22, 0,
       "Custom MIDI map: it uses Expression, Tempo set or a footswitch-mode choice, which need Qor 1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QorBackup pedal = fiftyPresets();
    QorBackup backup = pedal;
    // Set on the backup after the copy, so the pedal's read keeps its default model; the rows for
    // the Ember Crate depend on the model in the file.
    backup.pedal.model = c.model;
    backup.midiMap = QorMidiTable{1, 0, {QorMidiEntry{1, 0, 20, 20, 0, static_cast<std::uint8_t>(c.func),
                                                      static_cast<std::uint8_t>(c.arg), 1}},
                                  0};
    const QorRestorePlan plan = planOf(backup, pedal, {"midiMap"}, c.caps);
    EXPECT_FALSE(plan.midiMap);
    EXPECT_EQ(plan.notes, std::vector<std::string>{c.note});
  }
}

TEST(QorRestorePlan, TheLiveGlobalEq) {
  QorBackup pedal = fiftyPresets();
  pedal.globalEq = qorGeqDefaultPayload();
  Bytes on = qorGeqDefaultPayload();
  // Differs from the pedal's default payload in the first byte alone, which is enough to count as
  // a change.
  on[0] = 1;
  Bytes bass(10, 0);
  bass[0] = 1;
  bass[1] = static_cast<std::uint8_t>(wire(QorGeqModel::bassEq));
  // The payload is valid when all models are allowed, so its refusal below comes from the
  // firmware's missing model and not from damage.
  ASSERT_TRUE(qorGeqPayloadValid(bass, true));
  Bytes damaged = on;
  damaged[2] = 0x7F;
  struct Case {
    const char* what;
    Bytes payload;
    QorCapabilities caps;
    std::optional<Bytes> written;
    std::vector<std::string> notes;
  };
  // Each refusal gives one note and no payload. The Bass EQ payload appears twice: kCaps refuses
  // it, and adding 0x80000 lets it through unchanged. The NAM row has the same feature bits as
  // "changed" and differs in the version text alone, so it is the version that marks the NAM Qor.
  const Case cases[] = {
      {"changed", on, capsOf(kCaps), on, {}},
      {"equal", qorGeqDefaultPayload(), capsOf(kCaps), std::nullopt, {}},
      {"no Global EQ", on, capsOf(kCaps & ~0x40000u), std::nullopt, {"Global EQ: needs Qor 1.0"}},
      {"no info", on, QorCapabilities{}, std::nullopt, {"Global EQ: needs Qor 1.0"}},
      {"model of the newer firmware", bass, capsOf(kCaps), std::nullopt, {"Global EQ: model Bass EQ needs Qor 1.0"}},
      {"model with every model", bass, capsOf(kCaps | 0x80000), bass, {}},
      {"knob bytes out of range", damaged, capsOf(kCaps), std::nullopt, {"Global EQ: damaged in this file, not restored"}},
      {"NAM Qor", on, capsOf(kCaps, 0x100, "NAM-Qor1.1"), std::nullopt, {"Global EQ: not on the NAM Qor"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QorBackup backup = pedal;
    backup.globalEq = c.payload;
    const QorRestorePlan plan = planOf(backup, pedal, {"globalEq"}, c.caps);
    EXPECT_EQ(plan.globalEq, c.written);
    EXPECT_EQ(plan.notes, c.notes);
    // These capabilities have no 0x2000 bit, so the pedal has no slots and a payload has no target
    // slot.
    EXPECT_FALSE(plan.geqInto);
  }
}

TEST(QorRestorePlan, GlobalEqSlots) {
  const QorCapabilities slotsCaps = capsOf(kCaps, 0x100 | 0x2000);
  QorBackup pedal = fiftyPresets();
  pedal.globalEq = qorGeqDefaultPayload();
  QorBackupGeqSlots there;
  // Slot indexes count from zero, so the pedal has slot 2 active. The texts of the plan count from
  // one.
  there.active = 1;
  for (int j = 0; j < 4; ++j) there.slots[static_cast<std::size_t>(j)] = QorGeqSlot{qorGeqDefaultPayload(), qorGeqSlotDefaultName(j)};
  pedal.globalEqSlots = there;
  pedal.globalEqSlotsKey = QorGeqSlotsKey::present;
  Bytes on = qorGeqDefaultPayload();
  on[0] = 1;

  // An old backup without slots: its payload goes into slot 1.
  QorBackup old = pedal;
  // Both the slots and their key must change: the key tells a file made before slots existed from
  // one whose slots could not be understood, and the note depends on it.
  old.globalEqSlots.reset();
  old.globalEqSlotsKey = QorGeqSlotsKey::absent;
  old.globalEq = on;
  QorRestorePlan plan = planOf(old, pedal, {"globalEq"}, slotsCaps);
  // The target is slot 1, index 0, although slot 2 is the active one on the pedal.
  EXPECT_EQ(plan.geqInto, 0);
  EXPECT_EQ(plan.globalEq, on);
  EXPECT_EQ(plan.notes, std::vector<std::string>{"old backup: Global EQ restored into slot 1 (slots 2\u20134 kept as "
                                                 "they are on the pedal)"});
  EXPECT_EQ(plan.describe(), std::vector<std::string>{"Global EQ: changes (into slot 1)"});
  old.globalEqSlotsKey = QorGeqSlotsKey::unknown;
  // A result of 0 from rfind with position 0 means the note starts with this text; the rest of its
  // wording is left open.
  EXPECT_EQ(planOf(old, pedal, {"globalEq"}, slotsCaps).notes.front().rfind("Global EQ slots unknown in this file: ", 0),
            0u);

  // A backup with slots: each slot that differs, a long name cut, the active one made active.
  QorBackup backup = pedal;
  backup.globalEq = on;
  QorBackupGeqSlots mine = there;
  // Slot 3 itself equals the pedal's, so being made active is the one change it brings.
  mine.active = 2;
  mine.slots[0] = QorGeqSlot{on, "EQ 1"};
  mine.slots[1] = QorGeqSlot{qorGeqDefaultPayload(), "Twelve chars"};
  // A slot missing from the file, when it is not the active one, is left alone on the pedal:
  // neither a write nor a note is expected for it.
  mine.slots[3].reset();
  backup.globalEqSlots = mine;
  plan = planOf(backup, pedal, {"globalEq"}, slotsCaps);
  // An entry carries just the half that differs. Slot 1 has a new payload under its old name, so
  // the name stays empty; slot 2 has a new name over an equal payload, so the payload stays empty.
  // "Twelve chars" has twelve characters and keeps its first ten.
  EXPECT_EQ(plan.geqSlots, (std::vector<QorGeqSlotRestore>{{0, on, std::nullopt}, {1, std::nullopt, "Twelve cha"}}));
  EXPECT_EQ(plan.geqActive, 2);
  // When the slots are restored one by one the live payload is not sent as well, even though the
  // backup holds one that differs.
  EXPECT_FALSE(plan.globalEq);
  EXPECT_EQ(plan.notes, std::vector<std::string>{"Global EQ slot 2: name \"Twelve chars\" cut to 10 characters"});
  EXPECT_EQ(plan.describe(), (std::vector<std::string>{"Global EQ slots: 1, 2 written", "Global EQ slot 3 made active"}));
  // The cut name the pedal already has is not written again.
  pedal.globalEqSlots->slots[1]->name = "Twelve cha";
  plan = planOf(backup, pedal, {"globalEq"}, slotsCaps);
  EXPECT_EQ(plan.geqSlots, (std::vector<QorGeqSlotRestore>{{0, on, std::nullopt}}));

  // An active slot the file does not hold (dropped by the reader as damaged): the live payload
  // stands for it, checked as the live mode checks it.
  {
    Bytes damaged = on;
    damaged[2] = 0x7F;
    Bytes bass(10, 0);
    bass[0] = 1;
    bass[1] = static_cast<std::uint8_t>(wire(QorGeqModel::bassEq));
    struct Live {
      const char* what;
      Bytes payload;
      std::optional<Bytes> written;
      std::vector<std::string> notes;
    };
    // The pedal holds the default payload, so "equal" needs no write. The Bass EQ row expects
    // neither a write nor a note, as the firmware of slotsCaps lacks the 0x80000 bit.
    const Live cases[] = {
        {"changed", on, on, {}},
        {"equal", qorGeqDefaultPayload(), std::nullopt, {}},
        {"knob bytes out of range", damaged, std::nullopt, {"Global EQ: damaged in this file, not restored"}},
        {"model of the newer firmware", bass, std::nullopt, {}},
    };
    for (const Live& c : cases) {
      SCOPED_TRACE(c.what);
      QorBackup emptyActive = pedal;
      QorBackupGeqSlots slots = there;
      slots.active = 3;
      slots.slots[3].reset();
      emptyActive.globalEqSlots = slots;
      emptyActive.globalEq = c.payload;
      const QorRestorePlan live = planOf(emptyActive, pedal, {"globalEq"}, slotsCaps);
      EXPECT_EQ(live.globalEq, c.written);
      EXPECT_EQ(live.notes, c.notes);
      // The file names slot 4 as active and the pedal has slot 2, but with nothing to put into
      // slot 4 the pedal's choice stays as it is.
      EXPECT_FALSE(live.geqActive);
      EXPECT_FALSE(live.geqInto);
    }
  }

  // The same backup on a pedal without slots: only the active one.
  plan = planOf(backup, pedal, {"globalEq"}, capsOf(kCaps));
  // What is written is the backup's live payload, not the one stored in slot 3, which is the
  // default here. The slot gives the note its name, "EQ 3".
  EXPECT_EQ(plan.globalEq, on);
  EXPECT_EQ(plan.notes, std::vector<std::string>{"Global EQ slots: only the active one (\"EQ 3\") restored \u2014 the "
                                                 "other 3 need Qor 1.0.4"});
}

TEST(QorRestorePlan, UserSlots) {
  QorBackup pedal = fiftyPresets();
  pedal.irs = {{QorKind::ir, 1, "Room", Bytes(2048, 1)}};
  QorBackup backup = pedal;
  // Three outcomes in one list: slot 1 equals the pedal's and is skipped, slot 2 is new and is
  // uploaded, and slot 6 lies beyond the pedal's five and gets a note.
  backup.irs = {{QorKind::ir, 1, "Room", Bytes(2048, 1)}, {QorKind::ir, 2, "Hall", Bytes(2048, 2)},
                {QorKind::ir, 6, "Far", Bytes(2048, 3)}};
  // A clone slot's bytes go to the pedal only as a clone file: 2696 bytes of FF are none.
  backup.clones = {{QorKind::clone, 1, "Amp", test_support::cloFile(2696)}, {QorKind::clone, 2, "Blank", Bytes(2696, 0xFF)}};
  const QorRestorePlan plan = planOf(backup, pedal, {"irs", "clones"});
  ASSERT_EQ(plan.uploads.size(), 2u);
  EXPECT_EQ(plan.uploads[0].slot, 2);
  EXPECT_EQ(plan.uploads[1].kind, QorKind::clone);
  EXPECT_EQ(plan.uploads[1].slot, 1);
  EXPECT_EQ(plan.notes, (std::vector<std::string>{"User IR 6: this pedal has 5 slots",
                                                  "Clone slot 2: damaged in this file, not restored"}));
  // The numbers are slot numbers, not counts: a single IR is uploaded, into slot 2, and a single
  // clone, into slot 1.
  EXPECT_EQ(plan.describe(), (std::vector<std::string>{"User IR: 2 uploaded again", "User Profile: 1 uploaded again"}));
  // The edition is decided before the slots are looked at, so there is one note for each kind and
  // none about slot 6 or the damaged clone.
  const QorRestorePlan nam = planOf(backup, pedal, {"irs", "clones"}, capsOf(kCaps, 0, "NAM-Qor1.1"));
  EXPECT_TRUE(nam.uploads.empty());
  EXPECT_EQ(nam.notes, (std::vector<std::string>{"User IR data: not on the NAM Qor (restore them on the normal Qor)",
                                                 "Clone data: not on the NAM Qor (restore them on the normal Qor)"}));
}

TEST(QorRestorePlan, ABackupOfTheOtherEditionGivesNoPresets) {
  const QorBackup pedal = fiftyPresets();
  // The records differ from the pedal's, so without the edition rule all fifty would be written
  // and an empty list would prove nothing.
  QorBackup backup = fiftyPresets(2.0);
  backup.order = std::vector<int>(50, 0);
  const QorRestorePlan plan = planOf(backup, pedal, kAll, capsOf(kCaps, 0, "NAM-Qor1.1"));
  EXPECT_TRUE(plan.presets.empty());
  EXPECT_TRUE(plan.scenes.empty());
  // Guards the front() below, which must not be called on an empty vector.
  ASSERT_FALSE(plan.notes.empty());
  EXPECT_EQ(plan.notes.front().rfind("User presets (P01\u2013P50): not restored. This backup was made on the normal Qor", 0),
            0u)
      << plan.notes.front();
  // The note about the order speaks of presets being written; with none written it would be
  // untrue, so it must not appear even though an order is in the file and chosen.
  EXPECT_EQ(std::count(plan.notes.begin(), plan.notes.end(),
                       "Preset order: kept as it is (the presets are written in the order of the backup)"),
            0);
}

TEST(QorRestorePlan, TheOrderAndTheScenesOfAFirmwareWithoutReadBack) {
  const QorBackup pedal = fiftyPresets();
  // All records differ, because both notes below belong to presets that are really written.
  QorBackup backup = fiftyPresets(2.0);
  backup.order = std::vector<int>(50, 0);
  const QorRestorePlan plan = planOf(backup, pedal, {"presets", "order"}, capsOf(kCaps & ~0x200000u));
  EXPECT_EQ(plan.notes, (std::vector<std::string>{
                            "Preset order: kept as it is (the presets are written in the order of the backup)",
                            "Scenes of the presets written: cleared (this firmware cannot read them back for the backup)"}));
}

// A delay synced to the tempo on a firmware without sync per block plays 20 ms late: the plan
// writes it with plain times, or says so when asked not to convert.
TEST(QorRestorePlan, SyncedPresetsOnAFirmwareWithoutSyncPerBlock) {
  const QorBackup pedal = fiftyPresets();
  QorBackup backup = pedal;
  std::vector<double> params(80, 1.0);
  // Block 7 is the delay and each block has eight parameters, so its time is at index 57 and its
  // sync switch at 59.
  params[7 * 8 + 1] = 0.25;  // DLY time
  params[7 * 8 + 3] = 1;     // DLY sync on
  const QorPresetRecord synced = recordNamed("Synced").copyWith({.params = params});
  backup.presets[0].record = synced.encode();
  // Stands in for the lookup of effect ids: it ignores the record it is given and always reports
  // effect 701 in block 7.
  const QorFxIdsOf fxIds = [](const Bytes&) { return std::map<int, std::uint32_t>{{7, 701}}; };

  const QorRestorePlan converted = qorRestorePlan(backup, pedal, {"presets"}, capsOf(kCaps), fxIds, {}, false);
  EXPECT_EQ(converted.synced, std::vector<std::string>{"P01 DLY"});
  EXPECT_TRUE(converted.unsync);
  // The expected record comes from the same conversion function, so this checks that the plan
  // applies it with the right ids, not the times it works out. The next check makes sure that the
  // conversion changed something.
  EXPECT_EQ(converted.records.at(0), qorRecordUnsynced(synced, {{7, 701}}).encode());
  EXPECT_NE(converted.records.at(0), backup.presets[0].record);
  EXPECT_EQ(converted.describe(), (std::vector<std::string>{"Presets: 1 written (P01)",
                                                            "Sync ON converted to ms / Hz: P01 DLY"}));

  // The last argument turns the conversion off. The record then goes out exactly as in the backup,
  // and the note is the one trace of the problem.
  const QorRestorePlan kept = qorRestorePlan(backup, pedal, {"presets"}, capsOf(kCaps), fxIds, {}, false, false);
  EXPECT_FALSE(kept.unsync);
  EXPECT_EQ(kept.records.at(0), backup.presets[0].record);
  EXPECT_EQ(kept.notes, std::vector<std::string>{"P01: Sync ON (DLY) plays wrong on this firmware (20 ms delay)"});

  // Adding 0x400000 gives the firmware sync per block, so there is nothing to convert and the sync
  // stays on in the record.
  const QorRestorePlan v3 = qorRestorePlan(backup, pedal, {"presets"}, capsOf(kCaps | 0x400000), fxIds, {}, false);
  EXPECT_TRUE(v3.synced.empty());
  EXPECT_EQ(v3.records.at(0), backup.presets[0].record);
}

TEST(QorRestorePlan, LabelsAndSections) {
  EXPECT_EQ(qorRestoreLabels({0, 9, 49}), "P01, P10, P50");
  EXPECT_EQ(qorRestoreLabels({}), "");
  EXPECT_EQ(qorRestoreSectionLabel("midiPedals"), "EXP A\u2013D (MIDI expression pedals)");
  EXPECT_EQ(qorRestoreSectionLabel("namModels"), "NAM models (slots 02\u201320)");
  QorRestorePlan plan;
  // An entry that changes just a name still counts as a step, and the live payload going into a
  // slot counts as one more, which gives two.
  plan.geqSlots = {{0, std::nullopt, "x"}};
  plan.geqInto = 1;
  EXPECT_EQ(plan.geqSteps(), 2);
  // Returns a changed copy, so a plan already in use elsewhere does not change; the last check
  // relies on this.
  const QorRestorePlan dropped = plan.withDropBlocks({{3, {2}}});
  EXPECT_EQ(dropped.dropBlocks.at(3), std::set<int>{2});
  EXPECT_TRUE(plan.dropBlocks.empty());
}

TEST(QorRestorePlan, AGlobalEqSlotWriteReadsAsText) {
  EXPECT_EQ((QorGeqSlotRestore{2, std::nullopt, "Live room"}).text(), "slot 3 \"Live room\"");
  // The 250 shows that bytes are printed as unsigned decimal numbers and not as characters. A
  // missing name or payload is left out of the text without a placeholder.
  EXPECT_EQ((QorGeqSlotRestore{0, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 250}, std::nullopt}).text(),
            "slot 1 1 2 3 4 5 6 7 8 9 250");
  EXPECT_EQ((QorGeqSlotRestore{3, Bytes(10, 0), "Flat"}).text(), "slot 4 0 0 0 0 0 0 0 0 0 0 \"Flat\"");
}

}  // namespace
}  // namespace zumbralo
