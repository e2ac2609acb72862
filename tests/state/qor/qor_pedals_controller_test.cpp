// The expression pedals controller on the virtual pedal, in virtual time: the reads and when they
// happen, the edits and the one write that carries them, what a refusal or silence shows, the
// guards against stale reads and writes, the room rule and the derived providers.

#include "tests/qor/qor_test_bytes.h"
#include "tests/state/qor/answering_pedal_wire.h"
#include "tests/state/qor/qor_controller_env.h"
#include "zumbralo/qor/qor_scenes.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/state/qor/qor_pedals.h"
#include "zumbralo/state/qor/qor_scenes.h"

namespace zumbralo::testing {
namespace {

// These are block slot numbers. open() selects model 301 for slot 3 and 701 for slot 7, so an
// assignment to either one names a block that holds an effect.
constexpr int kAmp = 3;
constexpr int kDly = 7;

// The six bytes that a free EXP takes in a write. The message has a fixed place for each of the
// four EXPs, so a free one is sent as this filler and not left out.
const std::string kNone = "FF 00 00 00 00 00";

QorPedalAssign toggleC() { return {.slot = kAmp, .knob = 3, .mode = QorPedalMode::toggle, .min = 0, .max = 40}; }
QorPedalAssign sweep(int slot, int knob, int min = 20, int max = 80) {
  return {.slot = slot, .knob = knob, .mode = QorPedalMode::continuous, .min = min, .max = max};
}

// Scenes whose data is fixed by the test, for the room rule.
class FixedScenes final : public QorScenesController {
 public:
  explicit FixedScenes(QorSceneBlocks blocks) : blocks_(std::move(blocks)) {}
  // Takes nothing from the Ref, so the blocks stand from the first read of the provider and no
  // answer from the pedal can replace them during a test.
  QorScenesState build(Ref&) override {
    QorScenesState s;
    s.blocks = blocks_;
    s.blocksRead = true;
    return s;
  }

 private:
  QorSceneBlocks blocks_;
};

class QorPedalsControllerTest : public QorControllerEnv {
 protected:
  // Leaves a detected pedal whose assignments are already read, with the message records empty. It
  // builds a new container each time, so overrides must be in place before the call, and a test
  // that calls it again has to let go of the old container first.
  void open(QorMockVariant variant = QorMockVariant::qor15) {
    first = std::make_shared<AnsweringPedalWire>(clock, variant);
    second = std::make_shared<AnsweringPedalWire>(clock, variant);
    first->pedal->scenePresetSelected(2);
    openWires(first, second);
    container->set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, 3}));
    SelectedEffects selected;
    selected.set(kAmp, 301);
    selected.set(kDly, 701);
    container->set(currentSelectedEffectsProvider, selected);
    (void)pedalsState();
    // The pedals provider was read just above so that its controller exists before detection
    // starts. The read checked below is then the one that the arriving feature sets off.
    auto done = begin(controller().detect());
    clock->advance(20s);
    ASSERT_TRUE(done->done);
    clock->advance(1s);
    ASSERT_TRUE(container->read(qorMidiPedalsSupportedProvider));
    ASSERT_TRUE(pedalsState().assigns.has_value()) << "read as the feature came";
    // Detection and the first read have left messages behind. Without clearing them, the counts in
    // the tests would include traffic from the setup.
    first->heard.clear();
  first->whole.clear();
    first->whole.clear();
    // Starts from a known value, so a true seen later comes from the test's own edit.
    container->set(presetModifiedProvider, false);
  }
  QorPedalsController& pedals() { return container->notifier(qorPedalsProvider); }
  QorPedalsState pedalsState() { return container->read(qorPedalsProvider); }
  // A write starts with 11 3D and a read with 12 3D. Writes are returned as text because the tests
  // compare their content, while for reads the number is enough.
  std::vector<std::string> writes() { return first->takenWhole(0x11, 0x3D); }
  std::size_t reads() { return first->taken(0x12, 0x3D).size(); }
  // Uses the production encoder, so a comparison with it shows which set was sent but not that the
  // byte layout is right. The layout is pinned by the literal bytes in the first test.
  static std::string writeOf(const QorPedalAssigns& assigns) { return spacedHex(qorPedalsWrite(assigns)); }
  // Changes one slot in a copy of the current selection. Starting from an empty selection would
  // drop the other block's model too, and the controller would see two changes.
  void selectModel(int slot, std::int64_t id) {
    SelectedEffects selected = container->read(currentSelectedEffectsProvider);
    selected.set(slot, id);
    container->set(currentSelectedEffectsProvider, selected);
  }

  // The tests script and inspect this wire alone; the second is there because openWires() takes
  // two.
  std::shared_ptr<AnsweringPedalWire> first;
  std::shared_ptr<AnsweringPedalWire> second;
};

TEST_F(QorPedalsControllerTest, AnEditIsWrittenAsTheWholeSetAndLogged) {
  open();
  EXPECT_TRUE(pedals().editable());
  pedals().assign(2, toggleC());
  EXPECT_EQ(pedalsState().of(2), toggleC()) << "the state follows at once";
  EXPECT_TRUE(container->read(presetModifiedProvider));
  clock->advance(1s);
  // EXP C has index 2, so its six bytes come third: slot 3, knob 3, 01 for toggle, then the range
  // 0 to 40, which is 28 in hex. The three free EXPs are written along with it.
  EXPECT_EQ(writes(), (std::vector<std::string>{"11 3D " + kNone + " " + kNone + " 03 03 01 00 28 00 " + kNone}));
  EXPECT_TRUE(logged("11 3D C: slot 3 knob 3 toggle 0..40: acked"));
  EXPECT_EQ(first->pedal->pedals(), (QorPedalAssigns{{2, toggleC()}}));
  // A model is noted just for a block that carries an assignment: slot 3 is here with 301, while
  // slot 7 has model 701 selected and is missing.
  EXPECT_EQ(pedalsState().blockEffects, (std::map<int, std::int64_t>{{kAmp, 301}}));

  first->heard.clear();
  first->whole.clear();
  // Clearing has no message of its own. It sends the whole set again, now with four free entries.
  pedals().assign(2, std::nullopt);
  clock->advance(1s);
  EXPECT_EQ(writes(), (std::vector<std::string>{writeOf({})}));
  EXPECT_TRUE(logged("11 3D none: acked"));
}

TEST_F(QorPedalsControllerTest, QuickEditsWhileAWriteIsOutSendOnlyTheNewest) {
  open();
  // The clock does not move between the three calls, so the second and third arrive while the
  // first write still waits for its answer. Three edits therefore end as two writes, 10..20 and
  // then 50..60.
  pedals().assign(0, sweep(kAmp, 0, 10, 20));
  pedals().assign(0, sweep(kAmp, 0, 30, 40));
  pedals().assign(0, sweep(kAmp, 0, 50, 60));
  clock->advance(2s);
  EXPECT_EQ(writes(), (std::vector<std::string>{writeOf({{0, sweep(kAmp, 0, 10, 20)}}),
                                                writeOf({{0, sweep(kAmp, 0, 50, 60)}})}))
      << "the first goes at once, the middle one is replaced while it waits";
  EXPECT_EQ(first->pedal->pedals(), (QorPedalAssigns{{0, sweep(kAmp, 0, 50, 60)}}));
}

TEST_F(QorPedalsControllerTest, OneKnobKeepsOneExpAndEditsThatChangeNothingWriteNothing) {
  open();
  pedals().assign(0, sweep(kAmp, 1));
  clock->advance(1s);
  first->heard.clear();
  first->whole.clear();
  // The same knob of the same slot goes to EXP B with a new range. A knob belongs to one EXP at a
  // time, so index 0 disappears from the set instead of staying beside index 1.
  pedals().assign(1, sweep(kAmp, 1, 0, 100));
  EXPECT_EQ(pedalsState().assigns, (QorPedalAssigns{{1, sweep(kAmp, 1, 0, 100)}})) << "A left the knob to B";
  EXPECT_EQ(pedalsState().pedalAt(kAmp, 1), 1);
  clock->advance(1s);
  EXPECT_EQ(writes().size(), 1u) << "one write carries both";

  first->heard.clear();
  first->whole.clear();
  container->set(presetModifiedProvider, false);
  // Valid indexes run from 0 to 3. EXP D is already free, and 4 and -1 lie just outside the range
  // at either end, so none of the three calls may change the state, the wire or the modified flag.
  pedals().assign(3, std::nullopt);
  pedals().assign(4, sweep(kAmp, 2));
  pedals().assign(-1, sweep(kAmp, 2));
  clock->advance(1s);
  EXPECT_EQ(writes(), std::vector<std::string>{}) << "clearing a free EXP, or an EXP beyond D";
  EXPECT_FALSE(container->read(presetModifiedProvider));
}

TEST_F(QorPedalsControllerTest, AnImportReplacesAllWithoutMarkingThePresetModified) {
  open();
  pedals().replaceAll({});
  clock->advance(1s);
  EXPECT_EQ(writes(), std::vector<std::string>{}) << "equal to what the pedal holds";

  const QorPedalAssigns imported{{0, sweep(kDly, 2)}, {3, toggleC()}};
  pedals().replaceAll(imported);
  clock->advance(1s);
  EXPECT_EQ(writes(), (std::vector<std::string>{writeOf(imported)}));
  EXPECT_FALSE(container->read(presetModifiedProvider));
  first->heard.clear();
  first->whole.clear();
  pedals().replaceAll(imported);
  clock->advance(1s);
  EXPECT_EQ(writes(), std::vector<std::string>{});

  // A preset whose assignments were never read: the import is the state; an empty one writes nothing.
  first->answers[Bytes{0x12, 0x3D}] = {AnsweringPedalWire::Answer::silent};
  container->set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, 4}));
  // No value means not yet read, which is different from an empty set. Editing stays off in this
  // state, because a write carries the whole set and would overwrite assignments nobody has seen.
  EXPECT_FALSE(pedalsState().assigns.has_value());
  EXPECT_FALSE(pedals().editable());
  // replaceAll() works even though editable() is false. It turns the unknown set into a known
  // empty one.
  pedals().replaceAll({});
  EXPECT_EQ(pedalsState().assigns, QorPedalAssigns{});
  clock->advance(1s);
  EXPECT_EQ(writes(), std::vector<std::string>{});
}

TEST_F(QorPedalsControllerTest, AReadThatEndsAfterAnEditIsDropped) {
  open();
  auto reading = begin(pedals().read());
  auto joined = begin(pedals().read());
  clock->advance(2s);
  ASSERT_TRUE(reading->done && joined->done);
  EXPECT_TRUE(*reading->value && *joined->value);
  EXPECT_EQ(reads(), 1u) << "the second read joined the first";

  first->heard.clear();
  // The read starts before the edit, so its answer describes the pedal without that edit. Applying
  // it would undo what the user just did, so the read ends with false and the state is kept.
  auto late = begin(pedals().read());
  pedals().assign(1, sweep(kDly, 0));
  clock->advance(2s);
  ASSERT_TRUE(late->done);
  EXPECT_FALSE(*late->value);
  EXPECT_EQ(pedalsState().of(1), sweep(kDly, 0)) << "the edit stays";
}

TEST_F(QorPedalsControllerTest, ANewModelInAnAssignedBlockReadsAgainAfterTheLastChange) {
  open();
  pedals().assign(0, sweep(kAmp, 0));
  clock->advance(1s);
  first->heard.clear();
  first->whole.clear();
  selectModel(kDly, 702);
  clock->advance(1s);
  EXPECT_EQ(reads(), 0u) << "DLY carries no assignment";

  // The pedal drops what the block's old model had.
  first->reply = [](const Bytes& m) -> std::optional<Bytes> {
    // An empty set is scripted so that the result can be told apart from the sweep that EXP A held
    // until now.
    if (m == Bytes{0x12, 0x3D}) return buildQorPedalsReply({}, false);
    return std::nullopt;
  };
  selectModel(kAmp, 302);
  // The second change comes 300 ms into the wait and starts it afresh, so the read is due 800 ms
  // after the first change. If the wait were not restarted, the read would go out at 500 ms and
  // the count of zero below would fail.
  clock->advance(300ms);
  selectModel(kAmp, 303);
  clock->advance(499ms);
  EXPECT_EQ(reads(), 0u);
  clock->advance(1ms);
  EXPECT_EQ(reads(), 1u) << "500 ms after the last change";
  clock->advance(1s);
  EXPECT_EQ(pedalsState().assigns, QorPedalAssigns{});
}

TEST_F(QorPedalsControllerTest, TheRoomRule) {
  // Scene values one after another until the blob leaves less than the EXP block's 26 bytes.
  QorSceneBlocks full;
  // Each round adds one scene value and measures the encoded blob again. Sixteen values go to a
  // slot, eight per scene: value 21 lands in slot 1 at s1[5], and value 26 in slot 1 at s2[2].
  for (int value = 0; buildQorSceneBlob(full).size() < 591; ++value) {
    const int slot = value / 16;
    // Continues with the block as built so far. A fresh one each round would wipe the values
    // already set in that slot, and the blob would stop growing.
    QorSceneBlock block = full.find(slot) ? *full.find(slot) : QorSceneBlock{};
    block.slot = slot;
    block.enabled = true;
    (value % 16 < 8 ? block.s1 : block.s2)[value % 8] = value;
    full.set(slot, block);
  }
  ASSERT_GE(buildQorSceneBlob(full).size(), 591u);
  // Has to come before open(), which builds the container with these overrides.
  extraOverrides.push_back(qorScenesProvider.overrideWith([full] { return std::make_unique<FixedScenes>(full); }));
  open();
  EXPECT_EQ(container->read(qorPedalsNoRoomProvider),
            "This preset has no room for EXP A–D: its scenes use all the space");
  EXPECT_EQ(container->read(qorPedalsBlockedProvider), container->read(qorPedalsNoRoomProvider));
  EXPECT_FALSE(pedals().editable());
  // assign() checks for itself that editing is allowed, so a call made while the preset is blocked
  // leaves the state as it was.
  pedals().assign(0, sweep(kAmp, 0));
  EXPECT_EQ(pedalsState().of(0), std::nullopt);

  // The scenes are still full here, so this also shows that the text for a factory preset wins
  // over the one about scenes.
  container->set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::factory, 3}));
  EXPECT_EQ(container->read(qorPedalsBlockedProvider),
            "Factory presets have no room for EXP A–D: save this one as a User preset first");
}

TEST_F(QorPedalsControllerTest, TheBlockedTextFollowsThePedalsFlags) {
  open();
  EXPECT_EQ(container->read(qorPedalsBlockedProvider), std::nullopt);
  // apply() puts a reading into the state without using the wire. The scenes leave enough room in
  // this test, as the empty text above shows, so the message about room comes from the flags
  // alone.
  pedals().apply({.flags = 0x05, .assigns = {}});
  EXPECT_EQ(container->read(qorPedalsBlockedProvider),
            "This preset has no room for EXP A–D: its scenes use all the space");
  EXPECT_FALSE(pedals().editable());
  pedals().apply({.flags = 0x00, .assigns = {}});
  EXPECT_EQ(container->read(qorPedalsBlockedProvider), "EXP A–D are unavailable on the pedal right now");
  pedals().apply({.flags = 0x03, .assigns = {{0, toggleC()}}});
  EXPECT_EQ(container->read(qorPedalsBlockedProvider), std::nullopt);
  EXPECT_TRUE(pedals().editable());
  container->set(presetLoadingProvider, true);
  EXPECT_FALSE(pedals().editable()) << "not during a preset load";
}

TEST_F(QorPedalsControllerTest, AWriteThePedalDidNotTakeShowsWhyAndReadsAgain) {
  struct Case {
    AnsweringPedalWire::Answer answer;
    std::string status;
    std::string logged;
    bool unavailable;
  };
  const std::vector<Case> cases = {
      {{AnsweringPedalWire::Answer::nak, 4}, "EXP A–D: unavailable on the pedal right now", "nak:4", true},
      {{AnsweringPedalWire::Answer::nak, 2}, "EXP A–D: refused by the pedal (status 2)", "nak:2", false},
      {{AnsweringPedalWire::Answer::silent, 0}, "EXP A–D: no answer from the pedal", "noAck", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    open();
    first->answers[Bytes{0x11, 0x3D}] = c.answer;
    std::vector<bool> unavailable;
    // The flag may be gone again once the assignments are re-read, so a look at the end could miss
    // it. The listener is set before the edit and keeps every value that passes.
    Subscription seen = container->listen(qorPedalsProvider, [&](const QorPedalsState*, const QorPedalsState& s) {
      unavailable.push_back(s.unavailable);
    });
    pedals().assign(0, sweep(kAmp, 0));
    // Long enough for the silent case, where the write must first run out of time before the read
    // that follows it can start.
    clock->advance(6s);
    EXPECT_EQ(status(), c.status);
    EXPECT_TRUE(logged("11 3D A: slot 3 knob 0 continuous 20..80: " + c.logged));
    EXPECT_EQ(std::find(unavailable.begin(), unavailable.end(), true) != unavailable.end(), c.unavailable);
    EXPECT_EQ(reads(), 1u) << "the pedal's own assignments read again";
    // The edit was shown at once, although the pedal never took it. The read afterwards brings the
    // state back to the empty set.
    EXPECT_EQ(pedalsState().assigns, QorPedalAssigns{}) << "what the pedal really holds";
    // The next round's open() replaces the wires and the container. Running the clock until idle
    // lets whatever this round started come to its end first.
    container.reset();
    test_support::runUntilIdle(*clock);
  }
}

TEST_F(QorPedalsControllerTest, AWriteForAPresetNoLongerCurrentIsNeverSent) {
  open();
  first->answers[Bytes{0x11, 0x3D}] = {AnsweringPedalWire::Answer::nak, 2};
  pedals().assign(0, sweep(kAmp, 0));
  pedals().assign(0, sweep(kAmp, 0, 0, 10));
  // The generation moves on while the first write waits for its refusal and the second is queued
  // behind it. Both were made under the old number, so the queued one is dropped and the refusal
  // is ignored.
  container->set(presetSelectGenProvider, container->read(presetSelectGenProvider) + 1);
  clock->advance(3s);
  EXPECT_EQ(writes(), (std::vector<std::string>{writeOf({{0, sweep(kAmp, 0)}})})) << "only the one already out";
  EXPECT_NE(status(), std::optional<std::string>("EXP A–D: refused by the pedal (status 2)"))
      << "a refusal for the preset before shows nothing";
  EXPECT_EQ(reads(), 1u) << "the new preset is read, the refusal reads nothing";
}

TEST_F(QorPedalsControllerTest, FlushWaitsForThePendingWriteAtMostFiveSeconds) {
  open();
  auto nothing = begin(pedals().flush());
  EXPECT_TRUE(nothing->done) << "nothing pending: at once";

  pedals().assign(0, sweep(kAmp, 0));
  auto flushed = begin(pedals().flush());
  EXPECT_FALSE(flushed->done);
  clock->advance(1s);
  EXPECT_TRUE(flushed->done);
  EXPECT_EQ(first->pedal->pedals(), (QorPedalAssigns{{0, sweep(kAmp, 0)}}));

  // A write that cannot even start: another exchange holds the wire.
  Completer<void> gate;
  // The gate is passed as an argument because a coroutine keeps its parameters in its own frame. A
  // capture would live in the temporary lambda, which is gone by the time the coroutine resumes.
  auto holding = begin(first->exclusive([](Completer<void> g) -> QCoro::Task<void> { co_await g; }, gate));
  pedals().assign(0, sweep(kAmp, 0, 0, 5));
  const Millis at = clock->now();
  // The write cannot finish while the gate is closed, so the time limit is what ends this flush.
  auto bounded = begin(pedals().flush());
  clock->advance(4999ms);
  EXPECT_FALSE(bounded->done);
  clock->advance(1ms);
  EXPECT_TRUE(bounded->done);
  EXPECT_EQ(bounded->at - at, 5000ms);
  // Frees the wire, so the held exchange and the write queued behind it can finish before the test
  // ends.
  gate.complete();
  clock->advance(1s);
}

TEST_F(QorPedalsControllerTest, LosingTheFeatureResetsAndRegainingReads) {
  open();
  pedals().assign(0, sweep(kAmp, 0));
  clock->advance(1s);
  // Resets the app's side; the virtual pedal keeps its assignment. That is why the sweep returns
  // after the second detection, read from the pedal and not remembered by the controller.
  controller().reset();
  EXPECT_FALSE(container->read(qorMidiPedalsSupportedProvider));
  EXPECT_EQ(pedalsState(), QorPedalsState{});
  first->heard.clear();
  first->whole.clear();
  auto done = begin(controller().detect());
  clock->advance(20s);
  ASSERT_TRUE(done->done);
  EXPECT_EQ(reads(), 1u);
  EXPECT_EQ(pedalsState().assigns, (QorPedalAssigns{{0, sweep(kAmp, 0)}}));
}

TEST_F(QorPedalsControllerTest, APresetChangeForgetsAndASelectReads) {
  open();
  pedals().assign(0, sweep(kAmp, 0));
  clock->advance(1s);
  first->heard.clear();
  first->whole.clear();
  container->set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, 9}));
  EXPECT_EQ(pedalsState(), QorPedalsState{});
  clock->advance(1s);
  EXPECT_EQ(reads(), 0u) << "a change of the current preset alone only resets";
  // Loading is set before the generation moves, so the select falls within the load. The read it
  // calls for is put off, not lost, and goes out when loading ends.
  container->set(presetLoadingProvider, true);
  container->set(presetSelectGenProvider, container->read(presetSelectGenProvider) + 1);
  clock->advance(1s);
  EXPECT_EQ(reads(), 0u) << "not during the load";
  container->set(presetLoadingProvider, false);
  clock->advance(1s);
  EXPECT_EQ(reads(), 1u) << "the end of the load reads what is not read";
}

TEST_F(QorPedalsControllerTest, TheExpJackDrivesExpAOnlyUnderTypeZero) {
  open(QorMockVariant::emberCrateQor15);
  // The order matters: the last round leaves the jack setting at 1, which the check after the loop
  // relies on.
  for (const int value : {0, 1}) {
    auto written = begin(controller().writeSetting(QorSetting::expJack, value));
    clock->advance(5s);
    ASSERT_TRUE(written->done && written->value->ok) << written->value->message;
    EXPECT_EQ(container->read(qorExpJackDrivesPedalAProvider), value == 1);
  }
  GlobalSettings settings;
  // The jack setting is still 1 here, so the false below is caused by the type alone.
  settings.expFsType = 1;
  container->set(globalSettingsProvider, std::optional<GlobalSettings>(settings));
  EXPECT_FALSE(container->read(qorExpJackDrivesPedalAProvider));
}

}  // namespace
}  // namespace zumbralo::testing
