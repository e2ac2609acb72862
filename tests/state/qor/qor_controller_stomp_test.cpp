// STOMP mode and the footswitch groups on the virtual pedal (its STOMP readings) with the
// footswitch writes taken by the wire double: assignments and their failures, the pedal's pushes,
// the re-sync from a reading, the capacity, the defaults, the pedal mode and the rewire.

#include <QScopeGuard>
#include <algorithm>

#include "tests/qor/qor_test_bytes.h"
#include "tests/state/qor/footswitch_pedal_wire.h"
#include "tests/state/qor/qor_controller_env.h"
#include "zumbralo/state/qor/qor_stomp_state.h"

namespace zumbralo::testing {
namespace {

// Bit n of a switch's mask is module n as the messages number it. DLY is module 7, so the write 11
// 4D 00 07 01 sets bit 7, worth 128, in the mask of FS1.
constexpr int kNr = 1 << 0;
constexpr int kDrv = 1 << 2;
constexpr int kAmp = 1 << 3;
constexpr int kDly = 1 << 7;
// The tail of the failure message. Whole messages are compared, so it has to match the
// controller's text to the letter.
constexpr const char* kAdvice =
    ". The selection now shows the pedal's groups as read back. Check the cable / Bluetooth link and that Helvaran "
    "Manager is closed; if this page was open during an app update, reload it.";

// Without a preset it gives -1 for both, which no set of modules produces; 0 and 0 would mean a
// preset whose switches are empty.
std::pair<int, int> masksOf(const std::optional<DecodedPresetState>& preset) {
  return preset ? std::pair<int, int>{preset->fs1Mask, preset->fs2Mask} : std::pair<int, int>{-1, -1};
}

// The groups exist twice: in the app's decoded preset, read by shown(), and in the wire double,
// read by onPedal(). The tests move one or both and watch how the controller brings them together.
// The controller talks to first until testWireChoice is set to 1, then to second.
class QorControllerStompTest : public QorControllerEnv {
 protected:
  // qor07: STOMP mode with groups stored in the preset (no defaults), and SCENE.
  void open(QorMockVariant variant = QorMockVariant::qor07) {
    first = std::make_shared<FootswitchPedalWire>(clock, variant);
    second = std::make_shared<FootswitchPedalWire>(clock, variant);
    openWires(first, second);
    // A preset has to be selected for the tests that later switch to another one and expect a
    // running read to be dropped.
    container->set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, 3}));
    auto done = begin(controller().detect());
    clock->advance(20s);
    ASSERT_TRUE(done->done);
    // Forgets the traffic of the detection, so that the write and read counts in a test start from
    // zero.
    first->heard.clear();
  }
  // Changes the app's side alone. Used without groups(), it makes the app and the pedal disagree,
  // which a reading then has to settle.
  void preset(int fs1, int fs2) {
    container->set(currentPresetStateProvider,
                   std::optional<DecodedPresetState>(DecodedPresetState(false, 100, 120, {}, {"NR"}, fs1, fs2)));
  }
  // The preset and the pedal hold the same groups.
  void groups(int fs1, int fs2) {
    preset(fs1, fs2);
    first->groups->masks[0] = fs1;
    first->groups->masks[1] = fs2;
  }
  std::pair<int, int> shown() { return masksOf(container->read(currentPresetStateProvider)); }
  std::pair<int, int> onPedal() { return {first->groups->masks[0], first->groups->masks[1]}; }
  // Runs a task to its end on the virtual clock. A thrown error fails the test, since the
  // controller reports failures in its result; a task without a value yields T{}, so read a
  // default result together with the failed expectations.
  template <typename T>
  T run(QCoro::Task<T> task, Millis wait = 10s) {
    auto done = begin(std::move(task));
    clock->advance(wait);
    EXPECT_TRUE(done->done);
    EXPECT_EQ(done->error, "") << "never throws";
    return done->value.value_or(T{});
  }
  // Counts from the last time heard was cleared, as does stompReads().
  std::vector<Bytes> fsWrites() { return first->taken(0x11, 0x4D); }
  std::size_t stompReads() { return first->taken(0x12, 0x2E).size(); }
  bool modified() { return container->read(presetModifiedProvider); }

  std::shared_ptr<FootswitchPedalWire> first;
  std::shared_ptr<FootswitchPedalWire> second;
};

TEST_F(QorControllerStompTest, AnAssignmentSendsItsWritesInOrderAndShowsTheResult) {
  struct Case {
    std::string why;
    int fs1, fs2, module;
    FootswitchAssignment target;
    std::vector<std::string> writes;
    std::pair<int, int> after;
    std::string message;
  };
  // In the writes the third byte is the switch, then the module, then on or off. When a module
  // moves, it is first put on the target and then taken off the other switch, so a break between
  // the two writes leaves it on both and never on neither.
  const std::vector<Case> cases = {
      {"DLY held by FS2 goes to FS1", kDrv, kDly, 7, FootswitchAssignment::fs1, {"11 4D 00 07 01", "11 4D 01 07 00"},
       {kDrv | kDly, 0}, "DLY → FS1 (not saved yet: save the preset to keep it)"},
      {"on both switches, to none", kDly, kDly, 7, FootswitchAssignment::none, {"11 4D 00 07 00", "11 4D 01 07 00"},
       {0, 0}, "DLY → no footswitch (not saved yet: save the preset to keep it)"},
      {"on both, FS1 asked: unchanged", kDly, kDly, 7, FootswitchAssignment::fs1, {}, {kDly, kDly}, "unchanged"},
      {"on none, to FS2", kDrv, 0, 3, FootswitchAssignment::fs2, {"11 4D 01 03 01"}, {kDrv, kAmp},
       "AMP → FS2 (not saved yet: save the preset to keep it)"},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    groups(c.fs1, c.fs2);
    // The flag, the status text and the traffic are put back for each case, because all of them
    // share one container and one wire.
    container->set(presetModifiedProvider, false);
    container->set(presetLoadStatusProvider, std::optional<std::string>());
    first->heard.clear();
    auto done = begin(controller().assignFootswitch(c.module, c.target));
    if (!c.writes.empty()) {
      // The clock has not moved yet, so this is the expected result shown ahead of the
      // acknowledgement, with the editing flag up while the writes run.
      EXPECT_EQ(shown(), c.after) << "shown before the pedal answers";
      EXPECT_TRUE(container->read(qorStompEditingProvider));
    }
    clock->advance(2s);
    ASSERT_TRUE(done->done);
    EXPECT_EQ(*done->value, (QorOpResult{true, c.message, std::nullopt, QorOpCode::done}));
    std::vector<std::string> writes;
    for (const Bytes& write : fsWrites()) writes.push_back(spacedHex(write));
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(shown(), c.after);
    EXPECT_EQ(onPedal(), c.after);
    EXPECT_FALSE(container->read(qorStompEditingProvider));
    // A request that changes nothing must not mark the preset as modified, and it costs neither a
    // write nor a read-back.
    if (c.writes.empty()) {
      EXPECT_FALSE(modified());
      EXPECT_EQ(stompReads(), 0u);
      continue;
    }
    EXPECT_TRUE(modified());
    EXPECT_EQ(status(), c.message);
    EXPECT_EQ(lines().back(), c.message);
    EXPECT_EQ(stompReads(), 1u) << "read back once";
    // The read-back agrees with what is already shown, so it must not be reported as a re-sync.
    EXPECT_FALSE(logged("FS groups re-synced from the pedal: FS1 DRV+DLY, FS2 - (the app showed FS1 DRV+DLY, FS2 -)"));
  }
  // The frames of the last write and its read-back as the link carried them, and the write's line.
  const std::vector<std::string> lastFrames(first->frames.end() - 2, first->frames.end());
  EXPECT_EQ(lastFrames, (std::vector<std::string>{"8080F00F080001000000050101040D000100030001F7",
                                                  "8080F000030001000000020102020EF7"}));
  // Besides the raw frames, the log names the switch and the module in words.
  EXPECT_TRUE(logged("11 4D FS2 AMP on: acked"));
}

TEST_F(QorControllerStompTest, AFailedSecondWriteKeepsWhatThePedalTookAndAdvises) {
  struct Case {
    std::string why;
    FootswitchPedalWire::Answer second;
    bool readsSilent;
    std::string how;
    std::vector<std::string> extraLines;
  };
  // Silent means the write is taken but not acknowledged; hang means the link never takes it,
  // which ends after 5000 ms. The third case also silences the reading that normally settles which
  // groups the pedal holds.
  const std::vector<Case> cases = {
      {"acknowledgement never comes", {FootswitchPedalWire::Answer::silent}, false, " (noAck)", {}},
      {"the link never takes it", {FootswitchPedalWire::Answer::hang}, false, " within 5 s",
       {"11 4D: no answer within 5000 ms"}},
      {"and the re-read fails too", {FootswitchPedalWire::Answer::silent}, true, " (noAck)",
       {"12 2E re-read failed too: the FS selection may differ from the pedal until the next re-read"}},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    groups(kDrv, kDly);
    container->set(presetModifiedProvider, false);
    // The answer is tied to the bytes of the second write, so the first one is acknowledged as
    // usual.
    first->answers = {{hexBytes("11 4D 01 07 00"), c.second}};
    first->stompReadsSilent = c.readsSilent;
    first->heard.clear();
    // The wait is longer than usual, as the unanswered write and the re-read may run into their
    // timeouts one after the other.
    const QorOpResult result = run(controller().assignFootswitch(7, FootswitchAssignment::fs1), 20s);
    const std::string message = "FS2 DLY: no answer from the pedal" + c.how + kAdvice;
    EXPECT_EQ(result, (QorOpResult{false, message, std::nullopt, QorOpCode::noAnswer}));
    // The pedal took DLY onto FS1 but not off FS2, so the masks are 4 + 128 = 132 and 128. The app
    // shows neither the old groups nor the wanted ones. In the third case this comes out right
    // without a reading, so the controller must track which writes succeeded.
    EXPECT_EQ(shown(), std::pair(kDrv | kDly, kDly)) << "on the target and still on the other switch";
    EXPECT_EQ(onPedal(), shown());
    EXPECT_TRUE(modified()) << "the first write went through";
    EXPECT_EQ(status(), message);
    EXPECT_TRUE(logged(message));
    for (const std::string& line : c.extraLines) EXPECT_TRUE(logged(line)) << line;
    EXPECT_EQ(stompReads(), 1u);
    EXPECT_FALSE(container->read(qorStompEditingProvider));
    // The wire is shared by the cases, so the silence must not reach the next one.
    first->stompReadsSilent = false;
  }
  const std::string rereadFailed =
      "12 2E re-read failed too: the FS selection may differ from the pedal until the next re-read";
  // The log runs on through all three cases, so one line in total proves that the first two did
  // not report a failed re-read.
  EXPECT_EQ(countLogged(rereadFailed), 1) << "only where the re-read failed";
}

TEST_F(QorControllerStompTest, ARefusalAsBadArgumentsAndThePedalsUndoPush) {
  struct Case {
    std::string why;
    std::optional<int> capacity;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"any number of modules", std::nullopt, "FS1 refused AMP: the pedal reported bad arguments"},
      {"a limit of 2", 2, "FS1 refused AMP: the pedal allows 2 modules per switch"},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    first->capacity = c.capacity;
    groups(kDrv, kDly);
    // A forced poll makes the app learn the capacity first, since the wording of the refusal
    // depends on it. With a limit of 2, FS1 holds just DRV, so the app's own check lets AMP
    // through and the refusal really comes from the pedal.
    EXPECT_TRUE(run(controller().pollStomp(true)));
    container->set(presetModifiedProvider, false);
    // Refuses the write with code 2 and lets the pedal's push that takes AMP off again follow
    // after 500 ms.
    first->answers = {{hexBytes("11 4D 00 03 01"), {FootswitchPedalWire::Answer::nak, 2, 500ms}}};
    first->heard.clear();
    // Counted per case, because the log still holds the lines of the case before.
    const int before = countLogged("changed on the pedal: AMP off FS1");
    // Stops at 1.9 s: the undo push at 500 ms has arrived, but the 2 s window of the refusal is
    // still open.
    const QorOpResult result = run(controller().assignFootswitch(3, FootswitchAssignment::fs1), 1900ms);
    EXPECT_EQ(result, (QorOpResult{false, c.message, std::nullopt, QorOpCode::notOnFirmware}));
    EXPECT_EQ(status(), c.message);
    EXPECT_EQ(shown(), std::pair(kDrv, kDly)) << "back to what the pedal holds";
    // The undo push repeats what the rollback already did. Taking it for an edit on the pedal
    // would mark an untouched preset as modified.
    EXPECT_FALSE(modified()) << "the undo push is not a change";
    EXPECT_EQ(countLogged("changed on the pedal: AMP off FS1"), before);

    // Once forgotten, or 2 s after the refusal, the same push is the pedal's own change again.
    first->push(0, 3, false);
    // Still inside the 2 s, yet this push counts: the refusal excuses one matching push and is
    // used up by the first.
    EXPECT_EQ(countLogged("changed on the pedal: AMP off FS1"), before + 1);
    EXPECT_TRUE(modified());
  }

  // An undo push later than 2 s is taken as a change made on the pedal.
  first->capacity.reset();
  groups(kDrv, kDly);
  run(controller().pollStomp(true));
  // The same refusal with the push at 2.5 s, outside the window, so it is logged like any change
  // made on the pedal.
  first->answers = {{hexBytes("11 4D 00 03 01"), {FootswitchPedalWire::Answer::nak, 2, 2500ms}}};
  const int before = countLogged("changed on the pedal: AMP off FS1");
  run(controller().assignFootswitch(3, FootswitchAssignment::fs1), 3s);
  EXPECT_EQ(countLogged("changed on the pedal: AMP off FS1"), before + 1);
}

TEST_F(QorControllerStompTest, TheCapacityRefusesBeforeAnythingIsSent) {
  open();
  first->capacity = 2;
  // FS1 starts full, with DRV and DLY against a limit of 2.
  groups(kDrv | kDly, 0);
  // The limit is known to the app from a reading, so the poll has to come before the assignment
  // that is meant to hit it.
  EXPECT_TRUE(run(controller().pollStomp(true)));
  EXPECT_TRUE(logged("STOMP: up to 2 modules per switch"));
  EXPECT_EQ(container->read(qorStompCapacityProvider), 2);

  const std::string text = "FS1 already has 2 modules (DRV+DLY): remove one first";
  EXPECT_EQ(run(controller().assignFootswitch(3, FootswitchAssignment::fs1)),
            (QorOpResult{false, text, std::nullopt, QorOpCode::notOnFirmware}));
  EXPECT_EQ(status(), text);
  EXPECT_EQ(lines().back(), text);
  // The refusal is made in the app, so the pedal gets no write and the groups need no rollback.
  EXPECT_TRUE(fsWrites().empty());
  EXPECT_EQ(shown(), std::pair(kDrv | kDly, 0));
  // DRV is already on the full switch. The check for no change therefore has to come before the
  // capacity check, or a harmless request would be refused.
  EXPECT_EQ(run(controller().assignFootswitch(2, FootswitchAssignment::fs1)),
            (QorOpResult{true, "unchanged", std::nullopt, QorOpCode::done}));
  EXPECT_EQ(run(controller().assignFootswitch(0, FootswitchAssignment::fs2)).message,
            "NR → FS2 (not saved yet: save the preset to keep it)")
      << "the other switch has room";

  // What the reading's capacity byte means; a change is logged once.
  struct Case {
    int byte;
    int capacity;
    std::string line;
  };
  // The capacity 9 equals the number of blocks, 0 to 8, and so means no limit. Byte 0 is read as
  // 9, and 12 is cut down to 9. Keep 8 between them: 0 followed directly by 12 would be no change,
  // and the expected log line would not come.
  const std::vector<Case> cases = {
      {0, 9, "STOMP: any number of modules per switch"},
      {8, 8, "STOMP: up to 8 modules per switch"},
      {12, 9, "STOMP: any number of modules per switch"},
      {1, 1, "STOMP: up to 1 modules per switch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    first->capacity = c.byte;
    const int before = countLogged(c.line);
    run(controller().pollStomp(true));
    EXPECT_EQ(container->read(qorStompCapacityProvider), c.capacity);
    EXPECT_EQ(countLogged(c.line), before + 1);
    run(controller().pollStomp(true));
    // The second reading carries the same byte, so it adds no line.
    EXPECT_EQ(countLogged(c.line), before + 1);
  }
}

TEST_F(QorControllerStompTest, ABurstOfPushesCostsOneRead150msAfterTheLast) {
  open();
  groups(kDrv, kDly);
  // The pushes come at 0, 100 and 200 ms. Each gap is shorter than 150 ms, so each push restarts
  // the wait, and the single read goes out at 350 ms.
  first->push(0, 7, true);
  // A push is applied at once, without waiting for the read. Its message names one switch, so DLY
  // stays on FS2 until the pedal reports that too.
  EXPECT_EQ(shown(), std::pair(kDrv | kDly, kDly)) << "only the named switch changes";
  EXPECT_TRUE(modified());
  EXPECT_EQ(lines().back(), "changed on the pedal: DLY onto FS1");
  clock->advance(100ms);
  first->push(1, 7, false);
  clock->advance(100ms);
  first->push(0, 0, true);
  EXPECT_EQ(shown(), std::pair(kNr | kDrv | kDly, 0));
  EXPECT_TRUE(logged("changed on the pedal: DLY off FS2"));
  EXPECT_TRUE(logged("changed on the pedal: NR onto FS1"));

  // The pedal made the same changes.
  first->groups->masks[0] = kNr | kDrv | kDly;
  // A push does not change the double's own masks. Without these two lines the read would find DRV
  // and DLY and set the app back to them.
  first->groups->masks[1] = 0;
  clock->advance(149ms);
  // One millisecond before the wait ends nothing has been sent; the next step checks the exact
  // moment.
  EXPECT_EQ(stompReads(), 0u);
  clock->advance(1ms);
  EXPECT_EQ(first->takenAt(0x12, 0x2E), std::vector<Millis>{clock->now()});
  // Two more seconds make sure that the earlier pushes left no timer of their own running.
  clock->advance(2s);
  EXPECT_EQ(stompReads(), 1u);
  ASSERT_TRUE(container->read(qorStompInfoProvider));
  EXPECT_EQ(container->read(qorStompInfoProvider)->fs1Mask, kNr | kDrv | kDly);
  EXPECT_EQ(shown(), std::pair(kNr | kDrv | kDly, 0));
}

TEST_F(QorControllerStompTest, PushesThatAreNotTakenChangeNothing) {
  struct Case {
    std::string why;
    Bytes push;
    std::function<void()> before;
  };
  const auto none = [] {};
  // After 12 4D come the switch, the block and on or off. Switches run from 0 to 1 and blocks from
  // 0 to 8, so 02 and 09 are just past the end.
  const std::vector<Case> cases = {
      {"a third switch", hexBytes("12 4D 02 07 01"), none},
      {"a tenth block", hexBytes("12 4D 00 09 01"), none},
      {"too short", hexBytes("12 4D 00 07"), none},
      {"a preset loads", hexBytes("12 4D 00 07 01"),
       [this] { container->set(presetLoadingProvider, true); }},
      {"no decoded preset", hexBytes("12 4D 00 07 01"),
       [this] {
         container->set(currentPresetStateProvider, std::optional<DecodedPresetState>());
       }},
  };
  open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    groups(kDrv, kDly);
    container->set(presetModifiedProvider, false);
    container->set(presetLoadingProvider, false);
    // Runs after the resets above, or they would undo the condition the case sets up.
    c.before();
    // Empty stands for no decoded preset, so the check afterwards also catches a push that would
    // create one.
    const std::optional<std::pair<int, int>> before =
        container->read(currentPresetStateProvider) ? std::optional(shown()) : std::nullopt;
    const std::size_t logLines = lines().size();
    // Put in as raw bytes, because push() takes a switch, a block and a state and could not send a
    // message that is too short.
    first->messages().add(c.push);
    clock->advance(1s);
    EXPECT_EQ(container->read(currentPresetStateProvider) ? std::optional(shown()) : std::nullopt, before);
    EXPECT_FALSE(modified());
    EXPECT_EQ(lines().size(), logLines);
    // The clock has moved 1 s, well past the 150 ms, so an ignored push does not start the delayed
    // read either.
    EXPECT_EQ(stompReads(), 0u);
  }

  // Without STOMP support nothing of it is looked at.
  container.reset();
  open(QorMockVariant::qor05);
  groups(kDrv, kDly);
  first->push(0, 7, true);
  clock->advance(1s);
  EXPECT_EQ(shown(), std::pair(kDrv, kDly));
  EXPECT_FALSE(modified());
  EXPECT_EQ(stompReads(), 0u);
}

TEST_F(QorControllerStompTest, TheDefaultGroupsOnFirmwareThatStoresNone) {
  struct Case {
    QorMockVariant variant;
    bool defaults;
    int effFs1, effFs2;
    std::optional<std::string> driveNote, delayNote;
  };
  // Both variants get a preset without stored groups. On qor06 the pedal then acts on defaults,
  // DRV on FS1 and DLY on FS2; on qor07 the switches stay empty.
  const std::vector<Case> cases = {
      {QorMockVariant::qor06, true, kDrv, kDly, "FS1 default (not saved)", "FS2 default (not saved)"},
      {QorMockVariant::qor07, false, 0, 0, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(label(c.variant));
    container.reset();
    open(c.variant);
    EXPECT_EQ(container->read(qorFootswitchViewProvider), std::nullopt) << "no decoded preset";
    // Sets the app's side to AMP on FS1 while the pedal holds nothing, so that the reading has
    // something to correct.
    preset(kAmp, 0);
    // Whoever polls again because the masks changed gets nothing while the reading replaces them.
    std::vector<std::shared_ptr<Outcome<bool>>> repolls;
    // Polls again from inside the update. A forced poll normally waits for a running read and then
    // reads once more; here that would set off a read for each correction. The subscription is
    // kept in a variable so that it stays active through the poll.
    const Subscription watching = container->listen(
        currentPresetStateProvider,
        [this, &repolls](const auto*, const auto&) { repolls.push_back(begin(controller().pollStomp(true))); });
    // The pedal stores no groups in this preset.
    EXPECT_TRUE(run(controller().pollStomp(true)));
    // Both masks are replaced in one update, so the listener runs once.
    ASSERT_EQ(repolls.size(), 1u);
    EXPECT_TRUE(repolls[0]->done);
    EXPECT_EQ(repolls[0]->value, false);
    EXPECT_EQ(stompReads(), 1u);
    const std::optional<QorStompInfo> reading = container->read(qorStompInfoProvider);
    ASSERT_TRUE(reading);
    // Bit 4 of the reading's status says whether the pedal is using its default groups.
    EXPECT_EQ((reading->status & 4) != 0, c.defaults);
    // The defaults do not enter the preset's masks, which stay empty. They appear in the view's
    // effective masks and in the notes, so they are not mistaken for stored groups.
    EXPECT_EQ(shown(), std::pair(0, 0));
    EXPECT_TRUE(logged("FS groups re-synced from the pedal: FS1 -, FS2 - (the app showed FS1 AMP, FS2 -)"));
    const std::optional<QorFootswitchView> view = container->read(qorFootswitchViewProvider);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->defaults, c.defaults);
    EXPECT_EQ(view->effFs1(), c.effFs1);
    EXPECT_EQ(view->effFs2(), c.effFs2);
    EXPECT_EQ(view->stompInfo, reading);
    EXPECT_EQ(qorFootswitchNote(view, 2), c.driveNote);
    EXPECT_EQ(qorFootswitchNote(view, 7), c.delayNote);
    // AMP is in neither default group, so it has no note, and neither does a missing view.
    EXPECT_EQ(qorFootswitchNote(view, 3), std::nullopt);
    EXPECT_EQ(qorFootswitchNote(std::nullopt, 2), std::nullopt);
  }
}

TEST_F(QorControllerStompTest, AReadThatStartedBeforeAChangeIsDropped) {
  struct Case {
    std::string why;
    std::function<void()> meanwhile;
    std::pair<int, int> after;
  };
  // In each case something changes while the reading is under way, which makes its groups out of
  // date. The expected masks are those the app shows after the change, never the NR the pedal
  // reports.
  const std::vector<Case> cases = {
      {"a footswitch push", [this] { first->push(1, 3, true); }, {kDrv, kDly | kAmp}},
      {"another preset selected",
       [this] {
         container->set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, 4}));
       },
       {kDrv, kDly}},
      {"a preset load", [this] { container->set(presetLoadingProvider, true); }, {kDrv, kDly}},
      {"the wire replaced", [this] { container->set(testWireChoice, 1); }, {kDrv, kDly}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    container.reset();
    open();
    // Sets the app's side alone, leaving the pedal free to hold something else.
    preset(kDrv, kDly);
    // The pedal holds other groups: a reading that landed would re-sync them.
    first->groups->masks[0] = kNr;
    first->groups->masks[1] = 0;
    auto done = begin(controller().pollStomp(true));
    // The request is out before the clock moves, so the change that follows falls between request
    // and reply.
    EXPECT_EQ(stompReads(), 1u);
    c.meanwhile();
    // Long enough for the reply and shorter than the 150 ms after a push. The read that the push
    // schedules has not started yet and cannot blur the result.
    clock->advance(100ms);
    ASSERT_TRUE(done->done);
    EXPECT_FALSE(*done->value);
    EXPECT_EQ(shown(), c.after);
    const std::optional<QorStompInfo> kept = container->read(qorStompInfoProvider);
    // An earlier reading may still be there, so the check is that it is not the one with NR.
    EXPECT_TRUE(!kept || kept->fs1Mask != kNr) << "the reading is not kept";
    EXPECT_EQ(countLogged("FS groups re-synced from the pedal: FS1 NR, FS2 - (the app showed FS1 DRV, FS2 DLY)"), 0);
  }
}

TEST_F(QorControllerStompTest, APollGivesFalseOnAnyErrorWhoeverCalledIt) {
  std::vector<std::string> reported;
  // Catches errors from tasks that nobody awaits, which no return value could show.
  const DetachedErrorReporter previous =
      setDetachedErrorReporter([&reported](const std::string& what, const std::string&) { reported.push_back(what); });
  // Puts the previous reporter back however the test ends, since the one installed here refers to
  // a local vector.
  const auto restore = qScopeGuard([&previous] { setDetachedErrorReporter(previous); });
  open();
  groups(kDrv, kDly);
  // Makes the reads fail until it is reset; a poll has to turn that into false instead of passing
  // the error on.
  first->sectionFault = "the link broke";
  EXPECT_FALSE(run(controller().pollStomp(true)));
  EXPECT_FALSE(run(controller().pollStomp()));
  // The push timer's read, and the polls after a pause.
  first->push(0, 7, true);
  auto paused = []() -> QCoro::Task<int> { co_return 1; };
  // The polls that follow a pause run without a caller of their own, as does the read the push has
  // scheduled, so an error there would go to the reporter.
  run(controller().withPollsPaused(paused));
  clock->advance(1s);
  // The text after the check is evaluated only when it fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(reported.empty()) << reported.front();
  // The next read goes through.
  first->sectionFault.reset();
  first->groups->masks[0] = kDrv | kDly;
  // A plain poll gives way to a running read, so its success shows that the failed ones did not
  // leave a read marked as running.
  EXPECT_TRUE(run(controller().pollStomp()));
}

TEST_F(QorControllerStompTest, APollGivesWayAndAForcedOneJoinsTheReadInFlight) {
  open();
  groups(kDrv, kDly);

  // Not forced while a read is in flight: false at once. Forced: it waits for that read and then
  // reads again.
  auto running = begin(controller().pollStomp());
  auto skipped = begin(controller().pollStomp());
  ASSERT_TRUE(skipped->done);
  EXPECT_FALSE(*skipped->value);
  auto forced = begin(controller().pollStomp(true));
  clock->advance(2s);
  ASSERT_TRUE(running->done && forced->done);
  EXPECT_TRUE(*running->value);
  EXPECT_TRUE(*forced->value);
  // One read from the running poll and one from the forced poll; the skipped one sent nothing.
  EXPECT_EQ(stompReads(), 2u);

  // Paused polls: not even a forced one reads; a preset load keeps only the plain poll away.
  auto pause = [clock = clock]() -> QCoro::Task<int> {
    co_await clock->sleep(1s);
    co_return 1;
  };
  auto pausedPoll = begin(controller().withPollsPaused(pause));
  // A wait of 0 ms shows that the poll answers at once and does not wait for the pause to end.
  EXPECT_FALSE(run(controller().pollStomp(true), 0ms));
  clock->advance(3s);
  ASSERT_TRUE(pausedPoll->done);
  // Taken after the pause, so that reads made when it ends are not counted below.
  const std::size_t reads = stompReads();
  container->set(presetLoadingProvider, true);
  EXPECT_FALSE(run(controller().pollStomp()));
  EXPECT_EQ(stompReads(), reads);
  EXPECT_FALSE(run(controller().pollStomp(true))) << "read, but a reading during a load is dropped";
  EXPECT_EQ(stompReads(), reads + 1);
  container->set(presetLoadingProvider, false);
}

TEST_F(QorControllerStompTest, ThePedalModeIsWrittenThenReadBackOrRefusedUnsent) {
  struct Refusal {
    QorMockVariant variant;
    int mode;
    std::string message;
  };
  // qor06 stops at mode 1 and qor07 at mode 2, so 2 and 3 are the first modes past the end, and -1
  // tests the lower end. On qor05 the missing STOMP support comes first and gives its own message,
  // though mode 1 exists elsewhere.
  const std::vector<Refusal> refusals = {
      {QorMockVariant::qor06, 2, "this firmware has no pedal mode 2 (SCENE needs Qor 1.0)"},
      {QorMockVariant::qor07, 3, "this firmware has no pedal mode 3 (SCENE needs Qor 1.0)"},
      {QorMockVariant::qor07, -1, "this firmware has no pedal mode -1 (SCENE needs Qor 1.0)"},
      {QorMockVariant::qor05, 1, "this firmware has no STOMP mode"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.message);
    container.reset();
    open(r.variant);
    EXPECT_EQ(run(controller().setPedalMode(r.mode)),
              (QorOpResult{false, r.message, std::nullopt, QorOpCode::notOnFirmware}));
    EXPECT_TRUE(first->heard.empty()) << "nothing written, nothing read";
  }

  container.reset();
  open(QorMockVariant::qor07);
  EXPECT_FALSE(container->read(qorStompModeProvider));
  const QorOpResult result = run(controller().setPedalMode(2));
  EXPECT_TRUE(result.ok) << result.message;
  // The mode is setting 6 of the pedal, so mode 2 is written as 06 02, in a single write.
  EXPECT_EQ(first->taken(0x11, 0x2A), std::vector<Bytes>{hexBytes("11 2A 06 02")});
  ASSERT_GE(stompReads(), 1u) << "read back";
  // The cached info has to follow the write, since the mode shown in the app is taken from it.
  EXPECT_EQ(state().caps->info->setting(6), 2);
  EXPECT_FALSE(container->read(qorStompModeProvider)) << "SCENE is not STOMP";

  // Changed on the pedal: the reading tells, and the info follows.
  first->pedal->setInfo(first->pedal->info()->withSetting(6, 1));
  // The reading carries the mode as well, so a plain poll is enough to notice the change, without
  // a new detection.
  EXPECT_TRUE(run(controller().pollStomp()));
  EXPECT_EQ(lines().back(), "changed on the pedal: STOMP mode = STOMP");
  EXPECT_EQ(state().caps->info->setting(6), 1);
  EXPECT_TRUE(container->read(qorStompModeProvider));
  EXPECT_TRUE(run(controller().pollStomp()));
  // After the first poll the info already holds the new mode, so the second one finds no
  // difference to log.
  EXPECT_EQ(countLogged("changed on the pedal: STOMP mode = STOMP"), 1);
}

TEST_F(QorControllerStompTest, ARewireDuringAnAssignmentDropsItsOutcome) {
  open();
  groups(kDrv, kDly);
  // A limit of 2 is learned first, so that the fall back to 9 after the switch can be seen.
  first->capacity = 2;
  run(controller().pollStomp(true));
  // Leaves the second write without an acknowledgement, so the assignment is still waiting when
  // the wire changes.
  first->answers = {{hexBytes("11 4D 01 07 00"), {FootswitchPedalWire::Answer::silent}}};
  container->set(presetModifiedProvider, false);
  container->set(presetLoadStatusProvider, std::optional<std::string>("before"));
  auto done = begin(controller().assignFootswitch(7, FootswitchAssignment::fs1));
  clock->advance(100ms);
  EXPECT_EQ(fsWrites().size(), 2u) << "the second write is on its way";
  container->set(testWireChoice, 1);
  // Cleared with the switch itself, before the old assignment has ended; otherwise the editing
  // flag would stay up until its timeout.
  EXPECT_FALSE(container->read(qorStompEditingProvider));
  EXPECT_EQ(container->read(qorStompCapacityProvider), 9);
  EXPECT_EQ(container->read(qorStompInfoProvider), std::nullopt);
  clock->advance(10s);
  ASSERT_TRUE(done->done);
  EXPECT_EQ(*done->value, (QorOpResult{false, "disconnected", std::nullopt, QorOpCode::failed}));
  // A result that belongs to the old pedal must not reach the status line or the modified flag,
  // even though its first write was taken.
  EXPECT_EQ(status(), "before");
  EXPECT_FALSE(modified());
  EXPECT_EQ(shown(), std::pair(kDrv | kDly, 0)) << "as shown when it started";
  EXPECT_TRUE(second->heard.empty()) << "nothing read back over the new wire";

  // The next assignment, on the new pedal, is not held up by the old one.
  auto detected = begin(controller().detect());
  // The new wire has to be detected before it can be used, as the capabilities belonged to the old
  // pedal.
  clock->advance(20s);
  ASSERT_TRUE(detected->done);
  // Gives the new pedal the groups the app shows.
  second->groups->masks[0] = kDrv | kDly;
  const QorOpResult next = run(controller().assignFootswitch(0, FootswitchAssignment::fs2));
  EXPECT_EQ(next.message, "NR → FS2 (not saved yet: save the preset to keep it)");
}

TEST_F(QorControllerStompTest, APresetChangeDuringAnAssignmentEndsItsWrites) {
  open();
  groups(kDrv, kDly);
  first->capacity = 2;
  run(controller().pollStomp(true));
  container->set(presetModifiedProvider, false);
  auto done = begin(controller().assignFootswitch(7, FootswitchAssignment::fs1));
  // The clock has not moved, so the second write, which would take DLY off FS2, is still to come.
  ASSERT_EQ(fsWrites(), (std::vector<Bytes>{hexBytes("11 4D 00 07 01")})) << "the first write is on its way";
  // A new selection number is how the assignment learns that its preset is gone. The new groups
  // are set right after it, before the first write is answered.
  container->set(presetSelectGenProvider, container->read(presetSelectGenProvider) + 1);
  preset(kNr, 0);
  clock->advance(10s);
  ASSERT_TRUE(done->done);
  EXPECT_EQ(*done->value, (QorOpResult{false, "the preset changed", std::nullopt, QorOpCode::failed}));
  EXPECT_EQ(fsWrites(), (std::vector<Bytes>{hexBytes("11 4D 00 07 01")})) << "nothing written into the new preset";
  // Neither the expected result nor a rollback of the old assignment may overwrite the groups of
  // the new preset.
  EXPECT_EQ(shown(), std::pair(kNr, 0)) << "the new preset's groups";
  EXPECT_FALSE(modified());
  EXPECT_FALSE(container->read(qorStompEditingProvider));

  const QorOpResult next = run(controller().assignFootswitch(0, FootswitchAssignment::fs2));
  EXPECT_TRUE(next.ok) << "the switches are free again: " << next.message;
}

TEST_F(QorControllerStompTest, AResetForgetsTheReadingsThePushTimerAndTheRefusal) {
  open();
  first->capacity = 2;
  groups(kDrv, kDly);
  run(controller().pollStomp(true));
  ASSERT_EQ(container->read(qorStompCapacityProvider), 2);
  first->answers = {{hexBytes("11 4D 00 03 01"), {FootswitchPedalWire::Answer::nak, 2}}};
  // Taken before the assignment, so the time measured from it is at least as long as the refusal's
  // real age.
  const Millis refusedAt = clock->now();
  run(controller().assignFootswitch(3, FootswitchAssignment::fs1), 100ms);
  // Starts the 150 ms wait for a read, which the reset must cancel.
  first->push(0, 0, true);
  first->heard.clear();
  controller().reset();
  EXPECT_EQ(container->read(qorStompInfoProvider), std::nullopt);
  // Back to 9, no limit, until a reading gives the capacity again.
  EXPECT_EQ(container->read(qorStompCapacityProvider), 9);
  clock->advance(1s);
  EXPECT_EQ(stompReads(), 0u) << "the push's read was cancelled";
  // The refusal is forgotten: within its 2 s the pedal's own change of that module is taken.
  auto detected = begin(controller().detect());
  clock->advance(500ms);
  ASSERT_TRUE(detected->done);
  // 100 ms, 1 s and 500 ms make 1.6 s, so the refusal would still be in force if the reset had
  // kept it. A slower detection would make the last check prove nothing.
  ASSERT_LT(clock->now() - refusedAt, 2s);
  groups(kDrv | kAmp, kDly);
  first->push(0, 3, false);
  // Had the refusal been kept, this push would be taken for its undo and AMP would still be shown
  // on FS1.
  EXPECT_EQ(shown(), std::pair(kDrv, kDly));
}

}  // namespace
}  // namespace zumbralo::testing
