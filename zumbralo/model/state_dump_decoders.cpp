#include "zumbralo/model/state_dump_decoders.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>

#include "zumbralo/model/qor/qor_value_grid.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {

namespace {

// The header bytes a block list starts with, whatever block it holds.
constexpr std::string_view kBlockListHead = "8080F00706000100000000";
constexpr std::size_t kHeaderChars = 22;
constexpr std::size_t kBlockChars = 400;
constexpr int kBlocks = 5;

// A two-character item as a number; a damaged one fails the decode that reads it.
int itemValue(const std::string& item) {
  int value = 0;
  for (char c : item) {
    const int digit = hexDigitValue(c);
    if (digit < 0) throw FormatError("state dump: \"" + item + "\" is not hex");
    value = value * 16 + digit;
  }
  if (item.empty()) throw FormatError("state dump: empty item");
  return value;
}

// The same, or -1 for an item that is not hex.
int itemValueOrNone(const std::string& item) {
  if (item.empty()) return -1;
  int value = 0;
  for (char c : item) {
    const int digit = hexDigitValue(c);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Block p's characters between the fixed header and "F7". Block 4 runs to the text's end, short
// of its last character ("F7" in a whole dump).
std::vector<std::string> blockList(const std::string& hex, int p) {
  const std::size_t start = kHeaderChars + kBlockChars * static_cast<std::size_t>(p);
  std::size_t end = p < kBlocks - 1 ? start + kBlockChars : (hex.empty() ? 0 : hex.size() - 1);
  end = std::min(end, hex.size());
  std::string text(kBlockListHead);
  if (start < end) text.append(hex, start, end - start);
  text += "F7";
  return PresetStateDecoder::toBytes(text);
}

std::string joined(const std::vector<std::string>& items, std::size_t from, std::size_t count) {
  std::string out;
  for (std::size_t i = from; i < from + count; ++i) out += items[i];
  return out;
}

// The low 16 bits of the 32-bit value after a tag marker, or the default. Only the first
// occurrence is tried: one at an odd character position straddles two items and means nothing.
int valueAfterMarker(const std::string& s, const std::vector<std::string>& items, std::string_view marker,
                     int fallback) {
  const std::size_t at = s.find(marker);
  if (at == std::string::npos || at % 2 != 0) return fallback;
  const std::size_t k = (at + marker.size()) / 2;
  if (k + 3 >= items.size()) return fallback;
  return (16 * itemValue(items[k]) + itemValue(items[k + 1])) +
         256 * (16 * itemValue(items[k + 2]) + itemValue(items[k + 3]));
}

// A footswitch mask at frame bytes s..s+3: 0 when the dump is too short; an unreadable nibble
// counts 0.
int footswitchMask(const std::string& hex, std::size_t s) {
  if (hex.size() < 2 * (s + 4)) return 0;
  int digits[4];
  for (std::size_t i = 0; i < 4; ++i) digits[i] = std::max(0, itemValueOrNone(hex.substr(2 * (s + i), 2)));
  return (16 * digits[0] + digits[1]) + 256 * (16 * digits[2] + digits[3]);
}

// The IEEE single at items a..a+7 (four bytes, each a high and a low nibble item, least
// significant first), or none. Whole values come back as integers, the others with at most four
// decimals.
std::optional<Number> f32At(const std::vector<std::string>& items, std::int64_t a) {
  if (a < 0 || items.size() < static_cast<std::size_t>(a) + 8) return std::nullopt;
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int high = itemValueOrNone(items[static_cast<std::size_t>(a) + 2 * i]);
    const int low = itemValueOrNone(items[static_cast<std::size_t>(a) + 2 * i + 1]);
    if (high < 0 || low < 0 || high > 15 || low > 15) return std::nullopt;
    bits |= static_cast<std::uint32_t>(high << 4 | low) << (8 * i);
  }
  const double value = std::bit_cast<float>(bits);
  if (!std::isfinite(value)) return std::nullopt;
  // A float this large is whole but beyond a 64-bit integer; it stays a real.
  constexpr double kInt64Limit = 9.2e18;
  if (std::trunc(value) == value && std::fabs(value) < kInt64Limit) {
    return Number(static_cast<std::int64_t>(value));
  }
  if (std::trunc(value) == value) return Number(value);
  return Number(qorParseDecimal(qorFixed(value, 4)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

DecodedPresetState::DecodedPresetState(bool isCloneMode, int presetVolume, int presetBpm,
                                       OrderedMap<std::string, bool> moduleStates,
                                       std::vector<std::string> chainOrder, int fs1Mask, int fs2Mask)
    : isCloneMode(isCloneMode),
      presetVolume(presetVolume),
      presetBpm(presetBpm),
      moduleStates(std::move(moduleStates)),
      chainOrder(std::move(chainOrder)),
      fs1Mask(fs1Mask),
      fs2Mask(fs2Mask) {}

DecodedPresetState DecodedPresetState::copyWith(Changes changes) const {
  DecodedPresetState next = *this;
  if (changes.isCloneMode) next.isCloneMode = *changes.isCloneMode;
  if (changes.presetVolume) next.presetVolume = *changes.presetVolume;
  if (changes.presetBpm) next.presetBpm = *changes.presetBpm;
  if (changes.moduleStates) next.moduleStates = std::move(*changes.moduleStates);
  if (changes.chainOrder) next.chainOrder = std::move(*changes.chainOrder);
  return next;
}

DecodedPresetState DecodedPresetState::withFootswitchMasks(int fs1, int fs2) const {
  DecodedPresetState next = *this;
  next.fs1Mask = fs1;
  next.fs2Mask = fs2;
  return next;
}

// ---------------------------------------------------------------------------------------------

std::vector<std::string> PresetStateDecoder::toBytes(std::string_view text) {
  std::vector<std::string> items;
  items.reserve(text.size() / 2);
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) items.emplace_back(text.substr(i, 2));
  return items;
}

std::optional<DecodedPresetState> PresetStateDecoder::decode(std::string_view hex) const {
  if (hex.size() < kHeaderChars + kBlockChars) return std::nullopt;
  try {
    return decodeOrThrow(asciiUpper(hex));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

DecodedPresetState PresetStateDecoder::decodeOrThrow(const std::string& hex) const {
  // Block 0 without the first five header items and the closing F7: items 0-5 are the end of
  // the header, item k >= 6 is frame byte k + 5.
  const std::vector<std::string> block = blockList(hex, 0);
  const std::vector<std::string> items(block.begin() + 5, block.end() - 1);
  std::string s;
  for (const auto& item : items) s += item;

  // The last nibble of the record tags 0x2001 (volume) and 0x2002 (tempo) and their length 4.
  const int volume = valueAfterMarker(s, items, "01020000040000", 75);
  const int bpm = valueAfterMarker(s, items, "02020000040000", 120);

  // The length 10 of the chain-order tag 0x3002; the enable mask sits just before that tag.
  const std::size_t at = s.rfind("0A000000");
  if (at == std::string::npos) throw FormatError("state dump: no chain order");
  const std::size_t m = at / 2;
  if (m < 13) throw FormatError("state dump: no enable mask");
  const int low = itemValue(std::string{items[m - 13].at(1), items[m - 12].at(1)});
  const int high = itemValue(items[m - 10]);  // bits 8 and 9 of the mask
  const bool clone = (high & 2) != 0;

  OrderedMap<std::string, bool> states;
  for (std::int64_t id = 0; id <= 8; ++id) {
    const auto name = modules_.nameOf(id);
    if (!name) continue;
    states.set(*name, id == 8 ? (high & 1) != 0 : ((low >> id) & 1) != 0);
  }

  // The chain bytes: each id's nibble item, then the high-nibble item "00" of the next byte.
  // Unknown ids (the Clone's 9) and repeats are stepped over.
  const std::size_t from = std::min(m + 4, items.size());
  const std::vector<std::string> chain(items.begin() + static_cast<std::ptrdiff_t>(from), items.end());
  std::vector<std::int64_t> taken;
  for (std::size_t i = 0; i + 1 < chain.size() && taken.size() < 9;) {
    const std::int64_t v = itemValue(chain[i]);
    if (modules_.names.contains(v) && chain[i + 1] == "00" && std::find(taken.begin(), taken.end(), v) == taken.end()) {
      taken.push_back(v);
      i += 2;
    } else {
      i += 1;
    }
  }
  if (std::find(taken.begin(), taken.end(), 0) == taken.end() && taken.size() < 9) taken.insert(taken.begin(), 0);
  std::vector<std::string> order;
  for (std::int64_t id : taken) {
    const auto name = modules_.nameOf(id);
    if (!name) throw FormatError("state dump: module " + std::to_string(id) + " has no name");
    order.push_back(*name);
  }

  return DecodedPresetState(clone, volume, bpm, std::move(states), std::move(order), footswitchMask(hex, 947),
                            footswitchMask(hex, 955));
}

// ---------------------------------------------------------------------------------------------

SelectedEffects SelectedEffectsDecoder::decode(std::string_view hex) const {
  if (hex.size() < kHeaderChars + 2 * kBlockChars) return {};
  const std::vector<std::string> items = blockList(asciiUpper(hex), 1);
  SelectedEffects selected;
  selected.set(0, 1);  // the gate, unless a signature names another effect
  for (const auto& [module, place] : signatures_.byModule) {
    if (place.offset < 0 || place.length < 0) continue;
    const auto offset = static_cast<std::size_t>(place.offset);
    const auto length = static_cast<std::size_t>(place.length);
    if (items.size() < offset + length) continue;
    if (const std::int64_t* effect = place.signatures.find(asciiUpper(joined(items, offset, length)))) {
      selected.set(module, *effect);
    }
  }
  return selected;
}

// ---------------------------------------------------------------------------------------------

ParameterValues ParameterValuesDecoder::decode(std::string_view hex, const SelectedEffects& selected,
                                               const EffectLibrary& library) const {
  if (hex.size() < kHeaderChars + 4 * kBlockChars + 1) return {};
  try {
    return decodeOrThrow(asciiUpper(hex), selected, library);
  } catch (const std::exception&) {
    return {};
  }
}

ParameterValues ParameterValuesDecoder::decodeOrThrow(const std::string& hex, const SelectedEffects& selected,
                                                      const EffectLibrary& library) const {
  std::vector<std::vector<std::string>> blocks;
  for (int p = 0; p < kBlocks; ++p) blocks.push_back(blockList(hex, p));

  SelectedEffects effects;
  effects.set(0, 1);
  for (const auto& [module, effect] : selected) effects.set(module, effect);

  ParameterValues result;
  for (const auto& [module, effect] : effects) {
    const EffectDefinition* definition = library.find(effect);
    if (!definition) continue;
    OrderedMap<std::int64_t, Number> values;
    for (const EffectParameter& parameter : definition->alg) {
      const ParameterLocation* at = tables_.locations.find(ParameterTables::locationKey(module, parameter.algId));
      if (!at || at->p < 0 || at->p >= kBlocks || at->o < 0) continue;
      const auto& items = blocks[static_cast<std::size_t>(at->p)];
      const auto o = static_cast<std::size_t>(at->o);
      if (items.size() < o + 6) continue;
      std::optional<Number> value;
      if (module == 5) {
        value = f32At(items, at->o - 2);  // the EQ block's values are always read as floats
      } else if (const Number* listed = tables_.reverseLookup.find(asciiUpper(joined(items, o, 6)))) {
        value = *listed;
      } else if (module >= 6 && module <= 8) {
        value = f32At(items, at->o - 2);
      }
      if (value) values.set(parameter.algId, *value);
    }
    if (!values.empty()) result.set(module, std::move(values));
  }
  return result;
}

}  // namespace zumbralo
