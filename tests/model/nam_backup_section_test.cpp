// The NAM section of the whole-pedal backup: the check of two pages, the section's and a model's
// JSON (what they refuse, with which problem), the restore's plan of models and its notes on
// presets, and the record rules that find the slot a preset plays.
#include "zumbralo/model/nam_backup_section.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include <nlohmann/json.hpp>

#include "nam_a2r_converter/src/nam3_file.h"
#include "zumbralo/model/nam_factory_model.h"
#include "zumbralo/model/nam_records.h"

namespace zumbralo {
namespace {

using Json = nlohmann::ordered_json;

// A NAM3 file with other weights than the demo, hence another file id.
Bytes otherFile(int seed, const std::string& name) {
  // The demo is parsed, its first head weight is moved by the seed, and the result is packed again
  // under the new name. A seed of 0 would give the demo's weights back, so the tests use 1 to 4,
  // and two models that must differ need different seeds.
  nam_a2r::Nam3File file = nam_a2r::parseNam3(namFactoryModel());
  file.model.head.at(0) += seed;
  return nam_a2r::packNam3(file.model, name, std::nullopt, file.split);
}

// A NAM3 file is cut at kNamPageSize: the DSP page comes first and the rest is the MCU page. The
// file must hold at least one whole page, or the iterator runs past its end.
Bytes dspOf(const Bytes& file) { return Bytes(file.begin(), file.begin() + kNamPageSize); }
Bytes mcuOf(const Bytes& file) { return Bytes(file.begin() + kNamPageSize, file.end()); }

// The fields are filled by position, with the MCU page before the DSP page although the file holds
// them the other way round. Both pages go in normalized, and the file id is read from the file
// before it is cut.
NamBackupModel modelOf(int slot, const Bytes& file, const std::string& name) {
  return {slot, name, nam_a2r::parseNam3(file).fileId, namNormalizePage(mcuOf(file)), namNormalizePage(dspOf(file))};
}

// Builds a record of ten blocks with eight values each, hence the 80 zeros. Block 2 holds the
// boost and block 9 the model; without a slot, block 9 gets an id that names no NAM slot. The
// tests vary these two ids and leave the rest alone.
Bytes recordOn(std::optional<int> slot, std::uint32_t block2 = NamRecordId::boost) {
  std::vector<std::uint32_t> ids(10, NamRecordId::none);
  ids[2] = block2;
  ids[9] = slot ? namModelId(*slot) : 0x0A000001u;
  return QorPresetRecord("Test", 50, 120, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, ids, std::vector<double>(80, 0.0)).encode();
}

TEST(NamBackupSection, PagesCheckOutOnlyAsTwoHalvesOfOneFile) {
  const Bytes demo = namFactoryModel();
  const Bytes other = otherFile(1, "Other");
  Bytes damaged = dspOf(demo);
  // Flipping all bits of byte 100 changes it whatever it held. The byte lies well before the last
  // 16 bytes, which normalizing overwrites.
  damaged[100] ^= 0xFF;
  struct Case {
    const char* what;
    Bytes dsp, mcu;
    // With no id here the pages are compared with each other only; with one, they must also carry
    // that id. No problem text means the pages are accepted.
    std::optional<std::uint32_t> fileId;
    std::optional<std::string> problem;
  };
  // The demo's id is formatted from the constant so that the expected text follows it. Ids are
  // written with eight digits, so 0x12AB reads 000012AB.
  const std::string demoId = namFileIdHex(kNamFactoryModelId);
  const std::vector<Case> cases = {
      {"the demo", dspOf(demo), mcuOf(demo), std::nullopt, std::nullopt},
      {"the demo with its id", dspOf(demo), mcuOf(demo), kNamFactoryModelId, std::nullopt},
      {"normalized pages", namNormalizePage(dspOf(demo)), namNormalizePage(mcuOf(demo)), std::nullopt, std::nullopt},
      {"a short page", Bytes(4095, 0), mcuOf(demo), std::nullopt, "a page is not 4 KB"},
      {"halves of two files", dspOf(demo), mcuOf(other), std::nullopt,
       "the two halves have different file ids (Incomplete)"},
      {"another id in the file", dspOf(demo), mcuOf(demo), 0x12AB, "file id " + demoId + ", the file says 000012AB"},
  };
  for (const Case& c : cases) EXPECT_EQ(namCheckPages(c.dsp, c.mcu, c.fileId), c.problem) << c.what;
  // A damaged page gives the page reader's own text.
  const auto problem = namCheckPages(damaged, mcuOf(demo));
  ASSERT_TRUE(problem);
  // The wording belongs to the page reader, so the test asks for some text and does not fix which.
  EXPECT_FALSE(problem->empty());
  // The pages in the wrong order are not taken either.
  EXPECT_TRUE(namCheckPages(mcuOf(demo), dspOf(demo)));
}

TEST(NamBackupSection, NormalizingSetsTheStoresTrailerOnly) {
  Bytes page(kNamPageSize, 0x11);
  const Bytes n = namNormalizePage(page);
  // The page is 4096 bytes: the first 4080 must stay at 0x11 and the last 16 become 0xFF. Filling
  // the page with 0x11 makes a change in either part visible.
  EXPECT_EQ(Bytes(n.begin(), n.begin() + 4080), Bytes(4080, 0x11));
  EXPECT_EQ(Bytes(n.begin() + 4080, n.end()), Bytes(16, 0xFF));
}

TEST(NamBackupSection, ModelsAndSkipsReadAsTheyAreWritten) {
  NamBackupSection section;
  section.name = "NAM A2 demo";
  section.models = {modelOf(3, otherFile(1, "Three"), "Three"), modelOf(12, otherFile(2, "Twelve"), "Twelve")};
  section.skipped = {{5, "", "Incomplete (its two halves do not pair)"}, {9, "Lead", "no MCU page read back (Incomplete)"}};
  const Json j = section.toJson();

  // The key order is part of the format. Json is nlohmann's ordered_json, which keeps the order of
  // insertion; the plain json type would sort the keys and these checks would fail.
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"slot1", "models", "skipped"}));
  keys.clear();
  for (auto it = j["models"][0].begin(); it != j["models"][0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"slot", "name", "fileId", "mcu", "mcuSha256", "dsp", "dspSha256"}));
  EXPECT_EQ(j["slot1"].dump(), R"({"demo":true,"name":"NAM A2 demo"})");
  // The raw string needs its own delimiter j because the text itself contains a closing bracket
  // followed by a quote, which would end a plain raw string early.
  EXPECT_EQ(j["skipped"][1].dump(), R"j({"slot":9,"name":"Lead","why":"no MCU page read back (Incomplete)"})j");
  EXPECT_EQ(j["models"][0]["fileId"].get<std::string>().size(), 8u);

  std::vector<std::string> problems;
  // The section goes through text and back, so the comparison below covers what a file would hold
  // and not just the values in memory.
  const auto back = NamBackupSection::parse(Json::parse(j.dump()), problems);
  EXPECT_EQ(problems, std::vector<std::string>{});
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, section);
  EXPECT_EQ(back->model(12)->label(), "12 \"Twelve\"");
  EXPECT_EQ(back->model(4), nullptr);
  // Packing the same model twice must give the same bytes, and the packed file must parse back to
  // the id the model carries.
  EXPECT_EQ(back->model(3)->nam3(), back->model(3)->nam3());
  EXPECT_EQ(nam_a2r::parseNam3(back->model(3)->nam3()).fileId, back->model(3)->fileId);

  // The slot is padded to two digits, and an empty name leaves out the quotes as well, as the
  // second line with "Lead" shows by contrast.
  EXPECT_EQ(section.skipped[0].line(), "NAM slot 05: Incomplete (its two halves do not pair), not saved");
  EXPECT_EQ(section.skipped[1].line(), "NAM slot 09 \"Lead\": no MCU page read back (Incomplete), not saved");
}

TEST(NamBackupSection, AShortPageHasNoFile) {
  NamBackupModel m = modelOf(3, namFactoryModel(), "x");
  m.mcu.resize(100);
  // A model whose MCU page was cut to 100 bytes throws when its file is asked for, so no file is
  // packed from a partial page.
  EXPECT_THROW(m.nam3(), NamStateError);
}

// Slot 4 is the default, which is why the expected problems below say "04". Slot 1 can be asked
// for where a preset document is meant.
Json goodModelJson(int slot = 4) { return modelOf(slot, otherFile(3, "Four"), "Four").toJson(); }

TEST(NamBackupSection, AModelObjectNamesWhatIsWrongWithIt) {
  struct Case {
    const char* what;
    // Each damage changes one thing in a copy of a good model, so the expected problem has a
    // single cause.
    std::function<void(Json&)> damage;
    // When false, slot 1 is refused, since a backup describes it under "slot1" instead. When true,
    // slot 1 passes but 21 is still out of range.
    bool anySlot;
    std::string problem;
  };
  const Json good = goodModelJson();
  const std::string id = good["fileId"].get<std::string>();
  const std::vector<Case> cases = {
      {"not an object", [](Json& j) { j = Json::array(); }, false, "NAM model: bad entry"},
      {"slot 1 in a backup", [](Json& j) { j["slot"] = 1; }, false, "NAM model: bad slot 1"},
      {"slot 21", [](Json& j) { j["slot"] = 21; }, true, "NAM model: bad slot 21"},
      {"slot as text", [](Json& j) { j["slot"] = "4"; }, false, "NAM model: bad slot 4"},
      {"slot as a real", [](Json& j) { j["slot"] = 4.5; }, false, "NAM model: bad slot 4.5"},
      {"no MCU page", [](Json& j) { j.erase("mcu"); }, false, "NAM model 04: no MCU page"},
      {"a DSP page of numbers", [](Json& j) { j["dsp"] = 7; }, false, "NAM model 04: no DSP page"},
      {"MCU not base64", [](Json& j) { j["mcu"] = "*not base64*"; }, false, "NAM model 04: MCU page not base64"},
      {"upper-case digest",
       [](Json& j) {
         std::string s = j["mcuSha256"].get<std::string>();
         // The digest is compared as text, so the same digest in upper case is a mismatch, unlike
         // the file id further down. The cast to unsigned char is needed because toupper is
         // undefined for negative values.
         for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         j["mcuSha256"] = s;
       },
       false, "NAM model 04: MCU page checksum mismatch"},
      {"no DSP digest", [](Json& j) { j.erase("dspSha256"); }, false, "NAM model 04: DSP page checksum mismatch"},
      {"file id as a number", [](Json& j) { j["fileId"] = 12345; }, false, "NAM model 04: no file id"},
      {"file id not hex", [](Json& j) { j["fileId"] = "12G4"; }, false, "NAM model 04: no file id"},
      {"another file id", [](Json& j) { j["fileId"] = "0000ABCD"; }, false,
       "NAM model 04: file id " + id + ", the file says 0000ABCD"},
  };
  for (const Case& c : cases) {
    // A fresh copy and a fresh problem list for each case keep the damages from adding up. The
    // list must hold exactly one entry, so a bad model is reported once and not with follow-on
    // errors.
    Json j = good;
    c.damage(j);
    std::vector<std::string> problems;
    EXPECT_FALSE(NamBackupModel::fromJson(j, problems, c.anySlot)) << c.what;
    EXPECT_EQ(problems, std::vector<std::string>{c.problem}) << c.what;
  }
  // Slot 1 is taken in a preset document; a lower-case id is the same id.
  Json one = goodModelJson(1);
  std::vector<std::string> problems;
  EXPECT_TRUE(NamBackupModel::fromJson(one, problems, true));
  Json lower = goodModelJson(4);
  std::string l = lower["fileId"].get<std::string>();
  for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  lower["fileId"] = l;
  // A model without a name is still accepted and gets an empty one. The problem list is shared
  // with the slot 1 check above, so the last line covers both calls.
  lower.erase("name");
  const auto m = NamBackupModel::fromJson(lower, problems);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->name, "");
  EXPECT_EQ(problems, std::vector<std::string>{});
}

TEST(NamBackupSection, ASectionOfTheWrongShapeIsAProblemNeverAnException) {
  struct Case {
    const char* what;
    Json value;
    std::vector<std::string> problems;
  };
  const Json model = goodModelJson(4);
  const std::vector<Case> cases = {
      {"not an object", Json::array(), {"NAM models: not an object"}},
      {"models not a list", Json{{"models", Json::object()}}, {"NAM models: damaged section"}},
      {"models a number", Json{{"models", 3}}, {"NAM models: damaged section"}},
      {"skipped not a list", Json{{"skipped", "none"}}, {"NAM models: damaged section"}},
      {"slot 1 named by a number", Json{{"slot1", Json{{"demo", true}, {"name", 7}}}}, {"NAM models: damaged section"}},
      {"a model twice", Json{{"models", Json::array({model, model})}}, {"NAM model 04: twice in the file"}},
      {"a bad model", Json{{"models", Json::array({Json{{"slot", 30}}})}}, {"NAM model: bad slot 30"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> problems;
    // One bad or repeated model refuses the whole section; the good ones are not returned on their
    // own.
    EXPECT_FALSE(NamBackupSection::parse(c.value, problems)) << c.what;
    EXPECT_EQ(problems, c.problems) << c.what;
  }
  std::vector<std::string> problems;
  // A JSON null gives no section but no problem either, which sets it apart from the array in the
  // table.
  EXPECT_FALSE(NamBackupSection::parse(Json(nullptr), problems));
  EXPECT_TRUE(problems.empty());
}

TEST(NamBackupSection, WhatASectionMayLeaveOut) {
  std::vector<std::string> problems;
  const auto empty = NamBackupSection::parse(Json::object(), problems);
  ASSERT_TRUE(empty);
  // An empty object reads as a default section, in which slot 1 counts as the demo.
  EXPECT_EQ(*empty, NamBackupSection{});
  EXPECT_TRUE(empty->demo);

  // The skipped list is read leniently. The name 12 becomes the text "12", an absent reason
  // becomes empty, and the entry with its slot as text and the bare 5 are dropped. What is left
  // stays in file order, 7 before 2, while the models are sorted.
  const Json value = {{"slot1", Json{{"demo", false}, {"name", nullptr}}},
                      {"models", Json::array({goodModelJson(9), goodModelJson(4)})},
                      {"skipped", Json::array({Json{{"slot", 7}, {"name", 12}}, Json{{"slot", "8"}}, 5,
                                                Json{{"slot", 2}, {"why", "Incomplete"}}})}};
  const auto s = NamBackupSection::parse(value, problems);
  EXPECT_TRUE(problems.empty());
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->demo);
  EXPECT_FALSE(s->name);
  ASSERT_EQ(s->models.size(), 2u);
  EXPECT_EQ(s->models[0].slot, 4);  // sorted by slot
  EXPECT_EQ(s->skipped, (std::vector<NamBackupSkip>{{7, "12", ""}, {2, "", "Incomplete"}}));
  // A "slot1" that is no object is the demo without a name.
  const auto t = NamBackupSection::parse(Json{{"slot1", "demo"}}, problems);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->demo);
}

TEST(NamBackupSection, TheRestoreLoadsWhatThePedalLacks) {
  const NamBackupModel three = modelOf(3, otherFile(1, "Three"), "Three");
  const NamBackupModel five = modelOf(5, otherFile(2, "Five"), "Five");
  const NamBackupModel seven = modelOf(7, otherFile(3, "Seven"), "Seven");
  NamBackupSection backup;
  backup.models = {three, five, seven};
  NamBackupSection pedal;
  // Slot 3 holds the backup's own model, slot 5 holds another one, and slot 7 is free, so the plan
  // meets all three situations at once.
  pedal.models = {three, modelOf(5, otherFile(4, "Mine"), "Mine")};

  // Without replacing, slot 3 counts as present, slot 7 is loaded and slot 5 becomes a conflict. A
  // conflict lists the slot, the pedal's name and then the backup's name.
  const NamModelsPlan keep = namPlanModels(backup, pedal, false);
  EXPECT_EQ(keep.present, 1);
  EXPECT_EQ(keep.load, (std::vector<NamBackupModel>{seven}));
  EXPECT_EQ(keep.conflicts, (std::vector<NamModelsPlan::Conflict>{{5, "Mine", "Five"}}));
  EXPECT_EQ(keep.notes, std::vector<std::string>{
                            "NAM slot 05: the pedal holds \"Mine\" there; the backup's \"Five\" is not loaded (tick "
                            "\"Replace\" to load it)"});

  const NamModelsPlan replace = namPlanModels(backup, pedal, true);
  EXPECT_EQ(replace.present, 1);
  EXPECT_EQ(replace.load, (std::vector<NamBackupModel>{five, seven}));
  // The conflict is still listed when its model is loaded over the pedal's; what goes away is the
  // note.
  EXPECT_EQ(replace.conflicts.size(), 1u);
  EXPECT_TRUE(replace.notes.empty());

  // With nothing known about the pedal, all three models are loaded and none counts as present.
  const NamModelsPlan fresh = namPlanModels(backup, std::nullopt, false);
  EXPECT_EQ(fresh.load.size(), 3u);
  EXPECT_EQ(fresh.present, 0);
}

TEST(NamBackupSection, NotesNamePresetsThatWillNotFindTheirModel) {
  NamBackupSection pedal;
  pedal.models = {modelOf(5, otherFile(4, "Mine"), "Mine")};
  NamModelsPlan plan;
  plan.load = {modelOf(7, otherFile(3, "Seven"), "Seven")};
  plan.conflicts = {{5, "Mine", "Five"}};
  // The keys count presets from 0 while the notes count from 1, so key 3 reads P04. Slot 1, slot 7
  // that the plan loads, the record without a NAM slot and the three stray bytes give no note.
  const std::map<int, Bytes> presets = {
      {0, recordOn(1)},  {3, recordOn(9)},  {8, recordOn(9)}, {2, recordOn(11)}, {4, recordOn(5)},
      {5, recordOn(7)},  {6, recordOn(std::nullopt)},         {7, Bytes{1, 2, 3}},
  };
  // Slots without a model come first, in slot order and with their presets gathered in one note,
  // so P03 on slot 11 follows P04 and P09 on slot 9. The conflicts come after them, by preset.
  EXPECT_EQ(namPresetNotes(presets, pedal, plan),
            (std::vector<std::string>{
                "NAM slot 09: no model on the pedal or in the file \u2014 P04, P09 play dry until a model is loaded there",
                "NAM slot 11: no model on the pedal or in the file \u2014 P03 plays dry until a model is loaded there",
                "P05: NAM slot 05 keeps the pedal's \"Mine\", not the backup's \"Five\""}));
  // With the conflict loaded, slot 5 needs no note.
  plan.load.push_back(modelOf(5, otherFile(2, "Five"), "Five"));
  EXPECT_EQ(namPresetNotes({{4, recordOn(5)}}, pedal, plan), std::vector<std::string>{});
  EXPECT_EQ(namPresetNotes({{0, recordOn(1)}}, std::nullopt, std::nullopt), std::vector<std::string>{});
}

TEST(NamBackupSection, TheSlotARecordPlays) {
  EXPECT_EQ(namSlotOfRecord(recordOn(1)), 1);
  EXPECT_EQ(namSlotOfRecord(recordOn(20)), 20);
  EXPECT_EQ(namSlotOfRecord(recordOn(std::nullopt)), std::nullopt);
  EXPECT_EQ(namSlotOfRecord(Bytes(10, 0)), std::nullopt);
  // Slot 1 is left out of the set, the two records on slot 4 count once, and an empty record is
  // passed over without an error.
  EXPECT_EQ(namSlotsOfRecords({recordOn(1), recordOn(4), recordOn(4), recordOn(20), Bytes{}}), (std::set<int>{4, 20}));
  EXPECT_TRUE(namRecordIsNam(recordOn(3)));
  // The model in block 9 is not enough: with this id in block 2 the same slot 3 is no longer a NAM
  // record.
  EXPECT_FALSE(namRecordIsNam(recordOn(3, 0x02000001)));
  EXPECT_FALSE(namRecordIsNam(recordOn(std::nullopt)));
  EXPECT_FALSE(namRecordIsNam(Bytes{0x12}));
  EXPECT_EQ(namSlotOfRecord(namRecordOnSlot(recordOn(3), 17)), 17);
  EXPECT_EQ(namSlotOfRecord(namRecordOnSlot(namFactoryRecord(0, false).encode(), 2)), 2);
}

TEST(NamBackupSection, TheModelEntryOfAPresetDocument) {
  EXPECT_EQ(namModelDoc().dump(), R"({"slot":1,"demo":true})");
  std::vector<std::string> problems;
  // The result pairs the slot with an optional model. The demo's entry carries no pages, so the
  // slot is 1 and the model is empty.
  const auto demo = namModelOfDoc(Json{{"namModel", namModelDoc()}}, problems);
  ASSERT_TRUE(demo);
  EXPECT_EQ(demo->first, 1);
  EXPECT_FALSE(demo->second);
  EXPECT_FALSE(namModelOfDoc(Json{{"name", "x"}}, problems));
  // An entry that is no object is treated like an absent one, without a problem. An object with a
  // bad slot, as below, does add one.
  EXPECT_FALSE(namModelOfDoc(Json{{"namModel", 3}}, problems));
  EXPECT_TRUE(problems.empty());

  const auto one = namModelOfDoc(Json{{"namModel", goodModelJson(1)}}, problems);
  ASSERT_TRUE(one && one->second);
  EXPECT_EQ(one->second->slot, 1);
  EXPECT_FALSE(namModelOfDoc(Json{{"namModel", Json{{"slot", 0}}}}, problems));
  EXPECT_EQ(problems, std::vector<std::string>{"NAM model: bad slot 0"});
}

}  // namespace
}  // namespace zumbralo
