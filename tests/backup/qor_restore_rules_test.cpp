// The restore's section rules: what a file offers on the connected pedal, what stays on the other
// model, what the pedal's edition cannot take, what is chosen at first and how each row reads.
#include "zumbralo/backup/qor_restore_rules.h"

#include <gtest/gtest.h>

#include <map>

#include "zumbralo/model/qor_preset_record.h"

namespace zumbralo {
namespace {

using Keys = std::set<std::string>;

// A file with a section of every kind the rules list but the scenes and the NAM models.
QorBackup fileOf(const std::string& model, bool nam) {
  QorBackup b;
  b.pedal.model = model;
  if (nam) b.pedal.edition = "nam";
  const Bytes record = QorPresetRecord("Lead", 50, 120, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                                       std::vector<std::uint32_t>(10, 0), std::vector<double>(80, 1.0), 0, 0)
                           .encode();
  // The empty optional leaves this preset without scenes, while the 26-byte block, though all
  // zeros, is enough for the EXP A–D section to be offered.
  b.presets = {{0, record, std::nullopt, Bytes(26, 0), false}};
  b.globals = std::vector<std::pair<std::string, std::int64_t>>{{"volume", 50}};
  b.qorSettings = {{1, 2}};
  b.globalEq = Bytes(10, 3);
  b.irs = {QorBackupSlot{QorKind::ir, 1, "Room", Bytes(kQorBackupIrBytes, 1)}};
  b.clones = {QorBackupSlot{QorKind::clone, 2, "Amp", Bytes(kQorBackupCloneBytes, 2)}};
  b.midiMap = QorMidiTable{1, 0, {QorMidiEntry{}}, 0};
  // Put in to show that the order gets no row of its own: it is in the file but absent from the
  // expected sections.
  b.order = std::vector<int>(50, 0);
  return b;
}

TEST(QorRestoreRules, WhatAFileOffersOnEachPedal) {
  const Keys all{"midiMap", "qorSettings", "globalEq", "globals", "irs", "clones", "presets", "midiPedals"};
  // The sections tied to the edition that made the file; they drop out whenever file and pedal are
  // of different editions.
  const Keys editionKeys{"presets", "midiPedals"};
  const Keys namLacks{"globalEq", "irs", "clones"};
  // Takes the keys by value, so erasing leaves the shared sets untouched for the next row.
  const auto minus = [](Keys keys, const Keys& gone) {
    for (const std::string& k : gone) keys.erase(k);
    return keys;
  };
  // `locked` holds what stays on the other model, `blocked` what the edition rules out, and
  // `initial` what is ticked at first. `rows` is a sample of the texts, so a key left out of it
  // goes unchecked.
  struct Case {
    const char* name;
    const char* fileModel;
    bool namFile;
    DeviceModel pedal;
    bool namPedal;
    bool cross;
    Keys locked, blocked, initial;
    std::map<std::string, std::string> rows;
  };
  // On another model the Qor settings are not ticked at first but are not locked either: their row
  // keeps its plain text and can still be chosen. An unknown pedal model counts as no mismatch.
  // `blocked` may name sections the file lacks, such as scenes. The last row joins both rules: of
  // eight sections, the model takes away two and the edition five, which leaves the Custom MIDI
  // map.
  const std::vector<Case> cases{
      {"a Cinder Vane file on a Cinder Vane", "Cinder Vane", false, DeviceModel::cinderVane, false, false, {}, {}, all,
       {{"globals", "Global settings"}, {"presets", "User presets (P01\u2013P50)"}}},
      {"a Torvane 2 file on a Torvane 2", "Torvane 2", false, DeviceModel::torvane2, false, false, {}, {}, all, {}},
      {"an Ember Crate file on a Cinder Vane", "Ember Crate", false, DeviceModel::cinderVane, false, true, {"globals"},
       {}, minus(all, {"globals", "qorSettings"}),
       {{"globals", "Global settings \u2014 stay on the Ember Crate"}, {"qorSettings", "Qor settings"}}},
      {"a Cinder Vane file on a Torvane 2", "Cinder Vane", false, DeviceModel::torvane2, false, true, {"globals"}, {},
       minus(all, {"globals", "qorSettings"}), {{"globals", "Global settings \u2014 stay on the Cinder Vane"}}},
      {"an Ember Crate file with no pedal model to check", "Ember Crate", false, DeviceModel::unknown, false, false, {},
       {}, all, {}},
      {"a NAM file on the normal Qor", "Cinder Vane", true, DeviceModel::cinderVane, false, false, {},
       {"namModels", "presets", "scenes", "midiPedals"}, minus(all, editionKeys),
       {{"presets", "User presets (P01\u2013P50) \u2014 only on the NAM Qor"}, {"globalEq", "Global EQ"}}},
      {"a normal file on the NAM Qor", "Cinder Vane", false, DeviceModel::cinderVane, true, false, {},
       {"namModels", "presets", "scenes", "midiPedals", "globalEq", "irs", "clones"},
       minus(minus(all, editionKeys), namLacks),
       {{"presets", "User presets (P01\u2013P50) \u2014 only on the normal Qor"},
        {"irs", "User IR data \u2014 not on the NAM Qor"},
        {"midiMap", "Custom MIDI map"}}},
      {"a NAM file on the NAM Qor", "Cinder Vane", true, DeviceModel::cinderVane, true, false, {}, namLacks,
       minus(all, namLacks),
       {{"presets", "User presets (P01\u2013P50)"}, {"clones", "Clone data \u2014 not on the NAM Qor"}}},
      {"an Ember Crate file on a NAM Cinder Vane", "Ember Crate", false, DeviceModel::cinderVane, true, true,
       {"globals"}, {"namModels", "presets", "scenes", "midiPedals", "globalEq", "irs", "clones"},
       {"midiMap"},
       {{"globals", "Global settings \u2014 stay on the Ember Crate"},
        {"midiPedals", "EXP A\u2013D (MIDI expression pedals) \u2014 only on the normal Qor"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QorRestoreRules rules = qorRestoreRules(fileOf(c.fileModel, c.namFile), c.pedal, c.namPedal);
    EXPECT_EQ(rules.present, (std::vector<std::string>{"midiMap", "qorSettings", "globalEq", "globals", "irs",
                                                       "clones", "presets", "midiPedals"}))
        << "in the dialog's order, never the preset order";
    EXPECT_EQ(rules.cross, c.cross);
    EXPECT_EQ(rules.locked, c.locked);
    EXPECT_EQ(rules.blocked, c.blocked);
    // The edition is compared apart from the model, so a NAM file on a NAM pedal is no mismatch
    // even though that pedal still blocks three sections.
    EXPECT_EQ(rules.editionMismatch, c.namFile != c.namPedal);
    EXPECT_EQ(qorRestoreInitialSections(rules), c.initial);
    for (const auto& [key, row] : c.rows) EXPECT_EQ(qorRestoreSectionText(rules, key), row) << key;
  }
}

// A label that is not recognised falls back to the Cinder Vane, as the last pair shows. Code that
// needs to know whether the model was really named cannot tell the two apart from this result.
TEST(QorRestoreRules, TheFilesModelNamesTheSource) {
  for (const auto& [label, model] : std::vector<std::pair<std::string, DeviceModel>>{
           {"Ember Crate", DeviceModel::emberCrate},
           {"Torvane 2", DeviceModel::torvane2},
           {"Cinder Vane", DeviceModel::cinderVane},
           {"Something else", DeviceModel::cinderVane}}) {
    QorBackup file;
    file.pedal.model = label;
    EXPECT_EQ(qorBackupModelOf(file), model) << label;
    // The pedal is a Cinder Vane in each round, so the changing source can come from the file
    // alone.
    EXPECT_EQ(qorRestoreRules(file, DeviceModel::cinderVane, false).source, model) << label;
  }
}

}  // namespace
}  // namespace zumbralo
