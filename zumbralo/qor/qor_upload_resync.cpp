/*
 * Judges whether an upload reached its slot by comparing names read back from the pedal, and words
 * the failures. If the old and new names are equal the comparison cannot tell success from
 * refusal, which is why an upload can go under a temporary name and be renamed afterwards.
 */
#include "zumbralo/qor/qor_upload_resync.h"

#include <algorithm>
#include <memory>
#include <random>
#include <string_view>

namespace zumbralo {
namespace {

// 32 characters, without I, O, 0 and 1, which are easily confused.
constexpr std::string_view kTempAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

std::string trimmed(const std::string& text) {
  const auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && blank(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && blank(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// The expected name is tested first, so when it equals the previous one the verdict is written,
// even if the slot never changed.
QorUploadVerdict qorUploadVerdict(const std::string& expected, const std::optional<std::string>& previous,
                                  const std::optional<std::string>& readBack) {
  if (!readBack) return QorUploadVerdict::unknown;
  if (*readBack == expected) return QorUploadVerdict::written;
  if (previous && *readBack == *previous) return QorUploadVerdict::refused;
  return QorUploadVerdict::unknown;
}

QorRandom qorDefaultRandom() {
  // The engine is shared, so copies of the returned function continue one sequence instead of
  // repeating it. The bound must be at least 1.
  auto engine = std::make_shared<std::mt19937>(std::random_device{}());
  return [engine](int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(*engine); };
}

std::string qorTempName(const QorRandom& random, const std::vector<std::string>& avoid) {
  const int size = static_cast<int>(kTempAlphabet.size());
  // Two characters give 32 x 32 = 1024 names; the loop ends only if avoid leaves one of them free.
  while (true) {
    std::string name = "~tmp";
    // The clamp keeps the index valid even if a supplied generator returns the bound itself.
    for (int i = 0; i < 2; ++i) name.push_back(kTempAlphabet[static_cast<std::size_t>(std::clamp(random(size), 0, size - 1))]);
    if (std::find(avoid.begin(), avoid.end(), name) == avoid.end()) return name;
  }
}

std::string qorUploadRefusedMessage(const std::string& what, const std::string& previous, bool resync, bool tempUsed) {
  const std::string text =
      tempUsed ? what + " was not saved: the pedal refused it, the slot still holds its previous data (" +
                     inQuotes(previous) + "; the upload went under a temporary name to tell them apart)."
               : what + " was not saved: the pedal refused it, the slot still reads its previous name " +
                     inQuotes(previous) + ".";
  // Only one piece of follow-up advice is added: the resync note or the power-cycle hint.
  return resync ? text + " " + kQorResyncNote : qorWithPowerCycleHint(text);
}

std::string qorTempRenameFailedMessage(const std::string& label, int slot, const std::string& temp,
                                       const std::string& name, const std::string& reason) {
  return "The " + label + " data was written to slot " + std::to_string(slot) + " under the temporary name " +
         inQuotes(temp) + ", but renaming it to " + inQuotes(name) + " failed (" + reason + "). Use Name\u2026 to set the name.";
}

std::string qorWithPowerCycleHint(const std::string& text) {
  const std::string t = trimmed(text);
  // Text that already holds the hint comes back trimmed but otherwise unchanged, so wrapping a
  // message twice does not repeat it.
  if (t.find(kQorPowerCycleHint) != std::string::npos) return t;
  if (t.empty()) return kQorPowerCycleHint;
  return t + "\n" + kQorPowerCycleHint;
}

}  // namespace zumbralo
