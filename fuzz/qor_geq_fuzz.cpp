// Global EQ replies (12 3A, 12 18 00, 12 18 01) as the pedal sends them, read against EQ models
// that include a knob beyond the payload's eight positions: each reader gives a value or refuses
// with a FormatError; a state read back encodes to a payload that reads back to the same state,
// and a slot reply rebuilt from its value is the reply's first part.
#include <algorithm>
#include <cstdint>
#include <span>

#include "zumbralo/qor/qor_geq.h"

namespace {

using namespace zumbralo;

QorEqParam knob(const char* name, std::int64_t algId, Number min, Number max, Number step, Number byDefault) {
  return {name, algId, min, max, step, byDefault, "db", {}, std::nullopt};
}

const QorEqModels& models() {
  static const QorEqModels table = [] {
    QorEqModels t;
    QorEqModel studio;
    studio.fxId = 551;
    studio.key = "studio";
    studio.params = {knob("Bass", 0, -12, 12, 0.5, 0), knob("Mid Freq", 1, -50, 50, 1, 0),
                     knob("Mid", 2, -12, 12, 0.5, 0),   knob("Q", 3, -50, 50, 1, 0),
                     knob("Treble", 4, -12, 12, 0.5, 0), knob("Vol", 5, 0, 100, 1, 50),
                     knob("Low Cut", 6, 0, 100, 1, 0),   knob("High Cut", 7, 0, 100, 1, 100)};
    QorEqModel tilt;
    tilt.fxId = 554;
    tilt.key = "tilt";
    tilt.params = {knob("Tilt", 0, -12, 12, 0.5, 0), knob("Pivot", 1, -50, 50, 1, 0), knob("Vol", 5, 0, 100, 1, 50),
                   knob("Air", 9, -12, 12, 0.5, 0)};
    QorEqModel cut;
    cut.fxId = 552;
    cut.key = "cut24";
    cut.params = {knob("24dB", 0, 0, 1, 1, 1), knob("Vol", 5, 0, 100, 1, 50), knob("Low Cut", 6, 0, 100, 1, 38),
                  knob("High Cut", 7, 0, 100, 1, 69)};
    t.models = {studio, tilt, cut};
    return t;
  }();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> reply(data, size);
  try {
    const QorGeqState state = parseQorGeqReply(reply, models());
    if (decodeQorGeqPayload(qorGeqPayloadOf(state, models()), models()) != state) __builtin_trap();
  } catch (const FormatError&) {
  }
  try {
    const QorGeqSlotsInfo info = parseQorGeqSlotsInfo(reply);
    if (parseQorGeqSlotsInfo(buildQorGeqSlotsInfoReply(info)) != info) __builtin_trap();
  } catch (const FormatError&) {
  }
  try {
    const QorGeqSlotReply slot = parseQorGeqSlotReply(reply);
    const Bytes rebuilt = buildQorGeqSlotReply(slot.slot, slot.value);
    if (rebuilt.size() > size || !std::equal(rebuilt.begin(), rebuilt.end(), data)) __builtin_trap();
  } catch (const FormatError&) {
  }
  return 0;
}
