#include "zumbralo/model/global_settings.h"

#include <exception>
#include <tuple>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/crc.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {

namespace {

// The reply without "8080F0" and the checksum pair at its start and "F7" at its end: T 0-11 are
// the count, index and length pairs, payload byte j is the four characters at 12 + 4j.
std::string replyBody(std::string_view hex) { return std::string(hex.substr(10, hex.size() - 12)); }

constexpr std::size_t payloadAt(std::size_t j) { return 12 + 4 * j; }

// The nibble of a "0H" pair; a pair that is not "0" and a hex digit, or one past the end, throws.
// Reading "1H" as 16 + H would turn a damaged group into a number above 255.
int nibbleAt(std::string_view t, std::size_t at) {
  if (at + 2 > t.size()) throw FormatError("12 10: short reply");
  const int value = hexDigitValue(t[at + 1]);
  if (t[at] != '0' || value < 0) throw FormatError("12 10: damaged nibble pair");
  return value;
}

// The byte whose nibble pair starts at T position t.
int u(const std::string& t, std::size_t at) { return 16 * nibbleAt(t, at) + nibbleAt(t, at + 2); }

// Whether every whole "0H0L" group of the reply is one: a reply with a damaged group anywhere is
// malformed, not a source of values.
bool wellFormed(std::string_view t) {
  try {
    for (std::size_t at = 0; at + 4 <= t.size(); at += 4) (void)(nibbleAt(t, at) + nibbleAt(t, at + 2));
  } catch (const FormatError&) {
    return false;
  }
  return true;
}

int uAt(const std::string& t, std::size_t at) { return t.size() < at + 4 ? 0 : u(t, at); }

// A signed level: high nibble F is -16..-1, E is -32..-17, anything else counts up from 0.
int db(const std::string& t, std::size_t at) {
  const int h = nibbleAt(t, at);
  const int l = nibbleAt(t, at + 2);
  if (h == 15) return l - 16;
  if (h == 14) return l - 32;
  return 16 * h + l;
}

// The first value of a tag's entry, or 0.
int firstValue(const std::map<int, std::vector<int>>& entries, int tag) {
  auto it = entries.find(tag);
  return it == entries.end() || it->second.empty() ? 0 : it->second.front();
}

// F0, the CRC and every byte of the list as nibble pairs, F7.
std::string settingFrame(const Bytes& list) {
  Bytes body;
  body.reserve(list.size() + 1);
  body.push_back(Crc8Smbus::ofBytes(list));
  body.insert(body.end(), list.begin(), list.end());
  std::string text = "8080F0";
  for (std::uint8_t b : body) text += HexCodec::expandByte(SysexChunkUpload::hex(Bytes{b}));
  return text + "F7";
}

std::uint8_t lowByte(std::int64_t v) { return static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) & 0xFF); }

}  // namespace

GlobalSettings GlobalSettings::copyWith(const Changes& c) const {
  GlobalSettings s = *this;
  auto take = [](int& field, const std::optional<int>& v) {
    if (v) field = *v;
  };
  take(s.globalVolume, c.globalVolume);
  take(s.inputLevel, c.inputLevel);
  take(s.fxRecLevel, c.fxRecLevel);
  take(s.monitorLevel, c.monitorLevel);
  take(s.btRecLevel, c.btRecLevel);
  take(s.mode, c.mode);
  take(s.reamp, c.reamp);
  take(s.expFsType, c.expFsType);
  take(s.expFsTarget, c.expFsTarget);
  take(s.expFsTarget2, c.expFsTarget2);
  take(s.backlight, c.backlight);
  take(s.eco, c.eco);
  take(s.powerConfirm, c.powerConfirm);
  take(s.battOnly, c.battOnly);
  if (c.carried) s.carried = *c.carried;
  if (c.ecFunctions) s.ecFunctions = c.ecFunctions;
  if (c.ecExpTargets) s.ecExpTargets = c.ecExpTargets;
  return s;
}

std::optional<GlobalSettings> GlobalSettingsDecoder::decode(std::string_view hex) {
  if (hex.size() < 12) return std::nullopt;
  const std::string t = replyBody(hex);
  if (t.size() < 276 || !wellFormed(t)) return std::nullopt;

  GlobalSettings s;
  try {
    s.globalVolume = u(t, payloadAt(22));
    s.inputLevel = db(t, payloadAt(40));
    s.fxRecLevel = db(t, payloadAt(45));
    s.monitorLevel = db(t, payloadAt(50));
    s.btRecLevel = db(t, payloadAt(65));
    s.backlight = uAt(t, payloadAt(35));
    s.mode = uAt(t, payloadAt(60));
    s.reamp = uAt(t, payloadAt(70));
    s.eco = uAt(t, payloadAt(75));
    s.expFsType = uAt(t, payloadAt(80));
  } catch (const std::exception&) {
    return std::nullopt;
  }

  const auto entries = tlv(hex);
  if (!entries.empty()) {
    // Where the reply has tags, they decide, even when they leave a field out.
    s.reamp = firstValue(entries, GlobalSettingTag::reamp);
    s.expFsType = firstValue(entries, GlobalSettingTag::expFsType);
  }
  // Only an entry of exactly one value counts.
  for (const auto& [tag, field, name] : {std::tuple{GlobalSettingTag::powerConfirm, &s.powerConfirm, "powerConfirm"},
                                         std::tuple{GlobalSettingTag::battOnly, &s.battOnly, "battOnly"}}) {
    auto it = entries.find(tag);
    if (it != entries.end() && it->second.size() == 1) {
      *field = it->second.front();
      s.carried.insert(name);
    }
  }
  if (auto it = entries.find(GlobalSettingTag::ecFunctions); it != entries.end()) {
    s.ecFunctions = it->second;
    s.carried.insert("ecFunctions");
  }
  if (auto it = entries.find(GlobalSettingTag::ecExpTargets); it != entries.end()) {
    s.ecExpTargets = it->second;
    s.carried.insert("ecExpTargets");
  }
  return ecWithControls(s);
}

std::map<int, std::vector<int>> GlobalSettingsDecoder::tlv(std::string_view hex) {
  std::map<int, std::vector<int>> entries;
  if (hex.size() < 12) return entries;
  const std::string t = replyBody(hex);
  try {
    if (t.size() < 16 || u(t, payloadAt(0)) != 0x12) return entries;
    if (t.size() < 20 || u(t, payloadAt(1)) != 0x10) return entries;
    auto at = [&t](std::size_t i) -> std::optional<int> {
      if (t.size() < payloadAt(i) + 4) return std::nullopt;
      return u(t, payloadAt(i));
    };
    // tag low, tag high, count low, count high, then count values of one byte each
    for (std::size_t b = 2;;) {
      const auto tagLow = at(b), tagHigh = at(b + 1), countLow = at(b + 2), countHigh = at(b + 3);
      if (!tagLow || !tagHigh || !countLow || !countHigh) break;
      const int tag = *tagLow + 256 * *tagHigh;
      const int count = *countLow + 256 * *countHigh;
      if (count == 0 || count > 16) break;
      std::vector<int> values;
      for (int i = 0; i < count; ++i) {
        const auto v = at(b + 4 + static_cast<std::size_t>(i));
        if (!v) return entries;  // a cut entry is dropped
        values.push_back(*v);
      }
      entries[tag] = std::move(values);
      b += 4 + static_cast<std::size_t>(count);
    }
  } catch (const std::exception&) {
    // a damaged entry ends the walk; what was read stands
  }
  return entries;
}

GlobalSettings ecWithControls(const GlobalSettings& settings) {
  if (!settings.ecFunctions && !settings.ecExpTargets) return settings;
  const std::vector<int> none;
  const std::vector<int>& functions = settings.ecFunctions ? *settings.ecFunctions : none;
  const std::vector<int>& targets = settings.ecExpTargets ? *settings.ecExpTargets : none;

  std::optional<int> target;
  if (settings.expFsType != 0) {
    const std::size_t index = settings.expFsType == 2 ? 2 : 0;
    if (index < functions.size()) target = functions[index];
  } else if (targets.size() >= 2) {
    target = targets[1];
  }
  std::optional<int> target2;
  if (functions.size() >= 5) target2 = functions[4];

  GlobalSettings s = settings;
  if (target) {
    s.expFsTarget = *target;
    s.carried.insert("expFsTarget");
  }
  if (target2) {
    s.expFsTarget2 = *target2;
    s.carried.insert("expFsTarget2");
  }
  return s;
}

std::string GlobalSettingWriter::dumpRecord(std::int64_t low, std::int64_t high, std::int64_t value) {
  const auto v = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value));
  return settingFrame({0x01, 0x00, 0x0A, 0x11, 0x11, lowByte(low), lowByte(high), 0x00, 0x00,
                       static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                       static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)});
}

std::string GlobalSettingWriter::registerWrite(std::int64_t a, std::int64_t b, std::int64_t value) {
  return settingFrame({0x01, 0x00, 0x04, 0x11, lowByte(a), lowByte(b), lowByte(value)});
}

std::string GlobalSettingWriter::action() { return settingFrame({0x01, 0x00, 0x02, 0x11, 0x3F}); }

}  // namespace zumbralo
