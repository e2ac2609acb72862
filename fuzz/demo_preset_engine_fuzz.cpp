// The simulated stock pedal's intake: any frame text with any message, the app's ready-made
// stock frames, records and orders written by the virtual pedal, and the services it calls, in
// any sequence on any family and abilities. The engine answers every frame with exactly one
// frame, patches its texts in place (the names dump and the global-settings frame never change
// length, nor does the edit buffer except when a preset is selected, a record is stored or a
// NAM edit re-encodes it), and throws only the record codec's FormatError of a NAM edit. A
// footswitch mask written reads back.
//
// Input: byte 0 picks the family (bit 0 Ember Crate, bit 1 Torvane 2) and byte 1 the abilities
// (one bit each: EQ models, FX models, pitch models, stereo chorus, tempo 3, the other pedal's
// models, Ember Crate delays, Qor FX models). Then records [kind][length lo][length hi][bytes]:
// kind % 6 = 0 an app message framed as the app frames it, 1 the bytes as a frame text (its
// message as the link reads it), 2 a stock frame of the command library by the first two bytes,
// 3 a record stored in slot byte 0 (the rest), 4 an order of the bytes, 5 a service call by
// byte 0 with the rest as its arguments.
#include <algorithm>
#include <bit>
#include <map>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/shipped_assets.h"
#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/state_dump_decoders.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/demo/demo_preset_engine.h"

namespace {

using namespace zumbralo;
using fuzz::require;

std::shared_ptr<const DataAssets> assets() {
  return std::shared_ptr<const DataAssets>(&fuzz::shippedAssets(), [](const DataAssets*) {});
}

// Every ready-made frame the app may send the stock engine.
const std::vector<std::string>& stockFrames() {
  static const std::vector<std::string> frames = [] {
    const CommandLibrary& c = fuzz::shippedAssets().commands;
    std::vector<std::string> out = {c.cloneAmpMode, c.factoryAmpMode};
    for (const auto& [block, f] : c.moduleStates) {
      out.push_back(f.on);
      out.push_back(f.off);
    }
    for (const auto& [block, effects] : c.effectTypes) {
      for (const auto& [id, f] : effects) out.push_back(f);
    }
    for (const auto& [block, keys] : c.parameters) {
      for (const auto& [key, values] : keys) {
        for (const auto& [text, f] : values) out.push_back(f);
      }
    }
    for (const auto& [name, f] : c.chainOrderCommands) out.push_back(f);
    for (const auto& [name, values] : c.globalCommands) {
      for (const auto& [v, f] : values) out.push_back(f);
    }
    for (const auto& [bank, presets] : c.presetCommands) {
      for (const auto& [label, f] : presets) out.push_back(f);
    }
    return out;
  }();
  return frames;
}

std::uint32_t u32Of(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(at + i < b.size() ? b[at + i] : 0) << (8 * i);
  return v;
}

void handle(DemoPresetEngine& engine, const std::string& hex, const Bytes& message) {
  const std::size_t current = engine.current().size();
  const std::size_t names = engine.namesDump().size();
  const std::size_t globals = engine.globalsFrame().size();
  const bool nam = engine.namMode();
  std::vector<std::string> replies;
  try {
    replies = engine.handle(hex, message);
  } catch (const FormatError&) {
    require(nam, "only a NAM edit refuses a record");
    return;
  }
  require(replies.size() == 1, "one reply to every frame");
  require(QorProtocol::appMessageOfFrame(replies.front()).has_value(), "the reply is a frame");
  require(engine.namesDump().size() == names, "the names dump keeps its length");
  require(engine.globalsFrame().size() == globals, "the global-settings frame keeps its length");
  const bool select = message.size() >= 2 && message[0] == 0x11 && message[1] == 0x43;
  if (!select && !nam) require(engine.current().size() == current, "an edit patches the buffer in place");
  if (message == Bytes{0x12, 0x41} && !engine.sceneOverrides) require(replies.front() == engine.current(), "12 41 is the buffer");
}

void service(DemoPresetEngine& engine, const Bytes& args) {
  const std::uint8_t op = args.empty() ? 0 : args[0];
  const Bytes rest = args.empty() ? Bytes{} : Bytes(args.begin() + 1, args.end());
  switch (op % 9) {
    case 0: {
      const int fs = rest.empty() ? 0 : rest[0] & 1;
      const int mask = static_cast<int>(u32Of(rest, 1) & 0xFFFF);
      engine.setFsMask(fs, mask);
      if (engine.current().size() >= 2 * 959) require(engine.fsMask(fs) == mask, "a footswitch mask reads back");
      break;
    }
    case 1: engine.applyTempo(static_cast<int>(u32Of(rest, 0)), std::bit_cast<float>(u32Of(rest, 4))); break;
    case 2: engine.setDlyParam(rest.empty() ? 0 : rest[0], std::bit_cast<float>(u32Of(rest, 1))); break;
    case 3: engine.seedTempoV3Demo(); break;
    case 4: {
      std::vector<Bytes> records;
      for (std::size_t at = 0; at < rest.size(); at += 40) records.emplace_back(rest.begin() + static_cast<std::ptrdiff_t>(at), rest.begin() + static_cast<std::ptrdiff_t>(std::min(rest.size(), at + 40)));
      if (records.empty()) {
        for (int i = 0; i < 3; ++i) records.push_back(engine.presetRecord(i).value());
      }
      engine.seedNam(records);
      break;
    }
    case 5: engine.noteBrightness(rest); break;
    case 6: engine.select(static_cast<int>(static_cast<std::int32_t>(u32Of(rest, 0)))); break;
    case 7: engine.setCloneMode(!rest.empty() && rest[0] & 1); break;
    default:
      (void)engine.demoSceneSeeds();
      (void)engine.demoKnobOf();
      (void)engine.ecQorFxLoadPts();
      (void)engine.ecModsLoadPts();
      (void)engine.sceneBaseOf(rest.empty() ? 0 : rest[0] % 10, rest.size() > 1 ? rest[1] % 8 : 0);
      (void)engine.dlyModel();
      (void)engine.tempoBpm();
      (void)engine.dlyTimeMs();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Seeding takes far longer than most inputs run; every input starts from a copy of its
  // family's freshly seeded engine, which is what a new engine would be.
  static std::map<int, DemoPresetEngine> fresh;
  const int family = data[0] & 3;
  if (!fresh.contains(family)) fresh.emplace(family, DemoPresetEngine(assets(), (family & 2) != 0, (family & 1) != 0));
  DemoPresetEngine engine = fresh.at(family);
  const std::uint8_t abilities = data[1];
  engine.eqModels = abilities & 1;
  engine.fxModels = abilities & 2;
  engine.pitchModels = abilities & 4;
  engine.chorusStereo = abilities & 8;
  engine.tempoV3 = abilities & 16;
  engine.otherPedalModels = abilities & 32;
  engine.ecDelays = abilities & 64;
  if (abilities & 128) engine.qorFxModels = true;

  std::size_t at = 2;
  while (at + 3 <= size) {
    const std::uint8_t kind = data[at];
    const std::size_t length = data[at + 1] | (data[at + 2] << 8);
    at += 3;
    const Bytes bytes(data + at, data + std::min(size, at + length));
    at += bytes.size();
    switch (kind % 6) {
      case 0:
        if (!bytes.empty() && bytes.size() <= 19) handle(engine, QorProtocol::frames(bytes).front(), bytes);
        break;
      case 1: {
        const std::string text(bytes.begin(), bytes.end());
        std::optional<Bytes> message;
        try {
          message = QorProtocol::appMessageOfFrame(text);
        } catch (const FormatError&) {
        }
        handle(engine, text, message.value_or(Bytes{}));
        break;
      }
      case 2: {
        const std::string& frame = stockFrames()[u32Of(bytes, 0) % stockFrames().size()];
        handle(engine, frame, QorProtocol::appMessageOfFrame(frame).value());
        break;
      }
      case 3:
        engine.storePresetRecord(bytes.empty() ? 0 : bytes[0] % 110, bytes.empty() ? Bytes{} : Bytes(bytes.begin() + 1, bytes.end()));
        break;
      case 4: {
        const std::vector<int> order(bytes.begin(), bytes.end());
        engine.reorderPresets(order);
        break;
      }
      default: service(engine, bytes); break;
    }
  }
  // Whatever the store holds, every preset gives its record, and the decoders read the buffer.
  for (int i = 0; i < DemoPresetEngine::kPresets; ++i) require(engine.presetRecord(i).has_value(), "every preset has a record");
  (void)PresetStateDecoder(fuzz::shippedAssets().modules).decode(engine.current());
  return 0;
}
