/*
 * Carries out the Qor requests and writes as coroutines over one QorSession. A read builds its
 * message, awaits the reply through request() and hands it to a parser by way of parsed(), so a
 * missing or refused reply ends up as an empty optional. A plain write builds its message first,
 * sends it through plainWrite() and logs the outcome together with a short description. detect()
 * combines the long-name replies and the info reply into one set of capabilities, and the info is
 * asked for even when the names stayed silent. The free functions at the end build on QorOps:
 * rename and delete prepare a plan for runPlan(), the footswitch groups become a series of single
 * writes. The time-outs and the number of tries are public fields read at the time of use, so a
 * change applies to later requests.
 */
#include "zumbralo/qor/qor_ops.h"

#include <algorithm>
#include <utility>

#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

// Bits of the info's caps word that detect() tests itself; the readable list in its log line comes
// from QorCap::describe instead.
constexpr std::uint32_t kCapsLongNames = 0x1;
constexpr std::uint32_t kCaps10Ir = 0x2;
constexpr std::uint32_t kCaps10Clone = 0x4;

std::string hexByte(std::uint8_t b) {
  const std::uint8_t one[] = {b};
  return SysexChunkUpload::hex(one);
}

// Takes the lowest four bits first and puts each digit in front, without padding: 0x2A gives "a",
// then "2a". The do-while runs once even for 0, which therefore gives "0" and not an empty text.
std::string lowerHex(std::uint32_t value) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return text;
}

// The separator depends on whether the output has text yet, not on the position in the list: {"a",
// "b"} with ", " gives "a, b", while an empty first entry leaves no separator behind.
std::string joined(const std::vector<std::string>& texts, const std::string& separator) {
  std::string out;
  for (const std::string& t : texts) {
    if (!out.empty()) out += separator;
    out += t;
  }
  return out;
}

// The long and the stock name lists have separate op bytes per kind. The parsers get the same op,
// so request and parser have to take it from the same function.
std::uint8_t longNamesOp(QorKind kind) { return kind == QorKind::ir ? 0x28 : 0x29; }
std::uint8_t stockNamesOp(QorKind kind) { return kind == QorKind::ir ? 0x20 : 0x24; }

// The value a parser reads from the reply, or nothing when there is no reply or the parser
// refuses it (after the log line, when the read has one).
template <typename Parse>
auto parsed(const std::optional<Bytes>& reply, Parse parse, const std::function<void(const std::string&)>& log,
            const std::string& logPrefix) -> std::optional<decltype(parse(*reply))> {
  // An empty optional has to leave before the parser, which dereferences it.
  if (!reply) return std::nullopt;
  try {
    return parse(*reply);
  } catch (const FormatError& e) {
    // An empty prefix means that a refused reply is dropped without a log line. Only FormatError
    // becomes an empty result; another exception passes through to the awaiting caller.
    if (!logPrefix.empty() && log) log(logPrefix + e.what());
    return std::nullopt;
  }
}

const char* const kBlockNames[] = {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB", "CLONE"};

// A number outside 0..9 takes the nearest name instead of reading past the table: -1 gives "NR",
// 12 gives "CLONE". The result serves texts only; messages are built from the unclamped number.
std::string blockName(int slot) { return kBlockNames[std::clamp(slot, 0, 9)]; }

}  // namespace

std::string QorSettingStatus::describe(int code) {
  switch (code) {
    case 0: return "ok";
    case 1: return "unknown id";
    case 2: return "value out of range";
    default: return "status " + std::to_string(code);
  }
}

// The session, clock and log are taken over by move. The generator is tested before it is moved
// from, and an empty one is replaced, so random_ is set from one of the two sources.
QorOps::QorOps(QorSession session, std::shared_ptr<Clock> clock, QorOpsOptions options)
    : session_(std::move(session)),
      clock_(std::move(clock)),
      log_(std::move(options.log)),
      random_(options.random ? std::move(options.random) : qorDefaultRandom()) {
  // Without timing the defaults of the public fields stay in force; with it all three are replaced
  // together. `tries` is not part of the timing and keeps its own default.
  if (options.timing) {
    probeTimeout = options.timing->probe;
    longNameTimeout = options.timing->longNameProbe;
    uploadSettle = options.timing->uploadSettle;
  }
}

void QorOps::log(const std::string& line) const {
  // Calling an empty std::function throws, so the missing log of a caller has to be caught here.
  if (log_) log_(line);
}

QCoro::Task<std::optional<Bytes>> QorOps::request(Bytes message, Bytes prefix, std::optional<Millis> timeout) {
  co_return co_await session_.request(std::move(message), std::move(prefix), timeout);
}

// ---- detection ----

QCoro::Task<QorDetection> QorOps::detect() {
  QorDetection detection;
  bool answered = false;
  // The IR list comes first because its silence decides whether the clone list is asked for at
  // all. Only silence ends the loop: an unreadable IR reply is logged and the clone names are
  // still requested.
  for (const QorKind kind : {QorKind::ir, QorKind::clone}) {
    const std::uint8_t op = longNamesOp(kind);
    const std::string probe = "probe 12 " + hexByte(op) + ": ";
    const Bytes names = QorProtocol::namesRequest(kind, true);
    // The request bytes double as the prefix handed to the session, as in the reads further down.
    const std::optional<Bytes> reply = co_await request(names, names, probeTimeout);
    if (!reply) {
      log(probe + "no reply");
      // A pedal that ignores the IR names ignores the clone names too.
      if (kind == QorKind::ir) break;
      continue;
    }
    try {
      std::vector<QorSlotName> read = QorProtocol::parseLongNames(*reply, op);
      // The count has to be logged before the list is moved into the detection on the next line.
      log(probe + std::to_string(read.size()) + " " + label(kind) + " names (Qor long names)");
      detection.names[kind] = std::move(read);
      // One readable list of either kind is enough to count long names as present; a reply that
      // fails to parse does not set this.
      answered = true;
    } catch (const FormatError& e) {
      log(probe + "bad reply (" + e.what() + ")");
    }
  }

  // Stays empty on silence or an unreadable reply; detection then goes on with what the names
  // showed.
  std::optional<QorInfo> info;
  const Bytes infoRequest = qorInfoRequest();
  const std::optional<Bytes> reply = co_await request(infoRequest, infoRequest, probeTimeout);
  if (!reply) {
    log("probe 12 2A: no reply (no Qor settings protocol)");
  } else {
    try {
      info = parseQorInfo(*reply);
      const DeviceModel family = qorInfoFamily(*info);
      std::string line = "probe 12 2A: " + info->version + " (proto " + std::to_string(info->protocolVersion) +
                         ") caps 0x" + lowerHex(info->caps) + " [" +
                         joined(QorCap::describe(info->caps, family == DeviceModel::torvane2,
                                                 family == DeviceModel::emberCrate),
                                ", ") +
                         "]";
      // The second capability word appears in the line only when it has a bit set.
      if (info->caps2 != 0) {
        line += " caps2 0x" + lowerHex(info->caps2) + " [" + joined(QorCap2::describe(info->caps2), ", ") + "]";
      }
      log(line);
    } catch (const FormatError& e) {
      log(std::string("probe 12 2A: unusable reply (") + e.what() + ")");
    }
  }

  // Without an info no capability bit counts, so the results below rest on the name lists alone.
  // The copy also keeps the bits available after the info is moved away.
  const std::uint32_t caps = info ? info->caps : 0;
  // A name list that was read outranks the capability bit, and the bit outranks the default of 5.
  // With caps 0x2 and no lists, IR gets 10 slots and clones 5; a list of 7 names gives 7 whatever
  // the bit says. The clamp keeps the count within 5..10, so an empty list still gives 5.
  auto slotCount = [&](QorKind kind, std::uint32_t tenBit) {
    const auto it = detection.names.find(kind);
    const int count = it != detection.names.end() ? static_cast<int>(it->second.size()) : (caps & tenBit) ? 10 : 5;
    return std::clamp(count, 5, 10);
  };
  detection.caps.longNames = answered || (caps & kCapsLongNames) != 0;
  detection.caps.irSlots = slotCount(QorKind::ir, kCaps10Ir);
  detection.caps.cloneSlots = slotCount(QorKind::clone, kCaps10Clone);
  detection.caps.info = std::move(info);
  co_return detection;
}

// Repeats the request until a reply comes or `tries` runs out. A reply ends the loop even when it
// cannot be parsed: `answered` is then true and `names` empty, which lets a caller tell silence
// from an unreadable list. With the defaults, three silent tries wait 3 x 2500 ms = 7.5 s in
// time-outs. With `tries` below 1 nothing is sent and the result is unanswered.
QCoro::Task<QorOps::LongNamesCheck> QorOps::longNamesChecked(QorKind kind) {
  const std::uint8_t op = longNamesOp(kind);
  const Bytes names = QorProtocol::namesRequest(kind, true);
  for (int i = 1; i <= tries; ++i) {
    // Taken anew for each try, so the logged milliseconds cover the successful try and not the
    // waits before it.
    const Millis started = clock_->now();
    const std::optional<Bytes> reply = co_await request(names, names, longNameTimeout);
    if (reply) {
      // A reply on the first try is the normal case and leaves no log line.
      if (i > 1) {
        log("probe 12 " + hexByte(op) + ": reply on try " + std::to_string(i) + " (" +
            std::to_string((clock_->now() - started).count()) + " ms)");
      }
      LongNamesCheck check{true, std::nullopt};
      try {
        check.names = QorProtocol::parseLongNames(*reply, op);
      } catch (const FormatError&) {
      }
      co_return check;
    }
    log("probe 12 " + hexByte(op) + ": no reply within " + std::to_string(longNameTimeout.count()) + " ms (try " +
        std::to_string(i) + "/" + std::to_string(tries) + ")");
  }
  co_return LongNamesCheck{};
}

// True for an unreadable reply as well, since it asks only whether the pedal answered.
QCoro::Task<bool> QorOps::probeLongNames(QorKind kind) { co_return (co_await longNamesChecked(kind)).answered; }

// ---- reads ----

QCoro::Task<std::optional<QorInfo>> QorOps::readInfo() {
  const Bytes message = qorInfoRequest();
  co_return parsed(co_await request(message, message), parseQorInfo, log_, "");
}

QCoro::Task<std::optional<QorBattery>> QorOps::readBattery() {
  const Bytes message = qorBatteryRequest();
  co_return parsed(co_await request(message, message), parseQorBattery, log_, "");
}

QCoro::Task<std::optional<QorDspLoad>> QorOps::readDspLoad() {
  const Bytes message = qorDspLoadRequest();
  co_return parsed(co_await request(message, message), parseQorDspLoad, log_, "");
}

QCoro::Task<std::optional<QorTapInfo>> QorOps::readTapInfo() {
  const Bytes message = qorTapInfoRequest();
  co_return parsed(co_await request(message, message), parseQorTapInfo, log_, "");
}

QCoro::Task<std::optional<QorStompInfo>> QorOps::readStompInfo() {
  const Bytes message = qorStompInfoRequest();
  co_return parsed(co_await request(message, message), parseQorStompInfo, log_, "");
}

// Passes its own time-out of 600 ms instead of leaving it empty as the other reads do.
QCoro::Task<std::optional<QorTunerReading>> QorOps::readTuner() {
  const Bytes message = qorTunerReadRequest();
  co_return parsed(co_await request(message, message, kTunerTimeout), parseQorTunerReply, log_, "12 3F: ");
}

QCoro::Task<std::optional<QorPresetOrder>> QorOps::readPresetOrder() {
  const Bytes message = qorPresetOrderRequest();
  co_return parsed(co_await request(message, message), parseQorPresetOrder, log_, "12 37: ");
}

QCoro::Task<std::optional<QorSceneState>> QorOps::readSceneState() {
  const Bytes message = qorSceneStateRequest();
  co_return parsed(co_await request(message, message), parseQorSceneState, log_, "");
}

// The same `sub` goes into the request and to the parser, so a reply is read as the variant that
// was asked for.
QCoro::Task<std::optional<QorSceneBlocks>> QorOps::readSceneData(std::uint8_t sub) {
  const Bytes message = qorSceneDataRequest(sub);
  const auto parse = [sub](const Bytes& reply) { return parseQorSceneData(reply, sub); };
  co_return parsed(co_await request(message, message), parse, log_, "");
}

// Taking the shared pointer by value keeps the models alive while the coroutine waits for the
// reply. It must not be null, because the parser dereferences it once a reply arrives.
QCoro::Task<std::optional<QorGeqState>> QorOps::readGlobalEq(std::shared_ptr<const QorEqModels> models) {
  const Bytes message = qorGeqRequest();
  const auto parse = [&models](const Bytes& reply) { return parseQorGeqReply(reply, *models); };
  co_return parsed(co_await request(message, message), parse, log_, "12 3A: ");
}

QCoro::Task<std::optional<QorGeqSlotsInfo>> QorOps::readGeqSlotsInfo() {
  const Bytes message{0x12, 0x18, 0x00};
  co_return parsed(co_await request(message, message), parseQorGeqSlotsInfo, log_, "12 18 00: ");
}

// The log prefix shows the slot as sent, counted from 0, whereas the slot writes below log it from
// 1: slot 2 reads as "12 18 01 2: " here and as "slot 3" there.
QCoro::Task<std::optional<QorGeqSlot>> QorOps::readGeqSlot(int slot) {
  const Bytes message = qorGeqSlotRequest(slot);
  const auto parse = [](const Bytes& reply) { return parseQorGeqSlotReply(reply).value; };
  co_return parsed(co_await request(message, message), parse, log_, "12 18 01 " + std::to_string(slot) + ": ");
}

// Converts the stock entries to the type the long names use, so callers handle both alike. Each IR
// entry comes out as used, so that field cannot reveal an empty IR slot here.
QCoro::Task<std::optional<std::vector<QorSlotName>>> QorOps::readStockNames(QorKind kind) {
  const Bytes message = QorProtocol::namesRequest(kind);
  const std::uint8_t op = stockNamesOp(kind);
  const auto parse = [kind, op](const Bytes& reply) {
    std::vector<QorSlotName> names;
    for (const QorStockName& entry : QorProtocol::parseStockNames(reply, op)) {
      // The IR list carries no used flag; a clone slot is used when its byte is 0.
      names.push_back({entry.slot, kind == QorKind::ir || entry.flag == 0, entry.name});
    }
    return names;
  };
  co_return parsed(co_await request(message, message), parse, log_, "");
}

QCoro::Task<std::optional<std::vector<QorSlotName>>> QorOps::readLongNames(QorKind kind) {
  const Bytes message = QorProtocol::namesRequest(kind, true);
  const std::uint8_t op = longNamesOp(kind);
  const auto parse = [op](const Bytes& reply) { return QorProtocol::parseLongNames(reply, op); };
  co_return parsed(co_await request(message, message), parse, log_, "");
}

// ---- plain writes ----

QCoro::Task<QorWriteResult> QorOps::plainWrite(Bytes message, std::string what) {
  const QorWriteResult result = co_await session_.write(std::move(message));
  log(what + ": " + result.text());
  co_return result;
}

QCoro::Task<QorWriteResult> QorOps::writePresetOrder(int token, std::vector<int> order) {
  // The message is built before anything is sent. If the builder throws, the exception surfaces
  // when the caller awaits the task and the pedal has received nothing; the other writes keep this
  // order too.
  Bytes message = qorOrderWrite(token, order);
  co_return co_await plainWrite(std::move(message), "11 37 preset order");
}

QCoro::Task<QorWriteResult> QorOps::writeGlobalEq(QorGeqState state, std::shared_ptr<const QorEqModels> models) {
  // The models are dereferenced right away, so a null pointer is not allowed here even if no write
  // would follow.
  Bytes message = qorGeqWrite(state, *models);
  co_return co_await plainWrite(std::move(message), "11 3A " + state.text());
}

QCoro::Task<QorWriteResult> QorOps::writeGeqSlot(int slot, Bytes payload) {
  Bytes message = qorGeqSlotWrite(slot, payload);
  std::string bytes;
  // Lists the payload in decimal for the log, with a space before each byte but the first: {10, 0,
  // 255} gives "10 0 255".
  for (const std::uint8_t b : payload) bytes += (bytes.empty() ? "" : " ") + std::to_string(b);
  co_return co_await plainWrite(std::move(message), "11 18 01 slot " + std::to_string(slot + 1) + " " + bytes);
}

QCoro::Task<QorWriteResult> QorOps::renameGeqSlot(int slot, std::string name) {
  Bytes message = qorGeqSlotRename(slot, name);
  co_return co_await plainWrite(std::move(message), "11 18 02 slot " + std::to_string(slot + 1) + " \"" + name + "\"");
}

QCoro::Task<QorWriteResult> QorOps::recallGeqSlot(int slot) {
  Bytes message = qorGeqSlotRecall(slot);
  co_return co_await plainWrite(std::move(message), "11 18 03 slot " + std::to_string(slot + 1));
}

QCoro::Task<QorWriteResult> QorOps::writeTap() { co_return co_await plainWrite(qorTapWrite(), "11 2D tap"); }

QCoro::Task<QorWriteResult> QorOps::writeTunerOp(int op, std::optional<int> arg) {
  Bytes message = qorTunerOpWrite(op, arg);
  std::string what = "11 3E op " + std::to_string(op);
  // Tests whether an argument is present, not its value, so an argument of 0 is still logged.
  if (arg) what += " " + std::to_string(*arg);
  co_return co_await plainWrite(std::move(message), what);
}

QCoro::Task<QorWriteResult> QorOps::writeSceneBlock(QorSceneBlock block) {
  Bytes message = qorSceneBlockWrite(block);
  // For slot 3, enabled, with two and one values, the text is "11 33 AMP on SC1 2 / SC2 1
  // value(s)".
  const std::string what = "11 33 " + blockName(block.slot) + " " + (block.enabled ? "on" : "off") + " SC1 " +
                           std::to_string(block.s1.size()) + " / SC2 " + std::to_string(block.s2.size()) + " value(s)";
  co_return co_await plainWrite(std::move(message), what);
}

QCoro::Task<QorWriteResult> QorOps::writeSceneSelect(int index) {
  Bytes message = qorSceneSelect(index);
  // Has entries for 0..2 only, and the lookup below does not check the index, so it must lie in
  // that range.
  const char* const scenes[] = {"BASE", "SC1", "SC2"};
  co_return co_await plainWrite(std::move(message), std::string("11 32 ") + scenes[index]);
}

// Footswitches count from 0 in the call and from 1 in the log: (0, 2, true) is logged as "11 4D
// FS1 DRV on".
QCoro::Task<QorWriteResult> QorOps::writeStompFs(int fs, int module, bool on) {
  Bytes message = qorStompFsWrite(fs, module, on);
  const std::string what =
      "11 4D FS" + std::to_string(fs + 1) + " " + blockName(module) + " " + (on ? "on" : "off");
  co_return co_await plainWrite(std::move(message), what);
}

// ---- qorRename, qorDelete, qorSetStompGroups ----

QCoro::Task<QorOpResult> qorRename(QorOps& ops, QorKind kind, int slot, std::string name, QorCapabilities caps) {
  std::vector<QorWrite> plan = QorProtocol::renamePlan(kind, slot, name, caps.longNameMax(), caps.longNames);
  std::optional<std::string> expected = QorProtocol::expectedName(kind, plan);
  co_return co_await ops.runPlan(kind, slot, std::move(plan), std::move(caps), std::move(expected));
}

// For wanted {5, 0} and current {1, 2} it sends two writes: DRV on for FS1 (bit 2), then FX1 off
// for FS2 (bit 1). Bits above 8 are ignored, and equal masks succeed without sending anything.
QCoro::Task<QorOpResult> qorSetStompGroups(QorOps& ops, std::array<int, 2> wanted, std::array<int, 2> current) {
  for (int fs = 0; fs < 2; ++fs) {
    for (int block = 0; block <= 8; ++block) {
      const bool on = (wanted[static_cast<std::size_t>(fs)] >> block & 1) != 0;
      if (on == ((current[static_cast<std::size_t>(fs)] >> block & 1) != 0)) continue;
      const QorWriteResult result = co_await ops.writeStompFs(fs, block, on);
      // Writes already accepted are not taken back, so after a failure the pedal holds a mix of
      // `current` and `wanted`; a caller that tries again needs the masks as they are then.
      if (!result.ok()) {
        co_return QorOpResult{false, "FS" + std::to_string(fs + 1) + " " + blockName(block) + ": " + result.text(),
                              std::nullopt, QorOpCode::failed};
      }
    }
  }
  co_return QorOpResult{true, "foot switches set", std::nullopt, QorOpCode::done};
}

// A plan of a single step, whose message and label depend on the kind. No expected name is passed,
// so runPlan() gets its empty default.
QCoro::Task<QorOpResult> qorDelete(QorOps& ops, QorKind kind, int slot, QorCapabilities caps) {
  const bool ir = kind == QorKind::ir;
  std::vector<QorWrite> plan{{QorProtocol::deleteMessage(kind, slot), static_cast<std::uint8_t>(ir ? 4 : 3),
                              std::string("delete 11 ") + (ir ? "23" : "27")}};
  co_return co_await ops.runPlan(kind, slot, std::move(plan), std::move(caps));
}

}  // namespace zumbralo
