// One attempt of filling a Qor user slot from a file, on the slot-keeping pedal: the payload made
// (a model converted by a scripted converter), the log, the retry of the same data without a
// second conversion, a cancelled conversion and the failures that may or may not be retried.
#include "zumbralo/state/qor/qor_slot_import.h"

#include "tests/state/qor/qor_controller_env.h"
#include "tests/support/scripted_converter.h"
#include "zumbralo/state/clone_import.h"
#include "zumbralo/state/clone_slot_upload.h"

namespace zumbralo::testing {
namespace {

// Runs single slot imports through qorImportWithPollsPaused against a pedal and a clock that the
// test controls, then checks the outcome, the pedal's slot, the log and the providers left behind.
// The pedal must be detected first; after that a request is built, its task started and the clock
// moved on until the task ends. The converter shares a script with the fixture, so a test can
// count conversions, make one fail or hold it until it is cancelled. A payload returned by one
// attempt can be put into the next request.
const std::string kModel = R"({"architecture":"WaveNet","config":{"layers":[{"channels":16}]}})";

class QorSlotImportTest : public QorControllerEnv {
 protected:
  void SetUp() override {
    // The converter keeps the shared script, so changes a test makes to it later still take
    // effect. The override goes in before the container is opened.
    extraOverrides.push_back(test_support::scriptedConverter(clock, script));
    openScripted();
  }

  void detectQor(std::uint32_t caps = 0x801) {
    pedal.info = qorInfo(caps);
    auto done = begin(controller().detect());
    clock->advance(20s);
    ASSERT_TRUE(done->done);
    ASSERT_TRUE(state().isQor());
  }

  QorImportOutcome import(QorImportRequest request) {
    auto done = begin(qorImportWithPollsPaused(*container, std::move(request)));
    clock->advance(120s);
    EXPECT_TRUE(done->done);
    // A task that did not finish fails the check above and yields a default outcome, so the caller
    // never reads an empty optional.
    return done->value.value_or(QorImportOutcome{});
  }

  // The payload stays empty, which makes the import convert the file; a retry fills it in.
  static QorImportRequest model(int slot) {
    return {.kind = QorKind::clone,
            .slot = slot,
            .picked = {"Plexi.nam", Bytes(kModel.begin(), kModel.end())},
            .name = "Plexi",
            .level = {},
            .payload = {},
            .review = {},
            .saveClo = false};
  }

  std::shared_ptr<test_support::ConverterScript> script = std::make_shared<test_support::ConverterScript>();
};

TEST_F(QorSlotImportTest, AConvertedModelReachesTheSlotAndIsKeptAsTheLastClone) {
  detectQor();
  const QorImportOutcome outcome = import(model(3));
  EXPECT_TRUE(outcome.result.ok) << outcome.result.message;
  EXPECT_FALSE(outcome.canRetry || outcome.isCancelled);
  EXPECT_EQ(script->calls, 1);
  EXPECT_EQ(script->lastModel, kModel);
  EXPECT_EQ(pedal.slot(QorKind::clone, 3).name, "Plexi");
  ASSERT_TRUE(outcome.payload);
  EXPECT_EQ(outcome.payload->size(), 2696u);
  // The returned payload is byte for byte what the slot holds, so it can serve for a repeat.
  EXPECT_EQ(pedal.slot(QorKind::clone, 3).data, *outcome.payload);
  EXPECT_TRUE(logged("Plexi.nam: NAM converted in the browser (Zumbralo converter)"));
  const std::optional<ConvertedClo> kept = container->read(qorLastConvertedCloProvider);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->slot, 3);
  EXPECT_EQ(kept->name, "Plexi");
  EXPECT_FALSE(container->read(presetLoadingProvider));
  EXPECT_EQ(container->read(cloneImportProvider), std::nullopt) << "the import record ended";
}

TEST_F(QorSlotImportTest, AnUploadNotSavedIsRepeatedWithTheSameBytesWithoutConverting) {
  detectQor();
  pedal.refuseUploads = true;
  pedal.loseLastAck = {0x25};
  // Nothing is saved, yet the outcome still carries the converted bytes.
  const QorImportOutcome refused = import(model(2));
  EXPECT_EQ(refused.result.code, QorOpCode::nothingSaved) << refused.result.message;
  ASSERT_TRUE(refused.payload);

  pedal.refuseUploads = false;
  pedal.loseLastAck.clear();
  QorImportRequest retry = model(2);
  // With the payload set the converter is skipped, so the call count stays at 1 over both
  // attempts.
  retry.payload = refused.payload;
  const QorImportOutcome stored = import(retry);
  EXPECT_TRUE(stored.result.ok) << stored.result.message;
  EXPECT_EQ(script->calls, 1) << "nothing converted again";
  EXPECT_TRUE(logged("Plexi.nam: retry, same data (2696 bytes)"));
  EXPECT_EQ(pedal.slot(QorKind::clone, 2).data, *refused.payload);
}

TEST_F(QorSlotImportTest, FilesThatCannotBeReadOrConvertedAndACancel) {
  detectQor();
  struct Case {
    const char* what;
    QorImportRequest request;
    std::optional<std::string> failure;
    bool canRetry;
    const char* message;
  };
  QorImportRequest wrongIr{.kind = QorKind::ir, .slot = 1, .picked = {"cab.txt", Bytes(4, 0)}, .name = "Cab"};
  // One byte short of the 2048 that a raw IR needs.
  QorImportRequest shortBin{.kind = QorKind::ir, .slot = 1, .picked = {"cab.bin", Bytes(2047, 0)}, .name = "Cab"};
  QorImportRequest lstm = model(4);
  const std::string old = R"({"architecture":"LSTM"})";
  lstm.picked = {"old.nam", Bytes(old.begin(), old.end())};
  // Only the last case may be retried. It differs from the one before just in the converter's
  // text: an invalid model would fail again with the same file.
  for (const Case& c :
       {Case{"unsupported file", wrongIr, std::nullopt, false,
             "Could not read cab.txt:\nunsupported file type .txt for User IR"},
        Case{"short raw IR", shortBin, std::nullopt, false,
             "Could not read cab.bin:\na raw IR .bin must be 2048 bytes (got 2047)"},
        Case{"unsupported model", lstm, std::nullopt, false,
             "Could not convert old.nam:\nUnsupported NAM architecture: LSTM"},
        Case{"format error of the converter", model(4), "invalid .nam: no weights", false,
             "Could not convert Plexi.nam:\ninvalid .nam: no weights"},
        Case{"other converter failure", model(4), "out of memory", true,
             "Could not convert Plexi.nam:\nout of memory"}}) {
    SCOPED_TRACE(c.what);
    // Set on each pass, so an empty value also clears the failure left by the case before.
    script->failure = c.failure;
    const QorImportOutcome outcome = import(c.request);
    EXPECT_FALSE(outcome.result.ok);
    EXPECT_EQ(outcome.result.code, QorOpCode::failed);
    EXPECT_EQ(outcome.canRetry, c.canRetry);
    EXPECT_EQ(outcome.result.message, c.message);
    EXPECT_FALSE(container->read(presetLoadingProvider));
  }
  EXPECT_TRUE(pedal.messages(0x11, 0x21).empty() && pedal.messages(0x11, 0x25).empty()) << "nothing was sent";

  // The last case left its failure in the script; it has to go so that the conversion waits
  // instead of failing.
  script->failure.reset();
  script->untilCancelled = true;
  // Started without the import helper, because the cancel must arrive while the conversion is
  // still pending.
  auto done = begin(qorImportWithPollsPaused(*container, model(5)));
  clock->advance(1s);
  container->notifier(cloneImportProvider).cancel();
  clock->advance(5s);
  ASSERT_TRUE(done->done);
  EXPECT_TRUE(done->value->isCancelled);
  EXPECT_EQ(done->value->result.message, "cancelled");
  EXPECT_EQ(status(), "NAM conversion cancelled — nothing was sent");
  EXPECT_TRUE(logged("Plexi.nam: conversion cancelled, nothing sent"));
}

}  // namespace
}  // namespace zumbralo::testing
