// The pedal's global (not per-preset) settings: the value read from the 12 10 reply, its
// decoder, and the writers of the three stock frames that change them (the tagged setting write
// 11 11, the register write 11 a b v and the factory-reset action 11 3F).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zumbralo {

struct GlobalSettings {
  int globalVolume = 0;
  int inputLevel = 0;  // levels are signed: -32..223
  int fxRecLevel = 0;
  int monitorLevel = 0;
  int btRecLevel = 0;
  int mode = 0;
  int reamp = 0;
  int expFsType = 0;
  int expFsTarget = 0;   // derived from the Ember Crate's lists
  int expFsTarget2 = 0;  // derived from the Ember Crate's lists
  int backlight = 0;
  int eco = 0;
  int powerConfirm = 0;
  int battOnly = 0;
  // Which of the optional fields ("powerConfirm", "battOnly", "ecFunctions", "ecExpTargets",
  // "expFsTarget", "expFsTarget2") the reply carried.
  std::set<std::string> carried;
  std::optional<std::vector<int>> ecFunctions;   // the Ember Crate's footswitch functions
  std::optional<std::vector<int>> ecExpTargets;  // the Ember Crate's expression targets

  bool operator==(const GlobalSettings&) const = default;

  // Given by designated initializers: `settings.copyWith({.reamp = 1})`.
  struct Changes {
    std::optional<int> globalVolume = std::nullopt;
    std::optional<int> inputLevel = std::nullopt;
    std::optional<int> fxRecLevel = std::nullopt;
    std::optional<int> monitorLevel = std::nullopt;
    std::optional<int> btRecLevel = std::nullopt;
    std::optional<int> mode = std::nullopt;
    std::optional<int> reamp = std::nullopt;
    std::optional<int> expFsType = std::nullopt;
    std::optional<int> expFsTarget = std::nullopt;
    std::optional<int> expFsTarget2 = std::nullopt;
    std::optional<int> backlight = std::nullopt;
    std::optional<int> eco = std::nullopt;
    std::optional<int> powerConfirm = std::nullopt;
    std::optional<int> battOnly = std::nullopt;
    std::optional<std::set<std::string>> carried = std::nullopt;
    std::optional<std::vector<int>> ecFunctions = std::nullopt;
    std::optional<std::vector<int>> ecExpTargets = std::nullopt;
  };
  // A copy with the given fields replaced.
  GlobalSettings copyWith(const Changes& changes) const;
};

// The tags of the global settings, as the 12 10 reply lists them and the 11 11 frame writes
// them.
namespace GlobalSettingTag {
inline constexpr int backlight = 0x0203;
inline constexpr int eco = 0x0204;
inline constexpr int powerConfirm = 0x0205;
inline constexpr int battOnly = 0x0206;
inline constexpr int mode = 0x0404;
inline constexpr int reamp = 0x0406;
inline constexpr int ecFunctions = 0x0408;   // read only
inline constexpr int ecExpTargets = 0x0409;  // read only
inline constexpr int expFsType = 0x0501;
}  // namespace GlobalSettingTag

struct GlobalSettingsDecoder {
  // The settings of a 12 10 reply, or none when it is too short, its fixed part is damaged or
  // any of its value groups is not a "0H0L" nibble pair. A tag walk that ends early only loses
  // the optional fields. Never throws.
  static std::optional<GlobalSettings> decode(std::string_view hex);

  // Tag -> values of the reply's tagged entries, as far as they read cleanly; empty when the
  // text is no 12 10 reply. A repeated tag keeps its last entry.
  static std::map<int, std::vector<int>> tlv(std::string_view hex);
};

// The settings with `expFsTarget`, `expFsTarget2` and `carried` completed from the Ember Crate's
// two lists; unchanged when the settings have neither.
GlobalSettings ecWithControls(const GlobalSettings& settings);

// The write frames, upper case. Values are cut to their low 8 bits (32 for the value of the
// tagged write).
struct GlobalSettingWriter {
  // 11 11 low high 00 00, then the value as a 32-bit little-endian two's complement number.
  static std::string dumpRecord(std::int64_t low, std::int64_t high, std::int64_t value);
  // 11 a b value: one entry of an Ember Crate list (a = 0x16 functions, 0x17 expression targets).
  static std::string registerWrite(std::int64_t a, std::int64_t b, std::int64_t value);
  // 11 3F: the factory reset.
  static std::string action();
};

}  // namespace zumbralo
