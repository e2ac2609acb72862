// NAM preset documents on the virtual NAM edition pedal in demo mode, in virtual time: which
// pedal takes a document, the demo slot's document, a model the pedal already holds, every slot
// full with and without a place callback, a document without its model, the slot list read again
// before the push, the push's frame counts, values outside their knobs, and an export that
// imports back equal.
#include <gtest/gtest.h>

#include <QDateTime>
#include <memory>
#include <stdexcept>

#include "nam_a2r_converter/src/nam3_file.h"
#include "tests/model/stock_pedal_fixtures.h"
#include "tests/state/nam/nam_every_frame_assets.h"
#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/model/device_file_checks.h"
#include "zumbralo/model/nam_factory_model.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/model/preset_json.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/qor/demo/demo_mode.h"
#include "zumbralo/qor/demo/nam_mock_store.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/nam/nam_preset_docs.h"
#include "zumbralo/state/nam/nam_store.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_load.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using test_support::start;

// Drives whole imports and exports of NAM preset documents through the application's provider
// container, with a virtual pedal and a virtual clock in place of hardware and real time. The
// fixture's connect builds the container and must come first; the helpers after it work on that
// container, the mock store behind it and the fake file windows. Each operation is a coroutine
// that finish runs to its end by moving the clock. The tests then compare the status text, the
// record in the edit buffer, the pages the mock pedal holds and the number of frames sent.
Bytes modelFile(int seed, const std::string& name) {
  nam_a2r::Nam3File file = nam_a2r::parseNam3(namFactoryModel());
  // Moving one head value by the seed gives each seed a model of its own, so a test can tell an
  // upload from a model the pedal already holds.
  file.model.head.at(0) += seed;
  return nam_a2r::packNam3(file.model, name, std::nullopt, file.split);
}
// A packed file is cut at kNamPageSize: the DSP page comes first and the rest is the MCU page. The
// file must be at least one page long, or the iterators run past its end.
Bytes dspOf(const Bytes& file) { return Bytes(file.begin(), file.begin() + kNamPageSize); }
Bytes mcuOf(const Bytes& file) { return Bytes(file.begin() + kNamPageSize, file.end()); }

NamBackupModel docModelOf(const Bytes& file, int slot, const std::string& name) {
  // The MCU page goes before the DSP page here, the reverse of their order in the file. Both are
  // normalized first, while the file id is taken from the file as packed.
  return NamBackupModel{slot, name, nam_a2r::parseNam3(file).fileId, namNormalizePage(mcuOf(file)),
                        namNormalizePage(dspOf(file))};
}

// A document as the NAM edition exports it: the record, the edition, and the model when given.
Json docOf(const QorPresetRecord& record, const std::optional<Json>& model = std::nullopt) {
  Json doc{{"presetName", record.name()}, {"edition", "nam"}, {"record", base64Of(record.encode())}};
  // Without a model the key is absent, not null; the slot 4 test needs a document of exactly that
  // shape.
  if (model) doc["namModel"] = *model;
  return doc;
}

// Points a record at a model slot by rewriting its encoded bytes and decoding them again, so the
// tests start from a record that has been through the codec. For example, playing(4) has
// namModelId(4) as the id of block 9.
QorPresetRecord playing(int slot, QorPresetRecord record = namFactoryRecord(0, true)) {
  return QorPresetRecord::decode(namRecordOnSlot(record.encode(), slot));
}

class NamPresetDocsTest : public ::testing::Test {
 protected:
  // The container goes first, then the clock runs until nothing is scheduled, so work the
  // container left behind ends while the clock and the fake files still exist.
  ~NamPresetDocsTest() override {
    container.reset();
    test_support::runUntilIdle(*clock);
  }

  // The container as the application builds it in demo mode, the polls off, on `variant`; its
  // command library holds every frame a push sends.
  void connect(QorMockVariant variant = QorMockVariant::namQorFx, std::vector<Override> extra = {}) {
    // The wall clock lambda holds this copy of the pointer instead of the fixture, and adds the
    // virtual milliseconds to a fixed start, so time stamps repeat from run to run.
    const std::shared_ptr<VirtualClock> c = clock;
    std::vector<Override> overrides{
        overrideClock(clock), dataAssetsProvider.overrideWithValue(testing::namEveryFrameAssets()),
        wallClockProvider.overrideWithValue(
            WallClock([c] { return QDateTime(QDate(2024, 5, 6), QTime(10, 0)).addMSecs(c->now().count()); })),
        transportFactoryProvider.overrideWithValue(TransportFactory([](TransportKind) -> std::unique_ptr<Transport> {
          // Throwing here turns a demo connection that asks for real hardware into a failed test.
          throw std::logic_error("a real transport was built in demo mode");
        })),
        fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(files)),
        qorNoPollProvider.overrideWithValue(true)};
    for (Override& o : extra) overrides.push_back(std::move(o));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    (void)c_().read(namStoreProvider);  // it reads the slot list after each detection it sees
    // The variant has to be chosen before connectDemo runs, since that call takes no argument that
    // names the pedal.
    c_().set(qorDemoProvider, std::optional<QorMockVariant>(variant));
    finish(connectDemo(c_()));
    // A normal Qor pedal has no slot list, so waiting for one would run into the 30 s limit. On
    // the NAM edition the wait also covers busy, because a list that has arrived does not mean
    // that the store is idle.
    if (c_().read(namModeProvider)) {
      ASSERT_TRUE(test_support::runUntil(*clock, [&] { return !store().slots.empty() && !store().busy; }, 30s));
    }
    // Lets work that falls due shortly after the connection run now, before a test takes its first
    // frame count.
    clock->advance(2s);
  }

  // The limit is virtual time, so ten minutes cost no real waiting. A task that throws or never
  // ends is reported as a test failure, and a default T is returned so that the caller can go on
  // to its own checks.
  template <typename T>
  T finish(QCoro::Task<T> task, Millis limit = 10min) {
    const auto out = start<T>(clock, std::move(task));
    test_support::runUntil(*clock, [&] { return out->done; }, limit);
    EXPECT_TRUE(out->done);
    EXPECT_EQ(out->error, "");
    return out->value.value_or(T{});
  }
  void finish(QCoro::Task<void> task, Millis limit = 10min) {
    const auto out = start<void>(clock, std::move(task));
    test_support::runUntil(*clock, [&] { return out->done; }, limit);
    EXPECT_TRUE(out->done);
    EXPECT_EQ(out->error, "");
  }

  ProviderContainer& c_() { return *container; }
  NamStoreState store() { return c_().read(namStoreProvider); }
  // Reaches the pedal's own storage behind the application's back. Slots count from 0 here, but
  // from 1 in the store's list and in the documents.
  NamMockStore& mock() { return *c_().read(qorMockPedalProvider)->namStore(); }
  std::optional<std::string> status() { return c_().read(presetLoadStatusProvider); }
  QorPresetRecord buffer() { return c_().read(namRecordViewProvider).value().record; }

  // With no place callback, a model that finds no free slot is refused; a test that wants to
  // choose the slot passes one.
  bool import(Json doc, NamPlace place = {}) { return finish(importPresetDoc(c_(), std::move(doc), {}, {}, std::move(place))); }
  // Puts a model into slot (1..20) of the pedal and reads the slot list again.
  void seed(int slot, const Bytes& file, const std::string& name) {
    // Slot 7 becomes index 6 in the mock. This write bypasses the application, so its slot list
    // stays old until the refresh that follows.
    mock().setSlot(slot - 1, dspOf(file), mcuOf(file), name);
    ASSERT_TRUE(finish(c_().notifier(namStoreProvider).refresh()).ok);
  }
  void load(int number) {
    finish(loadPreset(c_(), PresetRef{PresetBank::user, number}));
    clock->advance(1s);
  }
  // A running total for the connection; tests take it before and after a step and compare the two.
  int framesSent() { return c_().read(deviceServiceProvider)->stats().framesSent; }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<FakeFileWindows> files = std::make_shared<FakeFileWindows>();
  std::unique_ptr<ProviderContainer> container;
};

// Each case changes one thing in a valid document, so the status shows which check answered. The
// three accepted forms prove that the edition can be told by its field, by the firmware tag or by
// the record alone.
TEST_F(NamPresetDocsTest, TheEditionAndTheDocumentsOwnFaultsDecideBeforeAnythingIsSent) {
  connect();
  const QorPresetRecord r = playing(1);
  // This local name hides the helper and adds the demo slot's model to each document, so the
  // missing model is not what a case trips over. The qualified call inside is needed to reach the
  // helper.
  const auto docOf = [](const QorPresetRecord& record) { return zumbralo::docOf(record, namModelDoc()); };
  Json qor = docOf(r);
  qor["edition"] = "qor";
  Json tagged = docOf(r);
  tagged.erase("edition");
  tagged["fw"] = "CV-NAM1.0";
  Json bare = docOf(r);
  bare.erase("edition");
  Json newer = docOf(r);
  newer["schema"] = 3;
  Json noRecord = docOf(r);
  noRecord.erase("record");
  Json notBase64 = docOf(r);
  notBase64["record"] = "#";
  // The slots run from 1 to 20, so 21 is the first number past the end.
  const Json badSlot = zumbralo::docOf(r, Json{{"slot", 21}, {"demo", true}});
  struct Case {
    const char* what;
    Json doc;
    std::string status;
  };
  // The first argument tells whether the document is for the NAM edition, the second whether the
  // pedal is. Taking the text from the same function keeps this test independent of its wording.
  const std::string refusal = "import refused: " + *qorEditionRefusal(false, true, "preset");
  for (const Case& k : {Case{"edition qor", qor, refusal}, Case{"a NAM fw tag", tagged, "imported"},
                        Case{"a NAM record alone", bare, "imported"},
                        Case{"schema 3", newer,
                             "import refused: this preset was saved by a newer version of the app; reload the app to "
                             "update"},
                        Case{"no record", noRecord, "import failed: this NAM preset file has no record"},
                        Case{"not base64", notBase64, "import failed: record: not base64"},
                        Case{"a bad model slot", badSlot, "import failed: NAM model: bad slot 21"}}) {
    SCOPED_TRACE(k.what);
    // Counted anew for each case, because the accepted documents in between do send frames.
    const int sent = framesSent();
    EXPECT_EQ(import(k.doc), k.status == "imported");
    EXPECT_EQ(status(), k.status);
    if (k.status != "imported") {
      EXPECT_EQ(framesSent(), sent) << "nothing reaches the pedal";
    }
  }
}

TEST_F(NamPresetDocsTest, ANormalQorPedalRefusesANamDocument) {
  connect(QorMockVariant::qor15);
  const int sent = framesSent();
  EXPECT_FALSE(import(docOf(playing(1))));
  EXPECT_EQ(status(), "import refused: " + *qorEditionRefusal(true, false, "preset"));
  EXPECT_EQ(framesSent(), sent);
}

TEST_F(NamPresetDocsTest, TheDemoSlotDocumentCarriesNoPagesAndImportsWithoutAnUpload) {
  connect();
  files->saveAnswers.push_back("/presets/p01.json");
  finish(exportPreset(c_()));
  EXPECT_EQ(status(), "exported to /presets/p01.json");
  const Bytes& bytes = files->files.at("/presets/p01.json");
  const Json doc = Json::parse(bytes.begin(), bytes.end());
  EXPECT_EQ(doc.at("edition"), "nam");
  EXPECT_EQ(doc.at("namModel"), namModelDoc());

  // Leaves slot 1 first; otherwise the buffer would already play the demo model and the import
  // below would prove nothing.
  load(8);  // 02 Crunch plays slot 2
  ASSERT_EQ(buffer().ids()[9], namModelId(2));
  EXPECT_TRUE(import(doc));
  EXPECT_EQ(status(), "imported");
  EXPECT_EQ(buffer().ids()[9], namModelId(1));
  // Index 0 is the demo slot and is skipped. The other slots start empty, so a DSP page in one of
  // them would mean that the import had uploaded something.
  for (int i = 1; i < kNamSlots; ++i) EXPECT_FALSE(mock().dspPage(i)) << "slot " << i + 1;
  // The import fills the edit buffer without storing a preset, so the preset counts as modified
  // and the document's name is kept apart.
  EXPECT_TRUE(c_().read(presetModifiedProvider));
  EXPECT_EQ(c_().read(importedPresetNameProvider)->first, "01 Clean");
}

// The document names slot 12 while the pedal holds the same model in slot 7. The import has to
// match the model itself and then move the record from 12 to 7.
TEST_F(NamPresetDocsTest, AModelAlreadyInSlot7IsPlayedFromThereAndNeverUploadedAgain) {
  connect();
  const Bytes file = modelFile(3, "Plexi");
  seed(7, file, "Plexi");
  const Json doc = docOf(playing(12), docModelOf(file, 12, "Plexi").toJson());
  // The second round repeats the import on the state the first one left, and must find the model
  // again without filling another slot.
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(import(doc));
    EXPECT_EQ(status(), "imported (NAM model \"Plexi\" already in slot 07)");
    EXPECT_EQ(buffer().ids()[9], namModelId(7));
    for (int i = 1; i < kNamSlots; ++i) EXPECT_EQ(mock().dspPage(i).has_value(), i == 6) << "slot " << i + 1;
  }
}

TEST_F(NamPresetDocsTest, WithEverySlotFullTheImportIsRefusedOrTheCallbackChoosesTheSlot) {
  connect();
  // Slot 1 is left out because it cannot take a model. The seeds 2 to 20 give nineteen different
  // models, and the new one uses 50, so it matches none of them.
  for (int slot = 2; slot <= kNamSlots; ++slot) {
    const Bytes file = modelFile(slot, "M" + std::to_string(slot));
    mock().setSlot(slot - 1, dspOf(file), mcuOf(file), "M" + std::to_string(slot));
  }
  ASSERT_TRUE(finish(c_().notifier(namStoreProvider).refresh()).ok);
  const Bytes fresh = modelFile(50, "Fresh");
  const Json doc = docOf(playing(3), docModelOf(fresh, 3, "Fresh").toJson());
  const std::string before = c_().read(currentPresetDumpProvider).value();

  const int sent = framesSent();
  EXPECT_FALSE(import(doc));
  EXPECT_EQ(status(), "import refused: every NAM slot 02\u201320 holds a model: clear one in NAM models, then import again");
  // Reads the state from the pedal again, so the comparison is not with a dump kept from before.
  // The frame count below confirms that this read really went out.
  finish(refreshDecodedState(c_()));
  EXPECT_EQ(c_().read(currentPresetDumpProvider), before) << "nothing was pushed";
  EXPECT_GT(framesSent(), sent);

  std::vector<NamPlaceRequest> asked;
  std::optional<int> answer;
  // The callback holds references to both locals: each case changes the answer without building a
  // new callback, and the requests of all cases gather in one list.
  NamPlace place = [&asked, &answer](NamPlaceRequest request) -> QCoro::Task<std::optional<int>> {
    asked.push_back(request);
    co_return answer;
  };
  struct Case {
    std::optional<int> answer;
    std::string status;
  };
  // The accepted answer must come last. Once slot 9 holds the new model, a further import would
  // find it there and not ask, and the list would not reach four requests.
  for (const Case& k : {Case{std::nullopt, "import refused: cancelled (the NAM model was not loaded)"},
                        Case{1, "import refused: NAM slot 01 cannot take a model"},
                        Case{21, "import refused: NAM slot 21 cannot take a model"},
                        Case{9, "imported (NAM model \"Fresh\" loaded into slot 09)"}}) {
    answer = k.answer;
    EXPECT_EQ(import(doc, place), k.answer == 9);
    EXPECT_EQ(status(), k.status);
  }
  ASSERT_EQ(asked.size(), 4u);
  // No slot is free, so there is nothing to suggest; the request still lists the names of all
  // twenty slots for the user to choose from.
  EXPECT_FALSE(asked[0].suggestedSlot);
  EXPECT_EQ(asked[0].names.size(), 20u);
  EXPECT_EQ(asked[0].model.name, "Fresh");
  EXPECT_EQ(mock().name(8), "Fresh");
  EXPECT_EQ(store().slots[8], (NamSlotName{9, true, "Fresh"}));
  EXPECT_EQ(buffer().ids()[9], namModelId(9));
}

// A missing model is no error: the record keeps pointing at slot 4, although that slot is empty
// here, and the status tells the user.
TEST_F(NamPresetDocsTest, ADocumentWithoutItsModelPlaysWhatThePedalHoldsInSlot4) {
  connect();
  EXPECT_TRUE(import(docOf(playing(4))));
  EXPECT_EQ(status(), "imported (the file carries no NAM model: slot 04 plays what the pedal holds there)");
  EXPECT_EQ(buffer().ids()[9], namModelId(4));
  for (int i = 1; i < kNamSlots; ++i) EXPECT_FALSE(mock().dspPage(i)) << "slot " << i + 1;
}

TEST_F(NamPresetDocsTest, AfterAnUploadTheSlotListIsReadAgainBeforeTheRecordIsPushed) {
  connect();
  const Bytes file = modelFile(8, "Twin");
  std::vector<NamSlotName> atEachLoad;
  Subscription watching = c_().listen(presetLoadingProvider, [&](const bool* previous, const bool& next) {
    // Notes slot 02 each time loading goes from off to on; a missing previous value counts as off.
    // Slot 02 is the first free one, so the model goes there although the document names slot 6.
    if (next && !(previous && *previous)) atEachLoad.push_back(store().slots.at(1));
  });
  EXPECT_TRUE(import(docOf(playing(6), docModelOf(file, 6, "Twin").toJson())));
  EXPECT_EQ(status(), "imported (NAM model \"Twin\" loaded into slot 02)");
  // Placing the model and pushing the record each raise the loading flag, so the first entry shows
  // the list before the upload and the last one the list the push relied on.
  ASSERT_GE(atEachLoad.size(), 2u);
  EXPECT_FALSE(atEachLoad.front().used) << "the placement starts on the old list";
  EXPECT_EQ(atEachLoad.back(), (NamSlotName{2, true, "Twin"})) << "the push starts on the list read again";
  EXPECT_EQ(buffer().ids()[9], namModelId(2));
}

TEST_F(NamPresetDocsTest, APushSendsItsFramesForTheFeaturesOfTheEdition) {
  struct Case {
    QorMockVariant variant;
    std::vector<Override> extra;
    int frames;
  };
  std::vector<Case> cases;
  cases.push_back({QorMockVariant::namQor, {}, 24});
  cases.push_back({QorMockVariant::namQor, {}, 27});
  // The cab IR without delay and reverb is set up by overriding the features on the plain NAM
  // pedal.
  cases.back().extra.push_back(namFeaturesProvider.overrideWithValue(NamFeatures{.fx = false, .ir = true}));
  cases.push_back({QorMockVariant::namQorFx, {}, 41});
  for (Case& k : cases) {
    SCOPED_TRACE(k.frames);
    // The previous container is taken down before the next one is built, as all rounds share one
    // clock and one set of fake files.
    container.reset();
    connect(k.variant, std::move(k.extra));
    int sent = framesSent();
    finish(refreshDecodedState(c_()));
    // A push ends by reading the state again. The cost of that read is measured alone first and
    // subtracted below, which leaves the frames of the push itself.
    const int reread = framesSent() - sent;
    sent = framesSent();
    EXPECT_TRUE(finish(namPushRecord(c_(), namFactoryRecord(7, true).encode())).ok);
    EXPECT_EQ(framesSent() - sent - reread, k.frames);
  }
}

TEST_F(NamPresetDocsTest, ADocumentValueOutsideItsKnobIsSentSnapped) {
  connect();
  // The values lie in one flat list, eight to a block, so index 72 is block 9 value 0 and index 57
  // is block 7 value 1. Snapping takes 123 to 120 and 3.3 to 3.5, while 150 and -5 stop at the
  // limits 100 and 20.
  std::vector<double> params = playing(1).params();
  params[0] = 150;   // gate Threshold 0..100
  params[2] = 123;   // Release, 10 ms steps
  params[72] = 3.3;  // model Gain, 0.5 dB steps
  params[57] = -5;   // delay Time 20..1000 ms
  EXPECT_TRUE(import(docOf(playing(1).copyWith({.params = params}), namModelDoc())));
  EXPECT_EQ(status(), "imported");
  const QorPresetRecord b = buffer();
  EXPECT_EQ(b.param(0, 0), 100);
  EXPECT_EQ(b.param(0, 2), 120);
  EXPECT_EQ(b.param(9, 0), 3.5);
  EXPECT_EQ(b.param(7, 1), 20);
}

TEST_F(NamPresetDocsTest, AnExportImportsBackEqualWithItsModelFromTheSameSlot) {
  connect();
  const Bytes file = modelFile(5, "Three");
  // Goes through the application's own upload instead of the seed helper, so the exported pages
  // have made the full trip to the pedal and back.
  ASSERT_TRUE(finish(c_().notifier(namStoreProvider).upload(3, file, "Three")).ok);
  load(13);  // 03 Lead plays slot 3
  ASSERT_EQ(buffer().ids()[9], namModelId(3));
  const SelectedEffects selected = c_().read(currentSelectedEffectsProvider);
  const ParameterValues parameters = c_().read(currentParametersProvider);
  const QorPresetRecord exported = buffer();

  files->saveAnswers.push_back("/presets/lead.json");
  finish(exportPreset(c_()));
  EXPECT_EQ(status(), "exported to /presets/lead.json (with NAM model \"Three\")");
  const Bytes bytes = files->files.at("/presets/lead.json");
  const Json doc = Json::parse(bytes.begin(), bytes.end());
  EXPECT_EQ(doc.at("edition"), "nam");
  EXPECT_EQ(doc.at("namModel").at("slot"), 3);
  EXPECT_EQ(doc.at("namModel").at("fileId"), namFileIdHex(nam_a2r::parseNam3(file).fileId));

  // Another preset replaces the buffer, so the equality below can only come from the import.
  load(1);
  files->scriptPick("/presets/lead.json", bytes);
  finish(importPreset(c_()));
  EXPECT_EQ(status(), "imported (NAM model \"Three\" already in slot 03)");
  EXPECT_EQ(c_().read(currentSelectedEffectsProvider), selected);
  EXPECT_EQ(c_().read(currentParametersProvider), parameters);
  const QorPresetRecord back = buffer();
  EXPECT_EQ(back.ids(), exported.ids());
  EXPECT_EQ(back.onMask(), exported.onMask());
  EXPECT_EQ(back.volume(), exported.volume());
  // Blocks 1, 3 and 6 are left out: a push sends no values for them, so the document's values
  // there do not reach the buffer.
  for (const int block : {0, 2, 4, 5, 7, 8, 9}) {
    for (int v = 0; v < 8; ++v) EXPECT_EQ(back.param(block, v), exported.param(block, v)) << block << " #" << v;
  }
}

TEST_F(NamPresetDocsTest, AnExportWhoseModelCannotBeReadSaysSoOrFails) {
  connect();
  load(21);  // 05 Clean plays slot 5, which is empty
  files->saveAnswers.push_back("/presets/five.json");
  finish(exportPreset(c_()));
  EXPECT_EQ(status(), "exported to /presets/five.json (NAM slot 05 holds no complete model: exported without it)");
  const Bytes& bytes = files->files.at("/presets/five.json");
  EXPECT_FALSE(Json::parse(bytes.begin(), bytes.end()).contains("namModel"));

  // The runner is busy: nothing is saved.
  c_().set(presetLoadingProvider, true);
  // The save answer is queued even though no save should happen; the missing file then shows that
  // the export stopped earlier, not that the window had no answer.
  files->saveAnswers.push_back("/presets/busy.json");
  finish(exportPreset(c_()));
  EXPECT_EQ(status(), "export failed: the NAM model of slot 05 could not be read (busy: another operation is running)");
  EXPECT_FALSE(files->files.contains("/presets/busy.json"));
}

}  // namespace
}  // namespace zumbralo
