// Cross-checks of the shipped data assets: every id one table names exists in the others, every
// ready-made frame is a frame the pedal accepts, and every dump position reads back what a preset
// record put there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/model/stock_pedal_fixtures.h"
#include "zumbralo/model/ember_crate.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/crc.h"

namespace zumbralo {
namespace {

using Json = nlohmann::ordered_json;

// The position in this list is the block number that frames carry, so the order matters: the chain
// test turns payload bytes into names by indexing here.
const std::vector<std::string> kModuleNames = {"NR", "FX1", "DRV", "AMP", "IR",
                                               "EQ", "FX2", "DLY", "RVB"};
// The Clone has a block number but no entry in kModuleNames, which ends at 8. Loops over blocks
// that hold ids or values therefore run up to and including kClone, ten blocks in all.
constexpr int kClone = 9;

// Parses a file on first use and hands out the cached object afterwards. The reference stays valid
// while other assets are added, because std::map does not move its nodes. A missing file or bad
// JSON throws before anything is cached. The ordered JSON type keeps the keys in file order, which
// the module and device tests depend on.
const Json& asset(const std::string& name) {
  static std::map<std::string, Json> cache;
  auto found = cache.find(name);
  if (found != cache.end()) return found->second;
  std::ifstream in(std::string(ZUMB_SOURCE_DIR) + "/assets/data/" + name + ".json");
  if (!in) throw std::runtime_error("asset missing: " + name);
  std::stringstream text;
  text << in.rdbuf();
  return cache.emplace(name, Json::parse(text.str())).first->second;
}

// A decimal integer key: an optional minus sign and digits, nothing else.
std::optional<long long> decimalKey(const std::string& key) {
  // The whole key has to match, so "+5", " 5" and "5.0" give nullopt where std::stoll alone would
  // accept them.
  static const std::regex form("-?[0-9]+");
  if (!std::regex_match(key, form)) return std::nullopt;
  return std::stoll(key);
}

// For keys that must be numbers: a bad one throws and so fails the test that reads it, instead of
// passing as some default.
long long decimal(const std::string& key) {
  const auto value = decimalKey(key);
  if (!value) throw std::runtime_error("not a decimal key: " + key);
  return *value;
}

// Lower-case digits give -1 on purpose: isNibbleItems relies on that to reject text that is not
// upper case.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two-character items "0H" with an upper-case hex digit, as a frame carries one nibble.
bool isNibbleItems(const std::string& text) {
  // An odd length cannot split into items. The empty text passes, so callers that need content
  // check the length themselves.
  if (text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    if (text[i] != '0' || hexDigit(text[i + 1]) < 0) return false;
  }
  return true;
}

// Joins two items into one byte, high nibble first: "0A05" gives 10 * 16 + 5 = 0xA5. The leading
// zeros are skipped unread and digits are not checked, so the text should have passed
// isNibbleItems. Fewer than four characters left at the end are dropped.
Bytes bytesOfNibbles(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 3 < text.size(); i += 4) {
    out.push_back(static_cast<std::uint8_t>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 3])));
  }
  return out;
}

// The inverse of bytesOfNibbles: 0xA5 gives "0A05", four characters for each byte.
std::string nibblesOf(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += '0';
    out += digits[b >> 4];
    out += '0';
    out += digits[b & 0xF];
  }
  return out;
}

// The payload of a single-chunk frame text, or the reason it is no well-formed frame.
struct FrameCheck {
  // Empty exactly when why holds a reason, so callers test this field and use why for the message.
  std::optional<Bytes> payload;
  std::string why;
};

// Strips the prefix and F7, decodes the nibbles, and then reads the body as checksum, chunk count,
// chunk index, length and payload. The checks run from the outside in, since each one makes the
// next access valid. A payload of 10 bytes means a body of 14 bytes, 56 characters, and a frame
// text of 64 characters.
FrameCheck checkFrame(const std::string& text) {
  // rfind with position 0 is a prefix test. The minimum of 8 characters keeps text.size() - 8
  // below from wrapping around.
  if (text.rfind("8080F0", 0) != 0 || text.size() < 8 || text.substr(text.size() - 2) != "F7") {
    return {std::nullopt, "not 8080F0 … F7"};
  }
  const std::string body = text.substr(6, text.size() - 8);
  if (body.size() % 4 != 0 || !isNibbleItems(body)) return {std::nullopt, "not nibble pairs"};
  const Bytes bytes = bytesOfNibbles(body);
  // Four header bytes must exist before they are indexed; an empty payload would still pass here.
  if (bytes.size() < 4) return {std::nullopt, "body too short"};
  const Bytes rest(bytes.begin() + 1, bytes.end());
  // The checksum covers everything after itself, the count, index and length bytes included, so a
  // change to any of those needs a new checksum too.
  if (Crc8Smbus::ofBytes(rest) != bytes[0]) return {std::nullopt, "checksum wrong"};
  if (bytes[1] != 1 || bytes[2] != 0) return {std::nullopt, "not a single chunk"};
  // The length byte counts the payload only, without the four header bytes: a body of 14 bytes
  // must say 10.
  if (bytes[3] != bytes.size() - 4) return {std::nullopt, "length byte wrong"};
  return {Bytes(bytes.begin() + 4, bytes.end()), ""};
}

// The payload of a frame that must be well formed; a malformed one fails the test that reads it.
Bytes payloadOf(const Json& text) {
  // Throws rather than returning an empty payload, because callers index into the result right
  // away.
  const FrameCheck check = checkFrame(text.get<std::string>());
  if (!check.payload) throw std::runtime_error(check.why + " in " + text.get<std::string>());
  return *check.payload;
}

// Reads four bytes, lowest first, so 09 00 00 00 is 9. Each byte is widened to unsigned before the
// shift, as a byte of 0x80 or more shifted by 24 would not fit a signed int. There is no bounds
// check: callers assert the payload size first.
std::uint32_t u32At(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The bit pattern is assembled as a number first and then copied into the float, so the result
// does not depend on the byte order of the host. memcpy is the permitted way to reinterpret the
// bits.
float f32At(const Bytes& b, std::size_t at) {
  const std::uint32_t bits = u32At(b, at);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The inverse of f32At, lowest byte first: 1.0 has the bits 0x3F800000 and gives 00 00 80 3F.
Bytes f32Bytes(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
          static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

// Every effect id of the stock library and of the custom firmware's model tables, with its name.
std::map<long long, std::string> allEffects() {
  // Keyed by id, so a later table silently replaces the name of an earlier one with the same id;
  // CustomFirmwareModelsNeverShadowAStockEffect is the test that rules such a clash out.
  std::map<long long, std::string> names;
  for (const auto& [key, def] : asset("effect_library").items()) {
    names[decimal(key)] = def.at("name").get<std::string>();
  }
  for (const auto& m : asset("qor_eq_models").at("models")) {
    names[m.at("fxId").get<long long>()] = m.at("name").get<std::string>();
  }
  for (const char* file : {"qor_fx_models", "qor_chorus_models", "qor_pitch_models"}) {
    for (const auto& m : asset(file).at("models")) {
      // Entries with stockExtraParams add knobs to existing stock effects and do not define an
      // effect of their own, so they contribute no id.
      if (!m.contains("stockExtraParams"))
        names[m.at("fxId").get<long long>()] = m.at("name").get<std::string>();
    }
  }
  return names;
}

// Duplicates in the array collapse, so a repeated id does not show up in tests that go through
// this set.
std::set<long long> idsOf(const Json& array) {
  std::set<long long> ids;
  for (const auto& id : array) ids.insert(id.get<long long>());
  return ids;
}

// ---------------------------------------------------------------------------------------------

TEST(AssetFiles, EveryAssetIsOneJsonObject) {
  // ASSERT_NO_THROW turns a missing or unparsable file into a failure that carries the asset's
  // name, before the other tests trip over it.
  for (const char* name :
       {"effect_library", "command_library", "modules", "character_map", "effect_signatures",
        "algid_location_map", "value_reverse_lookup", "device_capabilities", "qor_eq_models",
        "qor_fx_models", "qor_chorus_models", "qor_pitch_models", "amp_cab_info"}) {
    SCOPED_TRACE(name);
    ASSERT_NO_THROW(asset(name));
    EXPECT_TRUE(asset(name).is_object());
  }
}

TEST(AssetFiles, ModulesNameTheNineBlocksInOrder) {
  const Json& modules = asset("modules");
  ASSERT_EQ(modules.size(), kModuleNames.size());
  int id = 0;
  // Iteration follows the file, so the keys must be written in the order 0 to 8 as well as carry
  // the right names.
  for (const auto& [key, name] : modules.items()) {
    EXPECT_EQ(decimalKey(key), id);
    EXPECT_EQ(name, kModuleNames[id]);
    ++id;
  }
}

// ---------------------------------------------------------------------------------------------
// Effect library

TEST(EffectLibraryAsset, DefinitionsFollowTheSchema) {
  // The Ember Crate adds the Mod Delay's own sync and trail switches to it; a stock knob may name
  // one of them as its sync switch.
  const std::map<long long, std::set<long long>> emberCrateSwitches = {{708, {5, 6, 7}}};
  for (const auto& [key, def] : asset("effect_library").items()) {
    SCOPED_TRACE("effect " + key);
    const auto id = decimalKey(key);
    ASSERT_TRUE(id);
    ASSERT_TRUE(def.is_object());
    ASSERT_TRUE(def.at("name").is_string());
    EXPECT_FALSE(def.at("name").get<std::string>().empty());
    if (def.contains("descriptionEn")) {
      EXPECT_TRUE(def.at("descriptionEn").is_string());
    }
    ASSERT_TRUE(def.at("alg").is_array());
    std::map<long long, int> widgetOf;
    // The widget types are gathered in a pass of their own, because a knob may name a sync switch
    // that appears later in the list. Missing fields become -1 here and are reported by the
    // assertions in the second pass.
    for (const auto& p : def.at("alg")) widgetOf[p.value("algId", -1)] = p.value("widgetType", -1);
    std::set<long long> algIds;
    for (const auto& p : def.at("alg")) {
      SCOPED_TRACE(p.dump());
      ASSERT_TRUE(p.at("name").is_string());
      ASSERT_TRUE(p.at("algId").is_number_integer());
      ASSERT_TRUE(p.at("defaultValue").is_number());
      ASSERT_TRUE(p.at("widgetType").is_number_integer());
      const long long alg = p.at("algId").get<long long>();
      // insert reports false when the id was already there, which catches the second knob of a
      // pair.
      EXPECT_TRUE(algIds.insert(alg).second) << "algorithm ids are unique within an effect";
      EXPECT_GE(alg, 0);
      EXPECT_LE(alg, 7) << "a preset record holds eight values per block";
      const int widget = p.at("widgetType").get<int>();
      EXPECT_GE(widget, 0);
      EXPECT_LE(widget, 3);
      for (const char* k : {"min", "max", "step"}) {
        ASSERT_TRUE(p.contains(k)) << k;
        ASSERT_TRUE(p.at(k).is_number()) << k;
      }
      const double lo = p.at("min"), hi = p.at("max"), step = p.at("step"),
                   dflt = p.at("defaultValue");
      EXPECT_LT(lo, hi);
      EXPECT_GT(step, 0);
      EXPECT_GE(dflt, lo);
      EXPECT_LE(dflt, hi);
      if (p.contains("unit")) {
        EXPECT_TRUE(p.at("unit").is_string());
      }
      if (widget == 2) {
        ASSERT_TRUE(p.at("options").is_array());
        // A selector has one text for each whole value of its range, both ends included: min 0 and
        // max 3 need 4 options.
        EXPECT_EQ(p.at("options").size(), static_cast<std::size_t>(hi - lo + 1));
        for (const auto& o : p.at("options")) EXPECT_TRUE(o.is_string());
      } else {
        EXPECT_FALSE(p.contains("options"));
      }
      if (p.contains("syncToggleAlgId")) {
        ASSERT_TRUE(p.at("syncToggleAlgId").is_number_integer());
        const long long sync = p.at("syncToggleAlgId");
        // A sync switch must be a knob of widget type 1. count runs first, so the lookup with []
        // never adds an entry for an id the effect lacks.
        const bool ownToggle = widgetOf.count(sync) && widgetOf[sync] == 1;
        // The second way to pass: the switch is one that the table above lists for this effect, as
        // with ids 5, 6 and 7 of effect 708.
        const bool emberCrateToggle =
            emberCrateSwitches.count(*id) && emberCrateSwitches.at(*id).count(sync);
        EXPECT_TRUE(ownToggle || emberCrateToggle) << "sync switch " << sync;
      }
      EXPECT_FALSE(p.contains("syncToggleMask")) << "masks are the custom firmware's, not ours";
      EXPECT_FALSE(p.contains("mask"));
    }
  }
}

TEST(EffectLibraryAsset, NamesAreUniqueSoSignaturesResolveToOneEffect) {
  std::map<std::string, long long> seen;
  // Signatures in the dump lead to a name and not to an id, so the check spans the stock library
  // and the custom models together.
  for (const auto& [id, name] : allEffects()) {
    EXPECT_TRUE(seen.emplace(name, id).second)
        << "\"" << name << "\" is both " << seen[name] << " and " << id;
  }
}

// Preset documents and expression assignments find a knob by its name, so two knobs of one
// effect with one name would lose or double a value: in every library the app builds, the
// custom firmware's extra knobs and the Ember Crate's toggles included.
TEST(EffectLibraryAsset, NoEffectHasTwoKnobsOfOneName) {
  // The two derived libraries are built from the same assets, so a clash that arises only when
  // extra knobs are merged in is found as well.
  const DataAssets& a = fixtures::shippedAssets();
  const std::pair<const char*, EffectLibrary> libraries[] = {
      {"library", a.library},
      {"libraryWithStockExtras", a.libraryWithStockExtras},
      {"Ember Crate decode library", emberCrateDecodeLibrary(a)},
      {"Ember Crate extra-knob library", emberCrateXknobsLibrary(a)},
  };
  for (const auto& [which, library] : libraries) {
    for (const EffectDefinition& d : library.effects()) {
      std::map<std::string, std::int64_t> seen;
      for (const EffectParameter& p : d.alg) {
        // emplace leaves the first entry in place and returns it, so the message can name the
        // algId of both knobs.
        const auto [at, fresh] = seen.emplace(p.name, p.algId);
        EXPECT_TRUE(fresh) << which << ": " << d.id << " \"" << d.name << "\" has \"" << p.name << "\" at " << at->second
                           << " and " << p.algId;
      }
    }
  }
}

TEST(EffectLibraryAsset, FixedIdsAreWhereThePedalExpectsThem) {
  const auto names = allEffects();
  // The slots are listed one by one because 421 is not among them; a loop from 416 to 426 would
  // demand one id too many.
  for (long long id : {416, 417, 418, 419, 420, 422, 423, 424, 425, 426}) {
    EXPECT_TRUE(names.count(id)) << "user IR slot " << id;
  }
  for (long long id = 901; id <= 910; ++id) EXPECT_TRUE(names.count(id)) << "clone slot " << id;
  EXPECT_TRUE(names.count(1)) << "block 0 holds effect 1 when no signature names another";
  for (long long id : {501, 502, 503}) EXPECT_TRUE(names.count(id)) << "stock EQ " << id;
  // These 120 ids must stay free: a stock or custom effect placed here would collide with
  // definitions that come from elsewhere.
  for (long long id = 9000; id <= 9119; ++id) {
    EXPECT_FALSE(names.count(id)) << id << " belongs to the NAM edition's own definitions";
  }
  // Block 0's knob 7 carries the record's extra-knob marker, so no noise reducer uses it.
  for (const auto& id : asset("command_library").at("effectTypes").at("0").items()) {
    for (const auto& p : asset("effect_library").at(id.key()).at("alg"))
      EXPECT_NE(p.at("algId"), 7);
  }
}

// ---------------------------------------------------------------------------------------------
// Command library

struct NamedFrame {
  std::string where;
  std::string text;
};

// Flattens the nested library into its leaf strings. Each frame keeps the path of keys that led to
// it, such as "/moduleStates/0/on", so that a failure can be found in the file.
std::vector<NamedFrame> everyCommandFrame() {
  std::vector<NamedFrame> frames;
  // The lambda calls itself, which needs a named std::function captured by reference; an auto
  // variable could not be used inside its own initializer.
  std::function<void(const Json&, const std::string&)> walk = [&](const Json& j,
                                                                  const std::string& at) {
    if (j.is_string()) {
      frames.push_back({at, j.get<std::string>()});
      return;
    }
    for (const auto& [key, value] : j.items()) walk(value, at + "/" + key);
  };
  walk(asset("command_library"), "");
  return frames;
}

TEST(CommandLibraryAsset, EveryFrameIsWellFormedWithItsChecksum) {
  const auto frames = everyCommandFrame();
  // A floor on the count, so that an emptied library cannot pass by having nothing to check.
  EXPECT_GT(frames.size(), 1000u);
  int failures = 0;
  for (const auto& f : frames) {
    const FrameCheck check = checkFrame(f.text);
    // Every malformed frame is counted, but only the first 20 are printed. The comparison with
    // zero after the loop still fails on the full number.
    if (!check.payload && ++failures <= 20)
      ADD_FAILURE() << f.where << ": " << check.why << " in " << f.text;
    if (check.payload) {
      // Three bytes are the least that the later tests index: the write byte, the command byte and
      // one byte of argument.
      EXPECT_GE(check.payload->size(), 3u) << f.where;
      EXPECT_EQ((*check.payload)[0], 0x11) << f.where << ": every command is a write";
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(CommandLibraryAsset, KeysHaveTheTypesTheReaderDemands) {
  const Json& lib = asset("command_library");
  for (const char* key : {"moduleStates", "ampModes", "effectTypes", "parameters",
                          "chainOrderCommands", "globalCommands", "presetCommands"}) {
    ASSERT_TRUE(lib.contains(key)) << key;
    EXPECT_TRUE(lib.at(key).is_object()) << key;
  }
  for (const auto& [module, states] : lib.at("moduleStates").items()) {
    EXPECT_TRUE(decimalKey(module)) << module;
    EXPECT_TRUE(states.at("on").is_string() && states.at("off").is_string()) << module;
  }
  EXPECT_TRUE(lib.at("ampModes").at("factory").is_string());
  EXPECT_TRUE(lib.at("ampModes").at("clone").is_string());
  for (const auto& [module, table] : lib.at("effectTypes").items()) {
    EXPECT_TRUE(decimalKey(module)) << module;
    for (const auto& [id, text] : table.items())
      EXPECT_TRUE(decimalKey(id) && text.is_string()) << id;
  }
  for (const auto& [module, algs] : lib.at("parameters").items()) {
    EXPECT_TRUE(decimalKey(module)) << module;
    for (const auto& [alg, values] : algs.items()) {
      EXPECT_TRUE(decimalKey(alg)) << module << "/" << alg;
      EXPECT_TRUE(values.is_object());
    }
  }
  for (const auto& [name, values] : lib.at("globalCommands").items()) {
    for (const auto& [value, text] : values.items()) {
      EXPECT_TRUE(decimalKey(value) && text.is_string()) << name << "/" << value;
    }
  }
  const Json& presets = lib.at("presetCommands");
  // Labels run from P01 to P50 and from F01 to F50, zero-padded. With the size check, the 50
  // lookups prove that there are no other labels.
  for (const auto& [bank, letter] : {std::pair{"user", 'P'}, std::pair{"factory", 'F'}}) {
    ASSERT_TRUE(presets.contains(bank));
    EXPECT_EQ(presets.at(bank).size(), 50u);
    for (int n = 1; n <= 50; ++n) {
      char label[8];
      std::snprintf(label, sizeof label, "%c%02d", letter, n);
      EXPECT_TRUE(presets.at(bank).contains(label)) << label;
    }
  }
  // Each pair of bounds is inclusive. A level needs a frame for every whole number between them,
  // because the frames are looked up by value and not computed.
  for (const auto& [name, low, high] :
       {std::tuple{"globalVolume", 0, 100}, std::tuple{"presetVolume", 0, 100},
        std::tuple{"inputLevel", -20, 20}, std::tuple{"fxRecLevel", -20, 20},
        std::tuple{"btRecLevel", -20, 20}, std::tuple{"monitorLevel", -20, 20}}) {
    ASSERT_TRUE(lib.at("globalCommands").contains(name)) << name;
    for (int v = low; v <= high; ++v) {
      EXPECT_TRUE(lib.at("globalCommands").at(name).contains(std::to_string(v)))
          << name << " " << v;
    }
    // The top is tested from both sides: for globalVolume, 100 must be there and 101 must not.
    EXPECT_FALSE(lib.at("globalCommands").at(name).contains(std::to_string(high + 1))) << name;
  }
}

// Decodes each frame and compares its contents with the path of keys above it, since a frame with
// a valid checksum could still sit under the wrong key. Each kind of command has its own size and
// command byte, and the size is asserted before the fields are read.
TEST(CommandLibraryAsset, FramesSayWhatTheirKeysSay) {
  const Json& lib = asset("command_library");

  for (const auto& [module, states] : lib.at("moduleStates").items()) {
    for (const auto& [state, on] : {std::pair{"on", 1u}, std::pair{"off", 0u}}) {
      // Ten bytes: 0x11, 0x49, the block as four bytes, then the state as four bytes with 1 for on
      // and 0 for off.
      const Bytes p = payloadOf(states.at(state));
      ASSERT_EQ(p.size(), 10u);
      EXPECT_EQ(p[1], 0x49);
      EXPECT_EQ(u32At(p, 2), static_cast<std::uint32_t>(decimal(module)));
      EXPECT_EQ(u32At(p, 6), on);
    }
  }
  EXPECT_EQ(lib.at("moduleStates").size(), 9u);
  for (const auto& [mode, clone] : {std::pair{"factory", 0u}, std::pair{"clone", 1u}}) {
    const Bytes p = payloadOf(lib.at("ampModes").at(mode));
    ASSERT_EQ(p.size(), 10u);
    EXPECT_EQ(p[1], 0x49);
    // The amp mode uses the same command as the on and off states, addressed to block 9: "clone"
    // turns that block on and "factory" turns it off.
    EXPECT_EQ(u32At(p, 2), static_cast<std::uint32_t>(kClone)) << "the amp mode switches the Clone";
    EXPECT_EQ(u32At(p, 6), clone);
  }

  for (const auto& [module, table] : lib.at("effectTypes").items()) {
    for (const auto& [id, text] : table.items()) {
      // Fourteen bytes: 0x11, 0x47, the block number twice, then four bytes at offset 10 with the
      // effect's record id. The record id differs from the key; the state dump test checks it
      // through the signatures.
      const Bytes p = payloadOf(text);
      ASSERT_EQ(p.size(), 14u) << module << "/" << id;
      EXPECT_EQ(p[1], 0x47);
      EXPECT_EQ(u32At(p, 2), static_cast<std::uint32_t>(decimal(module)));
      EXPECT_EQ(u32At(p, 6), static_cast<std::uint32_t>(decimal(module)));
    }
  }

  int checked = 0;
  for (const auto& [module, algs] : lib.at("parameters").items()) {
    for (const auto& [alg, values] : algs.items()) {
      for (const auto& [valueKey, text] : values.items()) {
        SCOPED_TRACE(module + "/" + alg + "/" + valueKey);
        // Fourteen bytes: 0x11, 0x48, the block, the knob and the value as a float, four bytes
        // each.
        const Bytes p = payloadOf(text);
        ASSERT_EQ(p.size(), 14u);
        EXPECT_EQ(p[1], 0x48);
        EXPECT_EQ(u32At(p, 2), static_cast<std::uint32_t>(decimal(module)));
        EXPECT_EQ(u32At(p, 6), static_cast<std::uint32_t>(decimal(alg)));
        const float sent = f32At(p, 10);
        // The key is narrowed to float before comparing. A value such as 0.1 has different nearest
        // float and double values, so a comparison in double would fail on a correct frame.
        EXPECT_EQ(sent, static_cast<float>(std::stod(valueKey)));
        // The key is the form an edit looks it up by: whole numbers without a decimal point,
        // anything else with exactly one decimal.
        const bool whole = std::fabs(sent - std::round(sent)) < 1e-6;
        const auto point = valueKey.find('.');
        if (whole) {
          EXPECT_EQ(point, std::string::npos);
        } else {
          ASSERT_NE(point, std::string::npos);
          // One decimal means that the point and one digit remain: "12.5" has 4 characters with
          // the point at 2, which leaves 2.
          EXPECT_EQ(valueKey.size() - point, 2u);
        }
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 1000);

  // Both banks share one index range: user presets take 0 to 49 and factory presets 50 to 99.
  for (const auto& [bank, first] : {std::pair{"user", 0}, std::pair{"factory", 50}}) {
    int n = 0;
    for (const auto& [label, text] : lib.at("presetCommands").at(bank).items()) {
      const Bytes p = payloadOf(text);
      ASSERT_GE(p.size(), 3u) << label;
      EXPECT_EQ(p[1], 0x43) << label;
      // The digits after the letter count from 1 and the index from 0, so F01 selects 50 + 1 - 1 =
      // 50 and P50 selects 49.
      EXPECT_EQ(p[2], first + std::stoi(label.substr(1)) - 1)
          << label << " selects its pedal index";
      ++n;
    }
    EXPECT_EQ(n, 50);
  }

  // Two-byte tags by command name, sent lowest byte first: 0x0301 travels as 01 03. presetVolume
  // is absent because its frame has a different shape, handled as its own case below.
  const std::map<std::string, int> tags = {{"globalVolume", 0x0202},
                                           {"inputLevel", 0x0301},
                                           {"fxRecLevel", 0x0401},
                                           {"monitorLevel", 0x0402},
                                           {"btRecLevel", 0x0405}};
  for (const auto& [name, values] : lib.at("globalCommands").items()) {
    for (const auto& [value, text] : values.items()) {
      const Bytes p = payloadOf(text);
      const int v = static_cast<int>(decimal(value));
      // The preset volume is written with command 0x42 and a two-byte value, eight bytes in all,
      // while the global settings use 0x11 with a four-byte value, ten bytes in all.
      if (name == "presetVolume") {
        ASSERT_EQ(p.size(), 8u);
        EXPECT_EQ(p[1], 0x42);
        EXPECT_EQ(p[2] | p[3] << 8, 0x2001) << "the preset record's volume tag";
        EXPECT_EQ(p[6] | p[7] << 8, v);
      } else {
        ASSERT_TRUE(tags.count(name)) << name;
        ASSERT_EQ(p.size(), 10u);
        EXPECT_EQ(p[1], 0x11);
        EXPECT_EQ(p[2] | p[3] << 8, tags.at(name)) << name;
        // Levels may be negative, so the four bytes are read as signed: -20 is sent as EC FF FF
        // FF.
        EXPECT_EQ(static_cast<std::int32_t>(u32At(p, 6)), v) << name;
      }
    }
  }
}

TEST(CommandLibraryAsset, ChainKeysNameEveryBlockOnceWithTheAmpGroupTogether) {
  const Json& chains = asset("command_library").at("chainOrderCommands");
  // DRV, AMP, IR and EQ move as one group; with the five single blocks that makes six things to
  // order, and 6! = 720.
  EXPECT_EQ(chains.size(), 720u) << "every order of the six groups";
  for (const auto& [key, text] : chains.items()) {
    SCOPED_TRACE(key);
    std::vector<std::string> names;
    std::stringstream in(key);
    for (std::string name; std::getline(in, name, '-');) names.push_back(name);
    ASSERT_EQ(names.size(), 9u);
    // Nine names that are also nine different names leave no room for a duplicate. That they are
    // the right names follows from the comparison with kModuleNames below.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 9u);
    const auto drv = std::find(names.begin(), names.end(), "DRV");
    // Stops before four names are copied when DRV stands too near the end of the key or is
    // missing.
    ASSERT_LE(drv + 4, names.end());
    EXPECT_EQ(std::vector<std::string>(drv, drv + 4),
              (std::vector<std::string>{"DRV", "AMP", "IR", "EQ"}));
    const Bytes p = payloadOf(text);
    ASSERT_EQ(p.size(), 11u);
    EXPECT_EQ(p[1], 0x44);
    // The nine bytes after the command list block numbers in signal order, and byte 2 + i must
    // name the same block as part i of the key. at() throws for a number above 8.
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(kModuleNames.at(p[2 + i]), names[i]);
  }
}

// ---------------------------------------------------------------------------------------------
// Ids across the tables

TEST(AssetIds, EveryIdABlockOrADeviceListsExistsInTheLibrary) {
  // Two different sources are compared: names covers stock and custom effects together, while lib
  // holds the stock ones alone, which is what the select frames refer to.
  const auto names = allEffects();
  const Json& lib = asset("effect_library");
  const Json& types = asset("command_library").at("effectTypes");
  for (const auto& [module, table] : types.items()) {
    for (const auto& [id, text] : table.items()) {
      EXPECT_TRUE(lib.contains(id)) << "effect select of " << id << " in block " << module;
    }
  }
  for (const auto& [model, entry] : asset("device_capabilities").at("models").items()) {
    // All three tables of a device are held to the same rule. types.at(module) also throws when a
    // table names a block that has no select frames.
    for (const char* table : {"effects", "stock", "qorModels"}) {
      for (const auto& [module, ids] : entry.at(table).items()) {
        for (const auto& id : ids) {
          const auto key = std::to_string(id.get<long long>());
          EXPECT_TRUE(names.count(id.get<long long>()))
              << model << " " << table << " " << module << " " << key;
          // An id without an effect-select frame is never offered in a block.
          EXPECT_TRUE(types.at(module).contains(key))
              << model << " " << table << " " << module << " " << key;
        }
      }
    }
  }
  for (const char* file : {"qor_fx_models", "qor_chorus_models"}) {
    for (const auto& m : asset(file).at("models")) {
      // The opposite filter to the one in allEffects: here only the entries that extend stock
      // effects matter, and each effect they extend must be selectable in the entry's block.
      if (!m.contains("stockExtraParams")) continue;
      const auto block = std::to_string(m.at("block").get<int>());
      for (const auto& id : m.at("stockFxIds")) {
        EXPECT_TRUE(types.at(block).contains(std::to_string(id.get<long long>())))
            << file << ": stock effect " << id << " is not offered in block " << block;
      }
    }
  }
  const Json& info = asset("amp_cab_info");
  // Amps belong to block 3 and pair with cabs of block 4, and cabs the other way round, so the two
  // block numbers swap between the rows.
  for (const auto& [table, module, pairModule] :
       {std::tuple{"amps", "3", "4"}, std::tuple{"cabs", "4", "3"}}) {
    for (const auto& [id, card] : info.at(table).items()) {
      EXPECT_TRUE(types.at(module).contains(id)) << table << " " << id;
      for (const auto& pair : card.at("pairs")) {
        EXPECT_TRUE(types.at(pairModule).contains(std::to_string(pair.get<long long>())))
            << table << " " << id << " pairs with " << pair;
      }
    }
  }
  // A starting point refers to a pitch model by id, and the model must be in the same file.
  for (const auto& point : asset("qor_pitch_models").at("startingPoints")) {
    bool found = false;
    for (const auto& m : asset("qor_pitch_models").at("models"))
      found |= m.at("fxId") == point.at("fxId");
    EXPECT_TRUE(found) << point.dump();
  }
}

TEST(AssetIds, CustomFirmwareModelsNeverShadowAStockEffect) {
  const Json& lib = asset("effect_library");
  // One set for all four files, so an id used in two different tables is caught as well as one
  // repeated inside a table.
  std::set<long long> seen;
  auto note = [&](long long id, const std::string& where) {
    EXPECT_FALSE(lib.contains(std::to_string(id)))
        << where << " " << id << " replaces a stock effect";
    EXPECT_TRUE(seen.insert(id).second) << where << " " << id << " is listed twice";
  };
  for (const auto& m : asset("qor_eq_models").at("models")) note(m.at("fxId"), "EQ model");
  for (const char* file : {"qor_fx_models", "qor_chorus_models", "qor_pitch_models"}) {
    for (const auto& m : asset(file).at("models")) {
      if (!m.contains("stockExtraParams")) note(m.at("fxId"), file);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Device capabilities

std::string detect(const std::string& kind, std::string name) {
  // Only the name is lowered, not the patterns, so a pattern with a capital letter could never
  // match. The argument is taken by value because it is rewritten here, and each character is
  // passed as unsigned because tolower is undefined for negative values.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  for (const auto& [model, entry] : asset("device_capabilities").at("models").items()) {
    for (const auto& pattern : entry.at("match").at(kind)) {
      // The first model with a pattern contained in the name wins, in file order, so the order of
      // the models is part of the behaviour.
      if (name.find(pattern.get<std::string>()) != std::string::npos) return model;
    }
  }
  return "unknown";
}

TEST(DeviceCapabilitiesAsset, FollowsTheSchema) {
  const Json& models = asset("device_capabilities").at("models");
  EXPECT_EQ(models.size(), 3u);
  // The order is pinned because detect returns the first match; moving a model could change the
  // result for a name that fits two of them.
  const std::vector<std::string> order = {"cinderVane", "emberCrate", "torvane2"};
  int i = 0;
  for (const auto& [model, entry] : models.items()) {
    SCOPED_TRACE(model);
    EXPECT_EQ(model, order[i++]);
    ASSERT_TRUE(entry.at("displayName").is_string());
    for (const char* kind : {"ble", "usb"}) {
      ASSERT_TRUE(entry.at("match").at(kind).is_array());
      EXPECT_FALSE(entry.at("match").at(kind).empty());
      for (const auto& p : entry.at("match").at(kind)) {
        ASSERT_TRUE(p.is_string());
        const std::string pattern = p;
        EXPECT_FALSE(pattern.empty()) << "an empty pattern would match every device";
        EXPECT_TRUE(std::none_of(pattern.begin(), pattern.end(),
                                 [](unsigned char c) { return std::isupper(c); }));
      }
    }
    for (const char* table : {"effects", "stock", "qorModels"}) {
      ASSERT_TRUE(entry.at(table).is_object()) << table;
      for (const auto& [module, ids] : entry.at(table).items()) {
        EXPECT_TRUE(decimalKey(module)) << table << " " << module;
        ASSERT_TRUE(ids.is_array());
        for (const auto& id : ids) EXPECT_TRUE(id.is_number_integer());
      }
    }
  }
}

TEST(DeviceCapabilitiesAsset, DeviceNamesFindTheirModel) {
  // The rows cover a bare name, added suffixes, other letter case and foreign devices. "EMBER
  // CRATE MIDI" is found only because detect lowers the name before searching.
  const struct {
    const char* kind;
    const char* name;
    const char* model;
  } cases[] = {
      {"usb", "Ember Crate", "emberCrate"},  // the USB default target
      {"usb", "Ember Crate MIDI 1", "emberCrate"}, {"usb", "EMBER CRATE MIDI", "emberCrate"},
      {"ble", "Ember Crate BLE", "emberCrate"},  // the BLE default target
      {"ble", "Ember Crate BLE-2", "emberCrate"},  {"usb", "Cinder Vane MIDI 1", "cinderVane"},
      {"ble", "Cinder Vane BLE", "cinderVane"},    {"usb", "Torvane 2 MIDI 1", "torvane2"},
      {"ble", "TORVANE 2 BLE", "torvane2"},        {"usb", "Cinder Vane (demo)", "cinderVane"},
      {"usb", "Ember Crate (demo)", "emberCrate"}, {"usb", "Torvane 2 (demo)", "torvane2"},
      {"usb", "USB Keyboard", "unknown"},          {"ble", "Heart Rate Sensor", "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(detect(c.kind, c.name), c.model) << c.kind << " " << c.name;
}

TEST(DeviceCapabilitiesAsset, BlocksOfferTheirStockModelsAndTheUserSlots) {
  const Json& models = asset("device_capabilities").at("models");
  const std::set<long long> userIrs = {416, 417, 418, 419, 420, 422, 423, 424, 425, 426};
  for (const auto& [model, entry] : models.items()) {
    SCOPED_TRACE(model);
    for (int module = 0; module <= kClone; ++module) {
      const auto key = std::to_string(module);
      ASSERT_TRUE(entry.at("effects").contains(key)) << "block " << key;
      const auto offered = idsOf(entry.at("effects").at(key));
      // stock and qorModels may leave a block out, but effects may not, as asserted just above.
      if (entry.at("stock").contains(key)) {
        for (long long id : idsOf(entry.at("stock").at(key))) {
          // stock marks which of the offered effects are the device's own, so it must be a subset
          // of what the block offers.
          EXPECT_TRUE(offered.count(id)) << "stock " << id << " not offered in block " << key;
          EXPECT_FALSE(userIrs.count(id) || (id >= 901 && id <= 910))
              << "user slots have no origin";
        }
      }
      if (entry.at("qorModels").contains(key)) {
        for (long long id : idsOf(entry.at("qorModels").at(key))) {
          // The opposite relation to stock: qorModels and the offered list must not share an id,
          // or one model would count as native and foreign at once.
          EXPECT_FALSE(offered.count(id)) << "another pedal's model " << id << " is native here";
        }
      }
    }
    // Here the user slots must be present in the offered list, while the loop above keeps them out
    // of stock.
    const auto irs = idsOf(entry.at("effects").at("4"));
    for (long long id : userIrs) EXPECT_TRUE(irs.count(id)) << "user IR " << id;
    const auto clones = idsOf(entry.at("effects").at("9"));
    for (long long id = 901; id <= 910; ++id) EXPECT_TRUE(clones.count(id)) << "clone " << id;
  }
  // The fallbacks that a firmware plays for models it lacks are native everywhere they are named.
  for (const auto& [module, id] :
       {std::pair{"1", 101}, std::pair{"7", 701}, std::pair{"8", 806}, std::pair{"5", 501}}) {
    for (const auto& [model, entry] : models.items()) {
      EXPECT_TRUE(idsOf(entry.at("stock").at(module)).count(id)) << model << " " << id;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The state dump: signatures and value locations against a preset record

// Geometry of the shortest dump (a 494-byte record): 11 header bytes, 476 payload bytes, F7.
constexpr int kRecordSize = 494;
// Four bytes for each block, lowest first, so the id of block m starts at 118 + 4m; block 3 is at
// 130.
constexpr int kRecordIds = 118;
// Eight floats of four bytes for each block, so knob a of block m starts at 162 + 4 * (8m + a).
// The last one, block 9 knob 7, starts at 478 and still fits in the record of 494 bytes.
constexpr int kRecordValues = 162;

// The dump leaves out the first 20 bytes of the record and puts two command bytes before the rest,
// so record byte r becomes payload byte r - 18. The header digits are fixed text rather than
// computed, since the readers below go by position and never pass this frame to checkFrame.
std::string dumpOfRecord(const Bytes& record) {
  Bytes payload = {0x12, 0x41};
  payload.insert(payload.end(), record.begin() + 20, record.end());
  return "8080F0"
         "0000"
         "0001"
         "0000"
         "0000" +
         nibblesOf(payload) + "F7";
}

// The list of two-character items of dump block p: a fixed header of 11 items, the block's own
// characters, then F7 (a last single character dropped).
std::vector<std::string> blockList(const std::string& dump, int p) {
  // 22 characters are the 11 header items, and each block then spans 400 characters, or 200 items.
  // Item i of block p is therefore byte 200p + i of the frame. Record byte 118 becomes payload
  // byte 100, character 422, frame byte 211, which is block 1 item 11, the first after the fixed
  // header.
  const std::size_t start = 22 + 400 * static_cast<std::size_t>(p);
  // Blocks 0 to 3 are full. Block 4 takes what is left without the last character of the dump, so
  // it still ends in the F of F7.
  const std::string chars =
      p < 4 ? dump.substr(start, 400) : dump.substr(start, dump.size() - 1 - start);
  const std::string text = "8080F00706000100000000" + chars + "F7";
  std::vector<std::string> items;
  // Pairs are formed only while two characters remain. In block 4 of the shortest dump the text
  // has 22 + 305 + 2 = 329 characters, which gives 164 items and drops the final 7; its last item
  // reads "FF" instead of "F7".
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) items.push_back(text.substr(i, 2));
  return items;
}

std::string joined(const std::vector<std::string>& items, std::size_t from, std::size_t count) {
  std::string out;
  // at() throws when a window runs past the list, so a bad offset fails the test instead of
  // reading foreign memory.
  for (std::size_t i = from; i < from + count; ++i) out += items.at(i);
  return out;
}

// Block 1 list items that each module's signature reads, and the items of every value location.
struct Windows {
  std::map<int, std::pair<int, int>> signatures;         // module -> (offset, length)
  // o does not point at the start of the value: the float begins two items earlier, at o - 2, and
  // covers eight items. The six items from o on are its upper three bytes, which serve as the key
  // of the reverse table.
  std::map<std::string, std::pair<int, int>> locations;  // "m_a" -> (p, o)
};

Windows windows() {
  Windows w;
  for (const auto& [module, entry] : asset("effect_signatures").items()) {
    w.signatures[static_cast<int>(decimal(module))] = {entry.at("offset"), entry.at("length")};
  }
  for (const auto& [key, at] : asset("algid_location_map").items())
    w.locations[key] = {at.at("p"), at.at("o")};
  return w;
}

TEST(StateDumpAssets, KeysAndValuesHaveTheirTypes) {
  for (const auto& [module, entry] : asset("effect_signatures").items()) {
    SCOPED_TRACE(module);
    EXPECT_TRUE(decimalKey(module));
    ASSERT_TRUE(entry.at("offset").is_number_integer());
    ASSERT_TRUE(entry.at("length").is_number_integer());
    ASSERT_TRUE(entry.at("signatures").is_object());
    const std::size_t length = entry.at("length").get<std::size_t>();
    for (const auto& [text, name] : entry.at("signatures").items()) {
      EXPECT_TRUE(name.is_string()) << text;
      // length counts items and the key is text, with two characters for each item.
      EXPECT_EQ(text.size(), 2 * length) << text;
      EXPECT_TRUE(isNibbleItems(text)) << text << ": a dump item always holds one nibble";
    }
  }
  static const std::regex locationKey("[0-9]+_[0-9]+");
  for (const auto& [key, at] : asset("algid_location_map").items()) {
    EXPECT_TRUE(std::regex_match(key, locationKey)) << key;
    EXPECT_TRUE(at.at("p").is_number_integer() && at.at("o").is_number_integer()) << key;
  }
  for (const auto& [key, value] : asset("value_reverse_lookup").items()) {
    // Twelve characters are six items and so three bytes: the upper three of a float, without the
    // lowest.
    EXPECT_EQ(key.size(), 12u) << key;
    EXPECT_TRUE(isNibbleItems(key)) << key;
    EXPECT_TRUE(value.is_number()) << key;
  }
}

TEST(StateDumpAssets, SignaturesAndLocationsFitInsideTheDumpWithoutOverlapping) {
  const Windows w = windows();
  // The contents do not matter here, only the length, so a record of zeros is enough.
  const Bytes record(kRecordSize, 0);
  const std::string dump = dumpOfRecord(record);
  // 22 header characters, 476 payload bytes at 4 characters each, and 2 for F7: 22 + 1904 + 2 =
  // 1928. A change to the record geometry shows up here first.
  ASSERT_EQ(dump.size(), 1928u);
  std::vector<std::size_t> listSize;
  // Gives 212 items for blocks 0 to 3 and 164 for block 4. The last item of each list is the end
  // marker, so the limits below use the size minus one.
  for (int p = 0; p <= 4; ++p) listSize.push_back(blockList(dump, p).size());

  // Frame bytes that each window covers; a value may share none with another window.
  std::map<int, std::string> owner;
  // Registers each frame byte under the first window that covers it. An overlap is accepted only
  // when both sides are signatures; a value that meets a signature, another value or a reserved
  // mask is reported. emplace does not overwrite, so the message names the earlier owner.
  auto claim = [&](int firstFrameByte, int count, const std::string& who, bool shareable) {
    for (int b = firstFrameByte; b < firstFrameByte + count; ++b) {
      auto [it, fresh] = owner.emplace(b, who);
      if (!fresh && !(shareable && it->second.rfind("signature", 0) == 0)) {
        ADD_FAILURE() << who << " overlaps " << it->second << " at frame byte " << b;
      }
    }
  };
  // The mask bytes are entered before any window is claimed, so a signature or a value that lands
  // on them fails.
  owner[947] = owner[948] = owner[949] = owner[950] = "footswitch 1 mask";
  owner[955] = owner[956] = owner[957] = owner[958] = "footswitch 2 mask";

  // Signatures are claimed before the values, so by the time a value is placed, all signature
  // bytes are known and a clash is reported against the value.
  for (const auto& [module, place] : w.signatures) {
    const auto [offset, length] = place;
    EXPECT_GE(offset, 11) << "module " << module << " would read the fixed header";
    EXPECT_LE(static_cast<std::size_t>(offset + length), listSize[1] - 1) << "module " << module;
    // Signatures are read from block 1, hence the 200 that turns a list offset into a frame byte.
    claim(200 + offset, length, "signature of module " + std::to_string(module), true);
  }
  for (const auto& [key, place] : w.locations) {
    const auto [p, o] = place;
    ASSERT_GE(p, 0) << key;
    ASSERT_LE(p, 4) << key;
    EXPECT_GE(o - 2, 11) << key << " would read the fixed header";
    EXPECT_LE(static_cast<std::size_t>(o + 6), listSize[p] - 1) << key << " runs past its block";
    // The claim starts at the first item of the float, not at o. For knob 0 of block 0 the record
    // layout puts the float at frame byte 299, which is p = 1 with o = 101.
    claim(200 * p + o - 2, 8, "value " + key, false);
  }
  // Every block's eight values have a place.
  for (int module = 0; module <= kClone; ++module) {
    // Ten blocks with eight knobs need 80 entries, including knobs that no effect uses.
    for (int alg = 0; alg <= 7; ++alg) {
      EXPECT_TRUE(w.locations.count(std::to_string(module) + "_" + std::to_string(alg)))
          << module << "_" << alg;
    }
  }
}

TEST(StateDumpAssets, OverlappingSignaturesAgreeOnTheItemsTheyShare) {
  const Windows w = windows();
  const Json& sig = asset("effect_signatures");
  for (const auto& [a, pa] : w.signatures) {
    for (const auto& [b, pb] : w.signatures) {
      // Skips the pair of a block with itself and the mirrored pair, so each two blocks are
      // compared once.
      if (a >= b) continue;
      // The shared items run from the later start to the earlier end. For windows that do not
      // meet, to is not above from and the loop does nothing.
      const int from = std::max(pa.first, pb.first);
      const int to = std::min(pa.first + pa.second, pb.first + pb.second);
      for (int item = from; item < to; ++item) {
        std::set<std::string> texts;
        for (const auto& [m, place] : {std::pair{a, pa}, std::pair{b, pb}}) {
          for (const auto& s : sig.at(std::to_string(m)).at("signatures").items()) {
            // An item position is counted within the block list, so the window's own offset is
            // subtracted first: item 33 in a window at offset 30 is characters 6 and 7 of the
            // signature text.
            texts.insert(s.key().substr(2 * (item - place.first), 2));
          }
        }
        // A single text across all signatures of both blocks means that the shared item never
        // varies. If it did, choosing an effect in one block could stop the other block's
        // signature from matching.
        EXPECT_EQ(texts.size(), 1u)
            << "modules " << a << " and " << b << " disagree at item " << item;
      }
    }
  }
}

// Puts each selectable effect's record id where the preset record keeps it, builds the state dump
// the pedal would send, and reads the effect back through the block's signature.
TEST(StateDumpAssets, EverySelectableEffectIsRecognisedFromTheDump) {
  const Json& types = asset("command_library").at("effectTypes");
  const Json& sig = asset("effect_signatures");
  const auto names = allEffects();
  const Windows w = windows();
  // Record ids of the custom firmware's models, which their own frames select.
  std::map<int, std::vector<std::pair<std::uint32_t, long long>>> selectable;
  for (const auto& [module, table] : types.items()) {
    for (const auto& [id, text] : table.items()) {
      const Bytes p = payloadOf(text);
      // The select frame carries the record id at payload offset 10, behind the two command bytes
      // and the two copies of the block number.
      selectable[static_cast<int>(decimal(module))].push_back({u32At(p, 10), decimal(id)});
    }
  }
  // Custom models have no stock select frame, so their record id comes from effectId, hexadecimal
  // text that stoul reads with or without 0x. EQ models go to block 5; the models in the next loop
  // name their block themselves.
  for (const auto& m : asset("qor_eq_models").at("models")) {
    selectable[5].push_back(
        {static_cast<std::uint32_t>(std::stoul(m.at("effectId").get<std::string>(), nullptr, 16)),
         m.at("fxId")});
  }
  for (const char* file : {"qor_fx_models", "qor_pitch_models"}) {
    for (const auto& m : asset(file).at("models")) {
      if (m.contains("stockExtraParams")) continue;
      selectable[m.at("block").get<int>()].push_back(
          {static_cast<std::uint32_t>(std::stoul(m.at("effectId").get<std::string>(), nullptr, 16)),
           m.at("fxId")});
    }
  }
  // The first amp in the select table serves as the filling for block 3. A signature window may
  // reach beyond its own block's id, and would then meet a real amp there, as in a stored preset,
  // rather than zeros.
  const std::uint32_t anAmp = [&] {
    const Bytes p = payloadOf(types.at("3").begin().value());
    return u32At(p, 10);
  }();

  int recognised = 0;
  for (const auto& [module, effects] : selectable) {
    ASSERT_TRUE(w.signatures.count(module)) << "block " << module << " has no signatures";
    const auto [offset, length] = w.signatures.at(module);
    // Started afresh for each block, because a record id has to be unique only among the effects
    // of one block.
    std::set<std::uint32_t> records;
    for (const auto& [recordId, fx] : effects) {
      SCOPED_TRACE("block " + std::to_string(module) + " effect " + std::to_string(fx));
      EXPECT_TRUE(records.insert(recordId).second) << "two effects of a block share a record id";
      Bytes record(kRecordSize, 0);
      for (int i = 0; i < 4; ++i) {
        // The amp is written first and the effect under test second. When the block is 3, both go
        // to byte 130 and the tested amp has to be the one that remains.
        record[kRecordIds + 4 * 3 + i] = static_cast<std::uint8_t>(anAmp >> (8 * i));
        record[kRecordIds + 4 * module + i] = static_cast<std::uint8_t>(recordId >> (8 * i));
      }
      // Block 1 of the dump holds all the ids: they fill frame bytes 211 to 290, which are list
      // items 11 to 90.
      const auto items = blockList(dumpOfRecord(record), 1);
      const std::string text = joined(items, offset, length);
      const Json& table = sig.at(std::to_string(module)).at("signatures");
      // Stops before the lookup, and names the text that the table lacks.
      ASSERT_TRUE(table.contains(text)) << "no signature " << text;
      EXPECT_EQ(table.at(text).get<std::string>(), names.at(fx));
      ++recognised;
    }
  }
  EXPECT_GT(recognised, 200);

  // A signature that names no selectable effect would never be written by a selection.
  for (const auto& [module, entry] : sig.items()) {
    for (const auto& [text, name] : entry.at("signatures").items()) {
      bool known = false;
      for (const auto& [id, effectName] : names) known |= effectName == name.get<std::string>();
      EXPECT_TRUE(known) << "block " << module << " signature " << text << " names " << name;
    }
  }
}

// Puts values where the preset record keeps them and reads each back at its location: through
// the reverse value table, which is all that blocks 0-4 and the Clone have, or as the float.
TEST(StateDumpAssets, EveryCommandedValueReadsBackFromItsLocation) {
  const Json& reverse = asset("value_reverse_lookup");
  const Windows w = windows();
  int checked = 0;
  for (const auto& [module, algs] : asset("command_library").at("parameters").items()) {
    const int m = static_cast<int>(decimal(module));
    for (const auto& [alg, values] : algs.items()) {
      const int a = static_cast<int>(decimal(alg));
      const std::string key = module + "_" + alg;
      // Without a location the value could not be placed for reading, so the test ends here rather
      // than at a throwing lookup.
      ASSERT_TRUE(w.locations.count(key)) << "no location for " << key;
      const auto [p, o] = w.locations.at(key);
      for (const auto& [valueKey, text] : values.items()) {
        SCOPED_TRACE(key + " = " + valueKey);
        const float value = static_cast<float>(std::stod(valueKey));
        Bytes record(kRecordSize, 0);
        const Bytes bytes = f32Bytes(value);
        // The offset follows the record layout. Knob 2 of block 5 is float number 8 * 5 + 2 = 42
        // and starts at 162 + 168 = 330, which turns up at frame byte 635, so p = 3 and o = 37.
        std::copy(bytes.begin(), bytes.end(), record.begin() + kRecordValues + 4 * (8 * m + a));
        const auto items = blockList(dumpOfRecord(record), p);
        // Eight items from o - 2 rebuild all four bytes, so this comparison is exact and covers
        // blocks that also use the table.
        const Bytes read = bytesOfNibbles(joined(items, o - 2, 8));
        EXPECT_EQ(f32At(read, 0), value) << "the float at the location";
        // The same window without its lowest byte, the form in which the reverse table stores its
        // keys.
        const std::string upper = joined(items, o, 6);
        if (m == 5) continue;  // the EQ block is always read as the float
        // In these blocks a missing entry means that the value cannot be read at all, so it is a
        // failure. For blocks 6 to 8 an entry may be absent, but one that exists must agree with
        // the float.
        if (m <= 4 || m == kClone) {
          ASSERT_TRUE(reverse.contains(upper)) << "no table entry " << upper;
        }
        if (reverse.contains(upper)) {
          // Both sides are compared as floats, because the table's decimal text and the value sent
          // may differ beyond float precision.
          EXPECT_EQ(static_cast<float>(reverse.at(upper).get<double>()), value);
        }
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

TEST(StateDumpAssets, ReverseTableKeysAreTheUpperBytesOfTheirValues) {
  std::set<double> values;
  for (const auto& [key, value] : asset("value_reverse_lookup").items()) {
    const double v = value.get<double>();
    // Works the key out again from its value. 1.0 is 00 00 80 3F, and without the lowest byte that
    // gives "00000800030F".
    const Bytes bytes = f32Bytes(static_cast<float>(v));
    EXPECT_EQ(key, nibblesOf(Bytes(bytes.begin() + 1, bytes.end()))) << v;
    // Two keys with one value would mean that at least one of them is not the encoding of that
    // value.
    EXPECT_TRUE(values.insert(v).second) << v << " is listed twice";
  }
  // The float 909 is 00 40 63 44, so its entry has the key "040006030404".
  EXPECT_TRUE(values.count(909)) << "the extra-knob marker of block 0";
}

// ---------------------------------------------------------------------------------------------
// Character map

TEST(CharacterMapAsset, EveryPrintableCharacterHasItsOwnCode) {
  const Json& map = asset("character_map");
  ASSERT_TRUE(map.contains("0000"));
  EXPECT_TRUE(map.at("0000").is_null()) << "the padding code ends a name";
  // The inverse of the asset, from character to code. Encoding a name needs one code for each
  // character, so a second code for the same one is an error.
  std::map<std::string, std::string> codeOf;
  for (const auto& [code, character] : map.items()) {
    EXPECT_EQ(code.size(), 4u) << code;
    EXPECT_TRUE(isNibbleItems(code)) << code << " must be upper-case nibble pairs";
    // Codes without a character are allowed and take no part in the inverse map.
    if (character.is_null()) continue;
    ASSERT_TRUE(character.is_string()) << code;
    EXPECT_TRUE(codeOf.emplace(character.get<std::string>(), code).second)
        << "two codes for " << character;
  }
  // 32 to 126 is the printable ASCII range, from the space to the tilde.
  for (int c = 32; c <= 126; ++c) {
    const std::string character(1, static_cast<char>(c));
    ASSERT_TRUE(codeOf.count(character)) << "no code for '" << character << "'";
    // The code of an ASCII character is its own byte written as nibbles: 'A' is 0x41 and has the
    // code "0401".
    EXPECT_EQ(codeOf[character], nibblesOf({static_cast<std::uint8_t>(c)})) << character;
  }
}

// ---------------------------------------------------------------------------------------------
// The custom firmware's model tables

std::uint32_t hexEffectId(const Json& text) {
  // Accepts the digits with or without 0x and in either case. It uses EXPECT because ASSERT cannot
  // be used in a function that returns a value; text without any leading hex digit still makes
  // stoul throw and so ends the test.
  std::string digits = text.get<std::string>();
  if (digits.rfind("0x", 0) == 0) digits = digits.substr(2);
  EXPECT_FALSE(digits.empty());
  EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), [](unsigned char c) {
    return std::isxdigit(c);
  })) << text;
  return static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
}

// Checks one knob of a custom model. A failed ASSERT leaves only this helper, and the calling loop
// goes on with the next knob. eq turns on the checks of the curve data, which are not applied to
// the other tables.
void expectModelParam(const Json& p, bool eq) {
  SCOPED_TRACE(p.dump());
  ASSERT_TRUE(p.at("name").is_string());
  ASSERT_TRUE(p.at("algId").is_number_integer());
  for (const char* k : {"min", "max", "step", "defaultValue"})
    ASSERT_TRUE(p.at(k).is_number()) << k;
  ASSERT_TRUE(p.at("kind").is_string());
  EXPECT_GE(p.at("algId").get<int>(), 0);
  EXPECT_LE(p.at("algId").get<int>(), 7);
  const double lo = p.at("min"), hi = p.at("max"), step = p.at("step"), dflt = p.at("defaultValue");
  EXPECT_LT(lo, hi);
  EXPECT_GT(step, 0) << "knob displays walk the steps";
  EXPECT_GE(dflt, lo);
  EXPECT_LE(dflt, hi);
  if (p.contains("texts")) {
    ASSERT_TRUE(p.at("texts").is_object());
    for (const auto& [key, text] : p.at("texts").items()) EXPECT_TRUE(text.is_string()) << key;
  }
  if (eq && p.contains("map")) {
    // An EQ knob with a map needs all three numbers; off is optional and checked only when
    // present.
    for (const char* k : {"base", "k", "k_neg"}) ASSERT_TRUE(p.at("map").at(k).is_number()) << k;
    EXPECT_GT(p.at("map").at("base").get<double>(), 0);
    if (p.at("map").contains("off")) {
      const double off = p.at("map").at("off");
      EXPECT_TRUE(off == lo || off == hi) << "a cut is off at one end of its knob";
    }
  }
}

TEST(QorModelAssets, EqModelsFitTheGlobalEqPayloadAndTheirCurves) {
  // Knob range in steps that the Global EQ payload holds per position, by model key.
  const std::map<std::string, std::map<int, std::pair<int, int>>> raw = {
      {"studio",
       {{0, {-24, 24}},
        {1, {-50, 50}},
        {2, {-24, 24}},
        {3, {-50, 50}},
        {4, {-24, 24}},
        {5, {0, 100}},
        {6, {0, 100}},
        {7, {0, 100}}}},
      {"para3",
       {{0, {-24, 24}},
        {1, {-50, 50}},
        {2, {-24, 24}},
        {3, {-50, 50}},
        {4, {-24, 24}},
        {5, {0, 100}},
        {6, {0, 100}},
        {7, {0, 100}}}},
      {"cut24", {{0, {0, 1}}, {5, {0, 100}}, {6, {0, 100}}, {7, {0, 100}}}},
      {"tilt", {{0, {-24, 24}}, {1, {-50, 50}}, {5, {0, 100}}, {6, {0, 100}}, {7, {0, 100}}}}};
  // The parameters that each key's curve finds by name.
  const std::map<std::string, std::vector<std::string>> curve = {
      {"studio", {"Low Cut", "Bass", "Mid Freq", "Mid", "Q", "Treble", "High Cut"}},
      {"cut24", {"Low Cut", "High Cut"}},
      {"para3", {"Low F", "Low", "Mid F", "Mid", "High F", "High", "Q"}},
      {"tilt", {"Low Cut", "Pivot", "Tilt", "High Cut"}}};
  std::set<std::string> keys;
  for (const auto& m : asset("qor_eq_models").at("models")) {
    // The trace shows only the first 80 characters of the model, enough to recognise it without
    // printing all its knobs.
    SCOPED_TRACE(m.dump().substr(0, 80));
    ASSERT_TRUE(m.at("fxId").is_number_integer());
    ASSERT_TRUE(m.at("index").is_number_integer());
    ASSERT_TRUE(m.at("name").is_string());
    ASSERT_TRUE(m.at("key").is_string());
    ASSERT_TRUE(m.at("params").is_array());
    // The highest byte of the id must be 1 and the lowest 0xC0 or more: 0x010000C0 would pass both
    // checks.
    EXPECT_EQ(hexEffectId(m.at("effectId")) >> 24, 1u) << "an EQ's type byte";
    EXPECT_GE(hexEffectId(m.at("effectId")) & 0xFF, 0xC0u) << "a model of the custom firmware";
    const std::string key = m.at("key");
    keys.insert(key);
    ASSERT_TRUE(raw.count(key)) << key;
    std::set<std::string> names;
    for (const auto& p : m.at("params")) {
      expectModelParam(p, true);
      const int alg = p.at("algId");
      names.insert(p.at("name").get<std::string>());
      // A knob may be left out of the model, but one that exists needs a place in the payload:
      // cut24 has room for 0, 5, 6 and 7 only.
      ASSERT_TRUE(raw.at(key).count(alg)) << key << " has no payload place for knob " << alg;
      const auto [lo, hi] = raw.at(key).at(alg);
      const double step = p.at("step");
      // The payload counts steps, not units: a minimum of -12 with a step of 0.5 is -24 steps,
      // just inside the range. lround removes the small error of dividing by a step such as 0.1.
      EXPECT_GE(std::lround(p.at("min").get<double>() / step), lo) << p.at("name");
      EXPECT_LE(std::lround(p.at("max").get<double>() / step), hi) << p.at("name");
    }
    // The curve looks its knobs up by these exact names, so renaming one in the asset breaks it.
    // Further names beyond the list are allowed.
    for (const auto& name : curve.at(key))
      EXPECT_TRUE(names.count(name)) << key << " lacks " << name;
  }
  // Equality works both ways: each of the four keys must occur in the asset at least once, and no
  // fifth one may.
  EXPECT_EQ(keys, (std::set<std::string>{"studio", "cut24", "para3", "tilt"}));
}

TEST(QorModelAssets, FxChorusAndPitchTablesFollowTheSchema) {
  const Json& types = asset("command_library").at("effectTypes");
  // Each file may place its models only in the blocks listed beside it.
  for (const auto& [file, blocks] : {std::pair{"qor_fx_models", std::set<int>{7, 8}},
                                     std::pair{"qor_chorus_models", std::set<int>{6}},
                                     std::pair{"qor_pitch_models", std::set<int>{6}}}) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(asset(file).at("models").is_array());
    for (const auto& m : asset(file).at("models")) {
      ASSERT_TRUE(m.at("block").is_number_integer());
      const int block = m.at("block");
      EXPECT_TRUE(blocks.count(block)) << block;
      // Two kinds of entry share the array. One with stockExtraParams adds knobs to stock effects
      // and ends at the continue below; the others define an effect with its own id and knobs and
      // are held to the longer list of checks.
      if (m.contains("stockExtraParams")) {
        ASSERT_TRUE(m.at("stockFxIds").is_array());
        for (const auto& id : m.at("stockFxIds")) EXPECT_TRUE(id.is_number_integer());
        ASSERT_TRUE(m.at("stockExtraParams").is_array());
        for (const auto& p : m.at("stockExtraParams")) expectModelParam(p, false);
        // An extra knob takes a place the stock effects leave free.
        for (const auto& id : m.at("stockFxIds")) {
          // at() throws when a listed stock effect is not in the library, so an unknown id fails
          // here too.
          const auto& def = asset("effect_library").at(std::to_string(id.get<long long>()));
          for (const auto& extra : m.at("stockExtraParams")) {
            for (const auto& own : def.at("alg")) {
              EXPECT_NE(own.at("algId"), extra.at("algId"))
                  << id << " already has knob " << extra.at("algId");
            }
          }
        }
        continue;
      }
      ASSERT_TRUE(m.at("fxId").is_number_integer());
      ASSERT_TRUE(m.at("index").is_number_integer());
      ASSERT_TRUE(m.at("name").is_string());
      ASSERT_TRUE(m.at("key").is_string());
      ASSERT_TRUE(m.at("descriptionEn").is_string() || m.at("descriptionEn").is_null());
      ASSERT_TRUE(m.at("params").is_array());
      const std::uint32_t effectId = hexEffectId(m.at("effectId"));
      EXPECT_GE(effectId & 0xFF, 0xC0u) << "a model of the custom firmware";
      EXPECT_FALSE(
          types.at(std::to_string(block)).contains(std::to_string(m.at("fxId").get<long long>())))
          << "its own frames select it, not the stock table";
      // Collected for each model, so two knobs of one model cannot write to the same of its eight
      // values.
      std::set<int> algIds;
      for (const auto& p : m.at("params")) {
        expectModelParam(p, false);
        EXPECT_TRUE(algIds.insert(p.at("algId").get<int>()).second);
      }
    }
  }
  for (const auto& point : asset("qor_pitch_models").at("startingPoints")) {
    SCOPED_TRACE(point.dump());
    ASSERT_TRUE(point.at("name").is_string());
    ASSERT_TRUE(point.at("fxId").is_number_integer());
    ASSERT_TRUE(point.at("values").is_object());
    for (const auto& m : asset("qor_pitch_models").at("models")) {
      // Only the model that the starting point names is compared. If none has that id, nothing is
      // checked here; the test of ids across the tables covers that case.
      if (m.at("fxId") != point.at("fxId")) continue;
      for (const auto& [alg, value] : point.at("values").items()) {
        ASSERT_TRUE(decimalKey(alg) && value.is_number()) << alg;
        // Stays false both when the model has no such knob and when the value lies outside that
        // knob's range, so either mistake fails.
        bool within = false;
        for (const auto& p : m.at("params")) {
          within |= p.at("algId").get<long long>() == decimal(alg) && value >= p.at("min") &&
                    value <= p.at("max");
        }
        EXPECT_TRUE(within) << "knob " << alg << " = " << value;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Amp and cab cards

TEST(AmpCabInfoAsset, CardsHaveTheirTypesAndKnownLooks) {
  const std::set<std::string> skins = {"tweed", "blackface", "vox",    "jc",   "brit",   "mark",
                                       "rect",  "boutique",  "chrome", "dark", "orange", "bass"};
  const std::set<std::string> grilles = {"tweed", "silver", "vox", "jc", "brit", "black"};
  // One digit for the count, as the speaker grid parser demands: a layout of 12x12 would read as
  // no grid.
  static const std::regex layout("[0-9]x[0-9]+");
  const Json& info = asset("amp_cab_info");
  // The two card tables differ only in the field that holds the look and in the set of looks
  // allowed for it. The sets are passed by address, so the tuples hold no copies.
  for (const auto& [table, lookKey, looks] :
       {std::tuple{"amps", "skin", &skins}, std::tuple{"cabs", "grille", &grilles}}) {
    ASSERT_TRUE(info.at(table).is_object()) << table;
    EXPECT_FALSE(info.at(table).empty()) << table;
    for (const auto& [id, card] : info.at(table).items()) {
      SCOPED_TRACE(std::string(table) + " " + id);
      EXPECT_TRUE(decimalKey(id));
      ASSERT_TRUE(card.at(lookKey).is_string());
      EXPECT_TRUE(looks->count(card.at(lookKey).get<std::string>())) << card.at(lookKey);
      for (const char* k : {"basedOn", "about"}) EXPECT_TRUE(card.at(k).is_string()) << k;
      // Optional fields: a card may leave them out, but a wrong type would make the loader drop
      // the whole table.
      for (const char* k : {"year", "heardOn", "layout", "back", "speakers"}) {
        if (card.contains(k)) {
          EXPECT_TRUE(card.at(k).is_string()) << k;
        }
      }
      for (const auto& tag : card.value("tags", Json::array())) EXPECT_TRUE(tag.is_string());
      for (const auto& tip : card.value("tips", Json::array())) {
        // Stricter than the loader, which ignores a third string in a tip: a shipped tip has
        // exactly a label and a text.
        EXPECT_TRUE(tip.is_array() && tip.size() == 2 && tip[0].is_string() && tip[1].is_string())
            << tip;
      }
      for (const auto& pair : card.value("pairs", Json::array()))
        EXPECT_TRUE(pair.is_number_integer());
      // table is a character pointer here; the conversion to std::string makes this compare the
      // text and not the addresses.
      if (std::string(table) == "cabs") {
        ASSERT_TRUE(card.contains("layout"));
        EXPECT_TRUE(std::regex_match(card.at("layout").get<std::string>(), layout))
            << card.at("layout");
      } else {
        EXPECT_FALSE(card.contains("layout"));
      }
    }
  }
}

}  // namespace
}  // namespace zumbralo
