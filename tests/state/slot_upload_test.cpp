// IR and clone slot uploads, renames and clears on the stock pedal of demo mode, through the real
// device service, with scripted converters in place of the conversion.
#include "zumbralo/state/clone_slot_upload.h"
#include "zumbralo/state/ir_slot_upload.h"

#include <gtest/gtest.h>


#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimer>
#include <fstream>
#include <iterator>
#include <cmath>
#include <limits>

#include "tests/model/stock_pedal_fixtures.h"
#include "tests/model/wav_fixtures.h"
#include "tests/support/clock_environment.h"
#include "tests/support/scripted_converter.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/model/clone_upload_frame.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/qor/demo/demo_mode.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/clone_generator.h"
#include "zumbralo/state/clone_import.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test_support::ConverterScript;
using test_support::sampleClone;
using test_support::start;

// A switch for the tests: the fixture's override of qorUploadResyncProvider watches it, so a test
// can turn resync on after the container is built.
const StateProvider<bool> testResyncProvider("testResyncProvider", false);

// A decay that starts at 0.8, below full scale, and falls by a factor of e every 40 samples:
// sample 40 is about 0.29, and the last of the 600 is next to nothing.
Bytes roomWav() {
  std::vector<double> samples(600);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::exp(-static_cast<double>(i) / 40) * 0.8;
  return fixtures::wavFile(samples, 44100, 16, 1);
}

// The level review that agrees: it hands back the options it was given, so the import goes on. An
// empty optional would cancel it, as dismissed does below.
QCoro::Task<std::optional<CloLevelOptions>> sameOptions(CloLevelReport, CloLevelOptions options) {
  co_return std::optional<CloLevelOptions>(options);
}

// Each test gets its own container, already connected to the stock demo pedal on a virtual clock.
// Time passes only when a test or run() moves that clock, so long waits cost no real time.
class SlotUploadTest : public ::testing::Test {
 protected:
  SlotUploadTest() { build(test_support::scriptedConverter(clock, script)); }
  // Called by the constructor, and once more by the test that puts in the real converter; that
  // test first drops the old container and lets the clock run idle.
  void build(Override converter) {
    // The deleter does nothing because the fixtures own the assets; the shared pointer only gives
    // the provider the type it wants.
    const std::shared_ptr<const DataAssets> assets(&fixtures::shippedAssets(), [](const DataAssets*) {});
    // A copy for the wall clock's lambda, which then holds the clock itself and does not depend on
    // the fixture.
    const std::shared_ptr<VirtualClock> c = clock;
    // The wall clock is a fixed start plus the virtual time, so moving the virtual clock by 2 s
    // also moves the date and time by 2 s.
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideClock(clock), dataAssetsProvider.overrideWithValue(assets),
        fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(windows)),
        std::move(converter),
        qorUploadResyncProvider.overrideWith([](Ref& ref) { return ref.watch(testResyncProvider); }),
        wallClockProvider.overrideWithValue(
            WallClock([c] { return QDateTime(QDate(2024, 5, 6), QTime(10, 0)).addMSecs(c->now().count()); })),
        transportFactoryProvider.overrideWithValue(TransportFactory([](TransportKind) -> std::unique_ptr<Transport> {
          // No test here may open a real transport: a path that tries to fails with this error.
          throw std::logic_error("a real transport was built in demo mode");
        }))});
    // The variant is set before connecting, so that the connection is made to the stock pedal.
    c_().set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::stock));
    run(connectDemo(c_()));
    // Gives work that the connection may have left on the clock two virtual seconds before the
    // test body begins.
    clock->advance(2s);
  }
  // The container goes first, then the clock runs until idle, so that tasks still asleep on it can
  // end while the fixture's other members exist.
  ~SlotUploadTest() override {
    container.reset();
    test_support::runUntilIdle(*clock);
  }
  ProviderContainer& c_() { return *container; }

  // Moves the virtual clock until the task ends or the limit, in virtual time, is reached. An
  // error does not leave run: it stays in the outcome, so a caller has to check error or errorAs.
  // A task that is not done marks the test failed, but the outcome is still returned.
  template <typename T>
  std::shared_ptr<test_support::Outcome<T>> run(QCoro::Task<T> task, Millis limit = 120s) {
    const auto out = start<T>(clock, std::move(task));
    test_support::runUntil(*clock, [&] { return out->done; }, limit);
    EXPECT_TRUE(out->done);
    return out;
  }
  // The file name is fixed, which is why the tests expect the slot name "My Amp". The id stands
  // for one pick of a file: passing the same id again reuses the conversion, a new one converts
  // afresh.
  std::shared_ptr<test_support::Outcome<void>> uploadClone(int slot, std::string model, std::uint64_t id,
                                                           bool save = false) {
    return run(convertAndUploadClone(c_(), "My Amp.nam", {.normalize = true, .trimDb = 0}, std::move(model), id,
                                     CloLevelReview(&sameOptions), slot, save));
  }
  // Ids count up from the first user slot: IR slots begin at 416 and clone slots at 901, so slot
  // index 1 is 417 or 902. Null means that the id has no name.
  std::optional<std::string> nameOf(std::int64_t id) {
    const std::map<std::int64_t, std::string> names = c_().read(userNamesProvider);
    const auto it = names.find(id);
    return it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::optional<std::string> status() { return c_().read(presetLoadStatusProvider); }
  // Records every status text while the test runs.
  Subscription recordStatuses() {
    // The caller keeps the returned subscription in a local for as long as it wants texts
    // recorded.
    return c_().listen(presetLoadStatusProvider, [this](const std::optional<std::string>*, const std::optional<std::string>& s) {
      // A status being cleared is not recorded, so an empty list means that no text was shown, not
      // that nothing changed.
      if (s) statuses.push_back(*s);
    });
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<FakeFileWindows> windows = std::make_shared<FakeFileWindows>();
  // Shared with the scripted converter, so a test can change the script after the container has
  // been built.
  std::shared_ptr<ConverterScript> script = std::make_shared<ConverterScript>();
  // Behind a pointer so that it can be dropped before the clock is drained, and built again with
  // another converter.
  std::unique_ptr<ProviderContainer> container;
  std::vector<std::string> statuses;
};

// The slot argument counts from 0 and the texts from 1: index 1 is "User IR 2", whose name is
// under id 417.
TEST_F(SlotUploadTest, AWavGoesIntoUserIrTwoFrameByFrameAndReadsBackUnderItsName) {
  const Subscription watching = recordStatuses();
  const auto out = run(uploadIr(c_(), roomWav(), "Big Room.wav", 1));
  EXPECT_EQ(out->error, "");
  EXPECT_EQ(status(), "IR \"Big Room\" → User IR 2");
  EXPECT_EQ(nameOf(417), "Big Room");
  std::vector<std::string> counts;
  for (const std::string& s : statuses) {
    // The prefix is measured in code because its ellipsis takes more than one byte in UTF-8; a
    // length counted by eye would cut in the wrong place.
    if (s.starts_with("Uploading IR… ")) counts.push_back(s.substr(std::string("Uploading IR… ").size()));
  }
  // One text for each of the 112 frames. The assertion also guards front and back, which must not
  // be called on an empty list.
  ASSERT_EQ(counts.size(), 112u);
  EXPECT_EQ(counts.front(), "1/112");
  EXPECT_EQ(counts.back(), "112/112");
  EXPECT_FALSE(c_().read(presetLoadingProvider));
  EXPECT_EQ(c_().read(importProgressProvider), std::nullopt);
}

// The four bytes have no WAV header, so decoding fails. Retry is not offered, since the same bytes
// would fail again.
TEST_F(SlotUploadTest, AFileThatIsNoWavFailsBeforeAnythingIsSent) {
  const auto out = run(uploadIr(c_(), Bytes{'n', 'o', 'p', 'e'}, "notes.txt", 0));
  ASSERT_TRUE(out->errorAs<ImportException>());
  EXPECT_EQ(out->errorAs<ImportException>()->message(), "Could not read this WAV file:\nnot a WAV file");
  EXPECT_FALSE(out->errorAs<ImportException>()->canRetry());
  EXPECT_EQ(status(), "IR decode failed: not a WAV file");
  EXPECT_FALSE(c_().read(presetLoadingProvider));
}

TEST_F(SlotUploadTest, ACloneGoesIntoUserProfileThreeAndItsFileIsKept) {
  const Subscription watching = recordStatuses();
  std::vector<CloneImportProgress> records;
  // The null that marks the end of the import is skipped, so the last record is the state just
  // before it.
  const Subscription onRecord = c_().listen(cloneImportProvider, [&](const auto*, const std::optional<CloneImportProgress>& r) {
    if (r) records.push_back(*r);
  });
  // A level of -15 needs the +6 dB that the status names below, which puts the stock level at -9.
  script->profile = sampleClone(-15);
  // Two steps of one virtual second each, so the conversion ends after 2 s with its progress at
  // 1.0.
  script->progress = {{1s, 0.5}, {1s, 1.0}};
  windows->saveAnswers = {"/home/u/My Amp.clo"};
  const auto out = uploadClone(2, "{\"a\":1}", newNamModelId(), true);
  EXPECT_EQ(out->error, "");
  EXPECT_EQ(nameOf(903), "My Amp");
  EXPECT_EQ(status(), "Clone \"My Amp\" → User Profile 3 · Normalized to stock level (+6 dB) · .clo saved: /home/u/My Amp.clo");
  EXPECT_EQ(statuses.front(), "Converting NAM…");
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Uploading clone… 146/146"), statuses.end());
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.front().phase, ImportPhase::converting);
  EXPECT_EQ(records.back().phase, ImportPhase::uploading);
  EXPECT_EQ(records.back().total, 146);
  EXPECT_EQ(records.back().sent, 146);
  EXPECT_EQ(c_().read(cloneImportProvider), std::nullopt) << "ended";

  // The expected file is built here from the scripted profile, levelled and then encoded. A saved
  // file made from the profile before levelling would not match it.
  const CloProfile leveled = applyCloLevel(script->profile, {.normalize = true, .trimDb = 0});
  const Bytes file = CloCodec::encode(leveled);
  ASSERT_TRUE(c_().read(qorLastConvertedCloProvider));
  // The record holds the slot as the user sees it: index 2 is stored as 3.
  EXPECT_EQ(*c_().read(qorLastConvertedCloProvider), (ConvertedClo{file, "My Amp", 3}));
  EXPECT_EQ(windows->files.at("/home/u/My Amp.clo"), file);
  EXPECT_EQ(windows->saveWindows.at(0).suggestedName, "My Amp.clo");
  EXPECT_FALSE(c_().read(presetLoadingProvider));
}

// Each way a conversion can fail must give its message and status line, the right offers to the
// user, and no upload.
TEST_F(SlotUploadTest, ConversionFailuresGiveTheirTextsAndLeaveTheBusyFlagClear) {
  struct Case {
    const char* what;
    std::function<void(ConverterScript&)> setUp;
    std::string message;
    std::string statusLine;
    // The flags expected on the exception; a case names just those that are set.
    ImportFailureDetails details;
  };
  // A refused format is the model's fault, so the supported formats are shown and Retry is not.
  // The time-out and the level that is not a number do offer Retry. The time-out takes its text
  // from the exception itself, so a change of wording needs no change here.
  for (const Case& c : {
           Case{"refused format",
                [](ConverterScript& s) { s.failure = "unsupported activation: Softsign"; },
                "Conversion failed:\nunsupported activation: Softsign", "NAM convert failed: unsupported activation: Softsign",
                {.showSupportedFormats = true}},
           Case{"time-out", [](ConverterScript& s) { s.timeout = true; },
                CloConversionTimeout(30min, true).message(), "NAM convert failed: " + CloConversionTimeout(30min, true).message(),
                {.canRetry = true}},
           Case{"level not a number",
                [](ConverterScript& s) { s.profile = sampleClone(std::numeric_limits<double>::quiet_NaN()); },
                "Conversion failed:\nBad state: the clone's level could not be measured",
                "NAM convert failed: Bad state: the clone's level could not be measured", {.canRetry = true}},
       }) {
    SCOPED_TRACE(c.what);
    *script = ConverterScript{};
    // The script has just been emptied in place, so the failure set by the case before cannot leak
    // into this one.
    c.setUp(*script);
    // Lives for one turn of the loop. If it were kept beyond that, the next case's texts would be
    // recorded twice.
    const Subscription watching = recordStatuses();
    // The list belongs to the fixture and still holds the texts of the case before.
    statuses.clear();
    const auto out = uploadClone(0, "{}", newNamModelId());
    const std::optional<ImportException> e = out->errorAs<ImportException>();
    ASSERT_TRUE(e) << out->error;
    EXPECT_EQ(e->message(), c.message);
    EXPECT_EQ(e->showSupportedFormats(), c.details.showSupportedFormats);
    EXPECT_EQ(e->canRetry(), c.details.canRetry);
    EXPECT_FALSE(e->cancelled());
    EXPECT_EQ(status(), c.statusLine);
    EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(), [](const std::string& s) { return s.starts_with("Uploading"); }), 0)
        << "nothing was sent";
    EXPECT_FALSE(c_().read(presetLoadingProvider));
    EXPECT_EQ(c_().read(cloneImportProvider), std::nullopt);
  }
}

TEST_F(SlotUploadTest, TheDefaultConverterRefusesAModelItCannotRead) {
  // Without the scripted converter: the clone generator, whose model reader refuses "{}".
  auto assets = std::make_shared<MemoryAssetBundle>();
  // Four bytes for each of 44100 float samples: one second of silence. That is enough here, since
  // every model in the list is refused.
  assets->put("assets/data/nam_reference_di_44100.f32", std::string(4 * 44100, '\0'));
  ProviderContainer bare{{overrideClock(clock), assetBundleProvider.overrideWithValue(std::shared_ptr<AssetBundle>(assets))}};
  // Text that is no JSON, or a member of the wrong JSON type, is the file's fault as much as a
  // missing one: shown with the supported formats and no Retry, which could only fail again.
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "invalid .nam: the model's \"weights\" is missing"},
      {"{\"architecture\": \"WaveNet\", ", "invalid .nam: the model text is not valid JSON"},
      {R"({"architecture": "WaveNet", "weights": "none"})", "invalid .nam: the model's \"weights\" is not a list"},
  };
  // All three use the id 1 but expect different texts, so each turn has to read its own model and
  // not repeat the failure before it.
  for (const auto& [model, error] : cases) {
    SCOPED_TRACE(model);
    const auto out =
        run(convertAndUploadClone(bare, "a.nam", kCloLevelNoChange, model, 1, CloLevelReview(&sameOptions), 0, false));
    ASSERT_TRUE(out->errorAs<ImportException>());
    EXPECT_EQ(out->errorAs<ImportException>()->message(), std::string("Conversion failed:\n") + error);
    EXPECT_FALSE(out->errorAs<ImportException>()->canRetry());
    EXPECT_TRUE(out->errorAs<ImportException>()->showSupportedFormats());
    EXPECT_FALSE(bare.read(presetLoadingProvider));
  }
}

// Passes the conversion through and notes its end for the test, which waits on real worker
// threads. The generator and the model are taken by value, so they live in the coroutine across
// its suspension; the flag is a bare pointer and must outlive the task.
QCoro::Task<CloProfile> convertNoting(CloGenerator generator, std::string model, std::shared_ptr<CloCancelToken> token,
                                      std::function<void(CloConversionProgress)> onProgress, bool* converted) {
  try {
    // The flag is set on both ways out: if a failure left it false, the test would wait for its
    // full ten minutes.
    CloProfile profile = co_await generator.fromNam(std::move(model), std::move(token), std::move(onProgress));
    *converted = true;
    co_return profile;
  } catch (...) {
    *converted = true;
    // The error still goes on to the upload, which ends the import with it.
    throw;
  }
}

TEST_F(SlotUploadTest, TheRealConverterTurnsTheSmallModelIntoUserProfileTwo) {
  // The clone generator on its own threads and the reference DI beside the program; its pool's
  // timers on a clock of their own, which stands while the workers run and the events loop
  // serves them; then the upload on the demo pedal's clock.
  bool converted = false;
  const auto poolClock = std::make_shared<VirtualClock>();
  const CloGenerator generator(poolClock, std::make_shared<DirectoryAssetBundle>(
                                              QCoreApplication::applicationDirPath().toStdString()));
  // The fixture's container is taken down in the same order as in the destructor before build puts
  // another in its place.
  container.reset();
  test_support::runUntilIdle(*clock);
  build(namConverterProvider.overrideWithValue(
      NamConverter([generator, &converted](std::string model, std::shared_ptr<CloCancelToken> token,
                                           std::function<void(CloConversionProgress)> onProgress) {
        return convertNoting(generator, std::move(model), std::move(token), std::move(onProgress), &converted);
      })));
  const Subscription watching = recordStatuses();
  std::vector<double> fractions;
  const Subscription onRecord = c_().listen(cloneImportProvider, [&](const auto*, const std::optional<CloneImportProgress>& r) {
    // The uploading phase has records too, so the phase is checked before the fraction is taken.
    if (r && r->phase == ImportPhase::converting && r->convertFraction) fractions.push_back(*r->convertFraction);
  });
  std::string model;
  {
    // If the file cannot be opened the model stays empty, which is no JSON: the conversion is
    // refused and the error check below fails.
    std::ifstream in(std::string(ZUMB_SOURCE_DIR) + "/tests/fixtures/nam/clone_small.nam", std::ios::binary);
    model.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  windows->saveAnswers = {"/home/u/My Amp.clo"};
  // Not run(): that would use up its virtual limit at once, while the workers need real time.
  const auto out = start<void>(clock, convertAndUploadClone(c_(), "My Amp.nam", {.normalize = true, .trimDb = 0}, model,
                                                            newNamModelId(), CloLevelReview(&sameOptions), 1, true));
  QTimer watchdog;  // wakes the loop now and then; the workers' events wake it otherwise
  watchdog.start(1000);
  // Real time, unlike the limits given to run(). The loop blocks between events, so the watchdog's
  // tick each second is what gets this limit looked at when the workers stay silent.
  const auto limit = std::chrono::steady_clock::now() + 10min;
  while (!converted && std::chrono::steady_clock::now() < limit) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  ASSERT_TRUE(converted);
  // From here on only the upload is left, and it moves with the virtual clock again.
  test_support::runUntil(*clock, [&] { return out->done; }, 120s);
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->error, "");
  EXPECT_EQ(nameOf(902), "My Amp");
  // Just the beginning is compared, because the level note after it depends on what the real
  // conversion gave.
  EXPECT_TRUE(status() && status()->starts_with("Clone \"My Amp\" → User Profile 2")) << status().value_or("");
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Uploading clone… 146/146"), statuses.end());
  ASSERT_FALSE(fractions.empty());
  // Progress may stand still but must not go back.
  for (std::size_t i = 1; i < fractions.size(); ++i) EXPECT_GE(fractions[i], fractions[i - 1]);
  // The size is checked but not the content, which comes from the real conversion.
  EXPECT_EQ(windows->files.at("/home/u/My Amp.clo").size(), 8840u);
  EXPECT_FALSE(c_().read(presetLoadingProvider));
}

TEST_F(SlotUploadTest, ACancelledConversionSendsNothing) {
  // One report of 0.2 after a second; then the converter waits until it is cancelled.
  script->progress = {{1s, 0.2}};
  script->untilCancelled = true;
  // Started without run(), since the task cannot end before the cancel below.
  const auto out = start<void>(clock, convertAndUploadClone(c_(), "a.nam", kCloLevelNoChange, "{}", newNamModelId(),
                                                            CloLevelReview(&sameOptions), 0, false));
  // Three seconds are past the report at 1 s, so the cancel comes in the middle of the conversion.
  clock->advance(3s);
  c_().notifier(cloneImportProvider).cancel();
  test_support::runUntil(*clock, [&] { return out->done; }, 10s);
  ASSERT_TRUE(out->errorAs<ImportException>());
  EXPECT_TRUE(out->errorAs<ImportException>()->cancelled());
  EXPECT_EQ(out->errorAs<ImportException>()->message(), "Import cancelled");
  EXPECT_EQ(status(), "NAM conversion cancelled — nothing was sent");
  EXPECT_FALSE(c_().read(presetLoadingProvider));
}

// The review closed without a choice: the empty optional tells the import to stop.
QCoro::Task<std::optional<CloLevelOptions>> dismissed(CloLevelReport, CloLevelOptions) {
  co_return std::optional<CloLevelOptions>();
}

TEST_F(SlotUploadTest, ADismissedBoostReviewCancelsTheImport) {
  // With the stock level at -9, as +6 dB from -15 shows above, -30 would need a boost of 21 dB,
  // and the review is asked about it.
  script->profile = sampleClone(-30);
  const auto out = run(convertAndUploadClone(c_(), "quiet.nam", {.normalize = true, .trimDb = 0}, "{}",
                                             newNamModelId(), CloLevelReview(&dismissed), 0, false));
  ASSERT_TRUE(out->errorAs<ImportException>());
  EXPECT_TRUE(out->errorAs<ImportException>()->cancelled());
  EXPECT_EQ(status(), "NAM conversion cancelled — nothing was sent");
  EXPECT_FALSE(c_().read(presetLoadingProvider));
  EXPECT_EQ(c_().read(cloneImportProvider), std::nullopt);
}

TEST_F(SlotUploadTest, AClearThePedalRefusesIsNotReportedAsDone) {
  // The stock pedal has no twelfth slot: it refuses the clear and commits nothing.
  for (const bool ir : {true, false}) {
    SCOPED_TRACE(ir);
    const auto out = run(ir ? clearIrSlot(c_(), 12) : clearCloneSlot(c_(), 12));
    // A task that threw would leave no value, so this also checks that the refusal comes back as
    // false and not as an error.
    EXPECT_EQ(out->value, false);
    ASSERT_TRUE(status());
    EXPECT_FALSE(status()->starts_with("cleared")) << *status();
    EXPECT_FALSE(c_().read(presetLoadingProvider));
  }
}

TEST_F(SlotUploadTest, RenameAndClearReadBackAndDoNothingWhileBusy) {
  // Fills the slot, so that the rename and the clear have something to work on.
  ASSERT_EQ(run(uploadIr(c_(), roomWav(), "Room.wav", 0))->error, "");
  run(renameIrSlot(c_(), 0, "Hall"));
  EXPECT_EQ(status(), "renamed User IR 1");
  EXPECT_EQ(nameOf(416), "Hall");

  const auto cleared = run(clearIrSlot(c_(), 0));
  EXPECT_EQ(cleared->value, true);
  EXPECT_EQ(status(), "cleared User IR 1 — power-cycle before the next IR edit");
  // Checks that the user's name is gone without fixing what the pedal gives in its place.
  EXPECT_NE(nameOf(416), "Hall");

  ASSERT_EQ(uploadClone(1, "{}", newNamModelId())->error, "");
  run(renameCloneSlot(c_(), 1, "Crunch"));
  EXPECT_EQ(status(), "renamed User Profile 2");
  EXPECT_EQ(nameOf(902), "Crunch");
  EXPECT_EQ(run(clearCloneSlot(c_(), 1))->value, true);
  EXPECT_EQ(status(), "cleared User Profile 2 — power-cycle before the next edit");

  // Plays another operation that is under way: the flag is what makes the four calls below do
  // nothing.
  c_().set(presetLoadingProvider, true);
  c_().set(presetLoadStatusProvider, std::optional<std::string>("busy"));
  // Begins after "busy" has been set, so that this text is not itself among those recorded.
  const Subscription watching = recordStatuses();
  EXPECT_EQ(run(clearIrSlot(c_(), 0))->value, false);
  EXPECT_EQ(run(clearCloneSlot(c_(), 0))->value, false);
  run(renameIrSlot(c_(), 0, "X"));
  run(renameCloneSlot(c_(), 0, "X"));
  EXPECT_TRUE(statuses.empty()) << "nothing at all while another operation runs";
  // The flag belongs to the other operation, so a call that was turned away must not clear it.
  EXPECT_TRUE(c_().read(presetLoadingProvider));
}

TEST_F(SlotUploadTest, ARefusedUploadWithResyncIsRetriedWithoutConvertingAgain) {
  // The firmware's upload resync announced: a disturbed upload is refused and the slot left as
  // it was, so the same clone can go again at once.
  c_().set(testResyncProvider, true);
  // One fault: the first upload is disturbed and the next one goes through.
  c_().read(qorMockPedalProvider)->setUploadFaults(1);
  // Kept for the retry, which finds the finished conversion by this id.
  const std::uint64_t pick = newNamModelId();
  const auto failed = uploadClone(3, "{\"m\":2}", pick);
  const std::optional<ImportException> e = failed->errorAs<ImportException>();
  ASSERT_TRUE(e) << failed->error;
  EXPECT_TRUE(e->canRetry()) << e->message();
  EXPECT_EQ(script->calls, 1);
  EXPECT_FALSE(c_().read(presetLoadingProvider));

  const auto retried = uploadClone(3, "{\"m\":2}", pick);
  EXPECT_EQ(retried->error, "");
  EXPECT_EQ(script->calls, 1) << "the retry converts nothing";
  EXPECT_EQ(nameOf(904), "My Amp");

  // The model text is the same and only the id differs, so it is the pick and not the content that
  // decides whether to convert.
  ASSERT_EQ(uploadClone(3, "{\"m\":2}", newNamModelId())->error, "");
  EXPECT_EQ(script->calls, 2) << "a new pick of the same file converts again";
}

TEST_F(SlotUploadTest, AcknowledgementsWaitLongerOverBluetooth) {
  EXPECT_EQ(ackTimeout(c_()), 1200ms);
  // A pedal that has gone silent: the clear's one frame waits three times for its acknowledgement
  // (two sends, then once more without sending), 1.2 s each over USB and 2 s over Bluetooth.
  c_().read(qorMockPedalProvider)->close();
  std::map<TransportKind, Millis> took;
  // The transport is changed on the live container, so the waiting time has to follow the provider
  // and not a value kept from the connection.
  for (const TransportKind kind : {TransportKind::usb, TransportKind::ble}) {
    c_().set(transportKindProvider, kind);
    const Millis began = clock->now();
    const auto out = run(clearCloneSlot(c_(), 0));
    EXPECT_EQ(out->value, false);
    EXPECT_EQ(status(), "Clone command failed (no ACK)");
    // The outcome notes when the task itself ended, so time the clock moved after that is not
    // counted.
    took[kind] = out->at - began;
  }
  EXPECT_EQ(ackTimeout(c_()), 2000ms);
  // The name reads around the clear take their own time on either transport.
  EXPECT_GE(took[TransportKind::usb], 3 * 1200ms);
  // The bounds are 3.6 s for USB and 6 s for Bluetooth. They are lower bounds because the name
  // reads add to both.
  EXPECT_GE(took[TransportKind::ble], 3 * 2000ms);
  // Three waits that are 0.8 s longer each: at least 2.4 s between the two.
  EXPECT_GE(took[TransportKind::ble] - took[TransportKind::usb], 3 * (2000ms - 1200ms));
}

// Only the part from the last dot is cut, so "a.b.c" gives "a.b". A dot in first place stays, as
// ".nam" would otherwise leave an empty name.
TEST(SlotNames, FileNamesLoseTheirLastExtension) {
  for (const auto& [file, name] : std::vector<std::pair<std::string, std::string>>{
           {"My Amp.nam", "My Amp"}, {".nam", ".nam"}, {"a.b.c", "a.b"}, {"plain", "plain"}, {"x.", "x"}}) {
    EXPECT_EQ(slotName(file), name) << file;
  }
}

// Characters that file names may not hold, and control characters such as a tab, become one
// underscore each; runs of spaces shrink to one; dots and spaces at the ends go. The name is cut
// to 30 characters and trimmed after that: "Twenty-nine characters long x yz" is cut behind the
// space at 30, which leaves 29. If nothing remains, the name is "clone".
TEST(QorCloFileName, CleansTheNameForTheSaveWindow) {
  for (const auto& [name, file] : std::vector<std::pair<std::string, std::string>>{
           {"  My:Amp  ", "My_Amp.clo"},
           {"...", "clone.clo"},
           {"", "clone.clo"},
           {"a<b>c|d?e*f\\g\"h/i", "a_b_c_d_e_f_g_h_i.clo"},
           {"tab\there", "tab_here.clo"},
           {"two   spaces", "two spaces.clo"},
           {"Forty characters of name, more than 30!!", "Forty characters of name, more.clo"},
           {"Twenty-nine characters long x yz", "Twenty-nine characters long x.clo"},
           {". dotted .", "dotted.clo"}}) {
    EXPECT_EQ(qorCloFileName(name), file) << name;
    EXPECT_NO_THROW(checkedSuggestedName(qorCloFileName(name))) << "the save window takes it";
  }
}

}  // namespace
}  // namespace zumbralo

namespace zumbralo {
namespace {

// Follows a converted clone through saving: a save, a cancelled window, a failed write, saving
// turned off, and a container without windows.
TEST(QorSaveClo, SavesUnderTheCleanNameOrSaysWhyNot) {
  auto windows = std::make_shared<FakeFileWindows>();
  ProviderContainer container{{fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(windows))}};
  // One answer for each window opened, in this order: a path, a cancel, and a path whose write
  // will fail.
  windows->saveAnswers = {"/c/Plexi_Crunch.clo", std::nullopt, "/ro/Plexi.clo"};

  auto saved = test_support::start(qorSaveClo(container, "Plexi: Crunch", Bytes{1, 2}));
  // The outer optional is the task's result, the inner one the path. An empty inner value in a set
  // outer one means that the task ended well with nothing saved or nothing to say.
  EXPECT_EQ(saved->value, std::optional<std::optional<std::string>>("/c/Plexi_Crunch.clo"));
  EXPECT_EQ(windows->files.at("/c/Plexi_Crunch.clo"), (Bytes{1, 2}));
  ASSERT_EQ(windows->saveWindows.size(), 1u);
  EXPECT_EQ(windows->saveWindows[0].title, "Save the converted .clo");
  // The colon becomes an underscore and the space after it stays. The file itself goes to the path
  // the window answered.
  EXPECT_EQ(windows->saveWindows[0].suggestedName, "Plexi_ Crunch.clo");
  EXPECT_EQ(windows->saveWindows[0].extensions, std::vector<std::string>{"clo"});

  const CloProfile clone = test_support::sampleClone(-9);
  EXPECT_EQ(test_support::start(qorAfterCloneConverted(container, "Plexi", clone, true, 2))->value,
            std::make_optional(std::optional<std::string>()))
      << "cancelled: nothing to add to the status";
  // The clone is recorded although the save window was cancelled.
  EXPECT_EQ(*container.read(qorLastConvertedCloProvider), (ConvertedClo{CloCodec::encode(clone), "Plexi", 2}));
  // The third window gives a path, but writing fails: the reason comes back as text for the status
  // and not as an error.
  windows->writeError = "disk full";
  EXPECT_EQ(test_support::start(qorAfterCloneConverted(container, "Plexi", clone, true, 2))->value,
            std::make_optional(std::optional<std::string>(".clo not saved: disk full")));
  // Emptied so that the record checked below can only come from the next call.
  container.set(qorLastConvertedCloProvider, std::optional<ConvertedClo>());
  EXPECT_EQ(test_support::start(qorAfterCloneConverted(container, "Plexi", clone, false, 4))->value,
            std::make_optional(std::optional<std::string>()));
  EXPECT_EQ(container.read(qorLastConvertedCloProvider)->slot, 4) << "recorded with saving off too";
  // One from qorSaveClo and two from the calls with saving on; the call with saving off opened
  // none.
  EXPECT_EQ(windows->saveWindows.size(), 3u);

  ProviderContainer bare;
  EXPECT_EQ(test_support::start(qorSaveClo(bare, "Plexi", Bytes{1}))->value,
            std::make_optional(std::optional<std::string>()))
      << "no file windows installed";
}

}  // namespace
}  // namespace zumbralo
