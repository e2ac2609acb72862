// The backup file: its exact bytes and document checksum, its name, what the reader refuses and
// with which problem, the Global EQ slots' notices, and that a full backup reads back as written.
#include "zumbralo/backup/qor_backup_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>

#include <QByteArray>
#include <QCryptographicHash>
#include <nlohmann/json.hpp>

#include "nam_a2r_converter/src/nam3_file.h"
#include "zumbralo/model/nam_factory_model.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/model/preset_json.h"
#include "zumbralo/qor/qor_scenes.h"

namespace zumbralo {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono;

// The fields are read as UTC, since sys_days counts on the system clock; the local time zone
// matters only for the file name.
QorBackupTime at(int y, unsigned m, unsigned d, int h, int min, int us = 0) {
  return QorBackupTime{sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min} + microseconds{us}};
}

// Only the creation time and the pedal's identity are set, and all else keeps its default. The
// exact size and checksum test below depends on these values, so a change here changes both
// literals there.
QorBackup minimal() {
  QorBackup b;
  b.created = at(2025, 3, 3, 13, 5);
  b.pedal.model = "Cinder Vane";
  b.pedal.qorTag = "Qor1.0.4";
  b.pedal.caps = 0x1234;
  return b;
}

std::string shaHex(const std::string& text) {
  return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256).toHex().toStdString();
}

// The file with `change` made and its document checksum set again, so that only the change shows.
std::string changed(const std::string& file, const std::function<void(Json&)>& change, bool resign = true) {
  // Json is the ordered variant, so the members keep the file's order through parsing and writing.
  Json j = Json::parse(file);
  change(j);
  if (resign) {
    // The checksum cannot cover itself, so it is taken with the sha256 member present but empty.
    // Erasing the member instead would give another canonical text and another hash. With resign
    // false the old value stays, or stays erased, which is how the checksum cases are made.
    j["sha256"] = "";
    j["sha256"] = shaHex(qorBackupCanonical(j.dump()));
  }
  return j.dump(1);
}

Bytes blob(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  // The sum wraps at 256: seed 9 gives 9, 16, 23 and so on. As 7 is odd, a run of 256 bytes holds
  // each value once, so shifted or swapped data does not compare equal by accident.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

// Fills the sections with data the reader accepts. The refusal and notice tests start from this
// backup and edit it by position, such as presets[1] or slots[1], so moving or removing an item
// here also changes what those cases hit.
QorBackup full() {
  QorBackup b = minimal();
  b.created = at(2025, 3, 3, 13, 5, 123456);
  b.pedal.caps2 = 0x2008;
  b.pedal.edition = "qor";
  // There is no word for namModels here, although the section is filled below: encode() adds it,
  // and the round-trip test expects it at the end of the list.
  b.sections = {{"presets", "complete"}, {"globals", "complete"}};
  QorSceneBlock block;
  block.slot = 3;
  block.enabled = true;
  block.effectId = 0x03000001;
  QorSceneBlocks blocks;
  blocks.set(3, block);
  for (int i = 0; i < 3; ++i) {
    QorBackupPreset p;
    // The indices are 0, 7 and 14, which the problem texts show as P01, P08 and P15, one higher
    // than the index.
    p.index = i * 7;
    p.record = namFactoryRecord(i, true).encode();
    // Scenes sit only on the second preset and the EXP block only on the third, so presets with
    // and without these parts all go through the round trip.
    if (i == 1) p.scenes = buildQorSceneBlob(blocks);
    if (i == 2) p.midiPedals = blob(26, 9);
    b.presets.push_back(p);
  }
  std::vector<int> order;
  // The order is 49 down to 0, a full set of 50 indices that cannot be mistaken for the untouched
  // order.
  for (int i = 49; i >= 0; --i) order.push_back(i);
  b.order = order;
  b.globals = std::vector<std::pair<std::string, std::int64_t>>{{"globalVolume", 80}, {"mode", 1}};
  b.globalsRaw = "8080F0";
  b.qorSettings = {{5, 1}, {1, 2}};
  b.globalEq = qorGeqDefaultPayload();
  b.irs = {{QorKind::ir, 2, "Cab", blob(kQorBackupIrBytes, 1)}};
  // The name ends in a two-byte UTF-8 character, so the round trip also covers text outside ASCII.
  b.clones = {{QorKind::clone, 4, "Amp \xc3\xa9", blob(kQorBackupCloneBytes, 2)}};
  b.midiMap = QorMidiTable{1, 3, {QorMidiEntry{1, 0, 20, 22, 0, 3, 1, 0}}, 0};
  NamBackupSection nam;
  const Bytes demo = namFactoryModel();
  // The part from byte 4096 on is passed first and the first 4096 bytes after it. The model has to
  // be at least 4096 bytes long, or these iterator ranges would be invalid.
  nam.models = {{4, "Four", kNamFactoryModelId, namNormalizePage(Bytes(demo.begin() + 4096, demo.end())),
                 namNormalizePage(Bytes(demo.begin(), demo.begin() + 4096))}};
  b.namModels = nam;
  QorBackupGeqSlots slots;
  slots.active = 2;
  slots.nameMax = 16;
  // Array position 1 is what the notices call slot 2. The other positions stay empty, so filled
  // and empty slots are both written.
  slots.slots[1] = QorGeqSlot{qorGeqDefaultPayload(), "Live"};
  b.globalEqSlots = slots;
  // The reader sets this key from the file, and the comparison of whole backups includes it, so it
  // has to be given here too.
  b.globalEqSlotsKey = QorGeqSlotsKey::present;
  return b;
}

TEST(QorBackupFile, TheSmallestBackupIsExactlyItsBytes) {
  const std::string text = minimal().encode();
  EXPECT_EQ(text.size(), 456u);
  // The literal pins the canonical form as well as the content: a change in how the text is made
  // canonical shows here even if the file itself keeps its size.
  EXPECT_EQ(Json::parse(text)["sha256"], "98f82c0d0e9a22a6b0889466f020ba10105ef3c3ca4c15575259437b38b9ec39");
  // These 46 characters run up to and including the format number, and fix the one-space indent
  // and the order of the first two members.
  EXPECT_EQ(text.substr(0, 46), "{\n \"type\": \"zumbralo-qor-backup\",\n \"format\": 1");
  EXPECT_EQ(text.back(), '}');
  // Sections without data are written as an empty object, an empty list or null, not left out.
  EXPECT_NE(text.find("\"sections\": {},\n \"presets\": [],\n \"order\": null,"), std::string::npos);
}

TEST(QorBackupFile, TheFileNameIsInLocalTime) {
  const char* before = std::getenv("TZ");
  // The value is copied before setenv, which may invalidate the pointer that getenv returned.
  const std::string saved = before ? before : "";
  // In POSIX zone strings the sign counts westward, so UTC-1 is one hour ahead of UTC and 13:05
  // becomes 1405 in the name.
  setenv("TZ", "UTC-1", 1);
  tzset();
  QorBackup b = minimal();
  EXPECT_EQ(b.fileName(), "helvaran-qor-backup-Qor1.0.4-20250303-1405.zbbackup.json");
  // The space, hyphen, brackets and slash drop out of the tag while the dots stay, so 1.0-4 turns
  // into 1.04.
  b.pedal.qorTag = "Qor 1.0-4 (beta)/x";
  EXPECT_EQ(b.fileName(), "helvaran-qor-backup-Qor1.04betax-20250303-1405.zbbackup.json");
  b.pedal.qorTag.reset();
  EXPECT_EQ(b.fileName(), "helvaran-qor-backup-stock-20250303-1405.zbbackup.json");
  // An unset TZ and an empty one mean different things, so the variable is removed again if it was
  // not there before. Later tests in this process then see the zone they started with.
  if (before) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

TEST(QorBackupFile, AFullBackupReadsBackAsWritten) {
  const QorBackup b = full();
  const std::string text = b.encode();
  const auto [back, problems] = QorBackup::parse(text);
  // The problems are compared first, so that a failed read prints its reasons and not just a
  // missing backup.
  ASSERT_EQ(problems, std::vector<std::string>{});
  ASSERT_TRUE(back);
  QorBackup expected = b;
  expected.sections.emplace_back("namModels", "complete");
  // Single sections are compared before the whole, so a difference shows which one it is in.
  EXPECT_EQ(back->pedal, expected.pedal);
  EXPECT_EQ(back->sections, expected.sections);
  EXPECT_EQ(back->presets, expected.presets);
  EXPECT_EQ(back->midiMap, expected.midiMap);
  EXPECT_EQ(back->namModels, expected.namModels);
  EXPECT_EQ(back->globalEqSlots, expected.globalEqSlots);
  EXPECT_EQ(*back, expected);
  // Here the sections already hold the namModels word, and the text still has to match: encode()
  // must not add it a second time.
  EXPECT_EQ(back->encode(), QorBackup(expected).encode());
  EXPECT_EQ(back->encode(), text) << "read and written again, the file stays as it was";

  // Models left out of the NAM section make it partial, in the file and read back alike.
  QorBackup skipping = b;
  skipping.namModels->skipped = {NamBackupSkip{7, "Seven", "too large"}};
  const std::string partial = skipping.encode();
  EXPECT_EQ(Json::parse(partial)["sections"]["namModels"], "partial");
  const auto [again, againProblems] = QorBackup::parse(partial);
  // The message is evaluated only when the assertion fails, so front() is not called on an empty
  // list after a good read.
  ASSERT_TRUE(again) << againProblems.front();
  EXPECT_EQ(again->encode(), partial);
  EXPECT_EQ(Json::parse(text)["created"], "2025-03-03T13:05:00.123456Z");
  EXPECT_EQ(Json::parse(text)["format"], 1);
  for (const char* section : {"presets", "scenes", "midiPedals", "order", "globals", "qorSettings", "globalEq", "irs",
                              "clones", "midiMap", "namModels"})
    EXPECT_TRUE(back->has(section)) << section;
  EXPECT_FALSE(back->has("other"));
  EXPECT_FALSE(minimal().has("presets"));
  // The second and fourth members differ (3 against 7, 0 against 5) and the maps still count as
  // the same; the first member and the entries are equal. A map missing on one side is a
  // difference.
  EXPECT_TRUE(QorBackup::sameMidiMap(back->midiMap, QorMidiTable{1, 7, b.midiMap->entries, 5}));
  EXPECT_FALSE(QorBackup::sameMidiMap(std::nullopt, *b.midiMap));
  // A preset's summary is for people reading the file.
  const Json first = Json::parse(text)["presets"][0];
  EXPECT_EQ(first["label"], "P01");
  EXPECT_EQ(first["summary"]["ids"][9], "0x0f000000");
}

// Each case makes one change to a good file and lists the complete problems in order. Most are
// signed again, so the checksum problem does not appear beside the one being tested.
TEST(QorBackupFile, WhatTheReaderRefuses) {
  const std::string good = full().encode();
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> problems;
  };
  // A wrong document checksum does not end the reading: the case of the changed record expects
  // this text followed by the record's own problem.
  const std::string checksum = "the file was changed or damaged (document checksum)";
  const std::vector<Case> cases = {
      {"not JSON", "{\"type\": ", {"not a JSON file"}},
      {"10,000 nested arrays", std::string(10000, '[') + std::string(10000, ']'), {"not a JSON file"}},
      {"another type", changed(good, [](Json& j) { j["type"] = "x"; }), {"not a Helvaran Qor backup file"}},
      {"an array", "[]", {"not a Helvaran Qor backup file"}},
      {"format 3", changed(good, [](Json& j) { j["format"] = 3; }),
       {"backup format 3: made by a newer app version, update the app"}},
      {"no format", changed(good, [](Json& j) { j.erase("format"); }),
       {"backup format null: made by a newer app version, update the app"}},
      {"a name changed", changed(good, [](Json& j) { j["irs"][0]["name"] = "Cab!"; }, false), {checksum}},
      {"no checksum", changed(good, [](Json& j) { j.erase("sha256"); }, false), {checksum}},
      {"a record changed", changed(good, [](Json& j) { j["presets"][0]["sha256"] = "00"; }, false),
       {checksum, "P01: checksum mismatch"}},
      {"an index twice", changed(good, [](Json& j) { j["presets"][1]["index"] = 0; }), {"presets: bad index 0"}},
      {"an index of 50", changed(good, [](Json& j) { j["presets"][1]["index"] = 50; }), {"presets: bad index 50"}},
      {"a bad entry", changed(good, [](Json& j) { j["presets"].push_back(3); }), {"presets: bad entry"}},
      {"presets not a list", changed(good, [](Json& j) { j["presets"] = Json::object(); }), {"presets: not a list"}},
      {"an EXP block of 24 bytes",
       changed(good,
               [](Json& j) {
                 // The block in full() has 26 bytes. Its checksum is set to match the 24 bytes, so
                 // the length is the only thing left to refuse.
                 const Bytes b(24, 1);
                 j["presets"][2]["midiPedals"] = base64Of(b);
                 j["presets"][2]["midiPedalsSha256"] = QCryptographicHash::hash(
                     QByteArray(24, 1), QCryptographicHash::Sha256).toHex().toStdString();
               }),
       {"P15 EXP A\u2013D: 24 bytes"}},
      {"scenes not base64", changed(good, [](Json& j) { j["presets"][1]["scenes"] = "**"; }), {"P08 scenes: not base64"}},
      {"a record missing", changed(good, [](Json& j) { j["presets"][0].erase("record"); }), {"P01: missing data"}},
      {"an IR of 4096 bytes",
       changed(good,
               [](Json& j) {
                 // The slot moves from 2 to 1 to show that the problem text takes its number from
                 // the file.
                 j["irs"][0]["slot"] = 1;
                 j["irs"][0]["taps"] = base64Of(Bytes(4096, 0));
                 j["irs"][0]["sha256"] = QCryptographicHash::hash(QByteArray(4096, 0), QCryptographicHash::Sha256)
                                             .toHex()
                                             .toStdString();
               }),
       {"User IR 1: 4096 bytes (expected 2048)"}},
      {"a clone slot 11", changed(good, [](Json& j) { j["clones"][0]["slot"] = 11; }), {"clones: bad slot 11"}},
      {"a map of 65 entries",
       changed(good,
               [](Json& j) {
                 // 520 bytes are 65 whole entries of 8 bytes, so the refusal is for too many
                 // entries and not for a broken one.
                 j["midiMap"]["entries"] = base64Of(Bytes(520, 0));
                 j["midiMap"]["sha256"] = QCryptographicHash::hash(QByteArray(520, 0), QCryptographicHash::Sha256)
                                              .toHex()
                                              .toStdString();
               }),
       {"Custom MIDI map: 520 bytes"}},
      {"map options 4", changed(good, [](Json& j) { j["midiMap"]["options"] = 4; }), {"Custom MIDI map: bad options 4"}},
      {"a map of text", changed(good, [](Json& j) { j["midiMap"] = "x"; }), {"Custom MIDI map: not an object"}},
      {"a setting of text", changed(good, [](Json& j) { j["qorSettings"][0]["value"] = "1"; }), {"qorSettings: bad entry"}},
      {"an order of 49", changed(good, [](Json& j) { j["order"]["map"].erase(0); }), {"order: not 50 indices"}},
      {"a Global EQ of 9", changed(good, [](Json& j) { j["globalEq"]["raw"].erase(0); }), {"globalEq: bad payload"}},
      {"a Global EQ of 11", changed(good, [](Json& j) { j["globalEq"]["raw"].push_back(0); }), {"globalEq: bad payload"}},
      {"a Global EQ byte of 256", changed(good, [](Json& j) { j["globalEq"]["raw"][3] = 256; }), {"globalEq: bad payload"}},
      {"globals of text", changed(good, [](Json& j) { j["globals"]["decoded"]["mode"] = "1"; }), {"globals: bad values"}},
      {"another edition", changed(good, [](Json& j) { j["pedal"]["edition"] = "beta"; }), {"pedal: edition beta"}},
      {"a tag of numbers", changed(good, [](Json& j) { j["pedal"]["qorTag"] = 104; }), {"pedal: bad qorTag"}},
      {"sections of a list", changed(good, [](Json& j) { j["sections"] = Json::array(); }), {"sections: not an object"}},
      {"a section of a number", changed(good, [](Json& j) { j["sections"]["presets"] = 1; }), {"sections: presets 1"}},
      {"a section of another word", changed(good, [](Json& j) { j["sections"]["globals"] = "done"; }),
       {"sections: globals done"}},
      {"a NAM word the section belies", changed(good, [](Json& j) { j["sections"]["namModels"] = "partial"; }),
       {"sections: namModels partial, the NAM section says complete"}},
      {"a NAM section without its word", changed(good, [](Json& j) { j["sections"].erase("namModels"); }),
       {"sections: namModels missing, the NAM section says complete"}},
      {"a NAM word without its section", changed(good, [](Json& j) { j.erase("namModels"); }),
       {"sections: namModels complete, the NAM section is missing"}},
      {"a NAM section damaged", changed(good, [](Json& j) { j["namModels"]["models"] = 1; }),
       {"NAM models: damaged section"}},
  };
  for (const Case& c : cases) {
    const auto [backup, problems] = QorBackup::parse(c.text);
    // One problem is enough to get no backup at all; the reader does not hand out the good
    // sections alone.
    EXPECT_FALSE(backup) << c.what;
    EXPECT_EQ(problems, c.problems) << c.what;
  }
}

TEST(QorBackupFile, WhatTheReaderTakes) {
  const std::string good = full().encode();
  // Whitespace and the order of members are not part of the checksum.
  Json j = Json::parse(good);
  Json reordered = Json::object();
  // Walking backwards puts the last member first, and the ordered type keeps it so in the dump.
  // The type that sorts its keys would undo the change and test nothing.
  for (auto it = j.rbegin(); it != j.rend(); ++it) reordered[it.key()] = it.value();
  EXPECT_TRUE(QorBackup::parse(reordered.dump()).first);
  // A lower format number is accepted, while the refusal test shows 3 turned away as too new.
  EXPECT_TRUE(QorBackup::parse(changed(good, [](Json& v) { v["format"] = 0; })).first);

  const auto slotsOf = [&](const std::function<void(Json&)>& change) { return QorBackup::parse(changed(good, change)).first; };
  // A null and a missing member both load but stay distinct, as unknown and absent.
  const auto unknown = slotsOf([](Json& v) { v["globalEqSlots"] = nullptr; });
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->globalEqSlotsKey, QorGeqSlotsKey::unknown);
  const auto absent = slotsOf([](Json& v) { v.erase("globalEqSlots"); });
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->globalEqSlotsKey, QorGeqSlotsKey::absent);

  struct Notice {
    const char* what;
    std::function<void(Json&)> change;
    std::string notice;
    QorGeqSlotsKey key;
  };
  // Trouble in the Global EQ slots does not refuse the file; it costs only the slots and leaves a
  // notice. One bad slot is dropped alone and the key stays present, while a section that cannot
  // be used as a whole becomes unknown.
  const std::vector<Notice> notices = {
      {"an empty name", [](Json& v) { v["globalEqSlots"]["slots"][1]["name"] = ""; },
       "Global EQ slot 2: damaged in this file, skipped", QorGeqSlotsKey::present},
      {"a newer version", [](Json& v) { v["globalEqSlots"]["v"] = 2; },
       "Global EQ slots: made by a newer app version, skipped (update the app to restore them)", QorGeqSlotsKey::unknown},
      {"three slots", [](Json& v) { v["globalEqSlots"]["slots"].erase(0); }, "Global EQ slots: damaged in this file, skipped",
       QorGeqSlotsKey::unknown},
      {"a text", [](Json& v) { v["globalEqSlots"] = "x"; }, "Global EQ slots: not readable in this file, skipped",
       QorGeqSlotsKey::unknown},
  };
  for (const Notice& n : notices) {
    const auto b = slotsOf(n.change);
    ASSERT_TRUE(b) << n.what;
    EXPECT_EQ(b->notices, std::vector<std::string>{n.notice}) << n.what;
    EXPECT_EQ(b->globalEqSlotsKey, n.key) << n.what;
  }
  const auto dropped = slotsOf(notices[0].change);
  EXPECT_FALSE(dropped->globalEqSlots->slots[1]);
  // Dropping the slot leaves the active number as the file gave it.
  EXPECT_EQ(dropped->globalEqSlots->active, 2);

  // A file of the NAM edition says so in its format.
  QorBackup nam = minimal();
  // The tag alone marks the NAM edition while no edition is set; an edition named outright, as
  // below, wins over the tag.
  nam.pedal.qorTag = "NAM1.0";
  EXPECT_EQ(Json::parse(nam.encode())["format"], 2);
  EXPECT_TRUE(nam.pedal.isNam());
  nam.pedal.edition = "qor";
  EXPECT_FALSE(nam.pedal.isNam());
}

}  // namespace
}  // namespace zumbralo
