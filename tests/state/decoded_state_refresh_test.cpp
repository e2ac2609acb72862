/*
 * Drives refreshDecodedState against a simulated pedal on a virtual clock. The function asks for a
 * state dump, decodes it and publishes the preset state, the selected effects, the parameters and
 * the dump text to providers. Retries, merged requests and abandoned reads show in when and how
 * often the pedal is asked, so the tests count the requests and measure the gaps between them. An
 * empty scripted reply leaves a request unanswered. The last test needs no pedal and passes a
 * built dump straight to applyDecodedDump.
 */
#include "zumbralo/state/decoded_state_refresh.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/state/preset_editor_env.h"
#include "zumbralo/state/qor/qor_fx_gates.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/model/ember_crate.h"
#include "zumbralo/model/state_dump_decoders.h"

namespace zumbralo::state_test {
namespace {

class DecodedStateRefreshTest : public PresetEditorTest {
 protected:
  // The paced link holds a frame for up to 300 ms after the pedal's chatter, so a try reaches
  // the pedal up to that much after its time-out began.
  static constexpr Millis pacing{400};

  void SetUp() override {
    // 90 and 133 are the preset volume and tempo that the first test expects to find decoded.
    setStateDump(presetRecord(90, 133));
    open();
  }

  // A state that a read would replace or clear, to tell whether the read touched it.
  void seedState() {
    set(currentPresetStateProvider,
        std::optional<DecodedPresetState>(DecodedPresetState(false, 1, 2, {}, {"NR"}, 0, 0)));
    // A single effect, in slot 0, together with a volume of 1 marks the seed; the dump set above
    // has volume 90 and fills at least slots 2, 3 and 7.
    SelectedEffects effects;
    effects.set(0, 3);
    set(currentSelectedEffectsProvider, effects);
  }

  // The pedal keeps talking (an unrelated notice every 700 ms), so that link health never backs
  // off over reads that go unanswered and every try reaches the pedal.
  void keepLinkAnswering() { pedal.startChatter({0x12, 0x7E, 0x00}, 700ms); }

  bool stateIsSeed() {
    // Looks at both providers, so that replacing or clearing either one is noticed.
    const auto state = read(currentPresetStateProvider);
    return state && state->presetVolume == 1 && read(currentSelectedEffectsProvider).size() == 1;
  }
};

TEST_F(DecodedStateRefreshTest, ADumpPublishesTheStateTheEffectsTheParametersAndTheDump) {
  auto done = run(refreshDecodedState(*container));
  EXPECT_EQ(stateDumpRequests(), 1);

  const auto state = read(currentPresetStateProvider);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->presetVolume, 90);
  EXPECT_EQ(state->presetBpm, 133);
  EXPECT_FALSE(state->isCloneMode);
  EXPECT_EQ(state->fs1Mask, 0b101);
  EXPECT_EQ(state->fs2Mask, 0b10000000);
  EXPECT_EQ(*state->moduleStates.find("DRV"), true);
  EXPECT_EQ(*state->moduleStates.find("FX1"), false);

  const SelectedEffects effects = read(currentSelectedEffectsProvider);
  EXPECT_EQ(*effects.find(2), 201);
  EXPECT_EQ(*effects.find(3), 301);
  EXPECT_EQ(*effects.find(7), 701);
  const ParameterValues parameters = read(currentParametersProvider);
  const DataAssets& assets = fixtures::shippedAssets();
  ASSERT_TRUE(parameters.find(2));
  // The record carries the default values of effect 201, so each of its parameters must be present
  // and equal its default.
  for (const EffectParameter& p : assets.libraryWithStockExtras.find(201)->alg) {
    ASSERT_TRUE(parameters.find(2)->find(p.algId)) << p.name;
    EXPECT_DOUBLE_EQ(parameters.find(2)->find(p.algId)->toDouble(), p.defaultValue.toDouble()) << p.name;
  }
  ASSERT_TRUE(read(currentPresetDumpProvider));
  // The dump is kept as hex text, two characters to a byte. This takes characters 22 to 29 counted
  // from zero, which are bytes 11 to 14.
  EXPECT_EQ(read(currentPresetDumpProvider)->substr(0, 30).substr(22), "01020401");
}

// One row: the quick flags of three requests made while a read is running, and how long the shared
// follow-up waits before its second try.
struct MergeCase {
  const char* what;
  bool firstQuick, secondQuick, thirdQuick;
  Millis firstTry;  // of the follow-up, which the pedal leaves unanswered
};

TEST_F(DecodedStateRefreshTest, RequestsDuringARunningReadShareOneUnconditionalFollowUp) {
  const MergeCase cases[] = {
      {"mixed quick flags: a full first try", true, false, true, 3s},
      {"all quick: a short first try", true, true, true, 1s},
  };
  keepLinkAnswering();
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The row before left the pedal silent, so the reply has to be put back for the first read to
    // succeed.
    setStateDump(presetRecord());
    mark();
    auto first = start(refreshDecodedState(*container));
    // Long enough for the first request to go out, short enough that its read is still running
    // when the next three arrive.
    advance(1ms);
    ASSERT_EQ(stateDumpRequests(), 1);
    mark();
    pedal.setReply({0x12, 0x41}, {});  // the first request is answered, the follow-up's are not
    // One request whose condition is already false and two without conditions.
    auto a = start(refreshDecodedState(*container, c.firstQuick, [] { return false; }));
    auto b = start(refreshDecodedState(*container, c.secondQuick));
    auto d = start(refreshDecodedState(*container, c.thirdQuick));
    const Millis began = clock.now();
    // 20 seconds are more than a follow-up can last: with a full first try its three tries take
    // about 9 seconds, so a fourth request would be seen.
    const std::vector<Millis> times = timesOf(DeviceService::stateDumpFrame, clock.now() + 20s, 1ms);
    EXPECT_TRUE(first->done && a->done && b->done && d->done);
    ASSERT_EQ(times.size(), 3u) << "one follow-up of three tries; the false condition did not stop it";
    EXPECT_LT(times[0] - began, 100ms) << "the follow-up starts when the first read ends";
    // The follow-up is quick if all merged requests are. With true, false, true the single false
    // makes the first try last 3 seconds; with three times true it lasts 1 second.
    EXPECT_GE(times[1] - times[0], c.firstTry - pacing);
    EXPECT_LT(times[1] - times[0], c.firstTry + pacing);
    EXPECT_GE(times[2] - times[1], 3s - pacing);
    EXPECT_FALSE(read(currentPresetStateProvider)) << "no dump after three tries: nothing stale is shown";
  }
}

TEST_F(DecodedStateRefreshTest, AFollowUpOfConditionsRunsWhileOneHoldsAndPublishesNothingOnceNoneDoes) {
  keepLinkAnswering();
  auto first = start(refreshDecodedState(*container));
  advance(1ms);
  ASSERT_EQ(stateDumpRequests(), 1);
  pedal.setReply({0x12, 0x41}, {});
  bool wantA = true;
  bool wantB = false;
  auto a = start(refreshDecodedState(*container, false, [&wantA] { return wantA; }));
  auto b = start(refreshDecodedState(*container, false, [&wantB] { return wantB; }));
  advance(200ms);
  ASSERT_TRUE(first->done);
  EXPECT_TRUE(read(currentPresetStateProvider)) << "the first read published";
  // Seeded after the first read has published and while the follow-up is waiting, so a later
  // change could come from the follow-up alone.
  seedState();
  // Now 2 seconds after the requests were made, still inside the follow-up's first try of 3
  // seconds: one request from the first read and one from the follow-up.
  advance(1800ms);
  EXPECT_EQ(stateDumpRequests(), 2) << "the follow-up runs while one of its conditions holds";
  wantA = false;
  // Covers the moments when a second and a third try would have been due.
  advance(10s);
  EXPECT_TRUE(a->done && b->done);
  EXPECT_EQ(stateDumpRequests(), 2) << "no further try once every condition is false";
  EXPECT_TRUE(stateIsSeed()) << "an abandoned read neither publishes nor clears";
}

TEST_F(DecodedStateRefreshTest, AQuickReadTriesOnceShortlyThenTwiceForThreeSecondsThenClears) {
  struct Case {
    TransportKind kind;
    Millis firstTry;
  };
  keepLinkAnswering();
  for (const Case& c : {Case{TransportKind::usb, 1s}, Case{TransportKind::ble, 2s}}) {
    SCOPED_TRACE(transportKindName(c.kind));
    // The fixture starts on USB, so the switch happens for the second row. The new service has to
    // be connected before it can reach the pedal.
    if (c.kind != read(transportKindProvider)) {
      // The service of the other link, on the same pedal.
      set(transportKindProvider, c.kind);
      auto connected = run(service()->connect());
      ASSERT_EQ(connected->error, "");
    }
    setStateDump(presetRecord());
    // seedState() sets no parameters. This full read fills them, so that the check for empty
    // parameters below shows a real clearing.
    run(refreshDecodedState(*container));
    seedState();
    set(currentPresetDumpProvider, std::optional<std::string>("an earlier dump"));
    pedal.setReply({0x12, 0x41}, {});
    mark();
    auto done = start(refreshDecodedState(*container, true));
    const std::vector<Millis> times = timesOf(DeviceService::stateDumpFrame, clock.now() + 20s, 1ms);
    ASSERT_EQ(times.size(), 3u);
    // With 400 ms of slack the USB gap lies between 600 and 1400 ms and the BLE gap between 1600
    // and 2400 ms. The ranges do not overlap, so one link's timing cannot pass for the other's.
    EXPECT_GE(times[1] - times[0], c.firstTry - pacing);
    EXPECT_LT(times[1] - times[0], c.firstTry + pacing);
    EXPECT_GE(times[2] - times[1], 3s - pacing);
    EXPECT_LT(times[2] - times[1], 3s + pacing);
    EXPECT_TRUE(done->done);
    EXPECT_FALSE(read(currentPresetStateProvider));
    EXPECT_TRUE(read(currentSelectedEffectsProvider).empty());
    EXPECT_TRUE(read(currentParametersProvider).empty());
    EXPECT_EQ(read(currentPresetDumpProvider), "an earlier dump") << "the last dump is kept";
  }
}

TEST_F(DecodedStateRefreshTest, AConditionFalseAtTheStartAbandonsTheReadWithoutClearing) {
  seedState();
  auto done = run(refreshDecodedState(*container, false, [] { return false; }));
  // The condition is asked before the first try, so the pedal sees no request at all.
  EXPECT_EQ(stateDumpRequests(), 0);
  EXPECT_TRUE(stateIsSeed());
}

TEST_F(DecodedStateRefreshTest, ADumpTooShortToDecodeStillPublishesTheEffectsParametersAndDump) {
  seedState();
  // A reply with the right two leading bytes but three bytes of content: it is accepted as the
  // dump, yet is too short for a preset state.
  pedal.setReply({0x12, 0x41}, {0x12, 0x41, 0x01, 0x02, 0x03});
  run(refreshDecodedState(*container));
  // The seeded state is cleared, not kept, since it no longer belongs to the dump that was read.
  EXPECT_FALSE(read(currentPresetStateProvider));
  const SelectedEffects effects = read(currentSelectedEffectsProvider);
  EXPECT_FALSE(effects.size() == 1 && effects.find(0) && *effects.find(0) == 3) << "the seed was replaced";
  EXPECT_TRUE(read(currentParametersProvider).empty());
  ASSERT_TRUE(read(currentPresetDumpProvider));
  // F0 is the byte that starts a MIDI system exclusive message, so the stored text includes the
  // framing.
  EXPECT_NE(read(currentPresetDumpProvider)->find("F0"), std::string::npos);
}

TEST_F(DecodedStateRefreshTest, ARefusedOrFailedReadClearsQuietly) {
  seedState();
  set(presetLoadStatusProvider, std::optional<std::string>("before"));
  // With the link closed the read cannot succeed. It has to end without an exception and clear the
  // state, leaving the status text as it was.
  auto closed = run(service()->disconnect());
  run(refreshDecodedState(*container));
  EXPECT_FALSE(read(currentPresetStateProvider));
  EXPECT_TRUE(read(currentSelectedEffectsProvider).empty());
  EXPECT_EQ(read(presetLoadStatusProvider), "before") << "no status text";
}

// The library the values are decoded with: the Ember Crate's own (its delays' and reverbs' tempo
// toggles), with the extra knobs when its layout has them, else the stock library with extras.
TEST(ApplyDecodedDump, AnEmberCrateDumpIsReadWithTheEmberCrateLibrary) {
  const DataAssets& a = fixtures::shippedAssets();
  fixtures::PresetRecord record =
      fixtures::recordOf(a, {{1, 101}, {6, 101}, {7, 708}, {8, 808}}, a.libraryWithStockExtras);
  // Switched toggles and knobs away from their defaults, where the libraries read them apart.
  for (const int module : {1, 6, 7, 8}) {
    // Each module owns eight consecutive values: module 1 has indices 8 to 15 and module 8 has 64
    // to 71.
    for (int i = 0; i < 8; ++i) record.params[static_cast<std::size_t>(8 * module + i)] = 1.0F;
  }
  const std::string dump = fixtures::stateDump(record);
  const SelectedEffects selected = SelectedEffectsDecoder(a.signatures).decode(dump);
  // The expected values come from the decoder itself, so this test checks which library is chosen
  // and not whether the decoding is right.
  const auto decodedWith = [&](const EffectLibrary& library) {
    return ParameterValuesDecoder(a.tables).decode(dump, selected, library);
  };
  struct Case {
    const char* what;
    DeviceModel family;
    QorFxLayout layout;
    ParameterValues expected;
  };
  const Case cases[] = {
      {"Cinder Vane", DeviceModel::cinderVane, QorFxLayout{}, decodedWith(a.libraryWithStockExtras)},
      {"Ember Crate", DeviceModel::emberCrate, QorFxLayout{.emberCrate = true},
       decodedWith(emberCrateDecodeLibrary(a))},
      {"Ember Crate with the extra knobs", DeviceModel::emberCrate,
       QorFxLayout{.emberCrate = true, .models097 = true, .extraKnobs = true},
       decodedWith(emberCrateXknobsLibrary(a))},
  };
  // If neighbouring results were equal, the loop below would pass with the wrong library as well.
  ASSERT_NE(cases[0].expected, cases[1].expected) << "the dump must tell the libraries apart";
  ASSERT_NE(cases[1].expected, cases[2].expected) << "the dump must tell the libraries apart";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Family and layout are the two inputs that select the library, so they are fixed here and no
    // pedal or service is involved.
    ProviderContainer container({qorDeviceFamilyProvider.overrideWithValue(c.family),
                                 qorFxLayoutProvider.overrideWithValue(c.layout)});
    applyDecodedDump(container, a, dump);
    EXPECT_EQ(container.read(currentParametersProvider), c.expected);
  }
}

}  // namespace
}  // namespace zumbralo::state_test
