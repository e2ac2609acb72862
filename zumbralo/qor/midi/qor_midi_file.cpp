/*
 * Converts a MIDI map between its in-memory values and hand-editable JSON text, and derives the
 * name and file name that go with it. Writing builds one ordered object and dumps it. Reading
 * first checks nesting, syntax, format and version, and each of these ends the read with a single
 * problem. After that, the options and entry helpers append to one shared problem list and keep
 * going, so a person sees all faults at once. A map comes out only if that list is still empty at
 * the end.
 */
#include "zumbralo/qor/midi/qor_midi_file.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdint>

#include "zumbralo/json/json_nesting.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

// The writer keeps its keys in order; the reader does not need that, and a plain object never
// copies its values when it grows (an ordered one copies them, as deep as a hand-edited file
// nests them).
using OrderedJson = nlohmann::ordered_json;
using Json = nlohmann::json;

// Written to each file and compared exactly on reading, so changing it makes existing map files
// unreadable.
constexpr std::string_view kFormat = "cindervane-midimap";
constexpr std::size_t kNameLimit = 10;

// The byte length of the first `n` characters of UTF-8 text (continuation bytes belong to the
// character before them).
std::size_t prefixOfCharacters(std::string_view text, std::size_t n) {
  // A byte of the form 10xxxxxx continues a character and is skipped. For "aéb" and n = 2 the
  // bytes are a, C3, A9, b: the count reaches 2 at C3, A9 is skipped, and b at offset 3 gives the
  // result 3, so é is not split.
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (characters == n) return at;
    ++characters;
  }
  // Reached when the text has n characters or fewer: the whole text is the prefix.
  return text.size();
}

// The counterpart of vcondOf. From 128 up the low seven bits are the exact value, so 192 (0x80 |
// 64) gives "=64". Bytes 3 to 127 read as "any".
std::string valueText(int vcond) {
  if (vcond == 1) return ">=64";
  if (vcond == 2) return "<64";
  if (vcond >= 128) return "=" + std::to_string(vcond & 0x7F);
  return "any";
}

// The value as text: a string as it is, a number, true, false or null as its JSON, and an array or
// object by its kind (a hand-edited file may nest them deeper than a dump should recurse).
std::string textOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_structured()) return value.type_name();
  return value.dump();
}

// An integer within min..max, or none (also for numbers with a fraction and for other types).
std::optional<int> intIn(const Json& value, long long min, long long max) {
  // Unsigned numbers come first because the library also counts them as integers, and one above
  // the signed range would wrap when read as int64. Testing against `max` before the signed cast
  // keeps that cast in range; `max` must therefore not be negative.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(max) || static_cast<long long>(v) < min) return std::nullopt;
    return static_cast<int>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < min || v > max) return std::nullopt;
    return static_cast<int>(v);
  }
  return std::nullopt;
}

// An optional field: missing gives the default.
std::optional<int> intOr(const Json& item, const char* key, int fallback, long long min, long long max) {
  // Only a missing key takes the fallback. A key that is present with a bad value gives none, so
  // the caller reports it instead of quietly using the default.
  const auto it = item.find(key);
  if (it == item.end()) return fallback;
  return intIn(*it, min, max);
}

// Case does not matter: "cc", "Cc" and "CC" are the same. A missing type becomes the word "null",
// which matches nothing and so ends as none.
std::optional<int> typeOf(const Json& item) {
  std::string word = item.contains("type") ? textOf(item["type"]) : "null";
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (word == "CC") return kQorMidiCc;
  if (word == "PC") return kQorMidiPc;
  if (word == "NOTE") return kQorMidiNote;
  return std::nullopt;
}

// Gives the value-condition byte: 0 any, 1 for 64 and up, 2 for below 64, or 0x80 | n for an exact
// value. A missing value counts as "any". Blanks are dropped wherever they stand, so "= 100"
// becomes "=100" and then 0x80 | 100 = 228. A bare number such as 64 has no "=" and gives none.
std::optional<int> vcondOf(const Json& item) {
  std::string text;
  for (const char c : item.contains("value") ? textOf(item["value"]) : std::string("any")) {
    if (!asciiBlank(c)) text.push_back(c);
  }
  if (text == "any") return 0;
  if (text == ">=64" || text == "≥64") return 1;
  if (text == "<64") return 2;
  // Two to four bytes means one to three digits, so n stays at 999 or less and cannot overflow
  // before the 127 check.
  if (text.size() >= 2 && text.size() <= 4 && text[0] == '=') {
    int n = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
      n = n * 10 + (text[i] - '0');
    }
    if (n <= 127) return 0x80 | n;
  }
  return std::nullopt;
}

// The entry of item k, or none with its problems added.
std::optional<QorMidiEntry> entryOf(const Json& item, int k, std::vector<std::string>& problems) {
  // The number k counts from 1, as a person counts the entries in the file.
  const std::string at = "entry " + std::to_string(k);
  if (!item.is_object()) {
    problems.push_back(at + ": not an object");
    return std::nullopt;
  }
  // The list already holds problems of the options and earlier entries, so only its growth from
  // here on tells whether this item is bad.
  const std::size_t before = problems.size();
  const std::optional<int> type = typeOf(item);
  if (!type) problems.push_back(at + ": type must be CC, PC or Note");
  const std::optional<int> channel = item.contains("channel") ? intIn(item["channel"], 0, 16) : std::nullopt;
  if (!channel) problems.push_back(at + ": channel must be 0 (the MIDI CH setting) or 1–16");
  const std::optional<int> from = item.contains("from") ? intIn(item["from"], 0, 127) : std::nullopt;
  // A missing "to" takes over "from", making a one-number row. If "from" is itself bad, both are
  // none and the single message below covers them.
  const std::optional<int> to = item.contains("to") ? intIn(item["to"], 0, 127) : from;
  if (!from || !to) problems.push_back(at + ": from / to must be 0–127");
  const std::optional<int> func =
      item.contains("function") ? intIn(item["function"], 1, kQorMidiFuncCount) : std::nullopt;
  if (!func) problems.push_back(at + ": function must be 1–" + std::to_string(kQorMidiFuncCount));
  const std::optional<int> arg = intOr(item, "arg", 0, 0, 255);
  if (!arg) problems.push_back(at + ": arg must be 0–255");
  const std::optional<int> flags = intOr(item, "flags", 0, 0, 3);
  if (!flags) problems.push_back(at + ": flags must be 0–3");
  const std::optional<int> vcond = vcondOf(item);
  if (!vcond) problems.push_back(at + ": value must be \"any\", \">=64\", \"<64\" or \"=n\" (0–127)");
  // Each missing optional above has added a problem, so an unchanged size means that all of them
  // hold a value and can be dereferenced below.
  if (problems.size() != before) return std::nullopt;
  const auto b = [](int v) { return static_cast<std::uint8_t>(v); };
  return QorMidiEntry{b(*type), b(*channel), b(*from), b(*to), b(*vcond), b(*func), b(*arg), b(*flags)};
}

// Collects the option bits: "firstPc": 1 with "levelRange": "0-127" gives 1 | 2 = 3. Missing
// fields leave their bit at 0. A bad field adds a problem and the other one is still checked.
int optionsOf(const Json& root, std::vector<std::string>& problems) {
  const auto it = root.find("options");
  if (it == root.end()) return 0;
  if (!it->is_object()) {
    problems.push_back("options: not an object");
    return 0;
  }
  int options = 0;
  if (const auto firstPc = it->find("firstPc"); firstPc != it->end()) {
    const std::optional<int> v = intIn(*firstPc, 0, 1);
    if (!v) problems.push_back("options: firstPc must be 0 or 1");
    // Comparing the optional itself is false for none, so a refused value sets no bit.
    if (v == 1) options |= 1;
  }
  if (const auto range = it->find("levelRange"); range != it->end()) {
    const std::string text = range->is_string() ? range->get<std::string>() : "";
    if (text == "0-127") {
      options |= 2;
    } else if (text != "0-100") {
      problems.push_back("options: levelRange must be \"0-100\" or \"0-127\"");
    }
  }
  return options;
}

QorMidiMapRead refused(std::string problem) { return {std::nullopt, {std::move(problem)}}; }

}  // namespace

std::string qorMidiMapNameClamp(std::string_view name) {
  std::string_view t = asciiTrimmed(name);
  const std::size_t cut = prefixOfCharacters(t, kNameLimit);
  // Only a cut can leave a blank at the end, as the text was trimmed before. "Big Sound Two" is
  // cut to "Big Sound " and ends as "Big Sound".
  if (cut < t.size()) {
    t = t.substr(0, cut);
    while (!t.empty() && asciiBlank(t.back())) t.remove_suffix(1);
  }
  return std::string(t);
}

std::string qorMidiMapFileName(std::string_view name) {
  std::string out;
  for (const char c : asciiTrimmed(name)) {
    // The cast is needed because isalnum is undefined for negative char values. The 0x80 limit
    // keeps out bytes that a locale might count as letters.
    const bool kept = std::isalnum(static_cast<unsigned char>(c)) != 0 && static_cast<unsigned char>(c) < 0x80;
    if (kept || c == '.' || c == '_') {
      out.push_back(c);
    } else if (out.empty() || out.back() != '-') {
      // A "-" in the name also comes through here, so it merges with its neighbours: "Solo - Lead"
      // becomes "Solo-Lead".
      out.push_back('-');
    }
  }
  if (out.empty()) out = "custom";
  return out + ".cvmidimap.json";
}

std::string qorMidiMapToJson(std::string_view name, int options, std::span<const QorMidiEntry> entries,
                             bool tempoV3) {
  OrderedJson root;
  root["format"] = kFormat;
  root["version"] = 1;
  root["name"] = qorMidiMapNameClamp(name);
  root["options"] = {{"firstPc", options & 1}, {"levelRange", (options & 2) != 0 ? "0-127" : "0-100"}};
  OrderedJson list = OrderedJson::array();
  for (const QorMidiEntry& e : entries) {
    OrderedJson item;
    item["type"] = qorMidiTypeWord(e.type);
    item["channel"] = e.channel;
    item["from"] = e.lo;
    item["to"] = e.hi;
    // Written as text that vcondOf reads back, not as the raw byte.
    item["value"] = valueText(e.vcond);
    item["function"] = e.func;
    item["arg"] = e.arg;
    item["flags"] = e.flags;
    // For people only: the reader ignores it, so editing it changes nothing.
    item["what"] = qorMidiEntryLabel(e, tempoV3);
    list.push_back(std::move(item));
  }
  root["entries"] = std::move(list);
  // The replace handler puts a substitute character in place of invalid UTF-8, where the default
  // would throw.
  return root.dump(2, ' ', false, OrderedJson::error_handler_t::replace) + "\n";
}

QorMidiMapRead qorMidiMapFromJson(std::string_view text) {
  // Must come before the parse, so that text failing the nesting check is never built into a value
  // tree.
  if (!jsonNestingWithin(text)) return refused("not a JSON file");
  // The last argument turns exceptions off; bad syntax gives a discarded value instead.
  const Json root = Json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded()) return refused("not a JSON file");
  // The order matters: indexing a const value needs an object that has the key.
  if (!root.is_object() || !root.contains("format") || root["format"] != kFormat) {
    return refused("not a Cinder Vane MIDI map file");
  }
  // A reference, not a copy: a copy nests as deep as the file does.
  static const Json kMissing;
  const Json& version = root.contains("version") ? root["version"] : kMissing;
  // Unsigned versions are compared as unsigned: 18446744073709551615 read as int64 would be -1 and
  // pass as old. A missing version is null, not an integer, and is refused here too.
  if (!version.is_number_integer() || (version.is_number_unsigned() ? version.get<std::uint64_t>() >= 2
                                                                     : version.get<std::int64_t>() >= 2)) {
    return refused("MIDI map file version " + textOf(version) + ": made by a newer app version, update the app");
  }
  std::vector<std::string> problems;
  const int options = optionsOf(root, problems);
  std::vector<QorMidiEntry> entries;
  const auto list = root.find("entries");
  if (list == root.end() || !list->is_array()) {
    problems.push_back("entries: missing");
  } else {
    // Too many entries is one more problem, not an early end: each entry is still checked below.
    if (list->size() > static_cast<std::size_t>(kQorMidiMaxEntries)) {
      problems.push_back("entries: " + std::to_string(list->size()) + " (the pedal holds " +
                         std::to_string(kQorMidiMaxEntries) + ")");
    }
    int k = 0;
    for (const Json& item : *list) {
      if (std::optional<QorMidiEntry> entry = entryOf(item, ++k, problems)) entries.push_back(*entry);
    }
  }
  if (!problems.empty()) return {std::nullopt, std::move(problems)};
  // A missing or non-string name is not a problem; it falls back to the default below.
  std::string name = root.contains("name") && root["name"].is_string()
                         ? qorMidiMapNameClamp(root["name"].get<std::string>())
                         : std::string();
  if (name.empty()) name = "Custom";
  return {QorMidiMapFile{std::move(name), options, std::move(entries)}, {}};
}

}  // namespace zumbralo
