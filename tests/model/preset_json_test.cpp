/*
 * Checks the preset document in both directions, from a decoded pedal state to JSON and from JSON
 * back into an import. Some tests build a record with the fixtures, decode its dump and hand the
 * parts to presetToJson; others write small documents by hand to look at the reader's defaults,
 * clamps, warnings and errors. A document can hold the settings twice, as named values and as a
 * base64 record, and the record tests show when the second overrides the first.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "tests/model/stock_pedal_fixtures.h"
#include "zumbralo/model/preset_json.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/protocol/qor_protocol.h"

using namespace zumbralo;
using fixtures::shippedAssets;
using Json = nlohmann::ordered_json;

namespace {

struct Decoded {
  DecodedPresetState state;
  SelectedEffects selected;
  ParameterValues values;
  Bytes message;  // the 12 41 app message
};

// The selected effects are decoded first because the parameter decoder takes them as input. The
// optionals are dereferenced directly, so the record must give a dump that decodes.
Decoded decodeRecord(const fixtures::PresetRecord& record) {
  const DataAssets& a = shippedAssets();
  const std::string dump = fixtures::stateDump(record);
  const SelectedEffects selected = SelectedEffectsDecoder(a.signatures).decode(dump);
  return {*PresetStateDecoder(a.modules).decode(dump), selected,
          ParameterValuesDecoder(a.tables).decode(dump, selected, a.libraryWithStockExtras),
          *QorProtocol::appMessageOfFrame(dump)};
}

// Effect id for each module. From module 2 on, an id here begins with its module number, as 416
// for module 4. Modules 1, 5 and 6 are left out, which gives the export blocks without an effect.
const std::map<int, std::int64_t> kBlocks{{0, 2}, {2, 201}, {3, 301}, {4, 416}, {7, 702}, {8, 801}, {9, 903}};

Json doc(std::initializer_list<std::pair<const std::string, Json>> extra) {
  Json d = Json::object();
  d["version"] = "1.0";
  for (const auto& [k, v] : extra) d[k] = v;
  return d;
}

// The last argument is false, so a record in the document supplies no values; tests that want it
// read call the importer themselves.
ImportedPreset read(const Json& json) {
  return importedPresetFromJson(json, shippedAssets(), QorFxLayout{}, nullptr, false);
}

}  // namespace

TEST(PresetJson, WritingThenReadingAPresetGivesItBack) {
  fixtures::PresetRecord r = fixtures::recordOf(shippedAssets(), kBlocks, shippedAssets().libraryWithStockExtras);
  r.volume = 82;
  r.bpm = 133;
  // Bits 0, 2, 3 and 7 are on. Bit 9 is off and the preset is not in clone mode; the next test
  // sets all ten bits and is.
  r.onMask = 0b0010001101;
  r.order = {7, 0, 2, 3, 4, 5, 6, 1, 8, 9};
  const Decoded d = decodeRecord(r);
  const auto record = presetRecordOfDump(d.message, "Lead");
  ASSERT_TRUE(record);
  const Json json = presetToJson(shippedAssets(), nullptr, d.values, "Lead", record, d.selected, d.state);
  std::vector<std::string> keys;
  for (const auto& [k, v] : json.items()) keys.push_back(k);
  // ordered_json keeps the order of insertion, so this compares the order of the keys as well as
  // their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "presetName", "ampMode", "presetVolume", "presetBpm", "modules",
                                            "signalChain", "record"}));
  EXPECT_EQ(json["modules"]["AMP"]["effect"], "TWD Deluxe");
  EXPECT_EQ(json["modules"]["AMP"]["parameters"]["Gain"], 45);
  EXPECT_EQ(json["modules"]["FX1"]["effect"], nullptr);
  EXPECT_EQ(json["modules"]["FX1"]["parameters"], Json::object());

  const ImportedPreset back = read(json);
  EXPECT_TRUE(back.warnings.empty()) << back.warnings.front();
  EXPECT_EQ(back.presetVolume, 82);
  EXPECT_EQ(back.presetBpm, 133);
  EXPECT_EQ(back.signalChain, d.state.chainOrder);
  EXPECT_EQ(back.presetName, "Lead");
  for (const auto& [module, effect] : d.selected) {
    if (module == 9) continue;  // not in clone mode: the clone block is not written
    EXPECT_EQ(back.selectedEffects.find(module) ? *back.selectedEffects.find(module) : -1, effect) << module;
    EXPECT_EQ(*back.parameters.find(module), *d.values.find(module)) << module;
  }
  for (const auto& [name, on] : d.state.moduleStates) {
    EXPECT_EQ(*back.moduleStates.find(*shippedAssets().modules.idOf(name)), on) << name;
  }
  // The document's bytes come out the same every time.
  EXPECT_EQ(encodePresetDocument(json), encodePresetDocument(Json::parse(encodePresetDocument(json))));
}

TEST(PresetJson, CloneModeWritesTheCloneInTheAmpPlaceAndTheAmpUnderIt) {
  fixtures::PresetRecord r = fixtures::recordOf(shippedAssets(), kBlocks, shippedAssets().libraryWithStockExtras);
  r.onMask = 0x3FF;
  const Decoded d = decodeRecord(r);
  ASSERT_TRUE(d.state.isCloneMode);
  // No record is passed, and with the last argument true the document has a footswitch entry; the
  // test above leaves that argument out and its key list has none.
  const Json json = presetToJson(shippedAssets(), nullptr, d.values, "C", std::nullopt, d.selected, d.state, true);
  EXPECT_FALSE(json["modules"].contains("AMP"));
  EXPECT_EQ(json["modules"]["Clone"]["effect"], "User Profile 3");
  EXPECT_EQ(json["ampUnderClone"]["effect"], "TWD Deluxe");
  EXPECT_EQ(json["footswitch"], (Json{{"fs1", 0}, {"fs2", 0}}));
  const ImportedPreset back = read(json);
  EXPECT_TRUE(back.isCloneMode);
  EXPECT_EQ(*back.selectedEffects.find(9), 903);
  EXPECT_EQ(*back.selectedEffects.find(3), 301);
  EXPECT_TRUE(*back.moduleStates.find(3));

  // The amp under the clone is still in this document, but modules has no AMP. In Normal mode the
  // reader must not fall back on it, so module 3 ends up without an effect.
  Json normal = json;
  normal["ampMode"] = "Normal";
  normal["modules"].erase("Clone");
  const ImportedPreset ignored = read(normal);
  EXPECT_FALSE(ignored.selectedEffects.contains(3));
}

TEST(PresetJson, ReaderClampsDefaultsAndWarns) {
  struct Case {
    Json json;
    int volume;
    int bpm;
  };
  // Volume 150 is cut to 100 and tempo 20 raised to 40, while 99.5 is rounded up to 100. Absent
  // values become 75 and 120.
  for (const Case& c : std::vector<Case>{{doc({{"presetVolume", 150}, {"presetBpm", 20}}), 100, 40},
                                         {doc({{"presetVolume", 99.5}, {"presetBpm", 260.4}}), 100, 260},
                                         {doc({}), 75, 120}}) {
    const ImportedPreset p = read(c.json);
    EXPECT_EQ(p.presetVolume, c.volume) << c.json.dump();
    EXPECT_EQ(p.presetBpm, c.bpm) << c.json.dump();
  }
  // 1023 has ten bits set and comes back as 511, nine bits. The real number 3.0 and, below, the
  // text "3" give no mask and no error, unlike a text in presetVolume, which throws.
  const ImportedPreset fs = read(doc({{"footswitch", {{"fs1", 1023}, {"fs2", 3.0}}}}));
  EXPECT_EQ(fs.fs1Mask, 511);
  EXPECT_FALSE(fs.fs2Mask);
  EXPECT_FALSE(read(doc({{"footswitch", {{"fs1", "3"}}}})).fs1Mask);

  // Knob names match without regard to case, so "gain" is Gain, and "BASS" fills Bass, which is
  // therefore not reported missing. A null "enabled" counts as on. Sag draws no warning.
  const Json modules = {
      {"AMP", {{"enabled", nullptr}, {"effect", "TWD Deluxe"}, {"parameters", {{"gain", 150}, {"BASS", 10.5}, {"Sag", 4}}}}},
      {"DRV", {{"enabled", false}, {"effect", "twd deluxe"}, {"parameters", {{"Gain", 1}}}}},
      {"XYZ", {{"effect", "Room"}}},
  };
  const ImportedPreset p = read(doc({{"modules", modules}, {"presetName", "  "}}));
  EXPECT_EQ(p.warnings, (std::vector<std::string>{
                            "AMP.Gain clamped from 150 to 100",
                            "AMP.Middle missing — using default 50",
                            "AMP.Treble missing — using default 50",
                            "AMP.Presence missing — using default 50",
                            "AMP.Vol missing — using default 60",
                            "DRV: unknown effect \"twd deluxe\" — default model",
                            "Unknown module \"XYZ\" — skipped",
                        }));
  EXPECT_TRUE(*p.moduleStates.find(3));
  EXPECT_FALSE(*p.moduleStates.find(2));
  EXPECT_EQ(*p.parameters.find(3)->find(1), Number(10.5));
  // An unknown effect is kept as text only; the module gets no selected effect, although the
  // warning speaks of a default model.
  EXPECT_EQ(*p.unknownEffects.find(2), "twd deluxe");
  EXPECT_FALSE(p.selectedEffects.contains(2));
  EXPECT_FALSE(p.presetName);

  try {
    (void)read(Json{{"version", "2.0"}});
    ADD_FAILURE();
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "Unsupported preset version: 2.0");
  }
  try {
    (void)read(Json::object());
    ADD_FAILURE();
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "Unsupported preset version: null");
  }
  // A wrong type in these places is an error and not a warning, so no partly read preset comes
  // back.
  for (const Json& bad : {doc({{"modules", Json::array()}}), doc({{"presetVolume", "75"}}),
                          doc({{"signalChain", "NR"}}),
                          doc({{"modules", {{"AMP", {{"effect", "TWD Deluxe"}, {"parameters", {{"Gain", "x"}}}}}}}})}) {
    EXPECT_THROW(read(bad), JsonTypeError) << bad.dump();
  }
}

// A delay time whose sync switch is on holds a note division (0..10), which the export writes as
// the pedal holds it: the reader keeps it instead of clamping it into the milliseconds.
TEST(PresetJson, ASyncedTimeIsANoteNotMilliseconds) {
  struct Case {
    int time;
    int sync;
    double read;
    std::vector<std::string> clamps;
  };
  // The switch picks the range: 30 with sync on is cut to the last note, 10, while 8 with sync off
  // lies below the lower limit and rises to 20.
  for (const Case& c : {Case{8, 1, 8, {}}, Case{0, 1, 0, {}}, Case{30, 1, 10, {"DLY.Time clamped from 30 to 10"}},
                        Case{8, 0, 20, {"DLY.Time clamped from 8 to 20"}}, Case{400, 0, 400, {}}}) {
    const Json modules = {{"DLY", {{"effect", "Pure"},
                                   {"parameters", {{"Mix", 30}, {"Time", c.time}, {"F.Back", 35}, {"Sync", c.sync},
                                                   {"Trail", 0}}}}}};
    const ImportedPreset p = read(doc({{"modules", modules}}));
    EXPECT_EQ(p.parameters.find(7)->find(1)->toDouble(), c.read) << c.time << " sync " << c.sync;
    std::vector<std::string> clamps;
    for (const std::string& w : p.warnings) {
      if (w.find("clamped") != std::string::npos) clamps.push_back(w);
    }
    EXPECT_EQ(clamps, c.clamps) << c.time << " sync " << c.sync;
  }
}

// The switch decides as the block imports it: clamped from 9 to 1 it is on, and a time it syncs
// without a value of its own takes the note the pedal reads the default as (1/4), so that the
// app's own export of the block reads back to the same values.
TEST(PresetJson, TheSyncSwitchDecidesAsItImports) {
  struct Case {
    Json parameters;
    double sync;
    double time;
  };
  // In the first row 9 is clamped to 1, so sync is on and 300 is cut to note 10. In the third, -3
  // becomes 0 and 300 stays as milliseconds. In the last, a missing switch counts as off and 8
  // rises to 20.
  const Case cases[] = {
      {{{"Sync", 9}, {"Time", 300}}, 1, 10},
      {{{"Sync", 1}}, 1, 4},
      {{{"Sync", -3}, {"Time", 300}}, 0, 300},
      {Json::object(), 0, 500},
      {{{"Time", 8}}, 0, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters.dump());
    const Json modules = {{"DLY", {{"effect", "Reverse"}, {"parameters", c.parameters}}}};
    const ImportedPreset p = read(doc({{"modules", modules}}));
    const auto& delay = *p.parameters.find(7);
    EXPECT_EQ(delay.find(3)->toDouble(), c.sync);
    EXPECT_EQ(delay.find(1)->toDouble(), c.time);

    OrderedMap<std::string, bool> on;
    // The import keys the switches by module id but the decoded state by name, so the ids are
    // translated back.
    for (const auto& [module, state] : p.moduleStates) on.set(*shippedAssets().modules.nameOf(module), state);
    const DecodedPresetState state(false, p.presetVolume, p.presetBpm, on, {}, 0, 0);
    const Json exported = presetToJson(shippedAssets(), nullptr, p.parameters, "Back", std::nullopt, p.selectedEffects, state);
    const ImportedPreset back = read(exported);
    EXPECT_EQ(*back.parameters.find(7), delay);
    EXPECT_TRUE(back.warnings.empty()) << back.warnings.front();
  }
}

TEST(PresetJson, RecordValuesOnASamePedalImport) {
  fixtures::PresetRecord r = fixtures::recordOf(shippedAssets(), kBlocks, shippedAssets().libraryWithStockExtras);
  const Decoded d = decodeRecord(r);
  const Bytes record = *presetRecordOfDump(d.message, "X");
  Json json = presetToJson(shippedAssets(), nullptr, d.values, "X", record, d.selected, d.state);
  const ImportedPreset plain = importedPresetFromJson(json, shippedAssets(), QorFxLayout{}, nullptr, false);
  EXPECT_EQ(plain.exactValues, 0);
  json["record"] = "!!!";
  // The flag is true here, so the record is looked at; text that does not decode costs one warning
  // and leaves the file's own values in place.
  const ImportedPreset damaged = importedPresetFromJson(json, shippedAssets(), QorFxLayout{}, nullptr, true);
  EXPECT_EQ(damaged.warnings, std::vector<std::string>{"record: damaged, ignored"});
  EXPECT_EQ(damaged.parameters, plain.parameters);
}

TEST(PresetJson, RecordValuesReplaceTheKnobsTheRecordLayoutKnows) {
  const DataAssets& a = shippedAssets();
  fixtures::PresetRecord r = fixtures::recordOf(a, kBlocks, a.libraryWithStockExtras);
  // Each block has eight knobs, so block 7 starts at index 56. Its knob 5 gets 25, and knob 3 of
  // block 8, at index 67, gets 43.
  for (int k = 0; k < 8; ++k) {
    r.params[static_cast<std::size_t>(8 * 7 + k)] = static_cast<float>(20 + k);  // DLY 702
    r.params[static_cast<std::size_t>(8 * 8 + k)] = static_cast<float>(40 + k);  // RVB 801
  }
  const Decoded d = decodeRecord(r);
  Json json = presetToJson(a, nullptr, d.values, "X", *presetRecordOfDump(d.message, "X"), d.selected, d.state);
  // The file's own values all differ from the record's.
  for (const char* block : {"DLY", "RVB"}) {
    for (auto& [name, value] : json["modules"][block]["parameters"].items()) value = 1;
  }
  const auto valuesOf = [](const ImportedPreset& p, std::int64_t block) {
    std::map<std::int64_t, double> out;
    for (const auto& [k, v] : *p.parameters.find(block)) out[k] = v.toDouble();
    return out;
  };

  // The stock effects' extra knobs (DLY 5-7, RVB 3, 6, 7) are the ones the record's layout
  // names; the stock knobs keep the file's values (as the reader clamps them).
  const ImportedPreset fileOnly = importedPresetFromJson(json, a, QorFxLayout{}, nullptr, false);
  EXPECT_EQ(fileOnly.exactValues, 0) << "a cross-pedal import reads no record";
  const ImportedPreset exact = importedPresetFromJson(json, a, QorFxLayout{}, nullptr, true);
  EXPECT_EQ(exact.exactValues, 6);
  for (const auto& [block, extras, first] : {std::tuple{7, std::set<std::int64_t>{5, 6, 7}, 20},
                                             std::tuple{8, std::set<std::int64_t>{3, 6, 7}, 40}}) {
    const std::map<std::int64_t, double> file = valuesOf(fileOnly, block);
    // For DLY knob 5 the record's 25 must win, while knob 1 keeps what the file-only import gave.
    // The inequality makes sure the two sources differ, so the first check cannot pass by chance.
    for (const auto& [k, v] : valuesOf(exact, block)) {
      EXPECT_EQ(v, extras.count(k) ? first + k : file.at(k)) << block << " " << k;
      if (extras.count(k)) { EXPECT_NE(file.at(k), first + k); }
    }
  }
  EXPECT_EQ(exact.warnings, fileOnly.warnings);

  // On an Ember Crate with the extra knobs, a record without the extra-knobs marker (knob 7 of NR
  // is not 909) was made without them: its extra knobs read 0.
  const QorFxLayout ecXknobs{.emberCrate = true, .models097 = true, .extraKnobs = true};
  const ImportedPreset unmarked = importedPresetFromJson(json, a, ecXknobs, nullptr, true);
  EXPECT_GT(unmarked.exactValues, 0);
  // Counted so that the loop cannot pass without having checked a single knob.
  int extras = 0;
  for (const auto& [k, v] : valuesOf(unmarked, 7)) {
    if (!a.qorFxIn(ecXknobs).stockExtra(7, 702, k)) continue;
    ++extras;
    EXPECT_EQ(v, 0) << k;
  }
  EXPECT_GT(extras, 0);
  // Index 7 is knob 7 of block 0, the marker. The record is decoded again because d still holds
  // the message from before this change. Only the record text in the document is replaced, and the
  // count of exact values stays equal because the zeros counted too.
  r.params[7] = 909;
  const Decoded marked = decodeRecord(r);
  json["record"] = base64Of(*presetRecordOfDump(marked.message, "X"));
  const ImportedPreset withMarker = importedPresetFromJson(json, a, ecXknobs, nullptr, true);
  EXPECT_EQ(withMarker.exactValues, unmarked.exactValues);
  for (const auto& [k, v] : valuesOf(withMarker, 7)) {
    if (a.qorFxIn(ecXknobs).stockExtra(7, 702, k)) { EXPECT_EQ(v, 20 + k) << k; }
  }

}

TEST(PresetJson, RecordOfADump) {
  fixtures::PresetRecord r = fixtures::recordOf(shippedAssets(), kBlocks, shippedAssets().libraryWithStockExtras);
  const Bytes message = decodeRecord(r).message;
  ASSERT_EQ(message.size(), 476u);
  const auto record = presetRecordOfDump(message, "éxé45678901");
  ASSERT_TRUE(record);
  // The name fills 16 bytes from byte 4. Each é becomes a single space and the eleventh character
  // is cut, so ten characters and six zero bytes remain.
  EXPECT_EQ(std::string(record->begin() + 4, record->begin() + 20), std::string(" x 4567890") + std::string(6, '\0'));
  EXPECT_EQ(QorPresetRecord::decode(*record).ids(), QorPresetRecord::decode(r.encode()).ids());
  // Each bad message breaks one thing: 475 bytes, 477 bytes, or a second byte other than 0x41.
  Bytes shorter(message.begin(), message.end() - 1);
  Bytes longer = message;
  longer.push_back(0);
  Bytes other = message;
  other[1] = 0x42;
  for (const Bytes& bad : {shorter, longer, other}) EXPECT_FALSE(presetRecordOfDump(bad, "x"));
  EXPECT_FALSE(presetRecordOfDump(std::nullopt, "x"));
}

TEST(PresetJson, DocumentBytes) {
  Json d = Json::object();
  d["name"] = "A \"B\"\\ é\n";
  d["int"] = 50;
  d["real"] = 50.0;
  d["half"] = 0.5;
  d["empty"] = Json::object();
  d["list"] = Json::array();
  d["nested"] = {{"a", Json::array({1, 2.25})}};
  const Bytes bytes = encodePresetDocument(d);
  // A whole real keeps its .0, so 50 and 50.0 stay distinct in the text. Empty containers stay on
  // one line, é is written as it is, and no newline ends the document.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "{\n  \"name\": \"A \\\"B\\\"\\\\ é\\n\",\n  \"int\": 50,\n  \"real\": 50.0,\n  \"half\": 0.5,\n"
            "  \"empty\": {},\n  \"list\": [],\n  \"nested\": {\n    \"a\": [\n      1,\n      2.25\n    ]\n  }\n}");
}
