// The diagnostic and demonstration switches of the command line ("qormock=ec-qor0.5",
// "--nopoll", …). The application's entry hands the program's arguments over once, before
// anything reads them; afterwards they are a read-only table for the whole run.
//   setQorLaunchArgs({"--qormock=cv-nam1.0", "--nopoll"});   // the entry, first thing
//   qorLaunchParam("nopoll")                                 // "1", read by the demo providers
// Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zumbralo/model/ordered_map.h"

namespace zumbralo {

using QorLaunchParams = OrderedMap<std::string, std::string>;

// Each argument is key=value with or without two leading dashes, or a bare --flag (value "1").
// Arguments that hold "://" are deep links and skipped, as are bare words, empty words and empty
// keys; a later key replaces the value of an earlier one.
QorLaunchParams parseQorLaunchArgs(const std::vector<std::string>& args);

// Parses the arguments and keeps them as the launch parameters of the run.
const QorLaunchParams& setQorLaunchArgs(const std::vector<std::string>& args);

// The launch parameters of the run (empty before setQorLaunchArgs).
const QorLaunchParams& qorLaunchParams();

// The value stored under `key`, or none.
std::optional<std::string> qorLaunchParam(std::string_view key);

}  // namespace zumbralo
