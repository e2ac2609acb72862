// The live readouts and pushes of a custom-firmware pedal (battery, DSP load, stomp, tap tempo,
// footswitch and parameter pushes): every parser refuses with a FormatError or gives nothing,
// or gives a value that its builder writes back to a reply with the same value.
#include <cmath>
#include <cstdint>
#include <span>

#include "zumbralo/qor/qor_readouts.h"

namespace {

using namespace zumbralo;

// Parsing the built reply gives the same reply again (float fields may hold NaN, which no
// value compares equal to, so the bytes are compared).
template <typename Parse, typename Build>
void expectStableReply(std::span<const std::uint8_t> reply, Parse parse, Build build) {
  try {
    const Bytes first = build(parse(reply));
    if (build(parse(first)) != first) __builtin_trap();
  } catch (const FormatError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> reply(data, size);
  try {
    const QorBattery battery = parseQorBattery(reply);
    if (parseQorBattery(buildQorBatteryReply(battery)) != battery) __builtin_trap();
    (void)battery.tooltip();
    (void)battery.toString();
  } catch (const FormatError&) {
  }
  try {
    const QorDspLoad load = parseQorDspLoad(reply);
    (void)qorDspWarnNext(false, load);
    (void)load.m4MaxPercent();
  } catch (const FormatError&) {
  }
  expectStableReply(reply, parseQorDspLoad, buildQorDspLoadReply);
  try {
    const QorStompInfo stomp = parseQorStompInfo(reply);
    if (parseQorStompInfo(buildQorStompInfoReply(stomp)) != stomp) __builtin_trap();
    (void)qorStompMaskNames(stomp.fs1Mask);
    (void)qorStompEffective(stomp.fs1Mask, stomp.fs2Mask, stomp.capacity);
  } catch (const FormatError&) {
  }
  // A reply with sync flags names its division by the synced note: one build settles it.
  expectStableReply(reply, parseQorTapInfo, buildQorTapInfoReply);

  if (const auto push = parseQorStompFsPush(reply)) {
    const auto again = parseQorStompFsPush(buildQorStompFsPush(push->fs, push->module));
    if (!again || again->fs != push->fs || again->module != push->module || again->on) __builtin_trap();
  }
  if (const auto notify = parseParamNotify(reply)) {
    const auto again = parseParamNotify(buildParamNotify(notify->index, notify->value));
    if (!again || again->index != notify->index || again->block != 7) __builtin_trap();
    if (!std::isnan(notify->value) && again->value != notify->value) __builtin_trap();
  }
  return 0;
}
