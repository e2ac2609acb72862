/*
 * Converts the Global EQ between knob values and the ten payload bytes, and builds and parses the
 * messages that carry them for the live EQ and the four stored slots. The payload is the on flag,
 * the model byte and eight signed knob bytes, each holding value divided by step. Encoding and
 * decoding take the knobs from qorGeqParamsOf, so both must be given the same EQ model list. Slot
 * payloads stay raw bytes when read, and qorGeqPayloadValid can check them without that list. Slot
 * numbers count from 0 in messages and from 1 in texts.
 */
#include "zumbralo/qor/qor_geq.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "zumbralo/model/qor/eq_curve.h"
#include "zumbralo/model/qor/qor_value_grid.h"

namespace zumbralo {
namespace {

// The on flag, the model byte and the eight knob positions.
constexpr std::size_t kPayloadBytes = 10;
constexpr int kKnobs = 8;
constexpr int kSlots = 4;
constexpr std::size_t kNameMax = 32;
constexpr int kDefaultStockFx = 501;

// A row has either an eqKey, to be looked up in the EQ model list, or a stockFxId; the other one
// is null or 0. Code here tells the two kinds apart by eqKey.
struct ModelRow {
  QorGeqModel member;
  const char* label;
  const char* name;
  const char* eqKey;  // null for the stock-band models
  int stockFxId;      // 0 for the Qor EQ models
  bool needsAllModels;
};

// Rows must stand in the order of the enum values, because row() uses the value as index and the
// same value is the model byte on the wire.
constexpr ModelRow kModels[] = {
    {QorGeqModel::studio, "Studio EQ", "studio", "studio", 0, false},
    {QorGeqModel::para3, "Parametric 3", "para3", "para3", 0, false},
    {QorGeqModel::cut24, "Cut 24", "cut24", "cut24", 0, false},
    {QorGeqModel::tilt, "Tilt EQ", "tilt", "tilt", 0, false},
    {QorGeqModel::gtEq1, "GT EQ 1", "gtEq1", nullptr, 501, false},
    {QorGeqModel::gtEq2, "GT EQ 2", "gtEq2", nullptr, 502, true},
    {QorGeqModel::bassEq, "Bass EQ", "bassEq", nullptr, 503, true},
};

const ModelRow& row(QorGeqModel model) { return kModels[static_cast<std::size_t>(model)]; }

// Both ends belong to the range and count in raw steps, not in the knob's shown unit.
struct RawRange {
  int lo;
  int hi;
};

// The signed byte each knob position may hold, per model; none where the model has no knob.
std::array<std::optional<RawRange>, kKnobs> rawRanges(QorGeqModel model) {
  constexpr RawRange kGain{-24, 24};
  constexpr RawRange kSweep{-50, 50};
  constexpr RawRange kLevel{0, 100};
  switch (model) {
    case QorGeqModel::studio:
    case QorGeqModel::para3: return {kGain, kSweep, kGain, kSweep, kGain, kLevel, kLevel, kLevel};
    case QorGeqModel::cut24:
      return {RawRange{0, 1}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, kLevel, kLevel, kLevel};
    case QorGeqModel::tilt: return {kGain, kSweep, std::nullopt, std::nullopt, std::nullopt, kLevel, kLevel, kLevel};
    case QorGeqModel::gtEq1:
    case QorGeqModel::gtEq2:
    case QorGeqModel::bassEq: return {kSweep, kSweep, kSweep, kSweep, kSweep, kLevel, std::nullopt, std::nullopt};
  }
  return {};
}

// The upper half of the byte range is negative: E8 is 232 - 256 = -24.
int signedByte(std::uint8_t b) { return b < 128 ? b : b - 256; }

// Knob ids double as positions in the payload. An id outside 0..7 has no byte there, and the test
// is made on the full 64 bits before the id is narrowed to an index.
bool isPayloadPosition(std::int64_t algId) { return algId >= 0 && algId < kKnobs; }

// Bytes from 80 up fail whether char is signed or not: they are either negative or above 7E.
bool printable(char c) { return c >= 0x20 && c <= 0x7E; }

void checkSlot(int slot) {
  if (slot < 0 || slot >= kSlots) throw RangeError::range("slot", slot, 0, kSlots - 1);
}

// An empty name passes here, unlike in qorGeqNameValid. The limit of 32 also keeps the length
// within its one byte of the message.
void checkName(const std::string& name) {
  if (name.size() > kNameMax) {
    throw RangeError::range("name length", static_cast<long long>(name.size()), 0, static_cast<long long>(kNameMax));
  }
  if (!std::all_of(name.begin(), name.end(), printable)) throw ArgumentError("name", "character outside 0x20..0x7E");
}

// A whole number without decimals, else up to four decimals: the grid of every knob.
std::string numberText(double v) {
  // The bound keeps the conversion to long long in range; larger numbers go through the
  // fixed-point text.
  if (v == std::floor(v) && std::abs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  // Trailing zeros are cut and then a bare point: 2.5000 becomes 2.5, and a value that rounds to
  // 0.0000 becomes 0. The point stops the loop, so zeros of the whole part stay.
  std::string text = qorFixed(v, 4);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string bytesText(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    text += std::to_string(b);
  }
  return text;
}

}  // namespace

// ---- models ----

int wire(QorGeqModel model) { return static_cast<int>(model); }
std::string label(QorGeqModel model) { return row(model).label; }
std::string name(QorGeqModel model) { return std::string("QorGeqModel.") + row(model).name; }

std::optional<std::string> eqKey(QorGeqModel model) {
  if (!row(model).eqKey) return std::nullopt;
  return row(model).eqKey;
}

std::optional<int> stockFxId(QorGeqModel model) {
  if (row(model).stockFxId == 0) return std::nullopt;
  return row(model).stockFxId;
}

bool needsAllModels(QorGeqModel model) { return row(model).needsAllModels; }

// Searches the known models instead of casting, so an unknown byte gives none and cannot become an
// index beyond kModels.
std::optional<QorGeqModel> qorGeqModelByWire(int byte) {
  for (const QorGeqModel m : kQorGeqModels) {
    if (wire(m) == byte) return m;
  }
  return std::nullopt;
}

std::vector<QorGeqModel> qorGeqModelsOffered(bool allowAll) {
  std::vector<QorGeqModel> offered;
  for (const QorGeqModel m : kQorGeqModels) {
    if (allowAll || !needsAllModels(m)) offered.push_back(m);
  }
  return offered;
}

bool qorGeqOffersAllModels(bool byDefault, bool a, bool b) { return a || b || byDefault; }

// ---- knobs ----

Number QorGeqParam::snap(double value) const { return qorSnapValue(value, min, max, step); }

// Reverses the encoder's division: with a step of 0.5 the byte E8 is -24 * 0.5 = -12. The small
// margin lets a value at the limit pass despite rounding, as 3 * 0.1 comes out slightly above 0.3;
// snap then puts it back on the grid. A value beyond the limits gives none and is not clamped.
std::optional<Number> QorGeqParam::decode(std::uint8_t byte) const {
  const double real = signedByte(byte) * step.toDouble();
  if (real < min.toDouble() - 1e-9 || real > max.toDouble() + 1e-9) return std::nullopt;
  return snap(real);
}

// The pointer leads into eqModels, so it is valid only while that list lives unchanged. Null means
// either a stock-band model or a key the list does not hold.
const QorEqModel* qorGeqEqModel(QorGeqModel model, const QorEqModels& eqModels) {
  const std::optional<std::string> key = eqKey(model);
  if (!key) return nullptr;
  for (const QorEqModel& m : eqModels.models) {
    if (m.key == *key) return &m;
  }
  return nullptr;
}

// A Qor EQ model that is absent from the list gives no knobs, not an error; its payload then has
// zeros in all knob positions.
std::vector<QorGeqParam> qorGeqParamsOf(QorGeqModel model, const QorEqModels& eqModels) {
  std::vector<QorGeqParam> knobs;
  if (eqKey(model)) {
    if (const QorEqModel* m = qorGeqEqModel(model, eqModels)) {
      for (const QorEqParam& p : m->params) knobs.push_back({p.name, p.algId, p.min, p.max, p.step, p.defaultValue});
    }
    return knobs;
  }
  const StockEqBands* bands = stockEqBands(stockFxId(model).value_or(kDefaultStockFx));
  for (std::size_t i = 0; i < bands->labels.size(); ++i) {
    // The band's index becomes its id and so its payload position; Vol follows at 5. These limits
    // agree with rawRanges for the stock-band models, where a step of 1 makes raw byte and value
    // the same.
    knobs.push_back({bands->labels[i], static_cast<std::int64_t>(i), -50, 50, 1, 0});
  }
  knobs.push_back({"Vol", 5, 0, 100, 1, 50});
  return knobs;
}

// None comes back only for a Qor EQ model whose key the list lacks.
std::optional<std::int64_t> qorGeqFxId(QorGeqModel model, const QorEqModels& eqModels) {
  if (!eqKey(model)) return stockFxId(model).value_or(kDefaultStockFx);
  if (const QorEqModel* m = qorGeqEqModel(model, eqModels)) return m->fxId;
  return std::nullopt;
}

// ---- values ----

QorGeqState QorGeqState::defaults(QorGeqModel model, const QorEqModels& eqModels, bool on) {
  QorGeqState state{on, model, {}};
  // Only knobs of the model get an entry, so a model without knobs in the list leaves the values
  // empty.
  for (const QorGeqParam& knob : qorGeqParamsOf(model, eqModels)) state.values[knob.algId] = knob.defaultValue.toDouble();
  return state;
}

// The model cannot be changed here, since the ids in values belong to it. New values replace the
// whole map and are not merged into the old one.
QorGeqState QorGeqState::copyWith(std::optional<bool> newOn,
                                  std::optional<std::map<std::int64_t, double>> newValues) const {
  return {newOn.value_or(on), model, newValues ? std::move(*newValues) : values};
}

std::string QorGeqState::text() const {
  std::string map;
  for (const auto& [id, value] : values) {
    if (!map.empty()) map += ", ";
    map += std::to_string(id) + ": " + numberText(value);
  }
  return "G-EQ " + std::string(on ? "ON" : "OFF") + " " + label(model) + " {" + map + "}";
}

std::string QorGeqSlot::text() const { return "slot \"" + name + "\" " + bytesText(raw); }

QorGeqSlotsInfo QorGeqSlotsInfo::withActive(int index) const {
  QorGeqSlotsInfo copy = *this;
  copy.active = index;
  return copy;
}

std::string QorGeqSlotsInfo::text() const {
  // The stored index counts from 0 and is shown from 1, so active 0 reads as 1.
  return "G-EQ slots v" + std::to_string(format) + " n=" + std::to_string(n) + " nameMax=" + std::to_string(nameMax) +
         " active=" + std::to_string(active + 1);
}

// ---- messages ----

Bytes qorGeqRequest() { return {0x12, 0x3A}; }

// The payload goes in directly after the two opcode bytes. A knob that cannot be encoded throws,
// so no partial message is returned.
Bytes qorGeqWrite(const QorGeqState& state, const QorEqModels& eqModels) {
  Bytes message{0x11, 0x3A};
  const Bytes payload = qorGeqPayloadOf(state, eqModels);
  message.insert(message.end(), payload.begin(), payload.end());
  return message;
}

Bytes qorGeqSlotRequest(int slot) {
  checkSlot(slot);
  return {0x12, 0x18, 0x01, static_cast<std::uint8_t>(slot)};
}

// Bytes after the tenth are ignored. Only the length is checked here; the contents are the matter
// of qorGeqPayloadValid.
Bytes qorGeqSlotWrite(int slot, std::span<const std::uint8_t> payload) {
  checkSlot(slot);
  if (payload.size() < kPayloadBytes) {
    throw ArgumentError("payload", "needs " + std::to_string(kPayloadBytes) + " bytes (got " +
                                       std::to_string(payload.size()) + ")");
  }
  Bytes message(4 + kPayloadBytes);
  message[0] = 0x11;
  message[1] = 0x18;
  message[2] = 0x01;
  message[3] = static_cast<std::uint8_t>(slot);
  std::copy_n(payload.begin(), kPayloadBytes, message.begin() + 4);
  return message;
}

Bytes qorGeqSlotRename(int slot, const std::string& name) {
  checkSlot(slot);
  checkName(name);
  // The third byte selects the action on the slot: 01 stores a payload, 02 renames, 03 recalls. A
  // rename carries the name's length ahead of its characters.
  Bytes message{0x11, 0x18, 0x02, static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(name.size())};
  message.insert(message.end(), name.begin(), name.end());
  return message;
}

Bytes qorGeqSlotRecall(int slot) {
  checkSlot(slot);
  return {0x11, 0x18, 0x03, static_cast<std::uint8_t>(slot)};
}

// ---- replies ----

QorGeqState parseQorGeqReply(std::span<const std::uint8_t> reply, const QorEqModels& eqModels) {
  // Two opcode bytes and the ten of the payload make at least 12; a longer reply is accepted and
  // its tail ignored.
  if (reply.size() < 2 + kPayloadBytes || reply[0] != 0x12 || reply[1] != 0x3A) throw FormatError("12 3A: short reply");
  return decodeQorGeqPayload(reply.subspan(2), eqModels);
}

QorGeqSlotsInfo parseQorGeqSlotsInfo(std::span<const std::uint8_t> reply) {
  if (reply.size() < 8 || reply[0] != 0x12 || reply[1] != 0x18 || reply[2] != 0x00) {
    throw FormatError("12 18 00: short reply");
  }
  const int format = reply[3];
  // A newer format is tested on its own, before the other header fields, because their meaning is
  // known only for format 1 and the user should see this text rather than a bad header.
  if (format > 1) throw FormatError("12 18 00: slots format " + std::to_string(format) + " (made for a newer app)");
  const QorGeqSlotsInfo info{format, reply[4], reply[5], reply[6], reply[7]};
  // After this check the slot count is 4, the name limit is within 1..32 and the active slot is
  // within 0..3, so callers may use them as they are.
  if (format < 1 || info.n != kSlots || info.nameMax < 1 || info.nameMax > static_cast<int>(kNameMax) ||
      info.active >= info.n) {
    throw FormatError("12 18 00: bad header " + bytesText(reply.subspan(3, 5)));
  }
  return info;
}

// Layout: three opcode bytes, the slot, ten payload bytes at 4..13, the name length at 14 and the
// name from 15. A slot named "EQ 1" thus needs 15 + 4 = 19 bytes.
QorGeqSlotReply parseQorGeqSlotReply(std::span<const std::uint8_t> reply) {
  if (reply.size() < 15 || reply[0] != 0x12 || reply[1] != 0x18 || reply[2] != 0x01) {
    throw FormatError("12 18 01: short reply");
  }
  const int slot = reply[3];
  if (slot >= kSlots) throw FormatError("12 18 01: slot " + std::to_string(slot));
  const std::size_t length = reply[14];
  // The length has to be checked before the name is cut out, because a subspan past the end of the
  // reply is undefined.
  if (length > kNameMax || reply.size() < 15 + length) {
    throw FormatError("12 18 01: name length " + std::to_string(length));
  }
  const std::span<const std::uint8_t> name = reply.subspan(15, length);
  if (!std::all_of(name.begin(), name.end(), [](std::uint8_t b) { return printable(static_cast<char>(b)); })) {
    throw FormatError("12 18 01: name byte outside 0x20..0x7E");
  }
  // The payload is kept undecoded, so a slot can be read and written back byte for byte even when
  // its model is not in the EQ model list.
  return {slot, {Bytes(reply.begin() + 4, reply.begin() + 14), std::string(name.begin(), name.end())}};
}

// Writes the fields where parseQorGeqSlotsInfo reads them, without checking them, so values that
// the parser rejects can be built.
Bytes buildQorGeqSlotsInfoReply(const QorGeqSlotsInfo& info) {
  return {0x12,
          0x18,
          0x00,
          static_cast<std::uint8_t>(info.format),
          static_cast<std::uint8_t>(info.n),
          static_cast<std::uint8_t>(info.nameMax),
          static_cast<std::uint8_t>(info.active),
          static_cast<std::uint8_t>(info.flags)};
}

Bytes buildQorGeqSlotReply(int slot, const QorGeqSlot& value) {
  // The slot write and the slot reply share their first 14 bytes except for the opcode, so the
  // write is built, with its checks of slot and length, and its first byte changed from 11 to 12.
  Bytes reply = qorGeqSlotWrite(slot, value.raw);
  checkName(value.name);
  reply[0] = 0x12;
  reply.push_back(static_cast<std::uint8_t>(value.name.size()));
  reply.insert(reply.end(), value.name.begin(), value.name.end());
  return reply;
}

// ---- the payload ----

Bytes qorGeqPayloadOf(const QorGeqState& state, const QorEqModels& eqModels) {
  Bytes payload{static_cast<std::uint8_t>(state.on ? 1 : 0), static_cast<std::uint8_t>(wire(state.model))};
  // Positions without a knob stay 0, which is the only value qorGeqPayloadValid accepts there.
  payload.resize(kPayloadBytes, 0);
  for (const QorGeqParam& knob : qorGeqParamsOf(state.model, eqModels)) {
    if (!isPayloadPosition(knob.algId)) continue;
    const double step = knob.step.toDouble();
    // A byte holds value / step: without a positive step, or beyond a signed byte, the pedal would
    // take another value than the one shown.
    if (!(step > 0)) throw ArgumentError(knob.name, "step " + numberText(step) + " is not above 0");
    // A knob missing from the values is sent at its default, so a partly filled state still gives
    // a full payload.
    const auto it = state.values.find(knob.algId);
    const double value = it != state.values.end() ? it->second : knob.defaultValue.toDouble();
    // Snapping comes first so that the division lands on a whole number apart from rounding noise,
    // which round removes: -12 with a step of 0.5 gives -24.
    const double n = std::round(knob.snap(value).toDouble() / step);
    if (!(n >= -128 && n <= 127)) {
      // The clamp serves the error text only: a huge quotient must fit long long before it is
      // converted.
      throw RangeError::range(knob.name, static_cast<long long>(std::clamp(n, -1e18, 1e18)), -128, 127);
    }
    // The mask keeps the two's complement byte: -24 becomes E8, which signedByte turns back into
    // -24.
    payload[2 + static_cast<std::size_t>(knob.algId)] = static_cast<std::uint8_t>(static_cast<int>(n) & 0xFF);
  }
  return payload;
}

// Reads strictly: an on flag above 1, an unknown model or a knob beyond its limits throws and
// nothing is adjusted. Positions that no knob uses are not looked at, while qorGeqPayloadValid
// requires them to be 0.
QorGeqState decodeQorGeqPayload(std::span<const std::uint8_t> payload, const QorEqModels& eqModels) {
  if (payload.size() < kPayloadBytes) throw FormatError("G-EQ: short payload");
  if (payload[0] > 1) throw FormatError("G-EQ: on = " + std::to_string(payload[0]));
  const std::optional<QorGeqModel> model = qorGeqModelByWire(payload[1]);
  if (!model) throw FormatError("G-EQ: model " + std::to_string(payload[1]));
  QorGeqState state{payload[0] == 1, *model, {}};
  for (const QorGeqParam& knob : qorGeqParamsOf(*model, eqModels)) {
    // The encoder leaves such a knob out, so there is no byte of it to read.
    if (!isPayloadPosition(knob.algId)) continue;
    const std::uint8_t byte = payload[2 + static_cast<std::size_t>(knob.algId)];
    const std::optional<Number> value = knob.decode(byte);
    if (!value) throw FormatError("G-EQ: " + knob.name + " byte " + std::to_string(byte));
    state.values[knob.algId] = value->toDouble();
  }
  return state;
}

// Works on raw bytes with the fixed ranges of rawRanges, so no EQ model list is needed. The models
// marked needsAllModels pass only with allowAll.
bool qorGeqPayloadValid(std::span<const std::uint8_t> payload, bool allowAll) {
  if (payload.size() < kPayloadBytes || payload[0] >= 2) return false;
  const std::optional<QorGeqModel> model = qorGeqModelByWire(payload[1]);
  if (!model || (needsAllModels(*model) && !allowAll)) return false;
  const auto ranges = rawRanges(*model);
  for (int position = 0; position < kKnobs; ++position) {
    const int v = signedByte(payload[2 + position]);
    const std::optional<RawRange>& range = ranges[static_cast<std::size_t>(position)];
    // With a range the byte must lie inside it, without one it must be 0. For Cut 24 that means
    // byte 2 is 0 or 1, bytes 3..6 are 0 and bytes 7..9 are 0..100, so 65 (101) in byte 7 fails.
    if (range ? v < range->lo || v > range->hi : v != 0) return false;
  }
  return true;
}

// Off, with the first model of the table and five zero knobs; position 5 holds 32 (50), position 6
// holds 0 and position 7 holds 64 (100), all within that model's raw ranges.
Bytes qorGeqDefaultPayload() { return {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0x00, 0x64}; }

bool qorGeqSameRaw(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // Both ends are passed, so payloads of different length compare as unequal and neither is read
  // past its end.
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// ---- slot names ----

std::string qorGeqSlotDefaultName(int slot) { return "EQ " + std::to_string(slot + 1); }

// A max below 0 counts as 0, which would otherwise turn into a huge unsigned limit; no name is
// valid then, since an empty one is refused too.
bool qorGeqNameValid(const std::string& name, int max) {
  return !name.empty() && name.size() <= static_cast<std::size_t>(std::max(max, 0)) &&
         std::all_of(name.begin(), name.end(), printable);
}

// Characters are dropped before the cut, so they do not use up the length: "EQ", a tab and "12"
// with a max of 4 give "EQ12". The result can be empty, which qorGeqNameValid refuses.
std::string qorGeqNameFilter(const std::string& name, int max) {
  std::string kept;
  std::copy_if(name.begin(), name.end(), std::back_inserter(kept), printable);
  if (kept.size() > static_cast<std::size_t>(std::max(max, 0))) kept.resize(static_cast<std::size_t>(std::max(max, 0)));
  return kept;
}

}  // namespace zumbralo
