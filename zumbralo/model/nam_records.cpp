/*
 * Translates between stored preset blocks and what the NAM edition plays, and builds the edition's
 * own records. The legacy functions map a foreign id and its values to a NAM id with values,
 * falling back on `namFxDefaults`, which also fills the factory records. Factory and empty records
 * share `kChainOrder` and `newRecordIds` and write their values into one array of 80, where value
 * j of block b is at 8 * b + j. The name functions work as a pair: `namCleanName` shortens the
 * text, then `namNameField` pads it with zeros for a message.
 */
#include "zumbralo/model/nam_records.h"

#include <algorithm>
#include <cmath>

#include "zumbralo/model/preset_json.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

double at(std::span<const double> values, std::size_t i) { return i < values.size() ? values[i] : 0.0; }

bool oneOf(std::uint32_t id, std::initializer_list<std::uint32_t> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// An exact test: 2 or NaN means no trail.
bool trailValue(double v) { return v == 1.0 || v == 3.0; }

// The delays of other firmwares that keep their trail switch in value 4.
constexpr std::initializer_list<std::uint32_t> kTrailInValue4 = {0x0B000001, 0x0B000008, 0x0B00000C,
                                                                   0x0B00000E, 0x0B000010, 0x0B000011,
                                                                   0x0B000012, 0x0B000018, 0x0B000035};
// The delays of other firmwares that the edition plays as its tape echo.
constexpr std::initializer_list<std::uint32_t> kTapeLike = {0x0B000002, 0x0B000006, 0x0B00000B, 0x0B00000C,
                                                             0x0B00000D, 0x0B000014, 0x0B0000C5};

// `namFactoryRecord` copies these to fixed value indexes. `boostOn` sets only the enable mask; the
// boost values are stored either way.
struct FactoryTemplate {
  const char* name;
  double threshold;
  bool boostOn;
  double boostGain;
  double tight;
  double modelGain;
  double modelVolume;
  std::array<double, 8> eq;
};

constexpr std::array<FactoryTemplate, 5> kTemplates{{
    {"Clean", 30, false, 0, 0, -3, 0, {0, 0, 0, 0, 0, 50, 0, 100}},
    {"Edge", 40, false, 0, 0, 0, -2, {0, 0, 0, 0, 0, 50, 0, 100}},
    {"Crunch", 50, true, 6, 1, 3, -4, {0, 0, 0, 0, 0, 50, 0, 100}},
    {"Lead", 60, true, 12, 1, 6, -6, {0, 0, 2, 0, 0, 50, 0, 100}},
    {"Boost", 50, true, 18, 1, 0, -6, {0, 0, 0, 0, 1.5, 50, 0, 100}},
}};

const std::vector<int> kChainOrder{0, 2, 3, 4, 5, 1, 6, 7, 8, 9};

// The position in the list is the block number. `slot` is 1-based and not checked here; the
// callers pass 1 to 10.
std::vector<std::uint32_t> newRecordIds(bool fx, int slot) {
  using namespace NamRecordId;
  return {gate, none, boost, none, cabIr, studioEq, none, fx ? studioDelay : none, fx ? room : none,
          firstModel + static_cast<std::uint32_t>(slot - 1)};
}

std::string trimBlanks(std::string s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  s.erase(s.find_last_not_of(' ') + 1);
  return s.substr(first);
}

}  // namespace

std::uint32_t namModelId(int slot) {
  if (slot < 1 || slot > 20) throw RangeError::range("slot", slot, 1, 20);
  return NamRecordId::firstModel + static_cast<std::uint32_t>(slot - 1);
}

// The conversions and `namFactoryRecord` dereference the result unchecked, so the ids they ask for
// must keep their cases.
std::optional<std::array<double, 8>> namFxDefaults(std::uint32_t recordId) {
  switch (recordId) {
    case NamRecordId::studioDelay: return std::array<double, 8>{30, 400, 35, 0, 100, 0, 0, 0};
    case NamRecordId::tapeEcho: return std::array<double, 8>{30, 350, 40, 40, 30, 0, 0, 0};
    case NamRecordId::room: return std::array<double, 8>{30, 0, 50, 0, 0, 0, 0, 0};
    case NamRecordId::spring: return std::array<double, 8>{30, 50, 0, 0, 0, 0, 0, 0};
    default: return std::nullopt;
  }
}

NamBlockValues namDlyLegacy(std::uint32_t id, std::span<const double> values) {
  if (id == NamRecordId::studioDelay || id == NamRecordId::tapeEcho) {
    std::vector<double> out;
    // Short input is padded with zeros to eight values, and the last is reduced to 1 or 0, so a
    // stored 3 becomes 1.
    for (std::size_t i = 0; i < 7; ++i) out.push_back(at(values, i));
    out.push_back(trailValue(at(values, 7)) ? 1.0 : 0.0);
    return {id, out};
  }
  // The top byte of the id marks a delay. Without it no input value is used.
  const bool isDelay = (id >> 24) == 0x0B;
  bool trail = false;
  // In value 4 only exactly 1 means on, while in value 7 a 3 counts too.
  if (isDelay) trail = oneOf(id, kTrailInValue4) ? at(values, 4) == 1.0 : trailValue(at(values, 7));
  const std::uint32_t target = oneOf(id, kTapeLike) ? NamRecordId::tapeEcho : NamRecordId::studioDelay;
  const std::array<double, 8> d = *namFxDefaults(target);
  // Id 0x0B000002 with 25, 500, 30 in front and 3 in value 7 becomes the tape echo with 25, 500,
  // 30, 40, 30, 0, 0, 1.
  return {target,
          {isDelay ? at(values, 0) : d[0], isDelay ? at(values, 1) : d[1], isDelay ? at(values, 2) : d[2], d[3], d[4],
           d[5], 0.0, trail ? 1.0 : 0.0}};
}

NamBlockValues namRvbLegacy(std::uint32_t id, std::span<const double> values) {
  if (id == NamRecordId::room || id == NamRecordId::spring) return {id, {values.begin(), values.end()}};
  // Both Spring ids have the top byte 0x0C, so an id that is no reverb leaves this line with Room,
  // matching the defaults used at the end.
  const std::uint32_t target = (id == 0x0C000006 || id == 0x0C000007) ? NamRecordId::spring : NamRecordId::room;
  if ((id >> 24) == 0x0C) return {target, {values.begin(), values.end()}};
  const std::array<double, 8> d = *namFxDefaults(NamRecordId::room);
  return {target, {d.begin(), d.end()}};
}

std::optional<NamBlockValues> namEqLegacy(std::uint32_t id, std::span<const double> values) {
  auto value = [&values](std::size_t i) {
    const double v = at(values, i);
    // NaN has to go before the clamp, which would let it through to an undefined conversion to
    // int.
    return std::isnan(v) ? 0.0 : v;
  };
  if (id == NamRecordId::oldFiveBandEq) {
    std::vector<double> out;
    for (std::size_t i = 0; i < 5; ++i) {
      // Clamped as a double first, so that no band is too large for the integer steps.
      const int b = static_cast<int>(std::trunc(std::clamp(value(i) * 2.0, -24.0, 24.0)));
      // Scales half steps by 25/12 in integers, rounding to nearest: a band of 3 gives b = 6 and
      // 156 / 12 = 13, and the limit 24 gives 50. The sign is put back afterwards, so cuts mirror
      // boosts.
      const int m = (std::abs(b) * 25 + 6) / 12;
      out.push_back(b < 0 ? -m : m);
    }
    out.insert(out.end(), {50, 0, 0});
    return NamBlockValues{NamRecordId::gtEq, out};
  }
  if (id == NamRecordId::oldToneEq) {
    // The three old values become values 0, 2 and 4; the others are fixed.
    return NamBlockValues{NamRecordId::studioEq, {value(0), -2, value(1), 3, value(2), 50, 0, 100}};
  }
  return std::nullopt;
}

QorPresetRecord namFactoryRecord(int k, bool fx) {
  if (k < 0 || k > 49) throw RangeError::range("k", k, 0, 49);
  // The template changes with each k and the slot with every fifth: k = 7 is "Crunch" on slot 2.
  const FactoryTemplate& t = kTemplates[static_cast<std::size_t>(k % 5)];
  const int slot = k / 5 + 1;
  std::string name = twoDigits(slot) + " " + t.name;
  // The `min` keeps `resize` from padding a shorter name with zero bytes.
  name.resize(std::min<std::size_t>(name.size(), 10));

  std::vector<double> values(80, 0.0);
  values[0] = t.threshold;
  values[2] = 100;
  values[16] = t.boostGain;
  values[17] = t.tight;
  values[32] = 50;
  std::copy(t.eq.begin(), t.eq.end(), values.begin() + 40);
  values[72] = t.modelGain;
  values[73] = t.modelVolume;
  // These go to blocks 7 and 8, whose enable bits stay clear in both masks below.
  if (fx) {
    const std::array<double, 8> delay = *namFxDefaults(NamRecordId::studioDelay);
    const std::array<double, 8> reverb = *namFxDefaults(NamRecordId::room);
    std::copy(delay.begin(), delay.end(), values.begin() + 56);
    std::copy(reverb.begin(), reverb.end(), values.begin() + 64);
  }
  // The masks differ only in bit 2, the boost block. Both have bits 0, 3, 5 and 9 set.
  return QorPresetRecord(name, 50, 120, t.boostOn ? 0x22D : 0x229, kChainOrder, newRecordIds(fx, slot), values);
}

QorPresetRecord namEmptyRecord() {
  std::vector<double> values(80, 0.0);
  values[0] = 15;
  values[2] = 100;
  values[32] = 50;
  const std::array<double, 8> eq{0, 0, 0, 0, 0, 50, 0, 100};
  std::copy(eq.begin(), eq.end(), values.begin() + 40);
  // 0x209 enables blocks 0, 3 and 9, so the EQ values are stored but the block is off. The model
  // is that of slot 1.
  return QorPresetRecord("Empty", 50, 120, 0x209, kChainOrder, newRecordIds(false, 1), values);
}

std::optional<NamPresetView> namViewOfDump(const std::optional<std::string>& dumpHex) {
  if (!dumpHex) return std::nullopt;
  const std::optional<Bytes> record = presetRecordOfDump(QorProtocol::appMessageOfFrame(*dumpHex), "");
  if (!record) return std::nullopt;
  try {
    return NamPresetView{QorPresetRecord::decode(*record)};
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

std::string namCleanName(const std::string& name) {
  std::string clean = trimBlanks(QorProtocol::fontName(name));
  if (clean.size() > 30) {
    clean.resize(30);
    // The cut can fall just after a blank, which would leave the name with a trailing space.
    clean = trimBlanks(clean);
  }
  return clean;
}

Bytes namNameField(const std::string& name, int n) {
  // Also keeps `field.size() - 1` below from wrapping round on an empty field.
  if (n <= 0) return {};
  Bytes field(static_cast<std::size_t>(n), 0);
  // The last byte is never written, so the field always ends in a zero.
  std::copy_n(name.begin(), std::min(name.size(), field.size() - 1), field.begin());
  return field;
}

}  // namespace zumbralo
