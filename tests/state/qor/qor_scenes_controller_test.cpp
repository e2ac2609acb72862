// The scenes controller on the virtual pedal, in virtual time: reading the scene data, selecting
// scenes (and what a refusal or silence leaves), editing values and on/off block by block, the
// pushes of the pedal and the re-reads after the pedal changed the preset.

#include <cmath>
#include <limits>

#include "tests/qor/qor_test_bytes.h"
#include "tests/state/qor/qor_controller_env.h"
#include "tests/state/qor/answering_pedal_wire.h"
#include "zumbralo/state/qor/qor_scenes.h"

namespace zumbralo::testing {
namespace {

// The block numbers appear again in the raw bytes and masks below: a write for DRV starts with 11
// 33 02, one for DLY with 11 33 07, and DRV's bit in an FS mask is 1 << 2.
constexpr int kDrvBlock = 2;
constexpr int kDlyBlock = 7;

// The block is enabled and leaves sc1 and sc2 unset, so it follows the base on/off. Tests that
// need an on/off set it on the returned block.
QorSceneBlock sceneBlock(int slot, std::map<int, double> s1, std::map<int, double> s2 = {}) {
  QorSceneBlock block;
  block.slot = slot;
  block.enabled = true;
  block.s1 = std::move(s1);
  block.s2 = std::move(s2);
  return block;
}

// Fixture with two pedals on one virtual clock. A test calls open() first, which loads `first` and
// runs the detection; `second` comes into play only when a test changes testWireChoice. Answers
// can be scripted per message prefix, and the messages a pedal heard are then compared with the
// expected ones, along with the controller's state. Time moves only when the test advances the
// clock, so exact send times can be checked.
class QorScenesControllerTest : public QorControllerEnv {
 protected:
  // qor15: scenes with per-scene on/off. The pedal's current preset keeps DRV and DLY scene data.
  void open(QorMockVariant variant = QorMockVariant::qor15, bool keepHeard = false) {
    first = std::make_shared<AnsweringPedalWire>(clock, variant);
    second = std::make_shared<AnsweringPedalWire>(clock, variant);
    // The scene data goes to the pedal before the wires are opened, so that the detection finds
    // it. The pedal counts presets from 0: its index 2 is the user preset 3 set below.
    QorSceneBlocks stored;
    stored.set(kDrvBlock, sceneBlock(kDrvBlock, {{0, 3.0}}));
    stored.set(kDlyBlock, sceneBlock(kDlyBlock, {{1, 0.25}}, {{1, 0.75}}));
    first->pedal->storedScenesByPreset()[2] = stored;
    first->pedal->scenePresetSelected(2);
    openWires(first, second);
    container->set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, 3}));
    // Block 5 gets a model but no scene data, which gives the tests a block that is in use yet has
    // nothing stored for scenes.
    SelectedEffects selected;
    selected.set(1, 101);
    selected.set(kDrvBlock, 201);
    selected.set(5, 501);
    selected.set(kDlyBlock, 701);
    container->set(currentSelectedEffectsProvider, selected);
    // The base values differ from every stored scene value (DRV 5.0 against 3.0, DLY 0.5 against
    // 0.25 and 0.75). Nothing counts as equal to the base until a test makes it so.
    ParameterValues params;
    OrderedMap<std::int64_t, Number> drv;
    drv.set(0, Number(5.0));
    drv.set(1, Number(std::int64_t{40}));
    params.set(kDrvBlock, drv);
    OrderedMap<std::int64_t, Number> dly;
    dly.set(1, Number(0.5));
    params.set(kDlyBlock, dly);
    container->set(currentParametersProvider, params);
    (void)sceneState();
    auto done = begin(controller().detect());
    clock->advance(20s);
    ASSERT_TRUE(done->done);
    // One more second after the detection lets the reading of the scene data finish before a test
    // looks at the state.
    clock->advance(1s);
    // Forgetting the traffic of the opening lets the tests count only the messages they cause.
    // Tests about the opening read itself pass keepHeard.
    if (!keepHeard) first->heard.clear();
    // The flag starts false, so a later true can come only from the test's own edit.
    container->set(presetModifiedProvider, false);
  }
  // FS1 holds DRV, FS2 nothing.
  void presetState() {
    container->set(currentPresetStateProvider,
                   std::optional<DecodedPresetState>(DecodedPresetState(false, 100, 120, {}, {"NR"}, 1 << kDrvBlock, 0)));
  }
  QorScenesController& scenes() { return container->notifier(qorScenesProvider); }
  QorScenesState sceneState() { return container->read(qorScenesProvider); }
  // Messages are picked by their first two bytes, so resends of the same select appear here as
  // separate entries.
  std::vector<std::string> selects() { return first->taken(0x11, 0x32); }
  std::vector<std::string> blockWrites() { return first->taken(0x11, 0x33); }
  // Counts 12 33 only. The torvane2 variant reads its scene data with 12 36 and would give 0 here.
  std::size_t dataReads() { return first->taken(0x12, 0x33).size(); }
  // The expected bytes come from the encoder the app itself uses, so these comparisons check which
  // block was sent. The literal strings elsewhere in the tests pin the bytes themselves.
  static std::string writeOf(const QorSceneBlock& block) { return spacedHex(qorSceneBlockWrite(block)); }
  // A 12 32 push of the pedal: the scene it plays and its BASE on/off mask.
  static Bytes statePush(int active, int base) {
    QorSceneState pushed;
    pushed.blockCount = 2;
    pushed.base = base;
    pushed.active = active;
    return buildQorSceneStateReply(pushed);
  }

  std::shared_ptr<AnsweringPedalWire> first;
  std::shared_ptr<AnsweringPedalWire> second;
};

// The messages of the opening are kept here, because the single 12 33 under test is sent during
// open().
TEST_F(QorScenesControllerTest, TheSceneDataOfThePresetIsReadOnceScenesAreKnown) {
  open(QorMockVariant::qor15, true);
  ASSERT_TRUE(container->read(qorSceneOnOffSupportedProvider));
  const QorScenesState s = sceneState();
  ASSERT_TRUE(s.blocksRead);
  ASSERT_TRUE(s.block(kDrvBlock));
  EXPECT_EQ(s.block(kDrvBlock)->s1, (std::map<int, double>{{0, 3.0}}));
  // `models` records the selected model of each block that has scene data, so blocks 1 and 5 are
  // absent although they have models. If the selection later differs from this record, the block's
  // values are stale.
  EXPECT_EQ(s.models, (std::map<int, std::int64_t>{{kDrvBlock, 201}, {kDlyBlock, 701}}));
  EXPECT_TRUE(s.baseOnMask) << "the scene state follows the data";
  EXPECT_EQ(first->taken(0x12, 0x33), (std::vector<std::string>{"12 33"}));
  EXPECT_EQ(first->taken(0x12, 0x36), std::vector<std::string>{});
  EXPECT_TRUE(logged("scenes: DRV SC1, DLY SC1 SC2"));
}

// The read command depends on the pedal variant: the data must arrive by 12 36 alone, with no 12
// 33 tried besides it.
TEST_F(QorScenesControllerTest, TheTorvane2ReadsItsSceneDataWith1236) {
  open(QorMockVariant::torvane2Qor15, true);
  EXPECT_EQ(first->taken(0x12, 0x36), (std::vector<std::string>{"12 36"}));
  EXPECT_EQ(first->taken(0x12, 0x33), std::vector<std::string>{});
  EXPECT_TRUE(sceneState().blocksRead);
}

// One select is on the wire at a time and at most one waits behind it. A newer request takes the
// waiting place, so quick switching does not queue up every scene passed on the way.
TEST_F(QorScenesControllerTest, ScenesAskedForDuringAWriteReplaceEachOther) {
  open();
  auto sc1 = begin(scenes().select(1));
  auto sc2 = begin(scenes().select(2));
  // Checked before the clock moves: the state follows the latest request without waiting for an
  // acknowledgement.
  EXPECT_EQ(sceneState().active, 2) << "the knobs follow the request at once";
  clock->advance(1s);
  EXPECT_EQ(selects(), (std::vector<std::string>{"11 32 01", "11 32 02"}));
  ASSERT_TRUE(sc1->done && sc2->done);
  EXPECT_EQ(*sc2->value, (QorOpResult{true, "Scene SC2", std::nullopt, QorOpCode::done}));
  EXPECT_EQ(*sc1->value, *sc2->value) << "both callers get the last write's result";
  EXPECT_EQ(first->pedal->activeScene(), 2);

  first->heard.clear();
  // SC2 is playing. SC1 goes out, SC2 waits, then SC1 takes its place; once the first write is
  // acknowledged the pedal already plays the wanted scene, so no second write follows.
  auto a = begin(scenes().select(1));
  auto b = begin(scenes().select(2));
  auto c = begin(scenes().select(1));
  clock->advance(1s);
  EXPECT_EQ(selects(), (std::vector<std::string>{"11 32 01"})) << "SC2 was replaced before its turn";
  EXPECT_EQ(sceneState().active, 1);

  first->heard.clear();
  // Asking for the scene already playing ends ok with its own message and sends nothing.
  auto same = begin(scenes().select(1));
  clock->advance(1s);
  EXPECT_EQ(*same->value, (QorOpResult{true, "unchanged", std::nullopt, QorOpCode::done}));
  EXPECT_EQ(selects(), std::vector<std::string>{});
}

TEST_F(QorScenesControllerTest, ARefusedSelectReturnsToTheScenePlayedBefore) {
  open();
  // A two-byte key answers every select this way. The second part is the status byte, which
  // returns in the message and here gives the code notOnFirmware.
  first->answers[{0x11, 0x32}] = {AnsweringPedalWire::Answer::nak, 2};
  auto refused = begin(scenes().select(1));
  clock->advance(2s);
  ASSERT_TRUE(refused->done);
  EXPECT_EQ(*refused->value, (QorOpResult{false, "Scene SC1 refused by the pedal (status 2)", std::nullopt,
                                          QorOpCode::notOnFirmware}));
  EXPECT_EQ(sceneState().active, 0) << "the knobs edit the scene the pedal plays";
  EXPECT_EQ(status(), "Scene SC1 refused by the pedal (status 2)");
  EXPECT_TRUE(logged("Scene SC1 refused by the pedal (status 2)"));

  // SC1 taken, then SC2 refused: the pedal plays SC1, and so do the knobs.
  first->answers.clear();
  // The three-byte key narrows the refusal to SC2, so SC1 before it is still acknowledged.
  first->answers[{0x11, 0x32, 0x02}] = {AnsweringPedalWire::Answer::nak, 2};
  first->heard.clear();
  auto sc1 = begin(scenes().select(1));
  auto sc2 = begin(scenes().select(2));
  clock->advance(2s);
  ASSERT_TRUE(sc1->done && sc2->done);
  EXPECT_EQ(selects(), (std::vector<std::string>{"11 32 01", "11 32 02"}));
  EXPECT_EQ(sc2->value->code, QorOpCode::notOnFirmware);
  EXPECT_EQ(first->pedal->activeScene(), 1);
  // The fallback is the last acknowledged scene, 1, and not the 0 that was active before both
  // requests. Going back to 0 would make the knobs edit a scene the pedal is not playing.
  EXPECT_EQ(sceneState().active, 1) << "the last scene the pedal took";
  ASSERT_TRUE(state().caps && state().caps->info);
  EXPECT_EQ(state().caps->info->setting(16), 1) << "the info follows the pedal too";
}

// A change of wire must end the pending work of the old one and keep its late results out of the
// new state.
TEST_F(QorScenesControllerTest, AReconnectEndsTheOldWiresSelectAndRead) {
  open();
  // Silence on both commands keeps the select and the read pending until the wire is changed.
  first->answers[{0x11, 0x32}] = {AnsweringPedalWire::Answer::silent, 0};
  first->answers[{0x12, 0x33}] = {AnsweringPedalWire::Answer::silent, 0};
  auto oldSelect = begin(scenes().select(1));
  auto oldRead = begin(scenes().read());
  clock->advance(100ms);
  container->set(testWireChoice, 1);
  EXPECT_EQ(sceneState(), QorScenesState{}) << "a new wire starts without data";
  auto detected = begin(controller().detect());
  clock->advance(100ms);
  // Only 100 ms have passed since the change, so the callers were released by the change itself
  // and not by a timeout on the silent wire.
  ASSERT_TRUE(oldSelect->done && oldRead->done) << "their callers hear at once";
  EXPECT_EQ(*oldSelect->value,
            (QorOpResult{false, "Scene: the link to the pedal changed", std::nullopt, QorOpCode::failed}));
  EXPECT_FALSE(*oldRead->value);
  // The clock stops as soon as the detection is done, which keeps detected->at meaningful for the
  // comparison below; 20 s is the upper bound.
  test_support::runUntil(*clock, [&] { return detected->done; }, 20s);
  ASSERT_TRUE(detected->done);
  ASSERT_TRUE(container->read(qorScenesSupportedProvider));
  ASSERT_EQ(second->taken(0x12, 0x33).size(), 1u) << "the new pedal's scene data, read at once";
  // The scene data must have been asked for no later than the end of the detection, and not by
  // some later refresh.
  EXPECT_LE(second->takenAt(0x12, 0x33)[0], detected->at);

  auto sc2 = begin(scenes().select(2));
  clock->advance(1s);
  ASSERT_TRUE(sc2->done);
  EXPECT_EQ(*sc2->value, (QorOpResult{true, "Scene SC2", std::nullopt, QorOpCode::done}));
  EXPECT_EQ(second->taken(0x11, 0x32), (std::vector<std::string>{"11 32 02"}));
  EXPECT_EQ(second->pedal->activeScene(), 2);
  // The old wire may have heard SC1 more than once, since an unanswered select is sent again, but
  // a request made after the change must not reach it.
  for (const std::string& select : first->taken(0x11, 0x32)) EXPECT_EQ(select, "11 32 01") << "SC2 is the new pedal's";

  second->push(statePush(1, 0x1FF));
  EXPECT_EQ(sceneState().active, 1) << "the new pedal's pushes count";
  // Ten seconds is also what the silent-select test allows for both sends and the failure, so a
  // leftover of the old select would have shown itself by now.
  clock->advance(10s);
  EXPECT_EQ(sceneState().active, 1) << "nothing of the old wire comes back";
}

// After silence the app cannot know whether the pedal took the scene, so it asks for the scene
// state instead of assuming either outcome.
TEST_F(QorScenesControllerTest, ASilentSelectReadsTheSceneStateAtOnce) {
  open();
  first->answers[{0x11, 0x32}] = {AnsweringPedalWire::Answer::silent, 0};
  auto silent = begin(scenes().select(2));
  clock->advance(10s);
  ASSERT_TRUE(silent->done);
  EXPECT_EQ(silent->value->code, QorOpCode::noAnswer);
  EXPECT_EQ(silent->value->message,
            "Scene SC2: no answer from the pedal (the selector shows the pedal's scene again with the next re-read)");
  const std::vector<Millis> writes = first->takenAt(0x11, 0x32);
  const std::vector<Millis> stateReads = first->takenAt(0x12, 0x32);
  ASSERT_EQ(writes.size(), 2u) << "sent twice";
  ASSERT_EQ(stateReads.size(), 1u);
  EXPECT_EQ(stateReads[0], silent->at) << "read as the select ends";
  // The state showed 2 from the moment of the request. The 0 comes back through the 12 32 read,
  // which reports what the pedal plays.
  EXPECT_EQ(sceneState().active, 0) << "the pedal's own scene";
}

// A scene value equal to the base is no override, so it is removed from the block instead of
// stored. The comparison is made in 32-bit floats: near 5 they lie about 0.0000005 apart, so the
// extra 0.00000001 disappears.
TEST_F(QorScenesControllerTest, AValueEqualToTheBaseClearsTheSceneValue) {
  open();
  // 5.00000001 and 5 are the same 32-bit float.
  scenes().setValue(kDrvBlock, 0, 1, 5.00000001);
  clock->advance(1s);
  // The block is still sent as enabled, only without values. Clearing the last value does not
  // switch scenes off for the block.
  EXPECT_EQ(blockWrites(), (std::vector<std::string>{writeOf(sceneBlock(kDrvBlock, {}))}));
  EXPECT_FALSE(sceneState().block(kDrvBlock)->hasValues());
  EXPECT_TRUE(container->read(presetModifiedProvider));

  first->heard.clear();
  // The arguments are block, parameter index, scene and value. DRV's base for index 1 is 40, so 55
  // is a real override and lands in s2 alone.
  scenes().setValue(kDrvBlock, 1, 2, 55.0);
  clock->advance(1s);
  EXPECT_EQ(blockWrites(), (std::vector<std::string>{writeOf(sceneBlock(kDrvBlock, {}, {{1, 55.0}}))}));
  EXPECT_EQ(first->pedal->sceneBlocks().find(kDrvBlock)->s2, (std::map<int, double>{{1, 55.0}}));
}

TEST_F(QorScenesControllerTest, EditsThatCannotCarryAScenesValueChangeNothing) {
  open();
  const QorScenesState before = sceneState();
  struct Case {
    std::string why;
    int block;
    std::int64_t algId;
    int scene;
    std::optional<double> value;
  };
  // The rows share one fixture, which works because each must leave the state as it was. BASE is
  // scene 0, whose values belong to the preset; block 5 has a model but no scene data; 3.0 is what
  // SC1 already holds.
  const std::vector<Case> cases = {
      {"BASE", kDrvBlock, 0, 0, 1.0},
      {"index 8", kDrvBlock, 8, 1, 1.0},
      {"no scene data", 5, 0, 1, 1.0},
      {"not a number", kDrvBlock, 0, 1, std::numeric_limits<double>::quiet_NaN()},
      {"infinite", kDrvBlock, 0, 1, std::numeric_limits<double>::infinity()},
      {"the value it has", kDrvBlock, 0, 1, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    scenes().setValue(c.block, c.algId, c.scene, c.value);
    clock->advance(1s);
    EXPECT_EQ(blockWrites(), std::vector<std::string>{});
    EXPECT_EQ(sceneState(), before);
  }
  // Another model in DLY: its values are stale and take no edit.
  SelectedEffects selected = container->read(currentSelectedEffectsProvider);
  // The scene data was read with model 701 in DLY. With 702 selected, index 1 may mean another
  // parameter, so a value that would otherwise be accepted is ignored.
  selected.set(kDlyBlock, 702);
  container->set(currentSelectedEffectsProvider, selected);
  scenes().setValue(kDlyBlock, 1, 1, 0.9);
  clock->advance(1s);
  EXPECT_EQ(blockWrites(), std::vector<std::string>{});
  EXPECT_FALSE(container->read(presetModifiedProvider));
}

// Switching off removes the block from the app's state and from the pedal's store. The old SC1
// value of 3.0 is gone for good: switching on again starts with an empty enabled block.
TEST_F(QorScenesControllerTest, SwitchingScenesOffWritesAnEmptySwitchedOffBlock) {
  open();
  scenes().setEnabled(kDrvBlock, false);
  clock->advance(1s);
  EXPECT_EQ(blockWrites(), (std::vector<std::string>{"11 33 02 00 00 00"}));
  EXPECT_FALSE(sceneState().block(kDrvBlock));
  EXPECT_FALSE(first->pedal->sceneBlocks().contains(kDrvBlock));

  first->heard.clear();
  scenes().setEnabled(kDrvBlock, true);
  clock->advance(1s);
  EXPECT_EQ(blockWrites(), (std::vector<std::string>{writeOf(sceneBlock(kDrvBlock, {}))}));
}

TEST_F(QorScenesControllerTest, SceneOnOffGoesOnlyWhereScenesMaySwitchTheBlock) {
  // The preset state supplies the FS masks that decide STOMP membership, so it has to be set
  // before the on/off calls.
  open();
  presetState();
  // These three calls must leave no write: block 9 takes no on/off here although neither FS group
  // holds it, DRV is a STOMP member, and scene 0 is the base, whose on/off is the preset's.
  scenes().setOnOff(9, 1, true);
  scenes().setOnOff(kDrvBlock, 1, false);  // in the FS1 group
  scenes().setOnOff(5, 0, false);
  clock->advance(1s);
  EXPECT_EQ(blockWrites(), std::vector<std::string>{});

  // Block 5 has no scene data yet. The call creates a block for it that holds sc2 = false and no
  // values.
  scenes().setOnOff(5, 2, false);
  clock->advance(1s);
  QorSceneBlock eq = sceneBlock(5, {});
  eq.sc2 = false;
  EXPECT_EQ(blockWrites(), (std::vector<std::string>{writeOf(eq)}));
  EXPECT_EQ(*sceneState().block(5), eq) << "a block that carries only the on/off";
}

// Only blocks with data are emptied, in block order: 2, then 7. The other blocks have nothing to
// clear and cause no traffic.
TEST_F(QorScenesControllerTest, AnImportWithoutScenesEmptiesEveryBlockThatHadData) {
  open();
  scenes().replaceAll({});
  clock->advance(1s);
  EXPECT_EQ(blockWrites(), (std::vector<std::string>{"11 33 02 00 00 00", "11 33 07 00 00 00"}));
  EXPECT_FALSE(container->read(presetModifiedProvider)) << "the import marks the preset itself";

  first->heard.clear();
  QorSceneBlocks imported;
  // After the first import no block has data, so DLY is the only one to write. Its infinite value
  // at index 2 is dropped, while 0.4 at index 1 still goes out.
  imported.set(kDlyBlock, sceneBlock(kDlyBlock, {{1, 0.4}, {2, std::numeric_limits<double>::infinity()}}));
  scenes().replaceAll(imported);
  clock->advance(1s);
  EXPECT_EQ(blockWrites(), (std::vector<std::string>{writeOf(sceneBlock(kDlyBlock, {{1, 0.4}}))}))
      << "a value that is not finite is left out";
}

// Each notice restarts a 300 ms wait. With notices at 0 and 200 ms the single read falls at 500
// ms, so a burst of changes on the pedal costs one read.
TEST_F(QorScenesControllerTest, PedalNoticesAreReadOnce300MsAfterTheLastUnlessTheAppJustEdited) {
  open();
  const Millis start = clock->now();
  scenes().notePedalChange();
  clock->advance(200ms);
  scenes().notePedalChange();
  clock->advance(1s);
  EXPECT_EQ(first->takenAt(0x12, 0x33), (std::vector<Millis>{start + 500ms}));

  first->heard.clear();
  // The notice comes 300 ms after the edit and is taken as its echo. A re-read here would be
  // wasted, and could overwrite values still being edited.
  scenes().setValue(kDrvBlock, 1, 1, 41.0);
  clock->advance(300ms);
  scenes().notePedalChange();
  clock->advance(2s);
  EXPECT_EQ(dataReads(), 0u) << "the pedal reports the app's own edit";
}

TEST_F(QorScenesControllerTest, ARefusedDlyWriteSaysWhyAndReadsTheSceneDataAgain) {
  open();
  // The key names block 7, so only DLY's writes are refused. Status 3 is the one reported as
  // having no room.
  first->answers[{0x11, 0x33, 0x07}] = {AnsweringPedalWire::Answer::nak, 3};
  scenes().setValue(kDlyBlock, 0, 1, 0.9);
  EXPECT_EQ(sceneState().block(kDlyBlock)->s1.count(0), 1u) << "shown at once";
  clock->advance(2s);
  EXPECT_EQ(status(), "Scenes DLY: the pedal has no room for more scene values here");
  EXPECT_TRUE(logged("Scenes DLY: the pedal has no room for more scene values here: re-reading the scene data"));
  EXPECT_EQ(dataReads(), 1u);
  // The value shown at once, 0.9 at index 0, is gone again. It is the re-read that takes it back,
  // so the state ends with what the pedal stores.
  EXPECT_EQ(sceneState().block(kDlyBlock)->s1, (std::map<int, double>{{1, 0.25}})) << "what the pedal holds";
}

// A push can come at any moment, so its active scene is taken only if that scene exists and no
// select of the app is pending.
TEST_F(QorScenesControllerTest, PushesOfTheSceneStateFollowThePedal) {
  open();
  QorSceneState pushed;
  pushed.blockCount = 2;
  pushed.base = 0x1FF;
  pushed.active = 3;
  first->push(buildQorSceneStateReply(pushed));
  EXPECT_EQ(sceneState().active, 0) << "no scene 3";

  pushed.active = 2;
  pushed.base = 0x1F;
  first->push(buildQorSceneStateReply(pushed));
  EXPECT_EQ(sceneState().active, 2);
  EXPECT_EQ(sceneState().baseOnMask, 0x1F);

  // The push arrives while SC1 is still unacknowledged. Its scene 0 is ignored, or the knobs would
  // jump back and forth, but its on/off mask is independent of the select and is taken.
  auto selecting = begin(scenes().select(1));
  pushed.active = 0;
  pushed.base = 0x0F;
  first->push(buildQorSceneStateReply(pushed));
  EXPECT_EQ(sceneState().active, 1) << "the app's own select is on the wire";
  EXPECT_EQ(sceneState().baseOnMask, 0x0F);
  clock->advance(1s);
  EXPECT_TRUE(selecting->done);
}

TEST_F(QorScenesControllerTest, APresetChangeReturnsToBaseAndDropsWhatTheOldPresetStillHadOnTheWay) {
  open();
  scenes().setValue(kDrvBlock, 1, 1, 45.0);
  // Raising the generation number is how the app announces another preset; the controller watches
  // it and drops what belonged to the old one.
  container->set(presetSelectGenProvider, container->read(presetSelectGenProvider) + 1);
  EXPECT_EQ(sceneState().active, 0);
  clock->advance(1s);
  // A write carries the block's whole scene data, so the stored 3.0 goes along with the new 45.0.
  EXPECT_EQ(blockWrites(), (std::vector<std::string>{writeOf(sceneBlock(kDrvBlock, {{0, 3.0}, {1, 45.0}}))}))
      << "the write in flight finishes";
  EXPECT_EQ(dataReads(), 1u) << "the new preset's data is read";
  EXPECT_TRUE(sceneState().blocksRead);
}

// Pruning compares each scene value with the current base and writes only the blocks that lose
// something. DLY holds 0.25 and 0.75 against a base of 0.5, so it is not sent.
TEST_F(QorScenesControllerTest, TheSaveDropsValuesAndOnOffEqualToTheBase) {
  open();
  presetState();
  // DRV's SC1 value equals its base; DLY keeps its own.
  OrderedMap<std::int64_t, Number> drv;
  drv.set(0, Number(3.0));
  ParameterValues params = container->read(currentParametersProvider);
  params.set(kDrvBlock, drv);
  container->set(currentParametersProvider, params);
  auto pruned = begin(scenes().pruneEqualToBase());
  clock->advance(2s);
  ASSERT_TRUE(pruned->done);
  EXPECT_EQ(blockWrites(), (std::vector<std::string>{writeOf(sceneBlock(kDrvBlock, {}))}));
  EXPECT_TRUE(logged("scenes: DRV: values equal to BASE pruned before the save (acked)"));
  // The writes change nothing audible, and the save that called for them handles the flag, so the
  // prune must not mark the preset as modified.
  EXPECT_FALSE(container->read(presetModifiedProvider)) << "the flag is the save's";
}

// The prune writes block by block and waits for each answer, so the preset can change in the
// middle. It must check before the next block, or it would write old scene data into the new
// preset.
TEST_F(QorScenesControllerTest, ThePruneStopsWhenItsPresetNoLongerStands) {
  open();
  presetState();
  // DRV's SC1 value and DLY's SC1 value equal their base; DRV's write goes unanswered.
  ParameterValues params = container->read(currentParametersProvider);
  OrderedMap<std::int64_t, Number> drv;
  drv.set(0, Number(3.0));
  params.set(kDrvBlock, drv);
  OrderedMap<std::int64_t, Number> dly;
  dly.set(1, Number(0.25));
  params.set(kDlyBlock, dly);
  container->set(currentParametersProvider, params);
  // Silence on DRV, the first block, holds the prune there while DLY is still waiting for its
  // turn.
  first->answers[{0x11, 0x33, 0x02}] = {AnsweringPedalWire::Answer::silent, 0};
  auto pruned = begin(scenes().pruneEqualToBase());
  // After 100 ms DRV's write is on the wire but unanswered; the preset changes at that point.
  clock->advance(100ms);
  container->set(presetSelectGenProvider, container->read(presetSelectGenProvider) + 1);
  clock->advance(15s);
  ASSERT_TRUE(pruned->done);
  // Repeats of DRV's write are allowed. A DLY write would mean that the prune went on after the
  // change.
  for (const std::string& write : blockWrites()) EXPECT_EQ(write.substr(0, 8), "11 33 02") << "no block of the old preset";
  for (const std::string& line : lines()) EXPECT_EQ(line.find("pruned before the save"), std::string::npos) << line;
  ASSERT_TRUE(sceneState().blocksRead) << "the new preset's data";
  ASSERT_TRUE(sceneState().block(kDlyBlock));
  // DLY's 0.25 equals the base set above and would have been pruned next. Finding it in the
  // re-read data shows that the pedal's copy was left alone.
  EXPECT_EQ(sceneState().block(kDlyBlock)->s1, (std::map<int, double>{{1, 0.25}})) << "as the pedal holds it";
}

}  // namespace
}  // namespace zumbralo::testing
