// The frame choice of a parameter edit and a model choice, with values from preset files and
// from the pedal: any block, effect id, alg id, value and gates give a frame or none without
// throwing, nothing for a value that is not a number, and every frame is one 11 48 parameter
// write (or, for a model choice, one 11 47 select) of that block with a finite value.
//
// Input: block (signed byte); effect: 0 none, F0..FF then a 32-bit little-endian id, any other
// byte an id of the shipped tables by position; alg id (signed byte); the value as a 64-bit
// little-endian IEEE double; two bytes of gates (chorus stereo, EQ models, extras given, extras,
// four layout flags, FX models, pitch models, Ember Crate, synced, tempo version 3).
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/shipped_assets.h"
#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/qor/qor_frame_choice.h"
#include "zumbralo/protocol/qor_protocol.h"

using namespace zumbralo;

namespace {

const std::vector<std::int64_t>& knownIds(const DataAssets& assets) {
  static const std::vector<std::int64_t> ids = [&assets] {
    std::vector<std::int64_t> all;
    for (const EffectDefinition& d : assets.library.effects()) all.push_back(d.id);
    for (const QorFxModel& m : assets.qorFxModels.models()) all.push_back(m.fxId);
    return all;
  }();
  return ids;
}

std::uint32_t u32At(const Bytes& m, std::size_t at) {
  return std::uint32_t{m[at]} | std::uint32_t{m[at + 1]} << 8 | std::uint32_t{m[at + 2]} << 16 |
         std::uint32_t{m[at + 3]} << 24;
}

// The frame is one app message of 14 bytes, 11 `op`, for the block; a write's value is finite.
void requireMessageOf(const std::string& frame, std::uint8_t op, int block) {
  const std::optional<Bytes> message = QorProtocol::appMessageOfFrame(frame);
  fuzz::require(message.has_value(), "a frame that is not a frame");
  fuzz::require(message->size() == 14, "a message of another length than 14");
  fuzz::require((*message)[0] == 0x11 && (*message)[1] == op, "another message than the one asked for");
  fuzz::require(u32At(*message, 2) == static_cast<std::uint32_t>(block), "a frame for another block");
  if (op == 0x47) {
    fuzz::require(u32At(*message, 6) == static_cast<std::uint32_t>(block), "a select naming two blocks");
  } else {
    const float value = std::bit_cast<float>(u32At(*message, 10));
    fuzz::require(std::isfinite(value), "a value that is not finite");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const DataAssets& assets = fuzz::shippedAssets();
  fuzz::FuzzInput in(data, size);
  const int block = static_cast<std::int8_t>(in.byte());
  std::optional<std::int64_t> effect;
  const std::uint8_t pick = in.byte();
  if (pick >= 0xF0) {
    const Bytes raw = in.bytes(4);
    std::uint32_t id = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) id |= std::uint32_t{raw[i]} << (8 * i);
    effect = static_cast<std::int32_t>(id);
  } else if (pick != 0) {
    const auto& ids = knownIds(assets);
    effect = ids[(pick - 1) % ids.size()];
  }
  const std::int64_t algId = static_cast<std::int8_t>(in.byte());
  std::uint64_t bits = 0;
  const Bytes raw = in.bytes(8);
  for (std::size_t i = 0; i < raw.size(); ++i) bits |= std::uint64_t{raw[i]} << (8 * i);
  const double value = std::bit_cast<double>(bits);
  const unsigned gates = in.byte() | unsigned{in.byte()} << 8;
  const auto gate = [gates](int bit) { return (gates >> bit & 1) != 0; };
  const std::optional<bool> extras = gate(2) ? std::optional<bool>(gate(3)) : std::nullopt;
  const QorFxLayout layout{gate(4), gate(5), gate(6), gate(7)};

  const std::optional<std::string> frame = parameterFrame(assets, block, effect, algId, value, gate(0), gate(1),
                                                          extras, layout, gate(8), gate(9), gate(10), gate(11),
                                                          gate(12));
  if (std::isnan(value)) fuzz::require(!frame, "a frame for a value that is not a number");
  if (frame) requireMessageOf(*frame, 0x48, block);

  if (effect) {
    const std::optional<std::string> select = effectTypeFrame(assets, block, *effect, gate(1), gate(8), gate(9));
    if (select) requireMessageOf(*select, 0x47, block);
  }
  return 0;
}
