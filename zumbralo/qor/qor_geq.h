// The Global EQ of a custom-firmware pedal: one EQ after the whole chain with one of seven models
// and up to eight knobs, and on newer firmware four named stored slots. The codec of its 10-byte
// payload, of the live messages (12 3A, 11 3A) and of the slot messages (12 18 00 table, 12 18 01
// slot, 11 18 01 store, 11 18 02 rename, 11 18 03 recall), the reply builders the virtual pedal
// answers with, and the slot-name rules. Pure computation over the loaded Qor EQ models.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/qor/qor_eq_models.h"
#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

// In this order; a member's wire byte is its place.
enum class QorGeqModel { studio, para3, cut24, tilt, gtEq1, gtEq2, bassEq };

inline constexpr std::array<QorGeqModel, 7> kQorGeqModels = {
    QorGeqModel::studio, QorGeqModel::para3,  QorGeqModel::cut24,  QorGeqModel::tilt,
    QorGeqModel::gtEq1,  QorGeqModel::gtEq2, QorGeqModel::bassEq,
};

int wire(QorGeqModel model);
// "Studio EQ", "GT EQ 1" …
std::string label(QorGeqModel model);
// "QorGeqModel.studio"
std::string name(QorGeqModel model);
// The key of the Qor EQ model whose knobs it takes; none for the stock-band models.
std::optional<std::string> eqKey(QorGeqModel model);
// The stock EQ effect whose five bands it uses; none for the Qor EQ models.
std::optional<int> stockFxId(QorGeqModel model);
// Only firmware with the full model set plays it.
bool needsAllModels(QorGeqModel model);

// The first member with this wire byte, or none.
std::optional<QorGeqModel> qorGeqModelByWire(int byte);
// The members in order, without those that need all models unless all are allowed.
std::vector<QorGeqModel> qorGeqModelsOffered(bool allowAll);
// a or b when either is true, else the default.
bool qorGeqOffersAllModels(bool byDefault, bool a, bool b);

// One knob of a model; `algId` is its payload position 0..7 (byte algId + 2).
struct QorGeqParam {
  std::string name;
  std::int64_t algId = 0;
  Number min;
  Number max;
  Number step;
  Number defaultValue;

  // The value on the knob's grid (the snap rule of every Qor knob).
  Number snap(double value) const;
  // The knob value of a payload byte (two's complement × step, snapped); none outside the range.
  std::optional<Number> decode(std::uint8_t byte) const;

  bool operator==(const QorGeqParam&) const = default;
};

// The knobs of a model: the parameters of its Qor EQ model (none when the asset lacks it), or the
// five bands of its stock EQ (-50..50) and "Vol" (0..100, default 50).
std::vector<QorGeqParam> qorGeqParamsOf(QorGeqModel model, const QorEqModels& eqModels);
// The effect id shown for the model and used to find its curve.
std::optional<std::int64_t> qorGeqFxId(QorGeqModel model, const QorEqModels& eqModels);
// The Qor EQ model of its key; always none for the stock-band models.
const QorEqModel* qorGeqEqModel(QorGeqModel model, const QorEqModels& eqModels);

// The live Global EQ. A knob without a value stands at its default.
struct QorGeqState {
  bool on = false;
  QorGeqModel model = QorGeqModel::studio;
  std::map<std::int64_t, double> values;

  // Every knob of the model at its default.
  static QorGeqState defaults(QorGeqModel model, const QorEqModels& eqModels, bool on);
  QorGeqState copyWith(std::optional<bool> on, std::optional<std::map<std::int64_t, double>> values) const;
  // "G-EQ ON Studio EQ {0: -12, 5: 50}"
  std::string text() const;

  bool operator==(const QorGeqState&) const = default;
};

// What a backup knows of the Global EQ slots: none on the pedal (or an older file), read and
// carried, or there but not readable.
enum class QorGeqSlotsKey { absent, present, unknown };

// One stored slot: a payload as the pedal keeps it, and its name.
struct QorGeqSlot {
  Bytes raw;
  std::string name;

  QorGeqSlot copyWith(Bytes newRaw) const { return {std::move(newRaw), name}; }
  // "slot \"Live\" 1 0 0 0 0 0 0 50 0 100"
  std::string text() const;

  bool operator==(const QorGeqSlot&) const = default;
};

// The slot table header.
struct QorGeqSlotsInfo {
  int format = 1;
  int n = 4;
  int nameMax = 16;
  // 0-based.
  int active = 0;
  int flags = 0;

  QorGeqSlotsInfo withActive(int index) const;
  // "G-EQ slots v1 n=4 nameMax=16 active=1" (active counted from 1)
  std::string text() const;

  bool operator==(const QorGeqSlotsInfo&) const = default;
};

// ---- messages (slots 0..3 on the wire) ----

// [12 3A]
Bytes qorGeqRequest();
// [11 3A] + the state's payload; throws as qorGeqPayloadOf.
Bytes qorGeqWrite(const QorGeqState& state, const QorEqModels& eqModels);
// [12 18 01 slot]. Throws RangeError for a slot outside 0..3.
Bytes qorGeqSlotRequest(int slot);
// [11 18 01 slot] + the first 10 bytes of the payload. Throws RangeError for a slot outside 0..3
// and ArgumentError for a payload under 10 bytes.
Bytes qorGeqSlotWrite(int slot, std::span<const std::uint8_t> payload);
// [11 18 02 slot length] + the name. Throws RangeError for a slot outside 0..3 or a name over 32
// characters, ArgumentError for a character outside 0x20..0x7E.
Bytes qorGeqSlotRename(int slot, const std::string& name);
// [11 18 03 slot]. Throws RangeError for a slot outside 0..3.
Bytes qorGeqSlotRecall(int slot);

// ---- replies; readers throw FormatError naming the reply ----

// "12 3A: short reply", and decodeQorGeqPayload's errors.
QorGeqState parseQorGeqReply(std::span<const std::uint8_t> reply, const QorEqModels& eqModels);
// "12 18 00: short reply", "12 18 00: slots format <f> (made for a newer app)", "12 18 00: bad
// header <five bytes>".
QorGeqSlotsInfo parseQorGeqSlotsInfo(std::span<const std::uint8_t> reply);
struct QorGeqSlotReply {
  int slot = 0;
  QorGeqSlot value;
  bool operator==(const QorGeqSlotReply&) const = default;
};
// "12 18 01: short reply", "12 18 01: slot <n>", "12 18 01: name length <n>", "12 18 01: name
// byte outside 0x20..0x7E".
QorGeqSlotReply parseQorGeqSlotReply(std::span<const std::uint8_t> reply);

Bytes buildQorGeqSlotsInfoReply(const QorGeqSlotsInfo& info);
// Throws as the slot builders do for a slot outside 0..3, a payload under 10 bytes or a name over
// 32 characters.
Bytes buildQorGeqSlotReply(int slot, const QorGeqSlot& value);

// ---- the payload ----

// [on, model wire byte, knob positions 0..7 as value / step]. Throws ArgumentError naming the
// knob for a step that is not above 0, RangeError naming the knob for a value / step outside
// -128..127. Knobs whose alg id is not a payload position are left out.
Bytes qorGeqPayloadOf(const QorGeqState& state, const QorEqModels& eqModels);
// Throws FormatError "G-EQ: short payload", "G-EQ: on = <b>", "G-EQ: model <b>", "G-EQ: <knob>
// byte <b>". Knobs whose alg id is not a payload position are not read.
QorGeqState decodeQorGeqPayload(std::span<const std::uint8_t> payload, const QorEqModels& eqModels);
// Whether the pedal accepts the payload: its model allowed, every knob byte within the model's
// raw range and 0 where it has no knob.
bool qorGeqPayloadValid(std::span<const std::uint8_t> payload, bool allowAll);
// Off, Studio EQ, its default knob bytes.
Bytes qorGeqDefaultPayload();
bool qorGeqSameRaw(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// ---- slot names ----

// "EQ 1" … "EQ 4"
std::string qorGeqSlotDefaultName(int slot);
// Not empty, at most `max` characters, each 0x20..0x7E.
bool qorGeqNameValid(const std::string& name, int max);
// The characters 0x20..0x7E, cut to `max`.
std::string qorGeqNameFilter(const std::string& name, int max);

}  // namespace zumbralo
