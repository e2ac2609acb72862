/*
 * Simulates a stock pedal whose presets are hex texts, and answers protocol frames by editing
 * those texts. The constructor inverts the data assets into lookup tables and then seeds the
 * presets with their help. A frame reaches the working dump through the index of whole command
 * texts or, failing that, through its command byte; a select replaces the working dump, and a save
 * copies it into the store. Names and globals are kept apart from the presets, in a dump and a
 * frame of their own. The edit helpers mostly take a dump by value and hand it back unchanged when
 * the place they need is missing.
 */
#include "zumbralo/qor/demo/demo_preset_engine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <set>

#include "zumbralo/model/editing_helpers.h"
#include "zumbralo/model/ember_crate.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/model/qor/qor_tempo_sync.h"
#include "zumbralo/model/qor/qor_value_grid.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/model/state_dump_decoders.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/qor/demo/demo_builtin_presets.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"

namespace zumbralo {

namespace {

// A dump is a list of two-character texts: text i is characters 2i and 2i+1.
constexpr std::size_t kHeaderTexts = 11;
// Both bounds are inclusive, so packet zero is 206 texts or 412 characters. The markers are looked
// for in this part alone, which keeps an equal run of digits further on from being taken for one.
constexpr std::size_t kPacketZeroFirst = 5;
constexpr std::size_t kPacketZeroLast = 210;
// The first of four texts that hold a footswitch's 16-bit mask; index 0 is footswitch 0, index 1
// the other.
constexpr std::size_t kFsMaskText[2] = {947, 955};
// The value follows straight after the marker's 14 characters, that is 7 texts after its start.
constexpr std::string_view kVolumeMarker = "01020000040000";
constexpr std::string_view kBpmMarker = "02020000040000";
constexpr std::string_view kChainMarker = "0A000000";

// The names dump: preset i's ten characters of four hex digits from character 46 + 80i.
constexpr std::size_t kNameFirst = 46;
// A name fills the first 40 characters of its 80-character record. Preset 1 starts at 46 + 80 =
// 126.
constexpr std::size_t kNameRecord = 80;
constexpr std::size_t kNameChars = 10;

// Upper case matters: the markers and the "F7" end text are compared as characters, so a
// lower-case digit written here would no longer match.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// An odd last character belongs to no text and is not counted.
std::size_t textCount(std::string_view dump) { return dump.size() / 2; }

// Needs i to be within textCount(), since substr throws once its start lies past the end; callers
// check the range first.
std::string_view textAt(std::string_view dump, std::size_t i) { return dump.substr(2 * i, 2); }

// The new text must be two characters long, or each later text would shift and the fixed positions
// would no longer hold.
void setText(std::string& dump, std::size_t i, std::string_view text) { dump.replace(2 * i, 2, text); }

// A nibble text "0H" for the low four bits of v.
std::string nibbleText(int v) { return std::string{'0', kHexDigits[v & 0xF]}; }

// A whole byte in one text, where nibbleText spreads it over two: 0x2A becomes "2A" here, but "02"
// and "0A" there.
std::string byteText(int v) { return std::string{kHexDigits[(v >> 4) & 0xF], kHexDigits[v & 0xF]}; }

// The value of a two-character text as hex; a character that is not hex counts 0, as the
// decoders read a damaged footswitch nibble.
int textValue(std::string_view text) {
  int value = 0;
  // hexDigitValue gives a negative number for a bad character, which max() turns into 0: "1G"
  // reads as 16.
  for (char c : text) value = value * 16 + std::max(0, hexDigitValue(c));
  return value;
}

// Positions found in the result count from text 5, so callers add kPacketZeroFirst to get back to
// the dump. A dump that ends early gives a shorter piece or an empty one.
std::string packetZero(std::string_view dump) {
  const std::size_t from = 2 * kPacketZeroFirst;
  if (dump.size() <= from) return {};
  return std::string(dump.substr(from, 2 * (kPacketZeroLast - kPacketZeroFirst + 1)));
}

// The text that carries the chain's length 10: the last "0A000000" of packet zero. The enable
// byte sits 13 texts before it, so an earlier one cannot be the block.
std::optional<std::size_t> moduleBlock(std::string_view dump) {
  const std::size_t at = packetZero(dump).rfind(kChainMarker);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t b = kPacketZeroFirst + at / 2;
  // Callers go back to text b - 13 in unsigned arithmetic, so a smaller b would wrap round to a
  // huge index.
  if (b < 13 || b + 1 > textCount(dump)) return std::nullopt;
  return b;
}

// The 16-bit value after a marker of packet zero, as nibble texts in the order low byte high
// nibble, low byte low nibble, high byte high nibble, high byte low nibble.
std::string withU16(std::string dump, std::string_view marker, int value) {
  const std::size_t at = packetZero(dump).find(marker);
  // A match at an odd character straddles two texts and is a chance run of digits, not a marker.
  if (at == std::string::npos || at % 2 != 0) return dump;
  // A marker at the start of packet zero gives 5 + 14 / 2 = 12, so the value fills texts 12 to 15.
  const std::size_t k = kPacketZeroFirst + (at + marker.size()) / 2;
  if (k + 4 > textCount(dump)) return dump;
  // A value of 120 is 0x0078 and is written as "07", "08", "00", "00".
  setText(dump, k, nibbleText(value >> 4));
  setText(dump, k + 1, nibbleText(value));
  setText(dump, k + 2, nibbleText(value >> 12));
  setText(dump, k + 3, nibbleText(value >> 8));
  return dump;
}

// Uses the nibble order of withU16, but at a fixed place instead of after a marker: mask 0x0123
// becomes "02", "03", "00", "01". fsMaskOf reads it back, so the two must keep the same order.
std::string withFsMask(std::string dump, int fs, int mask) {
  const std::size_t at = kFsMaskText[fs == 0 ? 0 : 1];
  if (textCount(dump) < at + 4) return dump;
  setText(dump, at, nibbleText(mask >> 4));
  setText(dump, at + 1, nibbleText(mask));
  setText(dump, at + 2, nibbleText(mask >> 12));
  setText(dump, at + 3, nibbleText(mask >> 8));
  return dump;
}

// Blocks 0-7 are bits of the enable byte, whose nibbles are the second characters of texts
// b-13 and b-12; block 8 and the clone mode are bits 0 and 1 of the flags text b-10.
std::string withEnableBit(std::string dump, int bit, bool on) {
  const std::optional<std::size_t> b = moduleBlock(dump);
  if (!b || bit < 0 || bit > 9) return dump;
  if (bit < 8) {
    // The + 1 picks the second character of the text. The first one is left as it is, both here
    // and in the write below.
    const std::size_t high = 2 * (*b - 13) + 1;
    const std::size_t low = 2 * (*b - 12) + 1;
    int byte = std::max(0, hexDigitValue(dump[high])) << 4 | std::max(0, hexDigitValue(dump[low]));
    // The shift binds tighter than the bit operators: byte 0x05 with bit 3 switched on gives 0x0D,
    // and the other blocks keep their state.
    byte = on ? byte | 1 << bit : byte & ~(1 << bit);
    dump[high] = kHexDigits[(byte >> 4) & 0xF];
    dump[low] = kHexDigits[byte & 0xF];
    return dump;
  }
  // Unlike the enable byte, the flags lie in one text as a whole byte. It is read, changed in one
  // bit and written back, so block 8 and the clone mode do not disturb each other or the remaining
  // bits.
  const std::size_t flagsText = *b - 10;
  int flags = textValue(textAt(dump, flagsText));
  const int mask = bit == 8 ? 1 : 2;
  flags = on ? flags | mask : flags & ~mask;
  setText(dump, flagsText, byteText(flags));
  return dump;
}

// A bit number for withEnableBit, following blocks 0 to 8; there it selects mask 2 of the flags
// text.
constexpr int kCloneBit = 9;

// Writes the block order. Entry c takes two texts from b + 6 + 2c, the id as a whole byte and then
// "00", so entry 2 starts at b + 10. Writing stops at the first entry that would pass the end of
// the dump; those before it stay written.
std::string withChain(std::string dump, std::span<const std::uint8_t> ids) {
  const std::optional<std::size_t> b = moduleBlock(dump);
  if (!b) return dump;
  for (std::size_t c = 0; c < ids.size(); ++c) {
    const std::size_t at = *b + 6 + 2 * c;
    if (at + 2 > textCount(dump)) break;
    setText(dump, at, byteText(ids[c]));
    setText(dump, at + 1, "00");
  }
  return dump;
}

// The payload bytes of a dump, from text 11 up to "F7".
Bytes messageOf(std::string_view dump) {
  Bytes out;
  // Steps by pairs of texts, because a payload byte is split into two nibble texts: "04" and "01"
  // give 0x41. Without an "F7" the loop ends when fewer than two texts are left.
  for (std::size_t i = kHeaderTexts; i + 1 < textCount(dump) && textAt(dump, i) != "F7"; i += 2) {
    out.push_back(static_cast<std::uint8_t>((textValue(textAt(dump, i)) & 0xF) << 4 |
                                            (textValue(textAt(dump, i + 1)) & 0xF)));
  }
  return out;
}

// A record as a dump on the header of `base`: 12 41 and the record from its byte 20 on.
std::string dumpOfRecord(std::string_view base, std::span<const std::uint8_t> record) {
  std::string dump(base.substr(0, std::min(base.size(), 2 * kHeaderTexts)));
  const auto put = [&dump](std::uint8_t byte) {
    dump += nibbleText(byte >> 4);
    dump += nibbleText(byte);
  };
  // messageOf returns these two bytes at the front and presetRecord drops them again, so a record
  // survives the way into a dump and back.
  put(0x12);
  put(0x41);
  // The first 20 bytes, four leading bytes and the name, have no place in a preset dump. Callers
  // that store a record write the name into the names dump themselves.
  for (std::size_t i = 20; i < record.size(); ++i) put(record[i]);
  return dump + "F7";
}

// The record's name field (bytes 4..19) up to its first zero byte.
std::string recordName(std::span<const std::uint8_t> record) {
  // Up to 16 characters come back, of which writeName later keeps the first ten.
  std::string name;
  for (std::size_t i = 4; i < 20 && i < record.size() && record[i] != 0; ++i) name.push_back(static_cast<char>(record[i]));
  return name;
}

// Little-endian: 78 00 00 00 gives 120. The caller must have checked that four bytes are there, as
// nothing is checked here.
std::uint32_t u32At(std::span<const std::uint8_t> m, std::size_t at) {
  return static_cast<std::uint32_t>(m[at]) | static_cast<std::uint32_t>(m[at + 1]) << 8 |
         static_cast<std::uint32_t>(m[at + 2]) << 16 | static_cast<std::uint32_t>(m[at + 3]) << 24;
}

// Any bit pattern is accepted, so the result may be infinite or not a number. The methods that
// take it test with std::isfinite before they store it.
double f32At(std::span<const std::uint8_t> m, std::size_t at) { return std::bit_cast<float>(u32At(m, at)); }

// A global field: the tag's low and high bytes, where its byte sits after character 10, and
// whether it is a signed level.
struct GlobalField {
  int a;
  int b;
  std::size_t offset;
  bool isSigned;
};

// Each tag pair occurs once, so the first match in setGlobal is the right one. A pair that is not
// listed here is dropped there.
constexpr GlobalField kGlobalFields[] = {
    {2, 2, 100, false}, {3, 2, 152, false}, {1, 3, 172, true},  {1, 4, 192, true},
    {2, 4, 212, true},  {4, 4, 252, false}, {5, 4, 272, true},  {6, 4, 292, false},
    {4, 2, 312, false}, {1, 5, 332, false}, {5, 2, 416, false}, {6, 2, 436, false},
};

// The effects whose delay time a version-3 tempo demo may sync.
constexpr std::int64_t kTempoV3Delays[] = {701, 703, 704, 705, 706, 707, 709};

// variation() passes over these ids when it draws an effect. The id 421 lies between two ranges
// and counts as an ordinary effect.
bool isUserSlotEffect(std::int64_t id) {
  return (id >= 416 && id <= 420) || (id >= 422 && id <= 426) || (id >= 901 && id <= 910);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::uint32_t DemoPresetEngine::Random::nextInt(std::uint32_t bound) {
  // splitmix64, then the upper 32 bits scaled to the bound.
  state_ += 0x9E3779B97F4A7C15ULL;
  // The state moves on by a fixed step while the mixing works on a copy. Unsigned overflow in the
  // multiplications is defined and is part of the method.
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  // Multiplying and keeping the upper half maps the 32 bits onto 0 to bound - 1 without a
  // division: 0x80000000 with bound 36 gives 18. A bound of 0 gives 0.
  return static_cast<std::uint32_t>(((z >> 32) * static_cast<std::uint64_t>(bound)) >> 32);
}

// Joins 26 and 27 random bits into 53, the precision of a double, and divides by 2^53, so the
// result is at least 0 and below 1. The two draws are separate statements because their order
// affects the value.
double DemoPresetEngine::Random::draw() {
  const double high = nextInt(1U << 26);
  const double low = nextInt(1U << 27);
  return (high * 134217728.0 + low) / 9007199254740992.0;
}

// ---------------------------------------------------------------------------------------------

DemoPresetEngine::DemoPresetEngine(std::shared_ptr<const DataAssets> assets, bool isTorvane2, bool isEmberCrate)
    : assets_(std::move(assets)),
      isTorvane2_(isTorvane2),
      isEmberCrate_(isEmberCrate),
      current_(demoTemplateDumps()[0]),
      namesDump_(demoNamesDump()),
      globalsFrame_(demoGlobalsFrame()) {
  // The order counts: seeding picks effects through the signature index and writes their defaults
  // through the value index. With those still empty the varied presets would not get their new
  // effects.
  indexCommands();
  indexValues();
  seedPresets();
}

// The Ember Crate flag is tested first, so it wins if both flags are set.
DeviceModel DemoPresetEngine::family() const {
  if (isEmberCrate_) return DeviceModel::emberCrate;
  return isTorvane2_ ? DeviceModel::torvane2 : DeviceModel::cinderVane;
}

// On the other pedals just the 097 models can be switched on, by ecDelays; the extra knobs and the
// stereo chorus also need the Ember Crate.
QorFxLayout DemoPresetEngine::fxLayout() const {
  return QorFxLayout{.emberCrate = isEmberCrate_,
                     .models097 = isEmberCrate_ || ecDelays,
                     .extraKnobs = isEmberCrate_ && ecXknobs,
                     .chorusStereo = isEmberCrate_ && chorusStereo};
}

// Block 6 depends on chorusStereo alone. The whole "or" expression belongs to the other blocks, as
// the conditional operator binds weaker.
bool DemoPresetEngine::blockQorFlag(int block) const {
  return block == 6 ? chorusStereo : fxModels || (isEmberCrate_ && ecXknobs);
}

// Decodes the dump on each call, so the answer follows the latest edit. The id is returned by
// value because the pointer leads into the local decoding result.
std::optional<std::int64_t> DemoPresetEngine::selectedEffect(const std::string& dump, int block) const {
  const SelectedEffects selected = SelectedEffectsDecoder(assets_->signatures).decode(dump);
  const std::int64_t* effect = selected.find(block);
  if (!effect) return std::nullopt;
  return *effect;
}

// ---- seeding ----

void DemoPresetEngine::seedPresets() {
  const auto& templates = demoTemplateDumps();
  // Positions that keep a template unchanged, by template.
  constexpr int kPlain[] = {0, 1, 11, 4, 8};
  // A position in kPlain gives the template number: preset 11 is the third entry and so takes
  // template 2 unchanged.
  presets_.assign(kPresets, std::string());
  for (int i = 0; i < kPresets; ++i) {
    // The pattern starts again after the user presets, so the first preset behind them is a plain
    // template too.
    const int k = i % kUserPresets;
    const int* plain = std::find(std::begin(kPlain), std::end(kPlain), k);
    if (plain != std::end(kPlain)) {
      presets_[static_cast<std::size_t>(i)] = templates[static_cast<std::size_t>(plain - kPlain)];
      continue;
    }
    // The template follows k but the random seed follows i, so two presets at the same k start
    // from one template and are varied by different sequences.
    std::string dump = variation(std::string(templates[static_cast<std::size_t>(k % 5)]), i);
    // Among the varied presets, each with i % 3 == 2 loses both footswitch masks, for example 2
    // and 5. Preset 11 would qualify too, but has already been stored as a plain template.
    if (i % 3 == 2) dump = withFsMask(withFsMask(std::move(dump), 0, 0), 1, 0);
    presets_[static_cast<std::size_t>(i)] = std::move(dump);
  }
  current_ = presets_[0];
  writeName(kUserPresets - 1, "My Tone");
}

std::string DemoPresetEngine::variation(std::string dump, int seed) const {
  // The sequence depends on the preset number alone, so the demo has the same presets on each
  // start. An added, removed or moved draw below changes the presets that result.
  Random random(7919ULL * static_cast<std::uint64_t>(seed + 1));
  // Torvane 2 draws from the Cinder Vane list here, unlike in family().
  const DeviceModel model = isEmberCrate_ ? DeviceModel::emberCrate : DeviceModel::cinderVane;
  for (int block : {1, 2, 3, 4, 6, 7, 8}) {
    // About 35 percent of the blocks keep the template's effect.
    if (random.draw() < 0.35) continue;
    std::vector<std::int64_t> candidates;
    const auto signatures = signatureIndex_.find(block);
    for (std::int64_t id : assets_->capabilities.availableEffectIds(assets_->commands, model, block)) {
      if (isUserSlotEffect(id)) continue;
      // An effect without a signature text could not be written: withEffect would return the dump
      // as it was.
      if (signatures == signatureIndex_.end() || !signatures->second.contains(id)) continue;
      candidates.push_back(id);
    }
    if (candidates.empty()) continue;
    const std::int64_t id = candidates[random.nextInt(static_cast<std::uint32_t>(candidates.size()))];
    dump = withEffect(std::move(dump), block, id);
  }
  // Each of these four blocks is switched on with a chance of 60 percent, whatever the template
  // had.
  for (int block : {1, 2, 6, 7}) dump = withEnableBit(std::move(dump), block, random.draw() < 0.6);
  // nextInt(36) gives 0 to 35, so the volume lies between 55 and 90.
  return withU16(std::move(dump), kVolumeMarker, 55 + static_cast<int>(random.nextInt(36)));
}

// ---- indexes ----

void DemoPresetEngine::indexCommands() {
  // The assets map signature text to effect, for decoding; writing needs the reverse. If several
  // texts name one effect, the last one read is kept.
  for (const auto& [block, place] : assets_->signatures.byModule) {
    auto& inverse = signatureIndex_[static_cast<int>(block)];
    for (const auto& [text, effect] : place.signatures) inverse[effect] = text;
  }
  const CommandLibrary& commands = assets_->commands;
  const auto index = [this](const std::string& frame, Action action) {
    // Frames are stored in upper case and handle() looks them up in upper case, so the spelling of
    // the sender does not matter. If a frame is listed twice, the later action replaces the
    // earlier, which makes the order of the loops below matter.
    commandIndex_.insert_or_assign(asciiUpper(frame), action);
  };
  for (const auto& [block, frames] : commands.moduleStates) {
    index(frames.on, {Action::Kind::moduleOn, static_cast<int>(block)});
    index(frames.off, {Action::Kind::moduleOff, static_cast<int>(block)});
  }
  index(commands.cloneAmpMode, {Action::Kind::cloneOn});
  index(commands.factoryAmpMode, {Action::Kind::cloneOff});
  for (const auto& [block, effects] : commands.effectTypes) {
    for (const auto& [effect, frame] : effects) index(frame, {Action::Kind::effect, static_cast<int>(block), effect});
  }
  for (const auto& [block, keys] : commands.parameters) {
    for (const auto& [key, values] : keys) {
      for (const auto& [text, frame] : values) {
        double v = 0;
        try {
          v = qorParseDecimal(text);
        } catch (const std::exception&) {
          // A key that is not a number cannot be set as a value. Its frame stays out of the index,
          // and the other frames are still read.
          continue;
        }
        // withParam would refuse such a value anyway, so the frame is not indexed.
        if (!std::isfinite(v)) continue;
        index(frame, {Action::Kind::parameter, static_cast<int>(block), key, v});
      }
    }
  }
}

// Builds the way from a number to its dump text. If several texts stand for the same number,
// try_emplace keeps the first. values_ must end up ascending, because valueText searches it by
// halves; it takes its order from valueIndex_.
void DemoPresetEngine::indexValues() {
  for (const auto& [text, number] : assets_->tables.reverseLookup) {
    valueIndex_.try_emplace(number.toDouble(), text);
  }
  values_.reserve(valueIndex_.size());
  for (const auto& entry : valueIndex_) values_.push_back(entry.first);
}

// Gives the table text of the value or, if it has none, of the nearest number that does. Values
// beyond either end take the end entry; an empty table or a value that is not finite gives none.
std::optional<std::string> DemoPresetEngine::valueText(double value) const {
  if (const auto exact = valueIndex_.find(value); exact != valueIndex_.end()) return exact->second;
  if (values_.empty() || !std::isfinite(value)) return std::nullopt;
  const auto above = std::lower_bound(values_.begin(), values_.end(), value);
  double nearest = 0;
  if (above == values_.end()) {
    nearest = values_.back();
  } else if (above == values_.begin()) {
    nearest = *above;
  } else {
    const double below = *(above - 1);
    // A tie goes to the lower neighbour: between 10 and 11, the value 10.5 becomes 10.
    nearest = value - below <= *above - value ? below : *above;
  }
  // nearest was copied from the index's own keys, so at() finds it.
  return valueIndex_.at(nearest);
}

// ---- dump edits ----

std::string DemoPresetEngine::withEffect(std::string dump, int block, std::int64_t id) const {
  const ModuleSignatures* place = assets_->signatures.byModule.find(block);
  const auto inverse = signatureIndex_.find(block);
  if (!place || inverse == signatureIndex_.end()) return dump;
  const auto text = inverse->second.find(id);
  if (text == inverse->second.end() || place->offset < 0) return dump;
  // The offset counts texts from text 200 on, hence the doubling wherever a character position is
  // needed.
  const std::size_t first = 200 + static_cast<std::size_t>(place->offset);
  if (2 * first + text->second.size() > dump.size()) return dump;
  dump.replace(2 * first, text->second.size(), text->second);
  if (const EffectDefinition* definition = assets_->library.find(id)) {
    // The new effect starts from its own defaults; otherwise it would read the values that the
    // former effect left in the same places.
    for (const EffectParameter& p : definition->alg) dump = withParam(std::move(dump), block, p.algId, p.defaultValue.toDouble());
  }
  const QorFxModels& set = fxSet();
  // A stock effect can have further parameters while the block's flag is on. They get their
  // defaults too, after the library's own.
  if (blockQorFlag(block) && set.isExtendedStock(block, id)) {
    const auto stock = set.stockBlocks().find(block);
    if (stock != set.stockBlocks().end()) {
      for (const QorFxParam& p : stock->second.paramsFor(id)) {
        dump = withParam(std::move(dump), block, p.algId, p.defaultValue.toDouble());
      }
    }
  }
  return dump;
}

std::string DemoPresetEngine::withParam(std::string dump, int block, std::int64_t param, double value) const {
  // A value that is not a number has no place in a dump: nothing chose it.
  if (!std::isfinite(value)) return dump;
  const ParameterLocation* at = assets_->tables.locations.find(ParameterTables::locationKey(block, param));
  if (!at || at->p < 0 || at->o < 0) return dump;
  // Packets count 200 texts each: p = 2 and o = 15 give text 415.
  const std::size_t pos = static_cast<std::size_t>(200 * at->p + at->o);
  // Block 5 is written as floats throughout. Blocks 6 to 8 use a float just for values without an
  // exact table text, so nothing is rounded there; the other blocks take the nearest table text.
  const bool asFloat = block == 5 || (block >= 6 && block <= 8 && !valueIndex_.contains(value));
  if (asFloat) {
    // The float occupies eight texts, beginning two before the parameter's position, so both ends
    // need checking.
    if (pos < 2 || pos + 6 > textCount(dump)) return dump;
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
    // The low byte comes first, the high nibble of each byte before the low one: 1.0 is 0x3F800000
    // and becomes "00", "00", "00", "00", "08", "00", "03", "0F".
    for (std::size_t i = 0; i < 4; ++i) {
      const int byte = static_cast<int>(bits >> (8 * i)) & 0xFF;
      setText(dump, pos - 2 + 2 * i, nibbleText(byte >> 4));
      setText(dump, pos - 1 + 2 * i, nibbleText(byte));
    }
    return dump;
  }
  const std::optional<std::string> text = valueText(value);
  // The replaced stretch is as long as the new text, so the dump keeps its length.
  if (!text || 2 * pos + text->size() > dump.size()) return dump;
  dump.replace(2 * pos, text->size(), *text);
  return dump;
}

// ---- the frames ----

bool DemoPresetEngine::owns(std::span<const std::uint8_t> m) {
  if (m.size() < 2) return false;
  const std::uint8_t command = m[1];
  if (m[0] == 0x12) return command == 0x10 || command == 0x40 || command == 0x41 || command == 0x43;
  if (m[0] != 0x11) return false;
  // Writes to the global pair 03 02 are not claimed here; noteBrightness is the entry that sets
  // that field, with its own limits.
  if (command == 0x11) return !(m.size() >= 4 && m[2] == 0x03 && m[3] == 0x02);
  // Some of these have no case in handle(). They are acknowledged all the same, and change
  // something just when the whole frame is in the command index.
  static constexpr std::uint8_t kOwned[] = {0x16, 0x17, 0x3F, 0x42, 0x43, 0x44, 0x47, 0x48, 0x49, 0x4A};
  return std::find(std::begin(kOwned), std::end(kOwned), command) != std::end(kOwned);
}

// hex and m must be the same frame, as text and as bytes: the index is searched by the text, the
// rest is decided from the bytes. A write is acknowledged even when it was ignored, so the reply
// does not tell whether anything changed.
std::vector<std::string> DemoPresetEngine::handle(std::string_view hex, std::span<const std::uint8_t> m) {
  const std::vector<std::string> ack = {std::string(kAck)};
  const std::size_t n = m.size();
  const bool isWrite = n >= 2 && m[0] == 0x11;
  // In NAM mode these edits must go through the preset record. An equal frame in the command index
  // would edit the dump by the stock tables instead, so the index is skipped.
  const bool namWrite = isWrite && namMode_ && (m[1] == 0x47 || m[1] == 0x48) && n >= 14;
  if (!namWrite) {
    if (const auto action = commandIndex_.find(asciiUpper(hex)); action != commandIndex_.end()) {
      run(action->second);
      return ack;
    }
  }
  if (n >= 2 && m[0] == 0x12) {
    switch (m[1]) {
      case 0x41:
        return {dumpWithOverrides()};
      case 0x40:
        return {namesDump_};
      case 0x10:
        return {globalsFrame_};
      case 0x43: {
        // The preset number goes out low byte first.
        const Bytes reply = {0x12, 0x43, static_cast<std::uint8_t>(selected_ & 0xFF),
                             static_cast<std::uint8_t>(selected_ >> 8)};
        return {QorProtocol::frames(reply).front()};
      }
      default:
        return ack;
    }
  }
  if (!isWrite) return ack;
  switch (m[1]) {
    case 0x43:
      if (n >= 3) select(m[2]);
      break;
    case 0x42:
      if (n >= 7) {
        // A frame of 7 bytes carries a one-byte value, a longer one adds the high byte: 0x2C and
        // 0x01 give 300.
        const int v = m[6] + (n >= 8 ? m[7] * 256 : 0);
        if (m[2] == 1) current_ = withU16(std::move(current_), kVolumeMarker, v);
        if (m[2] == 2) current_ = withU16(std::move(current_), kBpmMarker, v);
      }
      break;
    case 0x44:
      if (n >= 3) current_ = withChain(std::move(current_), m.subspan(2));
      break;
    case 0x47:
    case 0x48:
      // Three 32-bit fields follow the two command bytes: the block at 2, the parameter at 6, and
      // the effect id or float at 10. Shorter frames would be read past their end.
      if (n < 14) break;
      if (namMode_) {
        namEdit(m);
      } else if (m[1] == 0x47) {
        selectQorEffect(static_cast<int>(u32At(m, 2)), u32At(m, 10));
      } else {
        const std::uint32_t block = u32At(m, 2);
        // Checked while still unsigned, so a huge block number cannot turn negative in the cast.
        if (block <= 9) setQorParam(static_cast<int>(block), u32At(m, 6), f32At(m, 10));
      }
      break;
    case 0x4A:
      if (n >= 6) {
        std::string name;
        // The name lies in bytes 6 to 15, ten characters at most, and ends early at a zero byte.
        for (std::size_t i = 6; i < std::min<std::size_t>(16, n) && m[i] != 0; ++i) name.push_back(static_cast<char>(m[i]));
        save(m[2], name);
      }
      break;
    case 0x11:
      // The cast to a signed type keeps negative levels; without it, -5 would arrive as a number
      // above four billion.
      if (n >= 10) setGlobal(m[2], m[3], static_cast<std::int32_t>(u32At(m, 6)));
      break;
    default:
      break;
  }
  return ack;
}

void DemoPresetEngine::run(const Action& action) {
  switch (action.kind) {
    case Action::Kind::moduleOn:
    case Action::Kind::moduleOff:
      current_ = withEnableBit(std::move(current_), action.block, action.kind == Action::Kind::moduleOn);
      return;
    case Action::Kind::cloneOn:
    case Action::Kind::cloneOff:
      setCloneMode(action.kind == Action::Kind::cloneOn);
      return;
    case Action::Kind::effect: {
      const std::vector<std::int64_t> qorIds = assets_->capabilities.qorModelIds(family(), action.block);
      const bool isQorModel = std::find(qorIds.begin(), qorIds.end(), action.id) != qorIds.end();
      // The switch for added models depends on the block: ecDelays covers blocks 1, 6 and 7,
      // otherPedalModels the rest. With the switch off, selecting such a model leaves the dump
      // alone.
      const bool able = action.block == 1 || action.block == 6 || action.block == 7 ? ecDelays : otherPedalModels;
      if (isQorModel && !able) return;
      current_ = withEffect(std::move(current_), action.block, action.id);
      return;
    }
    case Action::Kind::parameter: {
      const std::optional<std::int64_t> effect = selectedEffect(current_, action.block);
      const bool qorModelsOn = action.block == 6 ? chorusStereo : fxModels;
      // True for a parameter that the stock effect gains through the added models while their flag
      // for this block is off.
      const bool extra = !qorModelsOn && effect && fxSet().stockExtra(action.block, *effect, action.id) != nullptr;
      const bool ecOnly = qorEmberCrateOnlyParam(*assets_, effect, action.id, action.block, tempoV3);
      std::int64_t target = action.id;
      if (!isEmberCrate_ && (ecOnly || extra)) {
        const EffectDefinition* definition = effect ? assets_->libraryWithStockExtras.find(*effect) : nullptr;
        if (!definition || definition->alg.empty()) return;
        // Outside the Ember Crate, a parameter the pedal does not know lands on the effect's first
        // parameter. If the effect has none, the edit is dropped.
        target = definition->alg.front().algId;
      }
      current_ = withParam(std::move(current_), action.block, target, action.value);
      return;
    }
  }
}

// The overrides are applied to a copy made for the reply. The working dump keeps its own block
// states, so a save stores those and not the overrides.
std::string DemoPresetEngine::dumpWithOverrides() const {
  if (!sceneOverrides) return current_;
  std::string dump = current_;
  for (const auto& [block, on] : sceneOverrides()) {
    // The limit of 8 keeps an override away from bit 9, the clone mode.
    if (block >= 0 && block <= 8) dump = withEnableBit(std::move(dump), block, on);
  }
  return dump;
}

// ---- selection, names, saves, globals ----

void DemoPresetEngine::select(int index) {
  // Selecting loads the stored dump over the working one, so edits that were not saved are lost.
  if (index < 0 || index >= kPresets) return;
  selected_ = index;
  current_ = presets_[static_cast<std::size_t>(index)];
}

void DemoPresetEngine::writeName(int index, std::string_view name) {
  const std::size_t at = kNameFirst + kNameRecord * static_cast<std::size_t>(index);
  if (index < 0 || at + 4 * kNameChars > namesDump_.size()) return;
  std::string text;
  for (std::size_t i = 0; i < kNameChars; ++i) {
    const int code = i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
    // The code is split into two nibble texts, so "A", 0x41, becomes "0401". Characters outside
    // printable ASCII become "0000", which nameOf takes for the end of the name, as it does the
    // padding of a short one.
    text += code >= 32 && code <= 126 ? std::string{'0', kHexDigits[code >> 4], '0', kHexDigits[code & 0xF]} : "0000";
  }
  namesDump_.replace(at, text.size(), text);
}

std::string DemoPresetEngine::nameOf(int index) const {
  std::string name;
  const std::size_t at = kNameFirst + kNameRecord * static_cast<std::size_t>(std::max(0, index));
  if (index < 0 || index >= kPresets) return name;
  for (std::size_t i = 0; i < kNameChars && at + 4 * i + 4 <= namesDump_.size(); ++i) {
    const std::string_view group = std::string_view(namesDump_).substr(at + 4 * i, 4);
    // The digits sit in the second and fourth character of each group; the two zeros between them
    // are skipped.
    const int code = std::max(0, hexDigitValue(group[1])) << 4 | std::max(0, hexDigitValue(group[3]));
    if (code == 0) break;
    name.push_back(static_cast<char>(code));
  }
  return name;
}

// Saves the working dump, whichever preset it came from, and makes the slot the selected preset.
// Presets beyond the user slots cannot be overwritten.
void DemoPresetEngine::save(int slot, std::string_view name) {
  if (slot < 0 || slot >= kUserPresets) return;
  presets_[static_cast<std::size_t>(slot)] = current_;
  selected_ = slot;
  writeName(slot, name);
}

void DemoPresetEngine::setGlobal(int a, int b, std::int64_t v) {
  const GlobalField* field = std::find_if(std::begin(kGlobalFields), std::end(kGlobalFields),
                                          [a, b](const GlobalField& f) { return f.a == a && f.b == b; });
  if (field == std::end(kGlobalFields)) return;
  const std::size_t pos = 10 + field->offset;
  // The last two characters of the frame must stay untouched. The min() keeps the unsigned
  // subtraction from wrapping on a frame shorter than that.
  if (pos + 4 > globalsFrame_.size() - std::min<std::size_t>(2, globalsFrame_.size())) return;
  std::string text;
  if (field->isSigned && v < 0) {
    // The frame holds a signed level in one byte down to -32 (E0); below that there is nothing
    // true to write.
    if (v < -32) return;
    // Two's complement in one byte, split into nibbles: -5 is FB and becomes "0F0B", -20 is EC and
    // becomes "0E0C".
    text = v >= -16 ? "0F" + nibbleText(static_cast<int>(v + 16)) : "0E" + nibbleText(static_cast<int>(v + 32));
  } else {
    // Just the low eight bits are kept: 100 is 0x64 and becomes "0604".
    text = nibbleText(static_cast<int>(v >> 4)) + nibbleText(static_cast<int>(v));
  }
  globalsFrame_.replace(pos, 4, text);
}

void DemoPresetEngine::stockPowerOn() { setGlobal(6, 2, 0); }

void DemoPresetEngine::noteBrightness(std::span<const std::uint8_t> m) {
  if (m.size() < 10) return;
  // Limits the value before it is stored: 5 becomes 10 and 200 becomes 100.
  setGlobal(3, 2, std::clamp<std::int64_t>(static_cast<std::int32_t>(u32At(m, 6)), 10, 100));
}

void DemoPresetEngine::setCloneMode(bool on) { current_ = withEnableBit(std::move(current_), kCloneBit, on); }

// ---- records ----

std::optional<Bytes> DemoPresetEngine::presetRecord(int preset) const {
  if (preset < 0 || preset >= kPresets) return std::nullopt;
  // Layout of a record: four FF bytes, 16 name bytes filled up with zeros, then the payload
  // without its leading 12 41. A dump with no payload gives these 20 bytes alone.
  Bytes record = {0xFF, 0xFF, 0xFF, 0xFF};
  const std::string name = nameOf(preset);
  for (std::size_t i = 0; i < 16; ++i) record.push_back(i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
  const Bytes message = messageOf(presets_[static_cast<std::size_t>(preset)]);
  if (message.size() > 2) record.insert(record.end(), message.begin() + 2, message.end());
  return record;
}

void DemoPresetEngine::storePresetRecord(int slot, const Bytes& record) {
  if (slot < 0 || slot >= kUserPresets || record.size() < 20) return;
  auto& stored = presets_[static_cast<std::size_t>(slot)];
  // The old dump provides the header of the new one. The working dump is not reloaded, so a change
  // to the selected slot shows after the next select.
  stored = dumpOfRecord(stored, record);
  writeName(slot, recordName(record));
}

void DemoPresetEngine::reorderPresets(const std::vector<int>& order) {
  // Taken on trust, an index out of range or repeated would read past the store or lose a
  // preset; such an order is refused whole.
  const std::size_t n = order.size();
  if (n == 0 || n > static_cast<std::size_t>(kPresets)) return;
  // With n entries, each below n and none repeated, the order must be a permutation, so no preset
  // is lost. An order shorter than the store moves just the first n presets.
  std::vector<bool> seen(n, false);
  for (int index : order) {
    if (index < 0 || static_cast<std::size_t>(index) >= n || seen[static_cast<std::size_t>(index)]) return;
    seen[static_cast<std::size_t>(index)] = true;
  }
  // Both stores are copied first, since writing in place would overwrite presets that are still to
  // be moved. order[i] is the former position of what goes to i: {2, 0, 1} puts former preset 2
  // first.
  const std::vector<std::string> formerPresets = presets_;
  const std::string formerNames = namesDump_;
  for (std::size_t i = 0; i < n; ++i) {
    const auto from = static_cast<std::size_t>(order[i]);
    presets_[i] = formerPresets[from];
    const std::size_t to = kNameFirst + kNameRecord * i;
    const std::size_t source = kNameFirst + kNameRecord * from;
    if (to + kNameRecord <= namesDump_.size() && source + kNameRecord <= formerNames.size()) {
      namesDump_.replace(to, kNameRecord, formerNames, source, kNameRecord);
    }
  }
  // The selection follows its preset to the new position: with {2, 0, 1}, a selected 2 becomes 0.
  // The search succeeds because the order is a permutation.
  if (static_cast<std::size_t>(selected_) < n) {
    selected_ = static_cast<int>(std::find(order.begin(), order.end(), selected_) - order.begin());
  }
}

void DemoPresetEngine::seedNam(const std::vector<Bytes>& records) {
  if (records.empty()) return;
  for (std::size_t i = 0; i < static_cast<std::size_t>(kPresets); ++i) {
    // The records repeat until the store is full: with three records, preset 4 gets record 1.
    const Bytes& record = records[i % records.size()];
    presets_[i] = dumpOfRecord(presets_[i], record);
    writeName(static_cast<int>(i), recordName(record));
  }
  // From here on handle() sends effect and parameter writes to namEdit. The working dump is
  // reloaded as well, since it still holds the content from before the seeding.
  namMode_ = true;
  current_ = presets_[static_cast<std::size_t>(selected_)];
}

// ---- the custom firmware's model frames ----

void DemoPresetEngine::selectQorEffect(int block, std::uint32_t effectId) {
  if (block == 7 || block == 8) {
    const QorFxModel* model = assets_->qorFxModels.byEffectId(effectId);
    // The model must belong to the very block addressed, so a model of block 7 cannot be put into
    // block 8.
    if (model && qorFxFlag() && model->block == block) current_ = withEffect(std::move(current_), block, model->fxId);
    return;
  }
  if (block == 6) {
    const QorFxModel* model = assets_->qorPitchModels.byEffectId(effectId);
    if (!model || !pitchModels) return;
    current_ = withEffect(std::move(current_), block, model->fxId);
    // Written after withEffect so that the pitch model's own defaults are the ones that remain.
    for (const QorFxParam& p : model->params) current_ = withParam(std::move(current_), block, p.algId, p.defaultValue.toDouble());
    return;
  }
  const QorEqModel* model = assets_->qorEqModels.byEffectId(effectId);
  if (eqModels && block == 5 && model) current_ = withEffect(std::move(current_), block, model->fxId);
}

void DemoPresetEngine::setQorParam(int block, std::int64_t param, double x) {
  if (!std::isfinite(x)) return;
  // A true result means that block 6 holds a pitch model, even if nothing was written, and keeps
  // the value from being tried as an ordinary effect parameter.
  if (block == 6 && setPitchParam(param, x)) return;
  if (block >= 6 && block <= 8) {
    setQorFxParam(block, param, x);
    return;
  }
  if (!eqModels || block != 5) return;
  const std::optional<std::int64_t> effect = selectedEffect(current_, 5);
  const QorEqModel* model = effect ? assets_->qorEqModels.byFxId(*effect) : nullptr;
  if (!model || model->params.empty()) return;
  const QorEqParam* p = model->param(param);
  // An unknown parameter number falls back to the model's first parameter; the check above made
  // sure there is one.
  if (!p) p = &model->params.front();
  current_ = withParam(std::move(current_), 5, p->algId, p->snap(x).toDouble());
}

bool DemoPresetEngine::setPitchParam(std::int64_t param, double x) {
  const std::optional<std::int64_t> effect = selectedEffect(current_, 6);
  const QorFxModel* model = effect ? assets_->qorPitchModels.byFxId(*effect) : nullptr;
  if (!model) return false;
  const QorFxParam* p = model->param(param);
  if (pitchModels && p) {
    current_ = withParam(std::move(current_), 6, p->algId, qorSnapValue(x, p->min, p->max, p->step).toDouble());
  }
  return true;
}

void DemoPresetEngine::setQorFxParam(int block, std::int64_t param, double x) {
  const std::optional<std::int64_t> effect = selectedEffect(current_, block);
  if (tempoV3 && block == 7) {
    const std::vector<QorSyncLink> links = qorCvSyncLinks(7, effect);
    QorBlockValues values;
    // The sync switches are read from the working dump, with a missing one counted as 0, because
    // they decide what the value means.
    for (const QorSyncLink& link : links) values.set(link.sync, Number(dlyParam(static_cast<int>(link.sync)).value_or(0)));
    const bool note = x == std::floor(x) && x >= 0 && x <= 10;
    // While the delay is synced, a whole number from 0 to 10 is a note choice and is stored as it
    // is. Snapping it to the parameter's normal range would change it.
    if (qorSyncedLinkOf(links, param, values) && note) {
      current_ = withParam(std::move(current_), 7, param, x);
      return;
    }
    // Parameter 7 of these effects is stored in packed form, so it has to bypass the range and
    // step handling below.
    if (qorFxFlag() && param == 7 && effect && *effect >= 751 && *effect <= 756) {
      current_ = withParam(std::move(current_), 7, 7, qorPackedValue(x));
      return;
    }
  }
  if (!effect) return;
  const QorFxModels& set = fxSet();
  const QorFxParam* p = set.paramOf(block, *effect, param);
  const QorFxModel* model = set.byFxId(*effect);
  // An added model of this block depends on the flag for added effects, while a stock effect's
  // extra parameter depends on the flag of its block.
  const bool allowed = model && model->block == block ? qorFxFlag() : blockQorFlag(block);
  if (!allowed || !p) return;
  current_ = withParam(std::move(current_), block, p->algId, qorSnapValue(x, p->min, p->max, p->step).toDouble());
}

// ---- NAM edits ----

void DemoPresetEngine::namEdit(std::span<const std::uint8_t> m) {
  const std::uint32_t block = u32At(m, 2);
  const std::optional<Bytes> stored = presetRecord(selected_);
  if (block >= 10 || !stored) return;
  // Name and leading bytes come from the stored preset, but the payload comes from the working
  // dump, so earlier edits that are not yet saved are kept.
  Bytes bytes(stored->begin(), stored->begin() + 20);
  const Bytes payload = messageOf(current_);
  if (payload.size() > 2) bytes.insert(bytes.end(), payload.begin() + 2, payload.end());
  const QorPresetRecord record = QorPresetRecord::decode(bytes);
  std::vector<std::uint32_t> ids = record.ids();
  std::vector<double> params = record.params();
  // Each block owns eight parameters in a row; block 5 has 40 to 47.
  const std::size_t first = 8 * static_cast<std::size_t>(block);
  if (m[1] == 0x47) {
    const std::uint32_t id = u32At(m, 10);
    ids[block] = id;
    // Stays empty for effects without listed defaults, and the block then keeps its former
    // parameter values under the new id.
    std::optional<std::array<double, 8>> defaults;
    if (block == 5) {
      switch (id) {
        case 0x1000035:
        case 0x1000036:
        case 0x100003A:
          defaults = std::array<double, 8>{0, 0, 0, 0, 0, 50, 0, 0};
          break;
        case 0x10000C0:
        case 0x10000C3:
          defaults = std::array<double, 8>{0, 0, 0, 0, 0, 50, 0, 100};
          break;
        case 0x10000C1:
          defaults = std::array<double, 8>{1, 0, 0, 0, 0, 50, 38, 69};
          break;
        case 0x10000C2:
          defaults = std::array<double, 8>{0, 0, 0, 0, 0, 50, 33, 40};
          break;
        default:
          break;
      }
    } else if (block == 7 || block == 8) {
      defaults = namFxDefaults(id);
    }
    if (defaults) std::copy(defaults->begin(), defaults->end(), params.begin() + static_cast<std::ptrdiff_t>(first));
  } else {
    const std::uint32_t index = u32At(m, 6);
    const double x = f32At(m, 10);
    // An index above 7 would write into the parameters of the next block.
    if (index > 7 || !std::isfinite(x)) return;
    params[first + index] = x;
  }
  const QorPresetRecord edited = record.copyWith({.ids = ids, .params = params});
  // The edit ends in the working dump; the store changes at the next save.
  current_ = dumpOfRecord(current_, edited.encode());
}

// ---- what the virtual pedal reads and edits ----

int DemoPresetEngine::fsMaskOf(std::string_view dump, int fs) {
  // Reads the nibble order of withFsMask: "02", "03", "00", "01" gives 35 + 256 = 291, which is
  // 0x0123. A dump too short to hold the mask counts as 0.
  const std::size_t at = kFsMaskText[fs == 0 ? 0 : 1];
  if (textCount(dump) < at + 4) return 0;
  return 16 * textValue(textAt(dump, at)) + textValue(textAt(dump, at + 1)) +
         256 * (16 * textValue(textAt(dump, at + 2)) + textValue(textAt(dump, at + 3)));
}

void DemoPresetEngine::setFsMask(int fs, int mask) { current_ = withFsMask(std::move(current_), fs, mask); }

int DemoPresetEngine::moduleEnable() const {
  const std::optional<std::size_t> b = moduleBlock(current_);
  if (!b) return 0;
  // Puts blocks 0 to 8 into bits 0 to 8 and leaves the clone mode out. Nibbles 8 and 6 with flag
  // bit 0 set give 0x186.
  const int low = std::max(0, hexDigitValue(current_[2 * (*b - 13) + 1])) << 4 |
                  std::max(0, hexDigitValue(current_[2 * (*b - 12) + 1]));
  return low | (textValue(textAt(current_, *b - 10)) & 1) << 8;
}

std::uint32_t DemoPresetEngine::sceneModelOf(int block) const {
  return static_cast<std::uint32_t>(selectedEffect(current_, block).value_or(0));
}

std::optional<double> DemoPresetEngine::sceneBaseOf(int block, int param) const {
  const SelectedEffects selected = SelectedEffectsDecoder(assets_->signatures).decode(current_);
  const ParameterValues values =
      ParameterValuesDecoder(assets_->tables).decode(current_, selected, assets_->libraryWithStockExtras);
  const auto* ofBlock = values.find(block);
  const Number* value = ofBlock ? ofBlock->find(param) : nullptr;
  if (!value) return std::nullopt;
  return value->toDouble();
}

int DemoPresetEngine::sceneParamMask(int block) const {
  const std::optional<std::int64_t> effect = selectedEffect(current_, block);
  const EffectDefinition* definition = effect ? assets_->library.find(*effect) : nullptr;
  int mask = 0;
  if (!definition) return mask;
  for (const EffectParameter& p : definition->alg) {
    // Bit n stands for parameter n, so parameters 1 and 3 give 0x0A. Ids outside 0 to 7 have no
    // bit and are left out.
    if (p.algId >= 0 && p.algId <= 7) mask |= 1 << p.algId;
  }
  return mask;
}

std::map<int, QorSceneBlocks> DemoPresetEngine::demoSceneSeeds() const {
  // Which scenes each block gets values in: DRV scene 1, DLY both, RVB scene 2.
  struct Seeded {
    int block;
    bool scene1;
    bool scene2;
  };
  static constexpr Seeded kSeeded[] = {{2, true, false}, {7, true, true}, {8, false, true}};
  std::map<int, QorSceneBlocks> seeds;
  // Preset 0 and the first one behind the user presets are seeded, from the stored dumps and not
  // from the working one.
  for (int preset : {0, kUserPresets}) {
    const std::string& dump = presets_[static_cast<std::size_t>(preset)];
    const SelectedEffects selected = SelectedEffectsDecoder(assets_->signatures).decode(dump);
    const ParameterValues values = ParameterValuesDecoder(assets_->tables).decode(dump, selected, assets_->library);
    QorSceneBlocks blocks;
    for (const Seeded& seeded : kSeeded) {
      const std::int64_t* effect = selected.find(seeded.block);
      const EffectDefinition* definition = effect ? assets_->library.find(*effect) : nullptr;
      if (!definition) continue;
      std::vector<const EffectParameter*> knobs;
      for (const EffectParameter& p : definition->alg) {
        // Takes the first three knobs with an id below 8, in the order of the definition.
        if (p.widgetType == WidgetType::knob && p.algId < 8 && knobs.size() < 3) knobs.push_back(&p);
      }
      const auto* blockValues = values.find(seeded.block);
      const auto at = [&](std::size_t j, double f) {
        const EffectParameter& p = *knobs[j];
        const double min = p.min ? p.min->toDouble() : 0;
        const double max = p.max ? p.max->toDouble() : 100;
        const double step = p.step ? p.step->toDouble() : 1;
        const Number* decoded = blockValues ? blockValues->find(p.algId) : nullptr;
        const double base = decoded ? decoded->toDouble() : p.defaultValue.toDouble();
        const double span = max - min;
        // Moves the preset's own value by a share of the range, but keeps it a tenth away from
        // both ends. With a range of 0 to 100 and a value of 50, a shift of -0.2 gives 30, while a
        // value of 95 shifted by 0.22 stops at 90.
        const double v = std::clamp(base + f * span, min + 0.1 * span, max - 0.1 * span);
        return snapToStep(snapToGrid(min, step, v), step);
      };
      std::map<int, double> s1;
      std::map<int, double> s2;
      if (seeded.scene1) {
        for (std::size_t j = 0; j < 2 && j < knobs.size(); ++j) s1[static_cast<int>(knobs[j]->algId)] = at(j, -0.2 - 0.05 * j);
      }
      if (seeded.scene2) {
        for (std::size_t j = 0; j < 3 && j < knobs.size(); ++j) s2[static_cast<int>(knobs[j]->algId)] = at(j, 0.22 + 0.04 * j);
      }
      // An effect with no suitable knob gets no entry.
      if (s1.empty() && s2.empty()) continue;
      QorSceneBlock block;
      block.slot = seeded.block;
      block.enabled = true;
      block.effectId = static_cast<std::uint32_t>(*effect);
      block.stale = false;
      block.s1 = std::move(s1);
      block.s2 = std::move(s2);
      blocks.set(seeded.block, std::move(block));
    }
    if (!blocks.empty()) seeds[preset] = std::move(blocks);
  }
  return seeds;
}

std::optional<int> DemoPresetEngine::demoKnobOf() const {
  const std::optional<std::int64_t> effect = selectedEffect(presets_[1], 3);
  const EffectDefinition* definition = effect ? assets_->library.find(*effect) : nullptr;
  if (!definition) return std::nullopt;
  std::vector<const EffectParameter*> knobs;
  for (const EffectParameter& p : definition->alg) {
    if (p.widgetType == WidgetType::knob && p.algId >= 0 && p.algId <= 7) knobs.push_back(&p);
  }
  if (knobs.empty()) return std::nullopt;
  // The words are tried in order of preference over all knobs, so a later "MASTER" knob beats an
  // earlier "LEVEL" one. Without a match the first knob is taken.
  for (std::string_view word : {"VOL", "MASTER", "LEVEL"}) {
    for (const EffectParameter* p : knobs) {
      if (asciiUpper(p->name).find(word) != std::string::npos) return static_cast<int>(p->algId);
    }
  }
  return static_cast<int>(knobs.front()->algId);
}

std::optional<std::int64_t> DemoPresetEngine::dlyFxId() const { return selectedEffect(current_, 7); }

int DemoPresetEngine::dlyModel() const {
  const std::int64_t id = dlyFxId().value_or(0);
  // Numbers the two id ranges in one row: 701 to 709 become 0 to 8, 751 to 756 become 9 to 14. Any
  // other effect, or none, gives 0, the same as 701.
  if (id >= 701 && id <= 709) return static_cast<int>(id - 701);
  if (id >= 751 && id <= 756) return static_cast<int>(id - 751 + 9);
  return 0;
}

std::optional<double> DemoPresetEngine::dlyParam(int param) const { return sceneBaseOf(7, param); }

void DemoPresetEngine::setDlyParam(int param, double value) { current_ = withParam(std::move(current_), 7, param, value); }

int DemoPresetEngine::dlyTimeMs() const {
  const SelectedEffects selected = SelectedEffectsDecoder(assets_->signatures).decode(current_);
  const ParameterValues values = ParameterValuesDecoder(assets_->tables).decode(current_, selected, assets_->library);
  const auto* delay = values.find(7);
  const Number* time = delay ? delay->find(1) : nullptr;
  // A delay without a readable time counts as 500 ms.
  if (!time) return 500;
  return static_cast<int>(std::lround(time->toDouble()));
}

int DemoPresetEngine::tempoBpm() const {
  const std::optional<DecodedPresetState> state = PresetStateDecoder(assets_->modules).decode(current_);
  // A dump that cannot be decoded counts as 120 bpm.
  return state ? state->presetBpm : 120;
}

// Tempo and delay time are changed together in the working dump, and the caller has to pass a pair
// that fits. Each is left as it was if its place is missing.
void DemoPresetEngine::applyTempo(int bpm, double delayMs) {
  current_ = withU16(std::move(current_), kBpmMarker, bpm);
  current_ = withParam(std::move(current_), 7, 1, delayMs);
}

void DemoPresetEngine::seedTempoV3Demo() {
  for (int i = 0; i < kUserPresets; ++i) {
    std::string& dump = presets_[static_cast<std::size_t>(i)];
    const std::optional<std::int64_t> delay = selectedEffect(dump, 7);
    // Just the first user preset with one of the listed delays is prepared; the loop ends there.
    if (!delay || std::find(std::begin(kTempoV3Delays), std::end(kTempoV3Delays), *delay) == std::end(kTempoV3Delays)) {
      continue;
    }
    dump = withParam(withParam(std::move(dump), 7, 3, 1), 7, 1, 8);
    // The selected preset was loaded before this change, so its working dump has to be refreshed.
    if (i == selected_) current_ = dump;
    return;
  }
}

double DemoPresetEngine::ecQorFxLoadPts() const {
  const int enable = moduleEnable();
  double points = 0;
  // The shift is done before the mask, so this tests the block's own enable bit. The bits are read
  // once for both blocks.
  for (int block : {7, 8}) points += qorDemoEcQorFxLoadPts(block, sceneModelOf(block), (enable >> block & 1) != 0);
  return points;
}

double DemoPresetEngine::ecModsLoadPts() const {
  const int enable = moduleEnable();
  double points = 0;
  // Works like ecQorFxLoadPts, but for blocks 1 and 6 and with their own load function.
  for (int block : {1, 6}) points += qorDemoEcModLoadPts(block, sceneModelOf(block), (enable >> block & 1) != 0);
  return points;
}

}  // namespace zumbralo
