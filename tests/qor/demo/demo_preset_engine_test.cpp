// The simulated stock pedal: its built-in presets, seeding, the stock frames it answers and the
// edits it patches into its dumps, each read back with the app's own stock decoders and frame
// builders, so that what the engine writes is what the app will read.
#include "zumbralo/qor/demo/demo_preset_engine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <set>

#include "tests/model/stock_pedal_fixtures.h"
#include "zumbralo/model/global_settings.h"
#include "zumbralo/model/name_dumps.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/model/state_dump_decoders.h"
#include "zumbralo/model/stock_write_frames.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/demo/demo_builtin_presets.h"

namespace zumbralo {
namespace {

// The deleter does nothing, so the engines can share the pointer while the fixtures keep
// ownership.
std::shared_ptr<const DataAssets> assets() {
  // The fixtures keep the shipped assets for the whole run.
  return std::shared_ptr<const DataAssets>(&fixtures::shippedAssets(), [](const DataAssets*) {});
}

// Lowest byte first: 0x10000C1 becomes C1 00 00 01.
Bytes u32le(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The custom firmware's effect select and parameter write as the app builds them.
Bytes qorSelect(int block, std::uint32_t effectId) {
  // The block number goes in twice, followed by the effect id, which makes 14 bytes with the two
  // command bytes.
  return cat({{0x11, 0x47}, u32le(static_cast<std::uint32_t>(block)), u32le(static_cast<std::uint32_t>(block)), u32le(effectId)});
}
Bytes qorParam(int block, int param, float value) {
  // The value travels as the bit pattern of a 32-bit float, not as a rounded integer, so NaN and
  // infinity can be sent as well.
  return cat({{0x11, 0x48}, u32le(static_cast<std::uint32_t>(block)), u32le(static_cast<std::uint32_t>(param)),
              u32le(std::bit_cast<std::uint32_t>(value))});
}

std::string hexOf(const Bytes& bytes) {
  std::string out;
  // The three appends are joined by commas into one statement, so all of them belong to the loop
  // body.
  for (std::uint8_t b : bytes) out += "0123456789ABCDEF"[b >> 4], out += "0123456789ABCDEF"[b & 0xF], out += ' ';
  return out;
}

// Each test gets a fresh engine with its built-in presets. Edits go in as frames through send() or
// sendFrame(), and state(), effects() and value() read the dumps back.
class DemoEngine : public ::testing::Test {
 protected:
  const DataAssets& a = fixtures::shippedAssets();
  DemoPresetEngine engine{assets(), false, false};

  // Sends a message as its one frame; gives the single reply.
  std::string send(const Bytes& message) { return sendFrame(QorProtocol::frames(message).front()); }
  // The engine takes the raw frame and the message decoded from it. A frame that does not decode
  // is still passed on, with an empty message.
  std::string sendFrame(const std::string& frame) {
    const std::optional<Bytes> m = QorProtocol::appMessageOfFrame(frame);
    const std::vector<std::string> replies = engine.handle(frame, m.value_or(Bytes{}));
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? std::string() : replies.front();
  }

  // An undecodable dump fails the test here, and the empty state returned lets the test run on
  // instead of reading an empty optional.
  DecodedPresetState state(const std::string& dump) const {
    const std::optional<DecodedPresetState> s = PresetStateDecoder(a.modules).decode(dump);
    EXPECT_TRUE(s.has_value());
    return s.value_or(DecodedPresetState(false, 0, 0, {}, {}, 0, 0));
  }
  SelectedEffects effects(const std::string& dump) const { return SelectedEffectsDecoder(a.signatures).decode(dump); }
  // The selected effects are decoded first because the meaning of a stored value depends on the
  // block's effect. nullopt says that the dump has no such block or knob.
  std::optional<double> value(const std::string& dump, int block, int param) const {
    const ParameterValues values = ParameterValuesDecoder(a.tables).decode(dump, effects(dump), a.libraryWithStockExtras);
    const auto* b = values.find(block);
    const Number* v = b ? b->find(param) : nullptr;
    return v ? std::optional<double>(v->toDouble()) : std::nullopt;
  }
  std::map<PresetRef, std::string> names() { return decodePresetNames(send({0x12, 0x40}), a.characterMap); }
  GlobalSettings globals() { return GlobalSettingsDecoder::decode(send({0x12, 0x10})).value(); }
  // Copies of all presets, taken before an action and compared after it to show that the store is
  // untouched.
  std::vector<std::string> stored() const {
    std::vector<std::string> out;
    for (int i = 0; i < DemoPresetEngine::kPresets; ++i) out.push_back(engine.storedPreset(i));
    return out;
  }
  // The record a dump stands for, under preset 0's stored name.
  QorPresetRecord recordOf(const std::string& dump) const {
    const Bytes head = engine.presetRecord(0).value();
    // The first two payload bytes are dropped and the first 20 bytes of preset 0's stored record
    // take their place, so the decoder gets a full record for an unsaved edit buffer.
    const Bytes payload = QorProtocol::appMessageOfFrame(dump).value();
    return QorPresetRecord::decode(cat({Bytes(head.begin(), head.begin() + 20), Bytes(payload.begin() + 2, payload.end())}));
  }
  // value() throws when the command table has no such pair, so a mistyped id stops the test at
  // once.
  std::string frameOf(std::int64_t block, std::int64_t effect) const { return a.commands.effectType(block, effect).value(); }
};

// Gives a set, so comparisons do not depend on the order of the chain.
std::set<std::string> onBlocks(const DecodedPresetState& s) {
  std::set<std::string> on;
  for (const auto& [name, enabled] : s.moduleStates) {
    if (enabled) on.insert(name);
  }
  return on;
}

// ---- the built-in data ----

TEST_F(DemoEngine, EveryTemplateReadsBackAsItsTableSays) {
  struct Row {
    int volume;
    std::set<std::string> on;
    int fs1, fs2;
  };
  const Row rows[] = {
      {60, {"NR", "DRV", "AMP", "IR", "EQ", "DLY", "RVB"}, 0x4, 0x180},
      {70, {"NR", "DRV", "AMP", "IR", "EQ", "DLY", "RVB"}, 0x4, 0x180},
      {75, {"NR", "FX1", "AMP", "IR", "EQ", "FX2", "RVB"}, 0x2, 0x100},
      {80, {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "DLY", "RVB"}, 0x6, 0x180},
      {80, {"NR", "FX1", "AMP", "IR", "EQ", "FX2", "RVB"}, 0x40, 0x100},
  };
  const std::vector<std::string> chain = {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"};
  for (std::size_t t = 0; t < 5; ++t) {
    SCOPED_TRACE(t);
    const std::string dump(demoTemplateDumps()[t]);
    // The dump is text with two characters per byte, so 964 bytes make 1928 characters.
    EXPECT_EQ(dump.size(), 2u * 964);
    const DecodedPresetState s = state(dump);
    EXPECT_EQ(s.presetVolume, rows[t].volume);
    EXPECT_EQ(s.presetBpm, 120);
    EXPECT_EQ(onBlocks(s), rows[t].on);
    EXPECT_FALSE(s.isCloneMode);
    EXPECT_EQ(s.chainOrder, chain);
    EXPECT_EQ(s.fs1Mask, rows[t].fs1);
    EXPECT_EQ(s.fs2Mask, rows[t].fs2);
    // Every block names an effect, and each knob of it reads its default.
    const SelectedEffects selected = effects(dump);
    // Goes through all nine blocks, also those that are off, because switching one on later must
    // find a usable effect with sensible knobs.
    for (std::int64_t block = 0; block <= 8; ++block) {
      const std::int64_t* effect = selected.find(block);
      ASSERT_NE(effect, nullptr) << "block " << block;
      for (const EffectParameter& p : a.library.find(*effect)->alg) {
        EXPECT_EQ(value(dump, static_cast<int>(block), static_cast<int>(p.algId)), p.defaultValue.toDouble())
            << "block " << block << " " << p.name;
      }
    }
  }
}

// The built-in dumps go through the app's own readers. A hundred names of at most 10 characters
// must come out, and the set shows that no two are alike.
TEST_F(DemoEngine, BuiltInNamesAndGlobalsReadBackThroughTheStockReaders) {
  const std::map<PresetRef, std::string> decoded = decodePresetNames(demoNamesDump(), a.characterMap);
  ASSERT_EQ(decoded.size(), 100u);
  std::set<std::string> distinct;
  for (const auto& [ref, name] : decoded) {
    EXPECT_LE(name.size(), 10u);
    distinct.insert(name);
  }
  EXPECT_EQ(distinct.size(), 100u);

  const GlobalSettings g = GlobalSettingsDecoder::decode(demoGlobalsFrame()).value();
  EXPECT_EQ(g.globalVolume, 60);
  EXPECT_EQ(g.backlight, 5);
  EXPECT_EQ(g.mode, 1);
  EXPECT_EQ(g.powerConfirm, 1);
  EXPECT_EQ(g.battOnly, 0);
  EXPECT_EQ(g.inputLevel, 0);
  EXPECT_EQ(g.btRecLevel, 0);
}

// ---- a fresh engine and its seeding ----

TEST_F(DemoEngine, AFreshEngineShowsTheBuiltInStore) {
  // The names number presets from 1 within a bank, while the engine counts from 0 across both, so
  // user preset 1 is nameOf(0).
  const std::map<PresetRef, std::string> n = names();
  EXPECT_EQ(n.at(PresetRef{PresetBank::user, 50}), "My Tone");
  EXPECT_EQ(n.at(PresetRef{PresetBank::user, 1}), engine.nameOf(0));
  EXPECT_EQ(QorProtocol::appMessageOfFrame(send({0x12, 0x43})), (Bytes{0x12, 0x43, 0x00, 0x00}));
  EXPECT_EQ(engine.storedPreset(0), demoTemplateDumps()[0]);
  // The edit buffer starts as a copy of preset 0, and the state request below answers with it
  // unchanged.
  EXPECT_EQ(engine.current(), demoTemplateDumps()[0]);
  EXPECT_EQ(send({0x12, 0x41}), demoTemplateDumps()[0]);
  EXPECT_EQ(engine.selected(), 0);
}

// A second engine must seed the same presets, byte for byte, or the demo would differ from one
// start to the next.
TEST_F(DemoEngine, SeedingIsRepeatableAndKeepsThePlainPositions) {
  const DemoPresetEngine again(assets(), false, false);
  for (int i = 0; i < DemoPresetEngine::kPresets; ++i) EXPECT_EQ(again.storedPreset(i), engine.storedPreset(i)) << i;
  // P12 and F12 are template 2 as built; P03 and F03 are two variations of it.
  EXPECT_EQ(engine.storedPreset(11), demoTemplateDumps()[2]);
  // Index 61 is F12, because the factory bank starts at 50. Index 2 is P03 and 52 is F03; both
  // vary template 2, since 2 mod 5 is 2, but not in the same way.
  EXPECT_EQ(engine.storedPreset(61), demoTemplateDumps()[2]);
  EXPECT_NE(engine.storedPreset(2), demoTemplateDumps()[2]);
  EXPECT_NE(engine.storedPreset(52), demoTemplateDumps()[2]);
  EXPECT_NE(engine.storedPreset(2), engine.storedPreset(52));
}

// Runs over all presets of both families, because the effects that a variation may use depend on
// the pedal model.
TEST_F(DemoEngine, EverySeededPresetReadsBackWithinItsRules) {
  for (bool emberCrate : {false, true}) {
    const DemoPresetEngine e(assets(), false, emberCrate);
    const DeviceModel model = emberCrate ? DeviceModel::emberCrate : DeviceModel::cinderVane;
    for (int i = 0; i < DemoPresetEngine::kPresets; ++i) {
      SCOPED_TRACE(testing::Message() << (emberCrate ? "EC " : "CV ") << i);
      const std::string& dump = e.storedPreset(i);
      // Positions 0, 1, 11, 4 and 8 hold templates 0-4 as built, the others vary template k mod 5.
      const std::map<int, std::size_t> plainTemplate = {{0, 0}, {1, 1}, {11, 2}, {4, 3}, {8, 4}};
      // Both banks follow the same plan. Index 57 is position 7 and varies template 7 mod 5 = 2,
      // while index 61 is position 11 and holds template 2 as built.
      const bool plain = plainTemplate.contains(i % 50);
      const std::size_t t = plain ? plainTemplate.at(i % 50) : static_cast<std::size_t>(i % 50 % 5);
      const std::string_view base = demoTemplateDumps()[t];
      if (plain) {
        EXPECT_EQ(dump, base);
      }
      const DecodedPresetState s = state(dump);
      // Only variations get a new volume, from 55 to 90. Where the index leaves 2 when divided by
      // 3, as 2 and 5 do, neither footswitch controls a block.
      if (!plain) {
        EXPECT_GE(s.presetVolume, 55);
        EXPECT_LE(s.presetVolume, 90);
        if (i % 3 == 2) {
          EXPECT_EQ(s.fs1Mask + s.fs2Mask, 0);
        }
      }
      // A block keeps the template's effect or takes one the family offers there.
      const SelectedEffects now = effects(dump);
      // Comparing with the template tells a kept effect from a replaced one; only a replaced one
      // has to be on the family's list.
      const SelectedEffects was = effects(std::string(base));
      // Blocks 0 and 5 are not looked at here.
      for (int block : {1, 2, 3, 4, 6, 7, 8}) {
        const std::int64_t* effect = now.find(block);
        ASSERT_NE(effect, nullptr) << block;
        if (*effect == *was.find(block)) continue;
        const std::vector<std::int64_t> offered = a.capabilities.availableEffectIds(a.commands, model, block);
        EXPECT_NE(std::find(offered.begin(), offered.end(), *effect), offered.end()) << block << ": " << *effect;
        // Effects 416 to 426 must not be picked even if the family offers them, with 421 as the
        // one exception.
        EXPECT_FALSE(*effect >= 416 && *effect <= 426 && *effect != 421) << *effect;
        // A new effect comes with its knobs at their defaults.
        for (const EffectParameter& p : a.library.find(*effect)->alg) {
          // The template's knob values belonged to the old effect and would mean something else
          // under the new one.
          EXPECT_EQ(value(dump, block, static_cast<int>(p.algId)), p.defaultValue.toDouble()) << *effect << " " << p.name;
        }
      }
      // The record form reads back too.
      EXPECT_NO_THROW(QorPresetRecord::decode(e.presetRecord(i).value()));
    }
  }
}

// ---- selection, saves and preset fields ----

TEST_F(DemoEngine, SelectTakesOnlyIndexesOfTheStoreAndDropsEdits) {
  // Makes an edit first, so that the rows can tell a refused index, which leaves the edit buffer
  // alone, from an accepted one, which reloads it.
  sendFrame(a.commands.moduleOn(1).value());
  ASSERT_NE(engine.current(), engine.storedPreset(0));
  struct Row {
    std::uint8_t index;
    int selected;
  };
  // 100 is the first index past the store and 255 the largest a byte can hold; both leave the
  // selection at 0. 50 loads the first factory preset, and 0 then shows that the edit to preset 0
  // is gone.
  for (const Row& row : {Row{100, 0}, Row{255, 0}, Row{50, 50}, Row{0, 0}}) {
    SCOPED_TRACE(static_cast<int>(row.index));
    const std::string before = engine.current();
    // Refused indexes are acknowledged too, so the reply does not tell whether the selection
    // moved.
    EXPECT_EQ(send({0x11, 0x43, row.index}), DemoPresetEngine::kAck);
    EXPECT_EQ(engine.selected(), row.selected);
    if (row.index >= 100) {
      EXPECT_EQ(engine.current(), before);
    } else {
      EXPECT_EQ(engine.current(), engine.storedPreset(row.selected));
    }
  }
}

// A save copies the edit buffer into the slot, writes the name and selects the slot. For a factory
// slot none of this happens, though the reply is the same.
TEST_F(DemoEngine, SavesStoreTheEditBufferInUserSlotsOnly) {
  const std::vector<std::string> before = stored();
  const std::string beforeNames = engine.namesDump();
  // Slot 50 (F01) is acknowledged and stores nothing.
  const Bytes toFactory = {0x11, 0x4A, 50, 0, 0, 0, 'F', 'a', 'c', 't'};
  EXPECT_EQ(send(toFactory), DemoPresetEngine::kAck);
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(engine.namesDump(), beforeNames);
  EXPECT_EQ(engine.selected(), 0);

  // The app's save of an edited buffer into P04.
  sendFrame(a.commands.moduleOn(6).value());
  const std::string edited = engine.current();
  // The app's builder counts slots from 1, so 4 here is index 3 below.
  EXPECT_EQ(sendFrame(SavePresetFrame(a.characterMap).build("Fizz", 4).frame), DemoPresetEngine::kAck);
  EXPECT_EQ(engine.storedPreset(3), edited);
  EXPECT_EQ(engine.selected(), 3);
  EXPECT_EQ(names().at(PresetRef{PresetBank::user, 4}), "Fizz");
}

// The third byte picks the field: 1 is the volume and 2 the tempo. A row that is refused still
// shows template 0's volume of 60 and tempo of 120.
TEST_F(DemoEngine, PresetFieldsSetVolumeAndTempoOnly) {
  struct Row {
    Bytes message;
    int volume;
    int bpm;
  };
  // The tempo takes two bytes, lowest first: 2C 01 is 0x012C, which is 300. Field 3 is ignored,
  // and so is a message that ends before its value.
  const Row rows[] = {
      {{0x11, 0x42, 0x01, 0x20, 0x01, 0x00, 85}, 85, 120},
      {QorProtocol::appMessageOfFrame(PresetFieldFrame::build(140)).value(), 60, 140},
      {{0x11, 0x42, 0x02, 0x20, 0x01, 0x00, 0x2C, 0x01}, 60, 300},
      {{0x11, 0x42, 0x03, 0x20, 0x01, 0x00, 90, 0}, 60, 120},
      {{0x11, 0x42, 0x01, 0x20, 0x01, 0x00}, 60, 120},
  };
  for (const Row& row : rows) {
    DemoPresetEngine e(assets(), false, false);
    // handle() gets the frame and its message side by side, as sendFrame() would pass them.
    const std::vector<std::string> replies = e.handle(QorProtocol::frames(row.message).front(), row.message);
    EXPECT_EQ(replies, std::vector<std::string>{std::string(DemoPresetEngine::kAck)});
    const DecodedPresetState s = state(e.current());
    EXPECT_EQ(s.presetVolume, row.volume);
    EXPECT_EQ(s.presetBpm, row.bpm);
    EXPECT_EQ(e.tempoBpm(), row.bpm);
    // The fields go into the edit buffer; the stored preset changes only with a save.
    EXPECT_EQ(e.storedPreset(0), demoTemplateDumps()[0]);
  }
}

// The live scene's switches are laid over the dump while it is being sent. current() keeps the
// edited states, or else a save would store the scene as part of the preset.
TEST_F(DemoEngine, TheStateDumpShowsEditsAndTheLiveSceneWithoutStoringIt) {
  sendFrame(a.commands.moduleOn(1).value());
  EXPECT_TRUE(*state(send({0x12, 0x41})).moduleStates.find("FX1"));
  // Maps a block to its state: FX1 off against the edit, FX2 on and RVB off against the template.
  // Blocks not in the map keep what the edit buffer says.
  engine.sceneOverrides = [] { return std::map<int, bool>{{1, false}, {6, true}, {8, false}}; };
  const DecodedPresetState shown = state(send({0x12, 0x41}));
  EXPECT_FALSE(*shown.moduleStates.find("FX1"));
  EXPECT_TRUE(*shown.moduleStates.find("FX2"));
  EXPECT_FALSE(*shown.moduleStates.find("RVB"));
  const DecodedPresetState kept = state(engine.current());
  EXPECT_TRUE(*kept.moduleStates.find("FX1"));
  EXPECT_FALSE(*kept.moduleStates.find("FX2"));
  EXPECT_TRUE(*kept.moduleStates.find("RVB"));
}

// Anything the engine cannot use gets the acknowledgement and leaves the edit buffer, selection,
// store, names and globals alone. Most rows are known commands that end too soon; the effect
// select, for one, has 13 of its 14 bytes.
TEST_F(DemoEngine, ShortAndUnknownWritesAreAcknowledgedWithoutChange) {
  const Bytes rows[] = {
      {0x11, 0x3F},
      {0x11, 0x16, 0x00, 0x01, 0x02},
      {0x11, 0x17, 0x01},
      {0x11, 0x49, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00},
      {0x11, 0x43},
      {0x11, 0x42, 0x01, 0x20, 0x01, 0x00},
      {0x11, 0x44},
      {0x11, 0x47, 0x05, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0xC1, 0x00, 0x00},
      {0x11, 0x4A, 0x03, 0x00, 0x00},
      {0x11, 0x11, 0x02, 0x02, 0x00, 0x00, 0x10, 0x00, 0x00},
      {0x12, 0x30},
  };
  // Switched on so that the short effect select is turned away for its length and not for a
  // missing ability.
  engine.eqModels = true;
  const std::vector<std::string> presets = stored();
  const std::string names = engine.namesDump();
  const std::string globals = engine.globalsFrame();
  for (const Bytes& row : rows) {
    SCOPED_TRACE(hexOf(row));
    EXPECT_EQ(send(row), DemoPresetEngine::kAck);
    EXPECT_EQ(engine.current(), presets[0]);
    EXPECT_EQ(engine.selected(), 0);
  }
  EXPECT_EQ(stored(), presets);
  EXPECT_EQ(engine.namesDump(), names);
  EXPECT_EQ(engine.globalsFrame(), globals);
}

// ---- every kind of edit, read back by the stock decoders ----

TEST_F(DemoEngine, EditsReadBackThroughTheStockDecoders) {
  // Puts DLY right after NR. Block numbers do not follow this order, so later reads still find the
  // delay as block 7.
  const std::string chain = "NR-DLY-FX1-DRV-AMP-IR-EQ-FX2-RVB";
  sendFrame(a.commands.moduleOn(1).value());
  sendFrame(a.commands.moduleOff(2).value());
  sendFrame(a.commands.moduleOff(8).value());
  // Comes before the knob writes, because a change of effect sets the block's knobs to their
  // defaults. Knob 0 then reads 33, while knob 3 stays at 50.
  sendFrame(frameOf(2, 204));
  sendFrame(a.commands.parameterCommand(2, 0, "33").value());
  sendFrame(a.commands.parameterCommand(5, 1, "-12").value());
  sendFrame(a.commands.chainOrderCommand(chain).value());
  sendFrame(a.commands.cloneAmpMode);
  send({0x11, 0x42, 0x01, 0x20, 0x01, 0x00, 72});
  send(QorProtocol::appMessageOfFrame(PresetFieldFrame::build(96)).value());
  // The two masks are different and use bits above the first byte, so swapped switches or a cut to
  // 8 bits would show.
  engine.setFsMask(0, 0x1C2);
  engine.setFsMask(1, 0x001);
  // A delay time off the value table goes in as a float.
  engine.setDlyParam(1, 437.25);

  const std::string dump = send({0x12, 0x41});
  const DecodedPresetState s = state(dump);
  EXPECT_EQ(onBlocks(s), (std::set<std::string>{"NR", "FX1", "AMP", "IR", "EQ", "DLY"}));
  EXPECT_TRUE(s.isCloneMode);
  EXPECT_EQ(s.chainOrder, (std::vector<std::string>{"NR", "DLY", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "RVB"}));
  EXPECT_EQ(s.presetVolume, 72);
  EXPECT_EQ(s.presetBpm, 96);
  EXPECT_EQ(s.fs1Mask, 0x1C2);
  EXPECT_EQ(s.fs2Mask, 0x001);
  EXPECT_EQ(*effects(dump).find(2), 204);
  EXPECT_EQ(value(dump, 2, 0), 33);
  EXPECT_EQ(value(dump, 2, 3), 50);  // Body at its default after the effect change
  EXPECT_EQ(value(dump, 5, 1), -12);
  // Compared exactly, which works because 437.25 has an exact binary form. The service further
  // down reports whole milliseconds, hence 437.
  EXPECT_EQ(value(dump, 7, 1), 437.25);
  // The services see the same.
  EXPECT_EQ(engine.moduleEnable(), 0b010111011);
  // The enable mask just above has bit n for block n: bits 0, 1, 3, 4, 5 and 7 are NR, FX1, AMP,
  // IR, EQ and DLY, whatever the chain order.
  EXPECT_EQ(engine.fsMask(0), 0x1C2);
  EXPECT_EQ(engine.sceneModelOf(2), 204u);
  EXPECT_EQ(engine.dlyTimeMs(), 437);
  EXPECT_NO_THROW(recordOf(engine.current()));
}

// The same frame is sent twice, once before and once after the variant gets its ability. The first
// must change nothing and the second must select the effect, so the ability alone makes the
// difference.
TEST_F(DemoEngine, CustomFirmwareModelsNeedTheVariantsAbility) {
  struct Row {
    const char* what;
    // Switches on the one flag that the row's effect needs.
    std::function<void(DemoPresetEngine&)> able;
    std::int64_t block;
    std::int64_t effect;
  };
  const Row rows[] = {
      {"Ember Crate amp", [](DemoPresetEngine& e) { e.otherPedalModels = true; }, 3, 319},
      {"Ember Crate delay", [](DemoPresetEngine& e) { e.ecDelays = true; }, 7, 712},
      {"Ember Crate modulation", [](DemoPresetEngine& e) { e.ecDelays = true; }, 1, 122},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DemoPresetEngine e(assets(), false, false);
    const std::string frame = frameOf(row.block, row.effect);
    const Bytes m = QorProtocol::appMessageOfFrame(frame).value();
    e.handle(frame, m);
    EXPECT_EQ(e.current(), e.storedPreset(0));
    row.able(e);
    e.handle(frame, m);
    EXPECT_EQ(e.sceneModelOf(static_cast<int>(row.block)), static_cast<std::uint32_t>(row.effect));
  }
}

// Effect selects and knob values in the custom firmware's form are taken only with the matching
// flag: eqModels for block 5 and qorFxModels for the delays.
TEST_F(DemoEngine, QorFormFramesChangeOnlyWhatTheVariantHas) {
  const QorEqModel& cut = *a.qorEqModels.byFxId(552);
  // Without the EQ models, or with a value that is no number, nothing changes. (A value on the
  // stock band grid would be the stock frame itself.)
  EXPECT_EQ(send(qorSelect(5, cut.effectId)), DemoPresetEngine::kAck);
  EXPECT_EQ(send(qorParam(5, 0, 3.3f)), DemoPresetEngine::kAck);
  EXPECT_EQ(engine.current(), engine.storedPreset(0));
  engine.eqModels = true;
  send(qorSelect(5, cut.effectId));
  ASSERT_EQ(engine.sceneModelOf(5), 552u);
  // Kept for comparison: NaN and infinity must leave every byte of the edit buffer as it is.
  const std::string selected = engine.current();
  send(qorParam(5, 0, std::nanf("")));
  send(qorParam(5, 0, INFINITY));
  EXPECT_EQ(engine.current(), selected);
  // A value is snapped to the knob's step; an unknown knob writes the first.
  send(qorParam(5, 0, 3.3f));
  // Compared with the model's own snap(), so the test holds for whatever step the table gives this
  // knob.
  EXPECT_EQ(value(engine.current(), 5, 0), cut.params.front().snap(3.3).toDouble());

  // The custom firmware's delays need the FX models.
  const QorFxModel& tape = *a.qorFxModels.byFxId(752);
  send(qorSelect(7, tape.effectId));
  // The delay selected by the template is still there, since the first select was turned away.
  EXPECT_EQ(engine.sceneModelOf(7), 701u);
  engine.qorFxModels = true;
  send(qorSelect(7, tape.effectId));
  EXPECT_EQ(engine.sceneModelOf(7), 752u);
  EXPECT_EQ(engine.dlyModel(), 10);
}

// ---- global settings ----

TEST_F(DemoEngine, GlobalWritesPatchTheFrameInPlace) {
  // low and high are the pair that names a setting in the written record; value is what the app
  // asks for.
  struct Row {
    int low, high;
    std::int64_t value;
    std::string text;  // the four characters the field then holds; empty: the frame is unchanged
  };
  // A value is stored as one byte whose two halves take a byte each. -20 is 0xEC and reads "0E0C";
  // 75 is 0x4B and reads "040B". -32 is still taken, -33 and -1000 are not, and the pair 7,7 names
  // no setting here.
  const Row rows[] = {
      {1, 3, -20, "0E0C"}, {1, 3, -5, "0F0B"}, {1, 3, -16, "0F00"}, {1, 3, -32, "0E00"},
      {1, 3, -33, ""},     {1, 3, -1000, ""},  {7, 7, 5, ""},       {2, 2, 75, "040B"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.low << "," << row.high << " " << row.value);
    // A new engine for each row, so an earlier write cannot hide one that failed.
    DemoPresetEngine e(assets(), false, false);
    const std::string before = e.globalsFrame();
    const std::string frame = GlobalSettingWriter::dumpRecord(row.low, row.high, row.value);
    EXPECT_EQ(e.handle(frame, QorProtocol::appMessageOfFrame(frame).value()).front(), DemoPresetEngine::kAck);
    if (row.text.empty()) {
      EXPECT_EQ(e.globalsFrame(), before);
      continue;
    }
    // The position counts characters: 10 before the data, then 172 for the pair 1,3 and 100 for
    // the pair 2,2.
    const std::size_t at = row.low == 1 ? 10 + 172 : 10 + 100;
    EXPECT_EQ(e.globalsFrame().substr(at, 4), row.text);
    // The length stays the same because the field is overwritten and nothing is inserted; readers
    // find settings by position.
    EXPECT_EQ(e.globalsFrame().size(), before.size());
  }
  send(QorProtocol::appMessageOfFrame(GlobalSettingWriter::dumpRecord(1, 3, -20)).value());
  EXPECT_EQ(globals().inputLevel, -20);
}

// The brightness is held between 10 and 100 on its way to the stock backlight: 150 gives 100 and 3
// gives 10.
TEST_F(DemoEngine, BrightnessAndPowerOnReachTheStockSettings) {
  struct Row {
    std::int32_t brightness;
    int backlight;
  };
  for (const Row& row : {Row{150, 100}, Row{3, 10}, Row{55, 55}}) {
    engine.noteBrightness(cat({{0x11, 0x11, 0x03, 0x02, 0x00, 0x00}, u32le(static_cast<std::uint32_t>(row.brightness))}));
    EXPECT_EQ(globals().backlight, row.backlight);
  }
  // This message ends before its value, so the backlight stays at the 55 of the last row.
  engine.noteBrightness(Bytes{0x11, 0x11, 0x03, 0x02, 0x00});
  EXPECT_EQ(globals().backlight, 55);
  engine.stockPowerOn();
  EXPECT_EQ(globals().battOnly, 0);
  EXPECT_EQ(globals().powerConfirm, 1);
}

// ---- the store the virtual pedal shares ----

TEST_F(DemoEngine, ReorderMovesPresetsNamesAndTheSelection) {
  // The order covers the 50 user presets. Swapping the first two has to move dump and name
  // together.
  std::vector<int> order;
  for (int i = 0; i < 50; ++i) order.push_back(i);
  std::swap(order[0], order[1]);
  const std::string p01 = engine.storedPreset(0);
  const std::string p02 = engine.storedPreset(1);
  const std::string n01 = engine.nameOf(0);
  const std::string n02 = engine.nameOf(1);
  engine.reorderPresets(order);
  EXPECT_EQ(engine.storedPreset(0), p02);
  EXPECT_EQ(engine.storedPreset(1), p01);
  EXPECT_EQ(names().at(PresetRef{PresetBank::user, 1}), n02);
  EXPECT_EQ(names().at(PresetRef{PresetBank::user, 2}), n01);
  // The selection follows the preset and not the position: P01 was selected, now sits at index 1,
  // and is still in the edit buffer.
  EXPECT_EQ(engine.selected(), 1);
  EXPECT_EQ(engine.current(), p01);
}

// The whole order is refused if one entry is out of range, repeated or negative, or if its length
// does not fit. Applying part of it would lose one preset and double another.
TEST_F(DemoEngine, AnOrderThatIsNoPermutationChangesNothing) {
  std::vector<int> identity;
  for (int i = 0; i < 50; ++i) identity.push_back(i);
  std::vector<int> outOfRange = identity;
  outOfRange[3] = 50;
  std::vector<int> repeated = identity;
  repeated[3] = 4;
  std::vector<int> negative = identity;
  negative[0] = -1;
  std::vector<int> tooLong;
  // Counts down from 100 to 0, so it differs from the identity almost everywhere and any use of it
  // would show.
  for (int i = 0; i < 101; ++i) tooLong.push_back(100 - i);
  for (const std::vector<int>& order : {outOfRange, repeated, negative, tooLong, std::vector<int>{}}) {
    DemoPresetEngine e(assets(), false, false);
    // Selects index 7 first, because an engine left at 0 would hide a selection reset to 0.
    e.handle(QorProtocol::frames(Bytes{0x11, 0x43, 7}).front(), Bytes{0x11, 0x43, 7});
    const std::string names = e.namesDump();
    std::vector<std::string> before;
    for (int i = 0; i < 100; ++i) before.push_back(e.storedPreset(i));
    e.reorderPresets(order);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(e.storedPreset(i), before[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(e.namesDump(), names);
    EXPECT_EQ(e.selected(), 7);
  }
}

// Storing a record replaces the preset and its name but neither selects it nor reloads the edit
// buffer, so an unsaved edit survives.
TEST_F(DemoEngine, StoredRecordsReplaceUserPresetsOnly) {
  fixtures::PresetRecord r = fixtures::recordOf(a, {{2, 208}, {7, 705}}, a.library);
  r.name = "Stored";
  r.bpm = 133;
  // 0x84 has bits 2 and 7 set, the two blocks given effects above.
  r.onMask = 0x84;
  const Bytes record = r.encode();
  const std::vector<std::string> before = stored();
  engine.storePresetRecord(60, record);
  // 19 bytes are one fewer than the 20 that stand before the preset's data, so the record is
  // ignored, as is the factory index 60.
  engine.storePresetRecord(5, Bytes(record.begin(), record.begin() + 19));
  EXPECT_EQ(stored(), before);

  engine.storePresetRecord(0, record);
  EXPECT_EQ(engine.current(), before[0]);  // the edit buffer stays
  EXPECT_EQ(engine.selected(), 0);
  const std::string& dump = engine.storedPreset(0);
  EXPECT_EQ(dump.substr(0, 22), before[0].substr(0, 22));  // the header is kept
  EXPECT_EQ(state(dump).presetBpm, 133);
  EXPECT_EQ(*effects(dump).find(7), 705);
  EXPECT_EQ(engine.nameOf(0), "Stored");
  // The record read back equals the one stored, byte for byte, so nothing is lost on the way
  // through the dump.
  EXPECT_EQ(engine.presetRecord(0).value(), record);
}

// In NAM mode an effect select on block 5 also sets its eight parameters to fixed starting values.
// Both kinds of write go to the edit buffer and leave the store alone.
TEST_F(DemoEngine, ANamEditChangesOnlyTheEditBuffer) {
  std::vector<Bytes> records;
  for (int i = 0; i < 3; ++i) records.push_back(engine.presetRecord(i).value());
  engine.seedNam(records);
  ASSERT_TRUE(engine.namMode());
  // Three records are repeated through the store, so preset 3 has the data of preset 0. The first
  // 22 characters are left out of the comparison.
  EXPECT_EQ(engine.storedPreset(3).substr(22), engine.storedPreset(0).substr(22));
  const std::string storedBefore = engine.storedPreset(0);
  send(qorSelect(5, 0x10000C1));
  const QorPresetRecord edited = recordOf(engine.current());
  EXPECT_EQ(edited.ids()[5], 0x10000C1u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(edited.param(5, i), (std::array<double, 8>{1, 0, 0, 0, 0, 50, 38, 69}[static_cast<std::size_t>(i)]));
  EXPECT_EQ(engine.storedPreset(0), storedBefore);
  // A knob write takes a value; an index above 7 or no number changes nothing.
  send(qorParam(5, 6, 12.5f));
  const std::string afterKnob = engine.current();
  // Parameters run from 0 to 7, so 8 is the first one refused. NaN and block 10 are refused as
  // well.
  send(qorParam(5, 8, 1.0f));
  send(qorParam(5, 6, std::nanf("")));
  send(qorParam(10, 6, 1.0f));
  EXPECT_EQ(engine.current(), afterKnob);
}

// ---- the services of the virtual pedal ----

TEST_F(DemoEngine, DelayModelTimeAndTempoFallBackWhenTheDumpHasNone) {
  // delayRecord is the id written into the record's delay block, and model is the number
  // dlyModel() should give for it.
  struct Row {
    std::uint32_t delayRecord;
    int model;
  };
  // A stock delay, a custom firmware delay and an id that fits neither; the last gives 0 and no
  // error.
  const Row rows[] = {{fixtures::recordIdOf(a, 7, 705), 4}, {a.qorFxModels.byFxId(753)->effectId, 11}, {0x0B0000EE, 0}};
  for (const Row& row : rows) {
    DemoPresetEngine e(assets(), false, false);
    fixtures::PresetRecord r = fixtures::recordOf(a, {}, a.library);
    r.ids[7] = row.delayRecord;
    e.storePresetRecord(9, r.encode());
    e.select(9);
    EXPECT_EQ(e.dlyModel(), row.model) << row.delayRecord;
  }
  DemoPresetEngine e(assets(), false, false);
  e.storePresetRecord(9, fixtures::recordOf(a, {}, a.library).encode());
  // Just long enough to be taken as a record, with nothing after the first 20 bytes. Selecting it
  // leaves a preset from which tempo, states, masks and effects cannot be read.
  e.storePresetRecord(10, Bytes(20, 0));
  e.select(9);
  EXPECT_EQ(e.dlyFxId(), std::nullopt);
  // Without a delay there is no time to read, so 500 ms is given. The preset without data answers
  // 120 for the tempo in the same way, and 0 for the rest.
  EXPECT_EQ(e.dlyTimeMs(), 500);
  e.select(10);
  EXPECT_EQ(e.tempoBpm(), 120);
  EXPECT_EQ(e.moduleEnable(), 0);
  EXPECT_EQ(e.fsMask(1), 0);
  EXPECT_EQ(e.sceneModelOf(7), 0u);

  // At 140 beats a minute one beat lasts 60,000 / 140, about 428 ms. The call is given both
  // numbers, and the time has to reach the delay's knob 1 as well.
  engine.applyTempo(140, 428);
  EXPECT_EQ(engine.tempoBpm(), 140);
  EXPECT_EQ(engine.dlyTimeMs(), 428);
  EXPECT_EQ(engine.dlyParam(1), 428);
  EXPECT_EQ(engine.sceneBaseOf(7, 0), 30);
  // Five bits for the knobs 0 to 4 of this delay.
  EXPECT_EQ(engine.sceneParamMask(7), 0b11111);
}

// Scene values are worked out from the preset's own knobs. For scene 1, Mix goes from 30 down by a
// fifth of 100 to 10, and Time from 400 down by a quarter of 980 to 155. The low limit for Time is
// 20 + 98 = 118, so it does not come into play.
TEST_F(DemoEngine, SceneSeedsComeFromTheDrvDlyAndRvbBlocks) {
  const std::map<int, QorSceneBlocks> seeds = engine.demoSceneSeeds();
  ASSERT_TRUE(seeds.contains(0));
  ASSERT_TRUE(seeds.contains(50));
  const QorSceneBlocks& p01 = seeds.at(0);
  // An ASSERT, because the pointer is used on the next line.
  ASSERT_NE(p01.find(7), nullptr);
  const QorSceneBlock& delay = *p01.find(7);
  EXPECT_EQ(delay.effectId, 701u);
  EXPECT_TRUE(delay.enabled);
  EXPECT_FALSE(delay.stale);
  EXPECT_EQ(delay.sc1, std::nullopt);
  // Mix 30 and Time 400 (20..1000) a fifth and a quarter of the range down, the tenth-of-range
  // limits holding Mix at 10; F.Back joins them in scene 2.
  EXPECT_EQ(delay.s1, (std::map<int, double>{{0, 10}, {1, 155}}));
  EXPECT_EQ(delay.s2, (std::map<int, double>{{0, 52}, {1, 655}, {2, 65}}));
  const QorSceneBlock& reverb = *p01.find(8);
  // A block may differ in one scene only: the reverb changes in scene 2 and the drive in scene 1,
  // and an empty map means the scene keeps the preset's knobs.
  EXPECT_TRUE(reverb.s1.empty());
  EXPECT_EQ(reverb.s2, (std::map<int, double>{{0, 47}, {1, 62}, {2, 70}}));
  const QorSceneBlock& drive = *p01.find(2);
  EXPECT_EQ(drive.s1.size(), 2u);
  EXPECT_TRUE(drive.s2.empty());

  // A P01 without DRV, DLY and RVB is left out.
  engine.storePresetRecord(0, fixtures::recordOf(a, {{1, 101}, {3, 301}}, a.library).encode());
  // Index 50 still has its seeds, so leaving out one preset does not stop the others.
  const std::map<int, QorSceneBlocks> without = engine.demoSceneSeeds();
  EXPECT_FALSE(without.contains(0));
  EXPECT_TRUE(without.contains(50));
}

// P01 is the first candidate: its delay gets knob 3 set to 1 and knob 1 set to 8. The edit buffer
// must follow, because P01 is the selected preset.
TEST_F(DemoEngine, TheTempoDemoSyncsTheFirstSyncableDelay) {
  engine.seedTempoV3Demo();
  EXPECT_EQ(value(engine.storedPreset(0), 7, 3), 1);
  EXPECT_EQ(value(engine.storedPreset(0), 7, 1), 8);
  EXPECT_EQ(engine.current(), engine.storedPreset(0));

  // With no syncable delay among P01-P50 nothing changes.
  DemoPresetEngine e(assets(), false, false);
  // Delay 702 is put into all the user presets, so the search runs through them without finding
  // one it can sync.
  const Bytes slap = fixtures::recordOf(a, {{7, 702}}, a.library).encode();
  for (int i = 0; i < 50; ++i) e.storePresetRecord(i, slap);
  std::vector<std::string> before;
  for (int i = 0; i < 100; ++i) before.push_back(e.storedPreset(i));
  e.seedTempoV3Demo();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(e.storedPreset(i), before[static_cast<std::size_t>(i)]);
}

// The knob is read from the amp in preset index 1, which is P02 with amp 308 in the built-in
// store.
TEST_F(DemoEngine, TheDemoKnobIsTheAmpsVolumeOfP02) {
  struct Row {
    std::int64_t amp;
    std::optional<int> knob;
  };
  for (const Row& row : {Row{308, 5}, Row{0, std::nullopt}}) {
    DemoPresetEngine e(assets(), false, false);
    // An amp of 0 in the row stands for a record without an amp; there is then no knob to report,
    // and the answer is nullopt.
    if (row.amp == 0) e.storePresetRecord(1, fixtures::recordOf(a, {}, a.library).encode());
    EXPECT_EQ(e.demoKnobOf(), row.knob);
  }
}

// The load is a sum over the blocks, and each share depends on the effect and on whether the block
// is on.
TEST_F(DemoEngine, LoadPointsFollowTheBlocksEffectsAndStates) {
  DemoPresetEngine ec(assets(), false, true);
  ec.qorFxModels = true;
  // The ability has to be set first, or the selects would be acknowledged without any effect and
  // the load would miss them.
  ec.handle(QorProtocol::frames(qorSelect(7, a.qorFxModels.byFxId(753)->effectId)).front(),
            qorSelect(7, a.qorFxModels.byFxId(753)->effectId));
  ec.handle(QorProtocol::frames(qorSelect(8, a.qorFxModels.byFxId(852)->effectId)).front(),
            qorSelect(8, a.qorFxModels.byFxId(852)->effectId));
  EXPECT_NEAR(ec.ecQorFxLoadPts(), 8.46 + 20.55, 1e-9);
  const std::string off = a.commands.moduleOff(7).value();
  ec.handle(off, QorProtocol::appMessageOfFrame(off).value());
  // A block that is off still costs a little: the delay falls from 8.46 to 0.31, not to 0. The
  // reverb's 20.55 is unchanged.
  EXPECT_NEAR(ec.ecQorFxLoadPts(), 0.31 + 20.55, 1e-9);

  engine.ecDelays = true;
  sendFrame(frameOf(1, 122));
  sendFrame(a.commands.moduleOn(1).value());
  // FX2 is off in the first template and is left so, so effect 119 adds only its 0.13, while FX1
  // is switched on and adds 16.9.
  sendFrame(frameOf(6, 119));
  EXPECT_NEAR(engine.ecModsLoadPts(), 16.9 + 0.13, 1e-9);
  // The two sums are separate; the modulations counted above add nothing to this one.
  EXPECT_EQ(engine.ecQorFxLoadPts(), 0);
}

// ---- routing ----

TEST(DemoPresetEngineOwns, TheStockFramesAndNothingElse) {
  struct Row {
    Bytes message;
    bool owned;
  };
  // Most messages are told apart by their first two bytes. 11 11 is shared: followed by 03 02 it
  // is not the engine's, but 02 02 is, and so is a message that ends after 03. An empty message or
  // a single byte is not owned.
  const Row rows[] = {
      {{0x12, 0x10}, true},  {{0x12, 0x40}, true},  {{0x12, 0x41}, true},  {{0x12, 0x43}, true},
      {{0x12, 0x30}, false}, {{0x12, 0x2A}, false}, {{0x11, 0x11, 0x02, 0x02}, true},
      {{0x11, 0x11, 0x03, 0x02}, false}, {{0x11, 0x11, 0x03}, true}, {{0x11, 0x16}, true},
      {{0x11, 0x17}, true},  {{0x11, 0x3F}, true},  {{0x11, 0x42}, true},  {{0x11, 0x43}, true},
      {{0x11, 0x44}, true},  {{0x11, 0x47}, true},  {{0x11, 0x48}, true},  {{0x11, 0x49}, true},
      {{0x11, 0x4A}, true},  {{0x11, 0x4D}, false}, {{0x11, 0x34}, false}, {{0x11, 0x4F}, false},
      {{0x14, 0x08}, false}, {{0x11}, false},       {{}, false},
  };
  for (const Row& row : rows) EXPECT_EQ(DemoPresetEngine::owns(row.message), row.owned) << hexOf(row.message);
}

}  // namespace
}  // namespace zumbralo
