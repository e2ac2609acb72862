// Replacing P01–P50 after an edition switch, end to end on the virtual pedals in virtual time:
// the 50 writes read back, the progress scale, a busy controller, cancels, a read-back that
// differs, the 20 s limits (no frame of a stopped write reaches the pedal afterwards), the backup
// texts of the offered replacement and the backup question before a switch.
#include <gtest/gtest.h>

#include <set>

#include "tests/state/nam/nam_switch_env.h"
#include "zumbralo/model/nam_store_messages.h"
#include "zumbralo/backup/qor_backup_file.h"
#include "zumbralo/state/nam/nam_bank_reset.h"
#include "zumbralo/state/preset_state.h"

namespace zumbralo::testing {
namespace {

using V = QorMockVariant;

// A 12 4F reply with the record, as the pedal sends a stored preset.
Bytes recordReply(const Bytes& record) {
  Bytes reply{0x12, 0x4F};
  reply.insert(reply.end(), record.begin(), record.end());
  return reply;
}

// The pedal's factory presets F01–F50: normal records, answered in the pedal's place.
FilterWire::Rule factoryBank() {
  // A rule answers on two levels. An empty outer optional means the rule does not concern the
  // frame; a filled one settles it, either with reply bytes or, when the inner optional is empty,
  // with silence.
  return [](const std::string& frame) -> std::optional<std::optional<Bytes>> {
    for (int k = 50; k < 100; ++k) {
      // Scan requests number the presets from 0 with the user bank first, so 50 to 99 are F01 to
      // F50 and k - 50 picks the matching normal record.
      if (FilterWire::isMessage(frame, namPresetScanRequest(k))) {
        return std::optional<Bytes>(recordReply(normalBankRecord(k - 50)));
      }
    }
    return std::nullopt;
  };
}

struct Step {
  std::string text;
  int done = 0;
  int total = 0;
};

class NamBankResetTest : public NamSwitchEnv {
 protected:
  // The switch's pedal, connected, with a pending reset of the target edition.
  void openFor(EditionSwitch change) {
    open(change == EditionSwitch::toNam ? V::namQorFx : V::qor15);
    fillBank(change == EditionSwitch::fromNam);
    filter->rules.push_back(factoryBank());
    // The pending reset is noted before the pedal connects, so that the switch is already showing
    // once the connection has settled. The text names the edition being switched to, the same one
    // the opened pedal runs.
    prefs().setPendingEditionReset(DeviceModel::cinderVane, change == EditionSwitch::toNam ? "nam" : "qor");
    connectAndSettle(5s);
    ASSERT_EQ(shown(), change);
  }

  // Starts the replacement and returns without waiting for its end; finish() moves the virtual
  // clock until it is done. A test can thus put a listener in place between the two.
  std::shared_ptr<Outcome<NamResetResult>> replace(EditionSwitch change) {
    std::function<bool()> cancelled = [this] { return cancelNow; };
    std::function<void(const std::string&, int, int)> progress = [this](const std::string& text, int done, int total) {
      steps.push_back({text, done, total});
      // The cancel is raised while a step is being announced, so the replacement can only hear it
      // at its next check. The step just announced still runs to its end.
      if (cancelAt && text.starts_with(*cancelAt)) cancelNow = true;
    };
    return begin(namWriteResetBank(*container, change, cancelled, progress));
  }
  // The limit is virtual time. An error that escaped the coroutine fails the test here, whereas a
  // refusal or a stop comes back inside the result as its message.
  NamResetResult finish(const std::shared_ptr<Outcome<NamResetResult>>& run, std::chrono::seconds within = 600s) {
    EXPECT_TRUE(test_support::runUntil(*clock, [&] { return run->done; }, within));
    EXPECT_EQ(run->error, "");
    return run->value.value_or(NamResetResult{});
  }
  bool sawStep(const std::string& text) {
    return std::any_of(steps.begin(), steps.end(), [&](const Step& s) { return s.text == text; });
  }

  // openFor does not clear the steps or the cancel flag, so a test that loops over cases has to
  // reset them itself before the next run.
  std::vector<Step> steps;
  std::optional<std::string> cancelAt;
  bool cancelNow = false;
};

TEST_F(NamBankResetTest, EachSwitchWritesAllFiftyPresetsReadsThemBackAndEndsTheSwitch) {
  for (const EditionSwitch change : {EditionSwitch::toNam, EditionSwitch::fromNam}) {
    SCOPED_TRACE(change == EditionSwitch::toNam ? "toNam" : "fromNam");
    steps.clear();
    openFor(change);
    const NamResetResult result = finish(replace(change));
    // Not cancelled, no message, and both counts at 50. A message is present only when the
    // replacement stopped early.
    EXPECT_EQ(result, (NamResetResult{false, std::nullopt, 50, 50}));
    for (int k = 0; k < 50; ++k) {
      const std::optional<Bytes> back = recordOn(k);
      ASSERT_TRUE(back) << k;
      // Going to NAM puts the same empty record in each of the 50 slots. Going back copies the
      // factory presets in order, so F01 lands on P01 and F50 on P50.
      const QorPresetRecord want = change == EditionSwitch::toNam ? namEmptyRecord()
                                                                  : QorPresetRecord::decode(normalBankRecord(k));
      EXPECT_EQ(QorPresetRecord::decode(*back).ids(), want.ids()) << k;
      EXPECT_EQ(QorPresetRecord::decode(*back).name(), want.name()) << k;
    }
    EXPECT_EQ(prefs().pendingEditionReset(DeviceModel::cinderVane), std::nullopt);
    EXPECT_EQ(shown(), std::nullopt);
    EXPECT_FALSE(forced());

    // The progress scale: toNam runs from 50 % to 100 %, fromNam reads to 24.5 % then writes from 75 %.
    ASSERT_FALSE(steps.empty());
    // Both scales leave 50 units for the 50 writes: toNam begins at 50 of 100, fromNam at 150 of
    // 200. The factory reads before them use 0 to 49 of 200.
    const int total = change == EditionSwitch::toNam ? 100 : 200;
    EXPECT_EQ(steps.front().total, total);
    if (change == EditionSwitch::toNam) {
      EXPECT_EQ(steps.front().text, "Writing P01 / 50");
      EXPECT_EQ(steps.front().done, 50);
    } else {
      EXPECT_EQ(steps.front().text, "Reading factory preset F01 / 50");
      EXPECT_EQ(steps.front().done, 0);
      const auto firstWrite = std::find_if(steps.begin(), steps.end(), [](const Step& s) { return s.text == "Writing P01 / 50"; });
      // The search has to succeed before std::prev looks at the step ahead of it. That step exists
      // because the first one recorded was a read.
      ASSERT_NE(firstWrite, steps.end());
      EXPECT_EQ(std::prev(firstWrite)->text, "Reading factory preset F50 / 50");
      EXPECT_EQ(std::prev(firstWrite)->done, 49);
      EXPECT_EQ(firstWrite->done, 150);
    }
    EXPECT_EQ(steps.back().text, "Done");
    EXPECT_EQ(steps.back().done, total);
    EXPECT_EQ(status(), "Presets replaced");
  }
}

TEST_F(NamBankResetTest, ABusyControllerIsWaitedForUpToThirtySeconds) {
  struct Case {
    const char* what;
    Millis busy;
    std::optional<std::string> message;
    int written;
  };
  // One time lies below the 30 s limit and one above. After 10 s the replacement carries on and
  // writes the whole bank; at 40 s it gives up first, with nothing touched.
  const Case cases[] = {
      {"busy for 10 s", Millis(10000), std::nullopt, 50},
      {"busy for 40 s", Millis(40000), "the pedal stayed busy with another operation for 30 s; nothing was written", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    steps.clear();
    openFor(EditionSwitch::toNam);
    const auto busy = keepBusy(c.busy);
    const NamResetResult result = finish(replace(EditionSwitch::toNam));
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(result.written, c.written);
    EXPECT_EQ(result.touched, c.written);
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(sawStep("Waiting for the pedal\u2026"));
    // The pending reset goes away only on success. Kept after a stop, it lets the user try the
    // replacement again.
    EXPECT_EQ(prefs().pendingEditionReset(DeviceModel::cinderVane).has_value(), c.message.has_value());
    EXPECT_EQ(shown().has_value(), c.message.has_value()) << "a stopped replacement leaves the switch";
    // In the 40 s case the other operation outlives the replacement by about 10 s. It has to end
    // before the next case opens a new pedal.
    ASSERT_TRUE(test_support::runUntil(*clock, [&] { return busy->done; }, 60s));
  }
}

// A failure is judged by its code: one whose text happens to start with "busy" is no busy
// refusal, so it stops the replacement at once with its own text.
TEST_F(NamBankResetTest, AFailureWhoseTextStartsWithBusyIsNotWaitedFor) {
  openFor(EditionSwitch::toNam);
  filter->sectionsFail = "busy line: the port is held by another program";
  const Millis started = clock->now();
  const NamResetResult result = finish(replace(EditionSwitch::toNam));
  EXPECT_EQ(result.message, "busy line: the port is held by another program");
  EXPECT_EQ(result.written, 0);
  EXPECT_FALSE(sawStep("Waiting for the pedal\u2026"));
  // Virtual time has hardly moved, so there was neither a wait nor a second attempt.
  EXPECT_LT(clock->now() - started, 500ms) << "not asked again";
  EXPECT_EQ(countLogged("Replacing the presets failed: busy line: the port is held by another program"), 1);
}

TEST_F(NamBankResetTest, ACancelIsHeardBeforeTheNextReadOrWrite) {
  struct Case {
    const char* what;
    EditionSwitch change;
    std::string at;
    NamResetResult result;
  };
  // At P10 the cancel comes once that preset is announced, so it is still written and counted: 10
  // and 10. At F20 only reads have happened, so both counts are 0 and the message says that
  // nothing was written.
  const Case cases[] = {
      {"at F20", EditionSwitch::fromNam, "Reading factory preset F20", {true, "cancelled before anything was written", 0, 0}},
      {"at P10", EditionSwitch::toNam, "Writing P10", {true, "cancelled", 10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    steps.clear();
    cancelNow = false;
    cancelAt = c.at;
    openFor(c.change);
    EXPECT_EQ(finish(replace(c.change)), c.result);
    EXPECT_TRUE(prefs().pendingEditionReset(DeviceModel::cinderVane).has_value());
    EXPECT_EQ(shown(), c.change);
    EXPECT_TRUE(logged("Replacing the presets stopped after " + std::to_string(c.result.written) + " of 50: " +
                       *c.result.message));
  }
  cancelAt.reset();
}

TEST_F(NamBankResetTest, AReadBackThatDiffersStopsAtThatPresetAndTheEditorIsRefreshed) {
  openFor(EditionSwitch::toNam);
  // P03 is among the 24 presets replaced before the stop, so the preset open in the editor has
  // changed on the pedal.
  container->set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, 3}));
  // P25 reads back as another preset, whatever was written.
  filter->rules.push_back([](const std::string& frame) -> std::optional<std::optional<Bytes>> {
    if (FilterWire::isMessage(frame, namPresetScanRequest(24))) {
      return std::optional<Bytes>(recordReply(normalBankRecord(7)));
    }
    return std::nullopt;
  });
  // Counted after connecting, so that info reads made during the connection do not pass for the
  // one expected after the writes.
  const int infoReadsBefore = filter->sentCount(qorInfoRequest());
  const NamResetResult result = finish(replace(EditionSwitch::toNam));
  // touched includes P25, which was sent to the pedal; written counts only presets that read back
  // as intended, so it stops at 24.
  EXPECT_EQ(result.touched, 25);
  EXPECT_EQ(result.written, 24);
  EXPECT_FALSE(result.cancelled);
  EXPECT_EQ(result.message, "P25: the pedal reads back a different preset");
  EXPECT_GT(filter->sentCount(qorInfoRequest()), infoReadsBefore) << "the info is read again after the writes";
  EXPECT_EQ(prefs().pendingEditionReset(DeviceModel::cinderVane), "nam");
}

// A write that the pedal never acknowledges would be sent again for 50 s; at 20 s the limit
// withdraws it, and the operation ends only once the write has stopped.
TEST_F(NamBankResetTest, AtTheLimitTheWriteStopsAndNoneOfItsFramesReachesThePedalAfterwards) {
  for (const EditionSwitch change : {EditionSwitch::toNam, EditionSwitch::fromNam}) {
    SCOPED_TRACE(change == EditionSwitch::toNam ? "a write" : "a factory read");
    steps.clear();
    openFor(change);
    // From the step on, the pedal hears nothing of that preset: the frames of its write (or read)
    // are noted with their time and go unanswered.
    const std::string stuckAt = change == EditionSwitch::toNam ? "Writing P05" : "Reading factory preset F03";
    std::optional<Millis> stuckSince;
    std::vector<std::pair<Millis, std::string>> swallowed;
    // The rule goes in front so that it is asked before the factory bank's rule, which would
    // otherwise answer the F03 reads.
    filter->rules.insert(filter->rules.begin(), [&](const std::string& frame) -> std::optional<std::optional<Bytes>> {
      if (!stuckSince && !steps.empty() && steps.back().text.starts_with(stuckAt)) stuckSince = clock->now();
      // Info requests pass even after the step is stuck, so they never appear among the swallowed
      // frames.
      if (!stuckSince || FilterWire::isMessage(frame, qorInfoRequest())) return std::nullopt;
      swallowed.emplace_back(clock->now(), frame);
      return std::optional<Bytes>();
    });
    const auto run = replace(change);
    std::optional<Millis> opEnded;
    // The first change from busy to idle marks the end of the operation. Later ones, such as those
    // of a refresh, must not move that time.
    Subscription busyWatch = container->listen(qorControllerProvider, [&](const QorState* before, const QorState& now) {
      if (before && before->busy && !now.busy && !opEnded) opEnded = clock->now();
    });
    const NamResetResult result = finish(run);
    // Runs well past the end, so that a resend still waiting on a timer would come out and be
    // noted.
    clock->advance(120s);
    ASSERT_TRUE(stuckSince);
    ASSERT_TRUE(opEnded);
    if (change == EditionSwitch::toNam) {
      EXPECT_EQ(result.message, "P05: no answer from the pedal within 20 s");
      EXPECT_EQ(result.touched, 5);
      EXPECT_EQ(result.written, 4);
    } else {
      // A failed factory read leaves the user presets untouched, because the writes start only
      // after the 50 reads.
      EXPECT_EQ(result.message, "factory preset F03 not read from the pedal");
      EXPECT_EQ(result.touched, 0);
    }
    if (change == EditionSwitch::toNam) {
      EXPECT_GE(*opEnded - *stuckSince, Millis(20000)) << "the limit ended it";
    }
    ASSERT_FALSE(swallowed.empty());
    // The frames of the stuck step: what went out in its first 20 s. None of them goes out again
    // once the operation has ended (the refresh after the writes reads other things).
    std::set<std::string> stepFrames;
    // Frames are told apart by content: those sent in the first 20 s belong to the stuck step, and
    // one of them seen again after opEnded means the write or read had not really stopped.
    for (const auto& [at, frame] : swallowed) {
      if (at < *stuckSince + Millis(20000)) stepFrames.insert(frame);
    }
    for (const auto& [at, frame] : swallowed) {
      if (at >= *opEnded) {
        EXPECT_FALSE(stepFrames.count(frame)) << "sent at " << at.count() << " ms: " << frame;
      }
    }
  }
}

TEST_F(NamBankResetTest, TheLinkLostDuringTheWritesAndTryAgainWritesAllFifty) {
  openFor(EditionSwitch::toNam);
  bool lost = false;
  filter->rules.insert(filter->rules.begin(), [&](const std::string&) -> std::optional<std::optional<Bytes>> {
    if (!lost && !steps.empty() && steps.back().text.starts_with("Writing P30")) lost = true;
    if (lost) return std::optional<Bytes>();
    return std::nullopt;
  });
  NamResetResult first = finish(replace(EditionSwitch::toNam));
  // P30 had been announced and begun when the link went, so it counts as touched but not as
  // written.
  EXPECT_EQ(first.written, 29);
  EXPECT_EQ(first.touched, 30);
  ASSERT_TRUE(first.message);
  EXPECT_EQ(prefs().pendingEditionReset(DeviceModel::cinderVane), "nam");

  lost = false;
  // Resetting the flag alone would not do: the second run announces P30 as well, and the rule
  // would cut the link there again.
  filter->rules.erase(filter->rules.begin());
  steps.clear();
  const NamResetResult again = finish(replace(EditionSwitch::toNam));
  EXPECT_EQ(again, (NamResetResult{false, std::nullopt, 50, 50}));
  EXPECT_EQ(steps.front().text, "Writing P01 / 50") << "from P01 again";
  EXPECT_EQ(prefs().pendingEditionReset(DeviceModel::cinderVane), std::nullopt);
  EXPECT_EQ(shown(), std::nullopt);
}

TEST(NamBankBackups, TheEmptyBankParsesAsABackupOfFiftyEmptyNamPresets) {
  struct Case {
    std::optional<std::uint32_t> caps;
    std::optional<std::string> version;
    std::string tag;
  };
  // The second case knows neither capabilities nor a version. The tag then falls back to plain NAM
  // and caps stays empty, while the edition is still nam.
  for (const Case& c : {Case{0x1234, "CV-NAM1.0", "CV-NAM1.0"}, Case{std::nullopt, std::nullopt, "NAM"}}) {
    SCOPED_TRACE(c.tag);
    // The text goes through the real backup parser, so the test proves that the generated backup
    // can be read back; the parser's problems are printed if it cannot.
    const auto [backup, problems] = QorBackup::parse(namEmptyBankBackup(c.caps, c.version));
    ASSERT_TRUE(backup) << ::testing::PrintToString(problems);
    EXPECT_EQ(backup->app, "Helvaran Qor web app 1.5");
    EXPECT_EQ(backup->pedal.model, "Cinder Vane");
    EXPECT_EQ(backup->pedal.qorTag, c.tag);
    EXPECT_EQ(backup->pedal.caps, c.caps);
    EXPECT_EQ(backup->pedal.caps2, std::nullopt);
    EXPECT_EQ(backup->pedal.irSlots, 5);
    EXPECT_EQ(backup->pedal.cloneSlots, 10);
    EXPECT_EQ(backup->pedal.edition, "nam");
    EXPECT_TRUE(backup->pedal.isNam());
    EXPECT_TRUE(backup->has("presets"));
    ASSERT_EQ(backup->presets.size(), 50u);
    for (int i = 0; i < 50; ++i) {
      const QorBackupPreset& p = backup->presets[static_cast<std::size_t>(i)];
      EXPECT_EQ(p.index, i);
      EXPECT_EQ(p.decoded(), namEmptyRecord());
      EXPECT_FALSE(p.scenes);
      EXPECT_FALSE(p.midiPedals);
    }
    EXPECT_TRUE(backup->irs.empty());
    EXPECT_TRUE(backup->clones.empty());
    EXPECT_TRUE(backup->qorSettings.empty());
  }
}

TEST(NamBankBackups, TheFactoryBankKeepsTheRecordsAsRead) {
  std::vector<Bytes> records;
  for (int k = 0; k < 50; ++k) records.push_back(normalBankRecord(k));
  // The version tag decides the slot counts: with Qor1.5 the backup states 10 IR and 10 clone
  // slots, without a tag 5 of each.
  for (const bool tagged : {true, false}) {
    const auto [backup, problems] =
        QorBackup::parse(qorFactoryBankBackup(records, 0x55, tagged ? std::optional<std::string>("Qor1.5") : std::nullopt));
    ASSERT_TRUE(backup) << ::testing::PrintToString(problems);
    EXPECT_EQ(backup->pedal.edition, "qor");
    EXPECT_EQ(backup->pedal.irSlots, tagged ? 10 : 5);
    EXPECT_EQ(backup->pedal.cloneSlots, tagged ? 10 : 5);
    ASSERT_EQ(backup->presets.size(), 50u);
    // The raw bytes are compared, not the decoded preset. Position 17 is P18, away from the ends,
    // so a shift in the order would show.
    EXPECT_EQ(backup->presets[17].record, records[17]);
  }
}

// Both helpers finish without suspending. They take their argument by value, so the coroutine
// holds its own copy however late it is awaited.
QCoro::Task<NamBackupChoice> answer(NamBackupChoice choice) { co_return choice; }
QCoro::Task<std::optional<std::string>> saved(std::optional<std::string> path) { co_return path; }

TEST_F(NamBankResetTest, TheBackupQuestionDecidesWhetherTheSwitchGoesOn) {
  open(V::namQorFx);
  struct Case {
    const char* what;
    NamBackupChoice choice;
    std::optional<std::string> path;
    bool shownAfter;
    NamSwitchGoOn result;
    bool backedUp;
  };
  // Apart from the two backup dialog rows, each row offers a usable path, so a stop there comes
  // from the choice or the closed view. An empty path counts as a cancelled dialog, and a closed
  // view stops before the backup is started.
  const Case cases[] = {
      {"cancel", NamBackupChoice::cancel, "/b.json", true, {false, ""}, false},
      {"skip", NamBackupChoice::skip, "/b.json", true, {true, "no backup (skipped by the user)"}, false},
      {"backed up", NamBackupChoice::backUp, "/b.json", true, {true, "/b.json"}, true},
      {"the backup dialog cancelled", NamBackupChoice::backUp, std::nullopt, true, {false, ""}, true},
      {"an empty path", NamBackupChoice::backUp, "", true, {false, ""}, true},
      {"the view gone", NamBackupChoice::backUp, "/b.json", false, {false, ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool backedUp = false;
    std::string askedWith;
    NamSwitchBackupViews views;
    views.ask = [&askedWith, choice = c.choice](std::string phrase) {
      askedWith = phrase;
      return answer(choice);
    };
    views.backUp = [&backedUp, path = c.path](std::string) {
      backedUp = true;
      return saved(path);
    };
    // Answers whether the asking view is still there. With false, even a choice to back up leads
    // to no backup and no switch.
    views.shown = [shownAfter = c.shownAfter] { return shownAfter; };
    auto run = begin(namOptionalSwitchBackup(*container, views, "before the firmware switch"));
    clock->advance(1s);
    // The result is only there once the coroutine has ended, so this must hold before the value is
    // taken out.
    ASSERT_TRUE(run->done);
    EXPECT_EQ(*run->value, c.result);
    EXPECT_EQ(backedUp, c.backedUp);
    EXPECT_EQ(askedWith, "before the firmware switch");
  }
}

}  // namespace
}  // namespace zumbralo::testing
