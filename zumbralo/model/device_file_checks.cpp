/*
 * Reads the model and the firmware tag out of a preset document or backup, compares them with the
 * connected pedal, and words the refusal when the two do not fit. Tags pass through
 * versionNumbersOf into lists of numbers, which compareVersionNumbers weighs part by part; atLeast
 * joins both steps for the readiness tests. An unknown model is no conflict for presetCrossPedal
 * and deviceFileMismatch, but pedalLabel still gives it a name for the texts. Nothing here keeps
 * state, so the checks can run in any order.
 */
#include "zumbralo/model/device_file_checks.h"

#include <algorithm>
#include <charconv>
#include <climits>

#include "zumbralo/protocol/text.h"

namespace zumbralo {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number of the digits; none when it is too large for an int.
std::optional<int> exactNumber(std::string_view digits) {
  // The caller passes a run of at least one digit, so being out of range is the only way the
  // conversion can fail.
  int value = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (result.ec == std::errc::result_out_of_range) return std::nullopt;
  return value;
}

// The numbers of a tag; a number too large for an int reads as INT_MAX when `saturate`, else the
// tag gives none.
std::optional<std::vector<int>> versionNumbersOf(std::string_view text, bool saturate) {
  // The position is found in the upper-cased copy but cuts the original text, so both must have
  // the same length. Text before the last "Qor" is skipped, digits included: "V2.1 Qor 0.9.9"
  // gives {0, 9, 9}. Without "Qor" the search starts at the beginning of the text.
  const std::size_t qor = asciiUpper(text).rfind("QOR");
  if (qor != std::string::npos) text.remove_prefix(qor + 3);
  std::size_t at = 0;
  while (at < text.size() && !isDigit(text[at])) ++at;
  if (at == text.size()) return std::nullopt;
  std::vector<int> numbers;
  while (true) {
    std::size_t end = at;
    while (end < text.size() && isDigit(text[end])) ++end;
    const std::optional<int> number = exactNumber(text.substr(at, end - at));
    // One oversized part discards the whole tag, not just that part; a shortened list would
    // compare as a different version.
    if (!number && !saturate) return std::nullopt;
    numbers.push_back(number.value_or(INT_MAX));
    // A point continues the version only when a digit follows it, so "1.0." and "1.0-rc2" both end
    // as {1, 0}.
    if (end + 1 >= text.size() || text[end] != '.' || !isDigit(text[end + 1])) break;
    at = end + 1;
  }
  return numbers;
}

bool atLeast(const std::optional<std::string>& tag, const std::vector<int>& minimum) {
  // A missing tag and a tag without digits both count as too old.
  if (!tag) return false;
  const auto numbers = tagVersionNumbers(*tag);
  return numbers && compareVersionNumbers(*numbers, minimum) >= 0;
}

std::string capitalised(std::string_view word) {
  std::string out(word);
  // Changes only a plain ASCII letter; an empty word stays empty.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// Used only in the wording of the refusals; the comparison itself takes its minimums from
// qorTagCrossReady.
constexpr const char* kReadyLevel = "1.0";

}  // namespace

std::optional<std::vector<int>> tagVersionNumbers(std::string_view text) { return versionNumbersOf(text, true); }

std::optional<std::vector<int>> tagVersionNumbersExact(std::string_view text) { return versionNumbersOf(text, false); }

int compareVersionNumbers(const std::vector<int>& a, const std::vector<int>& b) {
  // Runs to the longer list, so {1} equals {1, 0}, while {0, 9, 9} is below {0, 9, 9, 1} because
  // its missing fourth part reads as 0.
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const int x = i < a.size() ? a[i] : 0;
    const int y = i < b.size() ? b[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::string pedalLabel(DeviceModel model) { return label(model == DeviceModel::unknown ? DeviceModel::cinderVane : model); }

std::string withArticle(const std::string& label) {
  // Tests for capital vowels only, which suits the fixed labels. The empty check must come first,
  // since it guards the access to the first character.
  const bool vowel = !label.empty() && std::string_view("AEIOU").find(label[0]) != std::string_view::npos;
  return (vowel ? "an " : "a ") + label;
}

DeviceModel presetFileDevice(const nlohmann::ordered_json& json) {
  if (!json.is_object()) return DeviceModel::unknown;
  const auto device = json.find("device");
  if (device != json.end() && device->is_string()) {
    // A "device" text that is no stored word does not end the search; the members tested below can
    // still identify the document.
    if (const auto model = deviceModelFromStoredWord(device->get<std::string>())) return *model;
  }
  if (json.contains("record") || json.contains("scenes") || json.contains("midiPedals")) return DeviceModel::cinderVane;
  return DeviceModel::unknown;
}

bool presetCrossPedal(DeviceModel connected, DeviceModel file) {
  return connected != DeviceModel::unknown && file != DeviceModel::unknown && connected != file;
}

bool qorTagCrossReady(DeviceModel model, const std::optional<std::string>& tag) {
  return atLeast(tag, model == DeviceModel::torvane2 ? std::vector<int>{0, 9, 9, 1} : std::vector<int>{0, 9, 9});
}

bool presetFileHasEcExtras(const nlohmann::ordered_json& json) {
  if (presetFileDevice(json) != DeviceModel::emberCrate) return false;
  // A document without a firmware text is taken to have no extras, like one saved by firmware
  // below 0.9.9.
  const auto fw = json.find("fw");
  if (fw == json.end() || !fw->is_string()) return false;
  return atLeast(fw->get<std::string>(), {0, 9, 9});
}

std::optional<std::string> deviceFileMismatch(DeviceModel connected, DeviceModel file, std::string_view what) {
  if (connected == DeviceModel::unknown || file == DeviceModel::unknown || connected == file) return std::nullopt;
  // The plural is made by adding "s", so `what` must be a lower-case singular such as "preset".
  return "This " + std::string(what) + " was made on " + withArticle(pedalLabel(file)) + " and the connected pedal is " +
         withArticle(pedalLabel(connected)) + ". " + capitalised(what) + "s do not carry over between the two pedals yet.";
}

std::optional<std::string> crossDeviceRefusal(DeviceModel connected, DeviceModel file,
                                              const std::optional<std::string>& fileTag,
                                              const std::optional<std::string>& pedalTag, std::string_view what) {
  const std::string f = pedalLabel(file);
  const std::string p = pedalLabel(connected);
  const std::string w(what);
  // The file's side is tested first because updating the connected pedal cannot help a file that
  // was saved too early. The models are not compared here, so two ready tags pass whatever the
  // models are.
  if (qorTagCrossReady(file, fileTag)) {
    if (qorTagCrossReady(connected, pedalTag)) return std::nullopt;
    return "This " + w + " comes from " + withArticle(f) + ". To load it on this " + p + ", update the " + p +
           " to Qor " + kReadyLevel + " or newer first.";
  }
  return "This " + w + " was made on " + withArticle(f) + " before " + f + " Qor " + kReadyLevel +
         " and the connected pedal is " + withArticle(p) + ". Only " + w + "s saved with " + f + " Qor " + kReadyLevel +
         " or newer move to another pedal: open it on the " + f + ".";
}

std::optional<std::string> qorEditionRefusal(bool fileIsNam, bool pedalIsNam, std::string_view what) {
  if (fileIsNam == pedalIsNam) return std::nullopt;
  const std::string w(what);
  // Matches the exact word "backup"; any other word leaves this sentence out. The text ends in a
  // blank so that the next sentence can follow directly.
  const std::string middle =
      what == "backup"
          ? "Here only the pedal settings (global settings, Qor settings, Custom MIDI map) move, no presets. "
          : "";
  const std::string switching =
      "Switching Qor: back up BEFORE flashing (on the Qor you are leaving), then restore the backup you made earlier on "
      "the other Qor.";
  if (fileIsNam) {
    return "This " + w + " was made on the NAM Qor: restore it after installing the NAM Qor. " + middle + switching;
  }
  return "This " + w +
         " was made on the normal Qor: restore it after installing the normal Qor (its presets would play almost "
         "nothing on the NAM Qor). " +
         middle + switching + " No NAM backup yet? Clear the User presets.";
}

}  // namespace zumbralo
