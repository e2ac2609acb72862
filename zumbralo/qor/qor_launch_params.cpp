/*
 * Parses command-line words into a key and value table and keeps one such table for the process,
 * which setQorLaunchArgs replaces and the lookups read.
 */
#include "zumbralo/qor/qor_launch_params.h"

namespace zumbralo {
namespace {

// Built on first use and never moved, so references handed out stay valid and show later
// replacements.
QorLaunchParams& nativeParams() {
  static QorLaunchParams params;
  return params;
}

}  // namespace

QorLaunchParams parseQorLaunchArgs(const std::vector<std::string>& args) {
  QorLaunchParams params;
  for (const std::string& arg : args) {
    const bool dashed = arg.starts_with("--");
    const std::string_view word = std::string_view(arg).substr(dashed ? 2 : 0);
    // The test covers the whole word, so a key=value whose value holds "://" is dropped too.
    if (word.empty() || word.find("://") != std::string_view::npos) continue;
    const std::size_t eq = word.find('=');
    if (eq == std::string_view::npos) {
      if (dashed) params.set(std::string(word), "1");
      continue;
    }
    if (eq == 0) continue;
    // Splits at the first '=', so "a=b=c" stores "b=c" under "a".
    params.set(std::string(word.substr(0, eq)), std::string(word.substr(eq + 1)));
  }
  return params;
}

const QorLaunchParams& setQorLaunchArgs(const std::vector<std::string>& args) {
  nativeParams() = parseQorLaunchArgs(args);
  return nativeParams();
}

const QorLaunchParams& qorLaunchParams() { return nativeParams(); }

std::optional<std::string> qorLaunchParam(std::string_view key) {
  const std::string* value = nativeParams().find(std::string(key));
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace zumbralo
