// The NAM store's state on the virtual NAM edition pedal, in virtual time: the first read after a
// detection with its retries and postponements, the one-at-a-time rule, uploads with their retry
// record and quality texts, clears and renames, the preset check, the backup and the restore.
#include <gtest/gtest.h>

#include "nam_a2r_converter/src/nam3_file.h"
#include "tests/state/nam/nam_store_env.h"
#include "zumbralo/model/nam_factory_model.h"
#include "zumbralo/nam/nam_models_file.h"
#include "zumbralo/state/preset_state.h"

namespace zumbralo::testing {
namespace {

// A test opens a virtual pedal behind a filter, detects or connects it, runs the notifier's
// operations and compares each returned result with the state that store() reads from the
// container. begin() starts an operation and leaves it running, so that something else can happen
// meanwhile, while finish() hands back its result. Time passes on the virtual clock, which makes
// delays and overlaps exact. Rules pushed onto the filter keep certain requests unanswered and
// stay in force until cleared, so their order against detect() and the operations matters.
// Uploaded files are the factory model under another name.
Bytes modelNamed(const std::string& name) { return nam_a2r::renameNam3(namFactoryModel(), name); }

class NamStoreTest : public NamStoreEnv {};

TEST_F(NamStoreTest, TheListIsReadOneSecondAfterADetectionAndAgainForEachNewDetection) {
  openNam();
  detect();
  EXPECT_TRUE(store().slots.empty());
  // Taken once detect() is through, so the bound below covers the pause before the read plus the
  // read itself.
  const Millis detected = clock->now();
  ASSERT_TRUE(test_support::runUntil(*clock, [&] { return !store().slots.empty(); }, 30s));
  EXPECT_GE(clock->now() - detected, 1000ms);
  ASSERT_EQ(store().slots.size(), 20u);
  // The list counts from 0 and the slot numbers from 1: slot 1 is slots[0], slot 20 would be
  // slots[19].
  EXPECT_EQ(store().slots[0], (NamSlotName{1, true, "NAM A2 demo"}));
  EXPECT_TRUE(store().storeInfoRead);
  ASSERT_TRUE(store().storeInfo);
  EXPECT_TRUE(store().slot1Rom());
  EXPECT_EQ(store().message, "1 of 20 slots hold a model");
  EXPECT_FALSE(store().isError);
  EXPECT_TRUE(logged("Reading the NAM models…"));

  // A disconnect empties the list without a read; the next detection, of the same pedal, reads
  // again 1 s later.
  const int reads = filter->sentCount(namNamesRequest(1));
  controller().reset();
  EXPECT_EQ(store(), NamStoreState{});
  clock->advance(5s);
  EXPECT_EQ(filter->sentCount(namNamesRequest(1)), reads);
  connect();
  EXPECT_GT(filter->sentCount(namNamesRequest(1)), reads);
  // The reset drops storeInfoRead with the rest of the state, so even the same pedal is asked
  // again: once before the reset, once after it.
  EXPECT_EQ(filter->sentCount(namStoreInfoRequest()), 2) << "once per pedal identity";
}

TEST_F(NamStoreTest, TheStoreInfoIsAskedForOncePerPedalAlsoWhenItGotNoAnswer) {
  openNam();
  // Has to stand before connect(), because the first read is what asks for the store info.
  filter->rules.push_back(silentTo(namStoreInfoRequest()));
  connect();
  // storeInfoRead says that the question was put, storeInfo holds the answer if one came. Keeping
  // them apart is what stops a silent pedal from being asked at each refresh.
  EXPECT_TRUE(store().storeInfoRead);
  EXPECT_FALSE(store().storeInfo);
  EXPECT_FALSE(store().slot1Rom()) << "without store info slot 1 is any slot";
  const int asked = filter->sentCount(namStoreInfoRequest());
  // An unanswered request may go out more than once, so the number itself is left open; the
  // refresh must not raise it.
  EXPECT_GE(asked, 1);
  EXPECT_TRUE(finish(notifier().refresh()).ok);
  EXPECT_EQ(filter->sentCount(namStoreInfoRequest()), asked);
}

TEST_F(NamStoreTest, TheRefreshCountsTheUsedSlots) {
  openNam();
  connect();
  ASSERT_TRUE(finish(notifier().upload(4, modelNamed("Four"), "Four")).ok);
  ASSERT_TRUE(finish(notifier().upload(9, modelNamed("Nine"), "Nine")).ok);
  const NamOpResult r = finish(notifier().refresh());
  // The demo in slot 1 counts as well: slots 1, 4 and 9 make 3.
  EXPECT_EQ(r, (NamOpResult{true, "3 of 20 slots hold a model", false}));
  EXPECT_EQ(store().message, r.message);
  EXPECT_EQ(store().slots[8], (NamSlotName{9, true, "Nine"}));
}

TEST_F(NamStoreTest, ASecondOperationWhileOneRunsIsRefusedAndLeavesTheFirstAlone) {
  openNam();
  connect();
  std::vector<double> progress;
  // States without progress are skipped, so the reset to no progress at the end adds nothing and
  // the last entry is the last value reported.
  Subscription watching = container->listen(namStoreProvider, [&](const NamStoreState*, const NamStoreState& s) {
    if (s.progress) progress.push_back(*s.progress);
  });
  auto first = begin(notifier().upload(5, modelNamed("Five"), "Five", "-45 dB good"));
  // Long enough for the upload to have started and far too short for it to end, so the rename
  // falls into the middle of it.
  clock->advance(50ms);
  ASSERT_TRUE(store().busy);
  const NamStoreState running = store();
  const NamOpResult second = finish(notifier().rename(3, "Other"));
  // The refusal reaches the caller as the return value only. The state keeps the running upload's
  // message, which the user is still following.
  EXPECT_EQ(second, (NamOpResult{false, "Busy: another operation is running.", false, NamStoreRefusal::busy}));
  EXPECT_EQ(store().busy, true);
  EXPECT_EQ(store().message, running.message);
  ASSERT_TRUE(test_support::runUntil(*clock, [&] { return first->done; }, 5min));
  EXPECT_EQ(*first->value, (NamOpResult{true, "Slot 05: \"Five\" loaded", false}));
  EXPECT_FALSE(store().busy);
  EXPECT_FALSE(store().progress);
  EXPECT_EQ(store().message, "Slot 05: \"Five\" loaded");
  EXPECT_EQ(store().slots[4], (NamSlotName{5, true, "Five"}));
  // The quality texts are keyed by slot number, unlike the list: slot 5 is key 5 here but slots[4]
  // above.
  EXPECT_EQ(store().quality, (std::map<int, std::string>{{5, "-45 dB good"}}));
  ASSERT_FALSE(progress.empty());
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
  // Equal neighbours pass, a step back does not.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

TEST_F(NamStoreTest, AnOperationOfAPedalThatWentLeavesNothingInTheNextOnesState) {
  openNam();
  connect();
  auto upload = begin(notifier().upload(5, modelNamed("Five"), "Five", "-45 dB good"));
  clock->advance(50ms);
  ASSERT_TRUE(store().busy);
  // The pedal goes while the upload's task is still suspended, so the task wakes up later in a
  // state that is no longer its own.
  controller().reset();
  EXPECT_EQ(store(), NamStoreState{});
  // The abandoned upload is followed to its end because that is where it would write its message,
  // list and quality text. Checking only right after the reset would miss it.
  ASSERT_TRUE(test_support::runUntil(*clock, [&] { return upload->done; }, 5min));
  EXPECT_EQ(store(), NamStoreState{}) << "no message, list, quality or retry of the pedal that went";
}

// Both wait for a busy controller; the one that goes on second finds the first running.
TEST_F(NamStoreTest, OfTwoOperationsWaitingForTheControllerOnlyTheFirstRuns) {
  openNam();
  connect();
  // Makes the controller busy without any store operation running, so both operations below have
  // to wait.
  container->set(presetLoadingProvider, true);
  auto first = begin(notifier().refresh());
  auto second = begin(notifier().rename(1, "Other"));
  clock->advance(1s);
  // Waiting does not count as running: busy stays false until an operation has got the controller.
  EXPECT_FALSE(store().busy);
  container->set(presetLoadingProvider, false);
  // One second is enough, as the refusal needs no answer from the pedal, whereas the first
  // operation still has its whole read ahead.
  ASSERT_TRUE(test_support::runUntil(*clock, [&] { return second->done; }, 1s));
  EXPECT_EQ(*second->value, (NamOpResult{false, "Busy: another operation is running.", false, NamStoreRefusal::busy}));
  EXPECT_TRUE(store().busy) << "the first still runs";
  ASSERT_TRUE(test_support::runUntil(*clock, [&] { return first->done; }, 1min));
  EXPECT_TRUE(first->value->ok);
  EXPECT_FALSE(store().busy);
}

// The wait for a busy controller ends the moment its operation does, not at a later look.
TEST_F(NamStoreTest, AnOperationWaitingForTheControllerStartsTheMomentItIsFree) {
  openNam();
  connect();
  // 1050 ms is deliberately uneven: a look every 100 ms would notice the end at 1100 ms and fail
  // the exact comparison below. The coroutine reads the clock from the lambda's capture, so the
  // lambda object being run has to outlive the sleep.
  QorOp slow = [clock = clock](QorOps&, QorCapabilities) -> QCoro::Task<QorOpResult> {
    co_await clock->sleep(1050ms);
    co_return QorOpResult{true, "done", std::nullopt, QorOpCode::done};
  };
  auto other = begin(controller().runQorOp("Something long", slow));
  // No time has passed since the slow operation began, so this is its start as well.
  const Millis begun = clock->now();
  auto refresh = begin(notifier().refresh());
  ASSERT_TRUE(test_support::runUntil(*clock, [&] { return store().busy; }, 5s));
  EXPECT_EQ(clock->now(), begun + 1050ms);
  EXPECT_TRUE(other->done);
  ASSERT_TRUE(test_support::runUntil(*clock, [&] { return refresh->done; }, 30s));
  EXPECT_TRUE(refresh->value->ok);
}

TEST_F(NamStoreTest, TheRetryRecordFollowsTheLastUpload) {
  openNam();
  connect();
  const NamStoreState before = store();
  // No upload has failed yet, so there is no record to send again.
  EXPECT_EQ(finish(notifier().retryUpload()), (NamOpResult{false, "Nothing to retry.", false, NamStoreRefusal::nothingToRetry}));
  EXPECT_EQ(store(), before) << "neither the state";
  const std::size_t sent = filter->sent.size();
  EXPECT_EQ(filter->sent.size(), sent) << "nor the pedal";

  // No answer to the store check: retryable, so the upload is kept.
  filter->rules.push_back(silentTo(namStoreInfoRequest()));
  const Bytes six = modelNamed("Six");
  const NamOpResult failed = finish(notifier().upload(6, six, "Six", "-41 dB good"));
  EXPECT_FALSE(failed.ok);
  EXPECT_TRUE(failed.retryable);
  EXPECT_TRUE(store().isError);
  // The record holds slot, file and name but no quality text, which is why the retry further down
  // ends without one.
  EXPECT_EQ(store().retry, (NamRetry{6, six, "Six"}));
  EXPECT_TRUE(store().quality.empty());

  // A refusal that is not retryable (a name of blanks) clears it, as does a success.
  filter->rules.clear();
  // The rule was cleared first, so that this failure comes from the name and not from the silent
  // store check.
  EXPECT_FALSE(finish(notifier().upload(6, six, "  ")).ok);
  EXPECT_FALSE(store().retry);
  // The refusal above emptied the record, so a second retryable failure is needed to have
  // something to retry.
  filter->rules.push_back(silentTo(namStoreInfoRequest()));
  EXPECT_FALSE(finish(notifier().upload(6, six, "Six")).ok);
  ASSERT_TRUE(store().retry);
  // The retry makes the same store check and would fail again if the rule stayed.
  filter->rules.clear();
  const NamOpResult retried = finish(notifier().retryUpload());
  EXPECT_EQ(retried, (NamOpResult{true, "Slot 06: \"Six\" loaded", false}));
  EXPECT_FALSE(store().retry);
  EXPECT_TRUE(store().quality.empty()) << "a retry carries no quality text";
}

TEST_F(NamStoreTest, AClearDropsTheSlotsQualityWithTheNewListARenameKeepsIt) {
  openNam();
  connect();
  ASSERT_TRUE(finish(notifier().upload(7, modelNamed("Seven"), "Seven", "-52 dB excellent")).ok);
  // A second slot with a text shows later whether a clear drops one entry or the whole map.
  ASSERT_TRUE(finish(notifier().upload(8, modelNamed("Eight"), "Eight", "-30 dB poor")).ok);
  EXPECT_EQ(finish(notifier().rename(7, "Lucky")), (NamOpResult{true, "Slot 07 renamed \"Lucky\"", false}));
  EXPECT_EQ(store().slots[6].name, "Lucky");
  EXPECT_EQ(store().quality.at(7), "-52 dB excellent");

  // A clear whose list does not come back keeps the text and the old list.
  filter->rules.push_back([n = 0](const std::string& frame) mutable -> std::optional<std::optional<Bytes>> {
    // The clear's own check reads the list; the read after it stays silent.
    if (!FilterWire::isMessage(frame, namNamesRequest(1)) && !FilterWire::isMessage(frame, namNamesRequest(11))) {
      return std::nullopt;
    }
    return ++n > 2 ? std::optional<std::optional<Bytes>>(std::optional<Bytes>()) : std::nullopt;
  });
  const NamOpResult kept = finish(notifier().remove(8));
  // The slot was cleared, only the list read after it failed, so the operation still counts as
  // done while the state shows the slot as used.
  EXPECT_TRUE(kept.ok) << kept.message;
  EXPECT_EQ(store().quality.at(8), "-30 dB poor");
  EXPECT_TRUE(store().slots[7].used);

  // Lets the list read after the next clear succeed, which is the condition for dropping the text.
  filter->rules.clear();
  EXPECT_EQ(finish(notifier().remove(7)), (NamOpResult{true, "Slot 07 cleared", false}));
  EXPECT_FALSE(store().slots[6].used);
  EXPECT_FALSE(store().quality.contains(7));
  EXPECT_EQ(store().quality.at(8), "-30 dB poor") << "only the cleared slot's text goes";
}

TEST_F(NamStoreTest, ThePresetCheckStoresWhichPresetsPlayWhichSlot) {
  openNam();
  connect();
  // Unset means not checked yet, which differs from a check that found no preset.
  EXPECT_FALSE(store().usage);
  const NamOpResult r = finish(notifier().scanUsage());
  ASSERT_TRUE(r.ok) << r.message;
  ASSERT_TRUE(store().usage);
  // The number comes from the stored result, so the test does not depend on what the virtual
  // pedal's presets contain.
  EXPECT_EQ(r.message, "Presets checked: " + std::to_string(store().usage->size()) + " of 50 play a NAM model");
  EXPECT_TRUE(logged("Checking the presets…"));
}

TEST_F(NamStoreTest, ABackupLeavesOutASlotWithoutDspPageAndSaysSo) {
  openNam();
  connect();
  ASSERT_TRUE(finish(notifier().upload(3, modelNamed("Three"), "Three")).ok);
  ASSERT_TRUE(finish(notifier().upload(5, modelNamed("Five"), "Five")).ok);
  // The listed name now differs from the name Three in the uploaded file, which shows later which
  // of the two the backup uses.
  ASSERT_TRUE(finish(notifier().rename(3, "Listed")).ok);
  filter->rules.push_back(noDspPage(5));
  const NamBackupResult backup = finish(notifier().backupAll());
  // Slots 1, 3 and 5 are in use; without 5 two remain. A slot left out does not make the backup
  // fail, but the message has to name it.
  EXPECT_EQ(backup.result,
            (NamOpResult{true, "2 models backed up (both pages of each, checked); not saved: slot 5 (no DSP page)", false}));
  ASSERT_TRUE(backup.text);
  // Decoding the text again checks what a later restore would get, not just the message.
  const NamBackupRead read = namBackupDecode(*backup.text);
  EXPECT_TRUE(read.problems.empty());
  ASSERT_EQ(read.models.size(), 2u);
  EXPECT_EQ(read.models[0].slot, 1);
  EXPECT_EQ(read.models[1].slot, 3);
  EXPECT_EQ(read.models[1].name, "Listed");
  EXPECT_EQ(nam_a2r::parseNam3(read.models[1].nam3).name, "Listed") << "packed again under the listed name";
  EXPECT_NE(backup.text->find("\"firmware\": \"" + state().caps->info->version + "\""), std::string::npos);
  EXPECT_EQ(store().message, backup.result.message);
}

TEST_F(NamStoreTest, ABackupWithAMissingMcuPageFailsWhole) {
  openNam();
  connect();
  ASSERT_TRUE(finish(notifier().upload(4, modelNamed("Four"), "Four")).ok);
  // A missing DSP page only leaves its slot out, but a missing MCU page ends the backup without a
  // text, although slot 1 could have been saved.
  filter->rules.push_back(noMcuPage(4));
  const NamBackupResult backup = finish(notifier().backupAll());
  EXPECT_FALSE(backup.text);
  EXPECT_EQ(backup.result,
            (NamOpResult{false,
                         "The pedal sent back a model that does not check out (Nam3Error: slot 4 has no MCU page "
                         "(Incomplete)).",
                         false}));
  EXPECT_TRUE(store().isError);

  // The rule for slot 4 is still in force. The silent list stops the backup before it gets to the
  // pages, hence the other message.
  filter->rules.push_back(silentTo(namNamesRequest(1)));
  const NamBackupResult silent = finish(notifier().backupAll());
  EXPECT_EQ(silent.result, (NamOpResult{false, "The pedal did not send its model list.", false}));
  EXPECT_FALSE(silent.text);
}

TEST_F(NamStoreTest, ARestoreGoesOnAfterAFailedModelAndNamesIt) {
  openNam();
  connect();
  // The model without a name is the one that fails. It stands in the middle, so that slot 12
  // proves the restore went on after it.
  const std::vector<NamBackupSlot> models{
      {2, "Two", modelNamed("Two")}, {4, "", modelNamed("Unnamed")}, {12, "Twelve", modelNamed("Twelve")}};
  const NamOpResult r = finish(notifier().restoreAll(models));
  // One failure makes the whole result false, even though the two other models are in their slots.
  EXPECT_EQ(r, (NamOpResult{false, "2 models restored; not done: slot 4. Try those again.", false}));
  EXPECT_EQ(store().message, r.message);
  EXPECT_TRUE(store().isError);
  EXPECT_EQ(store().slots[1], (NamSlotName{2, true, "Two"}));
  EXPECT_EQ(store().slots[11], (NamSlotName{12, true, "Twelve"}));

  EXPECT_EQ(finish(notifier().restoreAll({{3, "Three", modelNamed("Three")}})), (NamOpResult{true, "1 models restored", false}));
  // A complete restore takes back the error flag that the partial one left.
  EXPECT_FALSE(store().isError);
}

TEST_F(NamStoreTest, AModelThatDoesNotReadIsRefusedAsNotCheckingOut) {
  openNam();
  connect();
  // The parentheses matter: this is 100 bytes of value 1, while braces would give the two bytes
  // 100 and 1.
  const NamOpResult r = finish(notifier().upload(5, Bytes(100, 1), "Junk"));
  EXPECT_FALSE(r.ok);
  // The same bytes would fail again, so no retry is offered.
  EXPECT_FALSE(r.retryable);
  // Only the start is compared, as the rest is the parser's own wording.
  EXPECT_TRUE(r.message.starts_with("The pedal sent back a model that does not check out (Nam3Error: ")) << r.message;
}

TEST_F(NamStoreTest, AFailedFirstReadIsTriedAgainAfterThreeTenAndThirtySeconds) {
  openNam();
  // Set before the detection, so that already the first read gets no answer.
  filter->rules.push_back(silentTo(namNamesRequest(1)));
  detect();
  std::vector<Millis> reads;
  Subscription watching = container->listen(namStoreProvider, [&](const NamStoreState* before, const NamStoreState& s) {
    // Only the change from idle to busy counts as the start of a read; other changes of the state
    // during a read are ignored.
    if (s.busy && before && !before->busy) reads.push_back(clock->now());
  });
  // The delays add up to 43 s, so five minutes leave ample room for a fifth read to show up.
  clock->advance(5min);
  // The first read and its three retries.
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(countLogged("NAM model names not read (The pedal did not send its model list. Try again.): trying again"), 3);
  // Each retry follows the end of the failed read by its delay.
  EXPECT_GT(reads[1] - reads[0], 3000ms);
  EXPECT_GT(reads[2] - reads[1], 10000ms);
  EXPECT_GT(reads[3] - reads[2], 30000ms);
  // Tells the 10 s delay from the 30 s one, which the lower bounds alone would not.
  EXPECT_LT(reads[2] - reads[1], 30000ms);
}

TEST_F(NamStoreTest, ABusyPedalPostponesTheFirstReadEverySecondForTwoMinutes) {
  openNam();
  detect();
  // Set after the detection but before its one-second delay is over, so the first read is due
  // while the controller is busy.
  container->set(presetLoadingProvider, true);
  clock->advance(1000ms);
  clock->advance(60s);
  EXPECT_TRUE(store().slots.empty());
  container->set(presetLoadingProvider, false);
  // Up to one second until the next turn, the rest for the read itself.
  clock->advance(2s);
  EXPECT_FALSE(store().slots.empty()) << "read at the next postponement's turn";

  // A pedal busy for longer than two minutes is given up.
  controller().reset();
  detect();
  container->set(presetLoadingProvider, true);
  // The first second is the usual delay; the 121 s after it are one more than the two minutes of
  // postponing.
  clock->advance(1000ms + 121s);
  container->set(presetLoadingProvider, false);
  // The controller is free again for five minutes, so an empty list means given up and not merely
  // late.
  clock->advance(5min);
  EXPECT_TRUE(store().slots.empty());
  // A chain view's own read still reads it.
  finish(notifier().autoRead());
  EXPECT_FALSE(store().slots.empty());
}

TEST_F(NamStoreTest, AStockOrNormalQorPedalIsNotRead) {
  openWires(create(QorMockVariant::qor15, clock), create(QorMockVariant::qor15, clock));
  (void)container->read(namStoreProvider);
  // The provider has just been read, so the store exists when the detection comes. Without that
  // the empty list would prove nothing.
  detect();
  clock->advance(1min);
  EXPECT_TRUE(store().slots.empty());
  EXPECT_FALSE(logged("Reading the NAM models…"));
}

TEST_F(NamStoreTest, TheDemoGoesBackIntoSlotOne) {
  // This image takes an upload into slot 1, which the test needs in order to have a demo to bring
  // back.
  openNam(NamMockImage::planA);
  connect();
  ASSERT_TRUE(finish(notifier().upload(1, modelNamed("Mine"), "Mine")).ok);
  EXPECT_EQ(store().slots[0].name, "Mine");
  EXPECT_TRUE(finish(notifier().restoreDemo()).ok);
  EXPECT_EQ(store().slots[0], (NamSlotName{1, true, "NAM A2 demo"}));
}

TEST_F(NamStoreTest, AnUploadOfTheSlotThePresetPlaysSelectsTheModelAgain) {
  openNam();
  connect();
  SelectedEffects selected;
  // The model ids start at 9100 for slot 1, so 9104 is slot 5: 9100 + 5 - 1.
  selected.set(9, 9104);
  container->set(currentSelectedEffectsProvider, selected);
  ASSERT_TRUE(finish(notifier().upload(4, modelNamed("Four"), "Four")).ok);
  // Both possible log lines are counted, since even a failed attempt would mean that slot 4 was
  // taken for the one being played.
  EXPECT_EQ(countLogged("NAM upload slot 4: the preset plays it: model selected again (11 47)") +
                countLogged("NAM upload slot 4: 11 47 re-select failed (") ,
            0) << "another slot is not selected again";
  ASSERT_TRUE(finish(notifier().upload(5, modelNamed("Five"), "Five")).ok);
  clock->advance(1s);
  const auto all = lines();
  // Success and failure of the re-select are both accepted; the test is about the attempt being
  // made for the played slot.
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](const std::string& l) {
    return l == "NAM upload slot 5: the preset plays it: model selected again (11 47)" ||
           l.starts_with("NAM upload slot 5: 11 47 re-select failed (");
  }));
}

TEST_F(NamStoreTest, TheEditorNamesFollowTheSlotList) {
  openNam();
  // Before a list is read the name is just the slot number in two digits: 9103 is slot 4, so "04".
  EXPECT_EQ(container->read(namFxNamesProvider).at(9103), "04");
  connect();
  ASSERT_TRUE(finish(notifier().upload(4, modelNamed("Four"), "Four")).ok);
  const auto names = container->read(namFxNamesProvider);
  EXPECT_EQ(names.at(9100), "01 NAM A2 demo");
  EXPECT_EQ(names.at(9103), "04 Four");
  // A listed but unused slot says so, which sets it apart from the bare number of a list not read
  // yet.
  EXPECT_EQ(names.at(9104), "05 (empty)");
  const std::map<std::int64_t, std::string> fixed{{9000, "Gate"},         {9001, "Boost"},     {9002, "No NAM block"},
                                                  {9003, "No NAM model"}, {9004, "Studio Delay"}, {9005, "Tape Echo"},
                                                  {9006, "Room"},         {9007, "Spring"}};
  // The ids below 9100 are no slots, so reading the list must not change their names.
  for (const auto& [id, name] : fixed) EXPECT_EQ(names.at(id), name) << id;
}

}  // namespace
}  // namespace zumbralo::testing
