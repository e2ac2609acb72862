#include "zumbralo/state/preset_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/state/preset_editor_env.h"
#include "zumbralo/model/preset_json.h"
#include "zumbralo/model/qor/qor_frame_choice.h"
#include "zumbralo/model/stock_write_frames.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/protocol/crc.h"
#include "zumbralo/backup/qor_backup_file.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_pedals.h"
#include "zumbralo/state/qor/qor_scenes.h"

namespace zumbralo::state_test {
namespace {

using Json = nlohmann::ordered_json;
using Names = std::map<PresetRef, std::string>;
// User presets are counted from 1 here, so this one is labelled P05, while the index in a backup
// counts from 0 and its 6 is offered as P07.
const PresetRef P05{PresetBank::user, 5};

class PresetFilesTest : public PresetEditorTest {
 protected:
  // Volume 82 and tempo 133 are the values the round trip looks for in the document and in the
  // first two frames.
  void SetUp() override { setStateDump(presetRecord(82, 133)); }

  // The scripted controller announces a Qor 1.0 pedal with these capability bits.
  void publishQorInfo(std::uint32_t caps) {
    QorState ready;
    ready.caps = QorCapabilities{};
    ready.caps->info = QorInfo{1, "1.0", caps, 30, {}, 0};
    // The cast holds only after open was called with scriptedQor set, since that is what puts the
    // scripted controller into the container.
    static_cast<ScriptedQorController&>(container->notifier(qorControllerProvider)).publish(ready);
  }
  // Hides the base class's open, hence the qualified call inside. It opens the container with the
  // fake windows and the given model, names the current preset, decodes its state and sets the
  // mark, so the frames a test sees begin after the setup.
  void open(DeviceModel pedalModel = DeviceModel::cinderVane, bool scriptedQor = false) {
    std::vector<Override> overrides{
        fileWindowsProvider.overrideWithValue(std::static_pointer_cast<FileWindows>(windows)),
        // The file pedal and the effects the pedal offers follow the model in effect.
        effectiveDeviceModelProvider.overrideWithValue(pedalModel),
    };
    if (scriptedQor) overrides.push_back(scriptedQorController());
    PresetEditorTest::open(std::move(overrides));
    set(currentPresetProvider, std::optional<PresetRef>(P05));
    set(presetNamesProvider, Names{{P05, "Big  Lead 2"}});
    run(refreshDecodedState(*container));
    mark();
  }

  // Queues the path as the answer of the save window, exports and returns the bytes written. If
  // the export wrote nothing, at throws and the test ends there. The status line is overwritten by
  // the export.
  Bytes exported(const std::string& path = "/home/u/preset.json") {
    windows->saveAnswers.push_back(path);
    run(exportPreset(*container));
    return windows->files.at(path);
  }

  // Shared with the container, so answers can be queued and written files read after the container
  // is open.
  std::shared_ptr<FakeFileWindows> windows = std::make_shared<FakeFileWindows>();
};

TEST_F(PresetFilesTest, ExportThenImportRoundTripsTheDocumentByteForByte) {
  open();
  // The preset's name has two spaces in a row, which the suggested file name turns into one
  // underscore.
  const Bytes bytes = exported("/home/u/Big_Lead_2.json");
  EXPECT_EQ(read(presetLoadStatusProvider), "exported to /home/u/Big_Lead_2.json");
  ASSERT_EQ(windows->saveWindows.size(), 1u);
  EXPECT_EQ(windows->saveWindows[0].title, "Export preset");
  EXPECT_EQ(windows->saveWindows[0].suggestedName, "Big_Lead_2.json");
  EXPECT_EQ(windows->saveWindows[0].typeLabel, "Files (*.json)");
  const Json doc = Json::parse(bytes);
  std::vector<std::string> keys;
  // The ordered JSON type keeps the order of the keys in the file, so this comparison checks the
  // written order as well as the set of keys.
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "presetName", "ampMode", "presetVolume", "presetBpm", "modules",
                                            "signalChain", "record", "device", "schema"}));
  EXPECT_EQ(doc["presetVolume"], 82);
  EXPECT_EQ(doc["device"], "cinderVane");
  EXPECT_TRUE(framesSinceMark().empty()) << "an export sends nothing";

  windows->scriptPick("/home/u/Big_Lead_2.json", bytes);
  set(presetModifiedProvider, false);
  run(importPreset(*container));
  EXPECT_EQ(windows->openWindows.at(0).title, "Import preset");
  EXPECT_EQ(windows->openWindows.at(0).typeLabel, "Files (*.json,*.prst)");
  const std::vector<std::string> frames = framesSinceMark();
  const DataAssets& a = fixtures::shippedAssets();
  // Guards the indexed reads below, which would otherwise run past the end if the import sent too
  // little.
  ASSERT_GE(frames.size(), 4u);
  // The volume goes first, then the tempo, then the blocks from block 0 on. The mark set in open
  // still serves, since the export sent nothing.
  EXPECT_EQ(frames[0], upper(*a.commands.globalCommand("presetVolume", 82)));
  EXPECT_EQ(frames[1], upper(PresetFieldFrame::build(133)));
  EXPECT_EQ(frames[2], upper(*a.commands.moduleOn(0)));
  EXPECT_TRUE(read(presetModifiedProvider));
  EXPECT_FALSE(read(presetLoadingProvider));
  // The name is kept together with the current value of presetSelectGenProvider, so both halves of
  // the pair must match.
  EXPECT_EQ(read(importedPresetNameProvider), std::make_pair(std::string("Big  Lead 2"), read(presetSelectGenProvider)));
  const std::string status = *read(presetLoadStatusProvider);
  EXPECT_EQ(status.rfind("imported", 0), 0u) << status;
  EXPECT_EQ(status.find("warning"), std::string::npos) << status;

  // The preset read back after the import exports to the same bytes.
  EXPECT_EQ(exported("/home/u/again.json"), bytes);
}

// Holds the scene data the test gives it and keeps what an import hands over.
class DocumentScenes final : public QorScenesController {
 public:
  explicit DocumentScenes(std::vector<QorSceneBlocks>* replaced) : replaced_(replaced) {}
  QorScenesState build(Ref&) override { return QorScenesState{}; }
  // Makes setState reachable, so a test can put scene data in place as if it had been read.
  void publish(QorScenesState state) { setState(std::move(state)); }
  // Only records the blocks and leaves the state as published, so an import does not alter what a
  // later export would write.
  void replaceAll(QorSceneBlocks blocks) override { replaced_->push_back(std::move(blocks)); }

 private:
  // Not owned: points at the test's own vector, which must exist whenever replaceAll runs.
  std::vector<QorSceneBlocks>* replaced_;
};

TEST_F(PresetFilesTest, ScenesExportedWithThePresetImportBackEqual) {
  // The first block of the preset with a knob that takes scene values gets SC1 and SC2 values
  // and an SC2 off.
  const auto sceneBlockOf = [](const SelectedEffects& selected) {
    for (const auto& [block, id] : selected) {
      const EffectDefinition* effect = fixtures::shippedAssets().library.find(id);
      // Slots above 8, such as the clone block, are passed over, and so is a model the library
      // does not know.
      if (block > 8 || !effect) continue;
      for (const EffectParameter& p : effect->alg) {
        // The maximum is needed because it becomes the SC1 value, and only knobs numbered up to 7
        // are taken.
        if (p.widgetType != WidgetType::knob || p.algId > 7 || !p.max) continue;
        QorSceneBlock b;
        b.slot = static_cast<int>(block);
        b.enabled = true;
        // SC1 gets the maximum and SC2 the minimum, or 0 when the knob has none, so values swapped
        // between the two scenes would show up in the comparison.
        b.s1 = {{static_cast<int>(p.algId), p.max->toDouble()}};
        b.s2 = {{static_cast<int>(p.algId), p.min ? p.min->toDouble() : 0.0}};
        b.sc2 = false;
        return std::optional<QorSceneBlock>(b);
      }
    }
    return std::optional<QorSceneBlock>();
  };
  std::vector<QorSceneBlocks> replaced;
  std::vector<Override> overrides{
      fileWindowsProvider.overrideWithValue(std::static_pointer_cast<FileWindows>(windows)),
      effectiveDeviceModelProvider.overrideWithValue(DeviceModel::cinderVane),
      qorScenesSupportedProvider.overrideWithValue(true),
      qorScenesProvider.overrideWith([&replaced] { return std::make_unique<DocumentScenes>(&replaced); }),
  };
  PresetEditorTest::open(std::move(overrides));
  set(currentPresetProvider, std::optional<PresetRef>(P05));
  run(refreshDecodedState(*container));
  // The block is picked from what the preset really selects, so the import finds the same model
  // and knob when it reads the document.
  const std::optional<QorSceneBlock> block = sceneBlockOf(read(currentSelectedEffectsProvider));
  ASSERT_TRUE(block);
  QorScenesState scenes;
  scenes.blocksRead = true;
  scenes.blocks.set(block->slot, *block);
  static_cast<DocumentScenes&>(container->notifier(qorScenesProvider)).publish(scenes);

  const Bytes bytes = exported();
  const Json doc = Json::parse(bytes);
  ASSERT_TRUE(doc.contains("scenes"));
  EXPECT_EQ(doc["scenes"].size(), 1u);
  windows->scriptPick("/home/u/preset.json", bytes);
  run(importPreset(*container));
  // One call holding one block: scenes are handed over as a whole set, not block by block.
  ASSERT_EQ(replaced.size(), 1u);
  ASSERT_EQ(replaced[0].size(), 1u);
  EXPECT_EQ(*replaced[0].find(block->slot), *block);
  EXPECT_NE(read(presetLoadStatusProvider)->find("scenes: 1 block(s)"), std::string::npos) << *read(presetLoadStatusProvider);

  // A document of our own that says nothing of scenes leaves them alone.
  Json withoutScenes = doc;
  // A missing key must not be taken for an empty set, so the count of calls stays at 1.
  withoutScenes.erase("scenes");
  windows->scriptPick("/home/u/plain.json", encodePresetDocument(withoutScenes));
  run(importPreset(*container));
  EXPECT_EQ(replaced.size(), 1u);
}

// Holds the assignments the test gives it and keeps what an import hands over.
class DocumentPedals final : public QorPedalsController {
 public:
  explicit DocumentPedals(std::vector<QorPedalAssigns>* replaced) : replaced_(replaced) {}
  // The assignments start out unset, which an export treats as not read and leaves out, unlike a
  // set that was read and is empty.
  QorPedalsState build(Ref&) override { return QorPedalsState{}; }
  void publish(QorPedalsState state) { setState(std::move(state)); }
  // Records the assignments without publishing them, so the state a test published stays in effect
  // after an import.
  void replaceAll(QorPedalAssigns assigns) override { replaced_->push_back(std::move(assigns)); }

 private:
  std::vector<QorPedalAssigns>* replaced_;
};

// Puts the recording EXP controller into the container and lets a test choose the pedal model and
// whether that pedal supports the assignments.
class PresetFilesPedalsTest : public PresetFilesTest {
 protected:
  // Does not clear what earlier imports recorded and sets no mark, so a test that opens more than
  // once has to empty the recorded list itself.
  void openWith(DeviceModel model, bool supported) {
    std::vector<Override> overrides{
        fileWindowsProvider.overrideWithValue(std::static_pointer_cast<FileWindows>(windows)),
        effectiveDeviceModelProvider.overrideWithValue(model),
        qorMidiPedalsSupportedProvider.overrideWithValue(supported),
        qorPedalsProvider.overrideWith([this] { return std::make_unique<DocumentPedals>(&replaced); }),
    };
    PresetEditorTest::open(std::move(overrides));
    set(currentPresetProvider, std::optional<PresetRef>(P05));
    run(refreshDecodedState(*container));
  }
  // The first knob 0..7 of a block of the preset, with the block's label and the knob's name.
  struct Target {
    QorPedalAssign assign;
    std::string module;
    std::string param;
  };
  // Walks the selected effects and returns the first knob it may use as a toggle between 0 and 40.
  // The label is found by slot number, so the order of the labels must match the slots: slot 3 is
  // AMP, slot 7 is DLY.
  Target firstKnob() {
    static const char* const labels[] = {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"};
    for (const auto& [block, id] : read(currentSelectedEffectsProvider)) {
      const EffectDefinition* effect = fixtures::shippedAssets().library.find(id);
      if (block > 8 || !effect) continue;
      for (const EffectParameter& p : effect->alg) {
        if (p.algId < 0 || p.algId > 7) continue;
        return {{.slot = static_cast<int>(block), .knob = static_cast<int>(p.algId), .mode = QorPedalMode::toggle,
                 .min = 0, .max = 40},
                labels[block],
                p.name};
      }
    }
    // A fatal assertion cannot be used in a function that returns a value, so the failure is added
    // and an empty target returned.
    ADD_FAILURE() << "no knob in the preset";
    return {};
  }
  // Gives an empty string when there is no status, so the searches in the tests need no check of
  // their own.
  std::string status() { return read(presetLoadStatusProvider).value_or(""); }

  std::vector<QorPedalAssigns> replaced;
};

TEST_F(PresetFilesPedalsTest, AssignmentsExportedWithThePresetImportBackEqual) {
  openWith(DeviceModel::cinderVane, true);
  // Exported before anything is published, while the assignments are still unset; the next export
  // sees an empty set and writes an empty object.
  EXPECT_FALSE(Json::parse(exported()).contains("midiPedals")) << "not read: no key";
  static_cast<DocumentPedals&>(container->notifier(qorPedalsProvider)).publish({.assigns = QorPedalAssigns{}});
  EXPECT_EQ(Json::parse(exported())["midiPedals"], Json::object()) << "read with nothing assigned";

  const Target target = firstKnob();
  // Pedal 2 is written under the letter C, counting A as 0.
  static_cast<DocumentPedals&>(container->notifier(qorPedalsProvider))
      .publish({.assigns = QorPedalAssigns{{2, target.assign}}});
  const Bytes bytes = exported();
  const Json doc = Json::parse(bytes);
  // The document names the block and the knob by their labels, not by slot and knob number, so the
  // import has to find the numbers again to give back an equal assignment.
  EXPECT_EQ(doc["midiPedals"], Json::parse(R"({"C":{"module":")" + target.module + R"(","param":")" + target.param +
                                           R"(","mode":"toggle","min":0,"max":40}})"));
  windows->scriptPick("/home/u/preset.json", bytes);
  run(importPreset(*container));
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0], (QorPedalAssigns{{2, target.assign}}));
  EXPECT_NE(status().find("imported, EXP A–D: 1 assigned"), std::string::npos) << status();

  // A document of our own that says nothing of EXP A–D leaves them alone; an empty value clears.
  Json without = doc;
  without.erase("midiPedals");
  windows->scriptPick("/home/u/plain.json", encodePresetDocument(without));
  run(importPreset(*container));
  EXPECT_EQ(replaced.size(), 1u);
  Json cleared = doc;
  // E lies outside A to D, so the reader drops it with one warning. What remains is an empty set,
  // and since the key is present that set is handed over and clears the pedals.
  cleared["midiPedals"] = Json::parse(R"({"E":{}})");
  windows->scriptPick("/home/u/cleared.json", encodePresetDocument(cleared));
  run(importPreset(*container));
  ASSERT_EQ(replaced.size(), 2u);
  EXPECT_EQ(replaced[1], QorPedalAssigns{});
  EXPECT_EQ(status().find("EXP A–D:"), std::string::npos) << status();
  EXPECT_NE(status().find("(1 warning(s))"), std::string::npos) << "the reader's warning counts: " << status();
}

TEST_F(PresetFilesPedalsTest, APedalWithoutExpDropsThemAndSaysWhatItNeeds) {
  struct Case {
    DeviceModel model;
    const char* note;
  };
  for (const Case& c : {Case{DeviceModel::cinderVane, ", EXP A–D dropped (Qor 1.0 needed)"},
                        Case{DeviceModel::emberCrate, ", EXP A–D dropped (Ember Crate Qor 1.0 needed)"}}) {
    SCOPED_TRACE(c.note);
    // The recorded list belongs to the fixture and outlives each opening, so it is emptied for
    // every case.
    replaced.clear();
    openWith(c.model, false);
    const Target target = firstKnob();
    Json doc = Json::parse(exported());
    EXPECT_FALSE(doc.contains("midiPedals"));
    // The export of such a pedal has no assignments, so one is written in by hand, using a block
    // and a knob the preset really has.
    doc["midiPedals"] = Json::parse(R"({"A":{"module":")" + target.module + R"(","param":")" + target.param + R"("}})");
    windows->scriptPick("/home/u/with-exp.json", encodePresetDocument(doc));
    run(importPreset(*container));
    EXPECT_TRUE(replaced.empty());
    EXPECT_NE(status().find(c.note), std::string::npos) << status();
    // The note must depend on the document: with the key gone nothing was dropped, so the status
    // may not mention EXP at all.
    doc.erase("midiPedals");
    windows->scriptPick("/home/u/plain.json", encodePresetDocument(doc));
    run(importPreset(*container));
    EXPECT_EQ(status().find("EXP A–D"), std::string::npos) << status();
  }
}

TEST_F(PresetFilesPedalsTest, ABackupsPresetBringsItsExpBlock) {
  openWith(DeviceModel::cinderVane, true);
  const Target target = firstKnob();
  QorBackup backup;
  backup.pedal.qorTag = "Qor1.0.4";
  QorBackupPreset preset;
  preset.index = 6;
  preset.record = presetRecord(82, 133).encode();
  // The assignment is stored as the backup's own EXP block, for pedal 1, and must come back as the
  // same slot, knob, mode and range.
  preset.midiPedals = buildQorPedalBlock({{1, target.assign}});
  backup.presets = {preset};
  const std::string text = backup.encode();
  // Stands in for the user and takes the first entry; the returned number is the preset's index in
  // the backup, not its place in the list.
  const ChoosePreset pick = [](std::vector<std::pair<int, std::string>> entries) -> QCoro::Task<std::optional<int>> {
    co_return entries.front().first;
  };
  windows->scriptPick("/p/pedal.zbbackup.json", Bytes(text.begin(), text.end()));
  run(importPreset(*container, {}, pick));
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0], (QorPedalAssigns{{1, target.assign}}));
  EXPECT_NE(status().find("EXP A–D: 1 assigned"), std::string::npos) << status();

  // A preset kept without an EXP block clears them.
  backup.presets[0].midiPedals.reset();
  const std::string plain = backup.encode();
  windows->scriptPick("/p/plain.zbbackup.json", Bytes(plain.begin(), plain.end()));
  run(importPreset(*container, {}, pick));
  // Here the missing block does lead to a call, with an empty set. A JSON document without the key
  // leaves the assignments alone instead.
  ASSERT_EQ(replaced.size(), 2u);
  EXPECT_EQ(replaced[1], QorPedalAssigns{});
}

TEST_F(PresetFilesTest, SuggestedNamesAndSilentCancels) {
  open();
  struct Case {
    std::string name;
    std::string suggested;
  };
  // A run of spaces becomes one underscore, while characters a file name may not hold are replaced
  // one for one: the six in ?*<>|" give six underscores.
  for (const Case& c : std::vector<Case>{{"A:B", "A_B.json"},
                                         {"Big  Lead 2", "Big_Lead_2.json"},
                                         {"a/b\\c?*<>|\"d", "a_b_c______d.json"},
                                         {"tab\there", "tab_here.json"}}) {
    set(presetNamesProvider, Names{{P05, c.name}});
    // Emptied so that the count of one below speaks of this export only.
    windows->saveWindows.clear();
    set(presetLoadStatusProvider, std::optional<std::string>());
    run(exportPreset(*container));  // cancelled: no answer scripted
    ASSERT_EQ(windows->saveWindows.size(), 1u) << c.name;
    EXPECT_EQ(windows->saveWindows[0].suggestedName, c.suggested);
    EXPECT_FALSE(read(presetLoadStatusProvider)) << "a cancel says nothing";
  }
  set(presetNamesProvider, Names{});
  // With no name known for the preset, its slot label serves as the file name.
  windows->saveWindows.clear();
  run(exportPreset(*container));
  EXPECT_EQ(windows->saveWindows.at(0).suggestedName, "P05.json");

  windows->writeError = "disk full";
  // A path is given this time, so the export gets past the window and meets the write error.
  windows->saveAnswers.push_back("/ro/x.json");
  run(exportPreset(*container));
  EXPECT_EQ(read(presetLoadStatusProvider), "export failed: disk full");

  // The status of the failed export must still stand, which shows that closing the window without
  // a choice leaves the line untouched.
  run(importPreset(*container));  // no file picked
  EXPECT_EQ(read(presetLoadStatusProvider), "export failed: disk full");
  EXPECT_TRUE(framesSinceMark().empty());
}

// Shared by the three cases that mark a document as the NAM edition's in different ways: the
// edition key, the firmware tag and the NAM model.
const std::string kNamRefusal =
    "import refused: This preset was made on the NAM Qor: restore it after installing the NAM Qor. Switching Qor: back "
    "up BEFORE flashing (on the Qor you are leaving), then restore the backup you made earlier on the other Qor.";

TEST_F(PresetFilesTest, RefusedDocumentsSendNothing) {
  open();
  // The unchanged document serves as the base, and each case alters one thing in its own copy, so
  // the status can be traced to that change.
  const Json good = Json::parse(exported());
  struct Case {
    std::string what;
    std::function<void(Json&)> change;
    std::string status;
  };
  // The status tells two outcomes apart: "refused" for a document that was understood but does not
  // belong on this pedal or in this app, "failed" for one that cannot be read.
  const std::vector<Case> cases{
      {"newer schema", [](Json& d) { d["schema"] = 3; },
       "import refused: this preset was saved by a newer version of the app; reload the app to update"},
      {"NAM edition", [](Json& d) { d["edition"] = "nam"; }, kNamRefusal},
      {"another pedal, old firmware", [](Json& d) { d["device"] = "emberCrate"; },
       "import refused: This preset was made on an Ember Crate before Ember Crate Qor 1.0 and the connected pedal is a "
       "Cinder Vane. Only presets saved with Ember Crate Qor 1.0 or newer move to another pedal: open it on the Ember "
       "Crate."},
      {"bad version", [](Json& d) { d["version"] = "9"; }, "import failed: Unsupported preset version: 9"},
      {"bad type", [](Json& d) { d["presetVolume"] = "loud"; }, "import failed: \"presetVolume\" is not a number"},
      // Without "edition", a NAM build's tag or a NAM model marks the document as the NAM edition's.
      {"NAM firmware tag", [](Json& d) { d["fw"] = "NAM-Qor1.0"; }, kNamRefusal},
      {"NAM model", [](Json& d) { d["namModel"] = Json{{"slot", 1}, {"demo", true}}; }, kNamRefusal},
  };
  for (const Case& c : cases) {
    Json doc = good;
    c.change(doc);
    const Bytes bytes = encodePresetDocument(doc);
    windows->scriptPick("/p/" + c.what + ".json", bytes);
    run(importPreset(*container));
    EXPECT_EQ(read(presetLoadStatusProvider), c.status) << c.what;
    // The mark is not renewed between cases, so this checks that nothing has been sent since the
    // container was opened.
    EXPECT_TRUE(framesSinceMark().empty()) << c.what;
    // A loading flag left on would block later edits; setPresetBpm, for one, ignores calls while
    // it is set.
    EXPECT_FALSE(read(presetLoadingProvider));
  }
  // Broken JSON is explained in words, with where the reading stopped.
  windows->scriptPick("/p/broken.json", Bytes{'{', 'x'});
  run(importPreset(*container));
  EXPECT_EQ(read(presetLoadStatusProvider),
            "import failed: the file is not valid JSON: it may be damaged or cut short (the reading stopped at byte 2)");
  // Positions count from 1: the stray x above is byte 2, and these six bytes end before the value,
  // so the end is met at byte 7.
  windows->scriptPick("/p/cut.json", Bytes{'{', '"', 'a', '"', ':', ' '});
  run(importPreset(*container));
  EXPECT_EQ(read(presetLoadStatusProvider),
            "import failed: the file is not valid JSON: it may be damaged or cut short (the reading stopped at byte 7)");
  // The brackets are balanced, 100000 each way, so the text is well formed and only its depth is
  // at fault. It must be turned down by the limit of 64 levels rather than followed all the way
  // down.
  const std::string deep = R"({"type": "zumbralo-qor-preset", "name": )" + std::string(100'000, '[') +
                           std::string(100'000, ']') + "}";
  windows->scriptPick("/p/deep.json", Bytes(deep.begin(), deep.end()));
  run(importPreset(*container));
  EXPECT_EQ(read(presetLoadStatusProvider), "import failed: the file is not a preset document (it nests deeper than 64 levels)");
  EXPECT_TRUE(framesSinceMark().empty());
}

TEST_F(PresetFilesTest, AnotherPedalsDocumentIsConvertedAfterConfirmation) {
  open(DeviceModel::cinderVane, true);
  // Conversion is tried with a Qor 1.0 pedal connected and a document whose fw is also 1.0, since
  // presets saved before that version do not move to another pedal.
  publishQorInfo(0x1);
  Json doc = Json::parse(exported());
  doc["device"] = "torvane2";
  doc["fw"] = "1.0";

  std::vector<std::pair<DeviceModel, DeviceModel>> asked;
  // Builds a confirmation callback that notes which models it was asked about and then gives the
  // chosen answer.
  const auto answer = [&asked](bool yes) {
    return [&asked, yes](DeviceModel source, DeviceModel target, std::vector<std::string>) -> QCoro::Task<bool> {
      asked.emplace_back(source, target);
      co_return yes;
    };
  };
  mark();
  // Importing the document directly skips the file window; the result is false when the user
  // declines, and nothing may have been sent by then.
  EXPECT_EQ(run(importPresetDoc(*container, doc, answer(false)))->value, false);
  EXPECT_EQ(read(presetLoadStatusProvider), "import cancelled");
  EXPECT_TRUE(framesSinceMark().empty());

  EXPECT_EQ(run(importPresetDoc(*container, doc, answer(true)))->value, true);
  // Two equal entries, one for the declined import and one for the accepted one: an earlier answer
  // is not remembered.
  EXPECT_EQ(asked, (std::vector<std::pair<DeviceModel, DeviceModel>>(
                       2, {DeviceModel::torvane2, DeviceModel::cinderVane})));
  const std::string status = read(presetLoadStatusProvider).value_or("");
  EXPECT_EQ(status.rfind("imported from a Torvane 2", 0), 0u) << status;
  EXPECT_FALSE(framesSinceMark().empty());

  // An Ember Crate delay's Trail has no knob on this Cinder Vane: the user is told before the write.
  Json ember = doc;
  ember["device"] = "emberCrate";
  // Trail is switched on in the document, so leaving it out is a real change that has to be
  // listed.
  ember["modules"]["DLY"] = Json{{"enabled", true}, {"effect", "Pure"}, {"parameters", {{"Trail", 1}}}};
  std::vector<std::string> shown;
  const ConfirmCrossPedal confirm = [&shown](DeviceModel, DeviceModel, std::vector<std::string> changes)
      -> QCoro::Task<bool> {
    shown = changes;
    co_return true;
  };
  EXPECT_EQ(run(importPresetDoc(*container, ember, confirm))->value, true);
  // The same list is counted in the status, so one line here goes with "(1 change(s))" below.
  EXPECT_EQ(shown, std::vector<std::string>{"DLY Pure: Trail on — this Cinder Vane has no Trail knob, off"});
  const std::string emberStatus = read(presetLoadStatusProvider).value_or("");
  EXPECT_EQ(emberStatus.rfind("imported from an Ember Crate (1 change(s))", 0), 0u) << emberStatus;
}

TEST_F(PresetFilesTest, AModelTheConnectedPedalLacksIsConvertedAndNeverSelected) {
  open(DeviceModel::cinderVane, true);
  publishQorInfo(0x1);
  Json doc = Json::parse(exported());
  doc["device"] = "torvane2";
  doc["fw"] = "1.0";
  // Without the raw record the document describes its blocks by name only, so the amp written in
  // below is what the import has to work from.
  doc.erase("record");
  // An amp only the Torvane 2 has; the command table can select it all the same.
  doc["modules"]["AMP"] = Json{{"enabled", true}, {"effect", "Torque Clean"}, {"parameters", Json::object()}};
  const DataAssets& a = fixtures::shippedAssets();
  const std::optional<std::string> torque = effectTypeFrame(a, 3, 335);
  // If the table had no frame for this amp, finding none among the sent frames would prove
  // nothing.
  ASSERT_TRUE(torque);

  std::vector<std::string> shown;
  const ConfirmCrossPedal confirm = [&shown](DeviceModel, DeviceModel, std::vector<std::string> changes)
      -> QCoro::Task<bool> {
    shown = changes;
    co_return true;
  };
  mark();
  EXPECT_EQ(run(importPresetDoc(*container, doc, confirm))->value, true);
  EXPECT_FALSE(shown.empty()) << "the user is told of the replaced amp";
  const std::vector<std::string> frames = framesSinceMark();
  // The whole list is searched, so the missing model may not be selected even for a moment and
  // then replaced.
  EXPECT_EQ(std::count(frames.begin(), frames.end(), upper(*torque)), 0) << "the Cinder Vane has no Torque Clean";
  const std::string status = read(presetLoadStatusProvider).value_or("");
  EXPECT_EQ(status.rfind("imported from a Torvane 2 (", 0), 0u) << status;
}

TEST_F(PresetFilesTest, StompGroupsTravelWithTheDocumentWhenThePedalHasThem) {
  open(DeviceModel::cinderVane, true);
  // The later part of the test publishes 0x1; the bit 0x400 is the difference, and with it the
  // footswitch key appears in the export.
  publishQorInfo(0x401);
  Json doc = Json::parse(exported());
  // The pedal's groups: NR and DRV on footswitch 1, DLY on footswitch 2.
  EXPECT_EQ(doc["footswitch"], (Json{{"fs1", 0b101}, {"fs2", 0b10000000}}));

  // Wanted: NR and AMP on footswitch 1, nothing on footswitch 2.
  doc["footswitch"] = Json{{"fs1", 0b1001}, {"fs2", 0}};
  // The raw messages at the pedal are looked at here, so its own list is cleared in place of
  // setting a mark.
  pedal.clearReceived();
  EXPECT_EQ(run(importPresetDoc(*container, doc))->value, true);
  std::vector<Bytes> stomp;
  for (const Bytes& m : pedal.receivedMessages()) {
    // The length is checked first because shorter messages may be in the list, and reading their
    // second byte would run past the end.
    if (m.size() >= 2 && m[0] == 0x11 && m[1] == 0x4D) stomp.push_back(m);
  }
  // After the two leading bytes come the footswitch, the block and on or off. From 0b101 to 0b1001
  // DRV (2) leaves and AMP (3) joins; from 0b10000000 to 0 DLY (7) leaves the second switch. NR is
  // in both masks and gets no message.
  EXPECT_EQ(stomp, (std::vector<Bytes>{{0x11, 0x4D, 0, 2, 0}, {0x11, 0x4D, 0, 3, 1}, {0x11, 0x4D, 1, 7, 0}}));
  std::string status = read(presetLoadStatusProvider).value_or("");
  EXPECT_EQ(status.rfind("imported", 0), 0u) << status;
  EXPECT_EQ(status.find("STOMP"), std::string::npos) << status;
  EXPECT_FALSE(read(presetLoadingProvider));

  // A pedal without STOMP groups: a mask that is set is noted, masks of 0 are not.
  publishQorInfo(0x1);
  // With the capability gone the export leaves the masks out, so the document made earlier is used
  // again for the import.
  EXPECT_EQ(Json::parse(exported()).count("footswitch"), 0u);
  pedal.clearReceived();
  EXPECT_EQ(run(importPresetDoc(*container, doc))->value, true);
  status = read(presetLoadStatusProvider).value_or("");
  EXPECT_NE(status.find("; STOMP groups need Qor 1.0)"), std::string::npos) << status;
  for (const Bytes& m : pedal.receivedMessages()) EXPECT_FALSE(m.size() >= 2 && m[0] == 0x11 && m[1] == 0x4D);
  // Masks of 0 ask for nothing, so there is nothing to report as lost.
  doc["footswitch"] = Json{{"fs1", 0}, {"fs2", 0}};
  EXPECT_EQ(run(importPresetDoc(*container, doc))->value, true);
  status = read(presetLoadStatusProvider).value_or("");
  EXPECT_EQ(status.find("STOMP"), std::string::npos) << status;
}

TEST_F(PresetFilesTest, SlotsThePedalLacksAreLeftOutWithANote) {
  open();  // no capabilities: 5 IR slots and 5 clone slots
  Json doc = Json::parse(exported());
  doc.erase("record");
  // User IR 8 lies beyond the five slots this pedal has.
  doc["modules"]["IR"] = Json{{"enabled", true}, {"effect", "User IR 8"}, {"parameters", Json::object()}};
  const DataAssets& a = fixtures::shippedAssets();
  const std::optional<std::string> userIr8 = effectTypeFrame(a, 4, 424);
  // Makes sure the command table does have a frame for the slot; its absence below is then due to
  // the import holding it back.
  ASSERT_TRUE(userIr8);
  mark();
  EXPECT_EQ(run(importPresetDoc(*container, doc))->value, true);
  // Kept for the second import, whose frames must match these one for one and in the same order.
  const std::vector<std::string> frames = framesSinceMark();
  EXPECT_EQ(std::count(frames.begin(), frames.end(), upper(*userIr8)), 0);
  const std::string status = read(presetLoadStatusProvider).value_or("");
  EXPECT_NE(status.find("(User IR 8 not on this pedal)"), std::string::npos) << status;

  // The same frames as a document whose IR block names no model: neither a model nor a parameter
  // of the missing slot goes out.
  doc["modules"]["IR"]["effect"] = nullptr;
  mark();
  EXPECT_EQ(run(importPresetDoc(*container, doc))->value, true);
  EXPECT_EQ(framesSinceMark(), frames);
}

// Checks the order of an import into clone mode: first the switch to the factory amp, then the AMP
// model, then at least one more frame, and the switch to the clone after those.
TEST_F(PresetFilesTest, InCloneModeTheAmpUnderTheCloneIsSetBeforeTheSwitch) {
  open();
  Json doc = Json::parse(exported());
  doc.erase("record");
  doc["ampMode"] = "Clone";
  doc["modules"].erase("AMP");
  doc["modules"]["Clone"] = Json{{"enabled", true}, {"effect", "User Profile 1"}, {"parameters", Json::object()}};
  // The AMP block is gone from the modules, so this entry is the one place that names the amp.
  doc["ampUnderClone"] = Json{{"effect", "TWD Deluxe"}, {"parameters", Json::object()}};
  const DataAssets& a = fixtures::shippedAssets();
  const std::string factory = upper(a.commands.factoryAmpMode);
  const std::string clone = upper(a.commands.cloneAmpMode);
  const std::string twd = upper(*effectTypeFrame(a, 3, 301));
  mark();
  EXPECT_EQ(run(importPresetDoc(*container, doc))->value, true);
  const std::vector<std::string> frames = framesSinceMark();
  // Gives the place of the first match, or the number of frames when there is none. The counts are
  // checked before the places are compared, so that a missing frame is reported as such.
  const auto at = [&frames](const std::string& f) {
    return std::find(frames.begin(), frames.end(), f) - frames.begin();
  };
  ASSERT_EQ(std::count(frames.begin(), frames.end(), twd), 1) << "the AMP model goes once";
  EXPECT_EQ(std::count(frames.begin(), frames.end(), factory), 1);
  EXPECT_EQ(std::count(frames.begin(), frames.end(), clone), 1);
  EXPECT_LT(at(factory), at(twd));
  // The added 1 asks for a frame in between: with the model at place 10, the switch may come at 12
  // but not at 11.
  EXPECT_LT(at(twd) + 1, at(clone)) << "the AMP's parameters go between its model and the switch to the clone";
}

TEST_F(PresetFilesTest, AFailureHalfWayLeavesThePresetModified) {
  open();
  const Bytes bytes = exported();
  windows->scriptPick("/p/x.json", bytes);
  set(presetModifiedProvider, false);
  // Started and left running, so the connection can be cut after two frames are out and the import
  // is still under way.
  auto imported = start(importPreset(*container));
  while (framesSinceMark().size() < 2) advance(1ms);
  detach(service()->disconnect());
  // A limit on the test's own clock, so an import that hangs fails the assertion below and does
  // not loop for good.
  const Millis end = clock.now() + 1min;
  while (!imported->done && clock.now() < end) advance(1ms);
  ASSERT_TRUE(imported->done);
  EXPECT_EQ(read(presetLoadStatusProvider)->rfind("import push failed: ", 0), 0u) << *read(presetLoadStatusProvider);
  EXPECT_TRUE(read(presetModifiedProvider)) << "frames already on the pedal changed its preset";
  // The flag has to be released on the failure path too, or the preset would seem to be loading
  // from then on.
  EXPECT_FALSE(read(presetLoadingProvider));
}

TEST_F(PresetFilesTest, APresetTakenFromABackup) {
  open();
  QorBackup backup;
  backup.pedal.qorTag = "Qor1.0.4";
  QorBackupPreset preset;
  preset.index = 6;
  // Volume 90 differs from the 82 the pedal reports, so the first frame shows that the preset came
  // from the backup.
  preset.record = presetRecord(90, 100).encode();
  backup.presets = {preset};
  const std::string text = backup.encode();
  std::vector<std::pair<int, std::string>> offered;
  // Keeps the offered entries for the checks and takes the first one.
  const ChoosePreset pick = [&offered](std::vector<std::pair<int, std::string>> entries) -> QCoro::Task<std::optional<int>> {
    offered = entries;
    co_return entries.front().first;
  };
  windows->scriptPick("/p/pedal.zbbackup.json", Bytes(text.begin(), text.end()));
  run(importPreset(*container, {}, pick));
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].first, 6);
  EXPECT_EQ(offered[0].second.rfind("P07", 0), 0u);
  EXPECT_EQ(read(presetLoadStatusProvider)->rfind("imported", 0), 0u) << *read(presetLoadStatusProvider);
  EXPECT_EQ(framesSinceMark().at(0), upper(*fixtures::shippedAssets().commands.globalCommand("presetVolume", 90)));

  // Nothing chosen: nothing written.
  mark();
  const ChoosePreset none = [](std::vector<std::pair<int, std::string>>) -> QCoro::Task<std::optional<int>> {
    co_return std::nullopt;
  };
  windows->scriptPick("/p/pedal.zbbackup.json", Bytes(text.begin(), text.end()));
  run(importPreset(*container, {}, none));
  EXPECT_TRUE(framesSinceMark().empty());

  // A damaged backup says why.
  std::string damaged = text;
  // The new tag has the same length, so the text stays readable JSON and only the stored checksum
  // no longer agrees with it.
  damaged.replace(damaged.find("Qor1.0.4"), 8, "Qor1.0.5");
  windows->scriptPick("/p/pedal.zbbackup.json", Bytes(damaged.begin(), damaged.end()));
  run(importPreset(*container, {}, pick));
  EXPECT_EQ(*read(presetLoadStatusProvider),
            "import failed: the backup cannot be read: the file was changed or damaged (document checksum)");
}

// An Ember Crate record saved with the extra-knob layout carries a marker; the preset taken out
// of a backup keeps those knobs only when the marker is there and the backup's firmware is one
// that moves presets between pedals. This Ember Crate lacks the extra knobs, so knobs it keeps
// come back as the warning that they were left out.
TEST_F(PresetFilesTest, AnEmberCratePresetFromABackupKeepsItsExtraKnobsByItsMarker) {
  open(DeviceModel::emberCrate);
  const DataAssets& assets = fixtures::shippedAssets();
  struct Case {
    const char* tag;
    bool marker;
  };
  std::vector<int> warnings;
  // The order of the cases matters to the checks after the loop: entry 0 has both the marker and a
  // recent firmware, entry 1 lacks the marker and entry 2 has an older firmware.
  for (const Case c : {Case{"Qor1.0.4", true}, Case{"Qor1.0.4", false}, Case{"Qor0.9.0", true}}) {
    SCOPED_TRACE(std::string(c.tag) + (c.marker ? " with the marker" : " without the marker"));
    fixtures::PresetRecord r = fixtures::recordOf(
        assets, {{0, 2}, {2, 201}, {3, 301}, {4, 416}, {7, 702}, {8, 801}, {9, 903}}, assets.libraryWithStockExtras);
    // A block has eight parameters, so those of block 7 (DLY) start at 8 * 7 = 56; places 56 to 63
    // get the values 20 to 27.
    for (int k = 0; k < 8; ++k) r.params[static_cast<std::size_t>(8 * 7 + k)] = static_cast<float>(20 + k);
    // Place 7 is the last parameter of block 0, and the marker goes there.
    if (c.marker) r.params[7] = 909;
    r.ecState = std::array<std::uint8_t, 8>{1, 0, 0, 0, 1, 0, 0, 0};
    QorBackup backup;
    backup.pedal.model = "Ember Crate";
    backup.pedal.qorTag = c.tag;
    QorBackupPreset preset;
    preset.index = 2;
    preset.record = r.encode();
    backup.presets = {preset};
    const std::string text = backup.encode();
    const ChoosePreset pick = [](std::vector<std::pair<int, std::string>> entries) -> QCoro::Task<std::optional<int>> {
      co_return entries.front().first;
    };
    windows->scriptPick("/p/ember.zbbackup.json", Bytes(text.begin(), text.end()));
    run(importPreset(*container, {}, pick));
    const std::string status = read(presetLoadStatusProvider).value_or("");
    EXPECT_EQ(status.rfind("imported", 0), 0u) << status;
    // Reads the count between the nearest opening bracket and " warning(s)": "(3 warning(s))"
    // gives 3. A status without those words counts as 0.
    const std::size_t at = status.find(" warning(s)");
    const std::size_t from = status.rfind('(', at);
    warnings.push_back(at == std::string::npos ? 0 : std::stoi(status.substr(from + 1, at - from - 1)));
  }
  // The kept knobs' warnings come beside those every case has.
  EXPECT_GT(warnings[0], warnings[1]);
  EXPECT_EQ(warnings[2], warnings[1]);
}

TEST_F(PresetFilesTest, MakersPresetFiles) {
  open();
  const Bytes record = presetRecord(90, 100).encode();
  // The file starts with a product name in a field of 20 bytes filled up with zeros, followed by
  // one checksum byte and the record.
  Bytes prst(20, 0);
  const std::string product = "Cinder Vane";
  std::copy(product.begin(), product.end(), prst.begin());
  // Flipping the lowest bit gives a value that is sure to differ from the right one.
  prst.push_back(static_cast<std::uint8_t>(Crc8Smbus::ofBytes(record) ^ 1));  // a wrong checksum
  prst.insert(prst.end(), record.begin(), record.end());
  // 20 bytes of name, 1 of checksum and 494 of record; a record of another length would make the
  // cases below test something else.
  ASSERT_EQ(prst.size(), 515u);

  // The extension is in capitals and the path uses backslashes, and the file must still be taken
  // for a .prst.
  windows->scriptPick("C:\\Presets\\Crunch.PRST", prst);
  run(importPreset(*container));
  const std::string status = *read(presetLoadStatusProvider);
  // A wrong checksum becomes a note, not a refusal, because the record inside can still be read.
  EXPECT_NE(status.find(".prst: no scenes / EXP A–D in the file, cleared; checksum did not match (the preset inside is "
                        "valid)"),
            std::string::npos)
      << status;
  EXPECT_EQ(framesSinceMark().at(0), upper(*fixtures::shippedAssets().commands.globalCommand("presetVolume", 90)));

  // Named .json but 515 bytes not starting with "{": read as a .prst too.
  mark();
  windows->scriptPick("/p/odd.json", prst);
  run(importPreset(*container));
  EXPECT_EQ(read(presetLoadStatusProvider)->rfind("imported", 0), 0u);

  // Saved on another pedal.
  Bytes ember = prst;
  const std::string ec = "Ember Crate";
  // The whole field is cleared first, so nothing of the old name can remain behind the new one.
  // The checksum is made from the record alone and is not affected.
  std::fill(ember.begin(), ember.begin() + 20, 0);
  std::copy(ec.begin(), ec.end(), ember.begin());
  // The imports above sent frames, so a new mark is needed to show that this one and the next send
  // none.
  mark();
  windows->scriptPick("/p/ec.prst", ember);
  run(importPreset(*container));
  EXPECT_EQ(read(presetLoadStatusProvider),
            "import refused: this .prst was saved on Ember Crate and the connected pedal is Cinder Vane. Helvaran "
            "Manager files do not move between pedals: open it on the Ember Crate.");
  EXPECT_TRUE(framesSinceMark().empty());

  // Forty bytes cannot hold a record of 494, so this fails as unreadable and is not refused as
  // another pedal's file.
  windows->scriptPick("/p/junk.prst", Bytes(40, 1));
  run(importPreset(*container));
  EXPECT_EQ(read(presetLoadStatusProvider),
            "import failed: not a Helvaran Manager .prst file (40 bytes, no preset found inside)");
}

}  // namespace
}  // namespace zumbralo::state_test
